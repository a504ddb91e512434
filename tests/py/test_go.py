"""The go plugin through vux.analyze: callables named by package and receiver
type, interface methods, test roles, handler closures of registration calls,
and calls resolved inside a package and across packages by import path."""
import os

import pytest

import vux
from graph_rows import analyze

# A user framework rule makes HandleFunc a registration call.
REGISTRAR_CONFIG = """\
[[framework]]
id = "nethttp"
language = "go"
registrars = ["HandleFunc"]
"""


def rows(graph):
    """qualified name -> (kind, vis, test role) of every callable."""
    return {
        c["qualified_name"]: (c["kind"], c.get("vis"), c.get("test_role"))
        for c in graph.to_dict()["callables"].values()
    }


def edges(graph):
    by_id = {c.id: c.qualified_name for c in graph.callables}
    return {(by_id[e.src], by_id[e.dst]) for e in graph.edges}


def test_server_package_methods_functions_and_interface_methods(tmp_path):
    g = analyze(tmp_path, {"server.go": """\
        package server

        type Server struct{}

        type Store interface {
            Get(k string) string
        }

        func (s *Server) Start() error { setup(); return nil }
        func (s Server) Stop() {}
        func setup() {}
        """})
    assert rows(g) == {
        "server.Server.Start": ("method", "public", None),
        "server.Server.Stop": ("method", "public", None),
        "server.setup": ("function", "internal", None),
        "server.Store.Get": ("method", "public", None),
    }
    get = next(c for c in g.callables if c.qualified_name == "server.Store.Get")
    assert get.signature_hint == "Get(k string) string"
    assert ("server.Server.Start", "server.setup") in edges(g)


def test_handler_closure_of_a_registration_call(tmp_path):
    g = analyze(tmp_path, {
        "vux-deadcode.toml": REGISTRAR_CONFIG,
        "main.go": """\
            package main

            func audit() {}

            func main() {
                http.HandleFunc("/x", func(w, r) {
                    audit()
                })
            }
            """,
    })
    handler = next(c for c in g.callables if c.simple_name == "handler_at_6")
    assert handler.qualified_name == "main.handler_at_6"
    assert (handler.kind, list(handler.attributes)) == ("closure", ["synthetic"])
    assert (handler.start_line, handler.end_line) == (6, 8)
    # The call inside the literal belongs to the handler, not to main.
    assert ("main.handler_at_6", "main.audit") in edges(g)
    assert ("main.main", "main.audit") not in edges(g)


def test_no_handler_without_a_registrar(tmp_path):
    # No rule lists Attach: the literal stays part of main.
    g = analyze(tmp_path, {"main.go": """\
        package main

        func main() {
            router.Attach("/x", func(w, r) {})
        }
        """})
    assert list(rows(g)) == ["main.main"]


CROSS_PACKAGE_CASES = [
    # (import line, call in main)
    ('import "example.com/proj/store"', "store.Get(k)"),
    ('import st "example.com/proj/store"', "st.Get(k)"),
    ('import (\n\t"fmt"\n\t"example.com/proj/store"\n)', "store.Get(k)"),
]


@pytest.mark.parametrize("import_line,call", CROSS_PACKAGE_CASES)
def test_calls_across_packages_through_the_import_path(tmp_path, import_line, call):
    g = analyze(tmp_path, {
        "store/store.go": "package store\n\nfunc Get(k string) string { return k }\n",
        "main.go": f"package main\n\n{import_line}\n\nfunc main() {{ {call} }}\n",
    })
    assert edges(g) == {("main.main", "store.Get")}


DEFINITION_CASES = [
    # (file name, source, expected {qualified name: (kind, vis, test role)})
    ("list.go", "package pkg\nfunc (l *List[T]) Push(v T) {}\n",
     {"pkg.Push": ("method", "public", None)}),
    ("list.go", "package pkg\nfunc (l List[T]) Len() int { return 0 }\n",
     {"pkg.Len": ("method", "public", None)}),
    ("db.go", "package db\ntype Store interface { Get(k string) string; put() }\n",
     {"db.Store.Get": ("method", "public", None), "db.Store.put": ("method", "internal", None)}),
    ("h.go", "package pkg\nfunc f() { handler := func(w Writer, r *Request) {} }\n",
     {"pkg.f": ("function", "internal", None), "pkg.handler": ("function", "internal", None)}),
    ("h.go", "package pkg\nvar Handler = 1\nfunc f() { Exported, err := func() {}, 1 }\n",
     {"pkg.f": ("function", "internal", None), "pkg.Exported": ("function", "public", None)}),
    ("u.go", "package pkg\nfunc Ökonom() {}\nfunc ölçü() {}\n",
     {"pkg.Ökonom": ("function", "public", None), "pkg.ölçü": ("function", "internal", None)}),
    ("t.go", "package pkg\ntype Alias = interface { M() }\ntype S struct{ F func() }\n", {}),
    ("tools/gen.go", "func helper() {}\n", {"gen.helper": ("function", "internal", None)}),
    ("tools/.hidden.go", "func helper() {}\n", {".hidden.helper": ("function", "internal", None)}),
]


@pytest.mark.parametrize("path,source,expected", DEFINITION_CASES)
def test_definition_forms(tmp_path, path, source, expected):
    assert rows(analyze(tmp_path, {path: source})) == expected


TEST_ROLE_CASES = [
    ("TestMain(m *testing.M)", "fixture"),
    ("TestParse(t *testing.T)", "case"),
    ("BenchmarkSort(b *testing.B)", "case"),
    ("FuzzDecode(f *testing.F)", "case"),
    ("ExampleClient()", "case"),
    ("TestÜber(t *testing.T)", "case"),
    ("Test(t *testing.T)", None),
    ("Testify()", None),
    ("Test_parse(t *testing.T)", None),
    ("Test2(t *testing.T)", None),
    ("Examples()", None),
]


@pytest.mark.parametrize("signature,role", TEST_ROLE_CASES)
def test_test_roles_by_function_name(tmp_path, signature, role):
    # Not a _test.go file: the role comes from the name alone.
    g = analyze(tmp_path, {"roles.go": f"package roles\nfunc {signature} {{}}\n"})
    [(kind, _, found)] = rows(g).values()
    assert (kind, found) == ("function", role)


def test_a_method_of_a_test_name_gets_its_role_too(tmp_path):
    g = analyze(tmp_path, {"s.go": "package s\nfunc (s *Suite) TestLogin() {}\n"})
    assert rows(g) == {"s.Suite.TestLogin": ("method", "public", "case")}



# A method's parameters are those after its name, not its receiver: a parameter called
# in the body, first or later in the list, is what the caller was handed, not the
# package function of that name.
@pytest.mark.parametrize("method", [
    "func (w *Writer) Run(emit func()) { emit() }",
    "func (w *Writer) Run(n int, emit func()) { emit() }",
    "func (w *Writer) Run(n int, emit func()) (int, error) { emit(); return n, nil }",
])
def test_a_method_parameter_hides_the_function_of_its_name(tmp_path, method):
    # Control: a method without such a parameter reaches the function.
    control = "func (w *Writer) Close() { emit() }"
    source = f"package w\n\ntype Writer struct{{}}\n\nfunc emit() {{}}\n\n{method}\n\n{control}\n"
    g = analyze(tmp_path, {"w.go": source})
    assert edges(g) == {("w.Writer.Close", "w.emit")}


def test_a_function_typed_receiver_hides_the_function_of_its_name(tmp_path):
    g = analyze(tmp_path, {"h.go": """\
        package h

        type HandlerFunc func(int)

        func f(n int) {}

        func (f HandlerFunc) Serve(n int) { f(n) }

        func Call(n int) { f(n) }
        """})
    # Control: outside the method the name is the function's.
    assert edges(g) == {("h.Call", "h.f")}


def reached_by_file(g, root):
    """caller qualified name -> sorted (callee qualified name, callee file)."""
    files = {f.id: os.path.relpath(str(f.path), str(root)) for f in g.files}
    by_id = {c.id: c for c in g.callables}
    out = {}
    for e in g.edges:
        dst = by_id[e.dst]
        out.setdefault(by_id[e.src].qualified_name, []).append((dst.qualified_name, files[dst.file]))
    return {k: sorted(v) for k, v in out.items()}


# A file of the directory that `go build` reads with main.go, defining the
# function main.go calls by one number, and whether the call reaches it.
BUILT_FILE_CASES = [
    ("a.go", "package p", True),
    ("y_test.go", "package p", True),
    ("_old.go", "package p", False),
    (".hidden.go", "package p", False),
    ("gen.go", "package main", False),
    ("x_test.go", "package p_test", False),
    ("sub/z.go", "package p", False),
    ("ignored.go", "//go:build ignore\n\npackage p", False),
    ("plus_ignored.go", "// +build ignore\n\npackage p", False),
    ("both.go", "//go:build ignore && linux\n\npackage p", False),
    ("tagged.go", "//go:build linux && !ignore\n\npackage p", True),
    ("either.go", "//go:build ignore || tools\n\npackage p", True),
    ("plus_either.go", "// +build ignore linux\n\npackage p", True),
    ("decides.go", "//go:build linux\n// +build ignore\n\npackage p", True),
    ("doc.go", "// Run it with //go:build ignore set.\n\npackage p", True),
    ("after.go", "package p\n\n//go:build ignore", True),
    # A +build line counts only where a blank line follows its comment
    # block before anything that is no line comment; a //go:build line
    # counts anywhere in the header.
    ("plus_no_blank.go", "// +build ignore\npackage p", True),
    ("plus_in_doc.go", "// +build ignore\n// Package p runs.\npackage p", True),
    ("plus_above_doc.go", "// Copyright.\n// +build ignore\n\n// Package p runs.\npackage p", False),
    ("plus_after_block.go", "/* Copyright. */\n// +build ignore\n\npackage p", True),
    ("go_no_blank.go", "//go:build ignore\npackage p", False),
    ("go_after_block.go", "/* Copyright. */\n//go:build ignore\npackage p", False),
    ("go_in_block.go", "/*\n//go:build ignore\n*/\n\npackage p", True),
]


def test_a_bare_call_reaches_its_own_package_in_the_files_go_build_reads(tmp_path):
    files = {
        f"p/{name}": f"{header}\n\nfunc f{i}() {{}}\n" for i, (name, header, _) in enumerate(BUILT_FILE_CASES)
    }
    calls = "; ".join(f"f{i}()" for i in range(len(BUILT_FILE_CASES)))
    files["p/main.go"] = f'package p\n\nimport "fmt"\n\nfunc run() {{ {calls}; fmt.Println() }}\n'
    g = analyze(tmp_path, files)
    got = {dst.split(".")[-1] for dst, _ in reached_by_file(g, tmp_path / "proj").get("p.run", [])}
    for i, (name, header, built) in enumerate(BUILT_FILE_CASES):
        assert (f"f{i}" in got) == built, (name, header)


# A caller reaches the functions of its own package clause, never those of
# the other package of its directory; a file no build reads reaches only its
# own. Another package is named bare only through an import that opens it.
def test_the_package_clause_of_the_caller_picks_its_package(tmp_path):
    g = analyze(tmp_path, {
        "p/a.go": "package p\n\nfunc helper() {}\n\nfunc Exported() {}\n",
        "p/b.go": 'package p\n\nimport "fmt"\n\nfunc run() { helper(); fmt.Println() }\n',
        "p/ext_a_test.go": "package p_test\n\nfunc helper() {}\n",
        "p/ext_b_test.go": """\
            package p_test

            import "testing"

            func TestX(t *testing.T) { helper(); Exported() }
            """,
        "p/dot_test.go": """\
            package p_test

            import . "example.com/p"

            func TestDot(t *testing.T) { Exported() }
            """,
        "p/gen.go": """\
            //go:build ignore

            package main

            import "os"

            func main() { helper(); own(); os.Exit(0) }

            func own() {}
            """,
        "p/_old.go": 'package p\n\nimport "os"\n\nfunc old() { helper(); os.Exit(0) }\n',
    })
    assert reached_by_file(g, tmp_path / "proj") == {
        "p.run": [("p.helper", "p/a.go")],
        "p_test.TestX": [("p_test.helper", "p/ext_a_test.go")],
        "p_test.TestDot": [("p.Exported", "p/a.go")],
        "main.main": [("main.own", "p/gen.go")],
    }


# The go tool reads a file name up to its first dot: o_windows.pb.go is
# built for windows alone.
def test_a_file_name_constraint_is_read_up_to_the_first_dot(tmp_path):
    g = analyze(tmp_path, {
        "p/run_linux.go": "package p\n\nfunc boot() { sysinit() }\n",
        "p/all.go": "package p\n\nfunc start() { sysinit() }\n",
        "p/o_windows.pb.go": "package p\n\nfunc sysinit() {}\n",
        "p/o_linux.pb.go": "package p\n\nfunc sysinit() {}\n",
    })
    reached = reached_by_file(g, tmp_path / "proj")
    assert reached["p.boot"] == [("p.sysinit", "p/o_linux.pb.go")]
    assert reached["p.start"] == [("p.sysinit", "p/o_linux.pb.go"), ("p.sysinit", "p/o_windows.pb.go")]


# Files named without a directory lie in the current one, however the
# paths are typed.
@pytest.mark.parametrize("paths", [
    ["a.go", "b.go"],
    ["./a.go", "b.go"],
    ["a.go", "./b.go"],
    ["."],
    ["../pkg"],
])
def test_files_named_without_a_directory_are_one_package(tmp_path, monkeypatch, paths):
    pkg = tmp_path / "pkg"
    pkg.mkdir()
    (pkg / "a.go").write_text("package pkg\n\nfunc helper() {}\n")
    (pkg / "b.go").write_text('package pkg\n\nimport "fmt"\n\nfunc run() { helper(); fmt.Println() }\n')
    other = tmp_path / "other"
    other.mkdir()
    (other / "c.go").write_text("package pkg\n\nfunc helper() {}\n")
    monkeypatch.chdir(pkg)
    g = vux.analyze(paths + [str(other / "c.go")], entry_nodes=False)
    assert edges(g) == {("pkg.run", "pkg.helper")}
    [dst] = [e.dst for e in g.edges]
    assert {c.id: c.file for c in g.callables}[dst] == next(f.id for f in g.files if f.path.name == "a.go")


# When its package has no function of the name, a bare call reaches the
# functions bound to it in its own file (two tests of one file may each bind
# `run := func...`), never one bound in another package; through
# `import . "example.com/x/p"` it reaches the functions of that p that build
# with the caller, not those of another package p or other namesakes.
def test_functions_bound_in_the_file_and_packages_opened_by_a_dot_import(tmp_path):
    g = analyze(tmp_path, {
        "x/p/a_test.go": """\
            package p_test

            import (
                "testing"
                . "example.com/x/p"
            )

            func TestOne(t *testing.T) {
                run := func() {}
                run()
            }

            func TestTwo(t *testing.T) {
                run := func() int { return 1 }
                run()
                Pipe()
                fn()
            }
            """,
        # A function bound inside a body of p is no function of p.
        "x/p/setup.go": "package p\n\nfunc Setup() {\n\tfn := func() {}\n\tfn()\n}\n",
        "x/p/pipe_linux.go": "package p\n\nfunc Pipe() {}\n",
        "x/p/pipe_windows.go": "package p\n\nfunc Pipe() {}\n",
        # Another package p, in a directory the import path does not end in.
        "y/p/pipe.go": "package p\n\nfunc Pipe() {}\n",
        "q/q.go": "package q\n\nfunc Pipe() {}\n\nfunc run() {}\n",
        "r/r.go": "package r\n\nfunc Pipe() {}\n",
        "s/s_test.go": "package s_test\n\nfunc helper() {\n\trun := func() {}\n\trun()\n}\n",
    })
    reached = reached_by_file(g, tmp_path / "proj")
    assert reached["p_test.TestOne"] == [("p_test.run", "x/p/a_test.go")] * 2
    assert reached["p_test.TestTwo"] == [
        ("p.Pipe", "x/p/pipe_linux.go"), ("p.Pipe", "x/p/pipe_windows.go"),
        ("p_test.run", "x/p/a_test.go"), ("p_test.run", "x/p/a_test.go"),
    ]
    assert reached["s_test.helper"] == [("s_test.run", "s/s_test.go")]


# A call on a method's own receiver is typed by the type the receiver declares (through a
# pointer or not): it reaches that type's method in the method's file or in another file
# of the package, also from a closure written in the method. A type without such a
# method leaves the call unresolved, a local that hides the receiver is no receiver, and
# a generic receiver's methods, named by the package alone, are not typed through it.
COMMAND = "package cmd\n\ntype Command struct{}\n\nfunc (c *Command) Find(a []string) *Command { return c }\n"
OWN_RECEIVER_CASES = {
    "pointer-receiver": (
        {"a.go": COMMAND + "func (c *Command) A() { c.Find(nil) }\n"},
        {("cmd.Command.A", "cmd.Command.Find")}, set()),
    "value-receiver": (
        {"a.go": COMMAND + "func (c Command) A() { c.Find(nil) }\n"},
        {("cmd.Command.A", "cmd.Command.Find")}, set()),
    "another-file-of-the-package": (
        {"a.go": COMMAND, "b.go": "package cmd\n\nfunc (c *Command) A() { c.Find(nil) }\n"},
        {("cmd.Command.A", "cmd.Command.Find")}, set()),
    "closure-in-the-method": (
        {"a.go": COMMAND + "func (c *Command) A() {\n\trun := func() { c.Find(nil) }\n\trun()\n}\n"},
        {("cmd.run", "cmd.Command.Find")}, set()),
    "type-without-the-method": (
        {"a.go": COMMAND + "type Other struct{}\n\nfunc (o *Other) Missing() {}\n\n"
                           "func (c *Command) A() { c.Find(nil); c.Missing() }\n"},
        {("cmd.Command.A", "cmd.Command.Find")}, {("cmd.Command.A", "cmd.Other.Missing")}),
    "local-hiding-the-receiver": (
        {"a.go": COMMAND + "type Other struct{}\n\nfunc (o *Other) Find(a []string) {}\n\n"
                           "func (c *Command) A() {\n\tc.Find(nil)\n\tif true {\n\t\tc := NewOther()\n\t\tc.Find(nil)\n\t}\n}\n"},
        {("cmd.Command.A", "cmd.Command.Find"), ("cmd.Command.A", "cmd.Other.Find")}, set()),
    "generic-receiver": (
        {"a.go": COMMAND + "type List[T any] struct{}\n\nfunc (l *List[T]) Find(a []string) {}\n\n"
                           "func (l *List[T]) Push() { l.Find(nil) }\nfunc (c *Command) A() { c.Find(nil) }\n"},
        {("cmd.Command.A", "cmd.Command.Find")}, {("cmd.Push", "cmd.Command.Find")}),
    # A struct's embedded type brings its methods; the struct's own come first.
    "method-of-an-embedded-type": (
        {"a.go": "package raft\n\ntype state struct{}\n\nfunc (s *state) getState() int { return 0 }\n"
                 "func (s *state) setState(v int) {}\n\n"
                 "type other struct{}\n\nfunc (o *other) getState() int { return 1 }\n",
         "b.go": "package raft\n\ntype Raft struct {\n\tstate\n\tname string\n}\n\n"
                 "func (r *Raft) setState(v int) { r.state.setState(v) }\n\n"
                 "func (r *Raft) run() {\n\tr.getState()\n\tr.setState(1)\n}\n"},
        {("raft.Raft.run", "raft.state.getState"), ("raft.Raft.run", "raft.Raft.setState")},
        {("raft.Raft.run", "raft.other.getState"), ("raft.Raft.run", "raft.state.setState")}),
    # A type named without a package is the caller's package's own: a namesake
    # type of another package, with a method of the name, is none of it.
    "namesake-type-of-another-package": (
        {"types2/errors.go": "package types2\n\ntype Checker struct{}\n\nfunc (c *Checker) errorf(f string) {}\n",
         "types2/expr.go": "package types2\n\nfunc (c *Checker) expr() { c.errorf(\"x\") }\n",
         "types/errors.go": "package types\n\ntype Checker struct{}\n\nfunc (c *Checker) errorf(f string) {}\n"},
        {("types2.Checker.expr", "types2.Checker.errorf")}, {("types2.Checker.expr", "types.Checker.errorf")}),
    # A local that takes the receiver's name is another value from there on.
    "local-of-the-receivers-name": (
        {"a.go": "package dwarf\n\ntype Type interface{ String() string }\n\n"
                 "type FuncType struct{ Params []Type }\n\n"
                 "func (t *FuncType) Name() string { return \"\" }\n\n"
                 "func (t *FuncType) String() string {\n\ts := t.Name()\n"
                 "\tfor _, t := range t.Params {\n\t\ts += t.String()\n\t}\n\treturn s\n}\n"},
        {("dwarf.FuncType.String", "dwarf.FuncType.Name"), ("dwarf.FuncType.String", "dwarf.Type.String")},
        {("dwarf.FuncType.String", "dwarf.FuncType.String")}),
}


@pytest.mark.parametrize("files,present,absent", OWN_RECEIVER_CASES.values(), ids=OWN_RECEIVER_CASES.keys())
def test_a_call_on_the_methods_own_receiver_is_typed_by_its_declaration(tmp_path, files, present, absent):
    g = analyze(tmp_path, files)
    assert present <= edges(g)
    assert not (absent & edges(g))
