"""Framework entries through vux.analyze: entry nodes and their edges, root marks
(seen through the notices), the coverage notice, user rules, and one small app per
framework family under tests/fixtures/frameworks/, each beside the entry edges and
notices it must give (expected.txt)."""
import pathlib
import textwrap

import pytest

import vux
from graph_rows import write

FIXTURES = pathlib.Path(__file__).resolve().parent.parent / "fixtures" / "frameworks"

PARTIAL = (
    "\n"
    "  Entry-node coverage is PARTIAL. Handlers of the frameworks listed under\n"
    '  "seen, no rules" are not represented and will still appear unreferenced.'
)
TAINT = (
    "\n"
    "  Reachability from a `network` entry is not proof of attacker-controlled\n"
    "  data flow \u2014 vux does no taint tracking."
)


def analyze(tmp_path, files, **options):
    root = tmp_path / "proj"
    write(root, files)
    return vux.analyze(str(root), **options)


def entry_edges(graph):
    """(entry node, handler, family, confidence, site byte, site line, resolver) of every
    framework entry edge, in edge order."""
    doc = graph.to_dict()
    names = {key: c["qualified_name"] for key, c in doc["callables"].items()}
    return [
        (names[d["src"]], names[d["dst"]], d["via"]["family"], d["confidence"], d["site_byte"], d["site_line"],
         d["resolver"])
        for d in doc["edges"]
        if d["via"]["kind"] == "framework_entry"
    ]


def closing_notices(graph):
    """The notices after the summary line."""
    notices = list(graph.notices)
    at = next(i for i, n in enumerate(notices) if n.startswith("vux: ") and " files, " in n)
    return notices[at + 1:]


def golden_text(graph):
    by_id = {c.id: c.qualified_name for c in graph.callables}
    lines = [
        f"{by_id[e.src]} -> {by_id[e.dst]} @{e.site_line}" for e in graph.edges if e.via == "framework_entry"
    ]
    return "".join(line + "\n" for line in lines) + "".join(n + "\n" for n in closing_notices(graph))


FLASK_APP = """\
    from flask import Flask
    app = Flask(__name__)

    @app.route("/users")
    def list_users():
        return []
    """


def test_flask_route_gets_one_entry_node(tmp_path):
    g = analyze(tmp_path, {"app.py": FLASK_APP})
    entries = [c for c in g.callables if c.qualified_name.startswith("<framework-entry>")]
    assert len(entries) == 1
    node = entries[0]
    assert node.qualified_name == '<framework-entry>::network::flask::route("/users")'
    assert (node.synthetic, node.kind, node.language) == (True, "function", "python")
    assert list(node.attributes) == ["framework-entry", '@app.route("/users")']
    assert entry_edges(g) == [
        ('<framework-entry>::network::flask::route("/users")', "app.list_users", "flask", "low", 0, 5,
         "framework-entry")]

    notices = closing_notices(g)
    assert notices == [
        "\nframework coverage\n"
        "  recognised     flask (network, 1 entry)\n"
        "  seen, no rules (none)\n" + PARTIAL + TAINT,
        "vux: framework entries: 1 node(s) minted, 0 root-marked only \u2014 INFERRED, not observed",
    ]


def test_without_entry_nodes_nothing_of_it(tmp_path):
    g = analyze(tmp_path, {"app.py": FLASK_APP}, entry_nodes=False)
    assert not [c for c in g.callables if c.qualified_name.startswith("<")]
    assert not [e for e in g.edges if e.via == "framework_entry"]
    assert "<framework-entry>" not in {f.path for f in g.files}
    assert not [n for n in g.notices if "framework" in n]


MYFW_APP = """\
    import mylib

    @mylib.handler
    def on_event(payload):
        return payload
    """


def myfw_rule(extra=""):
    return textwrap.dedent("""\
        [[framework]]
        id = "myfw"
        language = "python"
        detect = ["mylib"]
        attributes = ["handler"]
        """) + extra


def test_user_rule_marks_a_root(tmp_path):
    g = analyze(tmp_path, {"vux-deadcode.toml": myfw_rule("node = false\n"), "app.py": MYFW_APP})
    assert not [c for c in g.callables if c.qualified_name.startswith("<framework-entry>")]
    coverage, summary = closing_notices(g)
    assert "\n  recognised     myfw (lifecycle, 1 entry)\n" in coverage
    assert TAINT not in coverage  # no network entry
    assert summary == "vux: framework entries: 0 node(s) minted, 1 root-marked only \u2014 INFERRED, not observed"


def test_user_rule_mints_a_node_by_default(tmp_path):
    g = analyze(tmp_path, {"vux-deadcode.toml": myfw_rule(), "app.py": MYFW_APP})
    assert entry_edges(g) == [("<framework-entry>::lifecycle::myfw::app.on_event", "app.on_event", "myfw", "low",
                               0, 4, "framework-entry")]


def test_express_route_and_middleware(tmp_path):
    g = analyze(tmp_path, {"server.js": """\
        const express = require('express');
        const app = express();
        app.get('/users', listUsers);
        app.use(logger);
        function listUsers(req, res) {}
        function logger(req, res, next) {}
        """})
    by_id = {c.id: c for c in g.callables}
    rows = [(by_id[e.src].qualified_name, by_id[e.dst].qualified_name, e.site_line, list(by_id[e.src].attributes))
            for e in g.edges if e.via == "framework_entry"]
    assert rows == [('<framework-entry>::network::express::get("/users")', "listUsers", 3,
                     ["framework-entry", 'registered by `app.get("/users")`'])]


def test_files_of_languages_without_rules_are_counted(tmp_path):
    g = analyze(tmp_path, {
        "app.py": FLASK_APP,
        "api.proto": 'syntax = "proto3";\n',
        "types.proto": 'syntax = "proto3";\n',
    })
    coverage = closing_notices(g)[0]
    assert "\n  no rules      2 file(s) in languages with no framework rules (proto)\n" in coverage
    assert "external" not in coverage and "framework-entry" not in coverage


def test_jobs_do_not_change_the_entries(tmp_path):
    root = FIXTURES / "javascript_express_workers"
    one = vux.analyze(str(root), jobs=1)
    many = vux.analyze(str(root), jobs=8)
    assert golden_text(one) == golden_text(many)
    assert [c.qualified_name for c in one.callables] == [c.qualified_name for c in many.callables]


@pytest.mark.parametrize("case", sorted(p.name for p in FIXTURES.iterdir() if p.is_dir()))
def test_framework_family(case):
    root = FIXTURES / case
    g = vux.analyze(str(root))
    assert golden_text(g) == (root / "expected.txt").read_text()


FLASK_REPEATED = """\
    [[framework]]
    id = "flask"
    language = "python"
    detect = ["flask"]
    attributes = ["never_used_here"]
    """


@pytest.mark.parametrize("files", [1, 2])
def test_a_user_rule_repeating_a_builtin_row_counts_each_file_once(tmp_path, files):
    tree = {"vux-deadcode.toml": FLASK_REPEATED}
    for i in range(files):
        tree[f"app{i}.py"] = "import flask\n\ndef f():\n    pass\n"
    coverage = next(n for n in analyze(tmp_path, tree).notices if "framework coverage" in n)
    assert f"  seen, no rules flask \u2014 found in {files} file(s), entries NOT enumerated\n" in coverage


# A module loaded by a relative path is found however the tree was named: from its
# parent ("t"), from inside it ("."), or from beside it ("../t"), where the files' paths
# start with a ".." that no component before it can take away.
MODULE_LOADS = {
    "javascript": ({
        "src/app.js": """\
            const { Worker } = require('worker_threads');
            function start() { return new Worker('./jobs/resize'); }
            """,
        "src/jobs/resize.js": "function resize(img) { return img; }\n",
    }, '<framework-entry>::queue::worker-threads::Worker("./jobs/resize")'),
    "python": ({
        "src/app.py": """\
            from rq import Queue

            def start(q):
                return q.enqueue('./jobs/resize')
            """,
        "src/jobs/resize.py": "def resize(img):\n    return img\n",
    }, '<framework-entry>::queue::rq::enqueue("./jobs/resize")'),
}


@pytest.mark.parametrize("language", sorted(MODULE_LOADS))
@pytest.mark.parametrize("cwd, path", [("", "t"), ("t", "."), ("t", "../t"), ("t/src", "../../t")])
def test_a_module_path_binds_whatever_the_input_is_called(tmp_path, monkeypatch, language, cwd, path):
    files, entry = MODULE_LOADS[language]
    write(tmp_path / "t", files)
    monkeypatch.chdir(tmp_path / cwd)
    g = vux.analyze(path)
    by_id = {c.id: c.qualified_name for c in g.callables}
    bound = {(by_id[e.src], by_id[e.dst].rsplit(".", 1)[-1]) for e in g.edges if e.via == "framework_entry"}
    assert bound == {(entry, "resize")}


# Path markers read each file below its input root: a tree placed under folders
# named like a rule's (a checkout under ~/app/controllers, ~/R or ~/tests/testthat)
# gives the entries, findings and coverage of the same tree placed plainly, while the
# rule's folder inside the tree still fires wherever the tree sits. Each row: the
# tree, the folders to place it under, the tree with the rule's folder below its
# root, and what that one must show (an entry node, or a coverage line).
RAILS_CONTROLLER = """\
    class UsersController < ApplicationController
      def index
        load_users
      end

      def load_users
      end
    end
    """
R_HOOKS = """\
    .onLoad <- function(libname, pkgname) {
      setup_options()
    }

    setup_options <- function() {
      invisible(NULL)
    }
    """
DJANGO_VIEWS = """\
    class UserView(View):
        def get(self, request):
            return []
    """
JAVA_UTIL = """\
    class Util {
        public static void main(String[] args) {}
        private static void orphan() {}
    }
    """
PLACED = {
    "rails": ({"lib/users_controller.rb": RAILS_CONTROLLER}, ["app/controllers", "x/app/controllers/y"],
              {"app/controllers/users_controller.rb": RAILS_CONTROLLER},
              "<framework-entry>::network::rails::UsersController::index"),
    "r-package-hooks": ({"zzz.R": R_HOOKS}, ["R", "pkgs/R"], {"R/zzz.R": R_HOOKS},
                        "<framework-entry>::lifecycle::r-package-hooks::.onLoad"),
    "testthat": ({"helpers.R": R_HOOKS}, ["tests/testthat"], {"tests/testthat/helpers.R": R_HOOKS},
                 "  seen, no rules testthat \u2014 found in 1 file(s), entries NOT enumerated\n"),
    # A file marker ends the path, so no folder above can fire it.
    "django": ({"shop/views.py": DJANGO_VIEWS}, ["site/urls.py"],
               {"shop/views.py": DJANGO_VIEWS, "shop/urls.py": "urlpatterns = []\n"},
               "<framework-entry>::network::django::views.UserView.get"),
    # Java's test layout (src/test) is read below the root too.
    "java-src-test": ({"Util.java": JAVA_UTIL}, ["src/test", "src/test/java"],
                      {"src/test/java/Util.java": JAVA_UTIL}, None),
}


def placement_answers(root):
    """The entry nodes, every dead-code mark down to low confidence, and the
    notices after the run's summary (the dead-code line and the coverage)."""
    g = vux.analyze(str(root), dead_code=True, dead_code_confidence="low")
    entries = sorted(c.qualified_name for c in g.callables if c.qualified_name.startswith("<framework-entry>"))
    marks = {c.qualified_name: c.unreferenced for c in g.callables if not c.synthetic}
    dead = [n for n in g.notices if n.startswith("vux: dead-code:")]
    return entries, marks, dead, closing_notices(g)


@pytest.mark.parametrize("case", sorted(PLACED))
def test_folders_above_the_root_fire_no_path_rule(tmp_path, case):
    tree, parents, below, shows = PLACED[case]
    plain = placement_answers(write(tmp_path / "plain" / "proj", tree))
    for parent in parents:
        assert placement_answers(write(tmp_path / parent / "proj", tree)) == plain, parent
    # The rule's folder inside the tree fires, placed plainly or under the same folders.
    fired = placement_answers(write(tmp_path / "below" / "proj", below))
    for parent in parents:
        assert placement_answers(write(tmp_path / "below" / parent / "proj", below)) == fired, parent
    entries, marks, _, notices = fired
    if shows is None:  # test code: nothing of it is reported
        assert set(marks.values()) == {None} and "high" in plain[1].values()
    elif shows.startswith("<"):
        assert shows in entries and shows not in plain[0]
    else:
        assert shows in notices[0] and shows not in "".join(plain[3])


# Inputs given side by side are keyed under their own names, which count, while
# what lies above an input does not: app/ given beside lib/ holds app/controllers,
# app/controllers given itself (or a controller file given itself) does not.
@pytest.mark.parametrize("inputs, fires", [
    (["shop"], True),
    (["shop/app", "shop/lib"], True),
    (["shop/app/controllers", "shop/lib"], False),
    (["shop/app/controllers/users_controller.rb", "shop/lib"], False),
    (["shop/app/controllers/users_controller.rb"], False),
])
def test_inputs_side_by_side_keep_their_own_names(tmp_path, inputs, fires):
    write(tmp_path / "shop", {"app/controllers/users_controller.rb": RAILS_CONTROLLER,
                              "lib/util.rb": "def util\nend\n"})
    g = vux.analyze([str(tmp_path / i) for i in inputs])
    entries = [c.qualified_name for c in g.callables if c.qualified_name.startswith("<framework-entry>")]
    assert entries == (["<framework-entry>::network::rails::UsersController::index"] if fires else [])
