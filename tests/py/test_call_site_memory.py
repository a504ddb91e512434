"""Time and memory of a file that is nothing but call sites.

20 MB of `f();` on one line is five million call sites, every one of them a
call left open. The analysis runs in a child process so that its peak RSS can
be read on its own; a grandchild does the work so that no earlier child of the
test process can raise the figure.

The bounds are set above what the parser alone needs for this file: its own
parse takes about 24 s here (some 5 microseconds a site) and its syntax tree
holds about 750 bytes a site, so the run takes about 36 s and 4.1 GiB in all,
of which the call list alive beside the tree is some 80 bytes a site. The
memory bound catches a return of the wide records or of the list held twice
over while it grows (5.2 GiB). The time, against a tenth of the sites, is a
figure of bench/scaling.
"""
import json
import subprocess
import sys
import textwrap

import pytest

CALLS = 5_000_000
MAX_RSS_BYTES = 4_900 * 1024 * 1024

# Runs the analysis in a child and reports its peak RSS and what it found.
DRIVER = textwrap.dedent(
    """
    import json, resource, subprocess, sys
    work = (
        "import json, sys, vux\\n"
        "g = vux.analyze([sys.argv[1]])\\n"
        "m = g.metrics\\n"
        "print(json.dumps([m.external_calls, len(g.callables), len(g.edges), len(g.files)]))\\n"
    )
    out = subprocess.run([sys.executable, "-c", work, sys.argv[1]], capture_output=True, text=True)
    rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
    print(json.dumps({"rc": out.returncode, "stderr": out.stderr[-2000:], "stdout": out.stdout, "rss": rss}))
    """
)


@pytest.mark.slow
def test_five_million_call_sites_on_one_line_stay_within_memory(tmp_path):
    def run(calls):
        tree = tmp_path / str(calls)
        tree.mkdir()
        (tree / "calls.py").write_bytes(b"f();" * calls)
        out = subprocess.run([sys.executable, "-c", DRIVER, str(tree)], capture_output=True, text=True, check=True)
        return json.loads(out.stdout)

    report = run(CALLS)
    assert report["rc"] == 0, report["stderr"]
    external, callables, edges, files = json.loads(report["stdout"])
    # Every site is at module level, and nothing in the file is named f.
    assert (external, callables, edges, files) == (CALLS, 0, 0, 1)
    assert report["rss"] < MAX_RSS_BYTES, f"peak RSS {report['rss'] / 2**20:.0f} MiB"
