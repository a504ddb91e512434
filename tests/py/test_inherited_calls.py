"""Calls on a method's own object or class (`self.m()`, `cls.m()`,
`type(self).m()`) that its class does not answer: they reach the method the
class inherits, from the nearest base that defines it, wherever the base is
written; a name that no base declares stays unresolved."""
import pytest

from graph_rows import analyze, edge_pairs, edge_rows

# Defines, in a module no class inherits from, a method of every name the
# cases call but no base declares, and a method named like a builtin: a
# fan-out by name alone would reach them.
BYSTANDER = """\
    class Bystander:
        def missing(self):
            pass

        def min(self):
            pass
    """

# Calls made beside the inherited one: none of them may give an edge.
CONTROLS = """\
                    self.missing()
                    return min(1, 2)
"""


# A base class in a module of its own.
BASE = """\
    class Base:
        def frob(self):
            pass
    """


def class_call_files(decorator, parameter, receiver):
    """A classmethod of a base in one file, called through the class from a
    method of a derived class in another, beside the controls."""
    return {
        "base.py": """\
            class Base:
                @classmethod
                def frob(cls):
                    pass
            """,
        "child.py": f"""\
            from base import Base

            class Child(Base):
                {decorator}
                def run({parameter}):
                    {receiver}.frob()
                    {receiver}.missing()
                    return min(1, 2)
            """,
    }


CASES = [
    pytest.param({
        "base.py": BASE,
        "child.py": """\
            from base import Base

            class Child(Base):
                def run(self):
                    self.frob()
""" + CONTROLS,
    }, {("child.Child.run", "base.Base.frob")}, id="across-files"),
    pytest.param({
        "shapes.py": """\
            class Base:
                def frob(self):
                    pass

            class Child(Base):
                def run(self):
                    self.frob()
""" + CONTROLS,
    }, {("shapes.Child.run", "shapes.Base.frob")}, id="same-file"),
    pytest.param({
        "base.py": BASE,
        "mid.py": """\
            from base import Base

            class Mid(Base):
                def other(self):
                    pass
            """,
        "child.py": """\
            from mid import Mid

            class Child(Mid):
                def run(self):
                    self.frob()
""" + CONTROLS,
    }, {("child.Child.run", "base.Base.frob")}, id="two-levels-up"),
    pytest.param({
        "single.py": """\
            class _singleFile:
                def frob(self):
                    pass
            """,
        "child.py": """\
            from single import _singleFile

            class _child(_singleFile):
                def run(self):
                    self.frob()
""" + CONTROLS,
    }, {("child._child.run", "single._singleFile.frob")}, id="lowercase-classes"),
    pytest.param(class_call_files("@classmethod", "cls", "cls"), {("child.Child.run", "base.Base.frob")}, id="cls"),
    pytest.param(class_call_files("", "self", "type(self)"), {("child.Child.run", "base.Base.frob")},
                 id="type-of-self"),
    # The class's own method wins over the base's.
    pytest.param({
        "base.py": BASE,
        "child.py": """\
            from base import Base

            class Child(Base):
                def frob(self):
                    pass

                def run(self):
                    self.frob()
""" + CONTROLS,
    }, {("child.Child.run", "child.Child.frob")}, id="own-method-first"),
]


@pytest.mark.parametrize("files, expected", CASES)
def test_self_calls_reach_the_inherited_method(tmp_path, files, expected):
    g = analyze(tmp_path, {**files, "bystander.py": BYSTANDER})
    assert edge_pairs(g) == expected


def test_nearest_base_wins_and_an_unrelated_namesake_is_not_reached(tmp_path):
    # Two classes define frob: the one the caller's class derives from is
    # reached, the other is not, in the same file as across files.
    g = analyze(tmp_path, {
        "base.py": """\
            class Base:
                def frob(self):
                    pass

            class Other:
                def frob(self):
                    pass
            """,
        "near.py": """\
            from base import Base

            class Near(Base):
                def frob(self):
                    pass
            """,
        "child.py": """\
            from near import Near

            class Child(Near):
                def run(self):
                    self.frob()

            class Local:
                def frob(self):
                    pass

            class Sub(Local):
                def run(self):
                    self.frob()
            """,
    })
    assert edge_pairs(g) == {("child.Child.run", "near.Near.frob"), ("child.Sub.run", "child.Local.frob")}


def test_one_file_asks_for_each_class_on_its_own(tmp_path):
    # The same call on self in two classes of one file, with different
    # bases: each class reaches its own base's method.
    g = analyze(tmp_path, {
        "bases.py": """\
            class A:
                def frob(self):
                    pass

            class B:
                def frob(self):
                    pass
            """,
        "kids.py": """\
            from bases import A, B

            class KidA(A):
                def run(self):
                    self.frob()

            class KidB(B):
                def run(self):
                    self.frob()

            class Orphan:
                def run(self):
                    self.frob()
            """,
    })
    assert edge_pairs(g) == {("kids.KidA.run", "bases.A.frob"), ("kids.KidB.run", "bases.B.frob")}


# --- Bases are the classes the file names ---

# Two modules define a class Base with a method m; a third defines A.
TWO_BASES = {
    "x.py": """\
        class Base:
            def m(self):
                pass
        """,
    "y.py": """\
        class Base:
            def m(self):
                pass
        """,
    "base.py": """\
        class A:
            def m(self):
                pass
        """,
}

# Each row: a file that names its bases one way, with a second class beside
# it (the control) whose base is named another way and must still be reached.
NAMED_BASES = [
    pytest.param("""\
        from x import Base
        from y import Base as YBase

        class C(Base):
            def run(self):
                self.m()

        class D(YBase):
            def run(self):
                self.m()
        """, {("c.C.run", "x.Base.m"), ("c.D.run", "y.Base.m")}, id="imported-and-renamed"),
    pytest.param("""\
        from base import A as Base
        import y

        class C(Base):
            def run(self):
                self.m()

        class D(y.Base):
            def run(self):
                self.m()
        """, {("c.C.run", "base.A.m"), ("c.D.run", "y.Base.m")}, id="alias-and-module-attribute"),
    # A base in a module outside the tree is no class of the tree, whatever
    # its name; the class itself is never its own base.
    pytest.param("""\
        import textwrap
        import x

        class Base(textwrap.TextWrapper):
            def run(self):
                self.m()

        class D(x.Base):
            def run(self):
                self.m()
        """, {("c.D.run", "x.Base.m")}, id="module-outside-the-tree"),
    pytest.param("""\
        from x import Base

        class C(Base):
            def m(self):
                super().m()

        class D(C):
            def m(self):
                super().m()
        """, {("c.C.m", "x.Base.m"), ("c.D.m", "c.C.m")}, id="super-nearest-base"),
]


@pytest.mark.parametrize("source, expected", NAMED_BASES)
def test_bases_are_the_classes_the_file_names(tmp_path, source, expected):
    g = analyze(tmp_path, {**TWO_BASES, "c.py": source})
    assert edge_pairs(g) == expected


def test_super_in_a_middle_class_reaches_its_base_not_the_subclass(tmp_path):
    g = analyze(tmp_path, {
        "base.py": """\
            class A:
                def m(self):
                    pass
            """,
        "mid.py": """\
            from base import A

            class B(A):
                def m(self):
                    super().m()

            class C(B):
                def m(self):
                    pass

            class Other:
                def m(self):
                    pass
            """,
    })
    assert edge_pairs(g) == {("mid.B.m", "base.A.m")}


def test_a_star_import_binds_the_package_not_its_submodules(tmp_path):
    # Both the package and one of its submodules define top: the star
    # import of the package reaches the package's, the star import of the
    # submodule (the control) the submodule's.
    g = analyze(tmp_path, {
        "pkg/__init__.py": """\
            def top():
                pass
            """,
        "pkg/side.py": """\
            def top():
                pass
            """,
        "pkg/deep/inner.py": """\
            def top():
                pass
            """,
        "main.py": """\
            from pkg import *

            def run():
                top()
            """,
        "other.py": """\
            from pkg.side import *

            def run():
                top()
            """,
    })
    assert edge_pairs(g) == {("main.run", "pkg.__init__.top"), ("other.run", "pkg.side.top")}


# --- this, $this, super, base, parent in other languages ---

# Per language: a base and an unrelated class that both define helper and
# run, and a class deriving from the base whose go calls helper on its own
# object and whose run calls the base's run. The unrelated class's own call
# of helper on itself is the control.
SELF_AND_SUPER = [
    pytest.param({
        "p/Base.java": """\
            package p;
            public class Base {
                public void helper() {}
                public void run() {}
            }
            """,
        "q/Other.java": """\
            package q;
            public class Other {
                public void helper() {}
                public void run() { this.helper(); }
            }
            """,
        "p/Child.java": """\
            package p;
            public class Child extends Base {
                public void go() { this.helper(); }
                @Override public void run() { super.run(); }
            }
            """,
    }, {("p.Child.go", "p.Base.helper"), ("p.Child.run", "p.Base.run"), ("q.Other.run", "q.Other.helper")},
        id="java"),
    pytest.param({
        "base.ts": """\
            export class Base {
              helper() {}
              run() {}
            }
            """,
        "other.ts": """\
            export class Other {
              helper() {}
              run() { this.helper(); }
            }
            """,
        "child.ts": """\
            import { Base } from "./base";
            export class Child extends Base {
              go() { this.helper(); }
              run() { super.run(); }
            }
            """,
    }, {("Child.go", "Base.helper"), ("Child.run", "Base.run"), ("Other.run", "Other.helper")}, id="typescript"),
    pytest.param({
        "Base.php": """\
            <?php
            namespace App;
            class Base {
              public function helper() {}
              public function run() {}
            }
            """,
        "Other.php": """\
            <?php
            namespace Lib;
            class Other {
              public function helper() {}
              public function run() { $this->helper(); }
            }
            """,
        "Child.php": """\
            <?php
            namespace App;
            class Child extends Base {
              public function go() { $this->helper(); }
              public function run() { parent::run(); }
            }
            """,
    }, {("Child::go", "Base::helper"), ("Child::run", "Base::run"), ("Other::run", "Other::helper")}, id="php"),
    pytest.param({
        "Base.cs": """\
            namespace App {
              public class Base {
                public void Helper() {}
                public virtual void Run() {}
              }
            }
            """,
        "Other.cs": """\
            namespace Lib {
              public class Other {
                public void Helper() {}
                public virtual void Run() { this.Helper(); }
              }
            }
            """,
        "Child.cs": """\
            namespace App {
              public class Child : Base {
                public void Go() { this.Helper(); }
                public override void Run() { base.Run(); }
              }
            }
            """,
    }, {("App.Child.Go", "App.Base.Helper"), ("App.Child.Run", "App.Base.Run"), ("Lib.Other.Run", "Lib.Other.Helper")},
        id="csharp"),
    pytest.param({
        "p/Base.kt": """\
            package p
            open class Base {
                fun helper() {}
                open fun run() {}
            }
            """,
        "q/Other.kt": """\
            package q
            class Other {
                fun helper() {}
                fun run() { this.helper() }
            }
            """,
        "p/Child.kt": """\
            package p
            class Child : Base() {
                fun go() { this.helper() }
                override fun run() { super.run() }
            }
            """,
    }, {("p.Child.go", "p.Base.helper"), ("p.Child.run", "p.Base.run"), ("q.Other.run", "q.Other.helper"),
        # The header calls the base's constructor.
        ("p.Child", "p.Base")},
        id="kotlin"),
]


@pytest.mark.parametrize("files, expected", SELF_AND_SUPER)
def test_this_and_super_reach_the_class_and_its_bases_only(tmp_path, files, expected):
    g = analyze(tmp_path, files)
    assert edge_pairs(g) == expected


def test_a_base_without_methods_does_not_end_the_walk(tmp_path):
    # Java's walker knows a class by its methods: Mid, which has none, is
    # still passed through to its own base, as the call went before.
    g = analyze(tmp_path, {
        "p/Base.java": """\
            package p;
            public class Base {
                public void helper() {}
            }
            """,
        "p/Mid.java": """\
            package p;
            public abstract class Mid extends Base {
            }
            """,
        "p/Child.java": """\
            package p;
            public class Child extends Mid {
                public void go() { this.helper(); }
            }
            """,
    })
    assert edge_pairs(g) == {("p.Child.go", "p.Base.helper")}


def test_a_class_without_its_own_constructor_runs_the_named_bases(tmp_path):
    # C and D define no __init__: creating one runs that of the base its
    # file names, not that of the other module's namesake.
    g = analyze(tmp_path, {
        "x.py": """\
            class Base:
                def __init__(self):
                    pass
            """,
        "y.py": """\
            class Base:
                def __init__(self):
                    pass
            """,
        "c.py": """\
            from x import Base
            import y

            class C(Base):
                pass

            class D(y.Base):
                pass

            def make():
                C()
                D()
            """,
    })
    calls = {(src, dst, line) for src, dst, _via, _confidence, _resolver, line in edge_rows(g)}
    assert calls == {("c.make", "x.Base.__init__", 11), ("c.make", "y.Base.__init__", 12)}
