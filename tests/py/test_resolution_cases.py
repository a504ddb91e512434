"""Code shapes that read easily as the wrong callable, through vux.analyze: a
super call in Java, a parameter named like a function, annotated parameters, keyword
names of a call, and named imports from a relative path in JavaScript and
TypeScript. Each case is a small tree with every edge and every unresolved record
it should give."""
import os

import pytest

from graph_rows import analyze, edge_pairs


def edges(graph, root):
    """(source, target, via, confidence) per edge, each callable as file:qualified name."""
    doc = graph.to_dict()
    paths = {fid: os.path.relpath(f["path"], root) for fid, f in doc["files"].items()}
    label = {cid: f"{paths[c['file']]}:{c['qualified_name']}" for cid, c in doc["callables"].items()}
    return {(label[e["src"]], label[e["dst"]], e["via"]["kind"], e["confidence"]) for e in doc["edges"]}


def records(graph):
    return sorted((u["name"], u["reason"]["stage"]) for u in graph.to_dict()["unresolved"])


def expect_resolution(tmp_path, files, expected_edges, unresolved, **options):
    g = analyze(tmp_path, files, **options)
    assert edges(g, tmp_path / "proj") == expected_edges
    assert records(g) == unresolved


CASES = [
    # The receiver super is the base class: the super rule answers it. Read
    # as the class Super (which the file happens to declare), it found none.
    pytest.param({
        "p/Base.java": "package p; public class Base { public void m() {} }\n",
        "p/Sub.java": "package p; class Super { void other() {} }\n"
                      "class Sub extends Base { void m() { super.m(); } }\n",
    }, {}, {("p/Sub.java:p.Sub.m", "p/Base.java:p.Base.m", "direct", "medium")}, [], id="java-super"),
    # f is what apply was handed, not the function f beside it; the import
    # makes the file a candidate for the name rule across files, which must
    # not bring the edge back either.
    pytest.param({
        "a.py": """\
            import os

            def f(y):
                return y

            def apply(f, x):
                return f(x)
            """,
    }, {}, set(), [("f", "no-candidate-in-file")], id="python-parameter-named-like-a-function"),
    # The annotation is no type: foo is a Foo, so bar is Foo's alone.
    pytest.param({
        "p/Foo.java": "package p; public class Foo { public void bar() {} }\n",
        "p/Other.java": "package p; public class Other { public void bar() {} }\n",
        "p/Use.java": "package p; class Use { void m(@NonNull Foo foo) { foo.bar(); } }\n",
    }, {}, {("p/Use.java:p.Use.m", "p/Foo.java:p.Foo.bar", "direct", "medium")}, [], id="java-annotated-parameter"),
    # The keyword c names g's parameter, not the function c: only func4 is
    # used as a value.
    pytest.param({
        "a.py": """\
            def c():
                pass

            def func4():
                pass

            def g(c=None):
                pass

            def h():
                g(c=func4)
            """,
    }, {"reference_edges": True},
        {("a.py:a.h", "a.py:a.g", "direct", "high"), ("a.py:a.h", "a.py:a.func4", "reference", "medium")}, [],
        id="python-keyword-name"),
    # A relative specifier that names a file of the tree names that file's
    # helper, not any function of the name.
    pytest.param({
        "src/main.ts": "import { helper } from './other';\nexport function main() { return helper(); }\n",
        "src/other.ts": "export function helper() { return 1; }\n",
        "src/util.ts": "export function helper() { return 2; }\n",
    }, {}, {("src/main.ts:main", "src/other.ts:helper", "direct", "high")}, [], id="typescript-relative-import"),
    pytest.param({
        "src/main.js": "import { helper as h } from './other';\nexport function main() { return h(); }\n",
        "src/other.js": "export function helper() { return 1; }\nexport class C { helper() {} }\n",
        "src/util.js": "export function helper() { return 2; }\n",
    }, {}, {("src/main.js:main", "src/other.js:helper", "direct", "high")}, [], id="javascript-relative-import"),
    # Node's resolution for TypeScript: "./util.js" is util.ts when the tree
    # holds no util.js; a directory stands for its index.
    pytest.param({
        "src/main.ts": "import { helper } from './lib/util.js';\nimport { tool } from './tools';\n"
                       "export function main() { helper(); tool(); }\n",
        "src/lib/util.ts": "export function helper() {}\n",
        "src/other.ts": "export function helper() {}\nexport function tool() {}\n",
        "src/tools/index.ts": "export function tool() {}\n",
    }, {}, {("src/main.ts:main", "src/lib/util.ts:helper", "direct", "high"),
            ("src/main.ts:main", "src/tools/index.ts:tool", "direct", "high")}, [],
        id="typescript-js-suffix-and-index"),
]


@pytest.mark.parametrize("files, options, expected_edges, unresolved", CASES)
def test_resolution_case(tmp_path, files, options, expected_edges, unresolved):
    expect_resolution(tmp_path, files, expected_edges, unresolved, **options)


# A bare call whose name is a parameter of any callable around it, lambdas
# and arrow functions among them, calls what was handed over; a callable of
# that name is no candidate, in the file or across files.
PARAMETER_CASES = [
    pytest.param({"a.py": "x = lambda x: x()\n"}, set(), [("x", "no-candidate-in-file")], id="python-lambda"),
    pytest.param({
        "a.py": """\
            def f(y):
                return y

            def outer(f):
                def inner(x):
                    return f(x)
                return inner
            """,
    }, set(), [("f", "no-candidate-in-file")], id="python-outer-parameter"),
    # The decorator's wrapper calls the function it was handed; g beside it
    # is called by name. A lambda's default value is no parameter.
    pytest.param({
        "a.py": """\
            import functools

            def func():
                pass

            def g():
                pass

            def deco(func):
                @functools.wraps(func)
                def wrapper(*args):
                    g()
                    return func(*args)
                return wrapper

            h = lambda k=g: g()
            """,
    }, {("a.py:a.deco.wrapper", "a.py:a.g", "direct", "high"), ("a.py:a.h", "a.py:a.g", "direct", "high")},
        [("func", "no-candidate-in-file")], id="python-decorator-wrapper"),
    # Control: a parameter of a sibling does not reach this callable.
    pytest.param({
        "a.py": """\
            def f():
                pass

            def other(f):
                return f()

            def caller():
                return f()
            """,
    }, {("a.py:a.caller", "a.py:a.f", "direct", "high")}, [("f", "no-candidate-in-file")],
        id="python-sibling-parameter"),
    pytest.param({
        "a.js": """\
            function cb() {}
            function outer(cb) { function inner() { return cb(); } return inner; }
            const g = (cb) => cb();
            const h = cb => cb();
            function f(cb) { cb(); }
            function k() { cb(); }
            """,
    }, {("a.js:k", "a.js:cb", "direct", "high")}, [("cb", "no-candidate-in-file")] * 4,
        id="javascript-outer-and-arrow-parameters"),
    # Across files: the parameter of the outer function hides the imported
    # function of its name too.
    pytest.param({
        "src/lib.ts": "export function run(): number { return 1; }\n",
        "src/main.ts": "import { run } from './lib';\n"
                       "export function outer(run: () => number) {\n"
                       "  const inner = (x: number): number => run() + x;\n  return inner;\n}\n"
                       "export function direct() { return run(); }\n",
    }, {("src/main.ts:direct", "src/lib.ts:run", "direct", "high")}, [("run", "no-candidate-in-file")],
        id="typescript-outer-parameter-across-files"),
]


@pytest.mark.parametrize("files, expected_edges, unresolved", PARAMETER_CASES)
def test_parameter_of_an_enclosing_callable(tmp_path, files, expected_edges, unresolved):
    expect_resolution(tmp_path, files, expected_edges, unresolved)


# A call in Ruby with arguments or parentheses is a method call, whatever the
# parameters around it are named: only `a.call(...)` or `a.()` call a
# parameter, and those have a receiver.
RUBY_CALL_CASES = [
    pytest.param("def d(a = 's')\n  a('other')\nend\n", id="parentheses"),
    pytest.param("def d(a = 's')\n  a 1\nend\n", id="command-call"),
    pytest.param("def d(a)\n  [1].each { |x| a(x) }\nend\n", id="in-a-block"),
]


@pytest.mark.parametrize("method", RUBY_CALL_CASES)
def test_ruby_call_with_arguments_is_a_method_call(tmp_path, method):
    body = "".join("  " + line + "\n" for line in method.splitlines())
    g = analyze(tmp_path, {"c.rb": "def a(x)\n  x\nend\n\nclass Cls\n" + body + "end\n"})
    assert edges(g, tmp_path / "proj") == {("c.rb:Cls::d", "c.rb:a", "direct", "high")}
    assert records(g) == []


# A receiver written with the language's variable sigil is read by its
# name: `$this` and Perl's `$self` are the self receiver, `$repo` a variable
# whose method is offered by name.
SIGIL_CASES = [
    pytest.param({
        "job.php": "<?php\nclass Job { function run() { $this->save(); } function save() {} }\n",
    }, {("job.php:Job::run", "job.php:Job::save", "direct", "high")}, [], id="php-this"),
    # The class around the call wins over another class's method of the name.
    pytest.param({
        "job.php": "<?php\nclass Job { function run() { $this->save(); } function save() {} }\n"
                   "class Other { function save() {} }\n",
    }, {("job.php:Job::run", "job.php:Job::save", "direct", "high")}, [], id="php-this-among-namesakes"),
    pytest.param({
        "repo.php": "<?php\nclass Repo { function find($id) { return $id; } }\n",
        "svc.php": "<?php\nclass Svc { function load($repo) { return $repo->find(1); } }\n",
    }, {("svc.php:Svc::load", "repo.php:Repo::find", "direct", "medium")}, [], id="php-variable-receiver"),
    pytest.param({
        "Job.pm": "package Job;\nsub run { my $self = shift; $self->save(); }\nsub save { }\n1;\n",
    }, {("Job.pm:Job::run", "Job.pm:Job::save", "direct", "high")}, [], id="perl-self"),
    # Control: Python's self keeps its rule.
    pytest.param({
        "a.py": "class Job:\n    def run(self):\n        self.save()\n    def save(self):\n        pass\n",
    }, {("a.py:a.Job.run", "a.py:a.Job.save", "direct", "high")}, [], id="python-self"),
]


@pytest.mark.parametrize("files, expected_edges, unresolved", SIGIL_CASES)
def test_receiver_with_a_sigil(tmp_path, files, expected_edges, unresolved):
    expect_resolution(tmp_path, files, expected_edges, unresolved)


# A call on an imported module of the standard library is the library's:
# a project function of the called name is no candidate, and the call
# leaves the graph as an exit to the library.
LIBRARY_MODULE_CASES = [
    pytest.param("a.js", "const fs = require('fs');", "fs.readFileSync('x')", "<stdlib>::fs::readFileSync",
                 id="require"),
    pytest.param("a.js", "const fs = require('node:fs');", "fs.readFileSync('x')", "<stdlib>::fs::readFileSync",
                 id="require-node-scheme"),
    pytest.param("a.js", "import * as path from 'path';", "path.join('a')", "<stdlib>::path::join",
                 id="namespace-import"),
    pytest.param("a.ts", "import * as p from 'node:path';", "p.join('a')", "<stdlib>::p::join", id="typescript-alias"),
    pytest.param("a.js", "import fs from 'fs';", "fs.readFileSync('x')", "<stdlib>::fs::readFileSync",
                 id="default-import"),
]


@pytest.mark.parametrize("name, imports, call, exit_node", LIBRARY_MODULE_CASES)
def test_call_on_a_library_module(tmp_path, name, imports, call, exit_node):
    function = exit_node.rsplit("::", 1)[1]
    g = analyze(tmp_path, {name: f"{imports}\nfunction {function}() {{}}\nfunction f() {{ {call}; }}\n"},
                include_stdlib=True)
    assert edge_pairs(g) == {("f", exit_node)}


# Controls: a module of the project is still reached through its import, and
# in Python a call on `os` stays the library's beside a local getcwd.
def test_call_on_a_project_module_still_resolves(tmp_path):
    g = analyze(tmp_path, {
        "src/fs.js": "function readFileSync() {}\nmodule.exports = { readFileSync };\n",
        "src/main.js": "const fs = require('./fs');\nfunction f() { fs.readFileSync('x'); }\n",
        "a.py": "import os\n\ndef getcwd():\n    pass\n\ndef f():\n    return os.getcwd()\n",
    })
    got = edges(g, tmp_path / "proj")
    assert ("src/main.js:f", "src/fs.js:readFileSync", "direct", "high") in got
    assert not {e for e in got if e[0] == "a.py:a.f"}
