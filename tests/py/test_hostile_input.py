"""Inputs that make a grammar's error recovery run away, and Ctrl-C during a run.

A runaway parse must end as a recorded parse error while the rest of the tree
is analysed; SIGINT must stop a long analysis promptly and leave nothing behind.
"""
import os
import random
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import vux

GOOD = "def f():\n    g()\n\ndef g():\n    pass\n"


def random_printable(size, seed):
    rng = random.Random(seed)
    alphabet = [chr(c) for c in range(32, 127)] + ["\n"]
    return "".join(rng.choice(alphabet) for _ in range(size))


# Each of these parsed for between half a minute and eight minutes (and up to
# 2 GB) before parses had a time limit.
RUNAWAY = [
    ("t.ts", "[-X<5,&H/1)w(0e:9F"),
    ("r.ts", random_printable(50_000, seed=10)),
    ("s.scala", "[" * 50_000 + "]" * 50_000),
    ("p.fs", "(" * 50_000),
    # The runtime's recovery at the end of this one ran 55 s and took 9.9 GB
    # of a 20 KB file without calling back: the limits act from its
    # allocations too.
    ("w.rs", "%w(" * 6666),
]


@pytest.mark.parametrize("name,text", RUNAWAY, ids=[name for name, _ in RUNAWAY])
def test_a_runaway_parse_ends_in_bounded_time_and_the_rest_is_analysed(tmp_path, name, text):
    (tmp_path / name).write_text(text)
    (tmp_path / "ok.py").write_text(GOOD)
    start = time.monotonic()
    graph = vux.analyze(str(tmp_path), jobs=2, entry_nodes=False)
    took = time.monotonic() - start

    # The limit is a few seconds for files this small; a parse that does
    # finish inside it is a normal result too.
    assert took < 20, took
    m = graph.metrics
    assert m.files_discovered == 2
    assert m.files_errored + m.files_analyzed == 2
    assert m.files_analyzed >= 1
    assert {"ok.f", "ok.g"} <= {c.qualified_name for c in graph.callables}
    assert m.edges >= 1


def test_the_typescript_reproduction_is_a_parse_error(tmp_path):
    # Its recovery never finishes within any limit: only the error is possible.
    (tmp_path / "t.ts").write_text("[-X<5,&H/1)w(0e:9F")
    m = vux.analyze(str(tmp_path), jobs=1, entry_nodes=False).metrics
    assert (m.files_errored, m.files_analyzed) == (1, 0)


CHILD = textwrap.dedent(
    """
    import os, signal, sys, threading, time
    import vux

    root, small, handler = sys.argv[1:4]
    if handler == "default":
        # Python's own handler, as it installs it at start-up unless the
        # parent left SIGINT ignored (a background job of a shell does).
        signal.signal(signal.SIGINT, signal.default_int_handler)
    if handler == "custom":
        class Stop(Exception):
            pass
        def on_sigint(signum, frame):
            raise Stop("stopped by handler")
        signal.signal(signal.SIGINT, on_sigint)

    def tasks():
        return len(os.listdir("/proc/self/task"))

    before = tasks()
    print("ready", flush=True)
    try:
        vux.analyze(root, jobs=2)
        print("finished", flush=True)
    except BaseException as e:
        print("raised", type(e).__name__, flush=True)
    # The pool's workers are joined while the call returns: give them a
    # moment, not a minute.
    deadline = time.monotonic() + 5
    while tasks() > before and time.monotonic() < deadline:
        time.sleep(0.01)
    print("threads", len(threading.enumerate()), tasks() - before, flush=True)
    again = vux.analyze(small, jobs=2, entry_nodes=False)
    print("again", sorted(c.simple_name for c in again.callables), flush=True)
    """
)


@pytest.fixture(scope="module")
def long_tree(tmp_path_factory):
    # A large hostile file that stalls its parse for a minute, and many small
    # ones that each stall for about a second: without a working Ctrl-C the
    # run takes well over ten seconds.
    root = tmp_path_factory.mktemp("long")
    (root / "big.ts").write_text(random_printable(1_000_000, seed=5))
    for i in range(24):
        (root / f"m{i}.fs").write_text("(" * 20_000)
    small = tmp_path_factory.mktemp("small")
    (small / "a.py").write_text(GOOD)
    return root, small


@pytest.mark.parametrize(
    "handler,expected",
    [("default", "KeyboardInterrupt"), ("custom", "Stop")],
)
def test_sigint_stops_a_long_analysis_promptly_and_leaves_no_thread(long_tree, handler, expected):
    root, small = long_tree
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD, str(root), str(small), handler],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(1.5)
        assert child.poll() is None, "the analysis ended before it was interrupted"
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        line = child.stdout.readline()
        waited = time.monotonic() - sent
        assert line == f"raised {expected}\n", (line, child.stderr.read() if child.poll() is not None else "")
        assert waited < 1.0, waited
        # Only the main thread is left, in Python and in the kernel.
        assert child.stdout.readline() == "threads 1 0\n"
        assert child.stdout.readline() == "again ['f', 'g']\n"
        assert child.wait(timeout=30) == 0
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()


# Every link of a call chain has the chain before it as its receiver (and,
# where a link passes a function, as the registrar text of that reference),
# so what the links record grows with the square of a chain's length.
CHAIN_CASES = [
    ("python", "c.py", "x{i} = a" + ".b()" * 1500 + "\n"),
    ("python references", "c.py", "def f(): pass\n" + "x{i} = a" + ".b(f)" * 1500 + "\n"),
    ("java", "C.java", "class C{i} {{ void f() {{ Object x = a" + ".b()" * 1500 + "; }} }}\n"),
    ("javascript registrations", "c.js", "x{i} = app" + ".get('/x', f)" * 1000 + ";\n"),
]


@pytest.mark.parametrize("name,file,line", CHAIN_CASES, ids=[c[0] for c in CHAIN_CASES])
def test_long_call_chains_hold_memory_linear_in_the_file(tmp_path, name, file, line):
    text = "".join(line.format(i=i) for i in range(100))
    (tmp_path / file).write_text(text)
    probe = (
        "import sys, vux\n"
        "g = vux.analyze(sys.argv[1], jobs=1)\n"
        "print(g.metrics.files_analyzed)\n"
        "hwm = [l for l in open('/proc/self/status') if l.startswith('VmHWM:')][0]\n"
        "print(int(hwm.split()[1]) * 1024)\n"
    )
    out = subprocess.run([sys.executable, "-c", probe, str(tmp_path)], capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr[-2000:]
    analyzed, peak = map(int, out.stdout.split())
    assert analyzed == 1
    # Uncut, these files of under a megabyte held about a gigabyte each.
    assert peak < 400 << 20, peak >> 20
