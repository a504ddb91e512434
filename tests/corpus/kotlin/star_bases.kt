class Star : Base<List<*>>() {
    fun m() {}
}
class Projected : Base<Map<in String, out Number>>(), Iface<() -> Unit> {
    fun n() {}
}
class Plain : Base<Int>() {
    fun p() {}
}
