fun f() {}
fun String.shout(): String = this
fun <T> List<T>?.orNone(): List<T> = this ?: emptyList()
fun <T> generic(x: T) {}
class C { fun m() {} }
