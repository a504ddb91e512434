import { pushQuery } from './helpers';
export class Base {
  run(): void { this.pushQuery(1); }
}
Base.prototype.pushQuery = pushQuery;
export function Legacy(this: any) {}
Legacy.prototype.start = function (): void {};
(Base.prototype as any).extra = extra;
