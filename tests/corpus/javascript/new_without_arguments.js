x = new Foo;
const y = new ns.Bar;
