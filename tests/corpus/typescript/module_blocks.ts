declare module 'x' {
  export * from 'y';
  import z from 'w';
}
namespace N { export { a } from 'm'; }
