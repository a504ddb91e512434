"""What the walk makes of its inputs: inputs that overlap are analysed once, by real path,
and an ignore file that cannot be used is named once as such and never counted as a
source."""
import os
import re
import subprocess
import sys

import pytest

import vux

def two_callables(caller, callee):
    return f"def {caller}():\n    {callee}()\n\ndef {callee}():\n    pass\n"


TWO_CALLABLES = two_callables("a", "b")
SUMMARY = re.compile(r"vux: (\d+) files, (\d+) analyzed, (\d+) skipped")


def summary(graph):
    [m] = [m for m in (SUMMARY.match(n) for n in graph.notices) if m]
    return tuple(int(x) for x in m.groups())


@pytest.fixture
def trees(tmp_path, monkeypatch):
    (tmp_path / "t").mkdir()
    (tmp_path / "t" / "m.py").write_text(TWO_CALLABLES)
    (tmp_path / "u" / "bin").mkdir(parents=True)
    (tmp_path / "u" / "x.py").write_text(TWO_CALLABLES)
    (tmp_path / "u" / "bin" / "tool.py").write_text(two_callables("c", "d"))
    (tmp_path / "u" / "lib").mkdir()
    (tmp_path / "u" / "lib" / "y.py").write_text(two_callables("e", "g"))
    monkeypatch.chdir(tmp_path)
    return tmp_path


# (inputs, callables, edges, summary (files, analysed, skipped))
OVERLAPS = [
    (["t"], 2, 1, (1, 1, 0)),  # control
    (["t", "t/m.py"], 2, 1, (1, 1, 0)),
    (["t/m.py", "t"], 2, 1, (1, 1, 0)),
    (["t", "t/."], 2, 1, (1, 1, 0)),
    (["t/.", "t"], 2, 1, (1, 1, 0)),
    (["t", "t"], 2, 1, (1, 1, 0)),
    (["t", "./t/../t/m.py"], 2, 1, (1, 1, 0)),
    (["u"], 4, 2, (3, 2, 1)),  # control: bin is a built-in name below an input
    (["u", "u/lib"], 4, 2, (3, 2, 1)),
    (["u", "u/bin"], 6, 3, (3, 3, 0)),  # named, it is analysed, and once
    (["u/bin", "u"], 6, 3, (3, 3, 0)),
    (["u", "u/bin/tool.py"], 6, 3, (3, 3, 0)),
    (["u", "u/bin", "u/bin/tool.py", "u/lib/y.py"], 6, 3, (3, 3, 0)),
]


@pytest.mark.parametrize("inputs, callables, edges, counts", OVERLAPS, ids=lambda v: " ".join(v) if isinstance(v, list) else None)
def test_overlapping_inputs_are_analysed_once(trees, inputs, callables, edges, counts):
    g = vux.analyze(inputs, entry_nodes=False)
    assert (len(g.callables), len(g.edges), summary(g)) == (callables, edges, counts)
    assert len({c.qualified_name for c in g.callables}) == callables


def test_an_input_inside_another_is_keyed_under_the_outer_root(trees):
    alone = vux.analyze("t", entry_nodes=False)
    both = vux.analyze(["t", "t/m.py"], entry_nodes=False)
    assert [(str(f.path), f.id) for f in both.files] == [(str(f.path), f.id) for f in alone.files]
    assert [(c.qualified_name, c.id) for c in both.callables] == [(c.qualified_name, c.id) for c in alone.callables]


def test_the_command_line_analyses_an_overlapping_input_once(trees):
    out = subprocess.run([sys.executable, "-m", "vux", "t", "t/m.py", "-t", "json"], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert "vux: 1 files, 1 analyzed, 0 skipped; 2 callables, 1 edges" in out.stderr


def _big(path, size):
    with open(path, "wb") as fh:
        fh.truncate(size)


# (ignore file below the tree, how it is made, in a repository, cause)
UNUSABLE = [
    (".gitignore", "30 MB", False, "larger than 26214400 bytes"),
    (".gitignore", "30 MB", True, "larger than 26214400 bytes"),
    (".ignore", "100 MB", False, "larger than 26214400 bytes"),
    (".gitignore", "directory", False, "not a regular file (a directory)"),
    (".gitignore", "directory", True, "not a regular file (a directory)"),
    (".gitignore", "fifo", False, "not a regular file (a named pipe)"),
    (".vuxignore", "fifo", False, "not a regular file (a named pipe)"),
]


@pytest.mark.parametrize("name, made, repo, cause", UNUSABLE)
def test_an_unusable_ignore_file_is_named_once_and_never_a_source(tmp_path, name, made, repo, cause):
    root = tmp_path / "p"
    (root / "sub").mkdir(parents=True)
    (root / "a.py").write_text(TWO_CALLABLES)
    (root / "left.py").write_text(two_callables("q", "r"))
    (root / ".ignore").write_text("left.py\n")  # control: a usable ignore file, still a file of the tree
    if repo:
        (root / ".git").mkdir()
    bad = root / "sub" / name
    if made == "30 MB":
        _big(bad, 30_000_000)
    elif made == "100 MB":
        _big(bad, 100_000_000)
    elif made == "directory":
        bad.mkdir()
    else:
        os.mkfifo(bad)
    g = vux.analyze(str(root), entry_nodes=False)
    named = [n for n in g.notices if "ignore file" in n]
    assert named == [f"vux: reading ignore file {bad}: {cause}"]
    assert not any(" not analyzed:" in n for n in g.notices)
    # The sources and the usable ignore file are counted; the unusable one is not.
    assert summary(g) == (2, 1, 1)
    assert sorted(c.qualified_name.rsplit(".", 1)[-1] for c in g.callables) == ["a", "b"]
    assert g.metrics.files_discovered == 2
