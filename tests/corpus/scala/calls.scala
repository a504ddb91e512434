import scala.collection.mutable.{Map, Set}
import java.util.List, java.util.Map
import scala.concurrent._

object Calls {
  def run(xs: List[Int]): Unit = {
    println(x)
    xs.map(f)
    f(a)(b)
    xs map f
    a.b.run()
    g[Int](1)
    new Thing(1)
  }
}
