"""The haskell plugin through vux.analyze: equations named under the module header,
type signatures that define nothing, and calls of plain variables."""
from graph_rows import analyze, edge_pairs


def test_a_type_signature_defines_nothing(tmp_path):
    g = analyze(tmp_path, {"Stack.hs": """\
        module Data.Stack (push) where
        push :: a -> [a] -> [a]
        push x xs = x : xs
        main = print (push 1 [])
        """})
    # The grammar gives the function type a -> [a] the kind of an equation;
    # it has no name, so it defines nothing: no callable named `a`.
    assert {c.qualified_name for c in g.callables} == {"Data.Stack.push", "Data.Stack.main"}
    assert edge_pairs(g) == {("Data.Stack.main", "Data.Stack.push")}
