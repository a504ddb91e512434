"""The run's edge figures (the metrics, the summary notice, the confidence
histogram and the per-language counts) count the edges of the analysed
graph: one edge per call found twice, none for the edges a later step
dropped. A query narrows the returned graph, not the figures."""
import re
from collections import Counter

from graph_rows import analyze

# Each of the two first calls is found twice at one byte: the inner call
# load() by its import, the outer one load().load() by its name alone, so
# both reach m.load. A callable used as a value gives a reference edge,
# which the run drops unless asked to keep them.
TREE = {
    "m.py": """\
        def load():
            pass

        class Store:
            def keep(self):
                pass
        """,
    "app.py": """\
        from m import load

        def main(store):
            load().load()
            load().load()
            store.keep()
            handlers = [load]
            return handlers

        def helper():
            main(None)
        """,
}


def figures(graph):
    doc = graph.to_dict()
    metrics = doc["metrics"]
    summary = [n for n in graph.notices if re.match(r"vux: \d+ files, ", n)]
    assert len(summary) == 1
    edges_in_notice, cross_in_notice = re.search(r" (\d+) edges \((\d+) cross-file\)", summary[0]).groups()
    return {
        "edges": metrics["edges"],
        "python edges": metrics["by_language"]["python"]["edges"],
        "histogram": {k: v for k, v in metrics["confidence_histogram"].items() if v},
        "notice edges": int(edges_in_notice),
        "notice cross-file": int(cross_in_notice),
        "cross-file": graph.metrics.cross_file_edges,
    }


def own_figures(graph):
    files = {c.id: c.file for c in graph.callables}
    edges = graph.edges
    cross = sum(1 for e in edges if files[e.src] != files[e.dst])
    return {
        "edges": len(edges),
        "python edges": len(edges),
        "histogram": dict(Counter(e.confidence for e in edges)),
        "notice edges": len(edges),
        "notice cross-file": cross,
        "cross-file": cross,
    }


def test_figures_count_the_edges_the_graph_holds(tmp_path):
    g = analyze(tmp_path, TREE)
    # The duplicated sites give one edge each, the certain one.
    pairs = Counter((e.src, e.dst, e.site_line) for e in g.edges)
    assert all(n == 1 for n in pairs.values())
    by_name = {c.id: c.qualified_name for c in g.callables}
    rows = sorted((by_name[e.src], by_name[e.dst], e.site_line, e.confidence) for e in g.edges)
    assert rows == [
        ("app.helper", "app.main", 11, "high"),
        ("app.main", "m.Store.keep", 6, "medium"),
        ("app.main", "m.load", 4, "high"),
        ("app.main", "m.load", 5, "high"),
    ]
    assert g.metrics.edges == len(g.edges)
    assert figures(g) == own_figures(g)


def test_kept_reference_edges_are_counted(tmp_path):
    g = analyze(tmp_path, TREE, reference_edges=True)
    assert any(e.via == "reference" for e in g.edges)
    assert figures(g) == own_figures(g)


def test_a_query_narrows_the_graph_not_the_figures(tmp_path):
    whole = analyze(tmp_path, TREE)
    narrowed = analyze(tmp_path, TREE, filter=["app.helper"], hops=1)
    assert 0 < len(narrowed.edges) < len(whole.edges)
    assert figures(narrowed) == figures(whole)
