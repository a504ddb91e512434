package p;

class Base<T> {
  Base(String s) {}
}

class Ov extends Base<String> {
  Ov() { this(0); }
  Ov(int n) { super("x"); }
  Ov(String s, int... rest) { this(rest.length); }
}

class Plain {
  // Object's constructor, outside the tree.
  Plain() { super(); }
}
