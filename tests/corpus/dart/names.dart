class Shape {
  Shape(this.size);
  Shape.square(int s) : size = s;
  final int size;

  int area() {
    return helper(size);
  }

  int get twice => size * 2;
  void draw();
}

int helper(int x) => x;

void main() {
  void local() {
    print('hi');
  }
  local();
}

mixin Walker {
  void walk() {}
}

extension Loud on String {
  String shout() => toUpperCase();
}

abstract class Base {
  void run();
}
