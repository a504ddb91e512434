package q

class Outer {
    fun acquire(): Boolean = true

    inner class Worker(val s: Shape) {
        fun acquire(): Boolean = this@Outer.acquire()

        fun go(n: Int) {
            (s as Square).grow(5)
            if (s is Circle) s.grow(1)
            if (n > 0 && s is Square) s.grow(2)
            if (s !is Circle) s.grow(3)
            if (s is Circle || n > 0) s.grow(4)
            val c = s as Circle
            c.grow(6)
        }
    }
}

fun pick(s: Shape) = when (s) {
    is Circle -> s.grow(1)
    is Square, is Circle -> s.grow(2)
    else -> Unit
}

fun Shape.bare() = when (this) {
    is Square -> grow(3)
    else -> Unit
}
