"""What a bare call, a call on `this` and a call through an imported module's
name reach in the scripting family: the binding an import makes before a
function of the file, a prototype's member before its constructor's, and
the module-object rule only where the receiver is the module."""
import os

import pytest

from graph_rows import analyze


def calls_of(graph, root, caller):
    """(callee, its file below root, confidence) of every edge of one caller."""
    by_id = {c.id: c for c in graph.callables}
    files = {f.id: os.path.relpath(f.path, root) for f in graph.files}
    return {(by_id[e.dst].qualified_name, files[by_id[e.dst].file], e.confidence)
            for e in graph.edges if by_id[e.src].qualified_name == caller}


# A name that `require` or an ES import binds is that binding wherever the
# import's scope reaches: a function the file assigns to a member of the
# same name (`req.accepts = function () {...}`) binds no name, and a
# function declared beside the import is overwritten by it. Each caller
# also calls a function of the file no import names (the control, high).
# Rows are (files, caller, expected edges of the caller).
IMPORT_BINDING_CASES = [
    pytest.param({
        "request.js": """\
            var accepts = require('accepts');
            var req = Object.create(null);
            function helper() { return 1; }
            req.accepts = function () { helper(); return accepts(this).types(); };
            module.exports = req;
            """,
    }, "accepts", {("helper", "request.js", "high")}, id="require of a package outside the tree"),
    pytest.param({
        "response.js": """\
            var send = require('send');
            var res = module.exports = {};
            function helper() { return 1; }
            res.send = function (body) { helper(); return send(this, body); };
            """,
    }, "send", {("helper", "response.js", "high")}, id="send, the same shape"),
    pytest.param({
        "request.mjs": """\
            import accepts from 'accepts';
            const req = {};
            function helper() { return 1; }
            req.accepts = function () { helper(); return accepts(this); };
            export default req;
            """,
    }, "accepts", {("helper", "request.mjs", "high")}, id="ES default import"),
    pytest.param({
        "request.ts": """\
            import { accepts as negotiate } from 'accepts';
            export const req: any = {};
            function helper() { return 1; }
            req.negotiate = function () { helper(); return negotiate(this); };
            """,
    }, "negotiate", {("helper", "request.ts", "high")}, id="typescript, a renamed named import"),
    pytest.param({
        "lib/accepts.js": "function accepts(req) { return req; }\nmodule.exports = accepts;\n",
        "request.js": """\
            var accepts = require('./lib/accepts');
            var req = {};
            function helper() { return 1; }
            req.accepts = function () { helper(); return accepts(this); };
            """,
    }, "accepts", {("helper", "request.js", "high"), ("accepts", "lib/accepts.js", "medium")},
        id="the required file is in the tree"),
    pytest.param({
        "request.js": """\
            var accepts = require('accepts');
            module.exports = function (req) {
              function helper() { return 1; }
              req.accepts = function () { helper(); return accepts(this); };
            };
            """,
    }, "accepts", {("helper", "request.js", "high")}, id="the member is assigned inside a function"),
    # Controls: a function declared nearer the call than the import hides
    # it; and without an import, the member function stays the answer.
    pytest.param({
        "request.js": """\
            var accepts = require('accepts');
            function wrap(req) {
              function accepts(x) { return x; }
              function helper() { return 1; }
              return function inner() { helper(); return accepts(req); };
            }
            """,
    }, "inner", {("helper", "request.js", "high"), ("accepts", "request.js", "high")},
        id="control: a nearer declaration hides the import"),
    pytest.param({
        "request.js": """\
            var req = {};
            function helper() { return 1; }
            req.accepts = function () { return 1; };
            function run() { helper(); return accepts(); }
            """,
    }, "run", {("helper", "request.js", "high"), ("accepts", "request.js", "high")},
        id="control: no import binds the name"),
    pytest.param({
        "request.js": """\
            function outer() { var accepts = require('accepts'); return accepts(1); }
            function accepts() { return 1; }
            function run() { return accepts(); }
            """,
    }, "run", {("accepts", "request.js", "high")},
        id="control: a require inside another function binds nothing here"),
]


@pytest.mark.parametrize("files, caller, expected", IMPORT_BINDING_CASES)
def test_a_bare_call_of_an_imported_name_reaches_the_import(tmp_path, files, caller, expected):
    g = analyze(tmp_path, files)
    assert calls_of(g, tmp_path / "proj", caller) == expected


# `P.prototype.all = allInstance; P.all = allStatic`: `this` in a prototype
# method is an object of P, whose `all` is allInstance; in a function
# installed on P itself (a static), and through P's name, it is allStatic.
# Every caller also calls a member only one side has (the control). A
# function installed by its name is reached at medium, as any installed
# function named elsewhere, and so is any through the type's name; one
# written in place, on the self receiver, at high.
PROTOTYPE_FILE = """\
    function P(executor) { this.state = 0; }
    function allInstance() { return 1; }
    function allStatic(values) { return 2; }
    P.prototype.all = allInstance;
    P.all = allStatic;
    P.prototype.then = function (f) { return f; };
    P.resolve = function (v) { return v; };
    P.prototype.spread = function () { this.then(1); return this.all(); };
    P.settle = function (values) { this.resolve(1); return this.all(values); };
    P.join = function (values) { P.resolve(1); return P.all(values); };
    class Q { static make() { return this.all(); } run() { return this.all(); } }
    Q.prototype.all = allInstance;
    Q.all = allStatic;
    module.exports = P;
    """


@pytest.mark.parametrize("caller, expected", [
    ("spread", {("then", "promise.js", "high"), ("allInstance", "promise.js", "medium")}),
    ("settle", {("resolve", "promise.js", "high"), ("allStatic", "promise.js", "medium")}),
    ("join", {("resolve", "promise.js", "medium"), ("allStatic", "promise.js", "medium")}),
    ("Q.make", {("allStatic", "promise.js", "medium")}),
    ("Q.run", {("allInstance", "promise.js", "medium")}),
], ids=["prototype method", "static by assignment", "through the type's name", "class static",
        "class instance method"])
def test_a_prototype_member_comes_before_the_constructors(tmp_path, caller, expected):
    g = analyze(tmp_path, {"promise.js": PROTOTYPE_FILE})
    assert calls_of(g, tmp_path / "proj", caller) == expected


# The module-object rule (no function nested in another, no namesake for
# certain) is for `m.f()` where m is the module an import binds. A receiver
# typed through the module (`index: pd.Index`, `ast: AST.Refinement`) is a
# value of a class: its class answers first, and where the class has no
# such method it keeps the candidates the name gives, at medium. The
# module object itself, beside it, still reaches no nested function, and a
# module of the tree its own callable (the controls).
NESTED_HOMES = {
    "t/test_x.py": "def test_a():\n    def get_loc(n):\n        return n\n    return get_loc(1)\n",
    "t/x.test.ts": "function check() { function render(n: number) { return n; } return render(1); }\n",
    "helpers.py": "def assist(n):\n    return n\n",
    "ast.ts": "export class Refinement { check(n: number) { return n; } }\nexport function assist(n: number) { return n; }\n",
}


@pytest.mark.parametrize("files, caller, expected", [
    pytest.param({"app.py": """\
        import pandas as pd
        import helpers as h
        def run(index: pd.Index, n):
            h.assist(n)
            return index.get_loc(n)
        """}, "app.run", {("helpers.assist", "helpers.py", "high"),
                          ("test_x.test_a.get_loc", "t/test_x.py", "medium")}, id="python parameter typed pd.Index"),
    pytest.param({"app.py": """\
        import pandas as pd
        import helpers as h
        def run(n):
            h.assist(n)
            return pd.get_loc(n)
        """}, "app.run", {("helpers.assist", "helpers.py", "high")}, id="control: python module object"),
    pytest.param({"use.ts": """\
        import * as AST from "./ast"
        export function go(ast: AST.Refinement) { AST.assist(1); return ast.render(1); }
        """}, "go", {("assist", "ast.ts", "high"), ("render", "t/x.test.ts", "medium")},
        id="typescript parameter typed AST.Refinement"),
    # The class the receiver is typed with answers before any namesake.
    pytest.param({"use.ts": """\
        import * as AST from "./ast"
        export function go(ast: AST.Refinement) { AST.assist(1); return ast.check(1); }
        """, "t/y.test.ts": "function other() { function check(n: number) { return n; } return check(1); }\n"},
        "go", {("assist", "ast.ts", "high"), ("Refinement.check", "ast.ts", "medium")},
        id="typescript parameter typed with a class that has the method"),
    pytest.param({"use.ts": """\
        import * as lib from "somelib"
        import * as AST from "./ast"
        export function go() { AST.assist(1); return lib.render(1); }
        """}, "go", {("assist", "ast.ts", "high")}, id="control: typescript module object"),
])
def test_the_module_object_rule_is_for_the_module_itself(tmp_path, files, caller, expected):
    g = analyze(tmp_path, {**NESTED_HOMES, **files})
    assert calls_of(g, tmp_path / "proj", caller) == expected


# A value declared with an interface or type alias of the tree carries the
# functions the code that builds it puts there, most often those of the
# caller's file (`self.lookup = (key) => ...`, `{ make_, extend_ }`): a call
# on it that no method of the type answers reaches the functions of its
# name the caller's file writes outside every class, at medium, however
# many namesakes other files hold (six here, over the fan-out cap). Every
# caller also calls a function of its file by its bare name (the control).
# Where the type is a library's or a global, a class of the tree with the
# method, or the file's namesake a method of another class, that does not
# fire.
NAMESAKES = {f"other{i}.ts": f"export function lookup(k: string) {{ return {i} }}\n"
             f"export function extend_(k: string) {{ return {i} }}\n" for i in range(6)}


@pytest.mark.parametrize("files, caller, expected", [
    pytest.param({"Cache.ts": """\
        interface Pipeable { pipe(): unknown }
        export interface Cache<K> extends Pipeable { readonly lookup: (key: K) => number }
        function helper() { return 1 }
        export const make = <K>(): Cache<K> => {
          const self = Object.create(null)
          self.lookup = (key: K): number => 1
          return self
        }
        const runLookup = <K>(self: Cache<K>, key: K): number => { helper(); return self.lookup(key) }
        """}, "runLookup", {("helper", "Cache.ts", "high"), ("lookup", "Cache.ts", "medium")},
        id="a self parameter of an interface the file defines"),
    pytest.param({
        "annotation.ts": "export type Annotation = { make_(k: string): unknown; extend_(k: string): unknown }\n",
        "action.ts": """\
            import { Annotation } from "./annotation"
            function helper() { return 1 }
            export function createAction(): Annotation { return { make_, extend_ } }
            function make_(this: Annotation, k: string) { helper(); return this.extend_(k) }
            function extend_(this: Annotation, k: string) { return k }
            """}, "make_", {("helper", "action.ts", "high"), ("extend_", "action.ts", "medium")},
        id="a this parameter of a type alias the file imports"),
    pytest.param({"use.ts": """\
        import * as T from "./types"
        function helper() { return 1 }
        export function make(): T.Cache {
          const c: any = {}
          c.lookup = (k: string): number => 1
          return c
        }
        export function run(c: T.Cache, k: string) { helper(); return c.lookup(k) }
        """, "types.ts": "export interface Cache { lookup(k: string): number }\n"},
        "run", {("helper", "use.ts", "high"), ("lookup", "use.ts", "medium")},
        id="a parameter of a type named through a module of the tree"),
    # Controls: the rule does not fire.
    pytest.param({"Layer.ts": """\
        export interface Layer { build(n: number): number }
        function helper() { return 1 }
        export const lookup = (self: Layer): number => self.build(0)
        export const fresh = (self: Layer): number => { helper(); return self.lookup(1) }
        """}, "fresh", {("helper", "Layer.ts", "high")},
        id="control: a module function of the name takes the value"),
    pytest.param({"Env.ts": """\
        export interface Env { lookup(k: string): number }
        function helper() { return 1 }
        export function check(k: string) { const lookup = (x: string): number => 1; return lookup(k) }
        export function step(env: Env, k: string) { helper(); return env.lookup(k) }
        """}, "step", {("helper", "Env.ts", "high")}, id="control: a local helper of the name"),
    pytest.param({"use.ts": """\
        import { Cache } from "some-cache-lib"
        function helper() { return 1 }
        function lookup(k: string) { return 1 }
        export function run(self: Cache, k: string) { helper(); return self.lookup(k) }
        """}, "run", {("helper", "use.ts", "high")}, id="control: a library's type"),
    pytest.param({"use.ts": """\
        function helper() { return 1 }
        function get(k: string) { return 1 }
        export function run(m: Map<string, number>, k: string) { helper(); return m.get(k) }
        """}, "run", {("helper", "use.ts", "high")}, id="control: a global type"),
    pytest.param({"use.ts": """\
        function helper() { return 1 }
        function lookup(k: string) { return 1 }
        export class Cache { lookup(k: string) { return 2 } }
        export function run(self: Cache, k: string) { helper(); return self.lookup(k) }
        """}, "run", {("helper", "use.ts", "high"), ("Cache.lookup", "use.ts", "high")},
        id="control: a class of the tree with the method"),
    pytest.param({"use.ts": """\
        export interface Cache extends Iterable<number> { lookup(k: string): number }
        function helper() { return 1 }
        class Store { lookup(k: string) { return 2 } }
        export function run(self: Cache, k: string) { helper(); return self.lookup(k) }
        """}, "run", {("helper", "use.ts", "high")}, id="control: the file's namesake is another class's method"),
])
def test_a_value_of_a_structural_type_reaches_its_builders_function(tmp_path, files, caller, expected):
    g = analyze(tmp_path, {**NAMESAKES, **files})
    assert calls_of(g, tmp_path / "proj", caller) == expected
