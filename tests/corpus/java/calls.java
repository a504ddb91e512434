class Calls extends Base {
    Calls() { super(1); this.init(); }
    void m() {
        n();
        this.items.add(x);
        Util.log("a", b.c());
        new Outer.Inner<>();
        new Widget(helper());
        Runnable r = this::n;
        list.forEach(e -> e.close());
        make().then().done();
    }
}
