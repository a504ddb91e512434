"""The ruby, php, lua and perl walkers through vux.analyze: the callables each
language names, a call resolved across files through each language's import
form, and trees nested thousands of levels deep."""
import os

import pytest

from graph_rows import analyze


def kinds(graph):
    return sorted((c.qualified_name, c.kind) for c in graph.callables)


def edges(graph):
    by_id = {c.id: c.qualified_name for c in graph.callables}
    return {(by_id[e.src], by_id[e.dst]) for e in graph.edges}


def test_one_file_per_language(tmp_path):
    g = analyze(tmp_path, {
        "inv.rb": """\
            class Invoice < Base
              def initialize; end
              def self.build; end
              def total; end
            end
            """,
        "job.php": "<?php namespace App\\Web; class Job { public function run() {} } function render() {}\n",
        "cart.pl": "package Shop::Cart; sub total { 1 }\n",
        "m.lua": "function M.parse(x) return x end local function f() end\n",
    })
    assert kinds(g) == sorted([
        ("Invoice::initialize", "constructor"),
        ("Invoice::build", "method"),
        ("Invoice::total", "method"),
        ("Job::run", "method"),
        ("render", "function"),
        ("Shop::Cart::total", "function"),
        ("M.parse", "function"),
        ("f", "function"),
    ])


# Per language: a caller file that imports a helper file in the language's
# own form, and the (caller, callee) edge that must cross the files.
CROSS_FILE = [
    pytest.param({
        "app.rb": "require_relative 'lib/util'\ndef main\n  tidy_up(1)\nend\n",
        "lib/util.rb": "def tidy_up(x)\n  x\nend\n",
    }, ("main", "tidy_up"), id="ruby-require_relative"),
    pytest.param({
        "index.php": "<?php\nrequire('util.php');\nfunction main() { format_row(1); }\n",
        "util.php": "<?php\nfunction format_row($x) { return $x; }\n",
    }, ("main", "format_row"), id="php-require"),
    pytest.param({
        "main.lua": "local util = require('util')\nfunction main() return util.clean(1) end\n",
        "util.lua": "util = {}\nfunction util.clean(x) return x end\nreturn util\n",
    }, ("main", "util.clean"), id="lua-require"),
    pytest.param({
        "main.pl": "use Shop::Cart qw(total);\nsub main { total(); }\n",
        "Shop/Cart.pm": "package Shop::Cart;\nsub total { 1 }\n1;\n",
    }, ("main", "Shop::Cart::total"), id="perl-use"),
]


@pytest.mark.parametrize("files, edge", CROSS_FILE)
def test_a_call_resolves_across_files_through_the_import(tmp_path, files, edge):
    assert edge in edges(analyze(tmp_path, files))


# A call nested `depth` times inside another, in each language: the walk goes
# all the way down without recursion, so every call is recorded (and, calling
# nothing defined, counted unresolved).
NESTED_CALLS = {
    "deep.rb": lambda n: "zork(" * n + "1" + ")" * n + "\n",
    "deep.php": lambda n: "<?php\n" + "zork(" * n + "1" + ")" * n + ";\n",
    "deep.lua": lambda n: "x = " + "zork(" * n + "1" + ")" * n + "\n",
    "deep.pl": lambda n: "zork(" * n + "1" + ")" * n + ";\n",
}


@pytest.mark.parametrize("name", sorted(NESTED_CALLS))
def test_deeply_nested_calls_are_walked(tmp_path, name):
    # Each nesting adds a call node and its argument nodes, two to three
    # levels, so 1,200 nestings make a tree about 3,000 deep, under the
    # tree-depth limit.
    depth = 1200
    g = analyze(tmp_path, {name: NESTED_CALLS[name](depth)})
    assert g.metrics.files_analyzed == 1
    assert any(f"vux: {depth} unresolved call(s)" in n for n in g.notices), g.notices


def calls_to_files(graph, root):
    """(caller, callee, callee's file below root) of every edge."""
    by_id = {c.id: c for c in graph.callables}
    files = {f.id: os.path.relpath(f.path, root) for f in graph.files}
    return {(by_id[e.src].qualified_name, by_id[e.dst].qualified_name, files[by_id[e.dst].file]) for e in graph.edges}


# A require that names a directory reaches the files below it, by whole
# path components, and no file elsewhere that defines the same method; a
# file named by the require itself is the one it loads. Every file defines
# assist_zq at the top level, so one qualified name stands for them all.
RUBY_REQUIRES = [
    pytest.param({"helpers/one.rb", "helpers/two.rb", "other/o.rb"}, "helpers",
                 {"helpers/one.rb", "helpers/two.rb"}, id="directory"),
    pytest.param({"lib/helpers/one.rb", "other/helpers/two.rb", "lib/helpers_old/x.rb"}, "lib/helpers",
                 {"lib/helpers/one.rb"}, id="nested directory, whole components"),
    pytest.param({"helpers.rb", "helpers/one.rb", "other/o.rb"}, "helpers", {"helpers.rb"}, id="file beside the directory"),
]


@pytest.mark.parametrize("defining, required, expected", RUBY_REQUIRES)
def test_a_ruby_require_reaches_the_files_it_names(tmp_path, defining, required, expected):
    files = {path: "def assist_zq(x)\n  x\nend\n" for path in defining}
    g = analyze(tmp_path, {**files, "main.rb": f"require '{required}'\ndef run\n  assist_zq(1)\nend\n"})
    assert calls_to_files(g, tmp_path / "proj") == {("run", "assist_zq", path) for path in expected}
