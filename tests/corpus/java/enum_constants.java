package app;

enum Flag {
  SIZED, ORDERED(1) {
    boolean isKnown(int f) { return true; }
  };
  boolean isKnown(int f) { return false; }
}

class Outer {
  enum Mode { FAST }
  void run() {
    Flag.SIZED.isKnown(1);
    Mode.FAST.name();
  }
}
