"""Argument conversion and checking of `vux.analyze`, in the order it checks them."""
import inspect
import pathlib

import pytest

import vux

PATHS_MESSAGE = "paths must be a str, an os.PathLike, or an iterable of them"
UNKNOWN_LEVEL = (
    "rollup_by: unknown rollup level {} \u2014 expected one of: callable, type, module, file, package, dir:N, language"
)

# One failure per row, in the order `analyze` checks them: the types of the
# keywords in signature order, then `paths`, then the values with a fixed
# vocabulary. Each row: keyword, bad value, exception, exact message (None
# where the interpreter's wording is used), whether the parameter note is
# attached.
FAILURES = [
    ("filter", 5, TypeError, None, True),
    ("hops", None, TypeError, None, True),
    ("max_paths", -1, vux.OptionRangeError, "max_paths must be an integer from 0 to 4294967295, got -1", True),
    ("fanout_cap", 2**32, vux.OptionRangeError, "fanout_cap must be an integer from 0 to 4294967295, got 4294967296",
     True),
    ("report_unreferenced", 1, TypeError, None, True),
    ("exclude_partial", b"x", TypeError, None, True),
    ("exclude_glob", ["*.py", 1], TypeError, None, True),
    ("exclude_regex", {"a.*"}, TypeError, None, True),
    ("lang", 3, TypeError, None, True),
    ("jobs", -1, vux.OptionRangeError, "jobs must be an integer from 0 to 65535, got -1", True),
    ("ignore_file", b".ignore", TypeError, None, True),
    ("skip_minified", None, TypeError, None, True),
    ("include_external", 0, TypeError, None, True),
    ("include_stdlib", "yes", TypeError, None, True),
    ("dynamic_dispatch", 1, TypeError, None, True),
    ("reference_edges", 1, TypeError, None, True),
    ("entry_nodes", 0, TypeError, None, True),
    ("include_tests", 1, TypeError, None, True),
    ("dead_code", 1, TypeError, None, True),
    ("dead_code_confidence", None, TypeError, None, True),
    ("ignore_names", 1.5, TypeError, None, True),
    ("ignore_attributes", [None], TypeError, None, True),
    ("roots", b"vux-deadcode.toml", TypeError, None, True),
    ("since", 1, TypeError, None, True),
    ("rollup", 1.5, TypeError, None, True),
    ("rollup_by", 1, TypeError, None, True),
    ("rollup_format", None, TypeError, None, True),
    ("node_ids", 0, TypeError, None, True),
    ("locations", None, TypeError, None, True),
    ("from_graph", b"graph.json", TypeError, None, True),
    ("paths", {"a", "b"}, ValueError, PATHS_MESSAGE, False),
    (
        "dead_code_confidence",
        "High",
        ValueError,
        "dead_code_confidence must be 'high', 'medium' or 'low', got \"High\"",
        False,
    ),
    ("rollup", "0", ValueError, 'rollup budget must be positive, got "0"', False),
    (
        "rollup_by",
        "dir:0",
        ValueError,
        "rollup_by dir:0 would put every file in one group; use `language` if that is what you want",
        False,
    ),
    (
        "rollup_format",
        "svg",
        ValueError,
        "rollup_format must be 'mermaid', 'json', 'dot' or 'graphml', got \"svg\"",
        False,
    ),
    ("node_ids", "HASH", ValueError, 'node_ids: unknown node-id scheme "HASH": expected "short" or "hash"', False),
    ("lang", ["cobol"], ValueError, None, False),
]


def call_with(args):
    args = dict(args)
    paths = args.pop("paths")
    return vux.analyze(paths, **args)


@pytest.mark.parametrize("index", range(len(FAILURES)), ids=[f"{i:02}-{r[0]}" for i, r in enumerate(FAILURES)])
def test_first_failure_in_check_order_is_reported(tmp_path, index):
    # Every failure from this row on is present at once; only this row's is
    # reported. Rows are applied from the last, so an earlier row's value for
    # a keyword wins over a later row's.
    args = {"paths": str(tmp_path)}
    for keyword, value, *_ in reversed(FAILURES[index:]):
        args[keyword] = value
    keyword, _, exc, message, noted = FAILURES[index]
    with pytest.raises(exc) as e:
        call_with(args)
    assert type(e.value) is exc
    if message is not None:
        assert str(e.value) == message
    notes = getattr(e.value, "__notes__", [])
    assert notes == ([f"while processing '{keyword}'"] if noted else [])


@pytest.mark.parametrize(
    "keyword, value, exc",
    [
        ("hops", 2**31, vux.OptionRangeError),
        ("hops", -(2**31) - 1, vux.OptionRangeError),
        ("hops", 1.5, TypeError),
        ("hops", "3", TypeError),
        ("max_paths", 2**32, vux.OptionRangeError),
        ("max_paths", None, TypeError),
        ("fanout_cap", -1, vux.OptionRangeError),
        ("jobs", 2**64, vux.OptionRangeError),
        ("jobs", None, TypeError),
        ("filter", ["ok", 1], TypeError),
        ("filter", {"a"}, TypeError),
        ("filter", 5, TypeError),
        ("lang", b"python", TypeError),
        ("ignore_file", 3, TypeError),
        ("roots", ["a"], TypeError),
        ("locations", 1, TypeError),
        ("since", b"HEAD", TypeError),
    ],
)
def test_wrong_types_and_ranges(tmp_path, keyword, value, exc):
    with pytest.raises(exc) as e:
        vux.analyze(str(tmp_path), **{keyword: value})
    assert type(e.value) is exc
    assert e.value.__notes__ == [f"while processing '{keyword}'"]


def test_binding_errors_are_the_interpreters():
    with pytest.raises(TypeError):
        vux.analyze()
    with pytest.raises(TypeError):
        vux.analyze("a", "b")
    with pytest.raises(TypeError):
        vux.analyze("a", no_such_option=True)
    with pytest.raises(TypeError):
        vux.analyze("a", entry_nodes=True, **{"paths": "b"})


def generator_of_paths(root):
    yield str(root)


@pytest.mark.parametrize(
    "make",
    [
        lambda root: {str(root)},
        lambda root: frozenset([str(root)]),
        lambda root: {str(root): 1},
        generator_of_paths,
        lambda root: [str(root), 1],
        lambda root: [str(root), b"bytes"],
        lambda root: (str(root), None),
        lambda root: 5,
        lambda root: None,
        lambda root: str(root).encode(),
        lambda root: iter([str(root)]),
    ],
    ids=["set", "frozenset", "dict", "generator", "int item", "bytes item", "None item", "int", "None",
         "bytes", "iterator"],
)
def test_bad_paths(tmp_path, make):
    with pytest.raises(ValueError) as e:
        vux.analyze(make(tmp_path))
    assert str(e.value) == PATHS_MESSAGE
    # The underlying error is dropped, not chained.
    assert e.value.__context__ is None
    assert getattr(e.value, "__notes__", []) == []


def test_paths_with_a_nul_byte_are_refused(tmp_path):
    for paths in [str(tmp_path) + "\0x", [str(tmp_path), "a\0b"]]:
        with pytest.raises(ValueError) as e:
            vux.analyze(paths)
        assert str(e.value) == "paths: embedded null byte"
    with pytest.raises(ValueError) as e:
        vux.analyze(str(tmp_path), ignore_file="x\0y")
    assert str(e.value) == "ignore_file: embedded null byte"
    assert e.value.__notes__ == ["while processing 'ignore_file'"]


class PathLike:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


class BadLengthSequence:
    """A sequence whose length cannot be taken: the length is only a hint."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        raise RuntimeError("no length")

    def __getitem__(self, i):
        return self.items[i]


def missing_paths(root):
    return [str(root / "first-missing"), str(root / "second-missing")]


@pytest.mark.parametrize(
    "make, first",
    [
        (lambda m: m[0], 0),
        (lambda m: pathlib.Path(m[0]), 0),
        (lambda m: PathLike(m[1]), 1),
        (lambda m: list(m), 0),
        (lambda m: tuple(reversed(m)), 1),
        (lambda m: [pathlib.Path(m[1]), m[0]], 1),
        (lambda m: [PathLike(m[0])], 0),
        (lambda m: BadLengthSequence(m), 0),
    ],
    ids=["str", "Path", "PathLike", "list", "tuple", "mixed list", "list of PathLike", "bad __len__"],
)
def test_accepted_path_forms_reach_the_analysis_in_order(tmp_path, make, first):
    missing = missing_paths(tmp_path)
    with pytest.raises(vux.VuxError) as e:
        vux.analyze(make(missing))
    assert str(e.value) == "input path does not exist: " + missing[first]


def test_optional_keywords_accept_none(tmp_path):
    missing = str(tmp_path / "missing")
    none_ok = dict(
        filter=None, exclude_partial=None, exclude_glob=None, exclude_regex=None, lang=None,
        ignore_file=None, ignore_names=None, ignore_attributes=None, roots=None, since=None,
        rollup=None, rollup_by=None, node_ids=None, from_graph=None,
    )
    with pytest.raises(vux.VuxError) as e:
        vux.analyze(missing, **none_ok)
    assert str(e.value) == "input path does not exist: " + missing


def test_every_keyword_accepts_a_good_value(tmp_path):
    config = tmp_path / "conf" / "vux-deadcode.toml"
    config.parent.mkdir()
    config.write_text("")
    missing = str(tmp_path / "missing")
    good = dict(
        filter=("main",), hops=-1, max_paths=0, fanout_cap=2**32 - 1, report_unreferenced=False,
        exclude_partial=["a"], exclude_glob=[], exclude_regex=["x+"], lang=["python"], jobs=2,
        ignore_file=pathlib.Path("ignore"), skip_minified=True, include_external=True,
        include_stdlib=True, dynamic_dispatch=True, reference_edges=True, entry_nodes=False,
        include_tests=True, dead_code=False, dead_code_confidence="low", ignore_names=["main"],
        ignore_attributes=["test"], roots=PathLike(str(config)), since=None, rollup=" 1_000 ",
        rollup_by="dir:+3", rollup_format="graphml", node_ids="short",
        # (True does not go with a grouping level; it is taken in the test of the pairs.)
        locations=False, from_graph=None,
    )
    with pytest.raises(vux.VuxError) as e:
        vux.analyze(missing, **good)
    assert str(e.value) == "input path does not exist: " + missing


@pytest.mark.parametrize(
    "keyword, value, message",
    [
        ("dead_code_confidence", "", "dead_code_confidence must be 'high', 'medium' or 'low', got \"\""),
        (
            "dead_code_confidence",
            'lo"w\n',
            "dead_code_confidence must be 'high', 'medium' or 'low', got \"lo\\\"w\\n\"",
        ),
        ("rollup", "1k5", 'rollup takes a token budget like `100k`, got "1k5"'),
        ("rollup", " -5k ", 'rollup budget must be positive, got " -5k "'),
        ("rollup", "nan", 'rollup budget must be positive, got "nan"'),
        ("rollup_by", "Module", UNKNOWN_LEVEL.format('"Module"')),
        ("rollup_by", " DIR:2 ", UNKNOWN_LEVEL.format('"DIR:2"')),
        ("rollup_by", "dir:256", 'rollup_by dir:N needs a small positive number, got "256"'),
        ("rollup_by", "dir:", 'rollup_by dir:N needs a small positive number, got ""'),
        ("rollup_format", "Mermaid", "rollup_format must be 'mermaid', 'json', 'dot' or 'graphml', got \"Mermaid\""),
        ("node_ids", "short ", 'node_ids: unknown node-id scheme "short ": expected "short" or "hash"'),
    ],
)
def test_value_errors(tmp_path, keyword, value, message):
    with pytest.raises(ValueError) as e:
        vux.analyze(str(tmp_path), **{keyword: value})
    assert type(e.value) is ValueError
    assert str(e.value) == message


# Each keyword's malformed value: a ValueError whose text names the keyword
# as a caller of `analyze` writes it, never as a command-line flag. What the
# analysis itself would refuse (a pattern, a replay) is also a VuxError, an
# int out of its range also an OverflowError; the rest are plain.
KEYWORD_ERRORS = [
    ({"filter": ["app.("]}, vux.OptionError, "filter: invalid regex pattern 'app.(': missing ): app.("),
    ({"filter": ["glob:[x"]}, vux.OptionError, "filter: invalid glob pattern '[x': Pattern syntax error near "
     "position 0: invalid range pattern"),
    ({"exclude_glob": ["a[b"]}, vux.OptionError, "exclude_glob: invalid glob pattern 'a[b': Pattern syntax error "
     "near position 1: invalid range pattern"),
    ({"exclude_regex": ["("]}, vux.OptionError, "exclude_regex: invalid regex pattern '(': missing ): ("),
    ({"ignore_names": ["a)"]}, vux.OptionError, "ignore_names: invalid regex pattern 'a)': unexpected ): a)"),
    ({"ignore_attributes": ["glob:[x"]}, vux.OptionError, "ignore_attributes: invalid glob pattern '[x': Pattern "
     "syntax error near position 0: invalid range pattern"),
    ({"rollup": "20 k"}, ValueError, 'rollup takes a token budget like `100k`, got "20 k"'),
    ({"rollup": "-1"}, ValueError, 'rollup budget must be positive, got "-1"'),
    ({"rollup_by": "dir:x"}, ValueError, 'rollup_by dir:N needs a small positive number, got "x"'),
    # The pool's bound, as the command line's --jobs names it.
    ({"jobs": -1}, vux.OptionRangeError, "jobs must be an integer from 0 to 65535, got -1"),
    ({"jobs": 65536}, vux.OptionRangeError, "jobs must be an integer from 0 to 65535, got 65536"),
    # A grouping level leaves no edge with a call site to label.
    ({"locations": True, "rollup_by": "file"}, vux.OptionError,
     "locations cannot be combined with rollup_by file: a rolled-up edge stands for calls at many sites and has no "
     "location to label"),
    ({"locations": True, "rollup_by": "owner", "rollup": "5k"}, vux.OptionError,
     "locations cannot be combined with rollup_by type: a rolled-up edge stands for calls at many sites and has no "
     "location to label"),
    ({"fanout_cap": -1}, vux.OptionRangeError, "fanout_cap must be an integer from 0 to 4294967295, got -1"),
    ({"max_paths": -(2**70)}, vux.OptionRangeError,
     "max_paths must be an integer from 0 to 4294967295, got -1180591620717411303424"),
    ({"hops": 10**50}, vux.OptionRangeError,
     "hops must be an integer from -2147483648 to 2147483647, got a positive number of many digits"),
    ({"lang": ["Python"]}, ValueError,
     'lang: unknown language id "Python" \u2014 expected one of: ' + ", ".join(vux.languages())),
    ({"rollup_by": "Module"}, ValueError, UNKNOWN_LEVEL.format('"Module"')),
    ({"node_ids": "long"}, ValueError, 'node_ids: unknown node-id scheme "long": expected "short" or "hash"'),
    ({"dead_code_confidence": "none"}, ValueError,
     "dead_code_confidence must be 'high', 'medium' or 'low', got \"none\""),
    ({"rollup_format": "svg"}, ValueError, "rollup_format must be 'mermaid', 'json', 'dot' or 'graphml', got \"svg\""),
    ({"ignore_file": "a\0b"}, ValueError, "ignore_file: embedded null byte"),
    ({"roots": "a\0b"}, ValueError, "roots: embedded null byte"),
    ({"from_graph": "g.json"}, vux.OptionError, "from_graph replays a saved graph and takes no paths; pass an empty "
     "list of paths, or drop from_graph to analyze source"),
]


@pytest.mark.parametrize("kwargs, exc, message", KEYWORD_ERRORS, ids=[next(iter(k)) for k, *_ in KEYWORD_ERRORS])
def test_keyword_errors_are_value_errors_in_the_modules_words(tmp_path, kwargs, exc, message):
    (tmp_path / "a.py").write_text("def f():\n    pass\n")
    with pytest.raises(ValueError) as e:
        vux.analyze(str(tmp_path), **kwargs)
    assert type(e.value) is exc
    assert str(e.value) == message
    assert "--" not in str(e.value)
    # Callers of either contract catch it: the module's own class for the
    # failure, and ValueError.
    assert isinstance(e.value, vux.VuxError) == (exc is vux.OptionError)
    assert isinstance(e.value, OverflowError) == (exc is vux.OptionRangeError)


def test_the_two_exceptions_of_refused_values_are_named_as_the_module_names_them(tmp_path):
    for cls, bases in ((vux.OptionError, (vux.VuxError, ValueError)),
                       (vux.OptionRangeError, (OverflowError, ValueError))):
        assert cls.__bases__ == bases
        assert (cls.__module__, cls.__qualname__) == ("_vux", cls.__name__)
        assert getattr(vux, cls.__name__) is cls is getattr(vux._vux, cls.__name__)
        assert f"{bases[0].__name__} that is also a ValueError" in cls.__doc__
    assert "OptionError" in vux.analyze.__doc__ and "OptionRangeError" in vux.analyze.__doc__
    # Caught as the module documents each failure, and as earlier releases raised them.
    with pytest.raises(vux.VuxError):
        vux.analyze(str(tmp_path), exclude_regex=["("])
    with pytest.raises(OverflowError):
        vux.analyze(str(tmp_path), jobs=-1)
    # Control: an analysis that fails stays a VuxError only.
    with pytest.raises(vux.VuxError) as e:
        vux.analyze(str(tmp_path / "absent"))
    assert not isinstance(e.value, ValueError)


def test_the_bounds_and_pairs_refused_above_are_the_edges_of_what_is_taken(tmp_path):
    (tmp_path / "a.py").write_text("def f():\n    g()\n\n\ndef g():\n    pass\n")
    # The largest worker count converts (the run then stops at its own check).
    with pytest.raises(vux.VuxError, match="^no input paths given$"):
        vux.analyze([], jobs=65535)
    # Locations with the un-rolled level, or with a budget alone, still measure the arrows
    # with their sites: no refusal.
    for keywords in ({"rollup_by": "callable"}, {"rollup": "100k"}, {"rollup_by": "none", "rollup": "1"}):
        graph = vux.analyze(str(tmp_path), locations=True, **keywords)
        assert [c.qualified_name for c in graph.callables] == ["a.f", "a.g"], keywords


def test_no_input_paths():
    with pytest.raises(vux.VuxError) as e:
        vux.analyze([])
    assert str(e.value) == "no input paths given"


def test_jobs_is_the_worker_count(tmp_path):
    assert vux.analyze(str(tmp_path), jobs=3).jobs == 3
    assert vux.analyze(str(tmp_path), jobs=1).jobs == 1
    assert vux.analyze(str(tmp_path)).jobs >= 1


def test_analyses_run_concurrently_from_several_threads(tmp_path):
    import concurrent.futures

    (tmp_path / "a.py").write_text("def f():\n    g()\n\n\ndef g():\n    pass\n")
    (tmp_path / "notes.txt").write_text("not source\n")

    def summary(g):
        return (
            [(c.id, c.qualified_name) for c in g.callables],
            [(e.src, e.dst, e.site_byte) for e in g.edges],
            [(f.id, str(f.path), f.blake3) for f in g.files],
        )

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        graphs = list(pool.map(lambda j: vux.analyze(str(tmp_path), jobs=j), [1, 2, 3, 4]))
    assert [g.jobs for g in graphs] == [1, 2, 3, 4]
    assert all(summary(g) == summary(graphs[0]) for g in graphs)
    assert graphs[0].files


def test_every_signature_keyword_is_bound_to_its_own_conversion(tmp_path):
    # The parser, the signature and the conversions come from one keyword
    # table: a value no converter takes must be refused under the very name
    # the signature shows, for every keyword after `paths`.
    params = list(inspect.signature(vux.analyze).parameters)
    assert params[0] == "paths"
    for keyword in params[1:]:
        with pytest.raises(TypeError) as e:
            vux.analyze(str(tmp_path), **{keyword: object()})
        assert e.value.__notes__ == [f"while processing '{keyword}'"], keyword
    with pytest.raises(TypeError, match="unexpected_keyword"):
        vux.analyze(str(tmp_path), unexpected_keyword=True)


# Forms Python callers pass by habit: one str where a list of str is taken,
# an int token budget. Each row: keyword, the str, extra keywords that let
# the option act on the fixture.
HABIT_FIXTURE = {
    "app.py": (
        "import functools\n\n\n"
        "def main():\n    helper()\n\n\n"
        "def helper():\n    pass\n\n\n"
        "def unused():\n    pass\n\n\n"
        "@functools.cache\ndef cached():\n    pass\n"
    ),
    "tool.go": "package main\n\nfunc main() {\n\trun()\n}\n\nfunc run() {}\n",
}
ONE_STRING_ROWS = [
    ("filter", "main", {}),
    ("lang", "python", {}),
    ("exclude_partial", "unused", {}),
    ("exclude_glob", "*unused*", {}),
    ("exclude_regex", "unused", {}),
    ("ignore_names", "unused", {"dead_code": True, "dead_code_confidence": "low"}),
    ("ignore_attributes", "functools.cache", {"dead_code": True, "dead_code_confidence": "low"}),
]


def graph_summary(g):
    return (
        sorted((c.qualified_name, c.unreferenced, c.synthetic) for c in g.callables),
        sorted((e.src, e.dst, e.via) for e in g.edges),
        sorted(str(f.path) for f in g.files),
    )


@pytest.fixture
def habit_tree(tmp_path):
    for name, text in HABIT_FIXTURE.items():
        (tmp_path / name).write_text(text)
    return tmp_path


@pytest.mark.parametrize("keyword, text, extra", ONE_STRING_ROWS, ids=[r[0] for r in ONE_STRING_ROWS])
def test_one_str_is_a_one_item_list(habit_tree, keyword, text, extra):
    as_str = vux.analyze(habit_tree, **{keyword: text}, **extra)
    as_list = vux.analyze(habit_tree, **{keyword: [text]}, **extra)
    without = vux.analyze(habit_tree, **extra)
    assert graph_summary(as_str) == graph_summary(as_list)
    # The option took effect: a str read as its characters would select or
    # drop something else, or nothing.
    assert graph_summary(as_str) != graph_summary(without)


def test_rollup_takes_an_int_budget_beside_the_strings(habit_tree):
    for budget in (60, 4000):
        as_int = vux.analyze(habit_tree, rollup=budget)
        assert graph_summary(as_int) == graph_summary(vux.analyze(habit_tree, rollup=str(budget)))
    # The int reached the rollup as that budget.
    assert any("--rollup 4000 " in n for n in vux.analyze(habit_tree, rollup=4000).notices)


@pytest.mark.parametrize(
    "value, exc, message",
    [
        (0, ValueError, 'rollup budget must be positive, got "0"'),
        (-5, ValueError, None),
        (True, TypeError, None),
        (4000.0, TypeError, None),
    ],
)
def test_bad_int_budgets(tmp_path, value, exc, message):
    with pytest.raises(exc) as e:
        vux.analyze(tmp_path, rollup=value)
    assert type(e.value) is exc
    if message is not None:
        assert str(e.value) == message
    if exc is TypeError:
        assert e.value.__notes__ == ["while processing 'rollup'"]
    else:
        assert str(value) in str(e.value)


@pytest.mark.parametrize(
    "lang, unknown",
    [
        (["Python"], "Python"),  # ids are compared byte for byte
        (["cobol"], "cobol"),
        (["python", "cobol"], "cobol"),
        ("python,go", "python,go"),  # one str is one id, not a comma list
        ([""], ""),
    ],
)
def test_unknown_language_ids_are_refused_with_the_known_ones(habit_tree, lang, unknown):
    with pytest.raises(ValueError) as e:
        vux.analyze(habit_tree, lang=lang)
    assert type(e.value) is ValueError
    assert str(e.value) == (
        f'lang: unknown language id "{unknown}" \u2014 expected one of: ' + ", ".join(vux.languages())
    )


def test_known_language_ids_select_their_files(habit_tree):
    g = vux.analyze(habit_tree, lang=["go", "python"])
    assert sorted(f.language for f in g.files) == ["go", "python"]
    assert [f.language for f in vux.analyze(habit_tree, lang=["go"]).files] == ["go"]


# A tree the caller names is analysed wherever it lies: a directory with a
# built-in skipped name counts only below an input, never in the input's own
# path or above it.
@pytest.mark.parametrize("parent", ["build", "bin", "dist", "vendor", "target", "venv", ".venv/lib/site-packages"])
def test_a_named_tree_below_a_builtin_directory_is_analysed(tmp_path, parent):
    app = tmp_path / parent / "app"
    (app / "node_modules" / "m").mkdir(parents=True)
    (app / "a.py").write_text("def f():\n    g()\n\n\ndef g():\n    pass\n")
    (app / "node_modules" / "m" / "b.py").write_text("def h():\n    pass\n")
    for target in (app, app / "a.py", tmp_path / parent):
        g = vux.analyze(target)
        assert sorted(c.qualified_name for c in g.callables if not c.synthetic) == ["a.f", "a.g"], target
        assert g.metrics.files_analyzed == 1, target
    # Below the input the list still applies.
    assert vux.analyze(tmp_path).metrics.files_analyzed == 0
