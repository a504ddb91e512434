package p

open class Base(x: Int)

class Two(val a: Int, val b: Int = 0) : Base(a), Runnable {
    constructor(s: String) : this(s.length)
    override fun run() {}
}

class Three : Base {
    constructor(x: Int) : super(x)
    private constructor(x: Int, y: Int) : this(x + y)
}

@Deprecated("use Two")
class Old
