"""The starlark plugin through vux.analyze: a load is an import, never a call, and calls
between definitions are edges."""
import json

from graph_rows import analyze, edge_pairs

RULES = """\
    load("//tools:defs.bzl", "helper2")

    def _impl(ctx):
        helper2(1)
    """

DEFS = """\
    def helper2(x):
        return x
    """


def test_load_is_no_call_and_calls_resolve(tmp_path):
    g = analyze(tmp_path, {"rules.bzl": RULES, "tools/defs.bzl": DEFS})
    assert {c.qualified_name for c in g.callables} == {"_impl", "helper2"}
    assert edge_pairs(g) == {("_impl", "helper2")}
    doc = g.to_dict()
    assert "load" not in {u["name"] for u in doc["unresolved"]}
    assert '"load"' not in json.dumps(doc["file_audits"])
