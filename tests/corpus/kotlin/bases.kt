class K : Base(), Iface, Other<T> {
    fun m() {}
    object Inner { fun o() {} }
    class Nested : N { fun n() {} }
}
object Solo : Base(), Iface { fun s() {} }
