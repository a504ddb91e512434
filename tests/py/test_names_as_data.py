"""File names are data: control characters in them never reach a terminal or a drawing raw.

A notice names a file as it is when the name is plain, and in double quotes with backslash
escapes otherwise; each drawing writes a control character in its own escape; names that
differ only in such characters stay different everywhere.
"""
import json
import os
import subprocess
import sys
import unicodedata
import xml.etree.ElementTree as ET

import pytest

import vux

# Modules whose names hold control characters (and one with a blank, which a line
# feed must not turn into), each defining f calling g.
MODULES = ["esc\x1b[31m", "line\nfeed", "ret\rurn", "ctl\x01", "del\x7f", "tab\tbed", "a b", "a\nb"]
SOURCE = "def f():\n    g()\n\ndef g():\n    pass\n"
# Binary files (a NUL byte): named in the notice of files not analysed.
BINARIES = {"bin\x1b[31m.py": '"{}/bin\\u{{1b}}[31m.py"', "bin\nline.py": '"{}/bin\\nline.py"',
            "bin.py": "{}/bin.py"}


@pytest.fixture
def tree(tmp_path):
    root = tmp_path / "e"
    root.mkdir()
    for name in MODULES:
        (root / f"{name}.py").write_text(SOURCE)
    for name in BINARIES:
        (root / name).write_bytes(b"x\0")
    return root


def controls(text, allowed=""):
    """The control characters of `text` apart from those allowed."""
    return sorted({c for c in text if unicodedata.category(c) == "Cc" and c not in allowed})


def test_the_notice_of_files_not_analysed_names_each_on_one_line(tree):
    graph = vux.analyze(str(tree), entry_nodes=False)
    # Control: every module was analysed under its own name.
    assert sorted(c.qualified_name for c in graph.callables) == sorted(f"{m}.{fn}" for m in MODULES for fn in "fg")
    notice = next(n for n in graph.notices if " not analyzed:" in n)
    header, *lines = notice.split("\n")
    assert header == "vux: 3 file(s) not analyzed:"
    assert sorted(lines) == sorted(f"  {shown.format(tree)}: binary: NUL byte" for shown in BINARIES.values())
    for n in graph.notices:
        assert controls(n, allowed="\n") == [], n


def test_the_command_line_prints_no_control_character_of_a_name(tree):
    out = subprocess.run([sys.executable, "-m", "vux", str(tree)], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert f'  "{tree}/bin\\u{{1b}}[31m.py": binary: NUL byte' in out.stderr.splitlines()
    assert controls(out.stderr, allowed="\n") == [] and controls(out.stdout, allowed="\n\t") == []
    # Control: the drawing on standard output holds every callable.
    assert out.stdout.count('["') == 2 * len(MODULES)
    # The listing of callables without callers names their files and modules likewise.
    out = subprocess.run([sys.executable, "-m", "vux", str(tree), "--report-unreferenced"], capture_output=True,
                         text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert controls(out.stdout, allowed="\n") == [], out.stdout
    assert f'"{tree}/esc\\u{{1b}}[31m.py":1: "esc\\u{{1b}}[31m.f"' in out.stdout.splitlines(), out.stdout
    assert f"{tree}/a b.py:1: a b.f" in out.stdout.splitlines(), out.stdout


@pytest.mark.parametrize("rollup_by", [None, "file"])
def test_mermaid_and_dot_labels_keep_lines_whole_and_names_apart(tree, rollup_by):
    graph = vux.analyze(str(tree), entry_nodes=False, rollup_by=rollup_by)
    nodes = len(graph.callables)
    assert nodes == (len(MODULES) if rollup_by else 2 * len(MODULES))
    mermaid = graph.to_mermaid(locations=rollup_by is None)
    dot = graph.to_dot(locations=rollup_by is None)
    for text, node_line in ((mermaid, '["'), (dot, "[label=")):
        assert controls(text, allowed="\n\t") == [], text
        labels = [line.split(node_line, 1)[1] for line in text.splitlines()
                  if node_line in line and "-->" not in line and " -> " not in line]
        # One line per node (a line feed in a name would split one), each label its own.
        assert len(labels) == nodes and len(set(labels)) == nodes, labels
    if rollup_by is None:
        # The location labels carry the file's name escaped as well.
        assert '-->|"' in mermaid and "#27;[31m.py:2" in mermaid
        assert "&#27;[31m.py:2" in dot


def test_graphml_holds_the_names_a_reader_gets_back(tree):
    graph = vux.analyze(str(tree), entry_nodes=False, rollup_by="file")
    text = graph.to_graphml()
    assert controls(text, allowed="\n\t") == []
    root = ET.fromstring(text)  # well-formed: no character XML forbids
    ns = {"g": "http://graphml.graphdrawing.org/xmlns"}
    labels = [d.text for d in root.iterfind(".//g:node/g:data[@key='label']", ns)]
    assert len(labels) == len(set(labels)) == len(MODULES)
    # What XML can hold reads back exactly (a carriage return included); ESC and the
    # other characters XML cannot hold show as their pictures.
    expected = {f"{m}.py".replace("\x1b", "\u241b").replace("\x01", "\u2401") for m in MODULES}
    assert set(labels) == expected


def test_json_keeps_every_name_exactly(tree):
    doc = json.loads(vux.analyze(str(tree), entry_nodes=False).to_json())
    paths = {os.path.basename(f["path"]) for f in doc["files"].values()}
    assert paths == {f"{m}.py" for m in MODULES}
