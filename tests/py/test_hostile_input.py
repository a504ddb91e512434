"""Inputs that make a grammar's error recovery run away, and Ctrl-C during a run.

A runaway parse must end as a recorded parse error while the rest of the tree
is analysed; SIGINT must stop a long analysis promptly and leave nothing behind.
"""
import os
import random
import re
import signal
import subprocess
import sys
import textwrap
import threading

import pytest

import vux

GOOD = "def f():\n    g()\n\ndef g():\n    pass\n"


def random_printable(size, seed):
    rng = random.Random(seed)
    alphabet = [chr(c) for c in range(32, 127)] + ["\n"]
    return "".join(rng.choice(alphabet) for _ in range(size))


# Each of these parsed for between half a minute and eight minutes (and up to
# 2 GB) before parses had a time limit, far past their limits of one to two
# seconds. The grammars have since been mended for some: those may end inside
# their limits, as a normal result. The others must be stopped by the limit
# named, so that the run ending at all shows that the limit acted.
TIME = r"time limit of \d+ ms"
MEMORY = r"memory limit of \d+ MiB"
RUNAWAY = [
    ("t.ts", "[-X<5,&H/1)w(0e:9F", TIME),
    ("r.ts", random_printable(50_000, seed=10), None),
    ("s.scala", "[" * 50_000 + "]" * 50_000, None),
    ("p.fs", "(" * 50_000, TIME),
    # The runtime's recovery at the end of this one ran 55 s and took 9.9 GB
    # of a 20 KB file without calling back: the limits act from its
    # allocations too. Which limit it meets first depends on how much the
    # machine does per second of CPU.
    ("w.rs", "%w(" * 6666, f"({TIME}|{MEMORY})"),
]


@pytest.mark.parametrize("name,text,limit", RUNAWAY, ids=[name for name, _, _ in RUNAWAY])
def test_a_runaway_parse_ends_at_its_limit_and_the_rest_is_analysed(tmp_path, name, text, limit):
    (tmp_path / name).write_text(text)
    (tmp_path / "ok.py").write_text(GOOD)
    graph = vux.analyze(str(tmp_path), jobs=2, entry_nodes=False)

    m = graph.metrics
    assert m.files_discovered == 2
    assert m.files_errored + m.files_analyzed == 2
    assert {"ok.f", "ok.g"} <= {c.qualified_name for c in graph.callables}
    assert m.edges >= 1
    analysed = [f.path.name for f in graph.files]
    if limit is None and name in analysed:
        return  # ended inside its limits
    limit = limit or f"({TIME}|{MEMORY})"
    assert analysed == ["ok.py"], analysed
    named = [n for n in graph.notices if " not analyzed:" in n]
    assert len(named) == 1, graph.notices
    expected = r"vux: 1 file\(s\) not analyzed:\n" + re.escape(f"  {tmp_path / name}: parse stopped after its ") + limit
    assert re.fullmatch(expected, named[0]), named


def test_the_typescript_reproduction_is_a_parse_error(tmp_path):
    # Its recovery never finishes within any limit: only the error is possible.
    (tmp_path / "t.ts").write_text("[-X<5,&H/1)w(0e:9F")
    m = vux.analyze(str(tmp_path), jobs=1, entry_nodes=False).metrics
    assert (m.files_errored, m.files_analyzed) == (1, 0)


CHILD = textwrap.dedent(
    """
    import ctypes, functools, os, signal, sys, threading, time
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
    # The progress goes to the parent as lines, written by the C library: a
    # callback that ran Python code, or Python's own file objects, would run
    # the signal's handler inside the callback, where the run would stop even
    # if it never looked for signals itself.
    report = functools.partial(ctypes.CDLL(None).dprintf, 1, b"progress %d %d %ls\\n")
    try:
        vux.analyze(root, jobs=2, progress=report)
        print("finished", flush=True)
    except BaseException as e:
        print("raised", type(e).__name__, flush=True)
    # The workers of the pool let go of end on their own once their queue
    # is empty; the way out of one that never does is a minute.
    deadline = time.monotonic() + 60
    while tasks() > before and time.monotonic() < deadline:
        time.sleep(0.01)
    print("threads", len(threading.enumerate()), tasks() - before, flush=True)
    again = vux.analyze(small, jobs=2, entry_nodes=False)
    print("again", sorted(c.simple_name for c in again.callables), flush=True)
    """
)


# Seconds within which a child must have answered: far below the quarter of
# an hour that the long tree's parse takes unless stopped, far above what a
# loaded machine needs to stop it.
STOPPED_WITHIN = 120


@pytest.fixture(scope="module")
def long_tree(tmp_path_factory):
    # A large hostile file that stalls its parse for a minute, and many small
    # ones that each stall for about a second, each until its time limit in
    # CPU time: at two workers the parse takes over a quarter of an hour on
    # any machine, so a child that ends within STOPPED_WITHIN was stopped.
    root = tmp_path_factory.mktemp("long")
    (root / "big.ts").write_text(random_printable(1_000_000, seed=5))
    for i in range(1600):
        (root / f"m{i}.fs").write_text("(" * 20_000)
    small = tmp_path_factory.mktemp("small")
    (small / "a.py").write_text(GOOD)
    return root, small


class HangGuard:
    """Kills `child` after `seconds` unless left first: the way out of a read
    that would wait for a child that never writes. `fired` says whether it did."""

    def __init__(self, child, seconds):
        self.fired = False

        def fire():
            self.fired = True
            child.kill()

        self.timer = threading.Timer(seconds, fire)

    def __enter__(self):
        self.timer.start()
        return self

    def __exit__(self, *exc):
        self.timer.cancel()


@pytest.mark.parametrize(
    "handler,expected",
    [("default", "KeyboardInterrupt"), ("custom", "Stop")],
)
def test_sigint_stops_a_long_analysis_inside_its_parse_and_leaves_no_thread(long_tree, handler, expected):
    root, small = long_tree
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD, str(root), str(small), handler],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    try:
        with HangGuard(child, STOPPED_WITHIN) as guard:
            # The run tells when its parse has begun.
            line = child.stdout.readline()
            while line.startswith("progress") and not line.endswith(" parse\n"):
                line = child.stdout.readline()
            assert line.startswith("progress") and line.endswith(" parse\n"), line
            child.send_signal(signal.SIGINT)
            reports = [line]
            while (line := child.stdout.readline()).startswith("progress"):
                reports.append(line)
            rest = [line, child.stdout.readline(), child.stdout.readline()]
        assert not guard.fired, f"hang guard: the child was killed after {STOPPED_WITHIN} s"
        assert rest[0] == f"raised {expected}\n", (rest, child.stderr.read() if child.poll() is not None else "")
        # The signal landed inside the parse: it was under way, files still to do.
        last = reports[-1].split()
        assert last[3] == "parse" and int(last[1]) < int(last[2]), reports
        # Only the main thread is left, in Python and in the kernel.
        assert rest[1] == "threads 1 0\n"
        assert rest[2] == "again ['f', 'g']\n"
        assert child.wait(timeout=60) == 0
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
