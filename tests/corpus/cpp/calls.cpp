// Calls of many shapes, by object, pointer, qualified name, template and member pointer, next to
// expressions that only take an address.
struct Shape {
  virtual double area() const;
};

double (Shape::*measure)() const = &Shape::area;
static double (Shape::*table[])() const = {&ns::Shape::area, &Shape::perimeter};
int Shape::*field_ptr = &Shape::count;
auto deduced = &Shape::area, other = &Shape::~Shape;

void run(Shape& obj, Shape** ptrs, int i, double (Shape::*handler)() const) {
  (obj.*handler)();
  (ptrs[i]->*handler)();
  plain(1);
  obj.area();
  this->run();
  obj.Base::run();
  a::b::c(2);
  ::top();
  (paren)(3);
  make<int>();
  outer(inner(4));
  auto conn = std::make_shared<Conn>(5);
  Widget* w = new Widget(6);
  int* buf = new int[7];
  // Takes the address of area without calling it.
  measure = &Shape::area;
}

void chains(Shape& s, Shape* p) {
  (s.*pm)().next().last();
  // The call through q is an argument of first, while second is called on what first returns.
  p->first((q->*pm)()).second();
}
