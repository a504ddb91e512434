"""The swift plugin through vux.analyze: methods named under their type, initializers and
deinitializers, and the calls between them."""
from graph_rows import analyze, edge_rows


def rows(graph):
    return {c.qualified_name: c.kind for c in graph.callables}


def test_methods_functions_initializers_and_their_calls(tmp_path):
    g = analyze(tmp_path, {"s.swift": """\
        struct Shape {
            func area() -> Int { return helper() }
        }
        func helper() -> Int { return 1 }
        class Cache {
            init() { helper() }
            deinit { helper() }
            static func make() -> Cache { return Cache() }
        }
        """})
    assert rows(g) == {
        "Shape.area": "method",
        "helper": "function",
        "Cache.init": "constructor",
        "Cache.deinit": "destructor",
        "Cache.make": "method",
    }
    calls = {(src, dst) for src, dst, *_ in edge_rows(g)}
    assert {("Shape.area", "helper"), ("Cache.init", "helper"), ("Cache.deinit", "helper")} <= calls
