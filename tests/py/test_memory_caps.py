"""Address-space caps end in a graph or a VuxError naming the limit, never a signal.

Each case runs in a child interpreter that caps its own address space after
importing vux (resource.setrlimit), so that whatever the cap breaks breaks the
child: a signal shows as a negative return code. The figures the cases use are
the room left above what the child has mapped, so they hold whatever the
module's own size.
"""
import json
import os
import subprocess
import sys
import textwrap

import pytest
from capped_child import CAP_ABOVE_THE_MODULE

MiB = 1 << 20


def run_child(code, *args, timeout=300):
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(code), *map(str, args)], capture_output=True,
                         text=True, timeout=timeout)
    return out


# One small file for each grammar whose external scanner made its state with the C
# library's allocator, unchecked (the Python scanner's calloc was written through
# under a cap: SIGSEGV), beside a few whose scanners always used the runtime's.
SCANNER_FILES = {
    "a.py": "class A:\n    def f(self):\n        return g(f'{x}')\n\ndef g(x):\n    return x\n",
    "b.sh": "f() {\n  cat <<EOF\n$x\nEOF\n  g\n}\ng() { echo hi; }\n",
    "c.pl": "sub f {\n  print <<\"EOT\";\nhi\nEOT\n  g();\n}\nsub g { return 1; }\n",
    "d.tf": 'resource "a" "b" {\n  x = "${f(1)}"\n  y = <<EOT\nhi\nEOT\n}\n',
    "e.bzl": "def f(x):\n    return g(x)\n\ndef g(x):\n    return x\n",
    "f.swift": "func f() { g(\"#{x}\") }\nfunc g() {}\n",
    "g.rb": "def f\n  g(<<~E)\n    hi\n  E\nend\ndef g(x) = x\n",
    "h.rs": "fn f() { g(r#\"x\"#); }\nfn g(_: &str) {}\n",
}

SWEEP = """
    import json, sys, vux
""" + CAP_ABOVE_THE_MODULE + """
    root, room, jobs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    cap_above_the_module(room)
    try:
        g = vux.analyze(root, jobs=jobs, entry_nodes=False)
        print(json.dumps({"callables": sorted(c.qualified_name for c in g.callables),
                          "edges": sorted((e.src, e.dst) for e in g.edges),
                          "errored": g.metrics.files_errored}))
    except vux.VuxError as e:
        print(json.dumps({"error": str(e)}))
"""


def uncapped(root, jobs=1):
    out = run_child(SWEEP, root, 1 << 40, jobs)
    assert out.returncode == 0, out.stderr[-2000:]
    return json.loads(out.stdout)


def write_files(root, files):
    root.mkdir(parents=True, exist_ok=True)
    for name, text in files.items():
        (root / name).write_text(text)
    return root


# Caps from one that leaves no room for a thread to one that leaves room for the whole
# run, at every step between: each is a graph equal to the uncapped one, or a VuxError
# that names the limit; no signal, no file passed over as a parse error.
@pytest.mark.parametrize("jobs", [1, 4])
def test_a_sweep_of_caps_over_every_scanner_gives_a_graph_or_an_error(tmp_path, jobs):
    root = write_files(tmp_path / "t", SCANNER_FILES)
    whole = uncapped(root, jobs)
    assert whole["errored"] == 0 and len(whole["callables"]) >= 12, whole
    outcomes = {"graph": 0, "error": 0}
    for room in range(8 * MiB, 200 * MiB, 6 * MiB):
        out = run_child(SWEEP, root, room, jobs)
        assert out.returncode == 0, (room, out.returncode, out.stderr[-2000:])
        got = json.loads(out.stdout)
        if "error" in got:
            assert "address-space limit of" in got["error"], (room, got)
            outcomes["error"] += 1
        else:
            assert got == whole, room
            outcomes["graph"] += 1
    # The control: the sweep reaches caps where the run fits.
    assert outcomes["graph"] > 0, outcomes


# A file that could not be parsed for lack of memory used to be listed as a parse error
# and the run went on to exit 0 without it; the worker count changed which files were lost.
MANY_FILES = """
    import json, sys, vux
""" + CAP_ABOVE_THE_MODULE + """
    root, room = sys.argv[1], int(sys.argv[2])
    cap_above_the_module(room)
    report = {}
    for jobs in (1, 4):
        try:
            g = vux.analyze(root, jobs=jobs, entry_nodes=False)
            report[jobs] = {"edges": len(g.edges), "errored": g.metrics.files_errored,
                            "analyzed": g.metrics.files_analyzed}
        except vux.VuxError as e:
            report[jobs] = {"error": str(e)}
    print(json.dumps(report))
"""


def test_a_file_short_of_memory_is_never_a_parse_error_at_any_worker_count(tmp_path):
    root = tmp_path / "t"
    for d in range(4):
        sub = root / f"p{d}"
        sub.mkdir(parents=True)
        for i in range(60):
            body = "".join(f"def f{i}_{k}(x):\n    return g{k}(x) + h(x, [1, 2, 3])\n" for k in range(40))
            (sub / f"m{i}.py").write_text(body)
    whole = uncapped(root)
    for room in (40 * MiB, 90 * MiB, 140 * MiB, 400 * MiB):
        out = run_child(MANY_FILES, root, room)
        assert out.returncode == 0, (room, out.returncode, out.stderr[-2000:])
        for jobs, got in json.loads(out.stdout).items():
            if "error" in got:
                assert "address-space limit of" in got["error"], (room, jobs, got)
                # What failed is the run within its budget, not one file of many.
                assert str(root) not in got["error"], (room, jobs, got)
            else:
                assert got["errored"] == 0 and got["analyzed"] == 240, (room, jobs, got)
                assert got["edges"] == len(whole["edges"]), (room, jobs, got)


RENDER_UNDER_A_CAP = """
    import json, os, sys, vux
""" + CAP_ABOVE_THE_MODULE + """
    root, out_dir = sys.argv[1], sys.argv[2]
    g = vux.analyze(root, entry_nodes=False)
    renderings = {
        "to_json": lambda: g.to_json(),
        "to_dict": lambda: g.to_dict(),
        "to_mermaid": lambda: g.to_mermaid(),
        "to_dot": lambda: g.to_dot(),
        "to_graphml": lambda: g.to_graphml(locations=True),
        "write": lambda: g.write(os.path.join(out_dir, "g.json"), format="json"),
        "callables": lambda: g.callables,
    }
    cap_above_the_module(16 << 20)
    report = {}
    for name, call in renderings.items():
        try:
            call()
            report[name] = "done"
        except vux.VuxError as e:
            report[name] = "VuxError: " + str(e)
        except BaseException as e:
            report[name] = type(e).__name__ + ": " + str(e)
    import resource
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    report["control"] = len(g.to_json())
    print(json.dumps(report))
"""


# Under a cap, to_json() and to_dict() of a graph the analysis made raised a bare
# MemoryError with no text, as did the first read of a large graph's callables.
def test_renderings_short_of_memory_raise_vux_error_naming_the_limit(tmp_path):
    root = tmp_path / "t"
    root.mkdir()
    for f in range(300):
        lines = [f"def a_rather_long_function_name_{f}_{i}(x):\n    return a_rather_long_function_name_{f}_{(i + 1) % 150}(x)\n"
                 for i in range(150)]
        (root / f"m{f}.py").write_text("".join(lines))
    out_dir = tmp_path / "out"
    out_dir.mkdir()
    out = run_child(RENDER_UNDER_A_CAP, root, out_dir)
    assert out.returncode == 0, (out.returncode, out.stderr[-2000:])
    report = json.loads(out.stdout)
    assert report.pop("control") > 16 * MiB, report
    failed = {name: text for name, text in report.items() if text != "done"}
    assert failed, report  # the cap is below what the renderings need
    for name, text in failed.items():
        assert text.startswith("VuxError: out of memory, "), (name, text)
        assert "under the address-space limit of" in text, (name, text)
    left = sorted(p.name for p in out_dir.iterdir())
    assert left == (["g.json"] if report["write"] == "done" else []), left


EXIT_WHILE_RENDERING = """
    import os, sys, threading, vux
    root, out_dir, how = sys.argv[1], sys.argv[2], sys.argv[3]
    g = vux.analyze(root, entry_nodes=False)
    started = threading.Event()
    def render():
        while True:
            started.set()
            try:
                if how == "write":
                    g.write(os.path.join(out_dir, "g.json"), format="json")
                else:
                    g.to_json()
            except vux.VuxError:
                return
    for _ in range(2):
        threading.Thread(target=render, daemon=True).start()
    started.wait(60)
    print("exiting", flush=True)
"""


# A daemon thread rendering when the interpreter exits aborted the process ("the GIL
# is released ... finalizing"), and writes left their .g.json.vux-*.tmp files behind.
@pytest.mark.parametrize("how", ["to_json", "write"])
def test_the_interpreter_exits_cleanly_while_rendering(tmp_path, how):
    root = tmp_path / "t"
    root.mkdir()
    for f in range(200):
        lines = [f"def function_{f}_{i}(x):\n    return function_{f}_{(i + 1) % 200}(x)\n" for i in range(200)]
        (root / f"m{f}.py").write_text("".join(lines))
    out_dir = tmp_path / "out"
    out_dir.mkdir()
    for _ in range(6):
        out = run_child(EXIT_WHILE_RENDERING, root, out_dir, how, timeout=120)
        assert out.returncode == 0, (out.returncode, out.stderr[-2000:])
        assert out.stderr == "", out.stderr[-2000:]
        assert out.stdout == "exiting\n", out.stdout
        left = sorted(p.name for p in out_dir.iterdir())
        assert left in ([], ["g.json"]), left
