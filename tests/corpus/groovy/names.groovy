package a.b

import static java.lang.Math.max
import java.util.*
import java.util.List
import groovy.transform.CompileStatic as CS

class C extends Base implements Runnable {
    def m() {
        this.items.add(1)
        println "x"
        helper()
    }
    static int s(int x) { return max(x, 1) }
    public static void main(String[] args) {}
}

interface Shape {
    double area()
}

enum Color {
    RED;
    String label() { return name().toLowerCase() }
}
