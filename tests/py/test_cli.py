"""The vux command, run as a user runs it: `python -m vux ...` in a child process."""
import inspect
import json
import os
import pathlib
import re
import resource
import signal
import stat
import subprocess
import sys
import textwrap
import time
import warnings

import pytest

import vux
from vux import cli

FORMATS = ("mermaid", "json", "dot", "graphml")

APP = {
    "app/main.py": "from app.util import helper\n\ndef main():\n    helper()\n    unused_local()\n\n"
    "def unused_local():\n    pass\n\nif __name__ == '__main__':\n    main()\n",
    "app/util.py": "def helper():\n    return inner()\n\ndef inner():\n    return 1\n\ndef orphan():\n    return 2\n",
    "app/__init__.py": "",
}


@pytest.fixture
def tree(tmp_path):
    for rel, text in APP.items():
        path = tmp_path / "src" / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return tmp_path / "src"


def run_vux(*args, cwd=None, timeout=120, **kwargs):
    return subprocess.run([sys.executable, "-m", "vux", *map(str, args)], capture_output=True, text=True,
                          cwd=cwd, timeout=timeout, **kwargs)


def steady(notices):
    """The notices without the run's timings, which differ from run to run."""
    return re.sub(r"[\d.]+ ms", "_ ms", notices)


def rendering(graph, fmt):
    return getattr(graph, f"to_{fmt}")()


def without_timings(text, fmt):
    """A JSON document carries each file's parse time, different in every run."""
    if fmt != "json":
        return text

    def clear(node):
        if isinstance(node, dict):
            return {k: 0 if k.endswith("_ms") else clear(v) for k, v in node.items()}
        if isinstance(node, list):
            return [clear(v) for v in node]
        return node

    return clear(json.loads(text))


# ---- what it prints and where ----------------------------------------------------------------


@pytest.mark.parametrize("fmt", FORMATS)
def test_each_format_goes_to_stdout_and_notices_to_stderr(tree, fmt):
    expected = vux.analyze(str(tree))
    out = run_vux(tree, "--format", fmt)
    assert out.returncode == 0, out.stderr
    assert without_timings(out.stdout, fmt) == without_timings(rendering(expected, fmt), fmt)
    assert steady(out.stderr) == steady("".join(n + "\n" for n in expected.notices))
    short = run_vux(tree, "-t", fmt)
    assert without_timings(short.stdout, fmt) == without_timings(out.stdout, fmt)


@pytest.mark.parametrize("fmt", FORMATS)
def test_output_file_holds_the_same_text_as_the_method(tree, tmp_path, fmt):
    target = tmp_path / f"graph.{fmt}"
    out = run_vux(tree, "-t", fmt, "-o", target)
    assert out.returncode == 0, out.stderr
    assert out.stdout == ""
    assert without_timings(target.read_text(), fmt) == without_timings(rendering(vux.analyze(str(tree)), fmt), fmt)


def test_drawing_options_reach_the_rendering(tree, tmp_path):
    graph = vux.analyze(str(tree), locations=True, node_ids="hash")
    cases = [
        (("-t", "mermaid", "--locations", "--node-ids", "hash"), graph.to_mermaid(node_ids="hash", locations=True)),
        (("-t", "dot", "--locations"), graph.to_dot(locations=True)),
        (("-t", "graphml", "--locations"), graph.to_graphml(locations=True)),
        # json has neither setting, but a rollup measured in mermaid uses both
        (("-t", "json", "--locations", "--node-ids", "hash", "--rollup", "1m", "--rollup-format", "mermaid"),
         vux.analyze(str(tree), locations=True, node_ids="hash", rollup="1m").to_json()),
    ]
    for flags, expected in cases:
        fmt = flags[1]
        out = run_vux(tree, *flags)
        assert out.returncode == 0, (flags, out.stderr)
        assert without_timings(out.stdout, fmt) == without_timings(expected, fmt), flags
        target = tmp_path / "g.out"
        assert run_vux(tree, *flags, "-o", target).returncode == 0
        assert without_timings(target.read_text(), fmt) == without_timings(expected, fmt), flags


# ---- Graph.write, behind -o --------------------------------------------------------------------


def test_write_gives_the_methods_text(tree, tmp_path):
    graph = vux.analyze(str(tree))
    cases = [
        ({}, graph.to_mermaid()),
        ({"format": "mermaid", "node_ids": "hash", "locations": True}, graph.to_mermaid(node_ids="hash", locations=True)),
        ({"format": "json"}, graph.to_json()),
        ({"format": "dot"}, graph.to_dot()),
        ({"format": "dot", "locations": True}, graph.to_dot(locations=True)),
        ({"format": "graphml", "locations": True}, graph.to_graphml(locations=True)),
    ]
    target = tmp_path / "out"
    for kwargs, expected in cases:
        target.write_text("x" * 100_000)  # a longer file is cut to the new text
        graph.write(target, **kwargs)  # a pathlib.Path, like open()
        assert target.read_text() == expected, kwargs
        graph.write(str(target), **kwargs)
        assert target.read_text() == expected, kwargs


def test_write_refuses_bad_arguments_and_names_the_path_it_cannot_write(tree, tmp_path):
    graph = vux.analyze(str(tree))
    refused = [
        ({"format": "svg"}, ValueError, "format must be 'mermaid', 'json', 'dot' or 'graphml', got \"svg\""),
        ({"format": "dot", "node_ids": "short"}, ValueError, "node_ids applies to format='mermaid' only"),
        ({"format": "json", "locations": True}, ValueError, "locations does not apply to format='json'"),
        ({"node_ids": "long"}, ValueError, "unknown node-id scheme"),
        ({"format": None}, TypeError, "cannot be converted to 'str'"),
        ({"locations": 1}, TypeError, "cannot be converted to 'bool'"),
    ]
    for kwargs, error, text in refused:
        with pytest.raises(error) as err:
            graph.write(tmp_path / "never", **kwargs)
        assert text in str(err.value), kwargs
        assert not (tmp_path / "never").exists(), kwargs
    with pytest.raises(FileNotFoundError) as err:
        graph.write(tmp_path / "no" / "dir" / "g.json", format="json")
    assert err.value.filename == str(tmp_path / "no" / "dir" / "g.json")
    with pytest.raises(IsADirectoryError) as err:
        graph.write(tmp_path, format="json")
    assert err.value.filename == str(tmp_path)
    if os.path.exists("/dev/full"):
        with pytest.raises(OSError) as err:
            graph.write("/dev/full", format="json")
        assert err.value.filename == "/dev/full" and "No space left" in str(err.value)


@pytest.fixture
def unwritable_tree(tmp_path):
    """A tree whose JSON document is larger than the files a child below
    `small_files` may write. The file whose name is not UTF-8 is written like
    any other; the other file's callable is the control that the run itself
    went through."""
    root = tmp_path / "n"
    root.mkdir()
    (root / "good.py").write_text("def f():\n    pass\n")
    with open(os.path.join(os.fsencode(root), b"bad\xffname.py"), "w") as f:
        f.write("def g():\n    pass\n")
    return root


def small_files():
    """In a child: no file it writes may pass 200 bytes, and a write past that
    fails (EFBIG) instead of ending the process."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (200, 200))


def leftovers(directory, keep):
    return sorted(p.name for p in directory.iterdir() if p.name not in keep)


def test_a_failed_write_keeps_the_earlier_file(unwritable_tree, tmp_path):
    graph = vux.analyze(str(unwritable_tree))
    assert "good.f" in {c.qualified_name for c in graph.callables}
    target = tmp_path / "graph.json"
    target.write_text("earlier\n")
    target.chmod(0o640)
    write = ("import sys, vux\n"
             "g = vux.analyze(sys.argv[1])\n"
             "try:\n"
             "    g.write(sys.argv[2], format='json')\n"
             "except OSError as e:\n"
             "    print(e.strerror)\n")
    out = subprocess.run([sys.executable, "-c", write, str(unwritable_tree), str(target)], capture_output=True,
                         text=True, preexec_fn=small_files, timeout=120)
    assert out.stdout == "File too large\n", out.stderr
    assert target.read_text() == "earlier\n"
    out = run_vux(unwritable_tree, "-t", "json", "-o", target, preexec_fn=small_files)
    assert out.returncode == 1 and "File too large" in out.stderr, out.stderr
    assert target.read_text() == "earlier\n"
    # No temporary file stays behind, and a document that can be written
    # still replaces the file, which keeps its permissions.
    assert leftovers(tmp_path, {"graph.json", "n"}) == []
    graph.write(target, format="json")
    assert target.read_text() == graph.to_json()
    assert target.stat().st_mode & 0o777 == 0o640
    assert leftovers(tmp_path, {"graph.json", "n"}) == []


@pytest.mark.skipif(os.geteuid() == 0, reason="root may write any file")
def test_a_read_only_file_is_not_renamed_over(tree, tmp_path):
    graph = vux.analyze(str(tree))
    target = tmp_path / "kept.mmd"
    target.write_text("earlier\n")
    target.chmod(0o444)
    with pytest.raises(PermissionError):
        graph.write(target)
    assert run_vux(tree, "--report-unreferenced", "-o", target).returncode == 1
    assert target.read_text() == "earlier\n"


def test_writing_through_a_link_replaces_the_file_it_leads_to(tree, tmp_path):
    graph = vux.analyze(str(tree))
    real = tmp_path / "real.mmd"
    real.write_text("earlier\n")
    link = tmp_path / "link.mmd"
    link.symlink_to(real)
    graph.write(link)
    assert link.is_symlink() and real.read_text() == graph.to_mermaid()
    real.write_text("earlier\n")
    assert run_vux(tree, "--report-unreferenced", "-o", link).returncode == 0
    assert link.is_symlink() and "app.util.orphan" in real.read_text()
    assert leftovers(tmp_path, {"real.mmd", "link.mmd", "src"}) == []
    # A device is written in place: nothing is renamed over it.
    graph.write(os.devnull)
    assert run_vux(tree, "-o", os.devnull).returncode == 0
    assert stat.S_ISCHR(os.stat(os.devnull).st_mode)


def refuse_new_entries(directory):
    """Makes `directory` refuse new entries while its files stay writable:
    read-only for a user, immutable for root (whom modes do not stop).
    Returns what undoes it; skips the test where neither can be done."""
    if os.geteuid() != 0:
        directory.chmod(0o555)
        return lambda: directory.chmod(0o755)
    try:
        made = subprocess.run(["chattr", "+i", str(directory)], capture_output=True, text=True)
    except FileNotFoundError:
        pytest.skip("running as root without chattr to make a directory immutable")
    if made.returncode != 0:
        pytest.skip(f"cannot make a directory immutable here: {made.stderr.strip()}")
    return lambda: subprocess.run(["chattr", "-i", str(directory)], check=True)


EARLIER = b"earlier document\n" * 1500  # 24 KB
FULL_AT = 32 << 10  # where the disk is full: no file of the child grows past it


def disk_full_at(limit):
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


@pytest.fixture
def long_chain(tmp_path):
    """A tree whose drawing (about 100 KB) is longer than what the full disk takes."""
    src = tmp_path / "chain"
    src.mkdir()
    chain = "".join(f"def f{i}():\n    f{i + 1}()\n\n" for i in range(3000))
    (src / "m.py").write_text(chain + "def f3000():\n    pass\n")
    return src


# -o FILE beside which no temporary file can be made, or on a disk that
# fills up: the file holds the new document, or the earlier one, or the
# error says it is lost. Each row: the directory refuses new entries, the
# disk is full, and what -o FILE holds after.
LOST_OUTPUT_ROWS = [
    (False, False, "new"),  # control: the usual replacement
    (False, True, "earlier"),  # a temporary file that the disk does not take is dropped
    (True, False, "new"),  # in place, said in a notice
    (True, True, "earlier"),  # in place; the earlier contents are put back
]


@pytest.mark.parametrize("refused, full, holds", LOST_OUTPUT_ROWS, ids=[f"{r[0]}-{r[1]}" for r in LOST_OUTPUT_ROWS])
def test_no_output_is_lost_where_no_temporary_file_can_be_made_or_the_disk_fills(long_chain, tmp_path, refused, full,
                                                                                   holds):
    out_dir = tmp_path / "out"
    out_dir.mkdir()
    target = out_dir / "graph.mmd"
    target.write_bytes(EARLIER)
    undo = refuse_new_entries(out_dir) if refused else (lambda: None)
    try:
        run = run_vux(long_chain, "-o", target, preexec_fn=disk_full_at(FULL_AT) if full else None)
    finally:
        undo()
    notice = f"vux: writing {target} in place: its directory refuses a temporary file ("
    assert (notice in run.stderr) == refused, run.stderr
    if full:
        assert run.returncode == 1 and run.stdout == ""
        error = run.stderr.splitlines()[-1]
        assert error == ("vux: error: File too large"
                         + ("; written in place, the earlier file is as it was" if refused else "") + f": {target}")
    else:
        assert run.returncode == 0, run.stderr
    new = vux.analyze(str(long_chain)).to_mermaid().encode()
    assert target.read_bytes() == (EARLIER if holds == "earlier" else new)
    assert leftovers(out_dir, {"graph.mmd"}) == []


def test_an_overwrite_in_place_warns_before_it_touches_the_file(long_chain, tmp_path):
    graph = vux.analyze(str(long_chain))
    out_dir = tmp_path / "out"
    out_dir.mkdir()
    target = out_dir / "graph.json"
    report = out_dir / "unreferenced.txt"
    for path in (target, report):
        path.write_bytes(EARLIER)
    undo = refuse_new_entries(out_dir)
    try:
        # Warnings taken as errors: the caller refuses the overwrite, and the file stays.
        with warnings.catch_warnings():
            warnings.simplefilter("error", RuntimeWarning)
            with pytest.raises(RuntimeWarning, match="in place"):
                graph.write(target, format="json")
        assert target.read_bytes() == EARLIER
        with pytest.warns(RuntimeWarning) as seen:
            graph.write(target, format="json")
        assert [str(w.message) for w in seen] == [
            f"writing {target} in place: its directory refuses a temporary file ({os.strerror(seen_errno(out_dir))})"]
        assert target.read_text() == graph.to_json()
        # The command's own answers too.
        run = run_vux(long_chain, "--report-unreferenced", "-o", report)
        assert run.returncode == 0, run.stderr
        assert f"vux: writing {report} in place: its directory refuses a temporary file" in run.stderr
        assert "m.f0" in report.read_text()
    finally:
        undo()
    assert leftovers(out_dir, {"graph.json", "unreferenced.txt"}) == []


def seen_errno(directory):
    """The errno a new entry in `directory` meets."""
    try:
        (directory / "probe").write_text("")
    except OSError as e:
        return e.errno
    raise AssertionError(f"{directory} takes new entries")


# ---- exit statuses -------------------------------------------------------------------------


@pytest.mark.parametrize(
    "args,status,message",
    [
        (["{missing}"], 1, re.compile(r"^vux: error: input path does not exist: .*missing$")),
        (["{tree}", "-o", "{tmp}/no/such/dir/g.json"], 1,
         re.compile(r"^vux: error: No such file or directory: .*/no/such/dir/g\.json$")),
        (["{tree}", "--no-such-flag"], 2, re.compile(r"unrecognized arguments: --no-such-flag")),
        (["{tree}", "--format", "svg"], 2, re.compile(r"invalid choice: 'svg'")),
        (["{tree}", "--hops", "many"], 2, re.compile(r"invalid int value: 'many'")),
        (["{tree}", "--rollup", "lots"], 2, re.compile(r"--rollup takes a token budget")),
        (["{tree}", "--rollup-by", "dir:0"], 2, re.compile(r"dir:0 would put every file in one group")),
        (["{tree}", "--max-paths", "-1"], 2, re.compile(r"vux: error: argument --max-paths: -1 is out of range")),
        ([], 2, re.compile(r"give at least one PATH")),
        # Each range error names its flag.
        (["{tree}", "--jobs", "-3"], 2,
         re.compile(r"argument --jobs/-j: -3 is out of range: N goes from 0 \(automatic\) to 65535$", re.M)),
        (["{tree}", "-j", "65536"], 2, re.compile(r"argument --jobs/-j: 65536 is out of range: N goes from 0")),
        (["{tree}", "--hops", str(2**31)], 2, re.compile(r"argument --hops/-n: 2147483648 is out of range")),
        (["{tree}", "--fanout-cap", str(2**32)], 2, re.compile(r"argument --fanout-cap: 4294967296 is out of range")),
        (["{tree}", "-j", str(2**64)], 2, re.compile(r"argument --jobs/-j: 18446744073709551616 is out of range")),
        # A pattern that does not compile is a value its flag does not take.
        (["{tree}", "--filter", "ok,(unclosed"], 2, re.compile(r"vux: error: --filter: invalid regex pattern '\(unclosed'")),
        (["{tree}", "--exclude-regex", "[z-a]"], 2, re.compile(r"vux: error: --exclude-regex: invalid regex pattern '\[z-a\]'")),
        (["{tree}", "--ignore-names", "a)", "--dead-code"], 2, re.compile(r"vux: error: --ignore-names: invalid regex pattern 'a\)'")),
        (["{tree}", "--why-live", "glob:[x"], 2, re.compile(r"vux: error: --why-live: invalid glob pattern '\[x'")),
        # The command line keeps its flag names where the module names keywords.
        (["{tree}", "--lang", "cobol"], 2, re.compile(r"vux: error: --lang: unknown language id \"cobol\"")),
        (["{tree}", "--exclude-glob", "a[b"], 2, re.compile(r"vux: error: --exclude-glob: invalid glob pattern 'a\[b'")),
        (["{tree}", "--from-graph", "{tmp}/g.json"], 2,
         re.compile(r"--from-graph replays a saved graph and takes no paths; drop the path argument")),
        # A replay's refusal: one line per option and one per reason, as the module words it.
        (["--from-graph", "{tmp}/g.json", "--dead-code", "--no-entry-nodes"], 2,
         re.compile(r"^vux: error: these options cannot be honoured on a replayed graph:\n"
                    r"  --dead-code / --why-live / --write-roots\n    needs per-callable visibility, .*\n"
                    r"  --no-entry-nodes\n    suppresses nodes at synthesis time; .*decided$", re.M)),
        # Locations on a graph whose edges have none: refused, naming both flags.
        (["{tree}", "--locations", "--rollup-by", "file"], 2,
         re.compile(r"^vux: error: --locations cannot be combined with --rollup-by file: a rolled-up edge stands "
                    r"for calls at many sites and has no location to label$", re.M)),
        (["{tree}", "-t", "dot", "--locations", "--rollup-by", "dir:2", "--rollup", "10k"], 2,
         re.compile(r"^vux: error: --locations cannot be combined with --rollup-by dir:2: ", re.M)),
        # The combinations Graph.write refuses.
        (["{tree}", "-t", "dot", "--node-ids", "short"], 2, re.compile(r"--node-ids applies to -t mermaid only, not -t dot")),
        (["{tree}", "-t", "graphml", "--node-ids", "hash"], 2, re.compile(r"--node-ids applies to -t mermaid only")),
        (["{tree}", "-t", "json", "--locations"], 2, re.compile(r"--locations does not apply to -t json")),
        (["{tree}", "-t", "json", "--locations", "--rollup-by", "file", "--rollup-format", "json"], 2,
         re.compile(r"--locations does not apply to -t json")),
        # A named ignore file that is not there.
        (["{tree}", "--ignore-file", "{tmp}/none.ignore"], 1,
         re.compile(r"^vux: error: walking input paths: reading ignore file .*/none\.ignore: No such file or directory$")),
    ],
)
def test_exit_status_and_message(tree, tmp_path, args, status, message):
    args = [a.format(tree=tree, tmp=tmp_path, missing=tmp_path / "missing") for a in args]
    out = run_vux(*args)
    assert out.returncode == status, out.stderr
    assert "Traceback" not in out.stderr
    assert out.stdout == ""
    if status == 1:
        # The notices of the run, then the error on one line of its own.
        errors = [line for line in out.stderr.splitlines() if line.startswith("vux: error: ")]
        assert len(errors) == 1 and out.stderr.endswith(errors[0] + "\n"), out.stderr
        assert message.search(errors[0]), out.stderr
    else:
        assert message.search(out.stderr), out.stderr


# Each pair of flags the run cannot honour together: refused, naming both.
REFUSED_TOGETHER = [
    (["--report-unreferenced", "--why-live", "x"], "--report-unreferenced", "--why-live"),
    (["--report-unreferenced", "--write-roots"], "--report-unreferenced", "--write-roots"),
    (["--report-unreferenced", "--dead-code"], "--report-unreferenced", "--dead-code"),
    (["--report-unreferenced", "-t", "json"], "--report-unreferenced", "-t json"),
    (["--report-unreferenced", "--filter", "app"], "--report-unreferenced", "--filter"),
    (["--report-unreferenced", "--exclude-partial", "app"], "--report-unreferenced", "--exclude-partial"),
    (["--report-unreferenced", "--rollup-by", "file"], "--report-unreferenced", "--rollup-by"),
    (["--why-live", "x", "--write-roots"], "--why-live", "--write-roots"),
    (["--why-live", "x", "-t", "dot"], "--why-live", "-t dot"),
    (["--why-live", "x", "--exclude-regex", "y"], "--why-live", "--exclude-regex"),
    (["--why-live", "x", "--rollup", "5k"], "--why-live", "--rollup"),
    (["--write-roots", "-t", "mermaid"], "--write-roots", "-t mermaid"),
    (["--write-roots", "--rollup-by", "module"], "--write-roots", "--rollup-by"),
    (["--write-roots", "--node-ids", "hash"], "--write-roots", "--node-ids"),
    (["--report-unreferenced", "--locations"], "--report-unreferenced", "--locations"),
]


@pytest.mark.parametrize("flags, first, second", REFUSED_TOGETHER, ids=[" ".join(r[0]) for r in REFUSED_TOGETHER])
def test_flags_the_run_would_drop_are_refused(tree, flags, first, second):
    out = run_vux(tree, *flags)
    assert (out.returncode, out.stdout) == (2, ""), out.stderr
    assert f"vux: error: {first} cannot be combined with {second}: {first} " in out.stderr, out.stderr


def test_locations_go_with_a_rollup_that_can_keep_them(tree):
    # Controls for the refusal of --locations with a grouping level: the un-rolled
    # level, and a budget the un-rolled graph fits, keep the call sites on the arrows.
    for flags in (["--rollup-by", "callable"], ["--rollup", "100k"], []):
        out = run_vux(tree, "--locations", *flags)
        assert out.returncode == 0, (flags, out.stderr)
        assert re.search(r'-->\|".*main\.py:\d+"\|', out.stdout), (flags, out.stdout)


def test_the_answers_of_their_own_still_run_with_what_they_honour(tree, tmp_path):
    # Controls for the table above: each answer with what it does honour.
    for flags in (["--report-unreferenced", "-o", tmp_path / "u.txt"], ["--why-live", "app.util.inner", "--dead-code"],
                  ["--write-roots", "--filter", "app"], ["--dead-code", "-t", "json", "--rollup-by", "file"]):
        out = run_vux(tree, *flags)
        assert out.returncode == 0, (flags, out.stderr)


def test_hops_without_a_match_to_count_from_is_refused(tree):
    # Without --filter the whole graph would be printed as if --hops were not there.
    for flags in (["--hops", "2"], ["-n", "0"], ["--hops", "1", "--exclude-partial", "inner"]):
        out = run_vux(tree, *flags)
        assert (out.returncode, out.stdout) == (2, ""), (flags, out.stderr)
        errors = [line for line in out.stderr.splitlines() if line.startswith("vux: error: ")]
        assert errors == ["vux: error: --hops needs --filter: it keeps the callables within N calls of a --filter "
                          "(or --since) match"], (flags, out.stderr)
    # Controls: with a filter it runs; --since gives matches of its own.
    out = run_vux(tree, "--hops", "0", "--filter", "app.util.helper")
    assert out.returncode == 0 and "app.util.helper" in out.stdout, out.stderr
    assert recorded("p", "--since", "HEAD~1", "-n", "2")["keywords"] == {"since": "HEAD~1", "hops": 2}


@pytest.mark.parametrize("flag", ["--lang", "--filter", "--exclude-partial", "--why-live", "--ignore-names"])
@pytest.mark.parametrize("value", ["", ","])
def test_an_empty_list_value_is_a_usage_error(tree, flag, value):
    # Otherwise `--lang ''` would mean every language, `--filter ''` no filter.
    out = run_vux(tree, flag, value)
    assert (out.returncode, out.stdout) == (2, ""), out.stderr
    assert f"argument {flag}: expected a value, got {value!r}" in out.stderr, out.stderr


def test_version():
    out = run_vux("--version")
    assert (out.returncode, out.stdout, out.stderr) == (0, f"vux {vux.__version__}\n", "")
    assert re.fullmatch(r"\d+\.\d+\.\d+", vux.__version__)


def test_help_lists_the_language_ids():
    out = run_vux("--help")
    assert out.returncode == 0
    ids = vux.languages()
    assert len(ids) == 46
    listed = out.stdout.split("Language ids (--lang):\n", 1)[1].split("\n\n", 1)[0]
    assert [word.strip() for word in listed.replace("\n", " ").split(",")] == ids
    assert "vux.languages()" not in out.stdout


def test_a_selection_that_matches_nothing_says_so(tree):
    cases = [
        (["--filter", "no.such.name,nor.this"], "vux: --filter matched no callable: no.such.name, nor.this"),
        (["--exclude-partial", "zzz", "--exclude-glob", "*.none"],
         "vux: the exclusions matched no callable: --exclude-partial zzz; --exclude-glob *.none"),
    ]
    for flags, notice in cases:
        out = run_vux(tree, *flags)
        assert out.returncode == 0, out.stderr
        assert notice + "\n" in out.stderr, out.stderr
    # Controls: a filter and an exclusion that match say nothing of the kind.
    matched = run_vux(tree, "--filter", "app.util.helper", "--exclude-partial", "inner")
    assert matched.returncode == 0 and "app.util.helper" in matched.stdout and "inner" not in matched.stdout
    assert "matched no callable" not in matched.stderr, matched.stderr


def test_a_multi_line_error_is_one_line(tree):
    (tree / "vux-deadcode.toml").write_text("roots = [\n")
    out = run_vux(tree, "--dead-code")
    assert out.returncode == 1
    assert out.stderr.startswith("vux: error: ") and out.stderr.count("\n") == 1, out.stderr
    assert "TOML" in out.stderr


def layered_module(layers):
    """Two calls from each function to the next layer: 2**layers paths through a seed in the last one."""
    lines = []
    for i in range(layers):
        for k in (0, 1):
            body = f"    n{i + 1}_0()\n    n{i + 1}_1()\n" if i < layers - 1 else "    pass\n"
            lines.append(f"def n{i}_{k}():\n{body}")
    return "\n".join(lines)


# A run that goes on for hours unless stopped: every path through a seed is kept.
ENDLESS = ("--filter", "n39_0", "--hops", "0", "--max-paths", "4000000000", "--jobs", "2")

# Seconds within which a stopped ENDLESS run must have ended: far below its
# hours, so passing shows it was stopped, and far above what a loaded machine
# needs, so that a busy machine cannot fail the test.
STOPPED_WITHIN = 60


@pytest.fixture
def endless_tree(tmp_path):
    (tmp_path / "endless").mkdir()
    (tmp_path / "endless" / "m.py").write_text(layered_module(40))
    return tmp_path / "endless"


def analysis_under_way(child):
    """Waits until `child` runs an analysis (its thread "vux-analyze" is there);
    False once the child has ended or a minute has passed, the way out."""
    deadline = time.monotonic() + 60
    while child.poll() is None and time.monotonic() < deadline:
        try:
            tasks = os.listdir(f"/proc/{child.pid}/task")
        except FileNotFoundError:
            break
        for tid in tasks:
            try:
                with open(f"/proc/{child.pid}/task/{tid}/comm") as comm:
                    if comm.read() == "vux-analyze\n":
                        return True
            except OSError:
                pass
        time.sleep(0.01)
    return False


def test_ctrl_c_exits_130_promptly(endless_tree):
    # The command as a terminal starts it: Ctrl-C at its default, even where
    # the tests run as a background job of a shell, which ignores it.
    child = subprocess.Popen([sys.executable, "-m", "vux", str(endless_tree), *ENDLESS],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        # The signal goes once the run is under way; it would go on for hours.
        assert analysis_under_way(child), "the run never started, or ended before it was interrupted"
        child.send_signal(signal.SIGINT)
        # STOPPED_WITHIN is the way out: TimeoutExpired means the run was not stopped.
        stdout, stderr = child.communicate(timeout=STOPPED_WITHIN)
        assert child.returncode == 130
        assert "Traceback" not in stderr and stderr.endswith("vux: interrupted\n"), stderr
        assert stdout == ""
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()


# ---- --help and the flags --------------------------------------------------------------------


def analyze_keywords():
    params = inspect.signature(vux.analyze).parameters
    return {name: p.default for name, p in params.items() if p.kind is inspect.Parameter.KEYWORD_ONLY}


def test_every_keyword_of_analyze_has_a_flag():
    keywords = set(analyze_keywords())
    rows = {row[0] for row in cli.KEYWORDS}
    assert "paths" not in keywords
    missing = keywords - rows - set(cli.NOT_FLAGS)
    assert not missing, f"analyze keywords without a flag: {sorted(missing)}"
    assert not rows - keywords, f"flags for keywords analyze no longer has: {sorted(rows - keywords)}"
    for keyword, flag, *_ in cli.KEYWORDS:
        expected = "--no-entry-nodes" if keyword == "entry_nodes" else "--" + keyword.replace("_", "-")
        assert flag == expected


def test_help_lists_every_flag_by_group_with_its_default():
    out = run_vux("--help")
    assert out.returncode == 0
    text = " ".join(out.stdout.split())  # argparse wraps lines anywhere
    for group in cli.GROUPS:
        assert f"\n{group}:\n" in out.stdout, group
    defaults = analyze_keywords()
    for keyword, flag, _group, _kind, _metavar, shown, _help in cli.KEYWORDS:
        assert flag in text, flag
        assert f"(default: {shown})" in text, flag
        # What --help says is analyze's own default.
        real = defaults[keyword]
        if isinstance(real, bool) and keyword != "entry_nodes":
            assert shown == ("on" if real else "off"), flag
        elif isinstance(real, int) and not isinstance(real, bool):
            assert shown.split()[0] == str(real), flag
        elif real is None:
            assert shown != "off", flag
    for flag in ("--format", "-t", "-o", "--why-live", "--write-roots", "--framework-coverage", "--timings",
                 "--jobs", "-j"):
        assert flag in text, flag
    assert text.count("(default: ") >= len(cli.KEYWORDS) + 5


# Each keyword, a command line that sets it, and the value analyze must get.
FLAG_CASES = {
    "filter": (["--filter", "a.*", "--filter", "b{1,3},c"], ["a.*", "b{1,3}", "c"]),
    "hops": (["--hops", "2", "--filter", "f"], 2),
    "max_paths": (["--max-paths", "7", "--hops", "0", "--filter", "f"], 7),
    "fanout_cap": (["--fanout-cap", "9"], 9),
    "report_unreferenced": (["--report-unreferenced"], True),
    "exclude_partial": (["--exclude-partial", "x,y"], ["x", "y"]),
    "exclude_glob": (["--exclude-glob", "glob:*.{a,b}"], ["glob:*.{a,b}"]),
    "exclude_regex": (["--exclude-regex", r"a\,b", "--exclude-regex", "c"], [r"a\,b", "c"]),
    "lang": (["--lang", "python,go", "--lang", "rust"], ["python", "go", "rust"]),
    "jobs": (["-j", "3"], 3),
    "ignore_file": (["--ignore-file", "ign"], "ign"),
    "skip_minified": (["--skip-minified"], True),
    "include_external": (["--include-external"], True),
    "include_stdlib": (["--include-stdlib"], True),
    "dynamic_dispatch": (["--dynamic-dispatch"], True),
    "reference_edges": (["--reference-edges"], True),
    "entry_nodes": (["--no-entry-nodes"], False),
    "include_tests": (["--include-tests", "--dead-code"], True),
    "dead_code": (["--dead-code"], True),
    "dead_code_confidence": (["--dead-code-confidence", "low", "--dead-code"], "low"),
    "ignore_names": (["--ignore-names", "test_*", "--dead-code"], ["test_*"]),
    "ignore_attributes": (["--ignore-attributes", "pytest.fixture", "--dead-code"], ["pytest.fixture"]),
    "roots": (["--roots", "r.toml"], "r.toml"),
    "since": (["--since", "HEAD~2"], "HEAD~2"),
    "rollup": (["--rollup", "100k"], "100k"),
    "rollup_by": (["--rollup-by", "dir:2"], "dir:2"),
    "rollup_format": (["--rollup-format", "json", "--rollup", "5k"], "json"),
    "node_ids": (["--node-ids", "hash"], "hash"),
    "locations": (["--locations"], True),
    "from_graph": (["--from-graph", "g.json"], "g.json"),
}

# Replaces the analysis with a recorder: prints what the command line passed.
RECORDER = textwrap.dedent(
    """
    import json, sys
    import vux._vux as core
    from vux import cli

    def record(settings, paths, **keywords):
        keywords.pop("progress")
        print(json.dumps({"settings": list(settings), "paths": paths, "keywords": keywords}))
        raise SystemExit(0)

    core._analyze_cli = record
    cli.main(sys.argv[1:])
    """
)


def recorded(*args):
    out = subprocess.run([sys.executable, "-c", RECORDER, *args], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


def test_each_flag_reaches_its_keyword():
    assert set(FLAG_CASES) == {row[0] for row in cli.KEYWORDS}
    # Nothing given: analyze's own defaults stand.
    plain = recorded("p1", "p2")
    assert plain == {"settings": [[], False, False, False], "paths": ["p1", "p2"], "keywords": {}}
    for keyword, (flags, value) in FLAG_CASES.items():
        got = recorded("p", *flags)["keywords"]
        assert got.get(keyword) == value, (keyword, got)
        # (Besides the flags a row needs to take effect.)
        needed = {"hops": {"filter"}, "max_paths": {"hops", "filter"}, "rollup_format": {"rollup"}}.get(keyword, set())
        if "--dead-code" in flags:
            needed = {"dead_code"}
        assert set(got) <= {keyword, "rollup_format"} | needed, (keyword, got)


def test_cli_only_settings_and_rollup_format_follow_the_command_line():
    got = recorded("p", "--why-live", "a,b", "--framework-coverage", "--timings")
    assert got["settings"] == [["a", "b"], False, True, True]
    assert recorded("p", "--write-roots")["settings"] == [[], True, False, False]
    # A budget is measured against what is printed, unless said otherwise.
    assert recorded("p", "--rollup", "5k", "-t", "dot")["keywords"]["rollup_format"] == "dot"
    assert recorded("p", "--rollup-by", "file", "-t", "json")["keywords"]["rollup_format"] == "json"
    assert recorded("p", "--rollup", "5k", "-t", "dot", "--rollup-format", "mermaid")["keywords"]["rollup_format"] \
        == "mermaid"
    assert "rollup_format" not in recorded("p", "-t", "dot")["keywords"]
    assert recorded("--from-graph", "g.json")["paths"] == []


# A flag that does nothing without another is refused, naming the other;
# beside each, the same flag with what it needs goes through.
IDLE_FLAGS = [
    (["--max-paths", "7"], "--max-paths needs --hops 0"),
    (["--max-paths", "7", "--hops", "2", "--filter", "f"], "--max-paths needs --hops 0"),
    (["--rollup-format", "json"], "--rollup-format needs --rollup"),
    (["--include-tests"], "--include-tests needs --dead-code"),
    (["--dead-code-confidence", "low"], "--dead-code-confidence needs --dead-code"),
    (["--dead-code-confidence", "low", "--write-roots"], "--dead-code-confidence needs --dead-code"),
    (["--ignore-names", "x"], "--ignore-names needs --dead-code"),
    (["--ignore-attributes", "x"], "--ignore-attributes needs --dead-code"),
    (["--framework-coverage", "--no-entry-nodes"], "--framework-coverage cannot be combined with --no-entry-nodes"),
    (["--include-external", "--dead-code"], "--include-external cannot be combined with --dead-code"),
    (["--include-stdlib", "--why-live", "f"], "--include-stdlib cannot be combined with --why-live"),
    (["--hops", "1"], "--hops needs --filter"),
]
HONOURED_FLAGS = [
    ["--max-paths", "7", "--hops", "0", "--filter", "f"],
    ["--rollup-format", "json", "--rollup", "5k"],
    ["--rollup-format", "json", "--rollup-by", "file"],
    ["--include-tests", "--dead-code"],
    ["--include-tests", "--why-live", "f"],
    ["--dead-code-confidence", "low", "--dead-code"],
    ["--ignore-names", "x", "--write-roots"],
    ["--ignore-attributes", "x", "--dead-code"],
    ["--framework-coverage"],
    ["--include-external", "--include-stdlib"],
    ["--hops", "1", "--since", "HEAD"],
]


def test_a_flag_without_the_one_it_needs_is_refused():
    for flags, message in IDLE_FLAGS:
        out = subprocess.run([sys.executable, "-c", RECORDER, "p", *flags], capture_output=True, text=True, timeout=60)
        assert out.returncode == 2, (flags, out.stderr)
        assert f"vux: error: {message}" in out.stderr, (flags, out.stderr)
    for flags in HONOURED_FLAGS:
        assert recorded("p", *flags)["paths"] == ["p"], flags


def test_split_list_keeps_bracketed_and_escaped_commas():
    cases = [
        ("a,b", ["a", "b"]),
        ("a{1,3}b,c", ["a{1,3}b", "c"]),
        ("[a,b],(x,y)", ["[a,b]", "(x,y)"]),
        (r"a\,b,c", [r"a\,b", "c"]),
        ("a,,b,", ["a", "b"]),
        ("}a,b", ["}a", "b"]),
    ]
    for text, items in cases:
        assert cli._split_list(text) == items, text


# ---- the four settings of the command line -----------------------------------------------------


def test_why_live_prints_the_answer(tree):
    out = run_vux(tree, "--why-live", "app.util.inner,app.util.orphan")
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert "app.util.inner: live" in lines, out.stdout
    assert "app.util.orphan: dead" in lines, out.stdout
    # The live one comes with the path from its root, ending at the target.
    start = lines.index("app.util.inner: live")
    assert lines[start + 1].startswith("  root: ")
    steps = [line for line in lines[start + 1:] if line.startswith("  -> ")]
    assert steps and steps[-1].startswith("  -> app.util.inner  [")
    none = run_vux(tree, "--why-live", "nothing.here")
    assert none.returncode == 0 and none.stdout == ""
    assert "vux: --why-live matched no callables\n" in none.stderr


def test_report_unreferenced_prints_the_list(tree):
    out = run_vux(tree, "--report-unreferenced")
    assert out.returncode == 0, out.stderr
    listed = out.stdout.splitlines()
    assert any(line.endswith("util.py:7: app.util.orphan") for line in listed), out.stdout
    assert not any("app.util.inner" in line for line in listed)


def test_write_roots_prints_a_baseline_that_silences_the_findings(tree, tmp_path):
    out = run_vux(tree, "--write-roots")
    assert out.returncode == 0, out.stderr
    assert "[[allow]]" in out.stdout and "orphan" in out.stdout
    target = tmp_path / "roots.toml"
    assert run_vux(tree, "--write-roots", "-o", target).stdout == ""
    assert target.read_text() == out.stdout
    # The baseline, used as the configuration, accepts every finding it lists.
    (tree / "vux-deadcode.toml").write_text(out.stdout)
    after = vux.analyze(str(tree), dead_code=True, dead_code_confidence="low")
    assert not [c for c in after.callables if c.unreferenced], [c.qualified_name for c in after.callables]


def test_framework_coverage_and_timings_go_to_stderr(tree):
    plain = run_vux(tree)
    # No framework in the tree: the coverage notice appears only when asked for.
    coverage = run_vux(tree, "--framework-coverage")
    assert coverage.returncode == 0, coverage.stderr
    assert coverage.stdout == plain.stdout
    assert set(steady(plain.stderr).splitlines()) < set(steady(coverage.stderr).splitlines())

    timed = run_vux(tree, "--timings")
    assert timed.returncode == 0, timed.stderr
    assert timed.stdout == plain.stdout
    assert steady(timed.stderr).startswith(steady(plain.stderr))
    assert "phase timings" in timed.stderr and "phase timings" not in plain.stderr
    rows = re.findall(r"^  (\S+)\s+([\d.]+)\s+(\d+)$", timed.stderr, re.M)
    assert any(name.startswith("parse::") for name, _, _ in rows), timed.stderr
    assert all(int(count) >= 1 for _, _, count in rows)


# ---- progress ----------------------------------------------------------------------------------


def test_progress_line_only_on_a_terminal(tree):
    import pty

    piped = run_vux(tree)
    assert "\r" not in piped.stderr and "\x1b[K" not in piped.stderr
    main, secondary = pty.openpty()
    try:
        child = subprocess.Popen([sys.executable, "-m", "vux", str(tree)], stdout=subprocess.PIPE,
                                 stderr=secondary, text=True)
        os.close(secondary)
        stdout, _ = child.communicate(timeout=60)
        seen = b""
        while True:
            try:
                chunk = os.read(main, 65536)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
    finally:
        os.close(main)
    assert child.returncode == 0
    assert stdout == piped.stdout
    text = seen.decode().replace("\r\n", "\n")
    drawn = re.findall(r"\r\x1b\[Kvux: (\S+): (\d+)/(\d+) files", text)
    assert drawn and drawn[-1] == ("done", "3", "3"), text
    # Cleared before the notices, which read as they do without a terminal.
    assert steady(text).endswith(steady("\r\x1b[K" + piped.stderr)), text


def test_progress_is_monotone_and_ends_at_the_total(tmp_path):
    # Enough files for the run to outlast several tenths of a second.
    for i in range(2000):
        (tmp_path / f"m{i}.py").write_text(f"def f{i}():\n    return {i}\n")
    calls = []
    began = time.monotonic()
    graph = vux.analyze(str(tmp_path), jobs=1, progress=lambda *a: calls.append((time.monotonic(), *a)))
    assert calls, "progress was never called"
    for (t0, done0, total0, _), (t1, done1, total1, _) in zip(calls, calls[1:]):
        assert done0 <= done1 and total0 <= total1
    for _, done, total, stage in calls:
        assert 0 <= done <= total and isinstance(stage, str) and stage
    # At most ~10 a second, the closing call aside: the k-th call comes at
    # least k-1 tenths of a second after the run began. A callback that the
    # run is slow to reach only comes later, so a loaded machine cannot fail
    # this; the hundredth of a second is the clocks' rounding.
    late = [(k, t - began) for k, (t, *_) in enumerate(calls[:-1]) if t - began < k * 0.1 - 0.01]
    assert not late, late
    assert calls[-1][1:] == (2000, 2000, "done")
    assert graph.metrics.files_analyzed == 2000
    # A replay has no files, and still closes with done == total.
    saved = tmp_path / "g.json"
    saved.write_text(graph.to_json())
    calls.clear()
    vux.analyze([], from_graph=str(saved), progress=lambda *a: calls.append(a))
    assert calls[-1] == (0, 0, "done")


def test_progress_refuses_what_cannot_be_called(tree):
    with pytest.raises(TypeError) as err:
        vux.analyze(str(tree), progress=3)
    assert "while processing 'progress'" in err.value.__notes__


def test_an_exception_in_the_callback_stops_the_run(endless_tree):
    class Stop(Exception):
        pass

    def stop(done, total, stage):
        raise Stop(stage)

    class Hang(Exception):
        pass

    def hang(signum, frame):
        raise Hang(f"hang guard: the run went on for {STOPPED_WITHIN} s after its callback raised")

    # The run takes hours unless the callback's exception stops it; the way
    # out is an alarm whose handler raises inside the run instead.
    previous = signal.signal(signal.SIGALRM, hang)
    signal.alarm(STOPPED_WITHIN)
    try:
        with pytest.raises(Stop) as stopped:
            vux.analyze(str(endless_tree), filter=["n39_0"], hops=0, max_paths=4_000_000_000, jobs=2, progress=stop)
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)
    assert stopped.value.args[0] in ("setup", "parse", "graph", "resolve", "post-process", "select")
    # The callback of a run that finishes may raise at its closing call too.
    with pytest.raises(Stop):
        vux.analyze(str(endless_tree), progress=stop)


SIGINT_WITH_PROGRESS = textwrap.dedent(
    """
    import signal, sys, vux
    signal.signal(signal.SIGINT, signal.default_int_handler)
    print("ready", flush=True)
    calls = []
    def progress(*a):
        calls.append(a)
        if len(calls) == 1:
            print("started", flush=True)
    try:
        vux.analyze(sys.argv[1], filter=["n39_0"], hops=0, max_paths=4_000_000_000, jobs=2,
                    progress=progress)
        print("finished", flush=True)
    except BaseException as e:
        print("raised", type(e).__name__, len(calls) > 0, flush=True)
    """
)


def test_ctrl_c_stops_a_run_with_a_progress_callback(endless_tree):
    child = subprocess.Popen([sys.executable, "-c", SIGINT_WITH_PROGRESS, str(endless_tree)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "ready\n"
        # The signal goes once the run is under way; it would go on for hours.
        assert child.stdout.readline() == "started\n"
        child.send_signal(signal.SIGINT)
        # STOPPED_WITHIN is the way out: TimeoutExpired means the run was not stopped.
        stdout, stderr = child.communicate(timeout=STOPPED_WITHIN)
        assert stdout == "raised KeyboardInterrupt True\n", stderr
        assert child.returncode == 0
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()


# ---- the output, whoever reads it ----------------------------------------------------------------


def many_modules(root, modules=150, pairs=20):
    """A tree whose renderings and unreferenced list run to hundreds of KB,
    more than a pipe holds: every f{k} is called by nobody, every g{k} by f{k}."""
    root.mkdir()
    for i in range(modules):
        body = "".join(f"def f{k}():\n    g{k}()\n\ndef g{k}():\n    pass\n\n" for k in range(pairs))
        (root / f"m{i}.py").write_text(body)
    return root


@pytest.fixture(scope="module")
def big_tree(tmp_path_factory):
    return many_modules(tmp_path_factory.mktemp("big") / "src")


def vux_command(*args):
    return [sys.executable, "-m", "vux", *map(str, args)]


def shape(text):
    """The lines of the notices and timings with every figure blanked, in any order.
    The memory-wait counters show only in a run where some file waited for
    memory, which depends on what else the machine is doing."""
    return sorted(
        " ".join(re.sub(r"[\d.]+", "#", line).split())
        for line in text.splitlines()
        if "parse::memory-wait" not in line
    )


def read_slowly(stream, piece=4096, pause=0.002):
    got = b""
    while chunk := os.read(stream.fileno(), piece):
        got += chunk
        time.sleep(pause)
    return got


# What each output path prints, and the stream it goes to.
OUTPUT_PATHS = {
    "stdout": ((), "stdout"),
    "-o /dev/stdout": (("-o", "/dev/stdout"), "stdout"),
    "--report-unreferenced": (("--report-unreferenced",), "stdout"),
    "--timings": (("--timings",), "stderr"),
}


def run_with_pipe_on(stream, args, other):
    """vux with a pipe on `stream` ("stdout" or "stderr") and the file `other` on the other."""
    pipes = {"stdout": subprocess.PIPE, "stderr": other} if stream == "stdout" else \
        {"stdout": other, "stderr": subprocess.PIPE}
    return subprocess.Popen(vux_command(*args), **pipes)


@pytest.mark.parametrize("path", OUTPUT_PATHS)
def test_a_slow_reader_gets_everything(big_tree, tmp_path, path):
    flags, stream = OUTPUT_PATHS[path]
    expected = run_vux(big_tree, *flags)
    assert expected.returncode == 0, expected.stderr
    # More than a pipe holds, so that the writer has to wait for the reader.
    assert len(getattr(expected, stream)) > 100_000 or stream == "stderr"
    with open(tmp_path / "other", "w") as other:
        child = run_with_pipe_on(stream, (big_tree, *flags), other)
        got = read_slowly(getattr(child, stream)).decode()
        assert child.wait(timeout=120) == 0
    if stream == "stderr":
        assert shape(got) == shape(expected.stderr)
        assert (tmp_path / "other").read_text() == expected.stdout
    else:
        assert got == expected.stdout
        assert steady((tmp_path / "other").read_text()) == steady(expected.stderr)


@pytest.mark.parametrize("path", OUTPUT_PATHS)
def test_a_reader_that_leaves_gets_status_1_quietly(big_tree, tmp_path, path):
    flags, stream = OUTPUT_PATHS[path]
    with open(tmp_path / "other", "w") as other:
        child = run_with_pipe_on(stream, (big_tree, *flags), other)
        reader = getattr(child, stream)
        if stream == "stdout":
            assert reader.readline()  # `vux ... | head -1`
        reader.close()  # the notices' reader leaves before the first of them
        assert child.wait(timeout=120) == 1
    said = (tmp_path / "other").read_text()
    if stream == "stdout":
        # Quietly: the notices as usual, and nothing after them.
        assert steady(said) == steady(run_vux(big_tree, *flags).stderr)
    else:
        # The notices are lost, never the graph.
        assert said == run_vux(big_tree).stdout


def test_a_non_blocking_standard_output_is_written_whole(big_tree):
    # Another process sharing the pipe may make it non-blocking: a full pipe
    # then takes nothing, and the writer must wait instead of dropping the rest.
    script = textwrap.dedent(
        """
        import fcntl, os, sys
        fcntl.fcntl(1, fcntl.F_SETFL, fcntl.fcntl(1, fcntl.F_GETFL) | os.O_NONBLOCK)
        from vux.cli import main
        sys.exit(main(sys.argv[1:]))
        """
    )
    expected = run_vux(big_tree)
    for flags in ((), ("-o", "/dev/stdout")):
        child = subprocess.Popen([sys.executable, "-c", script, str(big_tree), *flags],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        got = read_slowly(child.stdout, pause=0.005)
        stderr = child.stderr.read().decode()
        assert child.wait(timeout=120) == 0, stderr
        assert got.decode() == expected.stdout, flags


def shell(command, *args):
    """`command` run by bash with the redirections a user would type; $@ is vux and its arguments."""
    return subprocess.run(["bash", "-c", command, "bash", *vux_command(*args)], capture_output=True,
                          text=True, timeout=120)


def test_closed_standard_streams(tree, tmp_path):
    graph = vux.analyze(str(tree))
    target = tmp_path / "g.mmd"
    # Standard error closed: the graph is written all the same, and the run succeeds.
    quiet = shell('"$@" 2>&-', tree)
    assert (quiet.returncode, quiet.stdout, quiet.stderr) == (0, graph.to_mermaid(), "")
    to_file = shell(f'"$@" -o {target} 2>&-', tree)
    assert (to_file.returncode, to_file.stdout) == (0, "")
    assert target.read_text() == graph.to_mermaid()
    # Standard output closed: nowhere to print the graph, said on one line before any analysis.
    closed = shell('"$@" >&-', tree)
    assert closed.returncode == 1
    assert closed.stderr == "vux: error: standard output is closed: give -o FILE\n"
    target.unlink()
    with_file = shell(f'"$@" -o {target} >&-', tree)
    assert with_file.returncode == 0, with_file.stderr
    assert target.read_text() == graph.to_mermaid()
    # Both closed: the status alone says it.
    assert shell('"$@" >&- 2>&-', tree).returncode == 1
    # A failing run with standard error closed still fails.
    assert shell('"$@" 2>&-', tmp_path / "missing").returncode == 1


def test_unexpected_failures_are_one_line(tree):
    # Whatever goes wrong inside, the user sees one line and status 1, never a traceback.
    script = textwrap.dedent(
        """
        import sys
        import vux._vux as core
        from vux import cli

        def fail(*args, **kwargs):
            raise {}

        core._analyze_cli = fail
        sys.exit(cli.main(sys.argv[1:]))
        """
    )
    cases = [
        ("MemoryError()", "vux: error: out of memory\n"),
        ("RuntimeError('inner\\nstate')", "vux: error: RuntimeError: inner; state\n"),
        ("KeyError('k')", "vux: error: KeyError: 'k'\n"),
    ]
    for raised, message in cases:
        out = subprocess.run([sys.executable, "-c", script.format(raised), str(tree)], capture_output=True,
                             text=True, timeout=60)
        assert (out.returncode, out.stderr, out.stdout) == (1, message, ""), raised


def test_output_target_is_checked_before_the_analysis(endless_tree, tmp_path):
    # The run would take hours: only a check made first can answer at once.
    (tmp_path / "file").write_text("")
    cases = [
        (tmp_path / "no" / "dir" / "g.mmd", "No such file or directory"),
        (tmp_path / "file" / "g.mmd", "Not a directory"),
        (tmp_path, "Is a directory"),
        ("", "No such file or directory"),
    ]
    for target, cause in cases:
        out = run_vux(endless_tree, *ENDLESS, "-o", target, timeout=STOPPED_WITHIN)
        assert (out.returncode, out.stderr, out.stdout) == (1, f"vux: error: {cause}: {target}\n", ""), target
    # A file that exists is kept as it was when a run fails.
    kept = tmp_path / "kept.mmd"
    kept.write_text("earlier\n")
    failed = run_vux(tmp_path / "missing", "-o", kept)
    assert failed.returncode == 1 and kept.read_text() == "earlier\n"


# ---- what --help and the README promise --------------------------------------------------------


def readme_flag_defaults():
    readme = (pathlib.Path(__file__).resolve().parents[2] / "README.md").read_text()
    rows = re.findall(r"^\| [a-z ]+ \| (`[^|]+`) \| ([^|]+) \| ([^|]+) \|$", readme, re.M)
    found = {}
    for flags, default, _what in rows:
        for flag in re.findall(r"`(--[a-z-]+)", flags):
            found[flag] = default.strip()
    return found


def test_the_readme_table_shows_the_defaults_of_help():
    documented = readme_flag_defaults()
    for _keyword, flag, _group, _kind, _metavar, shown, _help in cli.KEYWORDS:
        assert documented.get(flag) == shown, flag


def chain(n):
    """c0 calls c1 calls ... c{n-1}."""
    return "".join(f"def c{i}():\n    {'c' + str(i + 1) + '()' if i + 1 < n else 'pass'}\n\n" for i in range(n))


def test_a_negative_hops_keeps_one_call_step(tmp_path):
    (tmp_path / "src").mkdir()
    (tmp_path / "src" / "m.py").write_text(chain(5))

    def kept(*flags):
        out = run_vux(tmp_path / "src", "--filter", "c2$", "-t", "json", *flags)
        assert out.returncode == 0, out.stderr
        return sorted(c["qualified_name"] for c in json.loads(out.stdout)["callables"].values())

    one = kept("--hops", "1")
    assert one == ["m.c1", "m.c2", "m.c3"]
    for hops in ("-1", "-7"):
        assert kept("--hops", hops) == one, hops
    assert kept() == one  # the default
    assert kept("--hops", "2") == ["m.c0", "m.c1", "m.c2", "m.c3", "m.c4"]
    text = " ".join(run_vux("--help").stdout.split())
    assert "(a negative N keeps 1)" in text and "(default: -1 (taken as 1))" in text


# Seven frameworks of the tree's own, each seen in one file and none with a
# handler: the report sums them up in one line unless the full list is asked for.
SEEN_WITHOUT_RULES = "".join(
    f'[[framework]]\nid = "fw{i}"\nlanguage = "python"\ndetect = ["lib{i}"]\nattributes = ["never_used"]\n\n'
    for i in range(7)
)


def test_framework_coverage_report_follows_the_flag(tmp_path):
    src = tmp_path / "src"
    src.mkdir()
    (src / "vux-deadcode.toml").write_text(SEEN_WITHOUT_RULES)
    for i in range(7):
        (src / f"use{i}.py").write_text(f"import lib{i}\n\ndef f{i}():\n    pass\n")
    summed = "seen, no rules 7 framework(s) detected, entries NOT enumerated"
    full = ["seen, no rules fw0 \u2014 found in 1 file(s)"] + \
        [f"{' ' * 16} fw{i} \u2014 found in 1 file(s)" for i in range(1, 7)]

    plain = run_vux(src)
    assert plain.returncode == 0, plain.stderr
    # analyze and vux print the same report: the one of a tree with frameworks.
    assert steady(plain.stderr) == steady("".join(n + "\n" for n in vux.analyze(str(src)).notices))
    assert summed in plain.stderr and "(pass --framework-coverage for the full list" in plain.stderr
    assert not any(line in plain.stderr for line in full)

    flagged = run_vux(src, "--framework-coverage")
    assert flagged.returncode == 0 and flagged.stdout == plain.stdout
    assert summed not in flagged.stderr
    assert all(line in flagged.stderr for line in full), flagged.stderr

    # Without entry nodes there is no report; the summary line stays. Asking
    # for the report beside them is refused, as it could print nothing.
    off = run_vux(src, "--no-entry-nodes")
    assert "framework coverage" not in off.stderr
    assert re.search(r"^vux: \d+ files, ", off.stderr, re.M)
    refused = run_vux(src, "--no-entry-nodes", "--framework-coverage")
    assert (refused.returncode, refused.stdout) == (2, "")
    assert "--framework-coverage cannot be combined with --no-entry-nodes" in refused.stderr


def test_echoed_lists_are_cut(tmp_path):
    src = tmp_path / "src"
    src.mkdir()
    (src / "a.py").write_text("def a():\n    pass\n")
    (src / "b.go").write_text("package b\n\nfunc B() {}\n")
    (src / "c.rs").write_text("fn c() {}\n")
    many = ",".join(["python"] * 10_000)
    out = run_vux(src, "--lang", many)
    assert out.returncode == 0, out.stderr[:500]
    notes = [line for line in out.stderr.splitlines() if line.startswith("note: ")]
    assert sorted(notes) == [
        "note: 1 file(s) detected as 'go' were excluded by --lang; pass `--lang python,go` to include them",
        "note: 1 file(s) detected as 'rust' were excluded by --lang; pass `--lang python,rust` to include them",
    ]
    # An id of 100,000 characters is quoted as every outside text is: its first 200 characters.
    bad = run_vux(src, "--lang", "x" * 100_000)
    assert bad.returncode == 2
    assert 'unknown language id "' + "x" * 200 + '\u2026"' in bad.stderr
    assert len(bad.stderr) < 2_000
    huge_int = run_vux(src, "--jobs", "9" * 100_000)
    assert huge_int.returncode == 2 and len(huge_int.stderr) < 2_000, huge_int.stderr[:300]
    assert "argument --jobs/-j: invalid int value: '" + "9" * 200 + "\u2026'" in huge_int.stderr
