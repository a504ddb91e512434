"""A file too large for the run's memory costs that file; runs that fit alone fit together.

Each case runs in a child interpreter that caps its own address space after importing
vux, so that whatever the cap breaks breaks the child: a signal shows as a negative
return code, a hang as the test's timeout.
"""
import json
import re
import subprocess
import sys
import textwrap

import pytest
from capped_child import CAP_ABOVE_THE_MODULE

MiB = 1 << 20

# Just under the walk's size bound (25 MiB), on one line, one statement per four
# bytes: its tree needs far more than any budget below gives, so the parse always
# stops at the budget, short of its own limit.
HUGE_BYTES = 24_000_000
OWN_LIMIT_MIB = (512 * MiB + 320 * HUGE_BYTES) >> 20

ORDINARY = {
    "src/a.py": "from b import helper\n\ndef run():\n    helper()\n    local()\n\ndef local():\n    pass\n",
    "src/b.py": "def helper():\n    return other()\n\ndef other():\n    return 1\n",
    "src/c.js": "function start() { finish(); }\nfunction finish() {}\n",
}


def write_tree(root, huge_name):
    for name, text in ORDINARY.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_text(text)
    (root / "big").mkdir()
    (root / "big" / huge_name).write_text("f();" * (HUGE_BYTES // 4))
    # The control leaves the huge file out by an ignore rule.
    (root.parent / "leave-out").write_text(huge_name + "\n")
    return root


GRAPH_OF = """
    def graph_of(g):
        return {"callables": sorted(c.qualified_name for c in g.callables),
                "edges": sorted([e.src, e.dst] for e in g.edges)}
"""

SKIP_UNDER_A_CAP = """
    import json, resource, sys, vux
""" + CAP_ABOVE_THE_MODULE + GRAPH_OF + """
    root, leave_out, room, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    cap_above_the_module(room)
    try:
        g = vux.analyze(root, jobs=jobs, entry_nodes=False)
        m = g.metrics
        out = {"graph": graph_of(g), "files": sorted(str(f.path) for f in g.files), "notices": list(g.notices),
               "analyzed": m.files_analyzed, "skipped": m.files_skipped, "errored": m.files_errored,
               "document_files": len(json.loads(g.to_json())["files"])}
    except vux.VuxError as e:
        out = {"error": str(e)}
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    out["control"] = graph_of(vux.analyze(root, jobs=jobs, entry_nodes=False, ignore_file=leave_out))
    print(json.dumps(out))
"""


# The run used to fail whole ("out of memory in run::per-file, …/one_line.py: parse
# stopped after its memory limit of N MiB, the run's memory budget …"): now the file
# is skipped with a status of its own, named once with the budget and how to raise
# it, and the rest of the graph is what the tree gives without it, at every worker count.
@pytest.mark.parametrize("huge_name,room", [("one_line.py", 1024 * MiB), ("one_line.js", 2048 * MiB)],
                         ids=["py-1GiB", "js-2GiB"])
@pytest.mark.parametrize("jobs", [1, 4])
def test_a_file_too_large_for_the_budget_is_skipped_and_the_rest_is_analysed(tmp_path, huge_name, room, jobs):
    root = write_tree(tmp_path / "t", huge_name)
    huge = root / "big" / huge_name
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(SKIP_UNDER_A_CAP), str(root),
                          str(tmp_path / "leave-out"), str(room), str(jobs)],
                         capture_output=True, text=True, timeout=600)
    assert out.returncode == 0, (out.returncode, out.stderr[-2000:])
    got = json.loads(out.stdout)
    assert "error" not in got, got
    # The graph of the rest: what the tree gives with the file left out, and not empty.
    assert got["graph"] == got["control"], got
    assert {"a.run", "b.helper", "start"} <= set(got["graph"]["callables"]), got["graph"]
    assert len(got["graph"]["edges"]) >= 3, got["graph"]
    assert str(huge) not in got["files"] and len(got["files"]) == 3, got["files"]
    assert got["document_files"] == 3, got
    # Skipped, not errored: nothing is wrong with the file but its size for this budget.
    assert (got["analyzed"], got["skipped"], got["errored"]) == (3, 1, 0), got
    summary = [n for n in got["notices"] if re.match(r"vux: \d+ files, ", n)]
    assert len(summary) == 1 and " skipped (1 too-large-for-memory);" in summary[0], summary
    named = [n for n in got["notices"] if str(huge) in n]
    assert len(named) == 1, got["notices"]
    m = re.fullmatch(
        r"vux: 1 file\(s\) skipped as too large for the run's memory budget of (\d+) MiB:\n"
        rf"  {re.escape(str(huge))}: parse stopped after its memory limit of (\d+) MiB, the run's memory budget "
        rf"\(its own limit would be {OWN_LIMIT_MIB} MiB\)\n"
        r"  the budget is half the memory the process could have when the analysis started: a higher "
        r"address-space limit \(ulimit -v\), a larger memory limit of its control group or more free memory "
        r"raises it", named[0])
    assert m, named[0]
    assert m.group(1) == m.group(2) and int(m.group(1)) < room >> 20, named[0]
    assert not any(n.startswith("vux: ") and "not analyzed" in n for n in got["notices"]), got["notices"]
