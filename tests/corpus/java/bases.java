class A extends B implements C, D<E> {
    void m() {}
    static class Nested extends N {
        void n() {}
    }
    void after() {}
}
class Plain { void p() {} }
