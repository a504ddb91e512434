"""The python plugin end to end: module names, callables and their kinds, notebooks and stubs,
and what the walker's records become in the graph."""
import json

import pytest

import vux

MOD = """\
class A(Base):
    def __init__(self):
        pass

    @property
    def p(self):
        return 1

    @staticmethod
    def s():
        pass

    @classmethod
    def c(cls):
        pass

    async def am(self):
        pass

    def __del__(self):
        pass


def f():
    def inner():
        pass


handler = lambda e: f()


def test_one():
    pass
"""

KINDS = [
    ("A.__init__", "constructor"),
    ("A.p", "property"),
    ("A.s", "method"),
    ("A.c", "method"),
    ("A.am", "function"),
    ("A.__del__", "destructor"),
    ("f", "function"),
    ("f.inner", "function"),
    ("handler", "closure"),
    ("test_one", "function"),
]


def write(root, rel, text=""):
    path = root / rel
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    return path


def analyze(path, **options):
    options.setdefault("entry_nodes", False)
    return vux.analyze(str(path), **options)


def callables_by_name(graph):
    return {c["qualified_name"]: c for c in graph.to_dict()["callables"].values()}


def edges_by_name(graph, **filters):
    doc = graph.to_dict()
    names = {k: c["qualified_name"] for k, c in doc["callables"].items()}
    return [
        (names[e["src"]], names[e["dst"]], e["site_line"], e["via"]["kind"])
        for e in doc["edges"]
        if all(e[k] == v for k, v in filters.items())
    ]


@pytest.mark.parametrize("outer_package", [True, False])
def test_definitions_and_kinds(tmp_path, outer_package):
    if outer_package:
        write(tmp_path, "proj/pkg/__init__.py")
    write(tmp_path, "proj/pkg/sub/__init__.py")
    write(tmp_path, "proj/pkg/sub/mod.py", MOD)
    graph = analyze(tmp_path / "proj")
    prefix = "pkg.sub.mod." if outer_package else "sub.mod."
    mod = [c for c in graph.callables if c.qualified_name.startswith(prefix)]
    assert [(c.qualified_name, c.kind) for c in mod] == [(prefix + n, k) for n, k in KINDS]
    assert all(c.language == "python" for c in mod)
    # A decorated definition starts at its "def", not at the decorator.
    assert {c.qualified_name: c.start_line for c in mod}[prefix + "A.p"] == 6


def test_callable_details_in_the_document(tmp_path):
    write(tmp_path, "m.py", MOD + "\ndef _private():\n    pass\n")
    by_name = callables_by_name(analyze(tmp_path))
    p = by_name["m.A.p"]
    assert (p["simple_name"], p["signature_hint"], p["attributes"]) == ("p", "def p(self)", ["@property"])
    assert (p["start_line"], p["end_line"]) == (6, 7)
    assert MOD.encode()[p["start_byte"] : p["end_byte"]] == b"def p(self):\n        return 1"
    assert by_name["m.handler"]["signature_hint"] == "handler = lambda e: f()"
    # A test name is a test case where the runners collect it: in a test file.
    assert "test_role" not in by_name["m.test_one"]
    assert "test_role" not in by_name["m.f"]
    assert by_name["m._private"]["vis"] == "private"
    assert by_name["m.A.__init__"]["vis"] == "public"


def test_test_case_roles_in_a_test_file(tmp_path):
    write(tmp_path, "test_m.py", MOD)
    by_name = callables_by_name(analyze(tmp_path))
    assert by_name["test_m.test_one"]["test_role"] == "case"
    # The file's other callables support its tests.
    assert by_name["test_m.f"]["test_role"] == "support"


def test_stub_script_and_notebook_names(tmp_path):
    write(tmp_path, "types.pyi", "def cast(t, v): ...\n")
    write(tmp_path, "scripts/run.py", "def main():\n    pass\n")
    write(tmp_path, "a.b.py", "def g():\n    pass\n")
    notebook = {
        "cells": [
            {"cell_type": "markdown", "source": ["# Title\n"]},
            {"cell_type": "code", "source": ["def f():\n", "    g()\n"]},
            {"cell_type": "code", "source": ["%matplotlib inline\n", "def g():\n", "    pass\n"]},
        ],
        "metadata": {},
        "nbformat": 4,
        "nbformat_minor": 5,
    }
    write(tmp_path, "nb/analysis.ipynb", json.dumps(notebook))
    graph = analyze(tmp_path)
    names = {c.qualified_name: c for c in graph.callables}
    assert {"types.cast", "run.main", "a.b.g", "analysis.f", "analysis.g"} <= set(names)
    # The notebook's code is walked like any python file: its own lines, its own edges.
    assert names["analysis.g"].start_line == 5
    assert ("analysis.f", "analysis.g", 2, "direct") in edges_by_name(graph)


def test_edges_from_the_walkers_records(tmp_path):
    write(
        tmp_path,
        "a.py",
        """\
def helper():
    pass


def main():
    helper(
        1,
        2)
    callbacks = [helper]


run = lambda: helper()


class C:
    def go(self):
        self.step()

    def step(self):
        pass
""",
    )
    graph = analyze(tmp_path)
    assert edges_by_name(graph) == [
        ("a.main", "a.helper", 6, "direct"),
        ("a.run", "a.helper", 12, "direct"),
        ("a.C.go", "a.C.step", 17, "direct"),
    ]
    # A function stored as a value is a reference, kept only when asked for.
    with_refs = edges_by_name(analyze(tmp_path, reference_edges=True), via={"kind": "reference"})
    assert with_refs == [("a.main", "a.helper", 9, "reference")]


def test_imports_name_the_module_of_unresolved_calls(tmp_path):
    write(tmp_path, "a.py", "import numpy as np\n\ndef f():\n    np.linalg.norm(1)\n")
    graph = analyze(tmp_path)
    assert (
        "vux: 1 unresolved call(s) across 1 module(s) — largest: numpy (1) [full list in the audit log]"
        in graph.notices
    )


def test_all_exports_do_not_change_the_callables(tmp_path):
    source = "__all__ = ['b', 'a', 'b']\n\ndef a():\n    pass\n\ndef b():\n    a()\n"
    write(tmp_path, "m.py", source)
    graph = analyze(tmp_path)
    assert [c.qualified_name for c in graph.callables] == ["m.a", "m.b"]
    assert edges_by_name(graph) == [("m.b", "m.a", 7, "direct")]


def test_same_graph_with_one_or_many_workers(tmp_path):
    # Enough files that several workers share them; every file's facts must
    # come out the same whichever worker walked it.
    for i in range(40):
        body = "".join(
            f"class K{j}(Base{i}):\n    x: Optional[Repo]\n    def m{j}(self):\n        self.n{j}(h{j})\n"
            f"    def n{j}(self, cb):\n        return [cb, lambda: m{j}()]\n"
            for j in range(5)
        )
        write(tmp_path, f"pkg{i % 4}/mod{i}.py", "import os\nfrom . import x\n" + body)
        write(tmp_path, f"pkg{i % 4}/__init__.py")

    def document(jobs):
        doc = analyze(tmp_path, jobs=jobs, reference_edges=True).to_dict()
        doc.pop("metrics")
        for f in doc["files"].values():
            f.pop("parse_ms", None)
        return doc

    one = document(1)
    assert len(one["callables"]) == 40 * 10
    assert document(8) == one
