"""A process forked while another of its threads runs an analysis can analyse in the child.

The child has only the thread that forked: whatever another thread of the parent was
building or holding at that moment (a table made on first use, a lock over one) must not
leave the child waiting for it. Each trial is a fresh interpreter, so that the fork can
fall while the run builds the process's tables for the first time, at a moment drawn at
random across the run; a child that waits forever is killed after a generous bound and
counted as a failure.
"""
import json
import subprocess
import sys
import textwrap

import pytest

# One file per language the trees use: two functions, one calling the other, plus what
# makes the walkers build their shared tables (a registration decorator, a comment that
# names a runtime, a TODO).
SOURCES = {
    "py": "import flask\napp = flask.Flask(__name__)\n\n@app.route('/{i}')\ndef f{i}():\n"
          "    # Called from native code. TODO: not any more\n    return g{i}()\n\ndef g{i}():\n    pass\n",
    "js": "// exported for use from native code\nfunction f{i}() {{ return g{i}(); }}\nfunction g{i}() {{}}\n",
    "ts": "export function f{i}(): number {{ return g{i}(); }}\nfunction g{i}(): number {{ return 1; }}\n",
    "go": "package p\n\n// F{i} is called from C.\nfunc F{i}() {{ G{i}() }}\n\nfunc G{i}() {{}}\n",
    "rs": "/// Called by the VM.\npub fn f{i}() {{ g{i}(); }}\nfn g{i}() {{}}\n",
    "java": "class C{i} {{\n  // used from JNI code\n  void f() {{ g(); }}\n  void g() {{}}\n}}\n",
    "rb": "def f{i}\n  g{i}\nend\n\ndef g{i}\nend\n",
    "c": "static void g{i}(void) {{}}\nvoid f{i}(void) {{ g{i}(); }}\n",
    "cpp": "namespace n{i} {{ void g() {{}} void f() {{ g(); }} }}\n",
    "php": "<?php\nfunction f{i}() {{ return g{i}(); }}\nfunction g{i}() {{}}\n",
    "lua": "local function g{i}() end\nfunction f{i}() g{i}() end\n",
    "sh": "g{i}() {{ :; }}\nf{i}() {{ g{i}; }}\n",
    "kt": "fun f{i}() {{ g{i}() }}\nfun g{i}() {{}}\n",
}

TRIAL = """
    import os, random, signal, sys, threading, time, vux
    big, small, seed, expected = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    rng = random.Random(seed)
    # A moment anywhere in the run: from before its first file to past its last.
    delay = rng.uniform(0.0, float(sys.argv[5]))
    threading.Thread(target=lambda: vux.analyze(big, jobs=2), daemon=True).start()
    time.sleep(delay)
    child = os.fork()
    if child == 0:
        try:
            graph = vux.analyze(small, jobs=2)
            os._exit(0 if len(graph.callables) == expected else 3)
        except BaseException:
            os._exit(4)
    deadline = time.monotonic() + 120  # the way out of a child that waits forever
    while True:
        pid, status = os.waitpid(child, os.WNOHANG)
        if pid:
            print("exit", os.waitstatus_to_exitcode(status), round(delay, 4), flush=True)
            break
        if time.monotonic() > deadline:
            os.kill(child, signal.SIGKILL)
            os.waitpid(child, 0)
            print("hung", round(delay, 4), flush=True)
            break
        time.sleep(0.02)
"""


def write_tree(root, copies):
    root.mkdir()
    for ext, text in SOURCES.items():
        for i in range(copies):
            (root / f"m{i}.{ext}").write_text(text.format(i=i))


def run_trial(big, small, seed, expected, spread):
    out = subprocess.run(
        [sys.executable, "-W", "ignore::DeprecationWarning", "-c", textwrap.dedent(TRIAL), str(big), str(small),
         str(seed), str(expected), str(spread)],
        capture_output=True, text=True, timeout=300)
    return out.returncode, out.stdout.strip(), out.stderr[-2000:]


@pytest.mark.slow
def test_a_child_forked_at_any_moment_of_a_run_analyses_its_own_tree(tmp_path):
    import vux

    big, small = tmp_path / "big", tmp_path / "small"
    write_tree(big, 25)
    write_tree(small, 1)
    # Control: the child's tree analyses on its own, and gives the count each child checks.
    expected = len(vux.analyze(str(small), jobs=2).callables)
    assert expected >= 2 * len(SOURCES)
    # The moments spread over the whole run of the big tree and a little past it.
    probe = vux.analyze(str(big), jobs=2)
    spread = max(0.05, 1.5 * probe.metrics.wall_ms / 1000)

    outcomes = []
    for seed in range(50):
        code, line, err = run_trial(big, small, seed, expected, spread)
        assert code == 0, (seed, line, err)
        outcomes.append(line)
    failed = [(seed, o) for seed, o in enumerate(outcomes) if not o.startswith("exit 0 ")]
    assert not failed, json.dumps(failed)
