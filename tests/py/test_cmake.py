"""The cmake plugin through vux.analyze: functions and macros are callables, the commands
that call them are edges, and neither the definitions' own commands nor the import
commands leave calls behind."""
import json

from graph_rows import analyze, edge_pairs

HELPERS = """\
    function(helper x)
      message(STATUS "${x}")
    endfunction()

    function(main_fn)
      helper(1)
    endfunction()
    include(Other)
    """


def test_commands_call_the_functions_they_name(tmp_path):
    g = analyze(tmp_path, {"helpers.cmake": HELPERS, "Other.cmake": "macro(other)\nendmacro()\n"})
    assert {c.qualified_name for c in g.callables} == {"helper", "main_fn", "other"}
    assert edge_pairs(g) == {("main_fn", "helper")}
    doc = g.to_dict()
    unresolved = {u["name"] for u in doc["unresolved"]}
    assert not unresolved & {"function", "endfunction", "include", "helper"}
    assert '"endfunction"' not in json.dumps(doc["file_audits"])
