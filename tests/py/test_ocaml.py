"""The ocaml plugin through vux.analyze: a function of one file called from another
that opens its module."""
from graph_rows import analyze, edge_pairs as edges


def test_a_call_across_files_through_open(tmp_path):
    g = analyze(tmp_path, {
        "util.ml": "let double x = x * 2\n",
        "main.ml": "open Util\nlet run n = let m = n in double m\n",
    })
    assert {c.qualified_name for c in g.callables} == {"double", "run", "m"}
    assert edges(g) == {("run", "double")}
