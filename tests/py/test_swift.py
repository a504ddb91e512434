"""The swift plugin through vux.analyze: methods named under their type, initializers and
deinitializers, and the calls between them."""
from graph_rows import analyze, calls, kinds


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
    assert kinds(g) == {
        "Shape.area": "method",
        "helper": "function",
        "Cache.init": "constructor",
        "Cache.deinit": "destructor",
        "Cache.make": "method",
    }
    assert {("Shape.area", "helper"), ("Cache.init", "helper"), ("Cache.deinit", "helper")} <= calls(g)
