"""The nix plugin through vux.analyze: function bindings are callables, applications call
them, and an import is never a call."""
from graph_rows import analyze, edge_pairs

DEFAULT = """\
    let
      lib = import ./lib.nix;
      shared = import ./lib.nix { inherit lib; };
      double = x: x * 2;
      quad = x: double (double x);
    in quad 1
    """

LIB = """\
    {
      mkThing = name: { inherit name; };
    }
    """


def test_bindings_applications_and_imports(tmp_path):
    g = analyze(tmp_path, {"default.nix": DEFAULT, "lib.nix": LIB})
    assert {c.qualified_name for c in g.callables} == {"double", "quad", "mkThing"}
    assert edge_pairs(g) == {("quad", "double")}
    assert "import" not in {u["name"] for u in g.to_dict()["unresolved"]}
