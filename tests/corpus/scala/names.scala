package shop.core

object Shop {
  class Cart extends Base with Mixin {
    def total(): Int = sum(items)
    def abstractOne(x: Int): Int
  }
  def main(args: Array[String]): Unit = println("hi")
}

trait T {
  def greet(): String = "hello"
}

class Plain {
  val f = (x: Int) => x + 1
  def nested(): Int = {
    def inner(): Int = 1
    inner()
  }
}

class Typed extends Holder[Int](1) with Mixin[String] {
  def get(): Int = 1
}

object Annotated {
  @deprecated("old", "1.0")
  @inline def old(): Int = 1
}
