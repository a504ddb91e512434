"""Files that need more memory than the process can have.

Each case runs in a child interpreter under an address-space limit, so that a
regression fails its case (the child dies) instead of taking the machine's
memory: the child must survive, report the file with its cause, and finish
every other file.
"""
import json
import os
import re
import resource
import subprocess
import sys
import textwrap

import pytest
from capped_child import CAP_ABOVE_THE_MODULE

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
WORKER_STACK = 8 * MiB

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


ANALYZE_OR_ERROR = """
    import json, sys, vux
    try:
        g = vux.analyze(sys.argv[1], jobs=int(sys.argv[2]), entry_nodes=False)
        print(json.dumps({"callables": sorted(c.qualified_name for c in g.callables),
                          "errored": g.metrics.files_errored, "skipped": g.metrics.files_skipped,
                          "notices": list(g.notices)}))
    except vux.VuxError as e:
        print(json.dumps({"error": str(e)}))
"""

# The notice that names the files too large for the run's memory budget: the files
# with their causes, "[(path, cause)]", and the budget.
TOO_LARGE_FOR_MEMORY = re.compile(r"vux: (\d+) file\(s\) skipped as too large for the run's memory budget of (\d+) MiB:\n"
                                  r"((?:  .*\n)+)  the budget is half the memory the process could have when the "
                                  r"analysis started: a higher address-space limit \(ulimit -v\), a larger memory limit "
                                  r"of its control group or more free memory raises it")


def too_large_for_memory(notices):
    found = [m for m in map(TOO_LARGE_FOR_MEMORY.fullmatch, notices) if m]
    assert len(found) <= 1, notices
    if not found:
        return [], None
    files = [line[2:].split(": ", 1) for line in found[0].group(3).splitlines()]
    assert int(found[0].group(1)) == len(files), found[0].group(0)
    return files, int(found[0].group(2))


# Such a file used to be listed as a parse error and the run went on to exit 0
# without it, at one worker count and not at another; then it failed the whole run.
# A file that cannot be held even alone is now that file's loss: skipped as too large
# for memory, named with its cause, and the rest of the tree is analysed.
@pytest.mark.parametrize("name,text,room", TOO_LARGE, ids=[name for name, _, _ in TOO_LARGE])
@pytest.mark.parametrize("jobs", [1, 2])
def test_a_file_too_large_for_the_process_is_skipped_and_the_rest_analysed(tmp_path, name, text, room, jobs):
    (tmp_path / name).write_bytes(text)
    (tmp_path / "ok.py").write_text(GOOD)
    cap = mapped_bytes_of_a_fresh_child() + jobs * WORKER_STACK + room
    out = json.loads(run_capped(ANALYZE_OR_ERROR, cap, tmp_path, jobs))
    assert "error" not in out, out
    assert out["callables"] == ["ok.f", "ok.g"], out
    assert (out["errored"], out["skipped"]) == (0, 1), out
    files, budget = too_large_for_memory(out["notices"])
    assert [path for path, _ in files] == [str(tmp_path / name)], out["notices"]
    assert re.fullmatch(r"(out of memory while (reading|parsing|extracting)|parse stopped after its memory limit of "
                        r"\d+ MiB, the run's memory budget \(its own limit would be \d+ MiB\))"
                        rf"( within the run's memory budget of {budget} MiB)?", files[0][1]), files
    # The control: without the cap the same tree is analysed, the file at its own limit.
    whole = subprocess.run([sys.executable, "-c", textwrap.dedent(ANALYZE_OR_ERROR), str(tmp_path), str(jobs)],
                           capture_output=True, text=True, timeout=600)
    assert whole.returncode == 0, whole.stderr[-2000:]
    assert json.loads(whole.stdout)["callables"] == ["ok.f", "ok.g"], whole.stdout


def test_workers_share_one_memory_budget(tmp_path):
    # Runaway parses that each take about 500 MB within their own limit (they end
    # at their time or memory limit): four at once do not fit where one does, so
    # they wait for each other, and every worker count gives what one worker gives.
    for i in range(4):
        (tmp_path / f"h{i}.c").write_text("%w(" * 6667)
    (tmp_path / "ok.py").write_text(GOOD)
    # Room for a budget above each parse's own limit at either worker count: a
    # parse the budget stopped short of its own limit would fail the run (see above).
    one = analyze_capped(tmp_path, 1, room=1700 * MiB)
    four = analyze_capped(tmp_path, 4, room=1700 * MiB)
    assert one == four
    assert one["errored"] == 4, one
    assert one["callables"] == ["ok.f", "ok.g"], one


def small_tree(root, files=24):
    root.mkdir()
    for i in range(files):
        (root / f"m{i}.py").write_text(f"def f{i}():\n    g{i}()\n\ndef g{i}():\n    pass\n")
    return root


def run_capped(code, cap, *args, timeout=300):
    """Runs `code` in a child limited to `cap` bytes of address space; its output."""
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (cap, cap))

    out = subprocess.run([sys.executable, "-c", textwrap.dedent(code), *map(str, args)], capture_output=True,
                         text=True, preexec_fn=limit, timeout=timeout)
    assert out.returncode == 0, (out.returncode, out.stderr[-2000:])
    return out.stdout


# A run's workers used to be joined after `analyze` had returned, and the next run
# started its own beside their stacks: room for one pool was not room enough.
REPEATED = """
    import sys, vux
    edges = [len(vux.analyze(sys.argv[1], jobs=8, entry_nodes=False).edges) for _ in range(10)]
    print(edges)
"""

CONCURRENT = """
    import sys, threading, vux
    results, errors = [None, None], []
    def one(i):
        try:
            g = vux.analyze(sys.argv[1], jobs=8, entry_nodes=False)
            results[i] = (len(g.edges), [n for n in g.notices if "worker threads" in n])
        except Exception as e:
            errors.append(repr(e))
    threads = [threading.Thread(target=one, args=(i,)) for i in range(2)]
    for t in threads: t.start()
    for t in threads: t.join()
    print(repr((results, errors)))
"""


def test_ten_runs_in_a_row_fit_where_one_run_fits(tmp_path):
    root = small_tree(tmp_path / "t")
    # The stacks of one pool and its host thread, and room for the rest; not twice that.
    cap = mapped_bytes_of_a_fresh_child() + 9 * WORKER_STACK + 768 * MiB
    out = run_capped(REPEATED, cap, root)
    assert out.strip() == str([24] * 10)


def test_two_runs_at_once_under_one_cap_both_finish(tmp_path):
    root = small_tree(tmp_path / "t")
    # Room for one full pool and only part of a second: the run that cannot have all
    # its workers runs with those it got, and says so.
    cap = mapped_bytes_of_a_fresh_child() + 2 * WORKER_STACK + 9 * WORKER_STACK + 768 * MiB
    results, errors = eval(run_capped(CONCURRENT, cap, root))
    assert errors == []
    assert [edges for edges, _ in results] == [24, 24]
    for _, short in results:
        assert all(n.startswith("vux: only ") and n.endswith(" of 8 worker threads could be started "
                                                             "(Resource temporarily unavailable); the run went on with "
                                                             + n.split()[2]) for n in short), short


# Every call site through a base pointer reaches every override: the edges grow as
# their product, past what the child may map.
def virtual_fanout(overrides, sites):
    classes = "".join(f"struct D{i} : Base {{ void f() override; }};\nvoid D{i}::f() {{}}\n" for i in range(overrides))
    calls = "".join(f"void call{i}(Base* b) {{ b->f(); }}\n" for i in range(sites))
    return "struct Base { virtual void f(); };\nvoid Base::f() {}\n" + classes + calls


DISPATCH = """
    import sys, vux
    try:
        vux.analyze(sys.argv[1], jobs=2, entry_nodes=False, dynamic_dispatch=True)
        print("finished")
    except vux.VuxError as e:
        print("VuxError:", e)
"""


def test_running_out_of_memory_in_dispatch_names_the_stage_and_its_size(tmp_path):
    root = tmp_path / "t"
    root.mkdir()
    (root / "v.cpp").write_text(virtual_fanout(3000, 3000))
    cap = mapped_bytes_of_a_fresh_child() + 3 * WORKER_STACK + 384 * MiB
    out = run_capped(DISPATCH, cap, root).strip()
    # It runs out while linking the sites or while merging what they made: both say how many.
    assert out.startswith("VuxError: out of memory in resolve::cross-file, "), out
    assert re.search(r"linking \d+ virtual call site\(s\) to up to 3000 override\(s\) each \(\d+ edge\(s\) made\)",
                     out), out


def test_a_file_past_the_runs_memory_budget_is_skipped_saying_so(tmp_path):
    # A machine with little memory to spare gives the run a small budget, which caps
    # the file's own limit: the file is skipped, named with both figures, and the
    # rest of the tree is analysed.
    (tmp_path / "b.json").write_bytes(b'{"openapi": "3.0.0", "x": ' + b"{" * 1_000_000)
    (tmp_path / "ok.py").write_text(GOOD)
    cap = mapped_bytes_of_a_fresh_child() + 2 * WORKER_STACK + 128 * MiB
    out = json.loads(run_capped(ANALYZE_OR_ERROR, cap, tmp_path, 1))
    assert out.get("callables") == ["ok.f", "ok.g"], out
    files, budget = too_large_for_memory(out["notices"])
    own_limit = (512 * MiB + 320 * 1_000_026) >> 20
    assert len(files) == 1 and files[0][0] == str(tmp_path / "b.json"), out["notices"]
    m = re.fullmatch(r"parse stopped after its memory limit of (\d+) MiB, "
                     rf"the run's memory budget \(its own limit would be {own_limit} MiB\)", files[0][1])
    assert m and int(m.group(1)) == budget < own_limit, files
    summary = [n for n in out["notices"] if " files, " in n]
    assert " skipped (1 too-large-for-memory);" in summary[0], summary


# --- small caps, many threads, runs at once ------------------------------------------

ONE_FILE = """
    import json, sys, vux
    g = vux.analyze(sys.argv[1], jobs=int(sys.argv[2]), entry_nodes=False)
    print(json.dumps({"callables": sorted(c.qualified_name for c in g.callables), "edges": len(g.edges),
                      "jobs": g.jobs}))
"""


# Every analysis used to reserve 1.8 GB or more (a 128 MiB stack per thread and a 1 GiB
# allocator arena): under a 1.5 GB cap the pool could not be built, under 1.2 GB the run
# ran out of memory.
@pytest.mark.parametrize("cap", [1_000_000_000, 1_500_000_000], ids=["1.0GB", "1.5GB"])
@pytest.mark.parametrize("jobs", [1, 8])
def test_a_one_file_tree_analyses_under_a_small_address_space_cap(tmp_path, cap, jobs):
    (tmp_path / "m.py").write_text(GOOD)
    out = json.loads(run_capped(ONE_FILE, cap, tmp_path, jobs))
    assert out["callables"] == ["m.f", "m.g"], out
    assert out["edges"] == 1, out
    assert 1 <= out["jobs"] <= jobs, out


# For the children that compare a graph with another run's: its JSON without the
# timings, which no two runs share.
STRIP_TIMINGS = """
    def strip(x):
        if isinstance(x, dict):
            return {k: strip(v) for k, v in x.items() if not k.endswith("_ms")}
        if isinstance(x, list):
            return [strip(v) for v in x]
        return re.sub(r" \\([0-9.]+ ms\\)", "", x) if isinstance(x, str) else x
"""

EIGHT_AT_ONCE = """
    import json, re, sys, threading, vux
""" + STRIP_TIMINGS + """
    def run():
        return json.dumps(strip(json.loads(vux.analyze(sys.argv[1], jobs=8, entry_nodes=False).to_json())))
    serial = run()
    results, errors = [None] * 8, []
    def one(i):
        try:
            results[i] = run()
        except Exception as e:
            errors.append(repr(e))
    threads = [threading.Thread(target=one, args=(i,)) for i in range(8)]
    for t in threads: t.start()
    for t in threads: t.join()
    print(json.dumps({"errors": errors, "equal": [r == serial for r in results], "edges": serial.count('"src"')}))
"""


# One to five of eight used to fail in every round: each took its threads' reservations
# whatever the others held. Now they take turns, and each gives what it gives alone.
def test_eight_analyses_at_once_under_an_8gb_cap_equal_their_serial_runs(tmp_path):
    root = small_tree(tmp_path / "t", files=60)
    (root / "lib.c").write_text("static int h(void) { return 1; }\nint k(void) { return h(); }\n")
    (root / "app.js").write_text("function a() { b(); }\nfunction b() {}\n")
    out = json.loads(run_capped(EIGHT_AT_ONCE, 8_000_000_000, root, timeout=600))
    assert out["errors"] == [], out
    assert out["equal"] == [True] * 8, out
    assert out["edges"] >= 62, out


THREADS_WHILE_RUNNING = """
    import json, sys, threading, vux
    def threads():
        return next(int(l.split()[1]) for l in open("/proc/self/status") if l.startswith("Threads:"))
    before, seen, done = threads(), [], threading.Event()
    def sample():
        while not done.is_set():
            seen.append(threads())
    sampler = threading.Thread(target=sample)
    sampler.start()
    g = vux.analyze(sys.argv[1], jobs=int(sys.argv[2]), entry_nodes=False)
    done.set()
    sampler.join()
    print(json.dumps({"before": before + 1, "most": max(seen), "jobs": g.jobs,
                      "notices": [n for n in g.notices if " CPUs can use" in n], "edges": len(g.edges)}))
"""


def usable_cpus():
    return min(os.sysconf("SC_NPROCESSORS_ONLN"), len(os.sched_getaffinity(0)))


# `jobs` once started that many threads whatever the tree: 5,003 for one file. (65,535 is
# the largest count `jobs` takes, as --jobs; above it is a range error.)
@pytest.mark.parametrize("jobs", [5000, 65_535])
def test_jobs_past_the_bound_start_no_more_threads_than_the_work_needs(tmp_path, jobs):
    (tmp_path / "m.py").write_text(GOOD)
    out = json.loads(run_capped(THREADS_WHILE_RUNNING, 8_000_000_000, tmp_path, jobs))
    cpus = usable_cpus()
    assert out["edges"] == 1, out
    assert out["jobs"] == 2 * cpus, out
    assert out["notices"] == [f"vux: jobs {jobs} is more than {cpus} CPUs can use; "
                              f"the run took at most {2 * cpus} workers"], out
    # The host, the walk, two workers (the run's and one for the file) and the thread
    # that joins them.
    assert out["most"] - out["before"] <= 5, out


SPAWN_REFUSED = """
    import resource, sys, vux
    try:
        vux.analyze(sys.argv[1], node_ids="neither")  # the allocator set up, no thread started
    except ValueError:
        pass
    mapped = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
    # Too little for the host thread's stack: nothing else of the call maps new memory.
    resource.setrlimit(resource.RLIMIT_AS, (mapped + (1 << 20), resource.RLIM_INFINITY))
    try:
        vux.analyze(sys.argv[1])
        print("analysed")
    except vux.VuxError as e:
        print("VuxError:", e)
    except BaseException as e:
        print(type(e).__name__ + ":", e)
"""


# A refused host thread raised RuntimeError, which code that catches VuxError let escape.
def test_a_host_thread_that_cannot_start_is_a_vux_error(tmp_path):
    (tmp_path / "m.py").write_text(GOOD)
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(SPAWN_REFUSED), str(tmp_path)],
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr[-2000:]
    assert re.fullmatch(r"VuxError: spawning the analysis host thread: Resource temporarily unavailable "
                        r"\(the process has reached its limit of threads or its address-space limit of \d+ bytes\)",
                        out.stdout.strip()), out.stdout


PINNED = """
    import json, os, sys, vux
    cpus = sorted(os.sched_getaffinity(0))
    os.sched_setaffinity(0, cpus[:int(sys.argv[2])])
    out = {}
    for jobs in (5000, 0):
        g = vux.analyze(sys.argv[1], jobs=jobs, entry_nodes=False)
        out[jobs] = {"jobs": g.jobs, "notices": [n for n in g.notices if " CPUs can use" in n]}
    print(json.dumps(out))
"""


# Pinned to fewer CPUs than the machine has (`taskset -c 0-3`), the bound and the
# automatic count used to read the machine's: 16 workers on 4 CPUs of 8.
def test_the_jobs_bound_and_the_automatic_count_read_the_cpu_affinity(tmp_path):
    (tmp_path / "m.py").write_text(GOOD)
    cpus = usable_cpus()
    for pinned in sorted({1, min(2, cpus), cpus}):
        out = json.loads(subprocess.run([sys.executable, "-c", textwrap.dedent(PINNED), str(tmp_path), str(pinned)],
                                        capture_output=True, text=True, check=True, timeout=120).stdout)
        assert out["5000"] == {"jobs": 2 * pinned,
                               "notices": [f"vux: jobs 5000 is more than {pinned} CPUs can use; "
                                           f"the run took at most {2 * pinned} workers"]}, (pinned, out)
        # Half the usable cores, at least one.
        assert 1 <= out["0"]["jobs"] <= max(1, pinned // 2), (pinned, out)
        assert out["0"]["notices"] == [], out


# --- runs that take turns under a cap ------------------------------------------------

AT_ONCE_ROUNDS = """
    import json, re, sys, threading, time, vux
    tree, threads_per_round, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    threading.stack_size(1 << 20)  # room for the interpreter's own threads under a small cap
""" + STRIP_TIMINGS + """
    def run():
        return json.dumps(strip(json.loads(vux.analyze(tree, jobs=1, entry_nodes=False).to_json())))
    serial = run()
    counts = {"calls": 0, "most_at_once": 0, "returned": 0, "equal": 0, "vux_error": 0, "other": []}
    for _ in range(rounds):
        results = []
        def one():
            try:
                results.append("equal" if run() == serial else "different")
            except vux.VuxError as e:
                results.append("vux_error" if str(e) else "empty VuxError")
            except BaseException as e:
                results.append(type(e).__name__ + ": " + str(e))
        threads = []
        for _ in range(threads_per_round):
            t = threading.Thread(target=one, daemon=True)
            try:
                t.start()
            except RuntimeError:  # the interpreter's own thread: no call was made
                continue
            threads.append(t)
        counts["calls"] += len(threads)
        counts["most_at_once"] = max(counts["most_at_once"], len(threads))
        # The way out of a hang: a round whose calls have not all returned in a
        # minute is counted as such and the child ends.
        end = time.monotonic() + 60
        for t in threads:
            t.join(max(0, end - time.monotonic()))
        if any(t.is_alive() for t in threads):
            break
        counts["returned"] += len(results)
        for r in results:
            if r in ("equal", "vux_error"):
                counts[r] += 1
            else:
                counts["other"].append(r)
    print(json.dumps(counts))
"""


def thirty_file_tree(root):
    root.mkdir()
    for i in range(30):
        (root / f"m{i}.py").write_text(f"def f{i}():\n    g{i}()\n\ndef g{i}():\n    pass\n\n"
                                       f"class C{i}:\n    def m(self):\n        return f{i}()\n")
    return root


# Analyses that waited for their turn counted as running and their threads held the
# room: once all waited, none ended (four at 2 GB hung in every try, only two of four
# calls returned). Now a waiting run holds nothing and one always goes.
@pytest.mark.parametrize("cap", [1_000_000_000, 2_000_000_000], ids=["1GB", "2GB"])
def test_analyses_at_once_under_a_cap_all_return_equal_to_serial_or_a_vux_error(tmp_path, cap):
    root = thirty_file_tree(tmp_path / "t")
    out = json.loads(run_capped(AT_ONCE_ROUNDS, cap, root, 8, 3, timeout=400))
    # How many of the interpreter's threads start under the cap is the machine's
    # affair; every round makes a call, and some round makes several at once.
    assert out["calls"] >= 3 and out["most_at_once"] >= 2, out
    assert out["returned"] == out["calls"], out
    assert out["other"] == [], out
    assert out["equal"] + out["vux_error"] == out["calls"], out
    assert out["equal"] >= 1, out


CAPPED_ONE_FILE = """
    import json, sys, vux
""" + CAP_ABOVE_THE_MODULE + """
    cap = cap_above_the_module(int(sys.argv[2]))
    try:
        g = vux.analyze(sys.argv[1], entry_nodes=False)
        print(json.dumps({"edges": len(g.edges), "cap": cap}))
    except vux.VuxError as e:
        print(json.dumps({"error": str(e), "cap": cap}))
"""


# A one-file run passed or failed by where the C library's per-thread heaps landed:
# 350, 400, 475 MB passed and 375, 450, 500 MB failed. Short of room, the run now
# starts no thread for its walk, and from what it needs on every cap passes.
def test_a_one_file_run_passes_at_every_cap_above_what_it_needs(tmp_path):
    (tmp_path / "m.py").write_text(GOOD)
    outcomes = []
    for room in [*range(100 * MiB, 336 * MiB, 50 * MiB), *range(336 * MiB, 540 * MiB, 24 * MiB)]:
        out = subprocess.run([sys.executable, "-c", textwrap.dedent(CAPPED_ONE_FILE), str(tmp_path), str(room)],
                             capture_output=True, text=True, timeout=120)
        assert out.returncode == 0, (room >> 20, out.returncode, out.stderr[-2000:])
        result = json.loads(out.stdout.splitlines()[-1])
        if "error" in result:
            # Short of it, the error says so and names the limit.
            assert re.search(rf"(memory|Resource temporarily unavailable).* address-space limit of {result['cap']} "
                             rf"bytes", result["error"]), result
        else:
            assert result["edges"] == 1, result
        outcomes.append((room >> 20, "error" not in result))
    # A host, a worker and the least room of a run beside the module (336 MiB) are
    # what it needs: from there every cap passes. Below it, where the C library's
    # per-thread heaps land decides, and a failure is the named error above.
    assert all(ok for room, ok in outcomes if room >= 336), outcomes


EXIT_DURING_A_RUN = """
    import os, sys, threading, time, vux
    root, where = sys.argv[1], sys.argv[2]
    started = threading.Event()
    def progress(done, total, stage):
        if (where == "walk" and total > 0) or (where == "parse" and done > 0):
            started.set()
    def run():
        try:
            vux.analyze(root, progress=progress)
        except vux.VuxError as e:
            print("VuxError:", e, flush=True)
        started.set()
    class SlowToGo:
        def __del__(self, sleep=time.sleep):
            sleep(0.5)
    # Goes with the modules, once finalisation has begun: the thread that waits for
    # the run asks for the interpreter's lock meanwhile.
    sys.modules["slow_to_go"] = SlowToGo()
    # The analysis runs on a daemon thread; the interpreter exits once it is under way.
    threading.Thread(target=run, daemon=True).start()
    started.wait(60)
    print("exiting", flush=True)
"""


def many_file_tree(root, files):
    for d in range(files // 100):
        sub = root / f"p{d}"
        sub.mkdir(parents=True)
        for i in range(100):
            (sub / f"m{i}.py").write_text(f"def f{i}(x):\n    return g{i}(x)\n\ndef g{i}(x):\n    return x\n")
    return root


# An analysis still running when the interpreter exits used to go on beside its
# finalisation, and the thread waiting for it was ended through a handler that
# swallowed the unwinding: "FATAL: exception not rethrown" (SIGABRT) in every exit
# here, in 2 of 30 without the slow finaliser. It is now cancelled and joined first.
@pytest.mark.parametrize("where", ["walk", "parse"])
def test_the_interpreter_exits_cleanly_during_an_analysis(tmp_path, where):
    root = many_file_tree(tmp_path / "t", 3000)
    for _ in range(3):
        out = subprocess.run([sys.executable, "-c", textwrap.dedent(EXIT_DURING_A_RUN), str(root), where],
                             capture_output=True, text=True, timeout=120)
        assert out.returncode == 0, (out.returncode, out.stderr[-2000:])
        assert out.stderr == "", out.stderr[-2000:]
        assert "exiting" in out.stdout, out.stdout


EXIT_WHILE_IN_LINE = """
    import sys, threading, time, vux
""" + CAP_ABOVE_THE_MODULE + """
    root = sys.argv[1]
    cap_above_the_module(900 << 20)  # room for one run at a time: the others wait for their turn
    threading.stack_size(1 << 20)
    results = []
    def run():
        try:
            results.append(len(vux.analyze(root, jobs=1).edges))
        except vux.VuxError as e:
            results.append(str(e))
    class SlowToGo:
        def __del__(self, sleep=time.sleep):
            sleep(0.5)
    sys.modules["slow_to_go"] = SlowToGo()  # a finalisation long enough for the waiting threads to look
    for _ in range(4):
        threading.Thread(target=run, daemon=True).start()
    time.sleep(0.5)
    print("exiting with", len(results), "of 4 returned", flush=True)
"""


# Runs waiting in line for their turn when the interpreter exits leave it, and the
# one under way is cancelled: the exit neither hangs nor crashes.
def test_the_interpreter_exits_cleanly_while_analyses_wait_for_their_turn(tmp_path):
    root = many_file_tree(tmp_path / "t", 2000)
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(EXIT_WHILE_IN_LINE), str(root)],
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, (out.returncode, out.stderr[-2000:])
    assert out.stderr == "", out.stderr[-2000:]
    assert "exiting with" in out.stdout, out.stdout


OUT_OF_MEMORY_AT_THE_BOUNDARY = """
    import resource, sys, vux
""" + CAP_ABOVE_THE_MODULE + """
    paths = ["/" + "x" * 200] * 2_000_000  # one str, two million times: cheap for Python
    cap = cap_above_the_module(48 << 20)
    try:
        vux.analyze(paths)  # four hundred MB of C++ copies
        print("analysed")
    except vux.VuxError as e:
        print("VuxError:", cap, e)
    except BaseException as e:
        print(type(e).__name__ + ":", e)
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    # The control: with room, the same call gets as far as the paths.
    try:
        vux.analyze(paths[:2])
    except vux.VuxError as e:
        print("VuxError:", e)
"""


# An allocation that failed in the module, outside the run, came out as a bare
# MemoryError with no message.
def test_an_allocation_failure_in_the_module_is_a_vux_error_naming_the_limit():
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(OUT_OF_MEMORY_AT_THE_BOUNDARY)],
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr[-2000:]
    capped, control = out.stdout.strip().splitlines()
    m = re.fullmatch(r"VuxError: (\d+) out of memory under the address-space limit of (\d+) bytes", capped)
    assert m and m.group(1) == m.group(2), capped
    assert control == f"VuxError: input path does not exist: /{'x' * 200}", control


FORK_DURING_A_RUN = """
    import os, sys, threading, time, vux
""" + CAP_ABOVE_THE_MODULE + """
    big, small = sys.argv[1], sys.argv[2]
    # Room for the run under way and the least of one more, not for two full runs.
    cap_above_the_module(1200 << 20)
    parsing = threading.Event()
    def progress(done, total, stage):
        if done > 0:
            parsing.set()
    def run():
        try:
            vux.analyze(big, jobs=2, progress=progress)
        except vux.VuxError:
            pass
        parsing.set()
    threading.Thread(target=run, daemon=True).start()
    parsing.wait(60)
    child = os.fork()
    if child == 0:
        try:
            code = 0 if len(vux.analyze(small, jobs=1).edges) == 1 else 1
        except vux.VuxError:
            code = 2
        os._exit(code)
    deadline = time.monotonic() + 60  # the way out of a child that waits forever
    while time.monotonic() < deadline:
        pid, status = os.waitpid(child, os.WNOHANG)
        if pid:
            print("child", os.waitstatus_to_exitcode(status), flush=True)
            break
        time.sleep(0.05)
    else:
        os.kill(child, 9)
        os.waitpid(child, 0)
        print("child waited forever", flush=True)
"""


# A child forked while a run was under way kept the parent's record of it, whose
# threads it does not have: under a cap its own run waited for that run to end.
def test_a_child_forked_during_a_run_analyses_on_its_own(tmp_path):
    big = many_file_tree(tmp_path / "big", 3000)
    (tmp_path / "small").mkdir()
    (tmp_path / "small" / "m.py").write_text(GOOD)
    out = subprocess.run([sys.executable, "-W", "ignore::DeprecationWarning", "-c",
                          textwrap.dedent(FORK_DURING_A_RUN), str(big), str(tmp_path / "small")],
                         capture_output=True, text=True, timeout=180)
    assert out.returncode == 0, (out.returncode, out.stderr[-2000:])
    assert out.stdout.strip() == "child 0", (out.stdout, out.stderr[-2000:])
