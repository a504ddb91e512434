function top() {}
function* gen() {}
const f = function g() {};
const h = () => 1;
var k = x => x, notFn = 3;
const g2 = function* () {};
const { a } = () => {};
const obj = { key: function named() {}, arrow: () => {} };
function outer() { return function returned() {}; }
a.b = c.d = function () {};
x = function () {};
module.exports = function () {};
module.exports.handler = () => {};
o.g = function* () {};
Foo.prototype.bar = function () {};
