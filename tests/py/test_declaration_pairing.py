"""Declarations folded into their definitions across C++ headers and
sources, through vux.analyze. The pairing itself is tested on C in
test_c.py and on hand-built facts in tests/cpp/driver; these cases need the
C++ walker's callables."""
import pytest

import vux
from graph_rows import analyze


def _cpp_walker_present():
    import tempfile
    from pathlib import Path
    with tempfile.TemporaryDirectory() as d:
        (Path(d) / "one.cpp").write_text("int one() { return 1; }\n")
        return len(vux.analyze(d, entry_nodes=False).callables) > 0


pytestmark = pytest.mark.skipif(not _cpp_walker_present(),
                                reason="a one-function .cpp file yields no callable")


def test_virtual_method_defined_out_of_class(tmp_path):
    g = analyze(tmp_path, {
        "shape.hpp": "namespace geo { class Shape { public: virtual double area() const; }; }\n",
        "shape.cpp": '#include "shape.hpp"\nnamespace geo { double Shape::area() const { return 0.0; } }\n',
    })
    files = {f.id: f.path.name for f in g.files}
    rows = [(c.qualified_name, files[c.file], c.kind) for c in g.callables]
    assert rows == [("geo::Shape::area", "shape.cpp", "method")]
    assert "virtual" in g.callables[0].attributes
