"""Files the analysis opens by a name it was given (the `roots` configuration file, a
found vux-deadcode.toml, `ignore_file`): only a regular file of at most 25 MiB is read.

A pipe once hung the call and the zero device grew it without bound, so each case runs
in a child interpreter with a deadline: a regression fails the test instead of hanging it.
"""

import json
import os
import subprocess
import sys

CONFIG = "vux-deadcode.toml"
LIMIT = 26_214_400

CHILD = r"""
import json, sys, vux
kwargs = json.loads(sys.argv[2])
try:
    g = vux.analyze(sys.argv[1], **kwargs)
    print(json.dumps({"ok": len(g.callables)}))
except vux.VuxError as e:
    print(json.dumps({"error": str(e)}))
"""


def analyze_in_child(src, **kwargs) -> dict:
    out = subprocess.run(
        [sys.executable, "-c", CHILD, str(src), json.dumps(kwargs)],
        capture_output=True,
        text=True,
        timeout=60,
        check=True,
    )
    return json.loads(out.stdout)


def source_tree(tmp_path):
    src = tmp_path / "src"
    src.mkdir()
    (src / "main.py").write_text("def main():\n    pass\n")
    return src


def test_roots_must_name_a_regular_file_within_the_limit(tmp_path):
    src = source_tree(tmp_path)
    fifo = tmp_path / "pipe.toml"
    os.mkfifo(fifo)
    huge = tmp_path / "huge.toml"
    huge.write_bytes(b"")
    os.truncate(huge, LIMIT + 1)
    target = tmp_path / "real.toml"
    target.write_text('roots = ["^main$"]\n')
    link = tmp_path / "link.toml"
    link.symlink_to(target)
    cases = [
        (fifo, f"reading {fifo}: not a regular file (a named pipe)"),
        ("/dev/zero", "reading /dev/zero: not a regular file (a character device)"),
        (tmp_path, f"reading {tmp_path}: not a regular file (a directory)"),
        (huge, f"reading {huge}: larger than 26214400 bytes"),
        (tmp_path / "none.toml", f"reading {tmp_path / 'none.toml'}: No such file or directory"),
    ]
    for roots, message in cases:
        assert analyze_in_child(src, roots=str(roots)) == {"error": message}, roots
    # A link to a regular file is read like the file itself.
    assert analyze_in_child(src, roots=str(link)) == {"ok": 1}


def test_a_found_configuration_file_is_held_to_the_same_rule(tmp_path):
    src = source_tree(tmp_path)
    found = tmp_path / CONFIG
    found.write_bytes(b"")
    os.truncate(found, LIMIT + 1)
    expected = f"reading {tmp_path.resolve() / CONFIG}: larger than 26214400 bytes"
    assert analyze_in_child(src) == {"error": expected}
    # Exactly at the limit the file is read, and so gets as far as the parser.
    found.write_bytes(b"# the rest is NUL bytes\n")
    os.truncate(found, LIMIT)
    result = analyze_in_child(src)
    assert result["error"].startswith(f"in {tmp_path.resolve() / CONFIG}: parsing dead-code configuration: ")


def test_an_ignore_file_that_cannot_be_read_is_an_error_naming_it(tmp_path):
    # Passing over it would analyse what the caller meant to leave out.
    src = source_tree(tmp_path)
    fifo = tmp_path / "pipe.ignore"
    os.mkfifo(fifo)
    cases = [
        (fifo, "not a regular file (a named pipe)"),
        ("/dev/zero", "not a regular file (a character device)"),
        (tmp_path, "not a regular file (a directory)"),
        (tmp_path / "none.ignore", "No such file or directory"),
    ]
    for ignore_file, cause in cases:
        expected = f"walking input paths: reading ignore file {ignore_file}: {cause}"
        assert analyze_in_child(src, ignore_file=str(ignore_file)) == {"error": expected}, ignore_file
    # One that can be read is used, its malformed lines passed over.
    ignore = tmp_path / "extra.ignore"
    ignore.write_text("[broken\nmain.py\n")
    assert analyze_in_child(src, ignore_file=str(ignore)) == {"ok": 0}
    ignore.write_text("[broken\nother.py\n")
    assert analyze_in_child(src, ignore_file=str(ignore)) == {"ok": 1}
