"""Replaying a saved graph document through vux.analyze([], from_graph=...)."""
import json
import os

import pytest

import vux

REPLAYED = "vux: replayed {} \u2014 {} callables, {} edges"
NO_SCHEMA = (
    "warning: {} carries no `schema` key \u2014 it predates vux 0.10.1 or was not written by vux. "
    "Reading it anyway; node ids are not comparable across versions."
)
OLD_VERSION = "warning: {} was written by vux {}, this is vux 0.10.1. Node ids are not comparable across versions."
FILTERED = (
    "warning: {} holds {} of the {} callable(s) its run analyzed \u2014 it was already filtered. "
    "Anything pruned then cannot come back now; re-run the analysis to widen it."
)
NOT_GRAPH = "{} is JSON but not a vux graph document: "
NOT_JSON = "{} is not valid JSON. --from-graph reads a document written by `vux ... -t json`: "


@pytest.fixture
def tree(tmp_path):
    """Files of four languages in two directories, with calls inside and across files."""
    root = tmp_path / "proj"
    (root / "app").mkdir(parents=True)
    (root / "lib").mkdir()
    (root / "app" / "main.py").write_text(
        "from lib.util import helper\n\n"
        "class Runner:\n    def run(self):\n        helper()\n        self.stop()\n\n"
        "    def stop(self):\n        pass\n\n"
        "def main():\n    Runner().run()\n    missing_call()\n"
    )
    (root / "lib" / "util.py").write_text("def helper():\n    inner()\n\ndef inner():\n    pass\n")
    (root / "lib" / "web.js").write_text(
        "function start() { render(); }\nfunction render() { return 1; }\n"
    )
    (root / "lib" / "tool.go").write_text(
        "package tool\n\nfunc Run() { step() }\n\nfunc step() {}\n"
    )
    (root / "lib" / "native.c").write_text("static int add(int a) { return a; }\nint twice(int a) { return add(add(a)); }\n")
    return root


def save(graph, path):
    path.write_text(graph.to_json())
    return path


def replay(path, **options):
    return vux.analyze([], from_graph=str(path), **options)


def replay_error(path, **options):
    with pytest.raises(vux.VuxError) as info:
        replay(path, **options)
    return str(info.value)


def test_round_trip_is_byte_identical(tree, tmp_path):
    live = vux.analyze(str(tree))
    assert live.edges and live.metrics.unresolved_calls
    doc = save(live, tmp_path / "g.json")

    again = replay(doc)
    assert again.to_json() == live.to_json()
    assert again.notices == [REPLAYED.format(doc, len(live.callables), len(live.edges))]
    # The document is read on a pool of the size an analysis would have.
    assert again.jobs == live.jobs >= 1
    assert again.metrics.cross_file_edges == 0
    assert again.metrics.callables == live.metrics.callables
    # The other renderers work on the replayed graph as on the live one.
    assert again.to_mermaid() == live.to_mermaid()
    assert again.to_dot() == live.to_dot()
    assert again.to_graphml() == live.to_graphml()


def rich_document():
    """Several languages and every optional field, flag and variant the writer has."""
    langs = ["python", "go", "c", "rust", "javascript"]
    files = {f"F{i + 1}": {**file_record(f"F{i + 1}", f"/w/{lang}/m{i}.x"), "language": lang,
                           "parse_ms": [0.1, 1e-7, 12345.678, 3, 0][i]}
             for i, lang in enumerate(langs)}
    files["F1"]["test_role"] = "file-name"
    callables = {}
    for i, lang in enumerate(langs):
        callables[f"C{i + 1}"] = {**callable_record(f"C{i + 1}", f"F{i + 1}", f"m{i}.f{i}"), "language": lang}
    callables["C1"].update(signature_hint="def f0(a: int) -> \"x\"", visibility="pub", attributes=["@a", "b\tc"],
                           synthetic=True, trait_impl_target="Display", vis="private", test_role="fixture",
                           unreferenced="medium", framework_entry="queue", kind="method")
    callables["C2"].update(kind="group", rollup={"level": "dir:2", "members": 3, "files": 2,
                                                 "languages": ["go", "c"], "internal_calls": 4,
                                                 "unreferenced_members": 1})
    vias = [{"kind": k} for k in ["direct", "dynamic", "reference", "external", "stdlib"]] + [
        {"kind": k, "family": f} for k, f in [("ffi", "ctypes"), ("descriptor", "grpc"), ("framework_entry", "flask")]]
    edges = [{**edge_record("C1", f"C{i % 5 + 1}"), "via": v, "confidence": ["high", "medium", "low"][i % 3],
              **({"weight": i} if i != 1 else {})} for i, v in enumerate(vias)]
    reasons = ["x", {"stage": "stack-graphs"}, {"stage": "fanout-cap-exceeded", "detail": {"candidates": 9}},
               {"stage": "not-in-scope-for-bare-call", "detail": {"methods": 2}}, {"stage": "other", "detail": "q"}]
    unresolved = [{"src": "C1" if i % 2 else None, "file": "F1", "site_line": i, "site_byte": i * 3, "name": f"n{i}",
                   "receiver_hint": "self" if i else "", "reason": r,
                   "receiver_provenance": ["none", "param-annotation", "field-type", "initializer", "none"][i],
                   "candidates": {"file_local": i, "package": 1, "workspace": 0},
                   "name_screen_applied": "s" if i == 3 else None} for i, r in enumerate(reasons)]
    skips = [{"kind": "gitignore", "detail": "*.o"}, {"kind": "binary"}, {"kind": "too-deep", "detail": 4000},
             {"kind": "long-line", "detail": [32768, 40000]}, None]
    audits = [{**file_record("F1", f"/w/skip{i}"), "file": "F1", "skip_reason": s, "test_role": "directory",
               "callables": [{"id": "C1", "qualified_name": "m0.f0", "kind": "FreeFunction", "start_line": 1,
                              "end_line": 2, "start_byte": 0, "end_byte": 9}],
               "unresolved_calls": unresolved[:1], "stdlib_calls": unresolved[1:2], "external_calls": unresolved[2:3],
               "ffi": [{"family": "ctypes", "symbol": "add", "site_file": "F3", "site_line": 2, "resolved": True,
                        "peer": "C3"}]} for i, s in enumerate(skips)]
    for a in audits:
        del a["id"]
    metrics = {"wall_ms": 1234.5, "phases": dict(zip(["walk_ms", "parse_ms", "extract_ms", "resolve_ms", "link_ms",
                                                      "query_ms", "format_ms"], [0.1, 2, 3.25, 4e-6, 5, 6, 7])),
               **{k: n for n, k in enumerate(["files_discovered", "files_analyzed", "files_skipped", "files_errored",
                                              "bytes_processed", "callables", "edges", "unresolved_calls",
                                              "stdlib_calls", "external_calls", "ffi_detected", "ffi_resolved",
                                              "peak_rss_bytes"])},
               "by_language": {lang: dict(zip(["files", "callables", "edges", "unresolved", "stdlib", "external"],
                                              [1, 2, 3, 4, 5, 6])) for lang in langs},
               "cycles": [["C1", "C2"], []], "longest_path_len": 7,
               "confidence_histogram": {"high": 3, "medium": 2, "low": 1}}
    return {"schema": "vux.graph.v2", "vux_version": "0.10.1", "callables": callables, "files": files,
            "edges": edges, "unresolved": unresolved, "file_audits": audits, "metrics": metrics}


def test_round_trip_of_several_languages_and_every_field(tmp_path):
    crafted = write(tmp_path, rich_document(), "crafted.json")
    first = replay(crafted)
    assert {c.language for c in first.callables} == {"python", "go", "c", "rust", "javascript"}
    saved = save(first, tmp_path / "saved.json")
    again = replay(saved)
    assert again.to_json() == first.to_json() == saved.read_text()
    assert again.notices == [REPLAYED.format(saved, 5, 8)]
    assert again.to_dict()["file_audits"] == json.loads(first.to_json())["file_audits"]
    assert again.metrics.callables == 5


@pytest.mark.parametrize(
    "options",
    [
        {"filter": ["helper"], "hops": 1},
        {"filter": ["main"], "hops": 0},
        {"exclude_regex": ["inner"], "exclude_partial": ["Runner"]},
        {"exclude_glob": ["*.step"]},
        {"rollup_by": "module"},
        {"rollup_by": "file"},
        {"rollup_by": "dir:1"},
        {"rollup": "40"},
        {"filter": ["run"], "hops": 2, "rollup_by": "language"},
    ],
)
def test_selection_matches_the_live_analysis(tree, tmp_path, options):
    doc = save(vux.analyze(str(tree)), tmp_path / "g.json")
    live = vux.analyze(str(tree), **options)
    again = replay(doc, **options)

    def without_timings(g):
        # Two runs differ only in what they measured.
        d = g.to_dict()
        d.pop("metrics")
        for record in [*d["files"].values(), *d["file_audits"]]:
            record.pop("parse_ms")
        return d

    assert without_timings(again) == without_timings(live)
    selection_notices = [n for n in again.notices if not n.startswith("vux: replayed ")]
    assert selection_notices == [n for n in live.notices if n in selection_notices]
    if "rollup" in options or "rollup_by" in options:
        assert len(selection_notices) == 1
    assert again.notices[-1] == REPLAYED.format(doc, len(again.callables), len(again.edges))


def test_path_limit_notice_comes_before_the_closing_line(tmp_path):
    src = tmp_path / "src"
    src.mkdir()
    # a calls b1..b3, each calls c1..c3: nine paths from a.
    lines = ["def a():"] + [f"    b{i}()" for i in range(3)]
    for i in range(3):
        lines += [f"def b{i}():"] + [f"    c{j}()" for j in range(3)]
    lines += [f"def c{j}():\n    pass" for j in range(3)]
    (src / "m.py").write_text("\n".join(lines) + "\n")
    doc = save(vux.analyze(str(src)), tmp_path / "g.json")
    again = replay(doc, filter=["^m\\.a$"], hops=0, max_paths=2)
    live = vux.analyze(str(src), filter=["^m\\.a$"], hops=0, max_paths=2)
    stopped = [n for n in live.notices if n.startswith("vux: -n 0 stopped")]
    assert stopped and again.notices[:-1] == stopped


def refusal(path, paths=(), **options):
    """A replay refuses what it cannot honour before it reads anything: a
    ValueError in the module's words, and a VuxError."""
    with pytest.raises(ValueError) as info:
        vux.analyze(list(paths), from_graph=str(path), **options)
    assert type(info.value) is vux.OptionError
    return str(info.value)


def test_refusals(tree, tmp_path):
    doc = save(vux.analyze(str(tree)), tmp_path / "g.json")
    assert refusal(doc, dead_code=True).startswith("these options")
    assert refusal(doc, paths=[str(tree)], dead_code=True) == (
        "from_graph replays a saved graph and takes no paths; pass an empty list of paths, "
        "or drop from_graph to analyze source"
    )
    assert refusal(doc, dead_code=True, include_stdlib=True, include_external=True, entry_nodes=False) == (
        "these options cannot be honoured on a replayed graph:\n"
        "  dead_code\n"
        "    needs per-callable visibility, attributes and framework roots, which are analysis facts and are not "
        "in a saved graph\n"
        "  include_external / include_stdlib\n"
        "    mints exit nodes from per-file unresolved-call buckets that are not part of the graph document; "
        "re-run the analysis with them on\n"
        "  entry_nodes=False\n"
        "    suppresses nodes at synthesis time; the saved graph already has whatever the original run decided"
    )
    every = refusal(
        tmp_path / "not-even-read.json",
        report_unreferenced=True, since="HEAD", lang=["python"], dynamic_dispatch=True, skip_minified=True,
    )
    assert every.splitlines()[1::2] == [
        "  report_unreferenced", "  since", "  lang", "  dynamic_dispatch / reference_edges", "  skip_minified",
    ]
    assert "use exclude_regex on the saved graph instead" in every
    accepted = replay(doc, jobs=4, include_tests=True, ignore_names=["x"], roots=str(tmp_path / "none.toml"))
    assert accepted.jobs == 4
    assert replay(doc, jobs=1).jobs == 1
    assert accepted.notices[-1].startswith("vux: replayed ")


def minimal_doc(**top):
    doc = {
        "callables": {},
        "files": {},
        "edges": [],
        "unresolved": [],
        "file_audits": [],
        "metrics": [0, [0] * 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}, [], 0, [0, 0, 0]],
    }
    doc.update(top)
    return doc


def write(tmp_path, value, name="d.json"):
    path = tmp_path / name
    path.write_text(value if isinstance(value, str) else json.dumps(value))
    return path


def test_schema_and_version_handling(tmp_path):
    d = write(tmp_path, {"vux_version": "0.9.0", **minimal_doc()})
    assert replay(d).notices == [NO_SCHEMA.format(d), OLD_VERSION.format(d, "0.9.0"), REPLAYED.format(d, 0, 0)]

    d = write(tmp_path, {"schema": "vux.graph.v3", **minimal_doc()})
    assert replay_error(d) == f'{d} declares schema "vux.graph.v3", but this vux reads ["vux.graph.v2", "vux.graph.v1"]'
    d = write(tmp_path, {"schema": "v\"3\n", **minimal_doc()})
    assert replay_error(d).startswith(f'{d} declares schema "v\\"3\\n", but')

    d = write(tmp_path, {"schema": "vux.graph.v1", "vux_version": "0.10.1", **minimal_doc()})
    assert replay(d).notices == [REPLAYED.format(d, 0, 0)]

    d = write(tmp_path, {"schema": 2, **minimal_doc()})
    assert replay(d).notices[0] == NO_SCHEMA.format(d)
    # The last of a repeated schema key is the one that counts.
    d = write(tmp_path, '{"schema": "vux.graph.v2", "schema": "vux.graph.v9"}')
    assert "declares schema \"vux.graph.v9\"" in replay_error(d)


def test_v1_document_with_plain_reasons(tmp_path):
    calls = [
        {"src": None, "file": "F1", "site_line": 1, "site_byte": 0, "name": n, "reason": r}
        for n, r in [("a", "ambiguous"), ("b", "no-candidate-in-scope"), ("c", "stack-graphs")]
    ]
    files = {"F1": {"id": "F1", "path": "/w/a.py", "language": "python", "detected_via": "extension",
                    "blake3": "", "size_bytes": 1, "lines": 1, "parse_ms": 3, "parse_status": "ok"}}
    d = write(tmp_path, {"schema": "vux.graph.v1", **minimal_doc(unresolved=calls, files=files)})
    again = replay(d)
    assert [u["reason"] for u in again.to_dict()["unresolved"]] == [
        {"stage": "ambiguous-in-file"},
        {"stage": "no-candidate-in-file"},
        {"stage": "other", "detail": "stack-graphs"},
    ]
    assert again.to_dict()["files"]["F1"]["parse_ms"] == 3.0


def test_positional_graph_form(tmp_path):
    values = list(minimal_doc().values())
    d = write(tmp_path, values)
    assert replay(d).notices == [NO_SCHEMA.format(d), REPLAYED.format(d, 0, 0)]
    d = write(tmp_path, values[:5])
    assert replay_error(d) == NOT_GRAPH.format(d) + (
        "invalid length 5, expected struct Graph with 6 elements at line 1 column 20"
    )


@pytest.mark.parametrize(
    "text, error",
    [
        ("{}", NOT_GRAPH + "missing field `callables` at line 1 column 2"),
        ("{", NOT_JSON + "EOF while parsing an object at line 1 column 1"),
        ("{} {}", NOT_JSON + "trailing characters at line 1 column 4"),
        ("\ufeff{}", NOT_JSON + "expected value at line 1 column 1"),
        ("[" * 200 + "]" * 200, NOT_JSON + "recursion limit exceeded at line 1 column 128"),
    ],
)
def test_document_level_errors(tmp_path, text, error):
    d = write(tmp_path, text)
    assert replay_error(d) == error.format(d)


def test_errors_inside_a_saved_graph(tree, tmp_path):
    text = vux.analyze(str(tree)).to_json()
    first_line = '"start_line": '
    # A float where a u32 belongs.
    at = text.index(first_line) + len(first_line)
    end = text.index(",", at)
    floated = text[:at] + "5.0" + text[end:]
    assert "invalid type: floating point `5.0`, expected u32 at line " in replay_error(write(tmp_path, floated))
    # An unknown confidence variant.
    bad_conf = text.replace('"confidence": "high"', '"confidence": "certain"', 1)
    assert replay_error(write(tmp_path, bad_conf)).startswith(
        NOT_GRAPH.format(tmp_path / "d.json")
        + "unknown variant `certain`, expected one of `high`, `medium`, `low` at line "
    )
    # An invalid id string.
    some_id = next(iter(json.loads(text)["callables"]))
    bad_id = text.replace(f'"{some_id}": {{', '"c0": {', 1)
    assert NOT_GRAPH.format(tmp_path / "d.json") + "invalid id string: c0 at line " in replay_error(write(tmp_path, bad_id))


def test_unreadable_documents(tmp_path):
    missing = tmp_path / "absent.json"
    assert replay_error(missing) == f"reading saved graph {missing}: No such file or directory"
    assert replay_error(tmp_path) == f"reading saved graph {tmp_path}: not a regular file (a directory)"
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    assert replay_error(fifo).startswith(f"reading saved graph {fifo}: not a regular file (")
    assert replay_error("/dev/null").startswith("reading saved graph /dev/null: not a regular file (")
    # A regular file is read whatever its size (a saved graph of two large trees passes
    # 1 GiB); what reports no size still stops at 1 GiB (the unit tests of the reader).


def test_already_filtered_document_keeps_the_run_count(tree, tmp_path):
    full = vux.analyze(str(tree))
    filtered = vux.analyze(str(tree), filter=["helper"], hops=1)
    assert 0 < len(filtered.callables) < len(full.callables)
    doc = save(filtered, tmp_path / "g.json")
    run_count = json.loads(doc.read_text())["metrics"]["callables"]
    assert run_count == full.metrics.callables
    again = replay(doc)
    assert again.notices == [
        FILTERED.format(doc, len(filtered.callables), run_count),
        REPLAYED.format(doc, len(filtered.callables), len(filtered.edges)),
    ]
    assert again.metrics.callables == run_count
    # Filtering the replay further still reports the saved run's count.
    narrower = replay(doc, filter=["inner"], hops=0)
    assert narrower.metrics.callables == run_count


def callable_record(cid, fid, name, **extra):
    return {"id": cid, "qualified_name": name, "simple_name": name.rsplit(".", 1)[-1], "kind": "function",
            "language": "python", "file": fid, "start_line": 1, "end_line": 2, "start_byte": 0, "end_byte": 9,
            **extra}


def file_record(fid, path):
    return {"id": fid, "path": path, "language": "python", "detected_via": "extension", "blake3": "",
            "size_bytes": 9, "lines": 2, "parse_ms": 0.5, "parse_status": "ok"}


def edge_record(src, dst):
    return {"src": src, "dst": dst, "site_line": 1, "site_byte": 0, "confidence": "high",
            "via": {"kind": "direct"}, "resolver": "test"}


def test_dangling_references_are_refused(tmp_path):
    files = {"F1": file_record("F1", "/w/a.py")}
    callables = {"C1": callable_record("C1", "F1", "a.f"), "C2": callable_record("C2", "F1", "a.g")}
    d = write(tmp_path, minimal_doc(callables=callables, files=files,
                                    edges=[edge_record("C1", "C2"), edge_record("C2", "C1"), edge_record("C2", "Czz")]))
    assert replay_error(d) == NOT_GRAPH.format(d) + "edge 2 refers to callable Czz, which the document does not hold"
    callables["C3"] = callable_record("C3", "F7", "b.h")
    d = write(tmp_path, minimal_doc(callables=callables, files=files))
    assert replay_error(d) == NOT_GRAPH.format(d) + "callable C3 lies in file F7, which the document does not hold"
    # The ids of cycles describe the whole run and need not be callables here.
    metrics = minimal_doc()["metrics"]
    metrics[16] = [["C99", "C98"]]
    del callables["C3"]
    d = write(tmp_path, minimal_doc(callables=callables, files=files, metrics=metrics))
    assert replay(d).notices[-1] == REPLAYED.format(d, 2, 0)


def test_keys_that_differ_from_their_records_do_not_crash_later_steps(tmp_path):
    files = {"F1": file_record("F1", "/w/app/a.py"), "f1": file_record("F1", "/w/lib/b.py")}
    assert len(files) == 2
    callables = {
        "C1": callable_record("C5", "F1", "a.f"),
        "C2": callable_record("C5", "F1", "a.g", framework_entry="network"),
        "Cx": callable_record("C5", "F1", "b.h", framework_entry="cli"),
    }
    d = write(tmp_path, {"schema": "vux.graph.v2", **minimal_doc(
        callables=callables, files={"F1": files["F1"], "F2": files["f1"]},
        edges=[edge_record("C1", "C2"), edge_record("C2", "Cx")])})
    plain = replay(d)
    assert [c.qualified_name for c in plain.callables] == ["a.f", "a.g", "b.h"]
    for options in ({"filter": ["a.g"], "hops": 1}, {"exclude_partial": ["a.f"]}, {"rollup_by": "module"}):
        try:
            g = replay(d, **options)
        except vux.VuxError as e:
            assert str(e).startswith(f"rolling up the graph of {d}: "), str(e)
        else:
            g.to_json(), g.to_mermaid(), g.to_dot(), g.to_graphml()


def test_group_id_taken_by_a_document_callable_is_an_error(tmp_path):
    files = {"F1": file_record("F1", "/w/app/a.py"), "F2": file_record("F2", "/w/app/b.py")}
    callables = {"C1": callable_record("C1", "F1", "a.f"), "C2": callable_record("C2", "F1", "a.g")}
    d = write(tmp_path, {"schema": "vux.graph.v2", **minimal_doc(callables=callables, files=files)})
    group_id = replay(d, rollup_by="module").to_dict()["callables"]
    (gid,) = list(group_id)
    # A framework entry alone in a later module, holding the id the group takes.
    callables["C3"] = callable_record(gid, "F2", "b.entry", framework_entry="network")
    d = write(tmp_path, {"schema": "vux.graph.v2", **minimal_doc(callables=callables, files=files)})
    error = replay_error(d, rollup_by="module")
    assert error == f"rolling up the graph of {d}: duplicate callable id {gid}"


def write_large_document(path, callables, files=1000):
    """A document in the writer's own layout: `callables` callables over `files` files, one edge each."""
    callable_text = (
        '\n    "C%x": {\n      "id": "C%x",\n      "qualified_name": "pkg%d.mod%d.func_%d",\n'
        '      "simple_name": "func_%d",\n      "kind": "function",\n      "language": "python",\n'
        '      "file": "F%x",\n      "start_line": %d,\n      "end_line": %d,\n      "start_byte": %d,\n'
        '      "end_byte": %d,\n      "signature_hint": "def func_%d(a, b)"\n    }'
    )
    file_text = (
        '\n    "F%x": {\n      "id": "F%x",\n      "path": "/w/pkg%d/mod%d.py",\n      "language": "python",\n'
        '      "detected_via": "extension:.py",\n      "blake3": "' + "0" * 64 + '",\n      "size_bytes": 1000,\n'
        '      "lines": 100,\n      "parse_ms": 0.25,\n      "parse_status": "ok"\n    }'
    )
    edge_text = (
        '\n    {\n      "src": "C%x",\n      "dst": "C%x",\n      "site_line": %d,\n      "site_byte": %d,\n'
        '      "confidence": "high",\n      "via": {\n        "kind": "direct"\n      },\n'
        '      "resolver": "intra-file"\n    }'
    )
    with open(path, "w") as out:
        out.write('{\n  "schema": "vux.graph.v2",\n  "vux_version": "0.10.1",\n  "callables": {')
        out.write(",".join(
            callable_text % (i + 1, i + 1, i % files % 10, i % files, i, i, i % files + 1, i % 5000 + 1,
                             i % 5000 + 3, i * 10 % 100000, i * 10 % 100000 + 40, i)
            for i in range(callables)))
        out.write('\n  },\n  "files": {')
        out.write(",".join(file_text % (f, f, f % 10, f) for f in range(1, files + 1)))
        out.write('\n  },\n  "edges": [')
        out.write(",".join(edge_text % (i + 1, (i * 7919) % callables + 1, i % 5000 + 2, i % 100000)
                           for i in range(callables)))
        out.write('\n  ],\n  "unresolved": [],\n  "file_audits": [],\n  "metrics": ')
        out.write(json.dumps(dict(zip(
            ["wall_ms", "phases", "files_discovered", "files_analyzed", "files_skipped", "files_errored",
             "bytes_processed", "callables", "edges", "unresolved_calls", "stdlib_calls", "external_calls",
             "ffi_detected", "ffi_resolved", "peak_rss_bytes", "by_language", "cycles", "longest_path_len",
             "confidence_histogram"],
            minimal_doc()["metrics"]))))
        out.write("\n}")
    return path


def test_a_million_callables_replay_within_three_times_the_document(tmp_path):
    import subprocess
    import sys

    doc = write_large_document(tmp_path / "big.json", 1_000_000)
    size = doc.stat().st_size
    assert size > 100_000_000
    # A fresh interpreter, so that its peak is the replay's own. Its high
    # water mark comes from its own address space: the rusage peak would
    # carry over what the forked parent held before the exec.
    probe = (
        "import sys, vux\n"
        "g = vux.analyze([], from_graph=sys.argv[1])\n"
        "print(g.notices[-1])\n"
        "hwm = [l for l in open('/proc/self/status') if l.startswith('VmHWM:')][0]\n"
        "print(int(hwm.split()[1]) * 1024)\n"
    )
    try:
        out = subprocess.run([sys.executable, "-c", probe, str(doc)], capture_output=True, text=True)
    finally:
        doc.unlink()
    assert out.returncode == 0, (out.returncode, out.stderr[-2000:])
    notice, peak = out.stdout.splitlines()
    assert notice == REPLAYED.format(doc, 1_000_000, 1_000_000)
    assert int(peak) <= 3 * size, (int(peak), size)


@pytest.mark.parametrize(
    "paths, groups",
    [
        # The common parent of the real files is the root; a synthetic file
        # does not count (its callable groups as the rollup groups exit nodes).
        (["/w/app/src/a.py", "/w/app/lib/b.py", "<external>"], ["src/a.py", "lib/b.py", "m2"]),
        (["/w/app/src/a.py", "/w/app/src/b.py"], ["a.py", "b.py"]),
        # No common parent: the paths stay as they are.
        (["src/a.py", "lib/b.py"], ["src/a.py", "lib/b.py"]),
        (["/a.py", "b.py"], ["/a.py", "b.py"]),
    ],
)
def test_file_groups_are_relative_to_the_recomputed_root(tmp_path, paths, groups):
    files = {f"F{i + 1}": file_record(f"F{i + 1}", p) for i, p in enumerate(paths)}
    callables = {f"C{i + 1}": callable_record(f"C{i + 1}", f"F{i + 1}", f"m{i}.f") for i in range(len(paths))}
    d = write(tmp_path, {"schema": "vux.graph.v2", **minimal_doc(callables=callables, files=files)})
    rolled = replay(d, rollup_by="file")
    assert [c.qualified_name for c in rolled.callables] == groups


def test_large_lists_read_on_several_workers_read_as_in_order(tmp_path):
    # Lists and maps above a megabyte are read on the pool; the graph and
    # every error must be what the ordered read gives.
    doc = write_large_document(tmp_path / "big.json", 30_000)
    text = doc.read_text()
    assert replay(doc, jobs=1).to_json() == replay(doc, jobs=4).to_json()

    def late(old, new):
        at = text.rindex(old)
        return text[:at] + new + text[at + len(old):]

    last_id = '"C%x": {' % 30_000
    first_id = '"C1": {'
    broken = {
        "late edge": late('"confidence": "high"', '"confidence": "certain"'),
        "late callable": late('"start_line": ', '"start_line": 2.5, "x": ') ,
        "bad key": late(last_id, '"c0": {'),
        "repeated key": text.replace(last_id, first_id),
        "trailing comma": late("\n  ],", ",\n  ],"),
        "unclosed string": late('"resolver": "intra-file"', '"resolver": "intra-file'),
        # After the lists: its line number counts the lines read on the pool.
        "after the lists": late('"file_audits": []', '"file_audits": 7'),
    }
    for name, variant in broken.items():
        d = tmp_path / f"{name.replace(' ', '_')}.json"
        d.write_text(variant)
        try:
            one = replay(d, jobs=1).to_json()
        except vux.VuxError as e:
            one = str(e)
        try:
            four = replay(d, jobs=4).to_json()
        except vux.VuxError as e:
            four = str(e)
        assert one == four, name
        if name != "repeated key":
            assert " at line " in one, (name, one[:300])
