"""Extraction on hostile input: linear in the file, and bound by the file's parse limit.

A file made of one character repeated, or of one statement after a bracket that never
closes, parses into error nodes that hold their children by the ten thousand. A walker that fetches such children by index, or walks back over them,
does work quadratic in the file; the limit that stops a runaway parse stops such a walk
too, so these files would still end, but skipped. Each must instead be analysed, within
a limit that leaves it many times what it needs, beside a control file that shows the
rest of the run went on.
"""
import pytest

import vux

CONTROL = "int g(void) { return 0; }\nint f(void) { return g(); }\n"

# The characters whose runs made the C walker quadratic (its search for macros before
# names took each child of an error node by index), in a C file and in a header, which
# goes through the same walker.
RUN_CHARS = "{~*(-!&+"
CASES = [(f"{name}-{char}", name, char * 100_000) for name in ("h.c", "h.h") for char in RUN_CHARS] + [
    # Calls after an opening parenthesis that never closes, side by side in one error
    # node: the Kotlin walker asked the runtime for each call's parent, which it finds by
    # a search down from the root (5,000 calls took 5 s, 20,000 over four minutes).
    ("kotlin-calls", "h.kt", "(" + "a!!.b()\n" * 10_000),
    ("kotlin-tests", "h.kt", "(" + "if (x is T) f()\n" * 10_000),
]


@pytest.mark.parametrize("name,text", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_a_hostile_file_is_analysed_beside_a_control(tmp_path, name, text):
    (tmp_path / name).write_text(text)
    (tmp_path / "ok.c").write_text(CONTROL)
    graph = vux.analyze(str(tmp_path), jobs=1, entry_nodes=False)

    # Skipped at the limit, the file would be missing here and named in a notice.
    assert [n for n in graph.notices if " not analyzed:" in n] == []
    statuses = {f.path.name: f.parse_status for f in graph.files}
    assert statuses == {name: "error", "ok.c": "ok"}
    names = {c.id: c.qualified_name for c in graph.callables}
    assert ("f", "g") in {(names[e.src], names[e.dst]) for e in graph.edges}
