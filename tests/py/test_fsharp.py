"""The fsharp plugin through vux.analyze: functions and members under their types,
and a function of one file called from another that opens its module."""
from graph_rows import analyze, edge_pairs as edges


def test_a_member_calls_a_function_of_another_file(tmp_path):
    g = analyze(tmp_path, {
        "Util.fs": "module Util\n\nlet double x = x * 2\n",
        "Stack.fs": """\
            module App

            open Util

            type Stack() =
                member this.Push(x) = double x
            """,
    })
    kinds = {c.qualified_name: c.kind for c in g.callables}
    assert kinds == {"double": "function", "Stack.Push": "method"}
    assert edges(g) == {("Stack.Push", "double")}
