"""The erlang plugin through vux.analyze: clauses named module:name, and calls
resolved inside a module and across modules by their remote form."""
from graph_rows import analyze, edge_pairs as edges


def test_a_module_and_a_local_call(tmp_path):
    g = analyze(tmp_path, {"shop.erl": """\
        -module(shop).
        add(X, Y) -> X + Y.
        main() -> add(1, 2).
        """})
    by_name = {c.qualified_name: c for c in g.callables}
    assert set(by_name) == {"shop:add", "shop:main"}
    add = by_name["shop:add"]
    assert (add.kind, add.start_line, add.signature_hint) == ("function", 2, "add(X, Y) -> X + Y")
    assert edges(g) == {("shop:main", "shop:add")}


def test_a_remote_call_reaches_the_other_module(tmp_path):
    g = analyze(tmp_path, {
        "shop.erl": "-module(shop).\nadd(X, Y) -> X + Y.\n",
        "main.erl": "-module(main).\nmain() -> shop:add(1, 2), lists:map(fun f/1, []).\n",
    })
    assert edges(g) == {("main:main", "shop:add")}
