"""The javascript and typescript plugins through vux.analyze: callables and
their kinds, registration handler closures, calls resolved inside a file
and across ES module and CommonJS imports, and robustness on a real
compiler bundle and on minified code."""
import os
from pathlib import Path

import pytest

import vux
from graph_rows import analyze

def kinds(graph):
    return {c.qualified_name: c.kind for c in graph.callables}


def edges(graph):
    by_id = {c.id: c.qualified_name for c in graph.callables}
    return {(by_id[e.src], by_id[e.dst]) for e in graph.edges}


# --- Definitions ---

def test_class_members_and_abstract_classes(tmp_path):
    g = analyze(tmp_path, {
        "a.js": "class A { static s() {} get p() {} constructor() {} m() { function inner() {} } }\n",
        "s.ts": "abstract class S { run() {} }\n",
    })
    assert kinds(g) == {
        "A.s": "method",
        "A.p": "property",
        "A.constructor": "constructor",
        "A.m": "method",
        "A.inner": "function",
        # An abstract class opens no scope.
        "run": "method",
    }
    langs = {c.qualified_name: c.language for c in g.callables}
    assert langs["A.s"] == "javascript" and langs["run"] == "typescript"


DEFINITION_CASES = [
    # (source, expected {qualified name: kind})
    ("class A { static s() {} get p() {} set p(v) {} constructor() {} }",
     {"A.s": "method", "A.p": "property", "A.constructor": "constructor"}),
    ("class Outer { m() { const X = class Inner extends Base { n() {} } } }",
     {"Outer.m": "method", "Outer.Inner.n": "method"}),
    ("const B = class extends Base { n() {} };", {"n": "method"}),
    ("const api = { get(x) {}, post() {} };", {"get": "method", "post": "method"}),
    ("const f = function g() {};", {"f": "function"}),
    ("const o = { key: function g() {}, arrow: () => {} };", {"g": "function"}),
    ("function w() { return function g() {}; }", {"w": "function", "g": "function"}),
    ("const { a } = () => {};", {}),
    ("a.b = c.d = function () {};", {"d": "function", "b": "function"}),
    ("x = function () {};", {}),
    ("module.exports = function () {};", {"exports": "function"}),
    ("const g = function* () {};", {"g": "function"}),
    ("o.g = function* () {};", {}),
    ("class K { m() { this.cb = () => {}; Foo.prototype.bar = function () {}; } }",
     {"K.m": "method", "K.cb": "function", "K.bar": "function"}),
    # A class field that holds a function is a method; one that holds
    # anything else (a number, a call's result, nothing) is none.
    ("class F { run = (x) => x; #save = function () {}; static make = () => 1; gen = function* () {}; "
     "count = 3; wrapped = debounce(() => 1); bare; }",
     {"F.run": "method", "F.#save": "method", "F.make": "method", "F.gen": "method"}),
    ("const G = class { go = () => 1; };", {"go": "method"}),
]


@pytest.mark.parametrize("source,expected", DEFINITION_CASES)
def test_definition_forms(tmp_path, source, expected):
    g = analyze(tmp_path, {"m.js": source + "\n"})
    assert kinds(g) == expected


def test_typescript_only_forms_add_nothing(tmp_path):
    g = analyze(tmp_path, {"t.ts": """\
        interface I { m(): void; get p(): number; }
        declare function d(x: number): void;
        namespace N { export function inN() {} }
        enum E { A, B }
        class C { private hidden(): void {} }
        """})
    # Interface members and signatures are no callables; a namespace opens
    # no scope; accessibility leaves the visibility unknown.
    assert kinds(g) == {"inN": "function", "C.hidden": "method"}
    hidden = next(c for c in g.callables if c.qualified_name == "C.hidden")
    assert hidden.visibility == ""


# --- Calls and registration handlers ---

def test_registration_handler_owns_its_calls(tmp_path):
    g = analyze(tmp_path, {"server.js": """\
        const app = express(); function list() {}
        app.get('/users', (req, res) => { list(); });
        """})
    handler = next(c for c in g.callables if c.simple_name == "handler_at_2")
    assert (handler.kind, handler.synthetic, list(handler.attributes)) == ("closure", True, ["synthetic"])
    assert (handler.start_line, handler.end_line) == (2, 2)
    by_id = {c.id: c.qualified_name for c in g.callables}
    callers_of_list = {by_id[e.src] for e in g.edges if by_id[e.dst] == "list"}
    assert callers_of_list == {"handler_at_2"}


HANDLER_CASES = [
    # (source, expected handler closures with their qualified names)
    ("app.get('/a', function show(req, res) {});", ["handler_at_1"]),
    ("app.use((req, res, next) => next());", ["handler_at_1"]),
    ("app.get('/a', handler);", []),
    ("app.get('/a', a, b, c, () => {});", []),
    ("class A { m() { app.get('/x', () => {}); } }", ["A.handler_at_1"]),
    ("app.get('/a', { before: () => {} });", ["handler_at_1"]),
    ("app.get('/a', function* () {});", []),
    ("notARegistrar('/a', () => {});", []),
]


@pytest.mark.parametrize("source,expected", HANDLER_CASES)
def test_registration_handlers(tmp_path, source, expected):
    g = analyze(tmp_path, {"r.js": source + "\n"})
    assert [c.qualified_name for c in g.callables if c.synthetic] == expected


def test_named_handler_literal_is_both_function_and_closure(tmp_path):
    g = analyze(tmp_path, {"r.js": "app.get('/a', function show(req, res) {});\n"})
    spans = {c.qualified_name: (c.kind, c.start_line, c.end_line) for c in g.callables}
    assert spans == {"show": ("function", 1, 1), "handler_at_1": ("closure", 1, 1)}


def test_calls_resolve_inside_a_file(tmp_path):
    g = analyze(tmp_path, {"c.js": """\
        function helper() {}
        class Box {
          open() { this.close(); }
          close() {}
        }
        function main() {
          helper();
          new Box();
        }
        """})
    assert {("main", "helper"), ("Box.open", "Box.close")} <= edges(g)


CLASS_FIELDS = {
    "javascript": ("a.js", """\
        function helper(x) { return x; }
        class A {
          run = (x) => helper(x);
          #priv = function (y) { return helper(y); };
          static make = () => new A();
          count = 3;
          go(x) { return this.run(x) + this.#priv(x) + A.make() + this.count; }
        }
        """),
    "typescript": ("a.ts", """\
        function helper(x: number): number { return x; }
        class A {
          private run = (x: number): number => helper(x);
          readonly #priv = function (y: number) { return helper(y); };
          public static make = (): A => new A();
          count: number = 3;
          go(x: number) { return this.run(x) + this.#priv(x) + A.make() + this.count; }
        }
        """),
}


@pytest.mark.parametrize("language", CLASS_FIELDS)
def test_class_fields_holding_functions_are_called_as_methods(tmp_path, language):
    name, source = CLASS_FIELDS[language]
    g = analyze(tmp_path, {name: source})
    assert "A.count" not in kinds(g)
    assert edges(g) == {
        ("A.go", "A.run"), ("A.go", "A.#priv"), ("A.go", "A.make"),
        ("A.run", "helper"), ("A.#priv", "helper"),
    }


# --- Across files ---

CROSS_FILE_CASES = [
    # (name, files, expected edge (caller, callee), or None and the reason)
    ("named import",
     {"b.js": "export function f() {}\n",
      "a.js": "import { f } from './b';\nfunction main() { f(); }\n"},
     ("main", "f")),
    ("namespace import",
     {"b.js": "export function f() {}\n",
      "a.js": "import * as ns from './b';\nfunction main() { ns.f(); }\n"},
     ("main", "f")),
    ("re-export with a rename",
     {"c.js": "export function f() {}\n",
      "b.js": "export { f as g } from './c';\n",
      "a.js": "import { g } from './b';\nfunction main() { g(); }\n"},
     # A re-export is recorded as a plain import of './c' by b.js, without
     # the names it passes on, so `g` stays a call into module ./b.
     "unresolved in ./b"),
    ("destructured require",
     {"b.js": "function f() {}\nmodule.exports = { f };\n",
      "a.js": "const { f } = require('./b');\nfunction main() { f(); }\n"},
     ("main", "f")),
    ("whole-module require",
     {"b.js": "function f() {}\nmodule.exports = { f };\n",
      "a.js": "const b = require('./b');\nfunction main() { b.f(); }\n"},
     ("main", "f")),
    ("require assigned in a statement",
     {"b.js": "function f() {}\n",
      "a.js": "let b;\nb = require('./b');\nfunction main() { b.f(); }\n"},
     ("main", "f")),
    ("typescript named import",
     {"b.ts": "export function f(): void {}\n",
      "a.ts": "import { f } from './b';\nfunction main() { f(); }\n"},
     ("main", "f")),
    ("type-only import",
     {"t.ts": "export interface T { run(): void }\n",
      "a.ts": "import type { T } from './t';\nfunction main(t: T) { t.run(); }\n"},
     # Types give no edge: an interface member is no callable.
     "no callable"),
    ("default export",
     {"b.js": "export default function f() {}\n",
      "a.js": "import f from './b';\nfunction main() { f(); }\n"},
     ("main", "f")),
    # A default import is the file's module object: its functions are the
    # members (`utils.forEach` with `export default { forEach }`)...
    ("default import of an object of functions",
     {"b.js": "function forEach(o, f) {}\nexport default { forEach };\n",
      "a.js": "import utils from './b';\nfunction main(o, f) { utils.forEach(o, f); }\n"},
     ("main", "forEach")),
    # ... unless the default is a class, whose static method of the name
    # comes before the file's helper of that name.
    ("default import of a class",
     {"b.js": "function parse(v) { return v; }\n"
              "class Headers { static parse(v) { return parse(v); } }\nexport default Headers;\n",
      "a.js": "import Headers from './b';\nfunction main(v) { Headers.parse(v); }\n"},
     ("main", "Headers.parse")),
]


@pytest.mark.parametrize("name,files,expected", CROSS_FILE_CASES, ids=[c[0] for c in CROSS_FILE_CASES])
def test_calls_across_files(tmp_path, name, files, expected):
    g = analyze(tmp_path, files)
    found = {e for e in edges(g) if e[0] == "main"}
    if isinstance(expected, tuple):
        assert found == {expected}
        return
    assert found == set()
    if expected == "unresolved in ./b":
        assert any("unresolved call(s)" in n and "largest: ./b (1)" in n for n in g.notices), g.notices


# --- Functions installed in a class by assignment ---

HELPERS = {
    "helpers.js": "function pushQuery(q) { return q; }\nmodule.exports = { pushQuery };\n",
    # A namesake no import names: never the answer for this.pushQuery().
    "other.js": "class Q { pushQuery() { return 1; } }\nmodule.exports = Q;\n",
}


def calls_of(graph, root):
    """(caller, callee, callee's file below root, confidence) of every edge."""
    by_id = {c.id: c for c in graph.callables}
    files = {f.id: os.path.relpath(f.path, root) for f in graph.files}
    return {(by_id[e.src].qualified_name, by_id[e.dst].qualified_name, files[by_id[e.dst].file], e.confidence)
            for e in graph.edges}


# `X.prototype.f = g` and `X.f = g` make g a member of X: this.f() in X and
# in its subclasses reaches g, wherever g is written, as a method of X's
# body would be reached; a namesake elsewhere is not. Each row's caller
# also calls a method its class defines in its body (the control).
INSTALLED_CASES = [
    pytest.param({
        **HELPERS,
        "base.js": """\
            const { pushQuery } = require('./helpers');
            class Base { run() { this.pushQuery(1); this.own(); } own() {} }
            Base.prototype.pushQuery = pushQuery;
            module.exports = Base;
            """,
        "child.js": """\
            const Base = require('./base');
            class Child extends Base { go() { this.pushQuery(2); } }
            """,
    }, {("Base.run", "pushQuery", "helpers.js", "medium"), ("Base.run", "Base.own", "base.js", "high"),
        ("Child.go", "pushQuery", "helpers.js", "medium")}, id="class, imported function, subclass in another file"),
    pytest.param({
        **HELPERS,
        "base.js": """\
            const { pushQuery } = require('./helpers');
            function Base() {}
            Base.prototype.pushQuery = pushQuery;
            Base.prototype.own = function () { return 1; };
            Base.prototype.run = function () { this.pushQuery(1); this.own(); };
            class Child extends Base { go() { this.pushQuery(2); this.own(); } }
            module.exports = Base;
            """,
    }, {("run", "pushQuery", "helpers.js", "medium"), ("run", "own", "base.js", "high"),
        ("Child.go", "pushQuery", "helpers.js", "medium"), ("Child.go", "own", "base.js", "high")},
        id="function constructor"),
    pytest.param({
        **HELPERS,
        "base.js": """\
            const helpers = require('./helpers');
            class Base { run() { this.pushQuery(1); this.own(); } own() {} }
            Base.prototype.pushQuery = helpers.pushQuery;
            """,
    }, {("Base.run", "pushQuery", "helpers.js", "medium"), ("Base.run", "Base.own", "base.js", "high")},
        id="a member path of a required module"),
    pytest.param({
        "helpers.js": "function create() { return 1; }\nmodule.exports = { create };\n",
        "other.js": "class Z { create() {} }\n",
        "base.js": """\
            const { create } = require('./helpers');
            class Base { static make() { this.own(); return this.create(); } static own() {} }
            Base.create = create;
            class Kid extends Base { static build() { return this.create(); } }
            """,
    }, {("Base.make", "create", "helpers.js", "medium"), ("Base.make", "Base.own", "base.js", "high"),
        ("Kid.build", "create", "helpers.js", "medium")}, id="static member"),
    pytest.param({
        "helpers.ts": "export function pushQuery(q: number) { return q; }\n",
        "other.ts": "export class Q { pushQuery() { return 1; } }\n",
        "base.ts": """\
            import { pushQuery } from './helpers';
            export class Base { run(): void { this.pushQuery(1); this.own(); } own(): void {} }
            Base.prototype.pushQuery = pushQuery;
            """,
        "child.ts": """\
            import { Base } from './base';
            export class Child extends Base { go(): void { this.pushQuery(2); } }
            """,
    }, {("Base.run", "pushQuery", "helpers.ts", "medium"), ("Base.run", "Base.own", "base.ts", "high"),
        ("Child.go", "pushQuery", "helpers.ts", "medium")}, id="typescript"),
    pytest.param({
        **HELPERS,
        "base.js": """\
            const { pushQuery } = require('./helpers');
            class Base { run() { this.pushQuery(1); this.own(); } own() {} }
            class Other { x() {} }
            Other.prototype.pushQuery = pushQuery;
            """,
    }, {("Base.run", "Base.own", "base.js", "high")}, id="another class's member"),
    pytest.param({
        **HELPERS,
        "base.js": """\
            const { pushQuery } = require('somepkg');
            class Base { run() { this.pushQuery(1); this.own(); } own() {} }
            Base.prototype.pushQuery = pushQuery;
            """,
    }, {("Base.run", "Base.own", "base.js", "high")}, id="a function of a package outside the tree"),
]


@pytest.mark.parametrize("files, expected", INSTALLED_CASES)
def test_functions_installed_in_a_class_answer_its_self_calls(tmp_path, files, expected):
    g = analyze(tmp_path, files)
    assert calls_of(g, tmp_path / "proj") == expected


# A function constructor says nothing of what it inherits: a self call that
# no member answers still goes to the namesakes, at medium, as before. The
# control: a member it installs is reached.
def test_a_function_constructor_leaves_unanswered_self_calls_open(tmp_path):
    g = analyze(tmp_path, {
        "other.js": "class Q { emitZq() {} }\n",
        "base.js": """\
            function Base() {}
            Base.prototype.step = function () { return 1; };
            Base.prototype.run = function () { this.emitZq(); this.step(); };
            """,
    })
    assert calls_of(g, tmp_path / "proj") == {("run", "Q.emitZq", "other.js", "medium"),
                                             ("run", "step", "base.js", "high")}


# --- Robustness ---

def test_deep_nesting_does_not_overflow(tmp_path):
    # Deep, but inside the tree-depth limit of the per-file job.
    depth = 1500
    g = analyze(tmp_path, {
        "chain.js": "a.b = " * depth + "function () {};\n",
        "calls.js": "f(" * depth + ")" * depth + ";\n",
    })
    assert g.metrics.files_analyzed == 2
    # Only the two innermost links have a function (or an assignment of
    # one) on their right.
    assert sum(1 for c in g.callables if c.simple_name == "b") == 2


def test_minified_bundle_is_skipped_not_parsed(tmp_path):
    body = ";".join(f"function f{i}(a){{return a+{i}}}" for i in range(2000))
    g = analyze(tmp_path, {"bundle.js": body + "\n", "app.min.js": body + "\n", "ok.js": "function ok() {}\n"},
                skip_minified=True)
    assert {c.qualified_name for c in g.callables} == {"ok"}
    assert any("2 minified" in n for n in g.notices), g.notices


def typescript_bundle():
    """The compiler's one-file bundle, as bench/corpora installs it; never
    downloaded here."""
    path = os.environ.get("VUX_TYPESCRIPT_JS")
    if path:
        return Path(path)
    cache = Path(os.environ.get("VUX_CACHE", Path.home() / ".cache" / "vux"))
    candidate = cache / "corpora" / "typescript" / "typescript" / "lib" / "typescript.js"
    return candidate if candidate.is_file() else None


def test_typescript_compiler_bundle_analyses_cleanly():
    bundle = typescript_bundle()
    if bundle is None:
        pytest.skip("the typescript corpus is not installed (bench/corpora typescript)")
    g = vux.analyze(str(bundle), entry_nodes=False)
    m = g.metrics
    assert (m.files_analyzed, m.files_errored, m.files_skipped) == (1, 0, 0)
    names = {c.qualified_name for c in g.callables}
    # A few functions the compiler has had for many releases.
    assert {"createSourceFile", "createProgram", "forEachChild"} <= names
    assert len(g.edges) > 10000
