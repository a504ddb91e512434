"""The hcl plugin through vux.analyze: labelled blocks are callables named by their
header, unlabelled ones are not."""
import pytest

from graph_rows import analyze


@pytest.mark.parametrize(
    "text, names",
    [
        ('resource "aws_instance" "web" {\n  ami = lookup(var.amis, "x")\n}\n', {"resource::aws_instance::web"}),
        ('variable "region" {}\nvariable region_id {}\n', {"variable::region", "variable::region_id"}),
        ("locals {\n  x = upper(\"a\")\n}\n", set()),
        ('resource "a" "outer" {\n  dynamic "tag" {\n    content {}\n  }\n}\n', {"resource::a::outer", "dynamic::tag"}),
        ('resource "" "x" {}\n', {"resource::x"}),
    ],
)
def test_block_names(tmp_path, text, names):
    g = analyze(tmp_path, {"main.tf": text})
    assert {c.qualified_name for c in g.callables} == names
