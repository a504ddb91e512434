"""Files that need more memory than the process can have.

Each case runs in a child interpreter under an address-space limit, so that a
regression fails its case (the child dies) instead of taking the machine's
memory: the child must survive, report the file with its cause, and finish
every other file.
"""
import json
import os
import resource
import subprocess
import sys
import textwrap

import pytest

GOOD = "def f():\n    g()\n\ndef g():\n    pass\n"

ANALYZE = """
    import json, re, sys, vux
    g = vux.analyze(sys.argv[1], jobs=int(sys.argv[2]), entry_nodes=False)
    m = g.metrics
    summary = [n for n in g.notices if n.startswith("vux: ") and " files, " in n]
    print(json.dumps({"analyzed": m.files_analyzed, "skipped": m.files_skipped, "errored": m.files_errored,
                      "callables": sorted(c.qualified_name for c in g.callables),
                      "edges": m.edges, "summary": re.sub(r" \\([0-9.]+ ms\\)", "", summary[0] if summary else "")}))
"""


def mapped_bytes_of_a_fresh_child():
    """The address space a child has mapped once vux has run on a small tree."""
    code = """
        import os, sys, tempfile, vux
        d = tempfile.mkdtemp()
        open(os.path.join(d, "m.py"), "w").write("def f():\\n    pass\\n")
        vux.analyze(d, jobs=1)
        print(int(open("/proc/self/statm").read().split()[0]) * os.sysconf("SC_PAGE_SIZE"))
    """
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                         check=True, timeout=120)
    return int(out.stdout)


def analyze_capped(root, jobs, room):
    """Analyses `root` in a child allowed `room` bytes beyond what it maps for a small run and
    what the stacks of its workers take."""
    cap = mapped_bytes_of_a_fresh_child() + jobs * WORKER_STACK + room

    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (cap, cap))

    out = subprocess.run([sys.executable, "-c", textwrap.dedent(ANALYZE), str(root), str(jobs)],
                         capture_output=True, text=True, preexec_fn=limit, timeout=600)
    assert out.returncode == 0, (out.returncode, out.stderr[-2000:])
    return json.loads(out.stdout)


MiB = 1 << 20
WORKER_STACK = 128 * MiB

# Each file's parse would be allowed far more than the child can map (its limit
# grows with the file's size), so the refusal comes first. The runtime used to
# abort the process on it; a C++ allocation that failed in a walker ended the
# whole run with MemoryError.
TOO_LARGE = [
    # An interface description nested millions deep: the runtime aborted the
    # process when refused.
    ("b.json", b'{"openapi": "3.0.0", "x": ' + b"{" * 6_000_000, 512 * MiB),
    # A million one-token statements, each a call: the run ended in MemoryError.
    ("s.ps1", b"f; " * 1_000_000, 128 * MiB),
]


@pytest.mark.parametrize("name,text,room", TOO_LARGE, ids=[name for name, _, _ in TOO_LARGE])
@pytest.mark.parametrize("jobs", [1, 2])
def test_a_file_too_large_for_the_process_fails_alone(tmp_path, name, text, room, jobs):
    (tmp_path / name).write_bytes(text)
    (tmp_path / "ok.py").write_text(GOOD)
    out = analyze_capped(tmp_path, jobs, room=room)
    assert out["callables"] == ["ok.f", "ok.g"], out
    assert out["edges"] >= 1, out
    assert (out["analyzed"], out["errored"]) == (1, 1), out
    assert "(1 parse-error)" in out["summary"], out


def test_workers_share_one_memory_budget(tmp_path):
    # Runaway parses that each take about 500 MB within their own limit (they end
    # at their time or memory limit): four at once do not fit where one does, so
    # they wait for each other, and every worker count gives what one worker gives.
    for i in range(4):
        (tmp_path / f"h{i}.c").write_text("%w(" * 6667)
    (tmp_path / "ok.py").write_text(GOOD)
    one = analyze_capped(tmp_path, 1, room=1024 * MiB)
    four = analyze_capped(tmp_path, 4, room=1024 * MiB)
    assert one == four
    assert one["errored"] == 4, one
    assert one["callables"] == ["ok.f", "ok.g"], one
