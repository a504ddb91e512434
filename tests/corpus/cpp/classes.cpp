// Classes with bases, pure virtual, defaulted, deleted and conversion members, a nested type and a
// nameless one.
struct Base {};
struct Mixin {};

class Shape : public Base, private Mixin {
 public:
  virtual double area() const = 0;
  virtual void scale(double f) { factor = f; }
  Shape() = default;
  Shape(const Shape&) = delete;
  Shape(int sides) {}
  ~Shape() {}
  double factor;

  struct Inner {
    void touch();
  };
};

// The struct has no name; loose is a variable of its type.
struct {
  void anonymous_member();
} loose;

struct Number {
  operator int() const { return 1; }
  explicit operator bool() const;
};
Number::operator bool() const { return true; }
