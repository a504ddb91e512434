fun run() {
    println("x")
    a.b()
    a.b.c()
    this.f()
    super.g()
    make().then()
    foo()()
    x?.y()
    val n = items.size
    list.map { it.go() }
}
