"""The lean plugin through vux.analyze: declarations under their namespace, the
signature cut before the body, and a parameter that is never a call."""
from graph_rows import analyze, edge_pairs


def test_a_namespace_and_a_call_of_its_sibling(tmp_path):
    g = analyze(tmp_path, {"a.lean": """\
        namespace A
        def g (y : Nat) : Nat := y
        def f (x : Nat) : Nat := g x
        end A
        """})
    by_name = {c.qualified_name: c for c in g.callables}
    assert set(by_name) == {"A.g", "A.f"}
    assert by_name["A.f"].signature_hint == "def f (x : Nat) : Nat"
    assert edge_pairs(g) == {("A.f", "A.g")}
    # The bound x is no call, resolved or not.
    assert not [u for u in g.to_dict()["unresolved"] if u["name"] == "x"]
