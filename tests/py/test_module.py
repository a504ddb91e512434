"""The module namespace, the exception, the classes and `languages()`."""
import inspect

import pytest

import vux
from vux import _vux

LANGUAGE_IDS = sorted(
    """asm asyncapi bash c clojure cmake cpp csharp dart elixir erlang fortran fsharp go graphql
    groovy haskell hcl java javascript julia kivy kotlin lean lua nix objc ocaml openapi perl php
    powershell proto python r ruby rust scala smithy solidity starlark swift typescript verilog
    vhdl zig""".split()
)

CLASSES = ["Graph", "Callable", "Edge", "RollupInfo", "File", "Metrics"]


def test_namespace_is_filled_in_order():
    assert _vux.__all__ == [
        "__version__",
        "VuxError",
        "OptionError",
        "OptionRangeError",
        "Graph",
        "Callable",
        "Edge",
        "RollupInfo",
        "File",
        "Metrics",
        "analyze",
        "languages",
    ]
    assert _vux.__version__ == "0.10.1"
    assert _vux.__doc__ == ""


def test_vux_error():
    err = _vux.VuxError
    assert issubclass(err, Exception)
    assert err.__bases__ == (Exception,)
    assert err.__module__ == "_vux"
    assert err.__name__ == "VuxError"
    assert err.__doc__ == "Raised when a vux analysis fails."
    assert str(err("boom")) == "boom"


def test_functions_belong_to_the_extension():
    for fn in (_vux.analyze, _vux.languages):
        assert fn.__module__ == "_vux"
    assert str(inspect.signature(_vux.languages)) == "()"
    params = inspect.signature(_vux.analyze).parameters
    assert list(params)[0] == "paths"
    assert params["paths"].kind is inspect.Parameter.POSITIONAL_OR_KEYWORD
    assert len(params) == 32
    assert list(params)[-1] == "progress" and params["progress"].default is None
    assert all(p.kind is inspect.Parameter.KEYWORD_ONLY for p in list(params.values())[1:])
    assert params["dead_code_confidence"].default == "high"
    assert params["entry_nodes"].default is True
    assert _vux.languages.__doc__ == "The language ids vux can analyze, sorted. Read off the registry."


def test_languages_are_the_sorted_registry_and_a_new_list_each_time():
    first = vux.languages()
    assert first == LANGUAGE_IDS
    assert len(first) == 46
    assert first.index("asm") < first.index("bash")
    second = vux.languages()
    assert second is not first
    first.clear()
    assert vux.languages() == LANGUAGE_IDS
    with pytest.raises(TypeError):
        vux.languages("python")


@pytest.mark.parametrize("name", CLASSES)
def test_classes_cannot_be_instantiated(name):
    cls = getattr(_vux, name)
    assert cls.__module__ == "vux"
    assert cls.__name__ == name
    assert cls.__bases__ == (object,)
    for args in [(), (1,)]:
        with pytest.raises(TypeError) as e:
            cls(*args)
        assert str(e.value) == f"cannot create 'vux.{name}' instances"
    # The classes are shared by the whole process and stay as built.
    with pytest.raises(TypeError):
        cls.extra = 1


def test_class_docstrings_and_properties():
    assert _vux.Edge.__doc__ == "A call edge between two callables."
    assert _vux.File.__doc__ == "An analyzed source file."
    assert _vux.Callable.__doc__ == (
        "A callable \u2014 function, method, closure, or a synthesized entry/exit\nnode."
    )
    assert _vux.Metrics.__doc__.startswith("Run-level counters.\n\nThese describe the **whole analysis**")
    assert _vux.Graph.__doc__.startswith("The result of an analysis.\n\n")

    def props(cls):
        return [n for n, v in vars(cls).items() if inspect.isgetsetdescriptor(v)]

    assert props(_vux.Callable) == [
        "id", "qualified_name", "simple_name", "kind", "language", "file", "start_line",
        "end_line", "signature_hint", "visibility", "attributes", "synthetic", "unreferenced",
        "rollup",
    ]
    assert props(_vux.Edge) == ["src", "dst", "site_line", "site_byte", "confidence", "via", "weight"]
    assert props(_vux.File) == [
        "id", "path", "language", "detected_via", "blake3", "size_bytes", "lines", "parse_status",
    ]
    assert props(_vux.Metrics) == [
        "files_discovered", "files_analyzed", "files_skipped", "files_errored", "callables",
        "edges", "cross_file_edges", "unresolved_calls", "stdlib_calls", "external_calls",
        "bytes_processed", "wall_ms",
    ]
    assert props(_vux.RollupInfo) == [
        "level", "members", "files", "languages", "internal_calls", "unreferenced_members",
    ]
    assert props(_vux.Graph) == ["callables", "edges", "files", "metrics", "notices", "jobs"]
    assert _vux.Edge.weight.__doc__.startswith("How many call sites this edge stands for.")
    assert _vux.Callable.kind.__doc__ is None
    assert _vux.Graph.jobs.__doc__ == "Worker threads the analysis actually ran on."
    for method in ["to_mermaid", "to_json", "to_dot", "to_graphml", "to_dict", "write", "callable",
                   "callers_of", "callees_of"]:
        assert callable(getattr(_vux.Graph, method))
    assert str(inspect.signature(_vux.Graph.to_mermaid)) == "(self, /, node_ids=None, locations=False)"
    assert str(inspect.signature(_vux.Graph.callers_of)) == "(self, /, target)"
    assert str(inspect.signature(_vux.Graph.write)) == "(self, /, path, format='mermaid', node_ids=None, locations=False)"
