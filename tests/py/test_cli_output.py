"""The command line's output: a tree whose file names are not UTF-8 is saved as JSON, and
an output the system refuses is named with the system's own cause."""
import json
import os
import shutil
import subprocess
import sys

import pytest

SOURCE = b"def f():\n    g()\n\ndef g():\n    pass\n"


def run_vux(*args, cwd=None):
    return subprocess.run([sys.executable, "-m", "vux", *map(os.fsdecode, args)], capture_output=True, text=True,
                          cwd=cwd)


@pytest.mark.parametrize("fmt", ["json", "mermaid", "dot", "graphml"])
def test_a_name_that_is_not_utf8_is_written_in_every_format(tmp_path, fmt):
    tree = tmp_path / "n"
    tree.mkdir()
    bad = os.path.join(os.fsencode(tree), b"caf\xe9.py")
    with open(bad, "wb") as fh:
        fh.write(SOURCE)
    (tree / "ok.py").write_bytes(SOURCE.replace(b"f", b"h"))  # control: a UTF-8 name
    out = tmp_path / f"graph.{fmt}"
    done = run_vux(tree, "-t", fmt, "-o", out)
    assert done.returncode == 0, done.stderr
    if fmt != "json":
        return
    doc = json.loads(out.read_text(encoding="utf-8"))
    assert sorted(os.fsencode(f["path"]) for f in doc["files"].values()) == sorted(
        [bad, os.path.join(os.fsencode(tree), b"ok.py")])
    assert '"caf\\udce9.py"' in out.read_text(encoding="utf-8").replace(str(tree) + "/", "")
    again = run_vux("--from-graph", out, "-t", "json")
    assert again.returncode == 0, again.stderr
    assert again.stdout.rstrip("\n") == out.read_text(encoding="utf-8").rstrip("\n")


def _in_a_read_only_mount(tmp_path, script):
    """Runs `script` (sh) with $M a read-only file system of its own, holding a file
    `old.json`; None when the machine lets no such mount be made."""
    if shutil.which("unshare") is None:
        return None
    mount = tmp_path / "ro"
    mount.mkdir()
    setup = (f'M={mount}; mount -t tmpfs tmpfs "$M" && echo old > "$M/old.json" && '
             f'mount -o remount,ro "$M" || exit 99; ')
    for flags in (["-m"], ["-r", "-m"]):
        done = subprocess.run(["unshare", *flags, "sh", "-c", setup + script], capture_output=True, text=True)
        if done.returncode != 99 and "unshare:" not in done.stderr:
            return done
    return None


def test_a_read_only_file_system_is_named_as_such(tmp_path):
    tree = tmp_path / "t"
    tree.mkdir()
    (tree / "m.py").write_bytes(SOURCE)
    vux = f"{sys.executable} -m vux {tree}"
    # The module's own write says the same.
    write = (f"import sys, vux; g = vux.analyze({str(tree)!r})\n"
             "for name in ('new.json', 'old.json'):\n"
             "    try: g.write(sys.argv[1] + '/' + name, format='json')\n"
             "    except OSError as e: print('module', e.strerror)\n")
    # A new file, an existing one, and a writable place beside them as the control.
    done = _in_a_read_only_mount(tmp_path, (
        f'{vux} -o "$M/new.json" 2>&1 | grep "error"; echo "new $?"; '
        f'{vux} -o "$M/old.json" 2>&1 | grep "error"; echo "old $?"; '
        f'{vux} -o {tmp_path}/fine.json 2>&1 | grep "error"; echo "fine $?"; '
        f'{sys.executable} -c "{write}" "$M"; '
        f'cat "$M/old.json"'))
    if done is None:
        pytest.skip("no read-only mount can be made here")
    mount = tmp_path / "ro"
    assert done.stdout.splitlines() == [
        f"vux: error: Read-only file system: {mount}/new.json",
        "new 0",
        f"vux: error: Read-only file system: {mount}/old.json",
        "old 0",
        "fine 1",  # grep found no error
        "module Read-only file system",
        "module Read-only file system",
        "old",  # the earlier file is as it was
    ], done.stderr
