class A {
  static s() {}
  get p() {}
  set p(v) {}
  constructor() {}
  m() { function inner() {} }
  #priv() {}
  ['computed']() {}
}
class Outer {
  m() {
    const X = class Inner extends Base { n() {} };
  }
}
const B = class extends Base { n() {} };
const api = { get(x) {}, post() {} };
