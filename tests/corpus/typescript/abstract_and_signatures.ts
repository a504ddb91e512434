abstract class S { run() {} }
interface I { m(): void; get p(): number; }
declare function d(x: number): void;
class C<T> extends Base<T> implements I {
  private secret(): void {}
  protected static make(): C<T> { return new C(); }
  @Get('/x')
  @Auth()
  list(): string[] { return []; }
  public get p(): number { return 1; }
}
namespace N { export function inN() {} }
enum E { A, B }
function overloaded(x: string): void;
function overloaded(x: any) {}
