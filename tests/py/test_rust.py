"""The rust plugin through vux.analyze: crate and module paths from Cargo.toml, the
callables the walker records (methods, trait implementations, spawned tasks, macros),
calls resolved inside and across files through use trees, and manifests that are no
regular file."""
import json
import os
import subprocess
import sys
import textwrap

import pytest

import vux
from graph_rows import analyze, write


def strip_timings(doc):
    doc = json.loads(doc)
    doc["metrics"].pop("wall_ms", None)
    doc["metrics"].pop("phases", None)
    for f in doc["files"].values():
        f.pop("parse_ms", None)
    return doc


def records(graph):
    doc = graph.to_dict()
    rows = doc["callables"]
    rows = rows.values() if isinstance(rows, dict) else rows
    # Empty fields are left out of the document.
    return {c["qualified_name"]: {"visibility": "", "attributes": [], "vis": "unknown", **c} for c in rows}


def edges(graph):
    by_id = {c.id: c.qualified_name for c in graph.callables}
    return {(by_id[e.src], by_id[e.dst]) for e in graph.edges}


def banded_edges(graph):
    by_id = {c.id: c.qualified_name for c in graph.callables}
    return {(by_id[e.src], by_id[e.dst], e.confidence) for e in graph.edges}


MY_CRATE = {
    "Cargo.toml": '[package]\nname = "my-crate"\nversion = "0.1.0"\n',
    "src/lib.rs": "pub mod net;\n",
    "src/net/mod.rs": "pub mod client;\n",
    "src/net/client.rs": "pub fn connect() {}\nfn helper() { connect(); }\n",
}


def test_crate_and_module_path_from_the_manifest(tmp_path):
    g = analyze(tmp_path, MY_CRATE)
    rows = records(g)
    connect = rows["my_crate::net::client::connect"]
    helper = rows["my_crate::net::client::helper"]
    assert (connect["kind"], connect["visibility"]) == ("function", "pub")
    assert (helper["kind"], helper["visibility"]) == ("function", "")
    assert edges(g) == {("my_crate::net::client::helper", "my_crate::net::client::connect")}


# Without a manifest above it the crate is named "crate", and its module paths count
# from the directory that holds its root file (src/lib.rs or src/main.rs, or lib.rs
# where the tree has no src): `use crate::net::client::connect` names that file.
NO_MANIFEST_CASES = {
    "src-with-lib": ({
        "src/lib.rs": "pub mod net;\n",
        "src/net/mod.rs": "pub mod client;\n",
        "src/net/client.rs": "pub fn connect() {}\nfn helper() { connect(); }\n",
    }, {("crate::net::client::helper", "crate::net::client::connect")}),
    "src-with-main": ({
        "src/main.rs": "mod net;\nuse crate::net::client::connect;\nfn main() { connect(); }\n",
        "src/net/mod.rs": "pub mod client;\n",
        "src/net/client.rs": "pub fn connect() {}\n",
        "src/other/client.rs": "pub fn connect() {}\n",
    }, {("crate::main", "crate::net::client::connect")}),
    "root-file-without-src": ({
        "lib.rs": "mod net;\nuse crate::net::client::connect;\npub fn top() { connect(); }\n",
        "net/client.rs": "pub fn connect() {}\n",
    }, {("crate::top", "crate::net::client::connect")}),
    # Control: no root file anywhere, so no module path.
    "no-root-file": ({
        "src/net/client.rs": "pub fn connect() {}\nfn helper() { connect(); }\n",
    }, {("crate::helper", "crate::connect")}),
}


@pytest.mark.parametrize("files,expected", NO_MANIFEST_CASES.values(), ids=NO_MANIFEST_CASES.keys())
def test_without_a_manifest_module_paths_count_from_the_crate_root_file(tmp_path, monkeypatch, files, expected):
    write(tmp_path / "proj", files)
    monkeypatch.chdir(tmp_path)
    g = vux.analyze("proj", entry_nodes=False)
    assert edges(g) == expected
    assert all(q.startswith("crate::") for q in records(g))


# A crate analysed from its src folder, however the path is typed: the manifest above
# it (or, without one, the src folder's lib.rs) gives the same names and edges.
SPELLED_CRATE = {
    "src/lib.rs": "pub mod a;\npub fn top() {}\n",
    "src/a.rs": "use crate::top;\npub fn helper() { top(); }\n",
    "src/b.rs": "pub fn top() {}\n",
}


@pytest.mark.parametrize("manifest,crate", [(True, "g"), (False, "crate")], ids=["manifest", "no-manifest"])
def test_the_spelling_of_a_crate_path_changes_no_name(tmp_path, monkeypatch, manifest, crate):
    files = dict(SPELLED_CRATE, **({"Cargo.toml": '[package]\nname = "g"\n'} if manifest else {}))
    root = write(tmp_path / "proj", files)
    src = root / "src"
    os.symlink(src, tmp_path / "link")
    os.symlink(root, tmp_path / "crate-link")
    spellings = [(src, "."), (root, "./src"), (root, "src"), (src / "..", "src"), (tmp_path, str(src)),
                 (tmp_path, "link"), (tmp_path, "./link/"), (tmp_path, str(tmp_path / "link")),
                 (tmp_path, "crate-link")]
    for cwd, typed in spellings:
        monkeypatch.chdir(cwd)
        g = vux.analyze(typed, entry_nodes=False)
        assert banded_edges(g) == {(f"{crate}::a::helper", f"{crate}::top", "high")}, (str(cwd), typed)


ANALYZE_IN_CHILD = textwrap.dedent("""
    import json, resource, sys, vux
    # A manifest read without end would run into this instead of the machine's memory.
    resource.setrlimit(resource.RLIMIT_AS, (8 << 30, 8 << 30))
    g = vux.analyze(sys.argv[1], entry_nodes=False)
    print(json.dumps(sorted(c.qualified_name for c in g.callables)))
""")


@pytest.mark.parametrize("kind", ["fifo", "zero-device-link", "directory"])
def test_a_manifest_that_is_no_regular_file_counts_as_unreadable(tmp_path, kind):
    manifest = tmp_path / "Cargo.toml"
    if kind == "fifo":
        os.mkfifo(manifest)
    elif kind == "zero-device-link":
        manifest.symlink_to("/dev/zero")
    else:
        manifest.mkdir()
    src = tmp_path / "proj" / "src" / "net"
    src.mkdir(parents=True)
    (src / "client.rs").write_text("pub fn connect() {}\n")
    # A manifest that blocks or never ends must not hang the suite: run it aside.
    out = subprocess.run([sys.executable, "-c", ANALYZE_IN_CHILD, str(tmp_path / "proj")],
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    # The nearest manifest decides, readable or not: no name, so no module path.
    assert out.stdout.strip() == '["crate::connect"]'


MANIFEST_CASES = [
    # (Cargo.toml text, expected qualified name of `f` in src/a/b.rs)
    ('[package]\nname = "my-app"\n', "my_app::a::b::f"),
    ('[package]\r\nname = "crlf"\r\n', "crlf::a::b::f"),
    ('name = "early"\n[package]\nversion = "1"\n', "crate::f"),
    ('[dependencies]\nname = "dep"\n[package]\nname = "real"\n', "real::a::b::f"),
    ('[package.metadata]\nname = "meta"\n', "crate::f"),
    ('[workspace]\nmembers = ["x"]\n', "crate::f"),
    ('[package]\nname.workspace = true\n', "crate::f"),
    ("[package]\nname = 'single'\nname = \"later\"\n", "later::a::b::f"),
    ('[package]\nname = "c" # comment\n', "crate::f"),
    ('[package]\nname = ""\n', "::a::b::f"),
    ('[package]\nname = "x"\n# \udcff not UTF-8\n', "crate::f"),
]


@pytest.mark.parametrize("manifest,expected", MANIFEST_CASES)
def test_package_name_lines(tmp_path, manifest, expected):
    root = tmp_path / "proj"
    (root / "src" / "a").mkdir(parents=True)
    (root / "Cargo.toml").write_bytes(manifest.encode("utf-8", "surrogateescape"))
    (root / "src" / "a" / "b.rs").write_text("fn f() {}\n")
    g = vux.analyze(str(root), entry_nodes=False)
    assert set(records(g)) == {expected}


MODULE_PATH_CASES = [
    ("src/lib.rs", "k::f"),
    ("src/main.rs", "k::f"),
    ("src/net/client.rs", "k::net::client::f"),
    ("src/net/mod.rs", "k::net::f"),
    ("src/net/main.rs", "k::net::main::f"),
    # (src/bin is among the directories the walk leaves out by default)
    ("build.rs", "k::build::f"),
    ("tests/api.rs", "k::tests::api::f"),
    ("tests/e2e/util.rs", "k::tests::util::f"),
    ("tests/e2e/main.rs", "k::tests::e2e::f"),
    ("tests/common/mod.rs", "k::tests::mod::f"),
    ("src/tests/x.rs", "k::tests::x::f"),
    ("benches/b.rs", "k::f"),
    ("examples/demo.rs", "k::f"),
]


def test_module_paths_inside_a_crate(tmp_path):
    files = {"Cargo.toml": '[package]\nname = "k"\n'}
    for rel, _ in MODULE_PATH_CASES:
        files[rel] = "fn f() {}\n"
    g = analyze(tmp_path, files)
    doc = g.to_dict()
    file_rows = doc["files"]
    file_rows = file_rows if isinstance(file_rows, dict) else {f["id"]: f for f in file_rows}
    got = {}
    rows = doc["callables"]
    rows = rows.values() if isinstance(rows, dict) else rows
    for c in rows:
        path = file_rows[c["file"]]["path"]
        got[os.path.relpath(path, tmp_path / "proj")] = c["qualified_name"]
    assert got == dict(MODULE_PATH_CASES)


# --- Callables ---

def test_methods_trait_impls_and_visibility(tmp_path):
    g = analyze(tmp_path, {"lib.rs": """
        pub mod net {
            pub(crate) fn connect() {}
        }
        pub trait Tr { fn provided(&self) {} fn required(&self); }
        struct S;
        impl Tr for S { fn required(&self) { self.provided(); } }
        impl<T> Cache<T> { pub async fn get(&self) { fn nested() {} } pub fn put(&self) {} }
        macro_rules! make { ($x:expr) => { hidden_call($x) }; }
        """})
    rows = records(g)
    got = {q: (r["kind"], r["vis"], r["visibility"]) for q, r in rows.items()}
    assert got == {
        "crate::net::connect": ("function", "internal", "pub(crate)"),
        # A trait's methods are as visible as the trait.
        "crate::Tr::provided": ("method", "public", ""),
        "crate::Tr::required": ("method", "public", ""),
        "crate::<S as Tr>::required": ("method", "unknown", ""),
        "crate::Cache<T>::get": ("function", "public", "pub"),
        "crate::Cache<T>::nested": ("method", "private", ""),  # a method of the impl
        "crate::Cache<T>::put": ("method", "public", "pub"),
        "crate::make": ("function", "private", ""),
    }
    assert rows["crate::make"]["attributes"] == ["macro"]
    assert rows["crate::<S as Tr>::required"].get("trait_impl_target") in (None, "Tr")


def test_spawned_closures_and_async_blocks(tmp_path):
    g = analyze(tmp_path, {"lib.rs": """
        async fn serve() {
            tokio::spawn(async move {
                handle().await;
            });
            other(async { 1 });
        }
        fn handle() {}
        fn threads() {
            std::thread::spawn(|| {
                thread::spawn(move || handle());
            });
        }
        """})
    rows = records(g)
    spawned = {q: r["attributes"] for q, r in rows.items() if "spawned" in r["attributes"]}
    assert spawned == {
        "crate::serve::async_at_3": ["spawned"],
        "crate::threads::closure_at_10": ["spawned"],
        "crate::threads::closure_at_10::closure_at_11": ["spawned"],
    }
    assert {
        ("crate::serve", "crate::serve::async_at_3"),
        ("crate::serve::async_at_3", "crate::handle"),
        ("crate::threads", "crate::threads::closure_at_10"),
        ("crate::threads::closure_at_10", "crate::threads::closure_at_10::closure_at_11"),
        ("crate::threads::closure_at_10::closure_at_11", "crate::handle"),
    } <= edges(g)


def test_tests_named_by_their_attributes(tmp_path):
    g = analyze(tmp_path, {"lib.rs": """
        /// Documented.
        #[test]
        // between
        #[ignore]
        fn plain() {}
        #[tokio::test(flavor = "multi_thread")]
        async fn with_runtime() {}
        #[cfg(test)]
        fn configured() {}
        fn body_mentions() { /* reached through extern "C" */ }
        """})
    rows = records(g)
    assert rows["crate::plain"]["attributes"] == ["#[test]", "#[ignore]"]
    assert rows["crate::plain"].get("test_role") == "case"
    assert rows["crate::with_runtime"].get("test_role") == "case"
    assert rows["crate::configured"].get("test_role") in (None, "")
    assert rows["crate::body_mentions"]["attributes"] == ["extern:C"]


# --- Calls across files ---

def test_use_trees_resolve_calls_across_files(tmp_path):
    g = analyze(tmp_path, {
        "Cargo.toml": '[package]\nname = "app"\n',
        "src/lib.rs": "pub mod net;\npub mod util;\n",
        "src/net/mod.rs": "pub mod client;\npub use client::connect as open;\n",
        "src/net/client.rs": "pub fn connect() {}\npub fn close() {}\n",
        "src/util.rs": "pub fn tidy() {}\n",
        "src/main.rs": """
            use crate::{net::{self, client::{connect as c, close}}, util::*};
            fn main() { c(); close(); net::client::connect(); tidy(); }
            """,
    })
    got = {dst for src, dst in edges(g) if src == "app::main"}
    assert got == {"app::net::client::connect", "app::net::client::close", "app::util::tidy"}


USE_TREE_CASES = [
    # (use declaration, calls in main, expected callees)
    ("use crate::net::client::connect;", "connect();", {"connect"}),
    ("use crate::net::client::connect as c;", "c();", {"connect"}),
    ("use crate::net::{self};", "net::client::connect();", {"connect"}),
    ("use crate::net::client::{self as cl};", "cl::connect();", {"connect"}),
    ("use crate::util::*;", "tidy();", {"tidy"}),
    ("use crate::{net::client::{connect}, util::tidy as t};", "connect(); t();", {"connect", "tidy"}),
    ("use app::net::client::connect;", "connect();", {"connect"}),
    ("use crate::open;", "open();", {"connect"}),  # through the crate root's re-export
]


@pytest.mark.parametrize("use,calls,expected", USE_TREE_CASES)
def test_calls_through_use_trees(tmp_path, use, calls, expected):
    g = analyze(tmp_path, {
        "Cargo.toml": '[package]\nname = "app"\n',
        "src/lib.rs": "pub mod net;\npub mod util;\npub use crate::net::client::connect as open;\n",
        "src/net/mod.rs": "pub mod client;\n",
        "src/net/client.rs": "pub fn connect() {}\n",
        "src/util.rs": "pub fn tidy() {}\n",
        "src/main.rs": f"{use}\nfn main() {{ {calls} }}\n",
    })
    got = {dst.rsplit("::", 1)[1] for src, dst in edges(g) if src == "app::main"}
    assert got == expected


def test_worker_count_does_not_change_the_result(tmp_path):
    files = dict(MY_CRATE)
    for i in range(40):
        files[f"src/net/m{i}.rs"] = f"pub fn f{i}() {{ super::client::connect(); }}\n"
    analyze(tmp_path, files)
    one = vux.analyze(str(tmp_path / "proj"), jobs=1, entry_nodes=False)
    eight = vux.analyze(str(tmp_path / "proj"), jobs=8, entry_nodes=False)
    assert len(edges(one)) == 41
    assert strip_timings(one.to_json()) == strip_timings(eight.to_json())


# A parameter whose type is bound by a closure trait (F: Fn(u8) -> bool) is still a
# parameter: calling it reaches no method of its name.
@pytest.mark.parametrize("signature", [
    "fn scan<F: Fn(u8) -> bool>(start: usize, confirm: F) -> bool",
    "fn scan<F: FnMut(u8, usize)>(mut confirm: F) -> bool",
    "fn scan<F>(confirm: F) -> bool where F: Fn(u8) -> bool",
])
def test_a_closure_parameter_hides_the_method_of_its_name(tmp_path, signature):
    g = analyze(tmp_path, {"src/lib.rs": f"""\
        pub struct One;
        impl One {{
            pub fn confirm(&self, b: u8) -> bool {{ b == 0 }}
        }}
        pub {signature} {{
            confirm(1)
        }}
        pub fn probe(one: &One) -> bool {{
            one.confirm(1)
        }}
        """})
    # Control: a call on a value of the type does reach the method.
    assert edges(g) == {("crate::probe", "crate::One::confirm")}


# --- Calls on self: the type's own methods before its traits' ---

BUILD = "pub trait Build { fn add_node(&mut self, w: u32); }\n"
# Each row: the crate's files and every edge of the run (src, dst, confidence).
SELF_CALL_CASES = {
    "inherent-of-a-generic-type": ({
        "src/lib.rs": BUILD + "pub struct List<E> { v: Vec<E> }\n"
                      "impl<E> List<E> { pub fn add_node(&mut self) {} }\n"
                      "impl<E> Build for List<E> { fn add_node(&mut self, w: u32) { self.add_node(); } }\n",
    }, {("g::<List<E> as Build>::add_node", "g::List<E>::add_node", "high")}),
    "inherent-of-a-plain-type": ({
        "src/lib.rs": BUILD + "pub struct List;\n"
                      "impl List { pub fn add_node(&mut self) {} }\n"
                      "impl Build for List { fn add_node(&mut self, w: u32) { self.add_node(); } }\n",
    }, {("g::<List as Build>::add_node", "g::List::add_node", "high")}),
    "inherent-in-another-file": ({
        "src/lib.rs": "pub mod imp;\n" + BUILD + "pub struct List<E> { v: Vec<E> }\n"
                      "impl<E> List<E> { pub fn add_node(&mut self) {} }\n",
        "src/imp.rs": "use crate::{Build, List};\n"
                      "impl<E> Build for List<E> { fn add_node(&mut self, w: u32) { self.add_node(); } }\n",
    }, {("g::imp::<List<E> as Build>::add_node", "g::List<E>::add_node", "high")}),
    "path-on-Self": ({
        "src/lib.rs": BUILD + "pub struct List;\n"
                      "impl List { pub fn add_node(&mut self) {} }\n"
                      "impl Build for List { fn add_node(&mut self, w: u32) { Self::add_node(self); } }\n",
    }, {("g::<List as Build>::add_node", "g::List::add_node", "high")}),
    "another-inherent-method": ({
        "src/lib.rs": BUILD + "pub struct List<E> { v: Vec<E> }\n"
                      "impl<E> List<E> { pub fn push(&mut self) {} }\n"
                      "impl<E> Build for List<E> { fn add_node(&mut self, w: u32) { self.push(); } }\n",
    }, {("g::<List<E> as Build>::add_node", "g::List<E>::push", "high")}),
    # Without an inherent method, another trait's method of the type before the caller.
    "another-trait-of-the-type": ({
        "src/lib.rs": "use std::fmt::{self, Display};\npub struct X;\n"
                      "impl fmt::Display for X { fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result { Ok(()) } }\n"
                      "impl fmt::Debug for X { fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result { self.fmt(f) } }\n",
    }, {("g::<X as fmt::Debug>::fmt", "g::<X as fmt::Display>::fmt", "high")}),
    # The type's own method of another crate of the run is no candidate.
    "namesake-type-of-another-crate": ({
        "a/Cargo.toml": '[package]\nname = "a"\n',
        "a/src/lib.rs": "pub struct List;\nimpl List { pub fn add_node(&mut self) {} }\n",
        "src/lib.rs": "pub mod imp;\n" + BUILD + "pub struct List;\nimpl List { pub fn add_node(&mut self) {} }\n",
        "src/imp.rs": "use crate::{Build, List};\n"
                      "impl Build for List { fn add_node(&mut self, w: u32) { self.add_node(); } }\n",
    }, {("g::imp::<List as Build>::add_node", "g::List::add_node", "high")}),
    # A trait named as the type declares methods of no type: the type's other trait
    # implementation is the one.
    "a-trait-of-the-types-name": ({
        "s/Cargo.toml": '[package]\nname = "s"\n',
        "s/src/lib.rs": "pub trait Serializer { fn serialize_str(self); fn serialize_char(self); }\n",
        "src/lib.rs": "pub struct Serializer;\n"
                      "impl<'a> s::Serializer for &'a mut Serializer {\n"
                      "    fn serialize_str(self) {}\n"
                      "    fn serialize_char(self) { self.serialize_str() }\n}\n",
    }, {("g::<&'a mut Serializer as s::Serializer>::serialize_char",
         "g::<&'a mut Serializer as s::Serializer>::serialize_str", "high")}),
    # Another module's type of the same name is another type.
    "a-namesake-type-of-another-module": ({
        "src/lib.rs": "pub mod hybrid;\npub mod sparse;\npub trait Automaton { fn next_state(&self); }\n",
        "src/hybrid.rs": "pub struct DFA;\nimpl DFA { pub fn next_state(&self) {} }\n",
        "src/sparse.rs": "use crate::Automaton;\npub struct DFA;\n"
                         "impl DFA { pub fn unchecked(&self) { self.next_state() } }\n"
                         "impl Automaton for DFA { fn next_state(&self) {} }\n",
    }, {("g::sparse::DFA::unchecked", "g::sparse::<DFA as Automaton>::next_state", "high")}),
    # The type an import names, in another crate of the run.
    "a-type-of-another-crate-by-its-import": ({
        "pm/Cargo.toml": '[package]\nname = "pm"\n',
        "pm/src/lib.rs": "pub mod fallback;\npub struct Ident;\nimpl Ident { pub fn span(&self) {} }\n",
        "pm/src/fallback.rs": "pub struct Ident;\nimpl Ident { pub fn span(&self) {} }\n",
        "src/lib.rs": "use pm::Ident;\npub trait Fragment { fn span(&self); }\n"
                      "impl Fragment for Ident { fn span(&self) { self.span() } }\n",
    }, {("g::<Ident as Fragment>::span", "pm::Ident::span", "high")}),
    # Of the type's implementations, the one written for the caller's own spelling:
    # Value is not &'a Value.
    "the-impl-for-the-callers-spelling": ({
        "src/lib.rs": "pub trait De { fn de_str(self); fn de_char(self); }\npub struct Value;\n"
                      "impl De for Value { fn de_str(self) {} fn de_char(self) { self.de_str() } }\n"
                      "impl<'a> De for &'a Value { fn de_str(self) {} fn de_char(self) { self.de_str() } }\n",
    }, {("g::<Value as De>::de_char", "g::<Value as De>::de_str", "high"),
        ("g::<&'a Value as De>::de_char", "g::<&'a Value as De>::de_str", "high")}),
    # A standard type's own methods lie outside the run: a call of the caller's own
    # name reaches neither the caller nor another crate's method for the type, and a
    # name the library has is no certain call of another trait method.
    "a-standard-type": ({
        "n/Cargo.toml": '[package]\nname = "n"\n',
        "n/src/lib.rs": "pub trait Float { fn len(self) -> usize; }\n"
                        "impl Float for f32 { fn len(self) -> usize { 0 } }\n",
        "src/lib.rs": "pub trait Bits { fn len(self) -> usize; fn twice(self) -> usize; fn limit() -> usize; }\n"
                      "impl Bits for f32 {\n"
                      "    fn len(self) -> usize { self.len() }\n"
                      "    fn limit() -> usize { 2 }\n"
                      "    fn twice(self) -> usize { Bits::len(self) + self.len() + Self::limit() }\n}\n",
    }, {("g::<f32 as Bits>::twice", "g::Bits::len", "high"),
        ("g::<f32 as Bits>::twice", "g::<f32 as Bits>::len", "medium"),
        ("g::<f32 as Bits>::twice", "g::<f32 as Bits>::limit", "high")}),
    # A type of a crate outside the run, named by an import or by the impl header's
    # path: its own method of the caller's name comes first and lies outside the run,
    # so the call is no recursion. The type of the crate beside it does recurse.
    "a-type-of-a-crate-outside-the-run": ({
        "src/lib.rs": "use console::Term;\npub trait Flush { fn flush(&self, n: u8); }\n"
                      "impl Flush for Term { fn flush(&self, n: u8) { self.flush(n) } }\n"
                      "impl Flush for other::Screen { fn flush(&self, n: u8) { self.flush(n) } }\n"
                      "pub struct Local;\n"
                      "impl Flush for Local { fn flush(&self, n: u8) { if n > 0 { self.flush(n - 1) } } }\n",
    }, {("g::<Local as Flush>::flush", "g::<Local as Flush>::flush", "high")}),
    # Controls: what Rust itself would call.
    "a-trait-method-calling-itself": ({
        "src/lib.rs": BUILD + "pub struct List;\n"
                      "impl Build for List { fn add_node(&mut self, w: u32) { if w > 0 { self.add_node(w - 1); } } }\n",
    }, {("g::<List as Build>::add_node", "g::<List as Build>::add_node", "high")}),
    "a-trait-method-calling-itself-beside-another-file": ({
        "src/lib.rs": "pub mod imp;\n" + BUILD + "pub struct List;\nimpl List { pub fn other(&self) {} }\n",
        "src/imp.rs": "use crate::{Build, List};\n"
                      "impl Build for List { fn add_node(&mut self, w: u32) { self.add_node(w - 1); } }\n",
    }, {("g::imp::<List as Build>::add_node", "g::imp::<List as Build>::add_node", "high")}),
    "an-inherent-method-calling-itself": ({
        "src/lib.rs": BUILD + "pub struct List;\n"
                      "impl List { pub fn add_node(&mut self) { self.add_node(); } }\n"
                      "impl Build for List { fn add_node(&mut self, w: u32) {} }\n",
    }, {("g::List::add_node", "g::List::add_node", "high")}),
    "a-trait-default-method": ({
        "src/lib.rs": "pub trait Build { fn add_node(&mut self, w: u32); fn add2(&mut self) { self.add_node(1); } }\n"
                      "pub struct List;\nimpl Build for List { fn add_node(&mut self, w: u32) {} }\n",
    }, {("g::Build::add2", "g::Build::add_node", "high")}),
    # A path into a module named like the caller (`take_while::take_while(n)`) is
    # the module's function, not the caller; a path on the caller's own trait is.
    "module-named-like-the-caller": ({
        "src/lib.rs": "pub mod take_while;\n"
                      "pub trait It {\n"
                      "    fn take_while(&mut self, n: u8) -> u8 { take_while::take_while(n) }\n"
                      "    fn again(&mut self, n: u8) -> u8 { It::again(self, n) }\n"
                      "}\n",
        "src/take_while.rs": "pub fn take_while(n: u8) -> u8 { n }\n",
    }, {("g::It::take_while", "g::take_while::take_while", "medium"), ("g::It::again", "g::It::again", "high")}),
    "a-method-only-the-trait-provides": ({
        "src/lib.rs": "pub trait Build { fn add_node(&mut self, w: u32); fn grow(&mut self) {} }\n"
                      "pub struct List;\nimpl List { pub fn other(&self) {} }\n"
                      "impl Build for List { fn add_node(&mut self, w: u32) { self.grow(); } }\n",
    }, {("g::<List as Build>::add_node", "g::Build::grow", "high")}),
}


@pytest.mark.parametrize("files,expected", SELF_CALL_CASES.values(), ids=SELF_CALL_CASES.keys())
def test_a_call_on_self_reaches_the_types_own_method_first(tmp_path, files, expected):
    g = analyze(tmp_path, {"Cargo.toml": '[package]\nname = "g"\n', **files})
    assert banded_edges(g) == expected


# A path through a type parameter of the caller, or a value of one, reaches whatever
# type the caller is given: a trait method written for a parameter of the same spelling
# (a blanket implementation) is one of the trait's implementations, never the certain
# one. The candidates are the method as the trait declares it and, while the fan-out cap
# holds them, its implementations; a trait the caller bounds the parameter by counts
# too, another trait's method of the name does not. `Self::`, a concrete type's path and
# a crate type that merely shares the parameter's spelling keep their owner.
PICK = ("pub trait Pick { fn right(x: u8) -> u8; }\n"
        "pub struct A;\n"
        "impl Pick for A { fn right(x: u8) -> u8 { x } }\n"
        "impl<F: Fn(u8) -> u8> Pick for F { fn right(x: u8) -> u8 { x } }\n"
        "pub trait Other { fn right(x: u8) -> u8; }\n"
        "impl Other for A { fn right(x: u8) -> u8 { x } }\n")
EVERY_PICK = {("g::<F as Pick>::right", "medium"), ("g::<A as Pick>::right", "medium"), ("g::Pick::right", "medium")}
OTHER = {("g::<A as Other>::right", "medium"), ("g::Other::right", "medium")}
MANY = "".join(f"pub struct S{i};\nimpl Pick for S{i} {{ fn right(x: u8) -> u8 {{ x }} }}\n" for i in range(6))
TYPE_PARAMETER_PATH_CASES = {
    "parameter-of-the-impl": (
        PICK + "pub struct M<F> { f: F }\n"
        "impl<F: Pick> M<F> { pub fn go(&self) -> u8 { F::right(1) } }\n",
        "g::M<F>::go", EVERY_PICK, OTHER),
    "parameter-of-the-function": (
        PICK + "pub fn run<F: Pick>(f: F) -> u8 { F::right(1) }\n",
        "g::run", EVERY_PICK, OTHER),
    "value-of-the-parameter": (
        PICK + "pub trait Shout { fn shout(&self) -> u8; }\n"
        "impl Shout for A { fn shout(&self) -> u8 { 1 } }\n"
        "impl<F: Fn(u8) -> u8> Shout for F { fn shout(&self) -> u8 { 2 } }\n"
        "pub fn run<F: Shout>(f: F) -> u8 { f.shout() }\n",
        "g::run", {("g::<F as Shout>::shout", "medium"), ("g::<A as Shout>::shout", "medium"),
                   ("g::Shout::shout", "medium")}, set()),
    "bound-written-by-the-caller": (
        PICK + "pub fn run<F: Other>(f: F) -> u8 { F::right(1) }\n",
        "g::run", EVERY_PICK | OTHER, set()),
    "more-implementations-than-the-cap": (
        PICK + MANY + "pub fn run<F: Pick>(f: F) -> u8 { F::right(1) }\n",
        "g::run", {("g::Pick::right", "medium")}, {("g::<A as Pick>::right", "medium")}),
    "path-on-Self-in-the-implementation": (
        PICK + "pub struct B;\nimpl Pick for B { fn right(x: u8) -> u8 { Self::right(x) } }\n",
        "g::<B as Pick>::right", {("g::<B as Pick>::right", "high")}, set()),
    "concrete-type": (
        PICK + "pub fn run() -> u8 { <A as Pick>::right(1) + B::right(1) }\n"
        "pub struct B;\nimpl B { pub fn right(x: u8) -> u8 { x } }\n",
        "g::run", {("g::B::right", "high")}, set()),
    # `F` in the trait's arguments is the crate's type, with a method of its own.
    "crate-type-in-generic-arguments": (
        "pub struct F;\nimpl F { pub fn right(x: u8) -> u8 { x } }\n"
        "pub struct A;\nimpl From<F> for A { fn from(f: F) -> A { F::right(1); A } }\n",
        "g::<A as From<F>>::from", {("g::F::right", "high")}, set()),
}


@pytest.mark.parametrize("source,caller,present,absent", TYPE_PARAMETER_PATH_CASES.values(),
                         ids=TYPE_PARAMETER_PATH_CASES.keys())
def test_a_path_through_a_type_parameter_is_no_certain_call(tmp_path, source, caller, present, absent):
    g = analyze(tmp_path, {"Cargo.toml": '[package]\nname = "g"\n', "src/lib.rs": source})
    edges = {(dst, conf) for src, dst, conf in banded_edges(g) if src == caller}
    assert present <= edges
    assert not (absent & edges)
    assert all(conf == "medium" for _, conf in edges) == all(conf == "medium" for _, conf in present)


# A literal has its type: a method called on it, in a macro's arguments or outside
# them, reaches what the crate writes for that type, and never a namesake on another.
# Only a method written in the caller's file is certain: in another, the trait that
# brings it may not be in scope, and the type's own method of the name, which the run
# does not hold, would come first (`0.0f64.to_bits()` beside a crate's `Float::to_bits`).
HALVE = "pub trait Halve { fn halve(&self) -> u8; }\n"
LITERAL_RECEIVER_CASES = {
    "an-extension-trait-for-str-of-another-file": ({
        "src/lib.rs": "pub mod ext;\nuse crate::ext::Caseless;\n"
                      "pub struct Holder;\nimpl Holder { pub fn has_word(&self, w: &str) -> bool { true } }\n"
                      "pub fn outside() -> bool { \"Zig\".has_word(\"z\") }\n"
                      "pub fn inside() { assert!(!\"zi\".has_word(\"zig\")); }\n"
                      "pub fn raw() -> bool { r#\"a \"b\"\"#.has_word(\"b\") }\n",
        "src/ext.rs": "pub trait Caseless { fn has_word(&self, w: &str) -> bool; }\n"
                      "impl Caseless for str { fn has_word(&self, w: &str) -> bool { true } }\n",
    }, {("g::outside", "g::ext::<str as Caseless>::has_word", "medium"),
        ("g::inside", "g::ext::<str as Caseless>::has_word", "medium"),
        ("g::raw", "g::ext::<str as Caseless>::has_word", "medium")}),
    "an-extension-trait-for-str-of-the-callers-file": ({
        "src/lib.rs": "pub trait Caseless { fn has_word(&self, w: &str) -> bool; }\n"
                      "impl Caseless for str { fn has_word(&self, w: &str) -> bool { true } }\n"
                      "pub fn outside() -> bool { \"Zig\".has_word(\"z\") }\n"
                      "pub fn inside() { assert!(!\"zi\".has_word(\"zig\")); }\n",
    }, {("g::outside", "g::<str as Caseless>::has_word", "high"),
        ("g::inside", "g::<str as Caseless>::has_word", "high")}),
    "a-float-method-of-another-module": ({
        "src/lib.rs": "pub mod num;\npub fn bits() -> u64 { 0.0f64.to_bits() }\n",
        "src/num.rs": "pub trait Float { fn to_bits(self) -> u64; }\n"
                      "impl Float for f64 { fn to_bits(self) -> u64 { 0 } }\n",
    }, {("g::bits", "g::num::<f64 as Float>::to_bits", "medium")}),
    # Controls: no method for the literal's type (only one for String, and an
    # inherent namesake on a struct), in a macro or not; a value of the struct's type
    # still reaches its method.
    "no-method-for-the-literals-type": ({
        "src/lib.rs": HALVE + "impl Halve for String { fn halve(&self) -> u8 { 0 } }\n"
                      "pub struct Holder;\nimpl Holder { pub fn shout(&self) -> u8 { 1 } }\n"
                      "pub fn plain(h: Holder) -> u8 { h.shout() + \"abc\".shout() + \"abc\".halve() }\n"
                      "pub fn in_macro() { assert_eq!(\"abc\".shout(), \"abc\".halve()); }\n",
    }, {("g::plain", "g::Holder::shout", "high")}),
    "numbers-characters-bytes-and-bools": ({
        "src/lib.rs": HALVE
                      + "".join(f"impl Halve for {t} {{ fn halve(&self) -> u8 {{ 0 }} }}\n"
                                for t in ["u8", "char", "[u8]", "bool", "f64"])
                      + "pub fn suffixed() -> u8 { 7u8.halve() }\n"
                        "pub fn suffixed_in_macro() { assert_eq!(7u8.halve(), 3); }\n"
                        "pub fn other_width() -> u8 { 7u16.halve() }\n"
                        "pub fn character() -> u8 { 'a'.halve() }\n"
                        "pub fn byte() -> u8 { b'a'.halve() }\n"
                        "pub fn byte_string() -> u8 { b\"ab\".halve() }\n"
                        "pub fn boolean() -> u8 { true.halve() }\n"
                        "pub fn float() -> u8 { 2.5.halve() }\n",
    }, {("g::suffixed", "g::<u8 as Halve>::halve", "high"),
        ("g::suffixed_in_macro", "g::<u8 as Halve>::halve", "high"),
        ("g::character", "g::<char as Halve>::halve", "high"),
        ("g::byte", "g::<u8 as Halve>::halve", "high"),
        ("g::byte_string", "g::<[u8] as Halve>::halve", "high"),
        ("g::boolean", "g::<bool as Halve>::halve", "high"),
        ("g::float", "g::<f64 as Halve>::halve", "high")}),
    # str's own len, outside the run, is what Rust calls first.
    "a-name-the-standard-type-has": ({
        "src/lib.rs": "pub trait Size { fn len(&self) -> usize; }\n"
                      "impl Size for str { fn len(&self) -> usize { 0 } }\n"
                      "pub fn size() -> usize { \"abc\".len() }\n",
    }, {("g::size", "g::<str as Size>::len", "medium")}),
}


@pytest.mark.parametrize("files,expected", LITERAL_RECEIVER_CASES.values(), ids=LITERAL_RECEIVER_CASES.keys())
def test_a_method_called_on_a_literal_reaches_what_its_type_has(tmp_path, files, expected):
    g = analyze(tmp_path, {"Cargo.toml": '[package]\nname = "g"\n', **files})
    assert banded_edges(g) == expected



# A `let` of a call of a path into the crate, of a struct literal, or with an
# annotation where the value names no type, types its variable for the method calls
# on it in its function alone: up to the next `let` of the name there (an untyped one
# ends the type; one in a block only to the end of the block), never in another
# function, and in the closures written in the function. Where such a type is in
# force it comes before the one a constructor's `let` gives the name anywhere in the
# file, which still holds wherever none is.
LET_TYPES = (
    "pub struct Hash(pub u8);\n"
    "impl Hash {\n"
    "    pub fn from_bytes(b: u8) -> Hash { Hash(b) }\n"
    "    pub fn as_bytes(&self) -> u8 { 0 }\n"
    "    pub fn digest(&self) {}\n"
    "}\n"
    "pub struct Other(pub u8);\n"
    "impl Other {\n"
    "    pub fn make() -> Other { Other(0) }\n"
    "    pub fn as_bytes(&self) -> u8 { 1 }\n"
    "    pub fn digest(&self) {}\n"
    "}\n"
    "pub trait Seal { fn digest(&self); }\n"
    "pub fn untyped() -> u8 { 0 }\n"
)
LET_BINDING_CASES = {
    "a-call-of-a-crate-path": (
        "pub fn f() { let hash = crate::Hash::from_bytes(1); hash.as_bytes(); }\n",
        {("g::m::f", "g::Hash::as_bytes")}, {("g::m::f", "g::Other::as_bytes")}),
    "a-tuple-struct-through-a-crate-path": (
        "pub fn f() { let mut o = crate::Other(1); o.digest(); }\n",
        {("g::m::f", "g::Other::digest")}, {("g::m::f", "g::Hash::digest")}),
    "a-path-through-the-parent-module": (
        "pub fn f() { let o = super::Other::make(); o.as_bytes(); }\n",
        {("g::m::f", "g::Other::as_bytes")}, {("g::m::f", "g::Hash::as_bytes")}),
    # A path that leaves the crate names nothing the crate writes.
    "a-path-of-another-crate": (
        "pub fn f() { let a = crate::Hash::from_bytes(1); a.digest(); let b = other::Hash::from_bytes(1); b.as_bytes(); }\n",
        {("g::m::f", "g::Hash::digest")}, {("g::m::f", "g::Hash::as_bytes")}),
    "a-struct-literal": (
        "use crate::Other;\n"
        "pub fn f() { let o = Other { 0: 1 }; o.digest(); }\n",
        {("g::m::f", "g::Other::digest")}, {("g::m::f", "g::Hash::digest")}),
    "an-untyped-let-ends-the-type": (
        "pub fn f() {\n"
        "    let hash = crate::Hash::from_bytes(1);\n"
        "    hash.digest();\n"
        "    let hash = crate::untyped();\n"
        "    hash.as_bytes();\n"
        "}\n",
        {("g::m::f", "g::Hash::digest")}, {("g::m::f", "g::Hash::as_bytes")}),
    "the-shadowing-value-still-reads-the-shadowed-variable": (
        "pub fn f() { let hash = crate::Hash::from_bytes(1); let hash = hash.as_bytes(); }\n",
        {("g::m::f", "g::Hash::as_bytes")}, {("g::m::f", "g::Other::as_bytes")}),
    "a-shadow-in-a-block-ends-with-the-block": (
        "pub fn f(c: bool) {\n"
        "    let hash = crate::Hash::from_bytes(1);\n"
        "    if c {\n"
        "        let hash = crate::untyped();\n"
        "        hash.as_bytes();\n"
        "    }\n"
        "    hash.digest();\n"
        "}\n",
        {("g::m::f", "g::Hash::digest")}, {("g::m::f", "g::Hash::as_bytes")}),
    "a-let-of-another-function-types-nothing-here": (
        "pub fn f() { let hash = crate::Other::make(); hash.digest(); }\n"
        "pub fn g() { let hash = crate::untyped(); hash.as_bytes(); }\n"
        "pub fn h() { let hash = crate::Hash::from_bytes(1); hash.digest(); }\n",
        {("g::m::f", "g::Other::digest"), ("g::m::h", "g::Hash::digest")},
        {("g::m::g", "g::Other::as_bytes"), ("g::m::g", "g::Hash::as_bytes")}),
    "a-closure-reads-its-functions-variable": (
        "pub fn f() { let hash = crate::Hash::from_bytes(1); let run = || { hash.digest(); }; }\n",
        {("g::m::run", "g::Hash::digest")}, {("g::m::run", "g::Other::digest")}),
    "a-function-nested-in-the-function-reads-none-of-its-variables": (
        "pub fn f() {\n"
        "    let hash = crate::Hash::from_bytes(1);\n"
        "    fn inner() { hash.as_bytes(); }\n"
        "    hash.digest();\n"
        "}\n",
        {("g::m::f", "g::Hash::digest")}, {("g::m::inner", "g::Hash::as_bytes")}),
    # The constructor's `let` in another function types the name where the
    # function's own binding is not in force.
    "the-functions-own-binding-comes-first": (
        "use crate::Other;\n"
        "pub fn f() { let hash = Other::make(); }\n"
        "pub fn g() { hash.as_bytes(); let hash = crate::Hash::from_bytes(1); hash.digest(); }\n",
        {("g::m::g", "g::Hash::digest"), ("g::m::g", "g::Other::as_bytes")},
        {("g::m::g", "g::Other::digest"), ("g::m::g", "g::Hash::as_bytes")}),
    "an-annotation-when-the-value-names-no-type": (
        "pub fn f() { let o: crate::Other = untyped(); o.digest(); let v: Vec<Hash> = vec![]; v.as_bytes(); }\n",
        {("g::m::f", "g::Other::digest")}, {("g::m::f", "g::Hash::as_bytes"), ("g::m::f", "g::Hash::digest")}),
    # A type parameter or a library module's type is no type of the crate: the
    # call on `a` reaches the bound's method as any untyped value's would.
    "an-annotation-of-a-type-parameter-or-a-library-path": (
        "pub fn f<Hash: crate::Seal>(h: Hash) { let a: Hash = h; a.digest(); }\n"
        "pub fn g() { let e: io::Other = untyped(); e.as_bytes(); let o: Other = untyped(); o.digest(); }\n",
        {("g::m::f", "g::Seal::digest"), ("g::m::g", "g::Other::digest")}, {("g::m::g", "g::Other::as_bytes")}),
    # Where the file implements a trait's method for the type, the call is left to
    # the type's own namesake in another file (it comes first) and the trait's.
    "a-trait-method-the-file-implements-for-the-type": (
        "impl crate::Seal for crate::Hash { fn digest(&self) {} }\n"
        "pub fn f() { let h = crate::Hash::from_bytes(1); h.digest(); h.as_bytes(); }\n",
        {("g::m::f", "g::Hash::digest"), ("g::m::f", "g::Hash::as_bytes")}, {("g::m::f", "g::Other::as_bytes")}),
}


@pytest.mark.parametrize("body,present,absent", LET_BINDING_CASES.values(), ids=LET_BINDING_CASES.keys())
def test_a_let_types_its_variable_in_its_function(tmp_path, body, present, absent):
    g = analyze(tmp_path, {"Cargo.toml": '[package]\nname = "g"\n',
                           "src/lib.rs": "pub mod m;\n" + LET_TYPES, "src/m.rs": body})
    found = edges(g)
    assert present <= found
    assert not absent & found


# A value whose type the caller's crate names reaches what is written for that type:
# an implementation another crate writes for its own type of the name, or for a type
# named like a trait the value's type implements, is a namesake's. What a trait
# declares stays within reach of every crate's types, and so does everything where
# the file takes the type's name from the other crate. A generic implementation is
# the bare type's.
TWO_CRATES = {
    "a/Cargo.toml": '[package]\nname = "a"\n',
    "b/Cargo.toml": '[package]\nname = "b"\n',
    "b/src/lib.rs": "pub struct Index(pub u8);\n"
                    "impl Clone for Index { fn clone(&self) -> Self { Index(self.0) } }\n"
                    "pub struct Regex;\n"
                    "impl Clone for Regex { fn clone(&self) -> Self { Regex } }\n"
                    "impl Regex { pub fn find(&self) {} }\n"
                    "pub trait Greet { fn name(&self) -> u8; fn hello(&self) {} }\n"
                    "pub struct Wrap<T>(pub T);\nimpl<T> Wrap<T> { pub fn new() {} }\n"
                    "pub struct Error;\nimpl a::Error for Error { fn invalid(u: u8) -> Self { Error } }\n"
                    "pub trait Equivalent<K> { fn equivalent(&self, k: &K) -> bool; }\n"
                    "impl<Q, K> Equivalent<K> for Q { fn equivalent(&self, k: &K) -> bool { true } }\n"
                    "pub trait Parse { fn parse(&self) {} }\nimpl Parse for Index { fn parse(&self) {} }\n"
                    "pub struct HashMap;\nimpl HashMap { pub fn len(&self) -> u8 { 0 } }\n"
                    "pub trait HashMapExt { fn new() -> Self; }\n"
                    "impl<K, V> HashMapExt for std::collections::HashMap<K, V> { fn new() -> Self { todo!() } }\n",
}
VALUE = ("#[derive(Clone)]\npub struct Value(u8);\n"
         "impl<I> std::ops::Index<I> for Value { type Output = Value; fn index(&self, i: I) -> &Value { self } }\n"
         "impl Value { pub fn get(&self) {} }\n"
         "pub fn make() -> Value { Value(0) }\n")
MAP_FILES = {
    "a/src/map.rs": "pub struct Map<K, V> { k: K, v: V }\n"
                    "impl<K, V> Clone for Map<K, V>\nwhere\n    K: Clone,\n    V: Clone,\n"
                    "{\n    fn clone(&self) -> Self { todo!() }\n}\n"
                    "pub fn make() -> Map<u8, u8> { todo!() }\n",
    "a/src/user.rs": "use crate::map::{make, Map};\n"
                    "pub fn run() { let mut m: Map<u8, u8> = make(); let n = m.clone(); }\n",
}
TYPED_RECEIVER_CASES = {
    "a-type-named-like-a-trait-the-values-type-implements": (
        VALUE + "pub fn run() { let v: Value = make(); v.get(); let w = v.clone(); }\n",
        {("a::run", "a::Value::get")}, {("a::run", "b::<Index as Clone>::clone")}),
    # Nor do the traits of that type: a trait's own bases are none.
    "the-traits-of-a-type-named-like-a-trait": (
        VALUE + "pub fn run() { let v: Value = make(); v.get(); v.parse(); }\n",
        {("a::run", "a::Value::get")}, {("a::run", "b::Parse::parse"), ("a::run", "b::<Index as Parse>::parse")}),
    "a-namesake-type-of-another-crate": (
        "pub struct Regex;\nimpl Clone for Regex { fn clone(&self) -> Self { Regex } }\n"
        "impl Regex { pub fn find(&self) {} }\n"
        "pub fn run() { let r = Regex::new(); r.find(); let s = r.clone(); }\n"
        "pub fn generic() { Wrap::<u8>::new(); }\n"
        "pub struct Wrap<T>(pub T);\nimpl<T> Wrap<T> { pub fn new() {} }\n",
        {("a::run", "a::Regex::find"), ("a::run", "a::<Regex as Clone>::clone"), ("a::generic", "a::Wrap<T>::new")},
        {("a::run", "b::Regex::find"), ("a::run", "b::<Regex as Clone>::clone"), ("a::generic", "b::Wrap<T>::new")}),
    "the-type-imported-from-the-other-crate": (
        "use b::Regex;\npub fn run() { let r = Regex::new(); r.find(); let s = r.clone(); }\n",
        {("a::run", "b::Regex::find"), ("a::run", "b::<Regex as Clone>::clone")}, set()),
    "a-path-into-the-other-crate": (
        "pub struct Wrap<T>(pub T);\nimpl<T> Wrap<T> { pub fn new() {} }\n"
        "pub fn run() { b::Wrap::<u8>::new(); }\n",
        {("a::run", "b::Wrap<T>::new")}, set()),
    "an-alias-of-the-other-crates-type": (
        "pub type Regex = b::Regex;\npub fn make() -> Regex { todo!() }\n"
        "pub fn run() { let r: Regex = make(); r.find(); }\n",
        {("a::run", "b::Regex::find")}, set()),
    "a-glob-of-the-other-crate": (
        "use b::*;\npub fn run() { let r: Regex = make(); let s = r.clone(); }\n",
        {("a::run", "b::<Regex as Clone>::clone")}, set()),
    "a-default-method-of-the-other-crates-trait": (
        VALUE + "impl b::Greet for Value { fn name(&self) -> u8 { 0 } }\n"
        "pub fn run() { let v: Value = make(); v.hello(); }\n",
        {("a::run", "b::Greet::hello")}, {("a::run", "b::<Index as Clone>::clone")}),
    "a-generic-implementation-with-a-where-clause-in-another-file": (
        "pub mod map;\npub mod user;\n",
        {("a::user::run", "a::map::<Map<K, V> as Clone>::clone")}, {("a::user::run", "b::<Regex as Clone>::clone")}),
    # A trait that no walk records (a macro writes it): its name still reaches
    # another crate's implementation of it.
    "a-trait-of-the-name": (
        "macro_rules! declare { () => { pub trait Error { fn invalid(u: u8) -> Self; } } }\n"
        "declare!();\n"
        "pub fn run<E: Error>() -> E { Error::invalid(0) }\n",
        {("a::run", "b::<Error as a::Error>::invalid")}, set()),
    "a-type-parameter-reaches-a-blanket-implementation": (
        "pub fn run<Q: b::Equivalent<u8>>(key: &Q) -> bool { Q::equivalent(key, &0) }\n",
        {("a::run", "b::<Q as Equivalent<K>>::equivalent")}, set()),
    # Another crate's extension of a standard type is no method the type has.
    "a-standard-type-another-crate-extends": (
        "use std::collections::HashMap;\npub fn helper() {}\n"
        "pub fn run() -> HashMap<u8, u8> { helper(); HashMap::new() }\n",
        {("a::run", "a::helper")}, {("a::run", "b::<std::collections::HashMap<K, V> as HashMapExt>::new")}),
    "a-value-of-a-generic-bound": (
        "pub trait Shape { fn area(&self) -> u8; }\n"
        "pub struct Square;\nimpl Shape for Square { fn area(&self) -> u8 { 4 } }\n"
        "pub fn run<T: Shape>(t: T) -> u8 { let shape: T = t; shape.area() }\n",
        {("a::run", "a::Shape::area")}, {("a::run", "b::<Regex as Clone>::clone")}),
}


@pytest.mark.parametrize("body,present,absent", TYPED_RECEIVER_CASES.values(), ids=TYPED_RECEIVER_CASES.keys())
def test_a_typed_value_reaches_what_its_crate_writes_for_its_type(tmp_path, body, present, absent):
    found = edges(analyze(tmp_path, {**TWO_CRATES, **MAP_FILES, "a/src/lib.rs": body}))
    assert present <= found
    assert not absent & found


# A value of a type parameter reaches the methods of the traits that bound the parameter,
# wherever the bound is written (the parameter's own list, a `where` clause, the impl's
# list or its `where` clause) and however the parameter is spelt: no blanket
# implementation has to share its spelling. A parameter with no bound, or bounds whose
# traits declare no such method, reaches no trait's method through its bounds.
MERGE = ("pub trait Merge { fn right(&self, x: u8) -> u8; }\n"
         "pub struct A;\nimpl Merge for A { fn right(&self, x: u8) -> u8 { x } }\n"
         "pub trait Other { fn right(&self, x: u8) -> u8; }\n"
         "impl Other for A { fn right(&self, x: u8) -> u8 { x } }\n"
         "pub struct H<M>(M);\n")
MERGE_METHODS = {"g::Merge::right", "g::<A as Merge>::right"}
OTHER_METHODS = {"g::Other::right", "g::<A as Other>::right"}
BOUND_CASES = {
    "own-list-spelt-F": ("pub fn go<F: Merge>(f: &F) -> u8 { f.right(1) }\n", "g::go"),
    "own-list-spelt-T": ("pub fn go<T: Merge>(f: &T) -> u8 { f.right(1) }\n", "g::go"),
    "own-list-with-a-path-and-more-bounds": (
        "pub fn go<T: ?Sized + crate::Merge + Clone>(f: &T) -> u8 { f.right(1) }\n", "g::go"),
    "where-clause": ("pub fn go<T>(f: &T) -> u8 where T: Merge { f.right(1) }\n", "g::go"),
    "the-impls-list": ("impl<M: Merge> H<M> { pub fn go(&self, m: &M) -> u8 { m.right(1) } }\n", "g::H<M>::go"),
    "the-impls-where-clause": (
        "impl<M> H<M> where M: Merge { pub fn go(&self, m: &M) -> u8 { m.right(1) } }\n", "g::H<M>::go"),
}
# Beside each: a parameter without a bound, and one bound by a trait without the method.
UNBOUND = ("pub fn loose<T>(f: &T) -> u8 { f.right(2) }\n"
           "pub fn shown<T: std::fmt::Display>(f: &T) -> u8 { f.right(3) }\n")


@pytest.mark.parametrize("source,caller", BOUND_CASES.values(), ids=BOUND_CASES.keys())
def test_a_type_parameters_bounds_decide_its_trait_methods(tmp_path, source, caller):
    g = analyze(tmp_path, {"Cargo.toml": '[package]\nname = "g"\n', "src/lib.rs": MERGE + source + UNBOUND})
    reached = {dst for src, dst in edges(g) if src == caller}
    assert MERGE_METHODS <= reached
    assert not (OTHER_METHODS & reached)
    assert not {dst for src, dst in edges(g) if src in ("g::loose", "g::shown")} & (MERGE_METHODS | OTHER_METHODS)


# A method called on a tuple field inside a macro's arguments is the method call it is
# outside them, with the same receiver and the same callees; a named field's keeps the
# edge it had.
TUPLE_FIELD = ("pub struct Lock;\nimpl Lock { pub fn poll_lock(&self, cx: u8) -> u8 { cx } }\n"
               "pub struct Tup(Lock);\npub struct Named { lock: Lock }\n"
               "macro_rules! ready { ($e:expr) => { $e } }\n"
               "impl Tup {\n"
               "    pub fn inside(&self, cx: u8) -> u8 { ready!(self.0.poll_lock(cx)) }\n"
               "    pub fn outside(&self, cx: u8) -> u8 { self.0.poll_lock(cx) }\n"
               "}\n"
               "impl Named { pub fn inside(&self, cx: u8) -> u8 { ready!(self.lock.poll_lock(cx)) } }\n")


def test_a_method_of_a_tuple_field_in_a_macro_is_the_call_outside_it(tmp_path):
    g = analyze(tmp_path, {"Cargo.toml": '[package]\nname = "g"\n', "src/lib.rs": TUPLE_FIELD})
    rows = {(src, dst, conf) for src, dst, conf in banded_edges(g)}
    inside = {(dst, conf) for src, dst, conf in rows if src == "g::Tup::inside" and dst != "g::ready"}
    outside = {(dst, conf) for src, dst, conf in rows if src == "g::Tup::outside"}
    assert {dst for dst, _ in outside} == {"g::Lock::poll_lock"}
    assert inside == outside
    assert ("g::Named::inside", "g::Lock::poll_lock") in edges(g)
