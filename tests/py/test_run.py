"""End-to-end runs through vux.analyze: inputs, walk, detection, ids, notices."""
import json
import os
import re
import subprocess
import sysconfig

import pytest

import vux

SUMMARY = re.compile(
    r"vux: (\d+) files, (\d+) analyzed, (\d+) skipped( \([^)]*\))?; (\d+) callables, (\d+) edges "
    r"\((\d+) cross-file\), (\d+) unresolved, (\d+) stdlib, (\d+) external \(\d+\.\d ms\)$"
)


def write(root, rel, data):
    path = root / rel
    path.parent.mkdir(parents=True, exist_ok=True)
    if isinstance(data, bytes):
        path.write_bytes(data)
    else:
        path.write_text(data)
    return path


def b3_id(key: str) -> str:
    """The id text of a file key, computed independently with b3sum."""
    out = subprocess.run(
        ["b3sum", "--no-names", "--length", "7"],
        input=b"file\0" + key.encode(),
        capture_output=True,
        check=True,
    ).stdout.decode().strip()
    value = int.from_bytes(bytes.fromhex(out), "little") & ((1 << 52) - 1)
    digits = "0123456789abcdefghijklmnopqrstuvwxyz"
    text = ""
    while True:
        value, r = divmod(value, 36)
        text = digits[r] + text
        if value == 0:
            return "F" + text


def test_input_errors(tmp_path):
    with pytest.raises(vux.VuxError) as e:
        vux.analyze([])
    assert str(e.value) == "no input paths given"
    missing = str(tmp_path / "nope")
    with pytest.raises(vux.VuxError) as e:
        vux.analyze([str(tmp_path), missing])
    assert str(e.value) == "input path does not exist: " + missing
    # A replay takes no paths: it is refused as a replay, not for the empty list.
    with pytest.raises(vux.VuxError) as e:
        vux.analyze([], from_graph=str(tmp_path / "graph.json"))
    assert str(e.value) == f"reading saved graph {tmp_path / 'graph.json'}: No such file or directory"


def test_empty_directory_renders_the_empty_graph(tmp_path):
    g = vux.analyze(str(tmp_path), entry_nodes=False)
    assert g.to_mermaid() == 'flowchart LR\n  Empty["no callables"]\n'
    assert g.to_dot() == (
        "digraph vux {\n  rankdir=LR;\n  node [shape=box, style=rounded];\n"
        '  empty [label="no callables"];\n}\n'
    )
    graphml = g.to_graphml()
    assert graphml.startswith('<?xml version="1.0" encoding="UTF-8"?>\n<graphml xmlns="')
    assert '<graph id="G" edgedefault="directed">' in graphml and "<node" not in graphml
    assert graphml.rstrip("\n").endswith("</graphml>")
    text = g.to_json()
    assert text.startswith(
        '{\n  "schema": "vux.graph.v2",\n  "vux_version": "0.10.1",\n  "callables": {},\n'
        '  "files": {},\n  "edges": [],\n  "unresolved": [],\n  "file_audits": [],\n  "metrics": {'
    )
    assert not text.endswith("\n")
    assert len(g.notices) == 1
    m = SUMMARY.match(g.notices[0])
    assert m, g.notices
    assert m.groups()[:3] == ("0", "0", "0") and m.group(4) is None


def test_walk_order_detection_and_skip_summary(tmp_path):
    write(tmp_path, "p/b.py", "def b():\n    pass\n")
    write(tmp_path, "p/a/z.py", "x = 1\n")
    write(tmp_path, "p/A.py", "y = 2\n")
    write(tmp_path, "p/a.py", "#!/usr/bin/env python3\n")
    write(tmp_path, "p/img.py", b"\x89PNG\0\0\0")
    write(tmp_path, "p/node_modules/dep.js", "function f() {}\n")
    write(tmp_path, "p/README.md", "# readme\n")
    g = vux.analyze(str(tmp_path / "p"), entry_nodes=False)
    files = list(g.to_dict()["files"].values())
    assert [f["path"] for f in files] == [
        str(tmp_path / "p" / rel) for rel in ("A.py", "a/z.py", "a.py", "b.py")
    ]
    assert [f["detected_via"] for f in files] == [
        "extension:.py", "extension:.py", "shebang:python3", "extension:.py"
    ]
    assert all(f["language"] == "python" and f["parse_status"] == "ok" for f in files)
    # The summary line, then the source file the run could not read.
    m = SUMMARY.match(g.notices[-2])
    assert m, g.notices
    assert m.group(0).startswith(
        "vux: 7 files, 4 analyzed, 3 skipped (1 binary, 1 builtin, 1 unknown-extension); "
    )
    assert g.notices[-1] == f"vux: 1 file(s) not analyzed:\n  {tmp_path / 'p' / 'img.py'}: binary: NUL byte"


def test_language_filter_note(tmp_path):
    write(tmp_path, "a.py", "x = 1\n")
    write(tmp_path, "b.go", "package main\n")
    g = vux.analyze(str(tmp_path), lang=["python"], entry_nodes=False)
    assert g.notices[-1] == (
        "note: 1 file(s) detected as 'go' were excluded by --lang; pass `--lang python,go` to include them"
    )
    assert [f["language"] for f in g.to_dict()["files"].values()] == ["python"]


def test_file_ids_match_independent_hashes(tmp_path):
    write(tmp_path, "app/m.py", "x = 1\n")
    write(tmp_path, "app/pkg/n.py", "x = 1\n")
    write(tmp_path, "lib/m.py", "x = 1\n")
    one = vux.analyze(str(tmp_path / "app"), entry_nodes=False).to_dict()["files"]
    assert sorted(one) == sorted([b3_id("m.py"), b3_id("pkg/n.py")])
    two = vux.analyze([str(tmp_path / "app"), str(tmp_path / "lib")], entry_nodes=False).to_dict()["files"]
    assert list(two) == [b3_id("app/m.py"), b3_id("app/pkg/n.py"), b3_id("lib/m.py")]
    single = vux.analyze(str(tmp_path / "lib" / "m.py"), entry_nodes=False).to_dict()["files"]
    assert list(single) == [b3_id("m.py")]


def test_worker_count_does_not_change_the_result(tmp_path):
    for i in range(40):
        write(tmp_path, f"d{i % 5}/m{i}.py", f"def f{i}():\n    g{i}()\n")
    a = vux.analyze(str(tmp_path), jobs=1, entry_nodes=False)
    b = vux.analyze(str(tmp_path), jobs=4, entry_nodes=False)
    assert a.jobs == 1 and b.jobs == 4

    def stable(g):
        d = g.to_dict()
        for f in d["files"].values():
            f.pop("parse_ms")
        return d["callables"], d["files"], d["edges"]

    assert stable(a) == stable(b)


def test_an_earlier_graph_survives_later_analyses():
    # Each analysis's workers exit when it ends, leaving their memory to be
    # taken over by later threads; the parsers' own heaps, destroyed with
    # them, must never take a page that an earlier graph still uses. It
    # takes a tree of some size and a few rounds for pages to change hands.
    stdlib = sysconfig.get_paths()["stdlib"]
    for _ in range(3):
        one = vux.analyze(stdlib, jobs=1)
        text = one.to_json()
        eight = vux.analyze(stdlib, jobs=8)
        assert eight.metrics.callables == one.metrics.callables
        assert one.to_json() == text
