"""Dead-code analysis on shapes by which real programs run a callable without
calling it by name: a function handed back as a value, an override called
through its base class, the constructor of a class a framework makes.

Each tree holds an orphan beside the live shape: the orphan must stay a
finding, so no case passes by marking nothing.
"""

import json
import textwrap

import pytest

import vux
from test_dead_code import marks, write


def by_suffix(found: dict, suffix: str):
    names = [q for q in found if q == suffix or q.endswith("." + suffix) or q.endswith("::" + suffix)]
    assert len(names) == 1, (suffix, sorted(found))
    return found[names[0]]


# --- A callable named as a value where it is returned or yielded ---

RETURNED = {
    "a returned tuple (pickle helper)": """\
        def _reconstruct(state):
            return state

        class Header:
            def __reduce__(self):
                return (_reconstruct, (1,))
        """,
    "a bare returned tuple": """\
        def _first():
            pass

        def _second():
            pass

        def main():
            return _first, _second
        """,
    "a decorator's wrapper": """\
        def deco(f):
            def wrapper(*args):
                return f(*args)
            return wrapper

        @deco
        def main():
            pass
        """,
    "a returned list and dict": """\
        def _on_a():
            pass

        def _on_b():
            pass

        def main():
            return [_on_a], {"b": _on_b}
        """,
    "a yielded function": """\
        def _step():
            pass

        def main():
            yield _step
        """,
    "a returned method of self": """\
        class Runner:
            def _go(self):
                pass

            def __call__(self):
                return self._go
        """,
    "a lambda's body (pickle helper)": """\
        def _unpickle(state):
            return state

        def main(obj):
            obj.__reduce__ = lambda: (_unpickle, (1,))
        """,
    "a dict stored by assignment": """\
        def _on_a():
            pass

        handlers = {"a": _on_a}
        """,
}


@pytest.mark.parametrize("label", list(RETURNED))
def test_a_function_handed_back_as_a_value_is_referenced(tmp_path, label):
    source = textwrap.dedent(RETURNED[label]) + "\ndef _orphan():\n    pass\n"
    app = write(tmp_path, {"app.py": source})
    found = marks(vux.analyze(str(app), dead_code=True, dead_code_confidence="low"))
    assert found.pop("app._orphan") == "high", label
    assert {q: m for q, m in found.items() if m == "high"} == {}, label


def test_a_function_returned_by_name_in_rust_is_referenced(tmp_path):
    app = write(
        tmp_path,
        {
            "src/main.rs": """\
            fn handler() {}

            fn orphan() {}

            fn pick() -> fn() {
                return handler;
            }

            fn main() {
                pick()();
            }
            """
        },
    )
    found = marks(vux.analyze(str(app), dead_code=True, dead_code_confidence="low"))
    assert by_suffix(found, "handler") is None
    assert by_suffix(found, "orphan") == "high"


def test_returned_references_are_edges_only_when_asked_for(tmp_path):
    app = write(tmp_path, {"app.py": RETURNED["a decorator's wrapper"]})

    def callees(graph):
        return {c.qualified_name for c in graph.callees_of("app.deco")}

    assert callees(vux.analyze(str(app))) == set()
    assert callees(vux.analyze(str(app), reference_edges=True)) == {"app.deco.wrapper"}


def test_a_returned_value_that_names_no_function_adds_nothing(tmp_path):
    # A local named like nothing in the tree, a call's result and a literal:
    # no reference, no edge and no unresolved record to weaken a finding.
    app = write(
        tmp_path,
        {
            "app.py": """\
            def _helper():
                return 1

            def main():
                result = 2
                yield result
                return _helper() + 3
            """
        },
    )
    graph = vux.analyze(str(app), reference_edges=True)
    assert {c.qualified_name for c in graph.callees_of("app.main")} == {"app._helper"}


# --- An override called through its base class ---

BACKEND_BASE = """\
    class BaseDatabaseWrapper:
        def set_autocommit(self, autocommit):
            self._set_autocommit(autocommit)

        def _set_autocommit(self, autocommit):
            raise NotImplementedError


    def main():
        BaseDatabaseWrapper().set_autocommit(True)
    """

BACKEND = """\
    from pkg.base.base import BaseDatabaseWrapper


    class DatabaseWrapper(BaseDatabaseWrapper):
        def _set_autocommit(self, autocommit):
            pass

        def _orphan(self):
            pass
    """

# A class of the same name elsewhere, over another base: a subclass of one
# backend's wrapper, met before the backends.
SPATIAL = """\
    from pkg.sqlite3.base import DatabaseWrapper as SQLiteDatabaseWrapper


    class DatabaseWrapper(SQLiteDatabaseWrapper):
        pass
    """


@pytest.mark.parametrize(
    "extra",
    [
        pytest.param({}, id="one backend"),
        pytest.param(
            {"pkg/aaa_gis/__init__.py": "", "pkg/aaa_gis/base.py": SPATIAL, "pkg/mysql/__init__.py": "", "pkg/mysql/base.py": BACKEND},
            id="same-named wrappers",
        ),
    ],
)
def test_an_override_called_through_the_base_is_reached(tmp_path, extra):
    files = {
        "pkg/__init__.py": "",
        "pkg/base/__init__.py": "",
        "pkg/base/base.py": BACKEND_BASE,
        "pkg/sqlite3/__init__.py": "",
        "pkg/sqlite3/base.py": BACKEND,
        **extra,
    }
    root = write(tmp_path, files)
    found = marks(vux.analyze(str(root / "pkg"), dead_code=True, dead_code_confidence="low"))
    backends = [p.split("/")[1] for p in files if p.endswith("/base.py") and p.split("/")[1] not in ("base", "aaa_gis")]
    for backend in backends:
        assert found[f"pkg.{backend}.base.DatabaseWrapper._set_autocommit"] is None, backend
        assert found[f"pkg.{backend}.base.DatabaseWrapper._orphan"] == "high", backend


# --- The constructor of a class a framework makes ---

FRAMEWORK_CLASSES = {
    "java spring controller": (
        "UserController.java",
        """\
        import org.springframework.web.bind.annotation.GetMapping;
        import org.springframework.web.bind.annotation.RestController;

        @RestController
        public class UserController {
            private final String name;

            public UserController(String name) {
                this.name = name;
            }

            @GetMapping("/users")
            public String list() {
                return name;
            }
        }

        class Orphan {
            Orphan() {
            }
        }
        """,
        "UserController.UserController",
        "Orphan.Orphan",
    ),
    "kotlin spring controller": (
        "UserController.kt",
        """\
        import org.springframework.web.bind.annotation.GetMapping
        import org.springframework.web.bind.annotation.RestController

        @RestController
        class UserController(private val name: String) {
            constructor() : this("users")

            @GetMapping("/users")
            fun list(): String = name
        }

        class Orphan(private val name: String) {
            constructor() : this("orphan")
        }
        """,
        "UserController",
        "Orphan",
    ),
    "typescript nestjs controller": (
        "users.controller.ts",
        """\
        import { Controller, Get } from '@nestjs/common';

        @Controller('users')
        export class UsersController {
          constructor(private readonly name: string) {}

          @Get()
          list(): string {
            return this.name;
          }
        }

        class Orphan {
          constructor(private readonly name: string) {}
        }
        """,
        "UsersController.constructor",
        "Orphan.constructor",
    ),
}


@pytest.mark.parametrize("label", list(FRAMEWORK_CLASSES))
def test_the_constructor_of_a_framework_class_is_live(tmp_path, label):
    name, source, constructor, orphan = FRAMEWORK_CLASSES[label]
    app = write(tmp_path, {name: source})
    found = marks(vux.analyze(str(app), dead_code=True, dead_code_confidence="low"))
    assert by_suffix(found, constructor) is None, label
    assert by_suffix(found, orphan) is not None, label


# --- A mixin's method reached through a class that inherits it beside a base ---

# `self._combine(...)` in the base resolves to the base's own method; a class
# that puts the mixin first runs the mixin's instead.
COMBINABLE = """\
    class Combinable:
        def _combine(self, other):
            return other

        def __add__(self, other):
            return self._combine(other)
    """

MIXIN = """\
    class VectorCombinable:
        def _combine(self, other):
            return other

        def _orphan(self):
            pass
    """

VECTOR = """\
    class Vector(VectorCombinable, Combinable):
        pass


    def main():
        return Vector() + Vector()
    """

# An override calls itself on self; its base's method and a method of the same
# name in a class that nothing mixes in stay dead.
ADAPTERS = """\
    class WKTAdapter:
        def _fix_polygon(self, poly):
            return poly


    class OracleAdapter(WKTAdapter):
        def __init__(self, geom):
            self.geom = self._fix_polygon(geom)

        def _fix_polygon(self, poly):
            return poly


    class PostGISAdapter:
        def _fix_polygon(self, poly):
            return poly


    def main():
        OracleAdapter(1)
    """

# The name is called on another receiver only: nothing dispatches to the mixin.
OTHER_RECEIVER = """\
    class Combinable:
        def _combine(self, other):
            return other


    class Unrelated:
        def _combine(self, other):
            return other


    class Both(Unrelated, Combinable):
        pass


    def main(items):
        Both()
        item = Combinable()
        item._combine(items)
    """

SELF_CALL_SHAPES = {
    "mixin beside a base, one file": (
        {"app.py": COMBINABLE + "\n\n" + MIXIN + "\n\n" + VECTOR},
        {"Combinable._combine": None, "VectorCombinable._combine": "medium", "VectorCombinable._orphan": "high"},
    ),
    "mixin, base and class in three files": (
        {
            "pkg/__init__.py": "",
            "pkg/expressions.py": COMBINABLE,
            "pkg/search.py": MIXIN,
            "pkg/app.py": "from pkg.expressions import Combinable\nfrom pkg.search import VectorCombinable\n\n\n" + VECTOR,
        },
        {"Combinable._combine": None, "VectorCombinable._combine": "medium", "VectorCombinable._orphan": "high"},
    ),
    # The calls on self resolved where they stand; the dead overrides stay
    # findings, held at medium because their name is written in the tree.
    "an override calling itself on self": (
        {"app.py": ADAPTERS},
        {"OracleAdapter._fix_polygon": None, "WKTAdapter._fix_polygon": "medium", "PostGISAdapter._fix_polygon": "medium"},
    ),
    "the name called on another receiver": (
        {"app.py": OTHER_RECEIVER},
        {"Combinable._combine": None, "Unrelated._combine": "medium"},
    ),
}


def assert_bands(tmp_path, files: dict, expected: dict, label: str):
    root = write(tmp_path, files)
    found = marks(vux.analyze(str(root), dead_code=True, dead_code_confidence="low"))
    assert {name: by_suffix(found, name) for name in expected} == expected, label


@pytest.mark.parametrize("label", list(SELF_CALL_SHAPES))
def test_a_method_another_class_calls_on_self_by_its_name(tmp_path, label):
    files, expected = SELF_CALL_SHAPES[label]
    assert_bands(tmp_path, files, expected, label)


# --- The hooks Python's Enum calls by name ---


def test_the_enum_hooks_are_called_by_the_runtime(tmp_path):
    app = write(
        tmp_path,
        {
            "app.py": """\
            import enum


            class Choices(str, enum.Enum):
                @staticmethod
                def _generate_next_value_(name, start, count, last_values):
                    return name

                @classmethod
                def _missing_(cls, value):
                    return None

                def _orphan(self):
                    pass
            """
        },
    )
    found = marks(vux.analyze(str(app), dead_code=True, dead_code_confidence="low"))
    assert found["app.Choices._generate_next_value_"] is None
    assert found["app.Choices._missing_"] is None
    assert found["app.Choices._orphan"] == "high"


# --- A method named as a value: Java method references, C# method groups ---

# Each live method is named once, without a call, from a reached method or
# from a field's initial value; each orphan beside it is named nowhere.
NAMED_AS_VALUES = {
    "java: a static field's initial value": (
        "Main.java",
        """\
        class Main {
          static IntUnaryOperator f = Main::twice;
          private static int twice(int x) { return 2 * x; }
          private static int orphan(int x) { return x; }
          public static void main(String[] args) {}
        }
        """,
        {"Main.twice": None, "Main.orphan": "high"},
    ),
    "java: an argument, this:: and super::": (
        "Main.java",
        """\
        class Base {
          void close() {}
        }
        class Main extends Base {
          private static int thrice(int x) { return 3 * x; }
          private void run() {}
          private void orphan() {}
          void go(Stream<Integer> s) {
            s.map(Main::thrice);
            Runnable r = this::run;
            Runnable c = super::close;
          }
          public static void main(String[] args) { new Main().go(null); }
        }
        """,
        {"Main.thrice": None, "Main.run": None, "Base.close": None, "Main.orphan": "high"},
    ),
    # A constructor is no sure finding (something may make the object
    # unseen): the orphan's stays medium. An array's ::new calls none.
    "java: a constructor named by ::new": (
        "Main.java",
        """\
        class Made {
          private Made() {}
        }
        class Left {
          private Left() {}
        }
        class Main {
          public static void main(String[] args) {
            Supplier<Made> s = Made::new;
            IntFunction<Left[]> a = Left[]::new;
          }
        }
        """,
        {"Made.Made": None, "Left.Left": "medium"},
    ),
    "c#: a field's initial value and an expression body": (
        "Main.cs",
        """\
        static class Program {
          static Func<int, int> F = Twice;
          static Func<int, int> P => Thrice;
          static int Twice(int x) => 2 * x;
          static int Thrice(int x) => 3 * x;
          static int Orphan(int x) => x;
          static void Main() {}
        }
        """,
        {"Program.Twice": None, "Program.Thrice": None, "Program.Orphan": "high"},
    ),
    "c#: a delegate made, a handler subscribed, an argument, a return": (
        "Main.cs",
        """\
        static class Program {
          static int Thrice(int x) => 3 * x;
          static void OnExit(object s, EventArgs e) {}
          static string GetDefinition(int x) => "";
          static void Iter(IntPtr p) {}
          static int Twice(int x) => 2 * x;
          static void Orphan() {}
          static Func<int, int> Pick() {
            return Twice;
          }
          static void Main() {
            var d = new Func<int, int>(Thrice);
            AppDomain.CurrentDomain.ProcessExit += OnExit;
            var names = Enumerable.Range(0, 3).Select(GetDefinition);
            var slot = new Interop.B_N(Program.Iter);
            Pick();
          }
        }
        """,
        {
            "Program.Thrice": None,
            "Program.OnExit": None,
            "Program.GetDefinition": None,
            "Program.Iter": None,
            "Program.Twice": None,
            "Program.Orphan": "high",
        },
    ),
    "c#: nameof": (
        "Main.cs",
        """\
        static class Program {
          static void Named() {}
          static void Orphan() {}
          static void Main() {
            Console.WriteLine(nameof(Named));
          }
        }
        """,
        {"Program.Named": None, "Program.Orphan": "high"},
    ),
    # The names here are a property, a parameter and a variable's property:
    # the methods named like them elsewhere stay findings (at medium, since
    # their names are written).
    "c#: a property, a parameter or a member named like a method": (
        "Main.cs",
        """\
        static class Runtime {
          static void Live() {}
          internal static void PyEval_AcquireLock() {}
          static class Delegates {
            static Delegates() {
              PyEval_AcquireLock = Load(nameof(PyEval_AcquireLock));
            }
            internal static IntPtr PyEval_AcquireLock { get; }
          }
          static void Use(Func<int, int> impl, int[] items) {
            Run(impl, items.Length);
          }
          static void Main() {
            Use(null, null);
            Load(nameof(Live));
          }
        }
        class Slots {
          static int impl(int x) => x;
          static int Length() => 0;
        }
        """,
        # `impl` is only a parameter's name, the value it stands for: no use of Slots.impl.
        {"Runtime.Live": None, "Runtime.PyEval_AcquireLock": "medium", "Slots.impl": "high", "Slots.Length": "medium"},
    ),
}


@pytest.mark.parametrize("label", list(NAMED_AS_VALUES))
def test_a_method_named_as_a_value_is_referenced(tmp_path, label):
    name, source, expected = NAMED_AS_VALUES[label]
    assert_bands(tmp_path, {name: source}, expected, label)


@pytest.mark.parametrize(
    "name, source",
    [
        (
            "Main.java",
            """\
            class Main {
              private static int twice(int x) { return 2 * x; }
              void go(Stream<Integer> s) { s.map(Main::twice); }
            }
            """,
        ),
        (
            "Main.cs",
            """\
            class Main {
              static int twice(int x) => 2 * x;
              void go(List<int> s) { var count = 1; s.Select(twice); Use(count); }
            }
            """,
        ),
    ],
)
def test_named_methods_are_edges_only_when_asked_for(tmp_path, name, source):
    # A variable passed as an argument names no method: no edge, no record.
    root = write(tmp_path, {name: source})

    def callees(graph):
        return {c.qualified_name for c in graph.callees_of("Main.go")}

    plain = vux.analyze(str(root))
    assert callees(plain) == set()
    assert [u["name"] for u in json.loads(plain.to_json())["unresolved"] if u["name"] != "Use"] == []
    assert callees(vux.analyze(str(root), reference_edges=True)) == {"Main.twice"}


# --- Methods a call through a base type or an interface may reach ---

# The graph draws no edge from a call through a base type to the methods
# below it that override what it names, nor from a call on an implementation
# to the declaration it implements: such a method is no sure finding. A
# private method beside it, a static one, and a method of a class without
# bases stay high.
DISPATCHED = {
    "java: an override of a project base's method": (
        "Main.java",
        """\
        class Base {
          protected void go() {}
        }
        class Sub extends Base {
          @Override
          protected void go() {}
          private void orphan() {}
        }
        class Plain {
          void alone() {}
        }
        public class Main {
          public static void main(String[] args) {
            Base b = new Base();
            b.go();
          }
        }
        """,
        {"Sub.go": "medium", "Sub.orphan": "high", "Plain.alone": "high"},
    ),
    "java: an interface method with an implementation": (
        "Main.java",
        """\
        interface Field {
          int baseUnit();
        }
        class Day implements Field {
          public int baseUnit() { return 1; }
          private void orphan() {}
        }
        class Plain {
          void alone() {}
        }
        public class Main {
          public static void main(String[] args) {
            new Day();
          }
        }
        """,
        {"Field.baseUnit": "medium", "Day.orphan": "high", "Plain.alone": "high"},
    ),
    "java: an abstract method implemented below": (
        "Main.java",
        """\
        abstract class CharData {
          abstract boolean isLower(int ch);
        }
        class CharData03 extends CharData {
          boolean isLower(int ch) { return false; }
          private void orphan() {}
        }
        class Plain {
          void alone() {}
        }
        public class Main {
          public static void main(String[] args) {
            CharData03 d = new CharData03();
            d.isLower(1);
          }
        }
        """,
        {"CharData.isLower": "medium", "CharData03.isLower": None, "CharData03.orphan": "high", "Plain.alone": "high"},
    ),
    "java: an override of an outside base's method": (
        "Main.java",
        """\
        import java.io.InputStream;
        class Zeros extends InputStream {
          protected int read(byte[] into) { return 0; }
          private void orphan() {}
          static void helper() {}
        }
        class Plain {
          void alone() {}
        }
        public class Main {
          public static void main(String[] args) {
            new Zeros();
          }
        }
        """,
        {"Zeros.read": "medium", "Zeros.orphan": "high", "Zeros.helper": "high", "Plain.alone": "high"},
    ),
    "c#: an override and the virtual method it overrides": (
        "Main.cs",
        """\
        class Base {
          protected virtual void Go() {}
        }
        class Sub : Base {
          protected override void Go() {}
          private void Orphan() {}
        }
        class Plain {
          internal void Alone() {}
        }
        static class Program {
          static void Main() {
            new Sub();
          }
        }
        """,
        {"Base.Go": "medium", "Sub.Go": "medium", "Sub.Orphan": "high", "Plain.Alone": "high"},
    ),
    # An interface's members are public without a word, and an explicit
    # implementation takes none: both are called through the interface.
    "c#: an explicit implementation of an interface method": (
        "Main.cs",
        """\
        interface IShape {
          double Area();
          private double Helper() => 0;
        }
        class Disk : IShape {
          double IShape.Area() => 3;
          void Orphan() {}
        }
        static class Program {
          static void Main() {
            new Disk();
          }
        }
        """,
        {"IShape.Area": "medium", "Disk.Area": "medium", "IShape.Helper": "high", "Disk.Orphan": "high"},
    ),
}


@pytest.mark.parametrize("label", list(DISPATCHED))
def test_a_method_a_call_through_a_base_type_may_reach(tmp_path, label):
    name, source, expected = DISPATCHED[label]
    assert_bands(tmp_path, {name: source}, expected, label)


def test_bases_that_form_a_cycle_end_the_walk(tmp_path):
    # javac rejects these; the analysis must still finish and keep its bands.
    root = write(
        tmp_path,
        {
            "Main.java": """\
            class A extends B { void f() {} void g() {} }
            class B extends A { void f() {} }
            class C extends C { void h() {} private void orphan() {} }
            public class Main { public static void main(String[] args) {} }
            """
        },
    )
    found = marks(vux.analyze(str(root), dead_code=True, dead_code_confidence="low"))
    assert (found["A.f"], found["B.f"]) == ("medium", "medium")
    assert (found["A.g"], found["C.h"], found["C.orphan"]) == ("high", "high", "high")


# --- Members open to code outside the tree ---

# A protected member is open to subclasses the tree does not hold, and an
# interface's methods are public without a word: neither is a sure finding.
# What only the class or its package can reach stays high.
VISIBLE_OUTSIDE = {
    "java: protected and interface methods": (
        "Main.java",
        """\
        class Loader {
          protected final Class<?> findSystemClass(String name) { return null; }
          void packageOnly() {}
          private void hidden() {}
        }
        interface Access {
          int decode(byte[] src);
          default int twice() { return 2; }
          private int helper() { return 1; }
        }
        public class Main {
          public static void main(String[] args) { new Loader(); }
        }
        """,
        {
            "Loader.findSystemClass": "medium",
            "Access.decode": "medium",
            "Access.twice": "medium",
            "Loader.packageOnly": "high",
            "Loader.hidden": "high",
            "Access.helper": "high",
        },
    ),
    "c#: protected methods": (
        "Main.cs",
        """\
        class Loader {
          protected void Find() {}
          protected internal void Hook() {}
          void Hidden() {}
          internal void Assembly() {}
        }
        static class Program {
          static void Main() { new Loader(); }
        }
        """,
        {"Loader.Find": "medium", "Loader.Hook": "medium", "Loader.Hidden": "high", "Loader.Assembly": "high"},
    ),
}


# --- Methods of a class body without a name ---

# An anonymous class's methods and an enum constant body's are named after
# the type around them, yet they dispatch through the body's own base: the
# created type, or the enum. Each method under test carries a `// @label`
# comment on its first line; names repeat, so the label finds it.
MAIN = "public class Main { public static void main(String[] args) {} }\n"
UNNAMED_BODIES = {
    "an anonymous implementation of a project interface": (
        """\
        interface Access {
          Thread newThread(Runnable r);  // @base
        }
        class Holder {
          static final Access ACCESS = new Access() {
            public Thread newThread(Runnable r) { return null; }  // @impl
            private void helper() {}  // @private
          };
          void newThread() {}  // @enclosing
        }
        """,
        {"base": "medium", "impl": "medium", "private": "high", "enclosing": "high"},
    ),
    "an anonymous subclass written with a package and type arguments": (
        """\
        package app;
        abstract class Shape<T> {
          abstract int sides();  // @base
        }
        class Holder {
          Object make() {
            return new app.Shape<String>() {
              int sides() { return 3; }  // @impl
              int extra() { return 0; }  // @extra
            };
          }
        }
        """,
        {"base": "medium", "impl": "medium", "extra": "high"},
    ),
    "an anonymous class of a type outside the project": (
        """\
        class Holder {
          static final ThreadLocal<StringBuilder> BUFFER = new ThreadLocal<StringBuilder>() {
            protected StringBuilder initialValue() { return new StringBuilder(); }  // @impl
            private void reset() {}  // @private
            static void helper() {}  // @static
          };
          void alone() {}  // @enclosing
        }
        """,
        {"impl": "medium", "private": "high", "static": "high", "enclosing": "high"},
    ),
    "an enum constant's body": (
        """\
        enum Code {
          PART1 {
            Object create() { return null; }  // @impl
            private void orphan() {}  // @private
          },
          PART2;
          Object create() { return this; }  // @base
          void alone() {}  // @enclosing
        }
        """,
        {"impl": "medium", "private": "high", "base": "medium", "enclosing": "high"},
    ),
    "a subclass of the class around an anonymous body": (
        """\
        interface Access {
          void go();  // @base
        }
        class Outer {
          Object make() {
            return new Access() {
              public void go() {}  // @impl
            };
          }
        }
        class Sub extends Outer {
          void go() {}  // @sub
        }
        """,
        {"base": "medium", "impl": "medium", "sub": "high"},
    ),
    "nested bodies and a named class inside one": (
        """\
        interface Access {
          int num();  // @base
        }
        abstract class Shape {
          abstract int sides();
        }
        class Holder {
          static final Shape SHAPE = new Shape() {
            int sides() {  // @outer
              class Local {
                int num() { return 0; }  // @local
              }
              Access a = new Access() {
                public int num() { return 1; }  // @inner
              };
              return 0;
            }
          };
        }
        """,
        {"base": "medium", "outer": "medium", "inner": "medium", "local": "high"},
    ),
}


@pytest.mark.parametrize("label", list(VISIBLE_OUTSIDE))
def test_a_member_open_to_code_outside_the_tree_is_no_sure_finding(tmp_path, label):
    name, source, expected = VISIBLE_OUTSIDE[label]
    assert_bands(tmp_path, {name: source}, expected, label)


@pytest.mark.parametrize("label", list(UNNAMED_BODIES))
def test_a_method_of_a_body_without_a_name_dispatches_through_its_base(tmp_path, label):
    source, expected = UNNAMED_BODIES[label]
    text = textwrap.dedent(source) + MAIN
    root = write(tmp_path, {"Main.java": text})
    lines = {}
    for number, line in enumerate(text.splitlines(), 1):
        if "// @" in line:
            lines[line.split("// @")[1].strip()] = number
    graph = vux.analyze(str(root), dead_code=True, dead_code_confidence="low")
    by_line = {c.start_line: c.unreferenced for c in graph.callables if not c.synthetic}
    assert {name: by_line[lines[name]] for name in expected} == expected, label
