"""The dart plugin through vux.analyze: methods named Class::method, top-level functions,
and calls through an import prefix to another file."""
from graph_rows import analyze, calls, kinds


def test_method_calls_a_function_here_and_one_behind_an_import_prefix(tmp_path):
    g = analyze(tmp_path, {
        "a.dart": """\
            import 'b.dart' as b;

            class Shape {
              int area() {
                return helper(2) + b.scale(3);
              }
            }

            int helper(int x) => x;
            """,
        "b.dart": """\
            int scale(int x) {
              return x * 2;
            }
            """,
    })
    assert kinds(g) == {
        "Shape::area": "method", "helper": "function", "scale": "function",
    }
    area = next(c for c in g.callables if c.qualified_name == "Shape::area")
    assert (area.start_line, area.end_line) == (4, 6)
    assert {("Shape::area", "helper"), ("Shape::area", "scale")} <= calls(g)
