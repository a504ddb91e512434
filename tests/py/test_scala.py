"""The scala plugin through vux.analyze: callables named under objects and classes,
joined with "::" (traits add nothing), and the calls between them."""
import pytest

from graph_rows import analyze, calls, kinds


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
    g = analyze(tmp_path, files)
    assert kinds(g) == names
    assert edges <= calls(g)
