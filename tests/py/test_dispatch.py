"""Dispatch edges through vux.analyze: with dynamic_dispatch on, a python base-class
method reaches the overriding methods of its subclasses; the run stays the same
whatever the number of workers."""
import sysconfig

import pytest

import vux
from graph_rows import analyze, edge_rows, without_timings

SHAPES = {
    "shapes.py": """\
        class Base:
            def area(self):
                return 0


        class Child(Base):
            def area(self):
                return 1
        """,
}


def callable_doc(graph, qualified_name):
    docs = [c for c in graph.to_dict()["callables"].values() if c["qualified_name"] == qualified_name]
    assert len(docs) == 1, qualified_name
    return docs[0]


def dispatch_pairs(graph):
    return [(src, dst) for src, dst, via, _, resolver, _ in edge_rows(graph) if resolver.startswith("dispatch:")]


def test_override_is_reached_only_with_dynamic_dispatch(tmp_path):
    assert edge_rows(analyze(tmp_path, SHAPES)) == []

    g = analyze(tmp_path, SHAPES, dynamic_dispatch=True)
    base = callable_doc(g, "shapes.Base.area")
    assert edge_rows(g) == [
        ("shapes.Base.area", "shapes.Child.area", "dynamic", "low", "dispatch:inheritance", base["start_line"]),
    ]
    edge = g.to_dict()["edges"][0]
    assert edge["site_byte"] == base["start_byte"]
    assert g.edges[0].site_byte == base["start_byte"]


@pytest.mark.parametrize("files, expected", [
    pytest.param({
        "base.py": """\
            class Base:
                def run(self):
                    pass
            """,
        "impl.py": """\
            import base
            from base import Base


            class Direct(Base):
                def run(self):
                    pass


            class Dotted(base.Base):
                def run(self):
                    pass
            """,
    }, [("base.Base.run", "impl.Direct.run"), ("base.Base.run", "impl.Dotted.run")], id="across-modules"),
    pytest.param({
        "m.py": """\
            from typing import Generic, TypeVar
            T = TypeVar("T")


            class Box(Generic[T]):
                def get(self):
                    pass


            class IntBox(Box[int]):
                def get(self):
                    pass


            class Oops(Exception):
                def __str__(self):
                    return ""
            """,
    }, [("m.Box.get", "m.IntBox.get")], id="generic-base-and-typing-roots"),
    pytest.param({
        "m.py": """\
            class A:
                def __init__(self):
                    pass

                def run(self):
                    pass

                @staticmethod
                def make():
                    pass


            class B(A):
                def __init__(self):
                    pass


            class C(B):
                def run(self):
                    pass

                @staticmethod
                def make():
                    pass
            """,
    }, [("m.A.run", "m.C.run"), ("m.A.make", "m.C.make")], id="constructors-never-static-methods-too"),
    pytest.param({
        "m.py": """\
            class Root:
                def go(self):
                    pass


            class Left(Root):
                pass


            class Right(Root):
                pass


            class Both(Left, Right):
                def go(self):
                    pass
            """,
    }, [("m.Root.go", "m.Both.go")], id="diamond-once"),
    pytest.param({
        "m.py": """\
            class A(B):
                def run(self):
                    pass


            class B(A):
                def run(self):
                    pass


            class lower(A):
                def run(self):
                    pass
            """,
    }, [("m.A.run", "m.B.run"), ("m.B.run", "m.A.run")], id="cycle-ends-lower-case-class-skipped"),
])
def test_inheritance_edges(tmp_path, files, expected):
    g = analyze(tmp_path, files, dynamic_dispatch=True)
    assert sorted(dispatch_pairs(g)) == sorted(expected)
    for e, d in zip(g.edges, g.to_dict()["edges"]):
        if d["resolver"] == "dispatch:inheritance":
            assert (e.via, e.confidence, e.weight) == ("dynamic", "low", 1)


def test_standard_library_with_dispatch_is_independent_of_workers():
    stdlib = sysconfig.get_paths()["stdlib"]
    one = vux.analyze(stdlib, jobs=1, entry_nodes=False, dynamic_dispatch=True)
    eight = vux.analyze(stdlib, jobs=8, entry_nodes=False, dynamic_dispatch=True)
    doc = without_timings(one.to_json())
    assert doc == without_timings(eight.to_json())
    resolvers = {e["resolver"] for e in doc["edges"]}
    assert "dispatch:inheritance" in resolvers
    inherit = [e for e in doc["edges"] if e["resolver"] == "dispatch:inheritance"]
    # Sorted by source id, then target id; no pair twice.
    keys = [(int(e["src"][1:], 36), int(e["dst"][1:], 36)) for e in inherit]
    assert keys == sorted(keys) and len(set(keys)) == len(keys)


def test_a_trait_named_by_a_path_is_implemented_at_that_path(tmp_path):
    # Another crate's trait shares the local trait's last name: its
    # implementation does not implement the local one.
    g = analyze(tmp_path, {"src/main.rs": """\
        mod automaton {
            pub trait Automaton {
                fn is_match(&self) -> bool;
            }
        }
        struct Local;
        struct Wrap;
        struct Full;
        impl automaton::Automaton for Local {
            fn is_match(&self) -> bool { true }
        }
        impl fst::Automaton for Wrap {
            fn is_match(&self) -> bool { true }
        }
        impl crate::automaton::Automaton for Full {
            fn is_match(&self) -> bool { true }
        }
        """}, dynamic_dispatch=True)
    declared = "crate::automaton::Automaton::is_match"
    assert sorted(dispatch_pairs(g)) == [
        (declared, "crate::<Full as crate::automaton::Automaton>::is_match"),
        (declared, "crate::<Local as automaton::Automaton>::is_match"),
    ]


# Asked for where no language of the run has what it follows, dynamic
# dispatch says so once; beside a tree it can serve, and in dead code (which
# turns it on by itself), it says nothing.
NO_DISPATCH_NOTICE = "vux: --dynamic-dispatch added no edges"
DISPATCH_TREES = [
    ({"a.js": "class A { run() {} }\nclass B extends A { run() {} }\nnew B().run();\n"}, {}, True),
    ({"a.ts": "class A { run(): void {} }\nclass B extends A { run(): void {} }\n"}, {}, True),
    ({"a.py": "class A:\n    def run(self):\n        pass\n\n\nclass B(A):\n    def run(self):\n        pass\n"}, {},
     False),
    ({"a.py": "def f():\n    pass\n", "b.js": "function g() {}\n"}, {}, False),
    ({"a.js": "function g() {}\ng();\n"}, {"dead_code": True}, False),
]


@pytest.mark.parametrize("files,extra,said", DISPATCH_TREES)
def test_dispatch_says_when_no_language_of_the_run_has_it(tmp_path, files, extra, said):
    for name, text in files.items():
        (tmp_path / name).write_text(text)
    graph = vux.analyze(str(tmp_path), dynamic_dispatch=True, **extra)
    notices = [n for n in graph.notices if n.startswith(NO_DISPATCH_NOTICE)]
    assert len(notices) == (1 if said else 0), graph.notices
    # Without the flag, never.
    assert not any(n.startswith(NO_DISPATCH_NOTICE) for n in vux.analyze(str(tmp_path)).notices)
