/*
 * Using declarations at namespace, function and class scope, and a using directive.
 */
namespace N {
using std::swap;
double pow(double x, double y) {
  using std::pow;
  using namespace std;
  // The block-scope using hides the enclosing pow, so this calls std::pow and does not recurse.
  return pow(x, y);
}
struct B { void f(); };
struct D : B {
  using B::f;
};
}
