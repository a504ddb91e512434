"""Dead-code bands on shapes each language's runtime reaches without a call the
graph can draw: Python property setters, display hooks, overrides of bases of
any case and names built for getattr in another file; Rust trait methods
that take their trait's visibility and exported macros; Java calls on an enum constant; C# method
groups named beside a member of another class.

Every callable under test carries a comment `@label` on its first line, so
names that repeat (a getter and its setter) are told apart. Each tree holds
an orphan that must stay high, so no case passes by marking nothing.
"""

import textwrap

import pytest

import vux
from test_dead_code import write


def bands_by_label(tmp_path, files: dict, **kwargs) -> dict:
    """The band of each labelled callable, found by its file and first line."""
    root = write(tmp_path, files)
    graph = vux.analyze(str(root), dead_code=True, dead_code_confidence="low", **kwargs)
    paths = {f.id: f.path.name for f in graph.files}
    by_place = {(paths[c.file], c.start_line): c.unreferenced for c in graph.callables if not c.synthetic}
    found = {}
    for name, text in files.items():
        for number, line in enumerate(textwrap.dedent(text).splitlines(), 1):
            if "@" in line and ("# @" in line or "// @" in line):
                label = line.rsplit("@", 1)[1].strip()
                found[label] = by_place.get((name.rsplit("/", 1)[-1], number), "no callable")
    return found


def assert_labelled_bands(tmp_path, files: dict, expected: dict, label: str):
    assert bands_by_label(tmp_path, files) == expected, label


# --- Python ---

PYTHON = {
    # The setter runs on `self._level += 1`, the deleter on `del
    # self._level`: no call names either, as none names the getter.
    "a property's setter and deleter": (
        {
            "app.py": """\
            class Counter:
                @property
                def _level(self):  # @getter
                    return 0

                @_level.setter
                def _level(self, value):  # @setter
                    pass

                @_level.deleter
                def _level(self):  # @deleter
                    pass

                def _orphan(self):  # @orphan
                    pass

                def bump(self):
                    self._level += 1
                    del self._level


            def main():
                Counter().bump()
            """
        },
        {"getter": "medium", "setter": "medium", "deleter": "medium", "orphan": "high"},
    ),
    # The display hooks of interactive shells are called by name, as dunders
    # are; a name with two underscores at one end is no such hook.
    "hooks named with one underscore at each end": (
        {
            "app.py": """\
            class Table:
                def _repr_html_(self):  # @html
                    return ""

                def _ipython_display_(self):  # @display
                    pass

                def _repr_mimebundle_(self, include=None):  # @bundle
                    return {}

                def _half__(self):  # @half
                    pass

                def _orphan(self):  # @orphan
                    pass


            def main():
                Table()
            """
        },
        {"html": None, "display": None, "bundle": None, "half": "high", "orphan": "high"},
    ),
    # A method of a class whose base the tree does not hold may override
    # that base's; a name mangled per class overrides nothing.
    "a subclass of a class outside the project": (
        {
            "app.py": """\
            import textwrap


            class Wrapper(textwrap.TextWrapper):
                def _wrap_chunks(self, chunks):  # @override
                    return chunks

                def __own(self):  # @mangled
                    pass


            class Plain:
                def _alone(self):  # @plain
                    pass


            def main():
                Wrapper()
                Plain()
            """
        },
        {"override": "medium", "mangled": "high", "plain": "high"},
    ),
    # A class or static method of such a class is looked up through the
    # class as the others are (`cls._from_iterable(...)` in the base): it
    # may override too. A plain class's stays high.
    "class and static methods under a base outside the project": (
        {
            "app.py": """\
            from collections.abc import Set


            class Frozen(Set):
                @classmethod
                def _from_iterable(cls, items):  # @classmethod
                    return cls()

                @staticmethod
                def _hash_items(items):  # @staticmethod
                    return 0


            class Plain:
                @classmethod
                def _make(cls):  # @plain
                    return cls()


            def main():
                Frozen()
                Plain()
            """
        },
        {"classmethod": "medium", "staticmethod": "medium", "plain": "high"},
    ),
    # A base that the file's imports name in a library is outside the
    # project whatever the library's naming habit: lower-case classes of
    # scientific libraries demote as others do. A lower-case base nothing
    # imports is a builtin, and one a call makes is no class to override.
    "a lower-case base a library holds": (
        {
            "app.py": """\
            from collections import namedtuple

            import numpy as np
            from scipy.stats import rv_continuous


            class Dist(rv_continuous):
                def _pdf(self, x):  # @scipy
                    return x


            class Grid(np.ndarray):
                def _grow(self):  # @numpy
                    pass


            class Boxed(dict):
                def _own(self):  # @builtin
                    pass


            class Point(namedtuple("Point", "x y")):
                def _norm(self):  # @made
                    return 0


            def main():
                Dist()
                Grid()
                Boxed()
                Point(1, 2)
            """
        },
        {"scipy": "medium", "numpy": "medium", "builtin": "high", "made": "high"},
    ),
    # The subclass shares its base's name, and another module of the tree
    # declares a class of that name too: the base is still the one the
    # import names, outside the tree. A base imported from a module of the
    # tree stays inside it.
    "a subclass named like its base outside the project": (
        {
            "app.py": """\
            import textwrap
            from local import Local


            class TextWrapper(textwrap.TextWrapper):
                def _split(self, text):  # @override
                    return [text]


            class Mine(Local):
                def _own(self):  # @inside
                    pass


            def main():
                TextWrapper()
                Mine()
            """,
            "local.py": """\
            class Local:
                def run(self):
                    pass


            def run():
                Local().run()
            """,
            "other.py": """\
            class TextWrapper:
                def fill(self):
                    pass
            """,
        },
        {"override": "medium", "inside": "high"},
    ),
    # The base is named in lower case; the method the subclass declares
    # again may be reached through the base, the base's own is reached by
    # its name or not at all.
    "a base class named in lower case": (
        {
            "mailbox.py": """\
            class _singleFile:
                def _post_hook(self, f):  # @base
                    pass

                def _orphan(self):  # @orphan
                    pass


            class Babyl(_singleFile):
                def _post_hook(self, f):  # @override
                    pass


            class Boxed(dict):
                def _own(self):  # @builtin
                    pass


            def main():
                Babyl()
                Boxed()
            """
        },
        {"base": "high", "override": "medium", "orphan": "high", "builtin": "high"},
    ),
    # The literal that starts a name built for getattr in one file names
    # methods of another; a literal of two characters says too little to
    # reach beyond its own file. Parentheses around the sum change nothing.
    "a name built for getattr in another file": (
        {
            "minidom.py": """\
            def defproperty(klass, name):
                return getattr(klass, "_get_" + name)


            def grouped(klass, name):
                return getattr(klass, (("_put_") + name))


            def short(klass, name):
                return getattr(klass, "_q" + name)


            def main():
                defproperty(Node, "firstChild")
                grouped(Node, "firstChild")
                short(Node, "x")
            """,
            "node.py": """\
            class Node:
                def _get_firstChild(self):  # @built
                    return None

                def _qx(self):  # @short
                    pass

                def _put_firstChild(self):  # @grouped
                    pass

                def _got_firstChild(self):  # @orphan
                    return None


            def main():
                Node()
            """,
        },
        {"built": "medium", "grouped": "medium", "short": "high", "orphan": "high"},
    ),
}


@pytest.mark.parametrize("label", list(PYTHON))
def test_python_shapes_the_runtime_reaches(tmp_path, label):
    files, expected = PYTHON[label]
    assert_labelled_bands(tmp_path, files, expected, label)


# --- Rust ---

RUST = {
    # Called through a generic bound, `area` and its implementation are
    # reached; `perimeter`, which nothing calls, is open to every crate as a
    # method of a public trait, a private trait's to its module only.
    "a method of a public trait and its implementation": (
        {
            "src/main.rs": """\
            pub trait Shape {
                fn area(&self) -> f64;  // @reached
                fn perimeter(&self) -> f64;  // @declared
            }

            trait Hidden {
                fn secret(&self);  // @hidden
            }

            pub(crate) trait Crated {
                fn inside(&self);  // @crated
            }

            struct Circle;

            impl Shape for Circle {
                fn area(&self) -> f64 {  // @reached_impl
                    1.0
                }
                fn perimeter(&self) -> f64 {  // @implemented
                    2.0
                }
            }

            impl Hidden for Circle {
                fn secret(&self) {}  // @hidden_impl
            }

            fn total<S: Shape>(s: &S) -> f64 {
                s.area()
            }

            fn orphan() {}  // @orphan

            fn main() {
                total(&Circle);
            }
            """
        },
        {
            "reached": None,
            "reached_impl": None,
            "declared": "medium",
            "implemented": "medium",
            "hidden": "high",
            "crated": "high",
            "hidden_impl": "medium",
            "orphan": "high",
        },
    ),
    # `fst::Automaton` is another crate's trait, whatever the tree calls its
    # own: its implementation is called from that crate.
    "an implementation of a trait named by a path": (
        {
            "src/main.rs": """\
            mod automaton {
                trait Automaton {
                    fn is_match(&self) -> bool;  // @local
                }
            }

            struct Wrap;

            impl fst::Automaton for Wrap {
                fn is_match(&self) -> bool {  // @outside
                    true
                }
            }

            impl Wrap {
                fn helper(&self) {}  // @orphan
            }

            fn main() {
                let _ = Wrap;
            }
            """
        },
        {"local": "high", "outside": "medium", "orphan": "high"},
    ),
    # `#[macro_export]` puts a macro at the crate's root for other crates to
    # call; without it a macro stays inside its crate.
    "an exported macro": (
        {
            "src/lib.rs": """\
            #[macro_export]
            #[doc(hidden)]
            macro_rules! shared {  // @exported
                () => {};
            }

            #[macro_export(local_inner_macros)]
            macro_rules! inner {  // @inner
                () => {};
            }

            #[doc(hidden)]
            macro_rules! kept {  // @orphan
                () => {};
            }

            pub fn run() {}
            """
        },
        {"exported": "medium", "inner": "medium", "orphan": "high"},
    ),
}


@pytest.mark.parametrize("label", list(RUST))
def test_rust_trait_methods_take_their_traits_visibility(tmp_path, label):
    files, expected = RUST[label]
    assert_labelled_bands(tmp_path, files, expected, label)


# --- Java ---

ENUM_RECEIVER = """\
enum Flag {
  SIZED, ORDERED;
  boolean isKnown(int f) { return f != 0; }  // @flag
  boolean orphan() { return false; }  // @orphan
}
class Other {
  boolean isKnown(int f) { return false; }  // @other
}
public class Main {
  public static void main(String[] args) {
    Flag.SIZED.isKnown(1);
  }
}
"""


def test_a_call_on_an_enum_constant_reaches_the_enums_method(tmp_path):
    found = bands_by_label(tmp_path, {"Main.java": ENUM_RECEIVER})
    # Other.isKnown stays a finding: medium only because its name is written
    # at the call.
    assert found == {"flag": None, "other": "medium", "orphan": "high"}


def test_the_enum_constants_type_gives_an_edge_in_a_plain_run(tmp_path):
    graph = vux.analyze(str(write(tmp_path, {"Main.java": ENUM_RECEIVER})))
    assert [c.qualified_name for c in graph.callees_of("Main.main")] == ["Flag.isKnown"]


# --- C# ---

CSHARP = {
    # A property of one class hides no method group of another; within a
    # callable a parameter of the group's name still names the parameter.
    "a method group beside another class's property": (
        {
            "Main.cs": """\
            using System;
            using System.Collections.Generic;
            using System.Linq;

            class Rules {
              public bool IsValid { get; set; }
            }

            class Filter {
              static bool IsValid(int x) => x > 0;  // @group
              static bool Probe(int x) => x > 1;  // @hidden
              static bool Orphan(int x) => false;  // @orphan

              public static IEnumerable<int> Keep(List<int> items) => items.Where(IsValid);

              public static IEnumerable<int> Test(List<int> items, Func<int, bool> Probe) => items.Where(Probe);
            }

            static class Program {
              static void Main() {
                Filter.Keep(new List<int>());
                Filter.Test(new List<int>(), x => true);
              }
            }
            """
        },
        # Probe stays a finding, high: the parameter of its name is a value.
        {"group": None, "hidden": "high", "orphan": "high"},
    ),
}


@pytest.mark.parametrize("label", list(CSHARP))
def test_csharp_method_groups_hide_only_behind_names_in_scope(tmp_path, label):
    files, expected = CSHARP[label]
    assert_labelled_bands(tmp_path, files, expected, label)
