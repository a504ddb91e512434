open class Base { open fun run() {} }
class Outer : Base() {
    override fun run() { super@Outer.run() }
    inner class Inner {
        fun go() {
            super@Outer.run()
            super<Base>@Outer.run()
            this@Outer.run()
            super.toString()
        }
    }
}
