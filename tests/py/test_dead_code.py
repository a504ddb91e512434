"""Dead-code analysis through vux.analyze: marks, bands, roots, screens and notices.

Every tree is written under a temporary directory; nothing above it holds a
vux-deadcode.toml unless a test writes one.
"""

import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

import vux

APP = """\
def main():
    used()

def used():
    pass

def _unused():
    pass

def unused():
    pass
"""

SUMMARY = (
    "vux: dead-code: {} callable(s) marked unreferenced at {} confidence, {} withheld"
    " \u2014 BEST EFFORT, every finding is a hypothesis"
)


def write(base: pathlib.Path, files: dict) -> pathlib.Path:
    for rel, text in files.items():
        path = base / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(textwrap.dedent(text))
    return base


def marks(graph) -> dict:
    return {c.qualified_name: c.unreferenced for c in graph.callables if not c.synthetic}


def summary_notices(graph) -> list:
    return [n for n in graph.notices if n.startswith("vux: dead-code:")]


@pytest.fixture
def app(tmp_path):
    return write(tmp_path, {"src/app.py": APP}) / "src"


def test_bands_follow_the_evidence_and_the_threshold(app):
    high = vux.analyze(str(app), dead_code=True)
    assert marks(high) == {"app.main": None, "app.used": None, "app._unused": "high", "app.unused": None}
    assert summary_notices(high) == [SUMMARY.format(1, "high", 1)]

    medium = vux.analyze(str(app), dead_code=True, dead_code_confidence="medium")
    assert marks(medium) == {"app.main": None, "app.used": None, "app._unused": "high", "app.unused": "medium"}
    assert summary_notices(medium) == [SUMMARY.format(2, "medium", 0)]

    plain = vux.analyze(str(app))
    assert set(marks(plain).values()) == {None}
    assert summary_notices(plain) == []


def test_the_marks_reach_the_renderers(app):
    graph = vux.analyze(str(app), dead_code=True)
    assert "unreferenced" in graph.to_mermaid()
    nodes = {n["qualified_name"]: n for n in graph.to_dict()["callables"].values()}
    assert nodes["app._unused"]["unreferenced"] == "high"
    assert "unreferenced" not in nodes["app.used"]


@pytest.mark.parametrize(
    "kwargs, config",
    [
        ({"ignore_names": ["_unused"]}, None),
        ({"ignore_names": [r"^app\._un"]}, None),
        ({"ignore_names": ["glob:app._*"]}, None),
        ({}, '[[allow]]\nname = "_unused"\nreason = "kept for the plugin API"\n'),
    ],
    ids=["name", "regex-on-qualified-name", "glob", "allow-entry"],
)
def test_screens_remove_findings_without_making_anything_live(tmp_path, kwargs, config):
    src = write(tmp_path, {"src/app.py": APP}) / "src"
    if config is not None:
        (tmp_path / "vux-deadcode.toml").write_text(config)
    graph = vux.analyze(str(src), dead_code=True, dead_code_confidence="medium", **kwargs)
    assert marks(graph)["app._unused"] is None
    assert marks(graph)["app.unused"] == "medium"
    assert summary_notices(graph) == [SUMMARY.format(1, "medium", 0)]


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"ignore_names": ["("]}, "ignore_names: invalid regex pattern '(': "),
        ({"ignore_names": ["glob:[z-a]"]}, "ignore_names: invalid glob pattern '[z-a]': "),
        ({"ignore_attributes": ["a{2,1}"]}, "ignore_attributes: invalid regex pattern 'a{2,1}': "),
        ({"filter": ["["]}, "filter: invalid regex pattern '[': "),
    ],
)
def test_bad_patterns_are_refused_before_the_run(app, kwargs, message):
    with pytest.raises(ValueError) as info:
        vux.analyze(str(app), dead_code=True, **kwargs)
    assert type(info.value) is vux.OptionError
    assert str(info.value).startswith(message)


def test_bad_configured_patterns_stop_the_run(tmp_path):
    src = write(tmp_path, {"src/app.py": APP}) / "src"
    (tmp_path / "vux-deadcode.toml").write_text('roots = ["(unclosed"]\n')
    with pytest.raises(vux.VuxError) as info:
        vux.analyze(str(src), dead_code=True)
    assert str(info.value).startswith("running dead-code analysis: invalid regex pattern '(unclosed': ")
    # Without dead code the patterns are never compiled.
    vux.analyze(str(src))


def test_ignore_attributes_when_nothing_carries_attributes(tmp_path):
    src = write(
        tmp_path,
        {"main.go": "package main\n\nfunc main() {\n\thelper()\n}\n\nfunc helper() {}\n"},
    )
    graph = vux.analyze(str(src), dead_code=True, ignore_attributes=["x"])
    assert set(marks(graph).values()) == {None}
    assert (
        "note: --ignore-attributes matched nothing \u2014 no callable in this run carries attributes "
        "(attribute capture: cpp, csharp, java, javascript, kotlin, php, python, rust, typescript)"
    ) in graph.notices
    assert summary_notices(graph) == [SUMMARY.format(0, "high", 0)]
    # Without the option there is no note.
    assert not any("ignore-attributes" in n for n in vux.analyze(str(src), dead_code=True).notices)


def test_ignore_attributes_screens_decorated_findings(tmp_path):
    src = write(
        tmp_path,
        {
            "app.py": """\
            def main():
                pass

            @register("x")
            def _hooked():
                pass

            def _bare():
                pass
            """
        },
    )
    graph = vux.analyze(str(src), dead_code=True, ignore_attributes=["^@register"])
    assert marks(graph)["app._hooked"] is None
    assert marks(graph)["app._bare"] == "high"


# One row per kind of root: `keep` is live by that rule alone, `plain` beside it is not.
ROOTS = [
    ("python-main", {"m.py": "def main():\n    pass\n\ndef plain():\n    pass\n"}, "m.main", "m.plain", {}),
    (
        "python-top-level-call",
        {"m.py": "def keep():\n    pass\n\nkeep()\n\ndef plain():\n    pass\n"},
        "m.keep",
        "m.plain",
        {},
    ),
    (
        "python-export",
        {"m.py": '__all__ = ["keep"]\n\ndef keep():\n    pass\n\ndef plain():\n    pass\n'},
        "m.keep",
        "m.plain",
        {},
    ),
    (
        "python-dunder",
        {"m.py": "class C:\n    def __eq__(self, o):\n        pass\n\n    def plain(self):\n        pass\n"},
        "m.C.__eq__",
        "m.C.plain",
        {},
    ),
    (
        "python-test-name",
        {"test_m.py": "def test_keep():\n    pass\n", "m.py": "def plain():\n    pass\n"},
        "test_m.test_keep",
        "m.plain",
        {},
    ),
    (
        "python-framework-attribute",
        {"m.py": "@celery.task\ndef keep():\n    pass\n\ndef plain():\n    pass\n"},
        "m.keep",
        "m.plain",
        {},
    ),
    (
        "python-framework-entry-node",
        {
            "m.py": "from flask import Flask\napp = Flask(__name__)\n\n"
            '@app.route("/")\ndef keep():\n    pass\n\ndef plain():\n    pass\n'
        },
        "m.keep",
        "m.plain",
        {},
    ),
    (
        "python-framework-root-mark",
        {
            "m.py": "import torch\n\nclass Net(torch.nn.Module):\n    def forward(self, x):\n        pass\n\n"
            "    def plain(self):\n        pass\n"
        },
        "m.Net.forward",
        "m.Net.plain",
        {},
    ),
    (
        "go-init",
        {"m.go": "package m\n\nfunc init() {}\n\nfunc plain() {}\n"},
        "m.init",
        "m.plain",
        {},
    ),
    (
        "go-test-name",
        {"m_test.go": "package m\n\nfunc TestParse(t *T) {}\n\nfunc plain() {}\n"},
        "m.TestParse",
        "m.plain",
        {"include_tests": True},
    ),
    (
        "java-lifecycle",
        {"App.java": "class App {\n    void onCreate() {}\n    private void plain() {}\n}\n"},
        "App.onCreate",
        "App.plain",
        {},
    ),
    (
        "rust-pub-use",
        {"lib.rs": "mod inner {\n    pub fn keep() {}\n    pub fn plain() {}\n}\npub use inner::keep;\n"},
        "crate::inner::keep",
        "crate::inner::plain",
        {},
    ),
    (
        "rust-ffi-export",
        {"lib.rs": '#[no_mangle]\npub extern "C" fn keep() {}\n\nfn plain() {}\n'},
        "crate::keep",
        "crate::plain",
        {},
    ),
    (
        "rust-test-attribute",
        {"lib.rs": "#[test]\nfn keep() {}\n\nfn plain() {}\n"},
        "crate::keep",
        "crate::plain",
        {"include_tests": True},
    ),
    (
        "rust-implicit-trait",
        {
            "lib.rs": "pub struct S;\nimpl Drop for S {\n    fn drop(&mut self) {}\n}\n"
            "impl S {\n    fn plain(&self) {}\n}\n"
        },
        "crate::<S as Drop>::drop",
        "crate::S::plain",
        {},
    ),
    (
        "kv-callable",
        {
            "m.py": "def plain():\n    pass\n",
            "ui.kv": "<Root>:\n    Button:\n        on_press: root.go()\n",
        },
        None,
        "m.plain",
        {},
    ),
    (
        "user-roots",
        {
            "m.py": "def keep():\n    pass\n\ndef plain():\n    pass\n",
            "vux-deadcode.toml": 'roots = ["^m\\\\.keep$"]\n',
        },
        "m.keep",
        "m.plain",
        {},
    ),
    (
        "user-root-attributes",
        {
            "m.py": "@expose\ndef keep():\n    pass\n\ndef plain():\n    pass\n",
            "vux-deadcode.toml": 'root_attributes = ["glob:@expose"]\n',
        },
        "m.keep",
        "m.plain",
        {},
    ),
]


@pytest.mark.parametrize("files, keep, plain, kwargs", [r[1:] for r in ROOTS], ids=[r[0] for r in ROOTS])
def test_every_kind_of_root_is_live(tmp_path, files, keep, plain, kwargs):
    write(tmp_path, files)
    graph = vux.analyze(str(tmp_path), dead_code=True, dead_code_confidence="low", **kwargs)
    found = marks(graph)
    assert found[plain] is not None, found
    if keep is not None:
        assert found[keep] is None, found
    else:
        # Every callable of a kv file is entered by its runtime.
        kv = [c for c in graph.callables if c.language == "kivy" and not c.synthetic]
        assert kv and all(c.unreferenced is None for c in kv)


def test_what_only_tests_reach_is_withheld_unless_tests_are_included(tmp_path):
    write(
        tmp_path,
        {
            "m.py": "def main():\n    pass\n\ndef helper():\n    pass\n",
            "test_m.py": "from m import helper\n\ndef test_it():\n    helper()\n",
        },
    )
    without = vux.analyze(str(tmp_path), dead_code=True, dead_code_confidence="low")
    assert marks(without)["m.helper"] is None
    with_tests = vux.analyze(str(tmp_path), dead_code=True, dead_code_confidence="low", include_tests=True)
    assert marks(with_tests)["m.helper"] == "medium"


def test_dead_cycles_and_what_they_call_are_marked(tmp_path):
    write(
        tmp_path,
        {
            "m.py": """\
            def main():
                pass

            def _ping():
                _pong()

            def _pong():
                _ping()
                _leaf()

            def _leaf():
                pass
            """
        },
    )
    found = marks(vux.analyze(str(tmp_path), dead_code=True, dead_code_confidence="low"))
    # Unreachable rather than never referenced: medium at best.
    assert found["m._ping"] == found["m._pong"] == found["m._leaf"] == "medium"
    assert found["m.main"] is None
    high = marks(vux.analyze(str(tmp_path), dead_code=True))
    assert high["m._ping"] is None


def test_report_unreferenced_ends_the_run_before_the_query(app):
    graph = vux.analyze(str(app), report_unreferenced=True, filter=["^app\\.main$"])
    # The whole graph, no marks, and none of the closing notices.
    assert len(graph.callables) == 4
    assert set(marks(graph).values()) == {None}
    assert not any(n.startswith("vux: ") and " files, " in n for n in graph.notices)
    both = vux.analyze(str(app), report_unreferenced=True, dead_code=True)
    assert summary_notices(both) == []
    assert set(marks(both).values()) == {None}


def test_dead_code_marks_survive_the_query(app):
    graph = vux.analyze(str(app), dead_code=True, filter=["_unused"])
    assert marks(graph) == {"app._unused": "high"}


def low_marks(root) -> dict:
    return marks(vux.analyze(str(root), dead_code=True, dead_code_confidence="low"))


LIB = """\
def setup():
    _helper()

def _helper():
    pass

def _orphan():
    pass
"""

TOP_LEVEL_CALLS = [
    ("imported-name", "from lib import setup\nsetup()\n"),
    ("module-attribute", "import lib\nlib.setup()\n"),
    ("main-guard", "from lib import setup\n\nif __name__ == '__main__':\n    setup()\n"),
    # Applying a decorator calls it where the definition stands.
    ("class-decorator", "from lib import setup\n\n@setup\nclass A:\n    pass\n"),
    ("method-decorator", "import lib\n\nclass A:\n    @lib.setup\n    def m(self):\n        pass\n"),
]


@pytest.mark.parametrize("main", [c[1] for c in TOP_LEVEL_CALLS], ids=[c[0] for c in TOP_LEVEL_CALLS])
def test_a_call_at_module_level_in_another_file_roots_what_it_names(tmp_path, main):
    write(tmp_path, {"lib.py": LIB, "main.py": main + "\ndef main():\n    pass\n"})
    found = low_marks(tmp_path)
    assert found["lib.setup"] is None and found["lib._helper"] is None, found
    assert found["lib._orphan"] == "high"


DECORATED = [
    # A decorator that may keep the function: a registry, a command group.
    ("module-registry", "@rule", "medium"),
    ("cli-command", "@app.cli.command('seed')", "medium"),
    ("request-hook", "@bp.before_app_request", "medium"),
    ("unknown-wrapper", "@retry(3)", "medium"),
    # Decorators that only wrap or describe: the name is the only way in.
    ("cache", "@functools.lru_cache(maxsize=None)", "high"),
    ("bare-cache", "@cache", "high"),
    ("context-manager", "@contextlib.contextmanager", "high"),
    ("wraps", "@wraps(func)", "high"),
    ("overload", "@typing.overload", "high"),
]


@pytest.mark.parametrize(
    "decorator, band", [c[1:] for c in DECORATED], ids=[c[0] for c in DECORATED]
)
def test_a_decorator_that_may_keep_the_function_lowers_its_band(tmp_path, decorator, band):
    write(
        tmp_path,
        {
            "m.py": f"""\
            import functools, contextlib, typing
            _rules = []

            def rule(f):
                _rules.append(f)
                return f

            def main():
                pass

            {decorator}
            def _decorated():
                pass

            def _orphan():
                pass
            """
        },
    )
    found = low_marks(tmp_path)
    assert found["m._decorated"] == band
    assert found["m._orphan"] == "high"


def test_declaration_only_decorators_on_methods_keep_the_finding(tmp_path):
    write(
        tmp_path,
        {
            "m.py": """\
            import abc

            def main():
                pass

            class Box(abc.ABC):
                @staticmethod
                def _static():
                    pass

                @classmethod
                def _made(cls):
                    pass

                @abc.abstractmethod
                def _abstract(self):
                    pass

                @register.filter
                def _registered(self):
                    pass
            """
        },
    )
    found = low_marks(tmp_path)
    assert found["m.Box._static"] == found["m.Box._made"] == found["m.Box._abstract"] == "high", found
    assert found["m.Box._registered"] == "medium"


@pytest.mark.parametrize(
    "files, decorated, orphan",
    [
        (
            {
                "src/A.java": """\
                class A {
                    public static void main(String[] a) {}
                    @Subscribe private void onEvent(Object e) {}
                    @Deprecated private void old() {}
                    private void orphan() {}
                }
                """
            },
            ["A.onEvent"],
            ["A.old", "A.orphan"],
        ),
    ],
    ids=["java-annotation"],
)
def test_annotations_and_decorators_of_other_languages(tmp_path, files, decorated, orphan):
    write(tmp_path, files)
    graph = vux.analyze(str(tmp_path), dead_code=True, dead_code_confidence="low")
    # Keyed by owner and name: the module part of a name differs by language.
    found = {".".join(c.qualified_name.split(".")[-2:]): c.unreferenced for c in graph.callables if not c.synthetic}
    assert [found[name] for name in decorated] == ["medium"] * len(decorated), found
    assert [found[name] for name in orphan] == ["high"] * len(orphan), found


BUILT_NAMES = [
    ("concatenation", "getattr(self, '_handle_' + kind)()"),
    ("f-string", "getattr(self, f'_handle_{kind}')()"),
    ("percent-format", "getattr(self, '_handle_%s' % kind)()"),
    ("other-receiver", "getattr(handlers, '_handle_' + kind)()"),
]


@pytest.mark.parametrize("call", [c[1] for c in BUILT_NAMES], ids=[c[0] for c in BUILT_NAMES])
def test_a_name_built_for_getattr_lowers_the_band_of_what_it_may_name(tmp_path, call):
    write(
        tmp_path,
        {
            "m.py": f"""\
            def main():
                Gen().run('text')

            class Gen:
                def run(self, kind):
                    {call}

                def _handle_text(self):
                    pass

                def _hand_made(self):
                    pass
            """,
            "other.py": "def _handle_elsewhere():\n    pass\n\ndef _handler():\n    pass\n",
        },
    )
    found = low_marks(tmp_path)
    assert found["m.Gen._handle_text"] == "medium", found
    # A literal this long names its family in every file; names it does not
    # start keep their band.
    assert found["other._handle_elsewhere"] == "medium"
    assert found["m.Gen._hand_made"] == "high"
    assert found["other._handler"] == "high"


def test_a_whole_literal_is_no_prefix(tmp_path):
    write(
        tmp_path,
        {
            "m.py": """\
            def main():
                getattr(main, '_handle_')

            def _handle_text():
                pass
            """
        },
    )
    assert low_marks(tmp_path)["m._handle_text"] == "high"


# Test roles read the file's place below the input root: a checkout under a
# folder named like a test directory is no test code, while a test folder
# inside the tree still is (its helper is withheld, not reported).
TREE_WITH_TESTS = {
    "app.py": APP,
    "tests/helpers.py": "def make_client():\n    pass\n",
}


def file_roles(graph, root) -> dict:
    return {pathlib.Path(f["path"]).relative_to(root).as_posix(): f.get("test_role")
            for f in graph.to_dict()["files"].values()}


@pytest.mark.parametrize("above", ["test", "tests", "spec", "__tests__", "testdata"])
def test_a_test_folder_above_the_root_makes_no_test_code(tmp_path, above):
    root = write(tmp_path / above / "proj", TREE_WITH_TESTS)
    g = vux.analyze(str(root), dead_code=True)
    assert file_roles(g, root) == {"app.py": None, "tests/helpers.py": "directory"}
    assert marks(g) == {"app.main": None, "app.used": None, "app._unused": "high", "app.unused": None,
                        "helpers.make_client": None}
    assert summary_notices(g) == [SUMMARY.format(1, "high", 1)]
    # The same tree placed plainly gives the same answers.
    plain_root = write(tmp_path / "plain", TREE_WITH_TESTS)
    plain = vux.analyze(str(plain_root), dead_code=True)
    assert marks(plain) == marks(g) and file_roles(plain, plain_root) == file_roles(g, root)


# A file given itself reads only its own name, alone or beside another input
# (whose keys then carry the folder's name).
@pytest.mark.parametrize("inputs, role", [
    (["tests/app.py"], None),
    (["tests/app.py", "tests/lib.py"], None),
    (["tests/test_app.py"], "file-name"),
    (["tests/test_app.py", "tests/lib.py"], "file-name"),
])
def test_a_file_given_itself_reads_only_its_name(tmp_path, inputs, role):
    write(tmp_path, {"tests/app.py": APP, "tests/test_app.py": APP, "tests/lib.py": "def lib():\n    pass\n"})
    g = vux.analyze([str(tmp_path / i) for i in inputs], dead_code=True)
    first = inputs[0].rsplit("/", 1)[-1]
    roles = {f["path"].rsplit("/", 1)[-1]: f.get("test_role") for f in g.to_dict()["files"].values()}
    assert roles[first] == role
    stem = first[:-3]
    assert marks(g)[f"{stem}._unused"] == (None if role else "high")


# Directories given side by side are keyed under their own names, so a
# tests directory given beside the code keeps its role wherever both sit.
@pytest.mark.parametrize("above", ["", "spec/"])
def test_a_tests_directory_given_beside_the_code_is_test_code(tmp_path, above):
    base = write(tmp_path / above, {"src/app.py": APP, "tests/util.py": "def make_app():\n    pass\n"})
    g = vux.analyze([str(base / "src"), str(base / "tests")], dead_code=True)
    roles = {f["path"].rsplit("/", 2)[-2]: f.get("test_role") for f in g.to_dict()["files"].values()}
    assert roles == {"src": None, "tests": "directory"}
    assert marks(g) == {"app.main": None, "app.used": None, "app._unused": "high", "app.unused": None,
                        "util.make_app": None}


# A call at module top level roots what its file says it reaches: the
# file's own callable of the name, or the one its import names; a namesake
# in another module stays dead, and `--why-live` finds no path through the
# call. A call whose receiver nothing binds may reach any callable of the
# name, as before.
TOP_LEVEL = {
    "pkg/__init__.py": "",
    "pkg/a.py": "def run():\n    return 1\n\n\nrun()\n",
    "pkg/b.py": "def run():\n    return helper()\n\n\ndef helper():\n    return 2\n",
    "pkg/c.py": """\
        from pkg.d import setup as configure

        configure()
        """,
    "pkg/d.py": "def setup():\n    pass\n",
    "pkg/e.py": "def setup():\n    pass\n\n\ndef start():\n    pass\n",
    "pkg/f.py": "import os\n\nos.path.join('a', 'b')\n",
    "pkg/g.py": "def join():\n    pass\n",
    "pkg/h.py": "app = object()\napp.start()\n",
}


def test_a_top_level_call_roots_what_its_file_names(tmp_path):
    root = write(tmp_path, TOP_LEVEL)
    found = marks(vux.analyze(str(root), dead_code=True, dead_code_confidence="low"))
    # The namesakes' names are written elsewhere, which keeps them off the
    # high band; they are findings all the same.
    assert {name: band is not None for name, band in found.items()} == {
        "pkg.a.run": False, "pkg.b.run": True, "pkg.b.helper": True,
        "pkg.d.setup": False, "pkg.e.setup": True,
        "pkg.g.join": True,
        "pkg.e.start": False,
    }
    out = subprocess.run([sys.executable, "-m", "vux", str(root), "--why-live", r"^pkg\.b\.helper$",
                          "--why-live", r"^pkg\.d\.setup$"], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines()[0] == "pkg.b.helper: dead"
    assert out.stdout.splitlines()[1:3] == [
        "pkg.d.setup: live",
        f"  root: pkg.d.setup (toplevel:invocation, top_level): called from module top level at {root}/pkg/c.py:3",
    ]


def marks_from_every_spelling(tree, tmp_path, monkeypatch):
    """(cwd, typed, marks) of a dead-code run on `tree` typed as `.` from inside it, as
    `./NAME` and `NAME` from its parent, absolute, and through a link."""
    os.symlink(tree, tmp_path / "link")
    name = tree.name
    for cwd, typed in [(tree, "."), (tree.parent, f"./{name}"), (tree.parent, name), (tmp_path, str(tree)),
                       (tmp_path, "link")]:
        monkeypatch.chdir(cwd)
        yield cwd, typed, marks(vux.analyze(typed, dead_code=True, dead_code_confidence="low"))


def test_a_relative_base_judges_the_same_however_the_path_is_typed(tmp_path, monkeypatch):
    # `from .sets import Set` names a class of the tree from every spelling of the
    # input: a helper of its subclass that nothing calls is a sure finding. Control: a
    # method of a class whose base lies outside the tree may be called through it.
    t = write(tmp_path / "proj", {
        "t/sets.py": "class Set:\n    def union(self):\n        pass\n",
        "t/fin.py": "from .sets import Set\nfrom textwrap import TextWrapper\n\n"
                    "class Fin(Set):\n    def _helper(self):\n        pass\n\n"
                    "class Wrap(TextWrapper):\n    def _split(self):\n        pass\n",
    }) / "t"
    for cwd, typed, found in marks_from_every_spelling(t, tmp_path, monkeypatch):
        assert (found["fin.Fin._helper"], found["fin.Wrap._split"]) == ("high", "medium"), (str(cwd), typed)


def test_a_module_level_call_through_a_require_roots_the_same_however_the_path_is_typed(tmp_path, monkeypatch):
    # `arrayEach(...)` at the top of bindAll.js reaches the function of the file its
    # `require('./_arrayEach')` names, whatever the spelling of the input; `orphan`,
    # which nothing calls, is a finding from every spelling (the control).
    t = write(tmp_path / "proj", {
        "lib/_arrayEach.js": "function arrayEach(a) { return a; }\nmodule.exports = arrayEach;\n",
        "lib/_orphan.js": "function orphan() { return 1; }\nmodule.exports = orphan;\n",
        "lib/bindAll.js": "var arrayEach = require('./_arrayEach');\narrayEach([1]);\n",
    }) / "lib"
    for cwd, typed, found in marks_from_every_spelling(t, tmp_path, monkeypatch):
        assert (found.get("arrayEach"), found.get("orphan")) == (None, "medium"), (str(cwd), typed, found)
