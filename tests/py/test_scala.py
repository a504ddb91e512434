"""The scala plugin through vux.analyze: callables named under objects and classes,
joined with "::" (traits add nothing), and the calls between them."""
import pytest

from graph_rows import analyze, edge_rows


def callables_and_edges(graph):
    return (
        {c.qualified_name: c.kind for c in graph.callables},
        {(src, dst) for src, dst, *_ in edge_rows(graph)},
    )


@pytest.mark.parametrize("files, names, edges", [
    (
        {"shop.scala": """\
            object Shop {
              class Cart extends Base with Mixin {
                def total(): Int = sum(1)
              }
              def sum(x: Int): Int = x
            }
            trait Greeter {
              def greet(): String = name()
              def name(): String = "n"
            }
            """},
        {"Shop::Cart::total": "function", "Shop::sum": "function",
         "greet": "function", "name": "function"},
        {("Shop::Cart::total", "Shop::sum"), ("greet", "name")},
    ),
])
def test_objects_classes_and_traits(tmp_path, files, names, edges):
    got_names, got_edges = callables_and_edges(analyze(tmp_path, files))
    assert got_names == names
    assert edges <= got_edges
