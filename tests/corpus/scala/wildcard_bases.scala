class Under extends Base[List[_]] {
  def m(): Int = 1
}
class Question extends Base[Option[?]] {
  def n(): Int = 2
}
class Arrow extends Base[Int => String] with Mixin[Seq[_ <: Number]] {
  def o(): Int = 3
}
class Plain extends Base[Int] {
  def p(): Int = 4
}
