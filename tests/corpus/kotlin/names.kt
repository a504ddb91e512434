package shop.cart

class Cart(val id: Int) {
    fun total(): Int = 0
    object Registry { fun lookup() {} }
    companion object { fun create(): Cart = Cart(0) }
    class Line { fun price() {} }
}
interface Priced { fun price(): Int }
enum class Kind { A, B }
object Top { fun single() {} }
fun topLevel() {}
fun String.shout() = uppercase()
