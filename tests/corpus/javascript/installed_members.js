function Base() {}
Base.prototype.run = function () { this.push(1); };
Base.prototype.push = push;
Base.prototype.fmt = helpers.fmt;
Base.create = create;
Base.prototype.a = Base.prototype.b = shared;
class Box {}
Box.prototype.open = () => {};
const Tool = class {};
Tool.prototype.use = use;
const make = function () {};
make.cancel = cancel;
Late.prototype.go = go;
function Late() {}
exports.f = g;
module.exports.h = h;
Other.prototype.x = x;
Base.prototype = {};
Base.prototype.n = 1;
Base.prototype.built = factory();
