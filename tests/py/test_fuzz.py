"""Hostile files in every language: no signal, bounded time, bounded memory.

Each file is analysed in a child interpreter (tests/py/fuzzing.py), so a crash fails one
case here instead of killing the test run. bench/fuzz runs the same harness with larger
inputs and prints a table per language.
"""
import os
import sys

import pytest

import vux

sys.path.insert(0, os.path.dirname(__file__))
import fuzzing  # noqa: E402

# Generous: the quick round's files parse in milliseconds; the bounds only have to tell a
# stall or a blow-up from a slow machine.
QUICK = fuzzing.Bounds(seconds=20.0, mb=1024.0)


def test_the_harness_covers_every_language_and_extension():
    table = fuzzing.extensions_by_language()
    assert sorted(table) == vux.languages()
    assert all(table.values()), [lang for lang, exts in table.items() if not exts]
    assert ".pl" in table["perl"] and ".tsx" in table["typescript"]


def test_hostile_inputs_are_seeded_and_hold_each_kind():
    one = fuzzing.hostile_inputs(7, 50, 40, 300)
    assert one == fuzzing.hostile_inputs(7, 50, 40, 300)
    assert one != fuzzing.hostile_inputs(8, 50, 40, 300)
    kinds = dict(one)
    assert kinds["nest[]"] == b"[" * 50 + b"]" * 50
    assert kinds["open("] == b"(" * 50
    assert kinds["run'<<'"] == b"<<" * 20
    assert b"\0" in kinds["nul"]
    with pytest.raises(UnicodeDecodeError):
        kinds["utf8"].decode()
    assert all(32 <= b < 127 or b == 10 for b in kinds["printable"])


# A stand-in for the analysing child that misbehaves on request, to show that each kind of
# failure is charged to its own file and that the files after it are still analysed.
FAKE_CHILD = r"""
import json, os, signal, sys, time
for path in sys.argv[1:]:
    print(json.dumps({"start": path}), flush=True)
    name = os.path.basename(path)
    if name == "crash":
        os.kill(os.getpid(), signal.SIGSEGV)
    if name == "stall":
        time.sleep(60)
    if name == "noisy":
        sys.stderr.write("warning\n" * 200000)
    if name == "raise":
        raise RuntimeError("analysis failed")
    mb = 5000.0 if name == "big" else 10.0
    print(json.dumps({"done": path, "secs": 0.01, "mb": mb, "status": ["ok"]}), flush=True)
"""


def test_the_harness_charges_each_failure_to_its_file_and_goes_on(tmp_path):
    names = ["a", "crash", "b", "stall", "c", "noisy", "raise", "big", "d"]
    files = [(str(tmp_path / n), n) for n in names]
    outcomes = fuzzing.run_child(files, fuzzing.Bounds(seconds=1.0, mb=100.0), child=FAKE_CHILD)
    failures = {o.kind: o.failure for o in outcomes}
    assert sorted(failures) == sorted(names)
    # A dead child's peak comes from wait4, which also counts the test process's size
    # at the fork, so only the cause is fixed here.
    assert failures["crash"].startswith("killed by SIGSEGV")
    assert failures["stall"].startswith("no result after 1 s, peak ")
    assert failures["raise"].startswith("exit 1: RuntimeError: analysis failed")
    assert failures["big"] == "peak 5000 MB"
    assert all(failures[n] == "" for n in ["a", "b", "c", "d", "noisy"])


def test_quick_round_over_every_language():
    results = fuzzing.fuzz(fuzzing.extensions_by_language(), seed=1, nest=1500, run=1000,
                           size=3000, bounds=QUICK, workers=max(2, min(4, os.cpu_count() or 2)),
                           every_kind_everywhere=False)
    failures = [o for outs in results.values() for o in outs if o.failure]
    assert not failures, "\n" + fuzzing.table(results)


def test_long_runs_of_one_character_stay_within_the_parse_limit():
    # Every language's first extension: a scanner that reads the rest of a run at each of
    # its offsets is either patched or stopped by the limit (each file is bound by it).
    languages = {lang: exts[:1] for lang, exts in fuzzing.extensions_by_language().items()}
    results = fuzzing.run_inputs(languages, fuzzing.long_runs(20_000), bounds=QUICK,
                                 workers=max(2, min(4, os.cpu_count() or 2)))
    failures = [o for outs in results.values() for o in outs if o.failure]
    assert not failures, "\n" + fuzzing.table(results)


HIGH = "\U0010ffff"


def KV_STAIRCASE(levels):
    """kv widgets each one column deeper than the last (tabs keep the file small)."""
    def indent(i):
        return b"\t" * (i // 8) + b" " * (i % 8)
    return b"".join(indent(i) + b"A:\n" for i in range(levels)) + indent(levels) + b"a: f()\n"

# Inputs that took the interpreter down through a grammar's external scanner: the Perl
# heredoc queue wrote past its buffer ("free(): invalid next size"), the Perl and Bash
# scanners looked a code point above U+00FF up in a <ctype.h> table (SIGSEGV), and the
# Kotlin scanner called abort() past 1024 nested string templates.
SCANNER_CASES = [
    ("lt40.pl", b"<" * 40 + b"\n", "error"),
    ("eight_starts.pl", b"print <<A, <<B, <<C, <<D, <<E, <<F, <<G, <<H;\n", "error"),
    ("fifty_heredocs.pl", b"".join(b"print <<E%d;\nline\nE%d\n" % (i, i) for i in range(50)), "ok"),
    ("one_heredoc.pl", b"my $x = <<END;\nhello\nEND\nprint $x;\n", "ok"),
    ("sigil_high.pl", f"print ${HIGH};\n".encode(), "error"),
    ("sigil_high_at_end.pl", f"${HIGH}".encode(), "error"),
    # Plain words to Bash: a brace that opens no expansion is literal.
    ("brace_high.sh", f"echo {{{HIGH}".encode(), "ok"),
    ("brace_range_high.sh", f"echo {{1..{HIGH}".encode(), "ok"),
    ("deep_templates.kt", b"val x = " + b'"${' * 1100, "error"),
    ("templates.kt", b'val x = "a${"b${"c"}"}"\n', "ok"),
    # The kv scanner's indentation stack: 300 levels are saved whole across the parser's
    # backtracking, 10,000 are an indentation error, never a reset or an overflow.
    ("levels_300.kv", KV_STAIRCASE(300), "ok"),
    ("levels_10000.kv", KV_STAIRCASE(10_000), "error"),
]


@pytest.mark.parametrize("name,source,status", SCANNER_CASES, ids=[c[0] for c in SCANNER_CASES])
def test_scanner_reproductions_end_as_a_parse_status(tmp_path, name, source, status):
    path = tmp_path / name
    path.write_bytes(source)
    [outcome] = fuzzing.run_child([(str(path), name)], QUICK)
    assert outcome.failure == ""
    assert outcome.status == [status]


def test_documents_chosen_by_content_reach_their_walker(tmp_path):
    [(kind, content)] = [k for k in fuzzing.hostile_inputs(1, 50, 40, 300) if k[0] == "tokens"]
    written = fuzzing.write_inputs(tmp_path, {"openapi": [".yaml"], "asyncapi": [".json"]}, [(kind, content)])
    for lang, [(path, _)] in written.items():
        [f] = vux.analyze(path).files
        assert f.detected_via == f"content:{lang}"
