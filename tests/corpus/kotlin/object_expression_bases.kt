package k
import java.util.Enumeration
import java.io.Closeable
fun <T> asEnum(xs: List<T>): Enumeration<T> = object : Enumeration<T> {
    override fun hasMoreElements(): Boolean = true
    override fun nextElement(): T = xs[0]
}
fun use(e: Enumeration<String>, c: Closeable) { e.hasMoreElements(); c.close() }
