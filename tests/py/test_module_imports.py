"""What whole-module imports, explicit imports, package initialisers and
namespace packages let a call reach, and that none of it depends on the
directories above the analysed tree."""
import os
import textwrap

import pytest

import vux
from graph_rows import edge_rows, write


def pairs(root):
    g = vux.analyze(str(root), entry_nodes=False)
    return {(src, dst) for src, dst, *_ in edge_rows(g)}


# A header that declares what a C file calls, and a PHP file that requires
# another: whole-module imports that do bring names in. Written beside every
# case below, they must give their edges wherever the tree sits.
CONTROLS = {
    "c/util.h": "int clamp_to(int x);\n",
    "c/util.c": """\
        int clamp_to(int x) { return x; }
        """,
    "c/main.c": """\
        #include "util.h"
        int run(int x) { return clamp_to(x); }
        """,
    "php/lib.php": """\
        <?php
        function shared_helper($x) { return $x; }
        """,
    "php/main.php": """\
        <?php
        require('lib.php');
        function page($x) { return shared_helper($x); }
        """,
}
CONTROL_EDGES = {("run", "clamp_to"), ("page", "shared_helper")}


def python_builtin_beside_a_method(module):
    return {
        "a.py": f"""\
            import {module}

            def f(x):
                return min(x)
            """,
        "b.py": """\
            class C:
                def min(self):
                    pass
            """,
    }


GO_BUILTIN_BESIDE_A_METHOD = {
    "a.go": """\
        package main

        import "os"

        func f(c chan int) {
            close(c)
            os.Exit(1)
        }
        """,
    "b.go": """\
        package main

        type T struct{}

        func (t T) close() {}
        """,
}


# A directory name above the input, or one that merely holds the imported
# module's name as a substring, never links a builtin to a project method.
@pytest.mark.parametrize("where, files, builtin_edge", [
    ("plain", python_builtin_beside_a_method("io"), ("a.f", "b.C.min")),
    ("radio", python_builtin_beside_a_method("io"), ("a.f", "b.C.min")),
    ("versions/x", python_builtin_beside_a_method("io"), ("a.f", "b.C.min")),
    ("x/versio", python_builtin_beside_a_method("io"), ("a.f", "b.C.min")),
    ("core", python_builtin_beside_a_method("re"), ("a.f", "b.C.min")),
    ("photos", python_builtin_beside_a_method("os"), ("a.f", "b.C.min")),
    ("repos/x", GO_BUILTIN_BESIDE_A_METHOD, ("main.f", "main.T.close")),
])
def test_directory_names_bring_no_builtin_to_a_method(tmp_path, where, files, builtin_edge):
    root = write(tmp_path / where, {**files, **CONTROLS})
    found = pairs(root)
    assert builtin_edge not in found
    assert CONTROL_EDGES <= found


# A Go package is its directory: a bare call reaches the functions of the
# files beside the caller's that build with it, whatever their names and
# however many other packages (of the same package name or not) define them
# too; never a function of a package in a subdirectory, a method, or a
# function literal bound to a name.
def test_go_bare_calls_reach_the_functions_of_their_own_directory(tmp_path):
    own = {
        "a.go": """\
            package server

            func setup() {}
            func New() int { return 0 }
            func close(c chan int) {}
            func local() {
                make := func(n int) int { return n }
                _ = make(1)
            }
            """,
        "sys_linux.go": """\
            package server

            func sysinit() {}
            """,
        "sys_windows_amd64.go": """\
            package server

            func sysinit() {}
            """,
        "run_linux_arm64.go": """\
            package server

            func boot() { sysinit() }
            """,
        "b.go": """\
            package server

            type T struct{}

            func (t T) Run(c chan int) {
                setup()
                New()
                close(c)
                helper()
                len("x")
                _ = make([]int, 1)
                sysinit()
            }
            """,
        "sub/c.go": """\
            package sub

            func helper() {}
            """,
    }
    # Other packages, some of the same package name, defining the same names.
    others = {
        f"other{i}/x.go": f"""\
            package {"server" if i % 2 else f"p{i}"}

            func setup() {{}}
            func New() int {{ return {i} }}
            func close(c chan int) {{}}
            func helper() {{}}
            """
        for i in range(5)
    }
    root = write(tmp_path / "repo", {**{f"server/{k}": v for k, v in own.items()}, **others})
    g = vux.analyze(str(root), entry_nodes=False)
    files = {f.id: str(f.path.relative_to(root)) for f in g.files}
    by_id = {c.id: c for c in g.callables}
    def reached(caller):
        return sorted(
            (by_id[e.dst].qualified_name, files[by_id[e.dst].file])
            for e in g.edges
            if by_id[e.src].qualified_name == caller
        )

    # Not the function literal bound to `make` inside another function.
    assert reached("server.T.Run") == [
        ("server.New", "server/a.go"),
        ("server.close", "server/a.go"),
        ("server.setup", "server/a.go"),
        ("server.sysinit", "server/sys_linux.go"),
        ("server.sysinit", "server/sys_windows_amd64.go"),
    ]
    # A file for one system and architecture calls what builds with it.
    assert reached("server.boot") == [("server.sysinit", "server/sys_linux.go")]


# One definition per system: a file built everywhere may reach each of them,
# up to the fan-out cap; past it the call stays unresolved, as a receiver's
# would.
def test_go_package_functions_over_the_fan_out_cap_leave_the_call_unresolved(tmp_path):
    systems = ["linux", "darwin", "freebsd", "netbsd", "openbsd", "windows"]
    files = {f"p/sys_{s}.go": "package p\n\nfunc sysinit() {}\n" for s in systems}
    files["p/main.go"] = "package p\n\nfunc boot() { sysinit() }\nfunc other() {}\nfunc run() { other() }\n"
    root = write(tmp_path / "repo", files)
    for cap, expected in ((5, 0), (6, 6)):
        g = vux.analyze(str(root), entry_nodes=False, fanout_cap=cap)
        found = [(src, dst) for src, dst, *_ in edge_rows(g)]
        assert sum(1 for src, dst in found if src == "p.boot") == expected, cap
        assert ("p.run", "p.other") in found


# In Python `import m` binds m alone: a bare call never reaches m's
# functions, while `from m import *` brings them all in.
def test_python_module_imports_bind_the_module_and_star_imports_its_names(tmp_path):
    root = write(tmp_path / "proj", {
        "tools.py": """\
            def shape(x):
                return x

            def paint(x):
                return x
            """,
        # More modules than a bare name is guessed among: only an import
        # that brings the name in reaches tools.shape.
        **{f"other{i}.py": "def shape(x):\n    return x\n" for i in range(3)},
        "whole.py": """\
            import tools

            def run(x):
                shape(x)
                return tools.paint(x)
            """,
        "star.py": """\
            from tools import *

            def run(x):
                return shape(x)
            """,
    })
    found = pairs(root)
    assert ("whole.run", "tools.paint") in found
    assert ("whole.run", "tools.shape") not in found
    assert ("star.run", "tools.shape") in found


def tree_key_independent(tmp_path, name):
    return write(tmp_path / name / "proj", {
        "io.py": """\
            def open(p):
                return p
            """,
        "_pyio.py": """\
            def open(p):
                return p
            """,
        "mailbox.py": """\
            import io

            def get_file(p):
                return open(p)

            def read(p):
                return io.open(p)
            """,
        "b.py": python_builtin_beside_a_method("io")["b.py"],
        "a.py": python_builtin_beside_a_method("io")["a.py"],
        **CONTROLS,
    })


def full_rows(root):
    g = vux.analyze(str(root), entry_nodes=False)
    return sorted(edge_rows(g))


# The same files give the same edges under differently named parents and
# through a symbolic link.
def test_the_graph_does_not_depend_on_where_the_tree_sits(tmp_path):
    plain = full_rows(tree_key_independent(tmp_path, "plain"))
    assert plain == full_rows(tree_key_independent(tmp_path, "versions/radio"))
    link = tmp_path / "io"
    os.symlink(tmp_path / "plain" / "proj", link)
    assert plain == full_rows(link)
    got = {(src, dst) for src, dst, *_ in plain}
    assert ("mailbox.read", "io.open") in got
    assert ("mailbox.get_file", "io.open") not in got
    assert ("mailbox.get_file", "_pyio.open") not in got


def calling(*imports, call):
    """A module that imports, then calls the imported callable beside a
    builtin and a name that nothing declares: both must stay unresolved."""
    return "\n".join(imports) + f"\n\ndef run(x):\n    {call}\n    min(x)\n    nowhere(x)\n"


# An explicit import of a project callable reaches it, even under a name
# that the standard library also has; a builtin and an undeclared name stay
# unresolved beside it.
IMPORT_CASES = {
    "relative from-import": ({
        "z/__init__.py": "",
        "z/mod.py": "def load(v):\n    return v\n",
        "z/a.py": calling("from .mod import load", call="load(x)"),
    }, ("z.a.run", "z.mod.load")),
    "relative from-import outside a package": ({
        "z/mod.py": "def load(v):\n    return v\n",
        "z/a.py": calling("from .mod import load", call="load(x)"),
    }, ("a.run", "mod.load")),
    "relative module import": ({
        "z/__init__.py": "",
        "z/mod.py": "def open(v):\n    return v\n",
        "z/a.py": calling("from . import mod", call="mod.open(x)"),
    }, ("z.a.run", "z.mod.open")),
    "aliased from-import of an initialiser's function": ({
        "pkg/__init__.py": "def load(v):\n    return v\n",
        "main.py": calling("from pkg import load as l", call="l(x)"),
    }, ("main.run", "pkg.__init__.load")),
    "project package named like a library module": ({
        "queue/__init__.py": "def _helper():\n    pass\n",
        "main.py": calling("import queue", call="queue._helper()"),
    }, ("main.run", "queue.__init__._helper")),
    "dotted call into a subpackage's initialiser": ({
        "pkg/__init__.py": "",
        "pkg/sub/__init__.py": "def load(v):\n    return v\n",
        "main.py": calling("import pkg.sub", call="pkg.sub.load(x)"),
    }, ("main.run", "pkg.sub.__init__.load")),
    "aliased from-import from a subpackage's initialiser": ({
        "pkg/__init__.py": "",
        "pkg/sub/__init__.py": "def helper(v):\n    return v\n",
        "main.py": calling("from pkg.sub import helper as al", call="al(x)"),
    }, ("main.run", "pkg.sub.__init__.helper")),
    "aliased subpackage import": ({
        "pkg/__init__.py": "",
        "pkg/sub/__init__.py": "def load(v):\n    return v\n",
        "main.py": calling("import pkg.sub as s", call="s.load(x)"),
    }, ("main.run", "pkg.sub.__init__.load")),
    "namespace subpackage": ({
        "pkg/__init__.py": "",
        "pkg/sansio/app.py": "def make(v):\n    return v\n",
        "pkg/client.py": calling("from .sansio.app import make", call="make(x)"),
    }, ("pkg.client.run", "pkg.sansio.app.make")),
}


@pytest.mark.parametrize("case", list(IMPORT_CASES))
def test_explicit_imports_reach_the_projects_callable(tmp_path, case):
    files, expected = IMPORT_CASES[case]
    root = write(tmp_path / "proj", {**files, "b.py": python_builtin_beside_a_method("io")["b.py"]})
    g = vux.analyze(str(root), entry_nodes=False)
    caller = expected[0]
    # The one edge of the caller: min and nowhere stay without one.
    assert [(src, dst) for src, dst, *_ in edge_rows(g) if src == caller] == [expected]


# A checkout inside a package directory (the folder holding the root has an
# __init__.py) keeps the names it has when placed plainly: a directory
# without an __init__.py continues its parent package only below the root.
# A root that is a package itself keeps the packages above it, as typed.
NAMED_TREE = {
    "helper.py": "def f():\n    return 1\n",
    "main.py": "from helper import f\n\ndef run():\n    return f()\n",
    "sub/__init__.py": "",
    "sub/m.py": "def g():\n    pass\n",
    "sub/ns/deep.py": "def h():\n    pass\n",
    "loose/x.py": "def k():\n    pass\n",
}
PLAIN_NAMES = {"helper.f", "main.run", "sub.m.g", "sub.ns.deep.h", "x.k"}


@pytest.mark.parametrize("where, packages, names", [
    ("proj", [], PLAIN_NAMES),
    ("io/proj", ["io"], PLAIN_NAMES),
    ("a/b/proj", ["a", "a/b"], PLAIN_NAMES),
    ("tests/proj", ["tests"], PLAIN_NAMES),
    # loose/ now continues the root's package
    ("io/proj", ["io", "io/proj"], {"io.proj." + n for n in PLAIN_NAMES - {"x.k"}} | {"io.proj.loose.x.k"}),
])
def test_packages_above_the_root_leave_the_names_alone(tmp_path, where, packages, names):
    root = write(tmp_path / where, NAMED_TREE)
    for p in packages:
        (tmp_path / p / "__init__.py").write_text("")
    g = vux.analyze(str(root), entry_nodes=False)
    assert {c.qualified_name for c in g.callables} == names
    run = next(n for n in names if n.endswith("main.run"))
    f = next(n for n in names if n.endswith("helper.f"))
    assert (run, f) in {(src, dst) for src, dst, *_ in edge_rows(g)}


# Each language: a module defining the called name, a namesake elsewhere,
# and a caller whose bare call (`run`) and qualified call (`run2`) follow
# the import. An import that binds only the module's or member's name
# brings no bare name (neither the module's nor, by the namesake rule, any
# other); the qualified form reaches the module's own callable. Each row
# beside the form of the same language that does bring the names.
def binding_case(language, import_line):
    bare_and_qualified = {
        "elixir": ("lib/main.ex", """\
            defmodule Main do
              {import_line}

              def run(x) do
                baz(x)
              end

              def run2(x) do
                Bar.baz(x)
              end
            end
            """),
        "haskell": ("Main.hs", """\
            module Main where

            {import_line}

            run x = helper x

            run2 x = U.helper x
            """),
        "julia": ("main.jl", """\
            {import_line}

            function run(x)
                bar(x)
            end

            function run2(x)
                Foo.bar(x)
            end
            """),
        "scala": ("app/Main.scala", """\
            package app

            {import_line}

            object Main {{
              def run(): Int = sib()
              def run2(): Int = Helper.help()
            }}
            """),
    }
    modules = {
        "elixir": {
            "lib/foo/bar.ex": "defmodule Foo.Bar do\n  def baz(x), do: x\nend\n",
            "lib/other.ex": "defmodule Other do\n  def baz(x), do: x\nend\n",
        },
        "haskell": {
            "Data/Util.hs": "module Data.Util where\n\nhelper x = x\n",
            "Other.hs": "module Other where\n\nhelper x = x\n",
        },
        "julia": {
            "Foo.jl": "module Foo\nbar(x) = x\nend\n",
            "Other.jl": "module Other\nbar(x) = x\nend\n",
        },
        "scala": {
            "p/q/Helper.scala": "package p.q\n\nobject Helper {\n  def help(): Int = 1\n}\n",
            "p/q/Sibling.scala": "package p.q\n\nobject Sibling {\n  def sib(): Int = 2\n}\n",
            "r/Other.scala": "package r\n\nobject Other {\n  def sib(): Int = 3\n}\n",
        },
    }
    path, text = bare_and_qualified[language]
    source = textwrap.dedent(text)
    if language == "scala":
        source = source.replace("{{", "{").replace("}}", "}")
    return {**modules[language], path: source.replace("{import_line}", import_line)}


@pytest.mark.parametrize("language, import_line, expected", [
    ("elixir", "alias Foo.Bar", {("Main::run2", "Foo.Bar::baz")}),
    ("elixir", "import Foo.Bar", {("Main::run", "Foo.Bar::baz"), ("Main::run2", "Foo.Bar::baz")}),
    ("haskell", "import qualified Data.Util as U", {("Main.run2", "Data.Util.helper")}),
    ("haskell", "import Data.Util", {("Main.run", "Data.Util.helper")}),
    ("julia", "import Foo", {("run2", "Foo.bar")}),
    ("julia", "using Foo", {("run", "Foo.bar")}),
    ("scala", "import p.q.Helper", {("Main::run2", "Helper::help")}),
    ("scala", "import p.q._", {("Main::run", "Sibling::sib")}),
])
def test_imports_that_bind_no_bare_name_bring_none(tmp_path, language, import_line, expected):
    root = write(tmp_path / "proj", binding_case(language, import_line))
    assert pairs(root) == expected


# A member imported by name from an object is that object's member, known
# by its path from the object on (Helper::help); a member of a library
# object (java.lang.System.arraycopy) is no namesake of the tree.
def test_a_member_imported_from_an_object_is_that_members(tmp_path):
    root = write(tmp_path / "proj", {
        "p/q/Helper.scala": "package p.q\n\nobject Helper {\n  def help(): Int = 1\n}\n",
        "r/Other.scala": "package r\n\nobject Other {\n  def help(): Int = 2\n}\n",
        "r/Platform.scala": "package r\n\nobject Platform {\n  def arraycopy(a: Any, b: Int): Unit = ()\n}\n",
        "app/Main.scala": """\
            package app

            import p.q.Helper.help
            import java.lang.System.arraycopy

            object Main {
              def run(): Int = help()
              def copy(a: Any): Unit = arraycopy(a, 0)
            }
            """,
    })
    assert pairs(root) == {("Main::run", "Helper::help")}


def calls_from(root, caller):
    """(callee, its file below root, confidence) of each edge of one caller."""
    g = vux.analyze(str(root), entry_nodes=False)
    names = {c.id: c for c in g.callables}
    files = {f.id: os.path.relpath(f.path, root) for f in g.files}
    return {(names[e.dst].qualified_name, files[names[e.dst].file], e.confidence)
            for e in g.edges if names[e.src].qualified_name == caller}


# A call through a module object (`np.identity`, where an import binds np
# to a module) reaches that module's callable; where the module lies
# outside the tree, or defines no such name, a namesake of the tree is at
# most medium, and a function nested in another is never reached. Each row
# calls, beside it, a module of the tree that does define the name: the
# control, certain. Tuples are (callee, file, confidence).
NAMESAKE_HOMES = {
    "nested in a test": {"t/test_x.py": "def test_a():\n    def identity(n):\n        return n\n    return identity(1)\n"},
    "a method of another class": {"m/other.py": "class Mat:\n    def identity(self, n):\n        return n\n"},
    "a function of another module": {"m/mathx.py": "def identity(n):\n    return n\n"},
}
PY_CONTROL = {"helpers.py": "def assist(n):\n    return n\n"}
PY_CONTROL_EDGE = ("helpers.assist", "helpers.py", "high")


def python_module_call(import_line, call):
    return f"{import_line}\nimport helpers as h\n\ndef run(n):\n    h.assist(n)\n    return {call}\n"


@pytest.mark.parametrize("home, expected", [
    ("nested in a test", set()),
    ("a method of another class", {("other.Mat.identity", "m/other.py", "medium")}),
    ("a function of another module", {("mathx.identity", "m/mathx.py", "medium")}),
])
def test_a_python_module_outside_the_tree_reaches_no_namesake_for_certain(tmp_path, home, expected):
    root = write(tmp_path / "proj", {
        **NAMESAKE_HOMES[home], **PY_CONTROL,
        "app.py": python_module_call("import numpy as np", "np.identity(n)"),
    })
    assert calls_from(root, "app.run") == expected | {PY_CONTROL_EDGE}


# `import extlib.server` binds extlib: a variable named server is no module
# object, so its call may reach a nested namesake by the name (medium),
# which a module object never does. A parameter named server is such a
# variable whatever the imports bind, so the module object's row takes none.
@pytest.mark.parametrize("import_line, parameters, expected", [
    ("import extlib.server", "n, server", {("test_x.test_a.identity", "t/test_x.py", "medium")}),
    ("import extlib.server as server", "n", set()),
    ("import extlib.server as server", "n, server", {("test_x.test_a.identity", "t/test_x.py", "medium")}),
])
def test_only_a_module_object_keeps_from_nested_functions(tmp_path, import_line, parameters, expected):
    root = write(tmp_path / "proj", {
        **NAMESAKE_HOMES["nested in a test"], **PY_CONTROL,
        "app.py": f"{import_line}\nimport helpers as h\n\ndef run({parameters}):\n    h.assist(n)\n    return server.identity(n)\n",
    })
    assert calls_from(root, "app.run") == expected | {PY_CONTROL_EDGE}


@pytest.mark.parametrize("import_line, call, expected", [
    # The module of the tree lacks the name: the namesake beside it is medium.
    ("import pkg.empty as u", "u.identity(n)", {("pkg.full.identity", "pkg/full.py", "medium")}),
    # The module names it: its own callable, certain.
    ("import pkg.full as u", "u.identity(n)", {("pkg.full.identity", "pkg/full.py", "high")}),
    # A package of the tree that passes on a name its module defines.
    ("import pkg as u", "u.identity(n)", {("pkg.full.identity", "pkg/full.py", "high")}),
], ids=["lacks", "defines", "package passes on"])
def test_a_python_module_of_the_tree_reaches_its_own_callables(tmp_path, import_line, call, expected):
    root = write(tmp_path / "proj", {
        **PY_CONTROL, **NAMESAKE_HOMES["nested in a test"],
        "pkg/__init__.py": "from .full import identity\n",
        "pkg/empty.py": "X = 1\n",
        "pkg/full.py": "def identity(n):\n    return n\n",
        "app.py": python_module_call(import_line, call),
    })
    assert calls_from(root, "app.run") == expected | {PY_CONTROL_EDGE}


JS_CONTROL = {"util.js": "function helper(n) { return n; }\nmodule.exports = { helper };\n"}
JS_CONTROL_EDGE = ("helper", "util.js", "high")


@pytest.mark.parametrize("ext, imports, home, expected", [
    pytest.param("js", "const lib = require('somepkg');",
                 {"m/other.js": "class Mat { identity(n) { return n; } }\nmodule.exports = Mat;\n"},
                 {("Mat.identity", "m/other.js", "medium")}, id="require, a method of another class"),
    pytest.param("js", "const lib = require('somepkg');",
                 {"m/other.js": "function identity(n) { return n; }\nmodule.exports = { identity };\n"},
                 {("identity", "m/other.js", "medium")}, id="require, a function of another file"),
    pytest.param("js", "import * as lib from 'somepkg';",
                 {"t/x.test.js": "function check() { function identity(n) { return n; } return identity(1); }\n"},
                 set(), id="namespace import, a function nested in another"),
    pytest.param("js", "const lib = require('somepkg');",
                 {"somepkg/index.js": "function identity(n) { return n; }\nmodule.exports = { identity };\n"},
                 {("identity", "somepkg/index.js", "high")}, id="require of a package of the tree"),
    pytest.param("ts", "import * as lib from 'somepkg';",
                 {"m/other.ts": "export class Mat { identity(n: number) { return n; } }\n"},
                 {("Mat.identity", "m/other.ts", "medium")}, id="typescript, a method of another class"),
])
def test_a_javascript_module_object_reaches_no_namesake_for_certain(tmp_path, ext, imports, home, expected):
    root = write(tmp_path / "proj", {
        **JS_CONTROL, **home,
        f"app.{ext}": f"{imports}\nconst u = require('./util');\n"
                      "function run(n) { u.helper(n); return lib.identity(n); }\n",
    })
    assert calls_from(root, "run") == expected | {JS_CONTROL_EDGE}


# A required file's stem that a variable also bears: a call on the variable
# reaches a namesake method at most at medium. The control's require names
# a file of the tree whose function is called bare.
def test_a_ruby_receiver_named_like_a_required_library_is_no_module_of_the_tree(tmp_path):
    root = write(tmp_path / "proj", {
        "lib/util.rb": "def tidy_up(x)\n  x\nend\n",
        "lib/other.rb": "def parse_zq(x)\n  x\nend\n",
        "app.rb": "require 'json_zq'\nrequire_relative 'lib/util'\ndef run(json_zq)\n  tidy_up(1)\n  json_zq.parse_zq(1)\nend\n",
    })
    assert calls_from(root, "run") == {("tidy_up", "lib/util.rb", "high"), ("parse_zq", "lib/other.rb", "medium")}


# The package analysed from its own folder: its files' keys leave the
# package's name out, its qualified names keep it. A call through the
# package's module object reaches the function it passes on, for certain.
def test_a_package_analysed_from_inside_reaches_its_own_callables(tmp_path):
    root = write(tmp_path / "proj", {
        "pkgx/__init__.py": "from .full import identity\n",
        "pkgx/full.py": "def identity(n):\n    return n\n",
        "pkgx/tests/test_x.py": "def test_a():\n    def identity(n):\n        return n\n    return identity(1)\n",
        "pkgx/helpers.py": "def assist(n):\n    return n\n",
        "pkgx/app.py": "import pkgx as u\nimport pkgx.helpers as h\n\ndef run(n):\n    h.assist(n)\n    return u.identity(n)\n",
    })
    assert calls_from(root / "pkgx", "pkgx.app.run") == {("pkgx.full.identity", "full.py", "high"),
                                                          ("pkgx.helpers.assist", "helpers.py", "high")}
