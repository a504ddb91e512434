"""Calls on a method's own object or class (`self.m()`, `cls.m()`,
`type(self).m()`) that its class does not answer: they reach the method the
class inherits, from the nearest base that defines it, wherever the base is
written; a name that no base declares stays unresolved."""
import pytest

from graph_rows import analyze, edge_pairs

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
