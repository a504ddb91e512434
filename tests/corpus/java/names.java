package billing.core;

class Cart {
    Cart() { super(); }
    void total() {}
    static Cart empty() { return null; }
    class Item {
        int price() { return 0; }
    }
    void run() {
        Object o = new Object() { public String toString() { return ""; } };
        class Local { void z() {} }
    }
}
interface Priced { int price(); }
enum Kind { A, B; void label() {} }
record Point(int x) { Point { } int twice() { return x; } }
