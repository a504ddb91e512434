"""Resolution across Python files, through vux.analyze: imports, the shared
index, qualified lookups, the base-class walk, the capped fan-out and the
reasons kept for what stays unresolved."""
import json
import sysconfig

import pytest

import vux
from graph_rows import analyze, edge_rows


def cross_rows(graph):
    return [r for r in edge_rows(graph) if r[4] == "cross-file:imports"]


def unresolved_records(graph):
    return graph.to_dict()["unresolved"]


def test_from_import_gives_one_certain_edge(tmp_path):
    g = analyze(tmp_path, {
        "b.py": """\
            def compute_total(x):
                return x
            """,
        "a.py": """\
            from b import compute_total

            def main():
                compute_total(1)
            """,
    })
    assert edge_rows(g) == [("a.main", "b.compute_total", "direct", "high", "cross-file:imports", 4)]
    assert unresolved_records(g) == []
    assert g.metrics.cross_file_edges == 1
    closing = [n for n in g.notices if n.startswith("vux: ") and " callables, " in n]
    assert len(closing) == 1
    assert "2 callables, 1 edges (1 cross-file), 0 unresolved" in closing[0]


SIX_CLASSES = {f"w{i}.py": f"""\
    class W{i}:
        def process_item(self):
            pass
    """ for i in range(1, 7)}
SIX_CLASSES["main.py"] = """\
    def main(obj):
        obj.process_item()
    """


def test_fanout_over_the_cap_is_recorded_not_guessed(tmp_path):
    g = analyze(tmp_path, SIX_CLASSES)
    assert cross_rows(g) == []
    records = unresolved_records(g)
    assert len(records) == 1
    assert records[0]["name"] == "process_item"
    assert records[0]["receiver_hint"] == "obj"
    assert records[0]["reason"] == {"stage": "fanout-cap-exceeded", "detail": {"candidates": 6}}


def test_fanout_at_the_cap_gives_every_candidate_in_file_order(tmp_path):
    g = analyze(tmp_path, SIX_CLASSES, fanout_cap=6)
    rows = cross_rows(g)
    assert [r[1] for r in rows] == [f"w{i}.W{i}.process_item" for i in range(1, 7)]
    assert {(r[0], r[2], r[3]) for r in rows} == {("main.main", "direct", "medium")}
    assert unresolved_records(g) == []


def super_child(method):
    return f"""\
        from base import A

        class B(A):
            def {method}(self):
                super().{method}()
        """


# run and the special methods are methods that code defines as its own, so
# a super call of one of them is answered like any other name.
@pytest.mark.parametrize("method", ["run", "__init__"])
def test_super_call_reaches_the_base_method_only(tmp_path, method):
    g = analyze(tmp_path, {
        "base.py": f"""\
            class A:
                def {method}(self):
                    pass
            """,
        "child.py": super_child(method),
    })
    assert cross_rows(g) == [(f"child.B.{method}", f"base.A.{method}", "direct", "medium",
                              "cross-file:imports", 5)]
    assert unresolved_records(g) == []


def test_super_call_without_the_base_in_the_graph(tmp_path):
    g = analyze(tmp_path, {"child.py": super_child("run")})
    assert cross_rows(g) == []
    records = unresolved_records(g)
    assert [(r["name"], r["receiver_hint"], r["reason"]) for r in records] == [
        ("run", "super()", {"stage": "super-base-out-of-graph"})]


def test_reconcile_keeps_the_first_specific_reason(tmp_path):
    # run names only a method of another class: intra-file resolution says
    # so first; the later cross-file reason for the same site is dropped.
    g = analyze(tmp_path, {
        "a.py": """\
            class Job:
                def run(self):
                    pass

            def main():
                run()
            """,
        "b.py": """\
            import os

            def run():
                pass
            """,
    })
    records = [r for r in unresolved_records(g) if r["name"] == "run"]
    assert len(records) == 1
    assert records[0]["reason"]["stage"] == "not-in-scope-for-bare-call"


@pytest.mark.parametrize("files, expected", [
    pytest.param({
        "pkg/__init__.py": "",
        "pkg/util.py": "def helper():\n    pass\n",
        "pkg/main.py": "from .util import helper\n\ndef main():\n    helper()\n",
    }, [("pkg.main.main", "pkg.util.helper", "high")], id="relative-import"),
    pytest.param({
        "pkg/__init__.py": "from .impl import helper\n",
        "pkg/impl.py": "def helper():\n    pass\n",
        "app.py": "from pkg import helper\n\ndef main():\n    helper()\n",
    }, [("app.main", "pkg.impl.helper", "high")], id="package-init-re-export"),
    pytest.param({
        "a/__init__.py": "",
        "a/b.py": "def f():\n    pass\n",
        "app.py": "import a.b as c\n\ndef main():\n    c.f()\n",
    }, [("app.main", "a.b.f", "high")], id="import-as-alias"),
    pytest.param({
        "a/__init__.py": "",
        "a/b.py": "def f():\n    pass\n",
        "app.py": "import a.b\n\ndef main():\n    a.b.f()\n",
    }, [("app.main", "a.b.f", "medium")], id="dotted-receiver-by-qualified-name"),
    pytest.param({
        "shapes.py": "class Shape:\n    def __init__(self):\n        pass\n",
        "app.py": "from shapes import Shape\n\ndef main():\n    Shape()\n",
    }, [("app.main", "shapes.Shape.__init__", "high")], id="constructor-call"),
    pytest.param({
        "base.py": "class Base:\n    def __init__(self):\n        pass\n",
        "shapes.py": "from base import Base\n\nclass Shape(Base):\n    def area(self):\n        pass\n",
        "app.py": "from shapes import Shape\n\ndef main():\n    Shape()\n",
    }, [("app.main", "base.Base.__init__", "high")], id="constructor-from-base-class"),
    pytest.param({
        "svc.py": "class Service:\n    @staticmethod\n    def start():\n        pass\n",
        "app.py": "from svc import Service\n\ndef main():\n    Service.start()\n",
    }, [("app.main", "svc.Service.start", "medium")], id="class-receiver-as-type"),
])
def test_import_forms(tmp_path, files, expected):
    g = analyze(tmp_path, files)
    assert [(r[0], r[1], r[3]) for r in cross_rows(g)] == expected


def test_class_without_init_is_recorded(tmp_path):
    g = analyze(tmp_path, {
        "shapes.py": "class Shape:\n    def area(self):\n        pass\n",
        "app.py": "from shapes import Shape\n\ndef main():\n    Shape()\n",
    })
    assert cross_rows(g) == []
    reasons = [r["reason"] for r in unresolved_records(g) if r["name"] == "Shape"]
    assert reasons == [{"stage": "class-without-explicit-init"}]


def test_keyword_arguments_narrow_the_fanout(tmp_path):
    g = analyze(tmp_path, {
        "a.py": "class A:\n    def run(self):\n        pass\n",
        "b.py": "class B:\n    def run(self, timeout):\n        pass\n",
        "c.py": "def main(obj):\n    obj.run(timeout=3)\n",
    })
    assert [r[1] for r in cross_rows(g)] == ["b.B.run"]


# run is no name of the standard library list, so that methods of that
# name are fanned out to; a call on a module of the library the file imports
# is the library's all the same, whatever its name.
@pytest.mark.parametrize("call, edges", [
    ("subprocess.run(['ls'], check=True)", []),
    ("os.path.run()", []),
    ("job.run(check=True)", [("c.main", "b.Command.run")]),
])
def test_calls_on_imported_library_modules_are_not_fanned_out(tmp_path, call, edges):
    g = analyze(tmp_path, {
        "b.py": "class Command:\n    def run(self, **options):\n        pass\n",
        "c.py": f"import os.path\nimport subprocess\n\ndef main(job):\n    {call}\n",
    })
    assert [r[:2] for r in cross_rows(g)] == edges


def test_abstract_declarations_leave_the_fanout(tmp_path):
    g = analyze(tmp_path, {
        "base.py": """\
            from abc import ABC

            class Port(ABC):
                def send(self):
                    pass
            """,
        "impl.py": "class Tcp:\n    def send(self):\n        pass\n",
        "app.py": "def main(port):\n    port.send()\n",
    })
    assert [r[1] for r in cross_rows(g)] == ["impl.Tcp.send"]


def test_top_level_and_unknown_calls(tmp_path):
    g = analyze(tmp_path, {
        "b.py": "def helper():\n    pass\n",
        # answered at the top level: no source, so no edge and no record;
        # a name no file defines: no record from this stage at all.
        "a.py": "from b import helper\n\nhelper()\n\ndef main(x):\n    x.nowhere_defined()\n",
    })
    assert cross_rows(g) == []
    # Only intra-file resolution's own records remain for both sites.
    stages = {r["reason"]["stage"] for r in unresolved_records(g) if r["name"] in ("helper", "nowhere_defined")}
    assert stages <= {"no-candidate-in-file", "no-enclosing-callable"}


def test_candidates_in_other_files_counts_the_namesakes(tmp_path):
    g = analyze(tmp_path, {
        "a.py": "def shared():\n    pass\n",
        "b.py": "def shared():\n    pass\n",
        "c.py": "def main():\n    shared()\n",
    })
    # c imports nothing, so a bare call never goes by simple name; the
    # specific reason replaces the generic one of intra-file resolution.
    assert cross_rows(g) == []
    reasons = [r["reason"] for r in unresolved_records(g) if r["name"] == "shared"]
    assert reasons == [{"stage": "candidates-in-other-files", "detail": {"candidates": 2}}]


def strip_timings(doc):
    doc = json.loads(doc)
    doc["metrics"].pop("wall_ms", None)
    doc["metrics"].pop("phases", None)
    for f in doc["files"].values():
        f.pop("parse_ms", None)
    for f in doc.get("file_audits", []):
        f.pop("parse_ms", None)
    return doc


def test_worker_count_does_not_change_the_result_on_the_stdlib():
    stdlib = sysconfig.get_paths()["stdlib"]
    one = vux.analyze(stdlib, jobs=1, entry_nodes=False)
    eight = vux.analyze(stdlib, jobs=8, entry_nodes=False)
    assert one.metrics.cross_file_edges > 0
    assert strip_timings(one.to_json()) == strip_timings(eight.to_json())


def test_sites_sharing_receiver_and_name_keep_their_own_answers(tmp_path):
    # One file asks the fan-out about the same receiver and name from several
    # sites and callers: keyword arguments still narrow each site on its own,
    # and every site gets its own edges.
    g = analyze(tmp_path, {
        "a.py": """\
            class A:
                def render(self, width=0):
                    pass
            """,
        "b.py": """\
            class B:
                def render(self, height=0):
                    pass
            """,
        "main.py": """\
            def first(view):
                view.render()
                view.render(height=2)

            def second(view):
                view.render()
                view.render(width=1)
            """,
    })
    assert cross_rows(g) == [
        ("main.first", "a.A.render", "direct", "medium", "cross-file:imports", 2),
        ("main.first", "b.B.render", "direct", "medium", "cross-file:imports", 2),
        ("main.first", "b.B.render", "direct", "medium", "cross-file:imports", 3),
        ("main.second", "a.A.render", "direct", "medium", "cross-file:imports", 6),
        ("main.second", "b.B.render", "direct", "medium", "cross-file:imports", 6),
        ("main.second", "a.A.render", "direct", "medium", "cross-file:imports", 7),
    ]
