fun calls() {
    once { }
    f(1) { }
    g(1, 2)
    h(1, { })
    f(1)(2) { }
}
