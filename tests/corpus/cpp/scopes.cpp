/*
 * Functions and members in unnamed, named and global scopes, some defined outside their class.
 */
namespace {
void setup() {}
}

namespace pool {
void helper();
}

struct A {
  A();
  ~A();
};

A::A() {}
A::~A() {}
bool operator==(const A& x, const A& y) { return true; }

namespace app {
void Widget::draw() {}
void app::Widget::show() {}
}

int main() { return 0; }
