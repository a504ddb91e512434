class Box<T extends Comparable<T>> extends Base {
  int put<U extends num>(T item, [int at = 0, String? s]) { return 0; }
  void named(int p, {required int a, String b = 'x', c}) {}
  Box.square(this.v, {super.key});
  int get size => 1;
  T v;
}

extension StrX<E> on List<E> {
  bool ok(var x, final y) => true;
}

mixin M on Base {
  void mm(void Function(int) cb) {}
}

Future<int>? top(int x) {
  void local(int q) {}
  return null;
}
