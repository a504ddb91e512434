class Calls {
    void M() {
        Log("x");
        foo.Bar<int>(x);
        Process<T>(x);
        this.items.Add(Make());
        a?.B();
        new Widget();
        ((Action)f)();
    }
}
