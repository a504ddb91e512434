"""What a JVM member import names, through vux.analyze: a Java or Groovy
static import, a Kotlin or Scala import of a member, a wildcard of a class
or object, a Kotlin extension function called on `this`, and Kotlin's
labelled super.

Each row is a fresh tree whose expected edges include at least one that
must be there, so that a row cannot pass by resolving nothing."""
import pytest

from graph_rows import analyze

UTIL_JAVA = "package p.util;\npublic class Util { public static boolean inSorted(int n, int h) { return true; } }\n"
# A namesake in the caller's own package: never what a static import names.
OTHER_JAVA = "package p.app;\npublic class Other { static boolean inSorted(int n, int h) { return false; } }\n"

EXT_KT = "package p.internal\nfun Any.assertHeld() { }\n"
# A namesake extension of a package the caller does not import.
OTHER_EXT_KT = "package q.other\nfun Any.assertHeld() { }\n"

U_A = "package a\nobject U { def helperZq(): Int = 1 }\n"
U_ZZ = "package zz\nobject U { def helperZq(): Int = 2 }\n"


def rows(graph, root):
    """(src, dst, the file of dst, confidence) of every edge: two callables
    of one qualified name are told apart by their files."""
    files = {f.id: f.path.relative_to(root).as_posix() for f in graph.files}
    by_id = {c.id: c for c in graph.callables}
    return {(by_id[e.src].qualified_name, by_id[e.dst].qualified_name, files[by_id[e.dst].file], e.confidence)
            for e in graph.edges}


MEMBER_IMPORTS = [
    pytest.param({
        "p/util/Util.java": UTIL_JAVA,
        "p/app/Other.java": OTHER_JAVA,
        "p/app/Main.java": """\
            package p.app;
            import static p.util.Util.inSorted;
            public class Main { void run(int n, int h) { inSorted(n, h); } }
            """,
    }, {("p.app.Main.run", "p.util.Util.inSorted", "p/util/Util.java", "high")}, id="java-static-member"),
    pytest.param({
        "p/util/Util.java": UTIL_JAVA,
        "p/app/Other.java": OTHER_JAVA,
        "p/app/Main.java": """\
            package p.app;
            import static p.util.Util.*;
            public class Main { void run(int n, int h) { inSorted(n, h); } }
            """,
    }, {("p.app.Main.run", "p.util.Util.inSorted", "p/util/Util.java", "medium")}, id="java-static-wildcard"),
    # A member of a class outside the tree is no namesake of the tree's.
    pytest.param({
        "p/util/Util.java": UTIL_JAVA,
        "p/app/Other.java": OTHER_JAVA.replace("inSorted", "assertEquals"),
        "p/app/Main.java": """\
            package p.app;
            import static org.junit.Assert.assertEquals;
            import static p.util.Util.inSorted;
            public class Main {
              void run(int n, int h) { assertEquals(n, h); }
              void go(int n, int h) { inSorted(n, h); }
            }
            """,
    }, {("p.app.Main.go", "p.util.Util.inSorted", "p/util/Util.java", "high")}, id="java-static-outside-the-tree"),
    # A static member the named class inherits: its base's, in its package.
    pytest.param({
        "p/util/Base.java": "package p.util;\npublic class Base { public static void helper() {} }\n",
        "p/util/Sub.java": "package p.util;\npublic class Sub extends Base { }\n",
        "q/Other.java": "package q;\npublic class Other { public static void helper() {} }\n",
        "p/app/Main.java": """\
            package p.app;
            import static p.util.Sub.helper;
            public class Main { void run() { helper(); } }
            """,
    }, {("p.app.Main.run", "p.util.Base.helper", "p/util/Base.java", "medium")}, id="java-static-inherited"),
    # An imported class is built by its own constructors, never a
    # namesake's: the one that takes no argument, alone.
    pytest.param({
        "p/util/Util.java": """\
            package p.util;
            public class Util { public Util() {} public Util(int a) {} public Util(int a, int b) {} public Util(String s) {} }
            """,
        "q/Util.java": "package q;\npublic class Util { public Util() {} }\n",
        "p/app/Main.java": """\
            package p.app;
            import p.util.Util;
            public class Main { void run() { new Util(); } }
            """,
    }, {("p.app.Main.run", "p.util.Util.Util", "p/util/Util.java", "high")}, id="java-class-constructors"),
    pytest.param({
        "p/util/Util.groovy": "package p.util\nclass Util { static boolean inSorted(int n, int h) { true } }\n",
        "p/app/Other.groovy": "package p.app\nclass Other { static boolean inSorted(int n, int h) { false } }\n",
        "p/app/Main.groovy": """\
            package p.app
            import static p.util.Util.inSorted
            class Main { void run(int n, int h) { inSorted(n, h) } }
            """,
    }, {("p.app.Main.run", "p.util.Util.inSorted", "p/util/Util.groovy", "high")}, id="groovy-static-member"),
    pytest.param({
        "p/internal/Ext.kt": EXT_KT,
        "q/other/Ext.kt": OTHER_EXT_KT,
        "p/app/Main.kt": """\
            package p.app
            import p.internal.assertHeld
            class Main { fun run() { assertHeld() } }
            """,
    }, {("p.app.Main.run", "p.internal.assertHeld", "p/internal/Ext.kt", "high")}, id="kotlin-function-bare"),
    pytest.param({
        "p/internal/Ext.kt": EXT_KT,
        "q/other/Ext.kt": OTHER_EXT_KT,
        "p/app/Main.kt": """\
            package p.app
            import p.internal.assertHeld
            class Main { fun run() { this.assertHeld() } }
            """,
    }, {("p.app.Main.run", "p.internal.assertHeld", "p/internal/Ext.kt", "high")}, id="kotlin-extension-on-this"),
    pytest.param({
        "p/internal/Ext.kt": EXT_KT,
        "q/other/Ext.kt": OTHER_EXT_KT,
        "p/app/Main.kt": """\
            package p.app
            import p.internal.assertHeld
            import java.io.Closeable
            class Main : Closeable {
                override fun close() {}
                fun run() { this.assertHeld() }
            }
            """,
    }, {("p.app.Main.run", "p.internal.assertHeld", "p/internal/Ext.kt", "high")}, id="kotlin-extension-base-outside"),
    # The class's base defines the name: the member wins over the extension.
    pytest.param({
        "p/internal/Ext.kt": EXT_KT,
        "p/app/Base.kt": "package p.app\nopen class Base { fun assertHeld() {} }\n",
        "p/app/Main.kt": """\
            package p.app
            import p.internal.assertHeld
            class Main : Base() { fun run() { this.assertHeld() } }
            """,
    }, {("p.app.Main.run", "p.app.Base.assertHeld", "p/app/Base.kt", "medium"),
        # The header calls the base's constructor.
        ("p.app.Main", "p.app.Base", "p/app/Base.kt", "medium")}, id="kotlin-member-before-extension"),
    pytest.param({
        "p/internal/Ext.kt": EXT_KT,
        "q/other/Ext.kt": OTHER_EXT_KT,
        "p/app/Main.kt": """\
            package p.app
            import p.internal.*
            class Main {
                fun run() { this.assertHeld() }
                fun go() { assertHeld() }
            }
            """,
    }, {("p.app.Main.run", "p.internal.assertHeld", "p/internal/Ext.kt", "medium"),
        ("p.app.Main.go", "p.internal.assertHeld", "p/internal/Ext.kt", "medium")}, id="kotlin-wildcard"),
    # A library's function is no namesake of the tree's.
    pytest.param({
        "q/Launch.kt": "package q\nfun launch() {}\nfun other() {}\n",
        "p/Main.kt": """\
            package p
            import kotlinx.coroutines.launch
            import q.other
            fun run() { launch() }
            fun go() { other() }
            """,
    }, {("p.go", "q.other", "q/Launch.kt", "high")}, id="kotlin-function-outside-the-tree"),
    pytest.param({
        "a/b/C.kt": "package a.b\nclass C\n",
        "z/C.kt": "package z\nclass D\n",
        "p/Main.kt": """\
            package p
            import a.b.C as D
            fun run() { D() }
            """,
    }, {("p.run", "a.b.C", "a/b/C.kt", "high")}, id="kotlin-renamed"),
    pytest.param({
        "a/U.scala": U_A,
        "zz/U.scala": U_ZZ,
        "m/Main.scala": "package m\nimport a.U.helperZq\nobject Main { def run(): Int = helperZq() }\n",
    }, {("Main::run", "U::helperZq", "a/U.scala", "high")}, id="scala-member"),
    pytest.param({
        "a/U.scala": U_A,
        "zz/U.scala": U_ZZ,
        "m/Main.scala": "package m\nimport a.U\nobject Main { def run(): Int = U.helperZq() }\n",
    }, {("Main::run", "U::helperZq", "a/U.scala", "medium")}, id="scala-object"),
    pytest.param({
        "a/U.scala": U_A,
        "zz/U.scala": U_ZZ,
        "m/Main.scala": "package m\nimport a.U._\nobject Main { def run(): Int = helperZq() }\n",
    }, {("Main::run", "U::helperZq", "a/U.scala", "medium")}, id="scala-object-wildcard"),
    # Files laid out apart from their packages: the package clause decides.
    pytest.param({
        "src/one/U.scala": U_A,
        "src/two/U.scala": U_ZZ,
        "m/Main.scala": "package m\nimport a.U.helperZq\nobject Main { def run(): Int = helperZq() }\n",
    }, {("Main::run", "U::helperZq", "src/one/U.scala", "high")}, id="scala-package-not-the-folder"),
    pytest.param({
        "zz/U.scala": U_ZZ,
        "m/Main.scala": """\
            package m
            import a.U.helperZq
            import zz.U
            object Main {
              def run(): Int = helperZq()
              def go(): Int = U.helperZq()
            }
            """,
    }, {("Main::go", "U::helperZq", "zz/U.scala", "medium")}, id="scala-member-outside-the-tree"),
    # A member the class inherits hides what a static import names; the
    # control, `other`, is no member of the class and reaches the import.
    pytest.param({
        "p/P.java": "package p;\npublic class P {\n  public String ns() { return \"\"; }\n"
                    "  public static String other() { return \"\"; }\n}\n",
        "p/A.java": "package p;\nabstract class A {\n  String ns() { return \"a\"; }\n}\n",
        "p/B.java": """\
            package p;
            import static p.P.*;
            public class B extends A {
              String go() { return ns() + other(); }
            }
            """,
    }, {("p.B.go", "p.A.ns", "p/A.java", "medium"), ("p.B.go", "p.P.other", "p/P.java", "medium")},
        id="java-inherited-member-over-wildcard"),
    pytest.param({
        "p/util/Util.java": UTIL_JAVA,
        "p/app/Base.java": "package p.app;\nclass Base { boolean inSorted(int n, int h) { return false; } }\n",
        "p/app/Main.java": """\
            package p.app;
            import static p.util.Util.inSorted;
            public class Main extends Base { void run(int n, int h) { inSorted(n, h); } }
            """,
        "p/app/Free.java": """\
            package p.app;
            import static p.util.Util.inSorted;
            public class Free { void run(int n, int h) { inSorted(n, h); } }
            """,
    }, {("p.app.Main.run", "p.app.Base.inSorted", "p/app/Base.java", "high"),
        ("p.app.Free.run", "p.util.Util.inSorted", "p/util/Util.java", "high")},
        id="java-inherited-member-over-static-import"),
    # Two classes of one file, each with its own method of the name: each
    # call reaches its own class's, settled in the file.
    pytest.param({
        "p/G.java": """\
            package p;
            import java.util.*;
            abstract class G {
                static class Sub extends G {
                    private int mapIndex(int i) { return i; }
                    public int at(int i) { return mapIndex(i); }
                }
                static class AsList extends AbstractList<Object> {
                    private int mapIndex(int i) { return i; }
                    public int at(int i) { return mapIndex(i); }
                }
            }
            """,
    }, {("p.G.Sub.at", "p.G.Sub.mapIndex", "p/G.java", "high"),
        ("p.G.AsList.at", "p.G.AsList.mapIndex", "p/G.java", "high")},
        id="java-each-class-its-own-member"),
]


@pytest.mark.parametrize("files, expected", MEMBER_IMPORTS)
def test_a_member_import_names_its_own_member_alone(tmp_path, files, expected):
    assert rows(analyze(tmp_path, files), tmp_path / "proj") == expected


LABELLED_SUPER = [
    pytest.param({
        "B.kt": """\
            open class Base { open fun run() {} }
            class Outer : Base() {
                override fun run() { super@Outer.run() }
                inner class Inner { fun go() { super@Outer.run() } }
            }
            """,
    }, id="one-file"),
    pytest.param({
        "Base.kt": "open class Base { open fun run() {} }\n",
        "B.kt": """\
            class Outer : Base() {
                override fun run() { super@Outer.run() }
                inner class Inner { fun go() { super@Outer.run() } }
            }
            """,
    }, id="base-apart"),
]


@pytest.mark.parametrize("files", LABELLED_SUPER)
def test_a_labelled_super_reaches_the_bases_of_the_labelled_class(tmp_path, files):
    base = "Base.kt" if "Base.kt" in files else "B.kt"
    # Never Outer.run itself, from Outer or from Inner; as sure as a plain super.
    # Outer's header calls Base's constructor.
    assert rows(analyze(tmp_path, files), tmp_path / "proj") == {
        ("Outer.run", "Base.run", base, "medium"), ("Outer.Inner.go", "Base.run", base, "medium"),
        ("Outer", "Base", base, "high" if base == "B.kt" else "medium")}


# Kotlin finds a bare call's function by its explicit imports first, then in
# the file's own package (its other files too), then in the library's
# default imports: a scope function (`run { }`, `with(x) { }`) is the
# library's only where neither the imports nor the package name one. Each
# row holds an edge that must be there beside the one that must not.
NAME_ORDER = [
    # The package's own `run` and `with`, written in another of its files.
    pytest.param({
        "p/Scope.kt": "package p\nfun run(block: () -> Unit) { block() }\n"
                      "fun with(x: Int, block: () -> Unit) { block() }\nfun shown() {}\n",
        "p/Use.kt": """\
            package p
            fun go() {
                run { shown() }
                with(1) { shown() }
            }
            """,
    }, {("p.go", "p.run", "p/Scope.kt", "medium"), ("p.go", "p.with", "p/Scope.kt", "medium"),
        ("p.go", "p.shown", "p/Scope.kt", "medium")}, id="package-scope-functions"),
    # The same, written in the caller's own file.
    pytest.param({
        "p/Use.kt": """\
            package p
            fun run(block: () -> Unit) { block() }
            fun go() { run { go() } }
            """,
    }, {("p.go", "p.run", "p/Use.kt", "high"), ("p.go", "p.go", "p/Use.kt", "high")}, id="own-file-scope-function"),
    # The control: a package without its own `run` calls the library's, whatever
    # another package defines.
    pytest.param({
        "p/Scope.kt": "package p\nfun run(block: () -> Unit) { block() }\n",
        "q/Use.kt": """\
            package q
            fun helper() {}
            fun gone() { run { helper() } }
            """,
    }, {("q.gone", "q.helper", "q/Use.kt", "high")}, id="library-scope-function"),
    # An import of another package's function wins over the file's own.
    pytest.param({
        "core/Comb.kt": "package core\ninterface Semigroup<A>\nfun <A> combine(sg: Semigroup<A>, b: A): A = b\n",
        "app/Comb.kt": """\
            package app
            import core.combine
            import core.Semigroup
            fun <A> Semigroup<A>.combine(a: A, b: A): A = a
            fun use(sg: Semigroup<Int>, b: Int) = combine(sg, b)
            fun other() = use(object : Semigroup<Int> {}, 1)
            """,
    }, {("app.use", "core.combine", "core/Comb.kt", "high"), ("app.other", "app.use", "app/Comb.kt", "high")},
        id="import-before-own-file"),
    # ... and over another file of the package; without the import the
    # package's own is reached.
    pytest.param({
        "core/Comb.kt": "package core\nfun combine(a: Int, b: Int): Int = a\n",
        "app/Own.kt": "package app\nfun combine(a: Int, b: Int): Int = b\n",
        "app/Use.kt": "package app\nimport core.combine\nfun use() { combine(1, 2) }\n",
        "app/Plain.kt": "package app\nfun plain() { combine(1, 2) }\n",
    }, {("app.use", "core.combine", "core/Comb.kt", "high"), ("app.plain", "app.combine", "app/Own.kt", "medium")},
        id="import-before-package"),
    # A member of the class around the call comes before any import.
    pytest.param({
        "core/Comb.kt": "package core\nfun combine(a: Int, b: Int): Int = a\n",
        "app/Use.kt": """\
            package app
            import core.combine
            class Acc {
                fun combine(a: Int, b: Int): Int = b
                fun use() = combine(1, 2)
            }
            fun outside() = combine(1, 2)
            """,
    }, {("app.Acc.use", "app.Acc.combine", "app/Use.kt", "high"), ("app.outside", "core.combine", "core/Comb.kt", "high")},
        id="member-before-import"),
]


@pytest.mark.parametrize("files, expected", NAME_ORDER)
def test_kotlin_names_a_bare_call_by_imports_then_package_then_library(tmp_path, files, expected):
    assert rows(analyze(tmp_path, files), tmp_path / "proj") == expected
