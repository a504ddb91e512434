"""Files the run meant to analyse and could not: each is named with its cause in one
notice after the summary line, and the summary still counts them."""
import ctypes
import json
import os
import re
import socket
import subprocess
import sys
import textwrap

import pytest

import vux

GOOD = "def f():\n    g()\n\ndef g():\n    pass\n"
HEADER = "vux: {} file(s) not analyzed:"


def not_analyzed(graph):
    """The notice's lines after its header, or None without the notice."""
    found = [n for n in graph.notices if n.startswith("vux: ") and " not analyzed:" in n]
    assert len(found) <= 1, graph.notices
    if not found:
        return None
    header, *lines = found[0].split("\n")
    return header, lines


def test_a_file_past_its_depth_limit_and_a_pipe_are_named_beside_an_analysed_file(tmp_path):
    (tmp_path / "ok.py").write_text(GOOD)
    # Nesting past the tree-depth limit: the file is skipped as too deep.
    (tmp_path / "deep.py").write_text("x = " + "(" * 5000 + "1" + ")" * 5000 + "\n")
    os.mkfifo(tmp_path / "pipe.py")
    # A source file that holds binary bytes is named; what the run chooses to
    # leave out is not: a README, an image.
    (tmp_path / "img.py").write_bytes(b"\x89PNG\0\0\0")
    (tmp_path / "README.md").write_text("# readme\n")
    (tmp_path / "logo.png").write_bytes(b"\x89PNG\0\0\0")
    g = vux.analyze(str(tmp_path), entry_nodes=False)
    assert sorted(c.qualified_name for c in g.callables) == ["ok.f", "ok.g"]
    header, lines = not_analyzed(g)
    assert header == HEADER.format(3)
    assert lines == [
        f"  {tmp_path / 'deep.py'}: syntax tree deeper than 4000",
        f"  {tmp_path / 'img.py'}: binary: NUL byte",
        f"  {tmp_path / 'pipe.py'}: not a regular file (a named pipe)",
    ]
    # The notice follows the summary line, which counts both as skipped.
    summary = next(i for i, n in enumerate(g.notices) if " files, " in n)
    assert g.notices[summary + 1].startswith(header)
    assert " skipped (" in g.notices[summary] and "1 too-deep" in g.notices[summary]
    assert "1 not-regular-file" in g.notices[summary] and "parse-error" not in g.notices[summary]


def test_a_run_that_analysed_every_file_it_meant_to_has_no_such_notice(tmp_path):
    (tmp_path / "ok.py").write_text(GOOD)
    (tmp_path / "README.md").write_text("# readme\n")
    g = vux.analyze(str(tmp_path), entry_nodes=False)
    assert [c.qualified_name for c in g.callables]  # control: the file was analysed
    assert not_analyzed(g) is None


def test_the_list_is_cut_after_twenty_files_with_a_count(tmp_path):
    (tmp_path / "ok.py").write_text(GOOD)
    for i in range(23):
        os.mkfifo(tmp_path / f"p{i:02}.py")
    g = vux.analyze(str(tmp_path), entry_nodes=False)
    header, lines = not_analyzed(g)
    assert header == HEADER.format(23)
    assert len(lines) == 21
    assert lines[0].startswith(f"  {tmp_path / 'p00.py'}: ")
    assert lines[19].startswith(f"  {tmp_path / 'p19.py'}: ")
    assert lines[20] == "  \u2026 and 3 more"


ANALYZE = """
    import json, sys, vux
    g = vux.analyze(sys.argv[1], jobs=2, entry_nodes=False)
    print(json.dumps({"notices": list(g.notices), "callables": sorted(c.qualified_name for c in g.callables)}))
"""


# The unreadable cases need permissions to hold, which root passes over: the child
# gives up the two capabilities that let it read anything before it runs.
def drop_read_anything():
    libc = ctypes.CDLL(None, use_errno=True)
    for cap in (1, 2):  # CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, out of the bounding set
        if libc.prctl(24, cap, 0, 0, 0) != 0 and os.geteuid() == 0:
            os._exit(77)


def analyze_without_read_anything(root):
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(ANALYZE), str(root)], capture_output=True,
                         text=True, preexec_fn=drop_read_anything, timeout=300)
    if out.returncode == 77:
        pytest.skip("cannot give up the capability to read anything")
    assert out.returncode == 0, out.stderr[-2000:]
    return json.loads(out.stdout)


def test_unreadable_files_and_directories_a_pipe_and_a_parse_error_are_named_with_their_causes(tmp_path):
    root = tmp_path / "t"
    root.mkdir()
    (root / "ok.py").write_text(GOOD)
    (root / "secret.py").write_text(GOOD)
    (root / "secret.py").chmod(0)
    (root / "locked").mkdir()
    (root / "locked" / "inner.py").write_text(GOOD)
    (root / "locked").chmod(0)
    os.mkfifo(root / "pipe.py")
    (root / "bad.ipynb").write_text("{ not a notebook")
    try:
        out = analyze_without_read_anything(root)
    finally:
        (root / "locked").chmod(0o755)
    assert out["callables"] == ["ok.f", "ok.g"]
    [notice] = [n for n in out["notices"] if " not analyzed:" in n]
    header, *lines = notice.split("\n")
    assert header == HEADER.format(4)
    assert lines == [
        f"  {root / 'bad.ipynb'}: ipynb: malformed notebook JSON",
        f"  {root / 'locked'}: listing directory {root / 'locked'}: Permission denied",
        f"  {root / 'pipe.py'}: not a regular file (a named pipe)",
        f"  {root / 'secret.py'}: open {root / 'secret.py'}: Permission denied",
    ]


SUMMARY_COUNTS = r"vux: (\d+) files, (\d+) analyzed, (\d+) skipped \(([^)]*)\); "


def summary_counts(graph):
    """(files, analyzed, skipped, {kind: count}) of the summary line."""
    notices = graph["notices"] if isinstance(graph, dict) else graph.notices
    [m] = [m for m in (re.match(SUMMARY_COUNTS, n) for n in notices) if m]
    breakdown = {kind: int(count) for count, kind in (part.split(" ") for part in m.group(4).split(", "))}
    return int(m.group(1)), int(m.group(2)), int(m.group(3)), breakdown


def test_inputs_named_directly_are_named_with_the_cause_they_get_in_a_tree(tmp_path):
    (tmp_path / "ok.py").write_text(GOOD)
    os.mkfifo(tmp_path / "fifo.py")
    os.symlink("/dev/null", tmp_path / "null.py")
    sock = socket.socket(socket.AF_UNIX)
    sock.bind(str(tmp_path / "sock.py"))
    (tmp_path / "win.cs").write_bytes("\ufeffclass A {}".encode("utf-16-le"))
    (tmp_path / "wide.js").write_bytes("\ufefff();".encode("utf-32-le"))
    (tmp_path / "nul.py").write_bytes(b"x = 1\0")
    rows = [
        ("fifo.py", "not a regular file (a named pipe)"),
        ("null.py", "not a regular file (a character device)"),
        ("sock.py", "not a regular file (a socket)"),
        ("win.cs", "UTF-16 text"),
        ("wide.js", "UTF-32 text"),
        ("nul.py", "binary: NUL byte"),
    ]
    try:
        for name, cause in rows:
            # Alone, and beside a file that is analysed (the control).
            for paths in ([str(tmp_path / name)], [str(tmp_path / name), str(tmp_path / "ok.py")]):
                g = vux.analyze(paths, entry_nodes=False)
                assert not_analyzed(g) == (HEADER.format(1), [f"  {tmp_path / name}: {cause}"]), paths
                assert [c.qualified_name for c in g.callables] == (["ok.f", "ok.g"] if len(paths) == 2 else [])
                # Counted under its own cause: it is no source that failed to parse.
                kind = "not-regular-file" if cause.startswith("not a regular file") else "binary"
                assert summary_counts(g)[3] == {kind: 1}, paths
        # The same causes below a directory, where a link is passed over.
        g = vux.analyze(str(tmp_path), entry_nodes=False)
        in_tree = sorted(row for row in rows if row[0] != "null.py")
        assert not_analyzed(g) == (HEADER.format(len(in_tree)),
                                   [f"  {tmp_path / name}: {cause}" for name, cause in in_tree])
    finally:
        sock.close()


def test_an_input_link_that_loops_is_refused_with_the_systems_cause(tmp_path):
    loop = tmp_path / "loop"
    os.symlink("loop", loop)
    with pytest.raises(vux.VuxError) as e:
        vux.analyze(str(loop))
    assert str(e.value) == f"input path {loop}: Too many levels of symbolic links"
    with pytest.raises(vux.VuxError) as e:  # control: a path that is not there at all
        vux.analyze(str(tmp_path / "absent"))
    assert str(e.value) == f"input path does not exist: {tmp_path / 'absent'}"


def test_the_skipped_count_is_the_sum_of_its_breakdown_and_a_failure_counts_as_one(tmp_path):
    (tmp_path / "ok.py").write_text(GOOD)
    os.mkfifo(tmp_path / "pipe.py")  # met by the walk
    (tmp_path / "bad.ipynb").write_text("{ not a notebook")  # met by the file's job
    (tmp_path / "img.py").write_bytes(b"\x89PNG\0")
    (tmp_path / "README.md").write_text("# readme\n")
    (tmp_path / "build").mkdir()
    (tmp_path / "build" / "gen.py").write_text(GOOD)
    g = vux.analyze(str(tmp_path), entry_nodes=False)
    files, analyzed, skipped, breakdown = summary_counts(g)
    assert breakdown == {"not-regular-file": 1, "parse-error": 1, "binary": 1, "builtin": 1, "unknown-extension": 1}
    assert (files, analyzed, skipped) == (6, 1, sum(breakdown.values()))
    # The notebook that failed is an error; the pipe was never a source to fail.
    m = g.metrics
    assert (m.files_discovered, m.files_analyzed, m.files_skipped, m.files_errored) == (6, 1, 4, 1)


def test_an_ignore_file_that_is_a_pipe_is_named_once_and_is_no_source_file(tmp_path):
    root = tmp_path / "t"
    (root / "sub").mkdir(parents=True)
    (root / "ok.py").write_text(GOOD)
    (root / "sub" / "ok.py").write_text(GOOD)
    os.mkfifo(root / ".vuxignore")
    (root / ".git").mkdir()
    os.mkfifo(root / "sub" / ".gitignore")
    # An input the outer one holds is analysed once, and its ignore files named once.
    g = vux.analyze([str(root), str(root / "sub")], entry_nodes=False)
    named = [n for n in g.notices if "ignore file" in n]
    assert named == [
        f"vux: reading ignore file {root / '.vuxignore'}: not a regular file (a named pipe)",
        f"vux: reading ignore file {root / 'sub' / '.gitignore'}: not a regular file (a named pipe)",
    ]
    assert not_analyzed(g) is None
    # Control: the sources around them are analysed, each once.
    assert g.metrics.files_analyzed == 2 and g.metrics.files_errored == 0
    assert g.metrics.files_discovered == 2


def test_an_ignore_file_that_cannot_be_read_is_named_once_and_is_no_source_file(tmp_path):
    root = tmp_path / "t"
    (root / "repo" / ".git").mkdir(parents=True)
    (root / "plain").mkdir()
    (root / "ok.py").write_text(GOOD)
    (root / "x.py").write_text(GOOD)  # what the unreadable .vuxignore would leave out
    # Read by the walk for its rules: in the tree, and (.gitignore) in a repository ...
    (root / ".vuxignore").write_text("x.py\n")
    (root / "repo" / ".gitignore").write_text("*.py\n")
    (root / "repo" / "r.py").write_text(GOOD)
    # ... and outside one, where its rules do not count.
    (root / "plain" / ".gitignore").write_text("*.py\n")
    (root / "secret.py").write_text(GOOD)  # control: a source that cannot be read is one
    for locked in (".vuxignore", "repo/.gitignore", "plain/.gitignore", "secret.py"):
        (root / locked).chmod(0)
    out = analyze_without_read_anything(root)
    assert [n for n in out["notices"] if "ignore file" in n] == [
        f"vux: reading ignore file {root / '.vuxignore'}: Permission denied",
        f"vux: reading ignore file {root / 'plain' / '.gitignore'}: Permission denied",
        f"vux: reading ignore file {root / 'repo' / '.gitignore'}: Permission denied",
    ]
    [notice] = [n for n in out["notices"] if " not analyzed:" in n]
    assert notice.split("\n")[1:] == [f"  {root / 'secret.py'}: open {root / 'secret.py'}: Permission denied"]
    assert out["callables"] == ["ok.f", "ok.g", "r.f", "r.g", "x.f", "x.g"]
    files, analyzed, skipped, breakdown = summary_counts(out)
    assert (files, analyzed, skipped, breakdown) == (4, 3, 1, {"parse-error": 1})
