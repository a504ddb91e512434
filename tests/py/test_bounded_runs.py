"""Inputs that once kept an analysis running far past its limits.

Each runs in a child interpreter under a CPU-time limit, so a regression fails its
case (the child is killed by SIGXCPU) instead of stalling the suite.
"""
import os
import resource
import subprocess
import sys
import textwrap

import pytest

sys.path.insert(0, os.path.dirname(__file__))
import fuzzing  # noqa: E402


def run_bounded(code, *args, cpu_seconds):
    """Runs `code` in a child interpreter with at most `cpu_seconds` of CPU; its stdout."""
    def limit():
        resource.setrlimit(resource.RLIMIT_CPU, (cpu_seconds, cpu_seconds + 1))

    out = subprocess.run([sys.executable, "-c", textwrap.dedent(code), *map(str, args)], capture_output=True,
                         text=True, preexec_fn=limit, timeout=cpu_seconds * 10 + 60)
    assert out.returncode == 0, (out.returncode, out.stderr[-2000:])
    return out.stdout


ANALYZE_ONE = """
    import json, sys, time, vux
    c = time.process_time()
    g = vux.analyze(sys.argv[1], jobs=1)
    print(json.dumps({"cpu": time.process_time() - c, "status": [f.parse_status for f in g.files],
                      "errored": g.metrics.files_errored}))
"""

# A run of one character, 100 KB long. The external scanners of the first four went
# through the rest of the run at each of its offsets (45 s, 45 s, 27 s and 31 s against a
# limit of 6 s) and are patched to read it once. The CMake and Bash scanners still do, and
# the Swift quote run is quadratic in the runtime's own error recovery: the limit stops
# those.
LONG_RUNS = [
    ("backticks.dart", "`", "linear"),
    ("backticks.scala", "`", "linear"),
    ("brackets.scala", "[", "linear"),
    ("hashes.swift", "#", "linear"),
    ("quotes.swift", '"', "limit"),
    ("blanks.cmake", " ", "limit"),
    ("parens.sh", ")", "limit"),
]


@pytest.mark.parametrize("name,char,kind", LONG_RUNS, ids=[c[0] for c in LONG_RUNS])
def test_a_long_run_of_one_character_stays_within_the_parse_limit(tmp_path, name, char, kind):
    import json

    path = tmp_path / name
    path.write_text(char * 100_000)
    limit = fuzzing.parse_limit_seconds(100_000)
    out = json.loads(run_bounded(ANALYZE_ONE, path, cpu_seconds=int(limit) + 10))
    if kind == "linear":
        assert out["cpu"] < 2.0, out
    else:
        assert out["cpu"] < limit + 1.0, out
        # These runs take about as long as the limit allows: a fast machine finishes the
        # parse (with its errors) just inside it, a slower one is stopped by it.
        assert out["errored"] == 1 or out["status"] == ["error"], out


def test_paths_mode_walks_only_what_can_reach_a_seed(tmp_path):
    # 40 layers of two functions, each calling both of the next layer: 2**40 paths from
    # the top, none of which can reach the isolated seed.
    (tmp_path / "m.py").write_text(layered_module(40) + "\n\ndef seed_alone():\n    pass\n")
    out = run_bounded(
        """
        import sys, vux
        g = vux.analyze(sys.argv[1], filter=["seed_alone"], hops=0, jobs=1)
        print(sorted(c.qualified_name for c in g.callables))
        """,
        tmp_path, cpu_seconds=20)
    assert out == "['m.seed_alone']\n"


def layered_module(layers):
    """`layers` layers of two functions, each calling both functions of the next layer."""
    lines = []
    for i in range(layers):
        for k in range(2):
            body = f"    n{i + 1}_0()\n    n{i + 1}_1()\n" if i < layers - 1 else "    pass\n"
            lines.append(f"def n{i}_{k}():\n{body}")
    return "\n".join(lines)


SIGINT_CHILD = """
    import ctypes, functools, signal, sys, vux
    signal.signal(signal.SIGINT, signal.default_int_handler)
    # The progress goes to the parent as lines, written by the C library: a
    # callback that ran Python code, or Python's own file objects, would run
    # the signal's handler inside the callback, where the run would stop even
    # if it never looked for signals itself.
    report = functools.partial(ctypes.CDLL(None).dprintf, 1, b"progress %d %d %ls\\n")
    try:
        vux.analyze(sys.argv[1], jobs=2, progress=report, **eval(sys.argv[2]))
        print("finished", flush=True)
    except BaseException as e:
        print("raised", type(e).__name__, flush=True)
"""


# The stages that the progress names, in their order.
STAGES = ("setup", "parse", "graph", "resolve", "post-process", "select", "done")


# Stages after the parse that can run for minutes: each reads the cancellation flag
# often. Each row names the stage that the progress reports while it runs.
AFTER_THE_PARSE = [
    # 2**39 paths through a seed in the last layer, each of them kept: hours.
    ("path walk", "m.py", lambda: layered_module(40),
     {"filter": ["n39_0"], "hops": 0, "max_paths": 4_000_000_000}, "select"),
    # Each of 1,200 call sites of a virtual method reaches each of its 4,000 overrides:
    # seconds of linking even on a fast machine, so the signal lands inside it.
    ("override links", "v.cpp",
     lambda: "struct B { virtual void f(); };\n"
     + "".join(f"struct D{i} : B {{ void f() override; }};\nvoid D{i}::f() {{}}\n" for i in range(4000))
     + "".join(f"void call{i}(B* b) {{ b->f(); }}\n" for i in range(1200)),
     {"dynamic_dispatch": True}, "resolve"),
]


@pytest.mark.parametrize("name,file,source,options,stage", AFTER_THE_PARSE, ids=[c[0] for c in AFTER_THE_PARSE])
def test_sigint_stops_a_stage_after_the_parse_promptly(tmp_path, name, file, source, options, stage):
    import signal
    import threading

    (tmp_path / file).write_text(source())
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(SIGINT_CHILD), str(tmp_path), repr(options)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    # The way out of a child that never answers: killed after a minute.
    guard = threading.Timer(60, child.kill)
    guard.start()
    try:
        # The signal goes once the run reports the stage under way.
        reports = []
        while (line := child.stdout.readline()).startswith("progress") and not line.endswith(f" {stage}\n"):
            reports.append(line)
        assert line.endswith(f" {stage}\n"), (reports, line, "the stage was never reported")
        child.send_signal(signal.SIGINT)
        while (line := child.stdout.readline()).startswith("progress"):
            reports.append(line)
        assert guard.is_alive(), "hang guard: the child was killed after a minute"
        assert line == "raised KeyboardInterrupt\n", (line, child.stderr.read() if child.poll() is not None else "")
        # The run stopped in the stage that the signal landed in: no later one was reported.
        assert all(STAGES.index(r.split()[3]) <= STAGES.index(stage) for r in reports), reports
        assert child.wait(timeout=30) == 0
    finally:
        guard.cancel()
        if child.poll() is None:
            child.kill()
            child.wait()


def test_huge_values_are_cut_in_error_texts(tmp_path):
    import json

    import vux

    (tmp_path / "m.py").write_text("def f():\n    pass\n")
    huge_regex = "(" + "a" * 10_000_000
    with pytest.raises(ValueError) as err:
        vux.analyze(str(tmp_path), filter=[huge_regex])
    assert len(str(err.value)) < 1000
    assert "'(" + "a" * 199 + "\u2026'" in str(err.value)
    with pytest.raises(ValueError) as err:
        vux.analyze(str(tmp_path), exclude_regex=[huge_regex])
    assert len(str(err.value)) < 1000

    doc = json.loads(vux.analyze(str(tmp_path)).to_json())
    doc["schema"] = "s" * 20_000_000
    saved = tmp_path / "g.json"
    saved.write_text(json.dumps(doc))
    with pytest.raises(vux.VuxError) as err:
        vux.analyze([], from_graph=str(saved))
    assert len(str(err.value)) < 1000
    assert '"' + "s" * 200 + "\u2026" + '"' in str(err.value)


# Runs that the parse once followed by recursion, as deep as the run is long: error
# recovery over "{-" merges the runtime's stack versions into a chain whose release
# recursed once per link (170,000 pairs took about 16 MiB), and OCaml's scanner recursed
# once per nested comment opener (48 bytes each). A worker has 8 MiB: SIGSEGV. The
# "{-" runs now meet their parse time limit before their parse ends (the release of a
# whole chain is tried without a limit in the parser's own tests): analysed or skipped,
# they end without a signal.
DEEP_RUNS = [
    ("openers.c", ("{-" * 500 + "\n") * 340),
    ("openers.cpp", ("{-" * 500 + "\n") * 340),
    ("comments.ml", "(*" * 200_000),
]


@pytest.mark.parametrize("name,text", DEEP_RUNS, ids=[name for name, _ in DEEP_RUNS])
def test_a_long_run_of_openers_does_not_overflow_a_workers_stack(tmp_path, name, text):
    import json

    path = tmp_path / name
    path.write_text(text)
    out = json.loads(run_bounded(ANALYZE_ONE, path, cpu_seconds=60))
    assert out["status"] in (["ok"], ["error"]) or (out["status"], out["errored"]) == ([], 1), out
