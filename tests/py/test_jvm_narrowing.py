"""Where a JVM value or object is known to be of a narrower type, through vux.analyze:
a Kotlin value tested with `is` is of the tested type where the test holds (and a
`this` so tested is the object of the body's bare calls), a cast in parentheses or in
a property's initializer is its type, a Java pattern variable is of its tested type, a
value of a library type reaches no namesake of the run's classes, `this@Outer` is the outer class's object, and a
Scala import written inside a method binds its name there only.

Each row names every callee by its file and definition line and holds the edges that
must be there and those that must not: each rule beside a control where it must not
fire."""
import pytest

from graph_rows import analyze


def rows(graph, root):
    """(caller, callee's file:line, site line) of every edge."""
    files = {f.id: f.path.relative_to(root).as_posix() for f in graph.files}
    by_id = {c.id: c for c in graph.callables}
    return {(by_id[e.src].qualified_name, f"{files[by_id[e.dst].file]}:{by_id[e.dst].start_line}", e.site_line)
            for e in graph.edges}


SHAPES_KT = """\
package p

open class Shape {
  open fun area(): Int = 0
}

class Circle : Shape() {
  fun radius(): Int = 1
  fun grow(by: Int) {}
}

class Square : Shape() {
  fun side(): Int = 2
  fun grow(by: Int) {}
}
"""

NARROWED = [
    # `if (s is Circle)`: s is a Circle in the body, also as a term of `&&`;
    # `!is` and `||` narrow nothing, and the call after the body is not in it.
    pytest.param({
        "p/Shapes.kt": SHAPES_KT,
        "q/Use.kt": """\
            package q
            import p.Shape
            import p.Circle
            import p.Square
            class Use(val s: Shape) {
              fun go(n: Int) {
                if (s is Circle) s.grow(1)
                if (n > 0 && s is Square) s.grow(2)
                if (s !is Circle) s.grow(3)
                if (s is Circle || n > 0) s.grow(4)
                s.grow(5)
              }
            }
            """,
    }, {("q.Use.go", "p/Shapes.kt:9", 7), ("q.Use.go", "p/Shapes.kt:14", 8)},
        {("q.Use.go", "p/Shapes.kt:14", 7), ("q.Use.go", "p/Shapes.kt:9", 8)},
        id="kotlin-if-is"),
    # `when (s) { is T -> }` and `when { s is T -> }` narrow each entry's body to its
    # type; an entry of two types narrows to neither.
    pytest.param({
        "p/Shapes.kt": SHAPES_KT,
        "q/Use.kt": """\
            package q
            import p.Shape
            import p.Circle
            import p.Square
            fun pick(s: Shape) = when (s) {
              is Circle -> s.grow(1)
              is Square -> s.grow(2)
              else -> Unit
            }
            fun bare(s: Shape) = when {
              s is Square -> s.grow(3)
              else -> Unit
            }
            """,
    }, {("q.pick", "p/Shapes.kt:9", 6), ("q.pick", "p/Shapes.kt:14", 7), ("q.bare", "p/Shapes.kt:14", 11)},
        {("q.pick", "p/Shapes.kt:14", 6), ("q.pick", "p/Shapes.kt:9", 7), ("q.bare", "p/Shapes.kt:9", 11)},
        id="kotlin-when-is"),
    # A cast in parentheses, and a property a cast initialises, are of the cast's type.
    pytest.param({
        "p/Shapes.kt": SHAPES_KT,
        "q/Use.kt": """\
            package q
            import p.Shape
            import p.Circle
            import p.Square
            fun cast(s: Shape) {
              (s as Square).grow(1)
              val c = s as Circle
              c.grow(2)
            }
            """,
    }, {("q.cast", "p/Shapes.kt:14", 6), ("q.cast", "p/Shapes.kt:9", 8)},
        {("q.cast", "p/Shapes.kt:9", 6), ("q.cast", "p/Shapes.kt:14", 8)},
        id="kotlin-as"),
    # A narrowed `this` is the object of the body's bare calls: the member of the
    # tested class, not the extension function of the same name.
    pytest.param({
        "p/Cont.kt": """\
            package p
            interface Cont {
              fun resumeWith(v: Int)
            }
            class Dispatched : Cont {
              override fun resumeWith(v: Int) {}
              fun resumeCancellable(v: Int) {}
            }
            fun Cont.resumeCancellable(v: Int) = when (this) {
              is Dispatched -> resumeCancellable(v)
              else -> resumeWith(v)
            }
            """,
    }, {("p.resumeCancellable", "p/Cont.kt:7", 10)},
        {("p.resumeCancellable", "p/Cont.kt:9", 10), ("p.resumeCancellable", "p/Cont.kt:7", 11)},
        id="kotlin-when-this"),
    # A value tested inside its own class's method: the call of the method on the
    # other object is a call of that very method.
    pytest.param({
        "p/Sub.kt": """\
            package p
            interface Collector {
              fun emit(v: Int)
            }
            class Subscribed(val inner: Collector) : Collector {
              override fun emit(v: Int) {}
              fun subscribe() {
                if (inner is Subscribed) inner.subscribe()
              }
            }
            fun Collector.subscribe() {}
            """,
    }, {("p.Subscribed.subscribe", "p/Sub.kt:7", 8)}, {("p.Subscribed.subscribe", "p/Sub.kt:11", 8)},
        id="kotlin-if-is-own-class"),
    # `this@Outer` is the outer class's object: its method, not the inner class's
    # namesake; a lambda's label names no class and leaves the call as it was.
    pytest.param({
        "p/Sched.kt": """\
            package p
            class Scheduler {
              private fun acquire(): Boolean = true
              inner class Worker {
                private fun acquire(): Boolean = this@Scheduler.acquire()
                fun run() = listOf(1).map { this@Worker.acquire() }
              }
            }
            """,
    }, {("p.Scheduler.Worker.acquire", "p/Sched.kt:3", 5), ("p.Scheduler.Worker.run", "p/Sched.kt:5", 6)},
        {("p.Scheduler.Worker.acquire", "p/Sched.kt:5", 5), ("p.Scheduler.Worker.run", "p/Sched.kt:3", 6)},
        id="kotlin-this-label"),
    # A value narrowed to a library type (`is File`, File imported by name and no
    # class of the run) is that type's object: no namesake method of the run's
    # classes, nor an extension written on another type or on a bounded type
    # parameter, is its call; an extension on File, on Any or on a free type
    # parameter is. The controls narrow to a class of the run, and to an alias
    # the file declares (not known to be a library's: read as before).
    pytest.param({
        "p/Cache.kt": """\
            package p
            class Cache {
              fun lastModified(): Long = 0
              fun touch() {}
            }
            class Headers
            fun Headers.lastModified(): Long = 1
            """,
        "p/Ext.kt": """\
            package p
            import java.io.File
            fun File.sizeOf(): Long = 3
            fun Any.describe(): String = ""
            fun <T> T.tagged(): T = this
            fun Cache.sizeOf(): Long = 4
            fun <N : Cache> N.shrink(): N = this
            """,
        "q/Use.kt": """\
            package q
            import java.io.File
            import p.Cache
            import p.sizeOf
            import p.describe
            import p.tagged
            import p.shrink
            private typealias Stamp = Cache
            fun key(r: Any): Long = when (r) {
              is File -> r.lastModified() + r.sizeOf()
              is Cache -> r.lastModified()
              else -> 0
            }
            fun check(r: Any) {
              if (r is File) { r.describe(); r.tagged(); r.touch(); r.shrink() }
              val f = r as File
              f.lastModified()
              if (r is Stamp) r.touch()
            }
            """,
    }, {("q.key", "p/Ext.kt:3", 10), ("q.key", "p/Cache.kt:3", 11),
        ("q.check", "p/Ext.kt:4", 15), ("q.check", "p/Ext.kt:5", 15), ("q.check", "p/Cache.kt:4", 18)},
        {("q.key", "p/Cache.kt:3", 10), ("q.key", "p/Cache.kt:7", 10), ("q.key", "p/Ext.kt:6", 10),
         ("q.check", "p/Cache.kt:4", 15), ("q.check", "p/Ext.kt:7", 15),
         ("q.check", "p/Cache.kt:3", 17), ("q.check", "p/Cache.kt:7", 17)},
        id="kotlin-is-library-type"),
    # A type no import binds by name is a library's where it comes from the
    # language's default imports (AutoCloseable) or from a package the file opens
    # whole (java.io.*; p.* as well, which holds no such class): no namesake
    # method of the run's classes, only an extension on that type. The controls
    # reach a class of the run through an opened package (Res), one without
    # methods of its own (Handle, whose base answers), and the run's own class of
    # a default-imported name.
    pytest.param({
        "p/Res.kt": """\
            package p
            import java.io.File
            class Res {
              fun close() {}
              fun lastModified(): Long = 0
            }
            fun AutoCloseable.shut() {}
            fun File.sizeOf(): Long = 3
            """,
        "q/Use.kt": """\
            package q
            import java.io.*
            import p.*
            import p.shut
            import p.sizeOf
            fun release(instance: Any) {
              when (instance) {
                is AutoCloseable -> instance.close()
              }
              if (instance is AutoCloseable) instance.shut()
              if (instance is File) instance.lastModified() + instance.sizeOf()
            }
            """,
        "r/Use.kt": """\
            package r
            import p.*
            open class Base {
              fun dispose() {}
            }
            class Handle : Base()
            fun release(instance: Any) {
              if (instance is Res) instance.close()
              if (instance is Handle) instance.dispose()
            }
            """,
        "s/Own.kt": """\
            package s
            open class Closeable {
              fun close() {}
            }
            fun release(instance: Any) {
              if (instance is Closeable) instance.close()
            }
            """,
    }, {("q.release", "p/Res.kt:7", 10), ("q.release", "p/Res.kt:8", 11), ("r.release", "p/Res.kt:4", 8),
        ("r.release", "r/Use.kt:4", 9), ("s.release", "s/Own.kt:3", 6)},
        {("q.release", "p/Res.kt:4", 8), ("q.release", "s/Own.kt:3", 8), ("q.release", "p/Res.kt:5", 11),
         ("s.release", "p/Res.kt:4", 6)},
        id="kotlin-is-default-or-opened-library-type"),
    # A Java pattern variable is of its tested type where the test holds: in the
    # body of a positive `if`, after a negated one that returns, in a `case T v ->`;
    # a cast and a parameter of a type are of that type. A
    # java.lang type the run does not define (Runnable, AutoCloseable, CharSequence)
    # is the library's: no namesake method of the run's classes answers but an
    # override in a class of the run below the type (Task.run, not its overload
    # of other arguments). The controls: a class the file imports from the run
    # (Job), and a local of the run's class declared after a pattern variable of
    # the same name whose test is over.
    pytest.param({
        "p/Job.java": """\
            package p;
            public class Job {
              public void run() {}
              public void close() {}
              public int length() { return 0; }
            }
            """,
        "p/Task.java": """\
            package p;
            public class Task implements Runnable {
              public void run() {}
              public void run(int times) {}
            }
            """,
        "q/Worker.java": """\
            package q;
            import p.Job;
            class Worker {
              void run() {}
              void close() {}
              int length() { return 1; }
              void tested(Object x) {
                if (x instanceof Runnable r) { r.run(); }
                if (!(x instanceof AutoCloseable c)) return;
                c.close();
              }
              int cased(Object x) {
                return switch (x) { case CharSequence s -> s.length(); default -> 0; };
              }
              void declared(Object x, Runnable task) {
                ((Runnable) x).run();
                task.run();
              }
              void own(Object x) {
                if (x instanceof Job j) { j.run(); }
                if (x instanceof Runnable k) { k.hashCode(); }
                Job k = new Job();
                k.close();
              }
            }
            """,
    }, {("q.Worker.own", "p/Job.java:3", 20), ("q.Worker.own", "p/Job.java:4", 23),
        ("q.Worker.tested", "p/Task.java:3", 8)},
        {("q.Worker.tested", "q/Worker.java:4", 8), ("q.Worker.tested", "p/Job.java:3", 8),
         ("q.Worker.tested", "q/Worker.java:5", 10), ("q.Worker.tested", "p/Job.java:4", 10),
         ("q.Worker.cased", "q/Worker.java:6", 13), ("q.Worker.cased", "p/Job.java:5", 13),
         ("q.Worker.declared", "q/Worker.java:4", 16), ("q.Worker.declared", "p/Job.java:3", 16),
         ("q.Worker.declared", "q/Worker.java:4", 17), ("q.Worker.declared", "p/Job.java:3", 17),
         ("q.Worker.tested", "p/Task.java:4", 8)},
        id="java-pattern-and-declared-library-type"),
    # The control: a run that defines its own Runnable; its method answers.
    pytest.param({
        "r/Runnable.java": """\
            package r;
            interface Runnable { void run(); }
            class Pool {
              void run() {}
              void go(Object x) { if (x instanceof Runnable r) { r.run(); } }
            }
            """,
    }, {("r.Pool.go", "r/Runnable.java:2", 5)}, {("r.Pool.go", "r/Runnable.java:4", 5)},
        id="java-pattern-of-the-runs-own-type"),
    # A Kotlin property or parameter declared with a library type is that type's
    # object, as a narrowed value is: only the run's extensions on it, and the
    # overrides of the run's classes below it (Pipe.close), answer. The
    # controls: a property of the run's class, and one of a type parameter of the
    # class (bounded by the run's class: read as before).
    pytest.param({
        "p/Res.kt": """\
            package p
            open class Res {
              fun close() {}
              fun append(s: String) {}
            }
            fun AutoCloseable.shut() {}
            class Pipe : AutoCloseable {
              override fun close() {}
            }
            """,
        "q/Use.kt": """\
            package q
            import p.Res
            import p.shut
            class Sink(val out: Appendable, private val handle: AutoCloseable, val res: Res) {
              fun append(s: String) {}
              fun close() {}
              fun flush() {
                out.append("x")
                handle.close()
                handle.shut()
                res.close()
              }
            }
            class Holder<T : Res>(val held: T) {
              fun drop() { held.close() }
            }
            """,
    }, {("q.Sink.flush", "p/Res.kt:6", 10), ("q.Sink.flush", "p/Res.kt:3", 11), ("q.Holder.drop", "p/Res.kt:3", 15),
        ("q.Sink.flush", "p/Res.kt:8", 9)},
        {("q.Sink.flush", "q/Use.kt:5", 8), ("q.Sink.flush", "p/Res.kt:4", 8),
         ("q.Sink.flush", "q/Use.kt:6", 9), ("q.Sink.flush", "p/Res.kt:3", 9)},
        id="kotlin-declared-library-type"),
    # A typealias of the run that names a library type (with its package, or a
    # default-imported one) is that type: only extensions on it answer; one that
    # names a class of the run is that class (the control).
    pytest.param({
        "p/Res.kt": """\
            package p
            open class Res {
              fun close() {}
            }
            typealias Closer = java.io.Closeable
            typealias Releasable = AutoCloseable
            typealias Stamp = Res
            fun java.io.Closeable.shutQuietly() {}
            fun AutoCloseable.shut() {}
            """,
        "q/Use.kt": """\
            package q
            import p.*
            fun release(x: Any) {
              if (x is Closer) { x.close(); x.shutQuietly() }
              if (x is Releasable) x.shut()
              if (x is Stamp) x.close()
            }
            """,
    }, {("q.release", "p/Res.kt:8", 4), ("q.release", "p/Res.kt:9", 5), ("q.release", "p/Res.kt:3", 6)},
        {("q.release", "p/Res.kt:3", 4), ("q.release", "p/Res.kt:3", 5)},
        id="kotlin-typealias-of-library-type"),
    # An anonymous class (`new Enumeration<T>() { ... }`) is a class below the type it
    # creates, though its methods are named after the class around it: a parameter of
    # that library type reaches them. One below another library type (`new Thread()`)
    # does not answer, nor does a method of the class around it of the same name.
    pytest.param({
        "g/Iterators.java": """\
            package g;
            import java.util.Enumeration;
            import java.util.Iterator;
            final class Iterators {
              static <T> Enumeration<T> asEnumeration(final Iterator<T> it) {
                return new Enumeration<T>() {
                  public boolean hasMoreElements() { return it.hasNext(); }
                  public T nextElement() { return it.next(); }
                };
              }
              static void drain(Enumeration<String> enumeration, Runnable r) {
                while (enumeration.hasMoreElements()) enumeration.nextElement();
                r.run();
              }
              static void make() {
                Runnable a = new Runnable() { public void run() {} };
                Thread b = new Thread() { public void run() {} };
              }
              static boolean nextElement(int n) { return n > 0; }
            }
            """,
    }, {("g.Iterators.drain", "g/Iterators.java:7", 12), ("g.Iterators.drain", "g/Iterators.java:8", 12),
        ("g.Iterators.drain", "g/Iterators.java:16", 13)},
        {("g.Iterators.drain", "g/Iterators.java:17", 13), ("g.Iterators.drain", "g/Iterators.java:19", 12)},
        id="java-anonymous-class-below-library-type"),
    # The same for a Kotlin object expression (`object : Enumeration<T> { ... }`) and a
    # named object (`object Empty : Enumeration<String>`); one below another type does
    # not answer.
    pytest.param({
        "k/Enums.kt": """\
            package k
            import java.util.Enumeration
            import java.io.Closeable
            fun <T> asEnum(xs: List<T>): Enumeration<T> = object : Enumeration<T> {
              override fun hasMoreElements(): Boolean = xs.isNotEmpty()
              override fun nextElement(): T = xs[0]
            }
            fun closer(): Closeable = object : Closeable {
              override fun close() {}
              fun hasMoreElements(): Boolean = false
            }
            fun use(e: Enumeration<String>, c: Closeable) {
              e.hasMoreElements()
              c.close()
            }
            object Empty : Enumeration<String> {
              override fun hasMoreElements(): Boolean = false
              override fun nextElement(): String = ""
            }
            object Shut : Runnable {
              override fun run() {}
              fun close() {}
            }
            """,
    }, {("k.use", "k/Enums.kt:5", 13), ("k.use", "k/Enums.kt:9", 14), ("k.use", "k/Enums.kt:17", 13)},
        {("k.use", "k/Enums.kt:10", 13), ("k.use", "k/Enums.kt:22", 14)},
        id="kotlin-object-expression-below-library-type"),
    # A base written as a member of the library type (`OutgoingContent.NoContent()`,
    # a sealed hierarchy nesting its subclasses in its root) may be below it: the run's
    # classes on such bases answer a value of the root type. A base nested in another
    # library type (`Other.Inner`), or a plain unrelated library base, does not.
    pytest.param({
        "s/Content.kt": """\
            package s
            import io.lib.OutgoingContent
            import io.lib.Other
            import java.io.Writer
            class HeadResponse(val original: OutgoingContent) : OutgoingContent.NoContent() {
              override fun getProperty(key: String): Any? = original.getProperty(key)
            }
            class Compressed(val original: OutgoingContent) : OutgoingContent.ReadChannelContent() {
              override fun getProperty(key: String): Any? = original.getProperty(key)
            }
            class Elsewhere : Other.Inner() {
              fun getProperty(key: String): Any? = null
            }
            class Plain : Writer() {
              fun getProperty(key: String): Any? = null
            }
            """,
    }, {("s.HeadResponse.getProperty", "s/Content.kt:9", 6), ("s.Compressed.getProperty", "s/Content.kt:6", 9)},
        {("s.HeadResponse.getProperty", "s/Content.kt:12", 6), ("s.HeadResponse.getProperty", "s/Content.kt:15", 6)},
        id="kotlin-base-nested-in-library-type"),
    # A nullable property of a library type is that type's object however it is
    # reached (`out?.append`, `out!!.append`); one of a class of the run reaches that
    # class's method through `!!` as well.
    pytest.param({
        "q/W.kt": """\
            package q
            class Res { fun append(s: String) {} }
            class W(val out: Appendable?, val res: Res?) {
              fun go() {
                out?.append("a")
                out!!.append("b")
                res!!.append("c")
              }
            }
            """,
    }, {("q.W.go", "q/W.kt:2", 7)},
        {("q.W.go", "q/W.kt:2", 5), ("q.W.go", "q/W.kt:2", 6)},
        id="kotlin-nullable-library-type-asserted"),
]


@pytest.mark.parametrize("files, present, absent", NARROWED)
def test_a_narrowed_value_reaches_the_members_of_its_type(tmp_path, files, present, absent):
    graph = analyze(tmp_path, files)
    got = rows(graph, tmp_path / "proj")
    assert present <= got
    assert not (absent & got)


SCALA_DURATION = """\
package zio

object Duration {
  def fromNanos(nanos: Long): Long = nanos
}
"""


@pytest.mark.parametrize("where, reaches", [
    # The import inside one method hides the package's object there alone.
    ("inside", {("jittered", "zio/Duration.scala:4", 9)}),
    # At the top of the file it hides it everywhere.
    ("top", set()),
])
def test_a_scala_import_holds_in_its_own_block(tmp_path, where, reaches):
    top = "import java.time.Duration\n" if where == "top" else ""
    inner = "    import java.time.Duration\n" if where == "inside" else ""
    files = {
        "zio/Duration.scala": SCALA_DURATION,
        "zio/Schedule.scala": f"package zio\n{top}\ntrait Schedule {{\n  def fixed(n: Long): Long = {{\n{inner}"
                              "    Duration.ofNanos(n).toNanos\n  }\n  def jittered(n: Long): Long =\n"
                              "    Duration.fromNanos(n)\n}\n",
    }
    graph = analyze(tmp_path, files)
    got = {r for r in rows(graph, tmp_path / "proj") if r[1].startswith("zio/Duration.scala")}
    assert got == reaches
