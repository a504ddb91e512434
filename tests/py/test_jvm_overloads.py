"""Overloads told apart by their number of parameters, through vux.analyze: a
call reaches the overloads of a name that take its number of arguments
(defaults and variadic parameters counted), alone when one does; a JVM method
that calls an overload of another number reaches the one its class inherits,
never itself; and a bare call of an inherited method reaches the base's,
whatever the file imports.

Every row names each callee by its file and definition line, so that two
overloads of one name count apart, and holds an edge that must be there."""
import pytest

from graph_rows import analyze


def rows(graph, root):
    """(caller, callee, callee's file:line, confidence, site line) of every edge."""
    files = {f.id: f.path.relative_to(root).as_posix() for f in graph.files}
    by_id = {c.id: c for c in graph.callables}
    out = set()
    for e in graph.edges:
        src, dst = by_id[e.src], by_id[e.dst]
        out.add((src.qualified_name, dst.qualified_name, f"{files[dst.file]}:{dst.start_line}", e.confidence,
                 e.site_line))
    return out


CHECKS_JAVA = """\
package p;
public class C {
  public static void check(boolean b, String m) {}
  public static void check(boolean b) {}
  public static void log(String f, Object... args) {}
  public static void log(String f) {}
  public static void put(java.util.Map<String, Integer> m) {}
  public static void put(java.util.Map<String, Integer> m, int n) {}
}
"""

OVERLOADS = [
    # The last definition of a name used to stand for every overload.
    pytest.param({
        "p/C.java": CHECKS_JAVA,
        "q/M.java": """\
            package q;
            import static p.C.check;
            class M {
              void go() {
                check(true, "msg");
                check(false);
              }
            }
            """,
    }, {("q.M.go", "p.C.check", "p/C.java:3", "high", 5), ("q.M.go", "p.C.check", "p/C.java:4", "high", 6)},
        id="java-static-import"),
    # Varargs take any number more; commas of type arguments part nothing.
    pytest.param({
        "p/C.java": CHECKS_JAVA,
        "q/M.java": """\
            package q;
            import static p.C.log;
            import static p.C.put;
            class M {
              void go(java.util.Map<String, Integer> m) {
                log("%s %s", 1, 2);
                log("x");
                put(m, 3);
              }
            }
            """,
    }, {("q.M.go", "p.C.log", "p/C.java:5", "high", 6),
        # One argument: the varargs overload may take it too.
        ("q.M.go", "p.C.log", "p/C.java:5", "medium", 7), ("q.M.go", "p.C.log", "p/C.java:6", "medium", 7),
        ("q.M.go", "p.C.put", "p/C.java:8", "high", 8)}, id="java-varargs-and-generics"),
    # A wildcard names the class: each call its own overload, as sure as
    # the wildcard makes it.
    pytest.param({
        "p/C.java": CHECKS_JAVA,
        "q/M.java": """\
            package q;
            import static p.C.*;
            class M {
              void go() {
                check(true, "msg");
                check(false);
              }
            }
            """,
    }, {("q.M.go", "p.C.check", "p/C.java:3", "medium", 5), ("q.M.go", "p.C.check", "p/C.java:4", "medium", 6)},
        id="java-static-wildcard"),
    # No overload takes three arguments: the count says nothing, every
    # overload stays.
    pytest.param({
        "p/C.java": CHECKS_JAVA,
        "q/M.java": """\
            package q;
            import static p.C.check;
            class M { void go() { check(true, "a", "b"); } }
            """,
    }, {("q.M.go", "p.C.check", "p/C.java:3", "medium", 3), ("q.M.go", "p.C.check", "p/C.java:4", "medium", 3)},
        id="java-no-overload-takes-it"),
    pytest.param({
        "p/Util.java": """\
            package p;
            public class Util {
              public Util() {}
              public Util(int a) {}
              public Util(int a, int b) {}
            }
            """,
        "q/M.java": """\
            package q;
            import p.Util;
            class M { void go() { new Util(1, 2); new Util(); } }
            """,
    }, {("q.M.go", "p.Util.Util", "p/Util.java:5", "high", 3), ("q.M.go", "p.Util.Util", "p/Util.java:3", "high", 3)},
        id="java-constructors"),
    pytest.param({
        "p/Log.kt": """\
            package p
            fun log(a: Int) {}
            fun log(a: Int, b: Int) {}
            fun fmt(vararg xs: Any) {}
            fun fmt(f: String, n: Int = 0) {}
            fun repeatIt(n: Int, block: () -> Unit) {}
            fun repeatIt(n: Int) {}
            """,
        "q/Main.kt": """\
            package q
            import p.log
            import p.fmt
            import p.repeatIt
            fun go() {
                log(1, 2)
                fmt("a", 1, 2)
                fmt("a")
                repeatIt(3) { }
            }
            """,
    }, {("q.go", "p.log", "p/Log.kt:3", "high", 6),
        ("q.go", "p.fmt", "p/Log.kt:4", "high", 7),
        # A default may be left out: either overload takes one argument.
        ("q.go", "p.fmt", "p/Log.kt:4", "medium", 8), ("q.go", "p.fmt", "p/Log.kt:5", "medium", 8),
        # The lambda after the parentheses is an argument.
        ("q.go", "p.repeatIt", "p/Log.kt:6", "high", 9)}, id="kotlin-member-import"),
    pytest.param({
        "a/U.scala": "package a\nobject U {\n  def f(x: Int): Int = x\n  def f(x: Int, y: Int): Int = x + y\n"
                     "  def g(xs: Int*): Int = 0\n  def g(x: Int)(implicit o: Ordering[Int]): Int = x\n}\n",
        "m/Main.scala": """\
            package m
            import a.U.f
            import a.U.g
            object Main {
              def run(): Int = f(1, 2)
              def go(): Int = g(1, 2, 3)
            }
            """,
    }, {("Main::run", "U::f", "a/U.scala:4", "high", 5), ("Main::go", "U::g", "a/U.scala:5", "high", 6)},
        id="scala-member-import"),
]


OVERLOADS.append(pytest.param({
    # An object named in lower case, imported by its path: the call through
    # it is the object's member. The control: one named in capitals.
    "zio/interop/javaz.scala": "package zio.interop\nobject javaz {\n  def unwrap(f: Int): Int = f\n}\n"
                               "object Javaz {\n  def unwrap(f: Int): Int = f\n}\n",
    "zio/F.scala": """\
        package zio
        import zio.interop.javaz
        import zio.interop.Javaz
        object F {
          def poll(cf: Int): Int = javaz.unwrap(cf)
          def poll2(cf: Int): Int = Javaz.unwrap(cf)
        }
        """,
    # An object of the caller's own package, called without an import.
    "zio/Duration.scala": "package zio\nobject Duration {\n  def fromNanos(n: Long): Long = n\n}\n",
    "zio/Schedule.scala": "package zio\nobject Schedule {\n  def jittered(n: Long): Long = Duration.fromNanos(n)\n}\n",
    # An import in a body, written from a type of the caller's package on.
    "zio/Flags.scala": "package zio\nobject Flags {\n  object Patch {\n    def isOn(p: Int, m: Int): Boolean = true\n"
                       "  }\n}\n",
    "zio/internal/Run.scala": """\
        package zio.internal
        import zio._
        class Run {
          def go(p: Int): Boolean = {
            import Flags.Patch.isOn
            isOn(p, 1)
          }
        }
        """,
}, {("Run::go", "Flags::Patch::isOn", "zio/Flags.scala:4", "high", 6),
    ("Schedule::jittered", "Duration::fromNanos", "zio/Duration.scala:3", "medium", 3),
    ("F::poll", "javaz::unwrap", "zio/interop/javaz.scala:3", "medium", 5),
    ("F::poll2", "Javaz::unwrap", "zio/interop/javaz.scala:6", "medium", 6)}, id="scala-lower-case-object"))


@pytest.mark.parametrize("files, expected", OVERLOADS)
def test_a_call_reaches_the_overloads_that_take_its_arguments(tmp_path, files, expected):
    assert rows(analyze(tmp_path, files), tmp_path / "proj") == expected


INHERITED = [
    # A default method calling its parent's overload; the control calls
    # its own.
    pytest.param({
        "p/A.java": "package p;\ninterface A { void f(int a, int b); }\n",
        "p/B.java": """\
            package p;
            interface B extends A {
              default void f(int a) { f(a, 1); }
              default void g(int a) { f(a); }
            }
            """,
    }, {("p.B.f", "p.A.f", "p/A.java:2", "medium", 3), ("p.B.g", "p.B.f", "p/B.java:3", "high", 4)},
        id="java-default-method"),
    # An override calling the base's overload of another number; the class's
    # own overload of that number wins where it has one.
    pytest.param({
        "p/A.java": "package p;\nclass A { void f(int a, int b) {} void h(int a, int b) {} }\n",
        "p/B.java": """\
            package p;
            class B extends A {
              void f(int a) { f(a, 1); }
              void h(int a) { h(a, 1); }
              void h(int a, int b) {}
            }
            """,
    }, {("p.B.f", "p.A.f", "p/A.java:2", "medium", 3), ("p.B.h", "p.B.h", "p/B.java:5", "high", 4)},
        id="java-override"),
    # Nothing in the file imports: the bare call still reaches the base's
    # method; a class without that base reaches nothing.
    pytest.param({
        "p/Base.java": "package p;\nclass Base { void helper() {} }\n",
        "p/Child.java": "package p;\nclass Child extends Base { void go() { helper(); } }\n",
        "p/Loner.java": "package p;\nclass Loner { void go() { helper(); } }\n",
    }, {("p.Child.go", "p.Base.helper", "p/Base.java:2", "medium", 2)}, id="java-inherited-without-imports"),
    pytest.param({
        "p/Base.java": "package p;\nclass Base { void helper() {} }\n",
        "p/Child.java": """\
            package p;
            import java.util.List;
            class Child extends Base { void go() { helper(); } }
            """,
    }, {("p.Child.go", "p.Base.helper", "p/Base.java:2", "medium", 3)}, id="java-inherited-other-imports"),
    # A method calling an overload of another number in its own class is no
    # recursion; one calling its own number is.
    pytest.param({
        "k/S.kt": """\
            package k
            class S {
                fun send(a: Int) = send(a, 0)
                fun send(a: Int, b: Int) {}
                fun loop(n: Int): Int = if (n == 0) 0 else loop(n - 1)
            }
            """,
    }, {("k.S.send", "k.S.send", "k/S.kt:4", "high", 3), ("k.S.loop", "k.S.loop", "k/S.kt:5", "high", 5)},
        id="kotlin-same-class"),
]


@pytest.mark.parametrize("files, expected", INHERITED)
def test_a_call_of_another_number_reaches_an_inherited_overload(tmp_path, files, expected):
    assert rows(analyze(tmp_path, files), tmp_path / "proj") == expected


def test_an_overload_of_another_number_elsewhere_is_no_self_edge(tmp_path):
    files = {
        "k/K.kt": "package k\nfun send(a: Int) = send(a, 0)\nfun ping(a: Int) { ping(a - 1) }\n",
        "k/L.kt": "package k\nfun send(a: Int, b: Int) {}\n",
        "p/A.java": "package p;\ninterface A { void f(int a, int b); }\n",
        "p/B.java": "package p;\ninterface B extends A { default void f(int a) { f(a, 1); } }\n",
    }
    graph = analyze(tmp_path, files)
    got = rows(graph, tmp_path / "proj")
    assert ("k.ping", "k.ping", "k/K.kt:3", "high", 3) in got  # the control: recursion stays
    # The overloads of another number are reached where they are written.
    assert ("k.send", "k.send", "k/L.kt:2", "medium", 2) in got
    assert ("p.B.f", "p.A.f", "p/A.java:2", "medium", 2) in got
    self_edges = [e for e in graph.edges if e.src == e.dst]
    assert [(e.site_line) for e in self_edges] == [3]


SAME_PACKAGE = [
    # Another file of the caller's package holds the overload that takes
    # the call's arguments; the file imports nothing.
    pytest.param({
        "k/K.kt": "package k\nfun send(a: Int) = send(a, 0)\n",
        "k/L.kt": "package k\nfun send(a: Int, b: Int) {}\n",
    }, {("k.send", "k.send", "k/L.kt:2", "medium", 2)}, id="kotlin-no-imports"),
    # A package written in pieces, and a file with imports of other things.
    pytest.param({
        "a/b/K.kt": "package a.b\nimport kotlin.math.max\nfun send(a: Int) = send(max(a, 1), 0)\n",
        "a/b/L.kt": "package a.b\n\nfun send(a: Int, b: Int) {}\n",
    }, {("a.b.send", "a.b.send", "a/b/L.kt:3", "medium", 3)}, id="kotlin-dotted-package"),
    # The caller's package comes before a wildcard import's namesake; the
    # control: a file of another package reaches the wildcard's.
    pytest.param({
        "k/K.kt": "package k\nimport m.*\nfun go() = log(1)\n",
        "k/L.kt": "package k\nfun log(a: Int) {}\n",
        "m/M.kt": "package m\nfun log(a: Int) {}\n",
        "n/N.kt": "package n\nimport m.*\nfun go() = log(1)\n",
    }, {("k.go", "k.log", "k/L.kt:2", "medium", 3), ("n.go", "m.log", "m/M.kt:2", "medium", 3)},
        id="kotlin-before-wildcard"),
    # A member of an object literal is named like a function of the package,
    # and is none.
    pytest.param({
        "k/K.kt": "package k\nfun go(a: Int) = send(a, 0)\n",
        "k/L.kt": "package k\nfun send(a: Int, b: Int) {}\n",
        "k/A.kt": """\
            package k
            fun adapter(): Any = object : Base() {
                override fun send(a: Int, b: Int) {}
            }
            """,
    }, {("k.go", "k.send", "k/L.kt:2", "medium", 2)}, id="kotlin-object-literal"),
    # A method calling the extension of its class written beside it, of
    # another number than its own.
    pytest.param({
        "k/S.kt": "package k\nclass S {\n    fun check(a: Int, b: Int) { check(a) }\n}\n",
        "k/E.kt": "package k\nfun S.check(a: Int) {}\n",
    }, {("k.S.check", "k.check", "k/E.kt:2", "medium", 3)}, id="kotlin-extension-beside-the-class"),
    # A function of another package is not called bare without an import.
    pytest.param({
        "k/K.kt": "package k\nfun go() = send(1, 2)\nfun call() = go()\n",
        "m/L.kt": "package m\nfun send(a: Int, b: Int) {}\n",
    }, {("k.call", "k.go", "k/K.kt:2", "high", 3)}, id="kotlin-other-package-control"),
]


@pytest.mark.parametrize("files, expected", SAME_PACKAGE)
def test_a_bare_call_reaches_a_function_of_its_own_package(tmp_path, files, expected):
    assert rows(analyze(tmp_path, files), tmp_path / "proj") == expected


SCALA_TRAIT = """\
    package t
    trait T[F[_]] {
      def foldLeft[A, B](fa: F[A], b: B)(f: (B, A) => B): B
      def sum(fa: F[Int]): Int = foldLeft(fa, 0)(_ + _)
    }
    object T {
      trait Ops[F[_], A] {
        def foldLeft[B](OPS_PARAMS)(f: (B, A) => B): B = ???
        def total(b: Int): Int = foldLeft(OPS_ARGS)((x, _) => x)
      }
    }
    """


@pytest.mark.parametrize("params, args", [
    # The companion's Ops takes one argument in its first list, the trait's
    # member two; then both two.
    pytest.param("b: B", "b", id="other-number"),
    pytest.param("fa: F[A], b: B", "null, b", id="same-number"),
])
def test_a_scala_trait_calls_its_own_abstract_member(tmp_path, params, args):
    # The trait's method reaches the trait's abstract member, never the
    # namesake in a trait of the companion object; the control: Ops calls
    # its own.
    files = {"T.scala": SCALA_TRAIT.replace("OPS_PARAMS", params).replace("OPS_ARGS", args)}
    assert rows(analyze(tmp_path, files), tmp_path / "proj") == {
        ("sum", "foldLeft", "T.scala:3", "high", 4), ("T::total", "T::foldLeft", "T.scala:8", "high", 9)}


DEQUE_JAVA = {
    "p/Deque.java": "package p;\ninterface Deque<E> { void setPrev(E e, E p); }\n",
    "p/AbstractDeque.java": """\
        package p;
        import java.util.List;
        abstract class AbstractDeque<E> implements Deque<E> {
          void link(E e) { setPrev(e, null); }
        }
        """,
    "p/AccessDeque.java": "package p;\nfinal class AccessDeque<E> extends AbstractDeque<E> {\n"
                          "  public void setPrev(E e, E p) {}\n}\n",
    "p/WriteDeque.java": "package p;\nfinal class WriteDeque<E> extends AbstractDeque<E> {\n"
                         "  public void setPrev(E e, E p) {}\n}\n",
    # A namesake of no class below the caller's is never run by the call.
    "p/Other.java": "package p;\nclass Other { void setPrev(Object e, Object p) {} }\n",
}

ABSTRACT = [
    # The inherited declaration has no body: what runs is the method of a
    # class below the caller's, and the declaration keeps its edge.
    pytest.param(DEQUE_JAVA, {
        ("p.AbstractDeque.link", "p.Deque.setPrev", "p/Deque.java:2", "medium", 4),
        ("p.AbstractDeque.link", "p.AccessDeque.setPrev", "p/AccessDeque.java:3", "medium", 4),
        ("p.AbstractDeque.link", "p.WriteDeque.setPrev", "p/WriteDeque.java:3", "medium", 4)},
        id="java-interface-method"),
    pytest.param({**DEQUE_JAVA,
                  "p/AbstractDeque.java": """\
                      package p;
                      abstract class AbstractDeque<E> implements Deque<E> {
                        void link(E e) { this.setPrev(e, null); }
                      }
                      """}, {
        ("p.AbstractDeque.link", "p.Deque.setPrev", "p/Deque.java:2", "medium", 3),
        ("p.AbstractDeque.link", "p.AccessDeque.setPrev", "p/AccessDeque.java:3", "medium", 3),
        ("p.AbstractDeque.link", "p.WriteDeque.setPrev", "p/WriteDeque.java:3", "medium", 3)},
        id="java-through-this"),
    # The control: an inherited method with a body is what the call reaches,
    # an override below the caller's class aside.
    pytest.param({
        "p/Base.java": "package p;\nclass Base { void helper() {} }\n",
        "p/Child.java": "package p;\nclass Child extends Base { void go() { helper(); } }\n",
        "p/Grand.java": "package p;\nclass Grand extends Child { void helper() {} }\n",
    }, {("p.Child.go", "p.Base.helper", "p/Base.java:2", "medium", 2)}, id="java-concrete-control"),
    pytest.param({
        "k/Node.kt": "package k\ninterface Node {\n    fun next(): Node?\n}\n",
        "k/Walk.kt": """\
            package k
            abstract class Walk : Node {
                fun second(): Node? = next()?.let { it }
            }
            """,
        "k/Leaf.kt": "package k\nclass Leaf : Walk() {\n    override fun next(): Node? = null\n}\n",
        "k/Elsewhere.kt": "package k\nclass Elsewhere {\n    fun next(): Node? = null\n}\n",
    }, {("k.Walk.second", "k.Node.next", "k/Node.kt:3", "medium", 3),
        ("k.Walk.second", "k.Leaf.next", "k/Leaf.kt:3", "medium", 3),
        # Leaf's header calls the constructor of the class it extends.
        ("k.Leaf", "k.Walk", "k/Walk.kt:2", "medium", 2)}, id="kotlin-interface-function"),
]


@pytest.mark.parametrize("files, expected", ABSTRACT)
def test_an_inherited_method_without_a_body_reaches_its_implementations(tmp_path, files, expected):
    assert rows(analyze(tmp_path, files), tmp_path / "proj") == expected


# A constructor that opens by calling another (`this(...)`, `super(...)`,
# Kotlin's `: super(...)` and a class header's `: Base(x)`, Scala's `def
# this`, C#'s `: this(...)` and `: base(...)`) reaches the one its
# arguments fit, of its own class or of the class it extends. Each row
# holds an overload of another number that the call must not reach.
CHAINING = [
    pytest.param({
        "p/Ov.java": """\
            package p;
            public class Ov {
              Ov() { this(0); }
              Ov(int n) { this("x", n); }
              Ov(String s, int n) {}
            }
            """,
    }, {("p.Ov.Ov", "p.Ov.Ov", "p/Ov.java:4", "high", 3), ("p.Ov.Ov", "p.Ov.Ov", "p/Ov.java:5", "high", 4)},
        id="java-this"),
    pytest.param({
        "p/Base.java": "package p;\npublic class Base {\n  Base(String s) {}\n  Base(String s, int n) {}\n}\n",
        "q/Sub.java": """\
            package q;
            import p.Base;
            class Sub extends Base {
              Sub(String s) { super(s, 1); }
              Sub() { super("a"); }
            }
            """,
    }, {("q.Sub.Sub", "p.Base.Base", "p/Base.java:4", "high", 4), ("q.Sub.Sub", "p.Base.Base", "p/Base.java:3", "high", 5)},
        id="java-super"),
    # A class stands for its constructors: its header's call of the class it
    # extends, and a secondary constructor's `: super(x)`, are its calls. A
    # secondary constructor's `: this(...)` would be the class calling
    # itself, and makes none.
    pytest.param({
        "p/Two.kt": """\
            package p
            open class Base(x: Int)
            class Two(val a: Int) : Base(a)
            class Three : Base {
                constructor(x: Int) : super(x)
            }
            class Four(val a: Int, val b: Int) {
                constructor(a: Int) : this(a, 0)
            }
            """,
    }, {("p.Two", "p.Base", "p/Two.kt:2", "high", 3), ("p.Three", "p.Base", "p/Two.kt:2", "high", 5)},
        id="kotlin-header-and-super"),
    pytest.param({
        "a/C.scala": """\
            package a
            class C(a: Int, b: Int) {
              def this(a: Int, b: Int, c: Int) = this(a, b + c)
              def this(a: Int) = this(a, 0, 0)
            }
            """,
    }, {("C::this", "C::this", "a/C.scala:3", "high", 4)}, id="scala-auxiliary"),
    pytest.param({
        "A.cs": """\
            class Base {
                public Base(int x) {}
                public Base(int x, int y) {}
            }
            class A : Base {
                public A() : this(1) {}
                public A(int x) : base(x, 2) {}
            }
            """,
    }, {("A.A", "A.A", "A.cs:7", "high", 6), ("A.A", "Base.Base", "A.cs:3", "high", 7)}, id="csharp-initializer"),
]


@pytest.mark.parametrize("files, expected", CHAINING)
def test_a_constructor_reaches_the_constructor_it_calls_first(tmp_path, files, expected):
    assert rows(analyze(tmp_path, files), tmp_path / "proj") == expected


def test_a_constructor_called_only_by_another_is_live(tmp_path):
    # The codec's shape: the public constructor hands over to one that
    # nothing else calls. The control: a constructor nothing calls at all.
    g = analyze(tmp_path, {
        "p/Codec.java": """\
            package p;
            public class Codec {
              public Codec() { this(76); }
              private Codec(int lineLength) { this(lineLength, "\\n"); }
              private Codec(int lineLength, String separator) {}
              private Codec(String unused, String never, int at) {}
              public static Codec make() { return new Codec(); }
            }
            """,
    }, dead_code=True, dead_code_confidence="low")
    unreferenced = {(c.qualified_name, c.start_line) for c in g.callables if c.unreferenced}
    assert ("p.Codec.Codec", 6) in unreferenced
    assert not {("p.Codec.Codec", 4), ("p.Codec.Codec", 5)} & unreferenced
