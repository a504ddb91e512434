package app

class Box {
    fun fill() {}
    fun run() {
        run { fill() }
        this.apply { fill() }
        other.apply { fill() }
        with(other) { fill() }
        other.let { it.fill() }
        make().also { }
        run()
    }
}
