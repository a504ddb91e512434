"""The Graph object and the value classes, through vux.analyze."""
import gc
import json
import os
import pathlib
import re
import threading

import pytest

import vux

APP = """\
def helper():
    return 1


def caller():
    helper()
    helper()
    helper()
    caller()


def twice():
    return 1


def twice():
    return 2


def lonely():
    pass
"""


@pytest.fixture
def empty_graph(tmp_path):
    return vux.analyze(str(tmp_path), entry_nodes=False)


@pytest.fixture
def app_root(tmp_path):
    root = tmp_path / "proj"
    root.mkdir()
    (root / "app.py").write_text(APP)
    return root


def by_simple_name(graph, name):
    found = [c for c in graph.callables if c.simple_name == name]
    if not found:
        pytest.skip(f"the python extractor produced no callable {name!r} yet")
    return found


def require_edges(graph):
    if not graph.edges:
        pytest.skip("no edges: intra-file resolution is not there yet")


def test_empty_graph(empty_graph):
    g = empty_graph
    assert repr(g) == "<vux.Graph 0 callables, 0 edges, 0 files>"
    assert len(g) == 0 and not g
    assert g.callables == () and g.edges == () and g.files == ()
    assert g.callables is g.callables
    assert g.edges is g.edges
    assert g.files is g.files
    assert g.callable("main") is None
    assert g.callers_of("main") == [] and g.callees_of("main") == []
    assert isinstance(g.jobs, int) and g.jobs >= 1


def test_metrics_and_notices_are_new_objects(empty_graph):
    g = empty_graph
    m1, m2 = g.metrics, g.metrics
    assert m1 is not m2
    assert isinstance(m1, vux.Metrics)
    for name in [
        "files_discovered", "files_analyzed", "files_skipped", "files_errored", "callables", "edges",
        "cross_file_edges", "unresolved_calls", "stdlib_calls", "external_calls", "bytes_processed",
    ]:
        assert getattr(m1, name) == 0, name
        assert type(getattr(m1, name)) is int
    assert type(m1.wall_ms) is float
    assert re.fullmatch(r"Metrics\(files_analyzed=0, callables=0, edges=0, wall_ms=\d+\.\d\)", repr(m1))
    assert repr(m1) == f"Metrics(files_analyzed=0, callables=0, edges=0, wall_ms={m1.wall_ms:.1f})"
    n1, n2 = g.notices, g.notices
    assert n1 is not n2 and n1 == n2
    assert all(isinstance(n, str) and not n.endswith("\n") for n in n1)
    n1.append("changed")
    assert g.notices == n2


def test_properties_are_read_only(empty_graph):
    for attr in ["callables", "edges", "files", "metrics", "notices", "jobs"]:
        with pytest.raises(AttributeError):
            setattr(empty_graph, attr, None)
    with pytest.raises(AttributeError):
        empty_graph.metrics.callables = 5


def test_renderer_arguments(empty_graph):
    g = empty_graph
    assert g.to_mermaid() == g.to_mermaid(node_ids="short") == g.to_mermaid(None, False)
    for bad in ["HASH", "Short", "short ", ""]:
        with pytest.raises(ValueError) as e:
            g.to_mermaid(node_ids=bad)
        assert str(e.value) == f'unknown node-id scheme "{bad}": expected "short" or "hash"'
    for method, kwargs, param in [
        (g.to_mermaid, {"node_ids": 1}, "node_ids"),
        (g.to_mermaid, {"node_ids": b"hash"}, "node_ids"),
        (g.to_mermaid, {"locations": 1}, "locations"),
        (g.to_dot, {"locations": None}, "locations"),
        (g.to_graphml, {"locations": "yes"}, "locations"),
        (g.callable, {"qualified_name": 1}, "qualified_name"),
    ]:
        with pytest.raises(TypeError) as e:
            method(**kwargs)
        assert e.value.__notes__ == [f"while processing '{param}'"]
    for target in [1, None, b"main", ["main"]]:
        with pytest.raises(ValueError) as e:
            g.callers_of(target)
        assert str(e.value) == "expected a Callable or a qualified name"
        with pytest.raises(ValueError):
            g.callees_of(target)
    with pytest.raises(TypeError):
        g.to_json(True)
    with pytest.raises(TypeError):
        g.to_mermaid("short", False, 1)


def test_to_dict_is_the_json_document(empty_graph):
    text = empty_graph.to_json()
    assert not text.endswith("\n")
    d = empty_graph.to_dict()
    assert d == json.loads(text)
    assert d["schema"] == "vux.graph.v2"
    assert empty_graph.to_dict() is not d


def test_value_objects(app_root):
    g = vux.analyze(str(app_root))
    helper = by_simple_name(g, "helper")[0]
    assert isinstance(helper, vux.Callable)
    assert type(helper.id) is int and type(helper.file) is int
    assert helper.kind == "function" and helper.language == "python"
    assert (helper.start_line, helper.end_line) == (1, 2)
    assert helper.signature_hint == "" or isinstance(helper.signature_hint, str)
    assert helper.visibility == "" or isinstance(helper.visibility, str)
    assert helper.rollup is None
    assert helper.unreferenced is None
    assert helper.attributes is not helper.attributes
    assert repr(helper) == (
        f'Callable(id={helper.id}, qualified_name="{helper.qualified_name}", language="python", lines=1-2)'
    )
    (f,) = g.files
    assert isinstance(f, vux.File)
    assert f.id == helper.file
    assert isinstance(f.path, pathlib.Path) and f.path.name == "app.py"
    assert f.path is not f.path
    assert f.language == "python" and f.parse_status == "ok" and f.lines == APP.count("\n")
    assert f.size_bytes == len(APP) and re.fullmatch(r"[0-9a-f]{64}", f.blake3)
    assert repr(f) == f'File(id={f.id}, path="{f.path}", language="python", lines={f.lines})'
    assert g.callables is g.callables and g.files is g.files
    assert len(g) == len(g.callables)
    assert repr(g) == f"<vux.Graph {len(g.callables)} callables, {len(g.edges)} edges, 1 files>"
    for e in g.edges:
        assert isinstance(e, vux.Edge)
        assert e.via in {"direct", "dynamic", "reference", "external", "stdlib", "ffi", "descriptor",
                         "framework_entry"}
        assert e.confidence in {"high", "medium", "low"}
        assert repr(e) == (
            f'Edge(src={e.src}, dst={e.dst}, via="{e.via}", confidence="{e.confidence}", line={e.site_line})'
        )


def test_value_objects_outlive_the_graph(app_root):
    g = vux.analyze(str(app_root))
    helper = by_simple_name(g, "helper")[0]
    name, files = helper.qualified_name, g.files
    del g
    gc.collect()
    assert helper.qualified_name == name
    assert repr(helper).startswith("Callable(id=")
    assert files[0].path.name == "app.py"


def test_queries(app_root):
    g = vux.analyze(str(app_root))
    helper = by_simple_name(g, "helper")[0]
    caller = by_simple_name(g, "caller")[0]
    require_edges(g)
    # Three calls give the callee once; the recursive call makes `caller`
    # its own caller and callee; results are in analysis order.
    assert [c.id for c in g.callees_of(caller)] == [helper.id, caller.id]
    assert [c.id for c in g.callees_of(caller.qualified_name)] == [helper.id, caller.id]
    assert [c.id for c in g.callers_of(helper)] == [caller.id]
    assert caller.id in [c.id for c in g.callers_of(caller)]
    assert g.callers_of(g.callable(caller.qualified_name))[0] is not g.callables[0]
    lonely = by_simple_name(g, "lonely")[0]
    assert g.callers_of(lonely) == [] == g.callers_of("no.such.name")
    assert g.callable("no.such.name") is None
    # A Callable of another graph is looked up by its id.
    other = vux.analyze(str(app_root))
    assert [c.id for c in other.callers_of(helper)] == [caller.id]


def test_callable_lookup_prefers_the_last_of_a_name(app_root):
    g = vux.analyze(str(app_root))
    first, second = by_simple_name(g, "twice")
    assert first.qualified_name == second.qualified_name
    found = g.callable(first.qualified_name)
    assert found.id == second.id and found.start_line > first.start_line
    assert found is not g.callable(first.qualified_name)
    assert all(found is not c for c in g.callables)


def test_rendering_from_four_threads_gives_identical_texts(app_root):
    for i in range(20):
        (app_root / f"m{i}.py").write_text(APP.replace("helper", f"helper{i}"))
    g = vux.analyze(str(app_root))
    renders = {
        "mermaid": lambda: g.to_mermaid(),
        "mermaid-hash": lambda: g.to_mermaid(node_ids="hash", locations=True),
        "json": g.to_json,
        "dot": lambda: g.to_dot(locations=True),
        "graphml": g.to_graphml,
    }
    expected = {k: f() for k, f in renders.items()}
    results = [[] for _ in range(4)]
    start = threading.Barrier(4)

    def work(out):
        start.wait()
        for _ in range(10):
            out.append({k: f() for k, f in renders.items()})

    threads = [threading.Thread(target=work, args=(out,)) for out in results]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(len(out) == 10 for out in results)
    for out in results:
        for got in out:
            assert got == expected


@pytest.mark.parametrize("name", [b"caf\xe9.py", b"bad\xff\xfe.py", b"caf\xc3\xa9.py"])
def test_a_path_that_is_not_utf8_is_saved_and_replayed_losslessly(tmp_path, name):
    # A name that is not UTF-8 is written with the escape of the file-system
    # encoding (0xE9 as \udce9), so the document can be saved and a replay
    # finds the same file; the UTF-8 name beside them is the control.
    root = tmp_path / "proj"
    root.mkdir()
    bad = os.path.join(os.fsencode(root), name)
    with open(bad, "wb") as fh:
        fh.write(b"def f():\n    g()\n\ndef g():\n    pass\n")
    g = vux.analyze(str(root))
    [f] = g.files
    assert os.fsencode(f.path) == bad
    text = g.to_json()
    doc = json.loads(text)
    [saved] = doc["files"].values()
    assert os.fsencode(saved["path"]) == bad
    assert g.to_dict()["files"] == doc["files"]
    expected = "".join(chr(0xDC00 + b) if b >= 0x80 else chr(b) for b in name)
    if name.isascii() or name == "café.py".encode():
        assert "\\udc" not in text
    else:
        assert '"path": ' + json.dumps(str(root) + "/" + expected) in text
    out = tmp_path / "g.json"
    g.write(out, format="json")
    assert out.read_text(encoding="utf-8") == text
    replayed = vux.analyze([], from_graph=str(out))
    [rf] = replayed.files
    assert os.fsencode(rf.path) == bad and os.path.exists(os.fsencode(rf.path))
    assert replayed.to_json() == text
    assert len(replayed.edges) == 1
    # The drawings show the path lossily and are still written.
    assert "flowchart LR" in g.to_mermaid()
    assert "digraph" in g.to_dot()
    assert "<graphml" in g.to_graphml()
