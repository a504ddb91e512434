"""The query (filter, hops, max_paths) and the exclusions, through vux.analyze."""
import json

import pytest

import vux

STOP = (
    "vux: -n 0 stopped at --max-paths 1 (1 path(s) kept) — the graph omits paths that exist; "
    "raise --max-paths or narrow --filter"
)


@pytest.fixture
def diamond(tmp_path):
    (tmp_path / "m.py").write_text(
        "def R():\n    S()\n    X()\n\ndef S():\n    L()\n\ndef X():\n    L()\n\ndef L():\n    pass\n"
    )
    return tmp_path / "m.py"


def names(g):
    return sorted(c.qualified_name for c in g.callables)


def own_notices(g):
    return [n for n in g.notices if not n.startswith("vux: 1 files")]


@pytest.mark.parametrize(
    "kwargs, expected, edges, notices",
    [
        ({}, ["m.L", "m.R", "m.S", "m.X"], 4, []),
        ({"filter": [r"^m\.S$"]}, ["m.L", "m.R", "m.S"], 2, []),
        ({"filter": [r"^m\.S$"], "hops": 2}, ["m.L", "m.R", "m.S", "m.X"], 4, []),
        ({"filter": [r"^m\.S$"], "hops": 0}, ["m.L", "m.R", "m.S"], 2, []),
        ({"filter": [r"^m\.S$"], "hops": 0, "max_paths": 1}, ["m.L", "m.R", "m.S"], 2, [STOP]),
        ({"filter": ["glob:*.S"]}, ["m.L", "m.R", "m.S"], 2, []),
        ({"exclude_partial": ["X"]}, ["m.L", "m.R", "m.S"], 2, []),
        ({"exclude_glob": ["*L"]}, ["m.R", "m.S", "m.X"], 2, []),
        # Whole name only, so nothing is excluded, and the notice says so.
        ({"exclude_glob": ["L"]}, ["m.L", "m.R", "m.S", "m.X"], 4,
         ["vux: the exclusions matched no callable: exclude_glob L"]),
        ({"exclude_regex": [r"\.[LX]$"]}, ["m.R", "m.S"], 1, []),
        # The query runs first, the exclusions on its result.
        ({"filter": [r"^m\.S$"], "hops": 0, "max_paths": 1, "exclude_partial": ["L"]}, ["m.R", "m.S"], 1, [STOP]),
    ],
)
def test_query_and_exclusions_on_the_diamond(diamond, kwargs, expected, edges, notices):
    g = vux.analyze(diamond, **kwargs)
    assert names(g) == expected
    assert len(g.edges) == edges
    assert own_notices(g) == notices


def test_filter_matching_nothing_gives_an_empty_graph_with_zero_counters(diamond):
    g = vux.analyze(diamond, filter=["nothing_is_called_this"])
    assert names(g) == [] and list(g.files) == []
    assert own_notices(g) == ["vux: filter matched no callable: nothing_is_called_this"]
    doc = json.loads(g.to_json())
    assert doc["callables"] == {} and doc["files"] == {}
    assert doc["metrics"]["callables"] == 0 and doc["metrics"]["files_analyzed"] == 0
    # The run's own figures stay with the Python metrics and the summary line.
    assert g.metrics.callables == 4 and g.metrics.files_analyzed == 1
    assert "no callables" in g.to_mermaid()


def test_empty_partial_exclusion_removes_everything(diamond):
    g = vux.analyze(diamond, exclude_partial=[""])
    assert names(g) == [] and len(list(g.files)) == 0 and len(g.edges) == 0
    assert g.metrics.callables == 4


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"filter": ["ok", "("]}, "filter: invalid regex pattern '(': missing ): ("),
        (
            {"filter": ["glob:app.**"]},
            "filter: invalid glob pattern 'app.**': Pattern syntax error near position 3: "
            "recursive wildcards must form a single path component",
        ),
        (
            {"exclude_glob": ["a[b"]},
            "exclude_glob: invalid glob pattern 'a[b': Pattern syntax error near position 1: invalid range pattern",
        ),
        (
            {"exclude_glob": ["***"]},
            "exclude_glob: invalid glob pattern '***': Pattern syntax error near position 0: "
            "wildcards are either regular `*` or recursive `**`",
        ),
        (
            {"exclude_glob": ["***"], "exclude_regex": ["("]},
            "exclude_glob: invalid glob pattern '***': Pattern syntax error near position 0: "
            "wildcards are either regular `*` or recursive `**`",
        ),
        ({"exclude_regex": ["("]}, "exclude_regex: invalid regex pattern '(': missing ): ("),
    ],
)
def test_pattern_errors(diamond, kwargs, message):
    # A pattern typed wrong is a value the keyword does not take, refused
    # before the analysis, in the module's words.
    with pytest.raises(ValueError) as err:
        vux.analyze(diamond, **kwargs)
    assert type(err.value) is vux.OptionError
    assert str(err.value) == message


def test_deep_call_chain_path_mode(tmp_path):
    # A long chain in one file: the path walk must follow it without
    # recursing per step, and keep it all.
    n = 3000
    body = "".join(f"def f{i}():\n    f{i + 1}()\n\n" for i in range(n)) + f"def f{n}():\n    pass\n"
    (tmp_path / "chain.py").write_text(body)
    g = vux.analyze(tmp_path / "chain.py", filter=[r"^chain\.f1500$"], hops=0)
    assert len(g.callables) == n + 1
    assert len(g.edges) == n
