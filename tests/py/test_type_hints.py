"""Receivers typed from hints, constructors and assignments, through vux.analyze: a
variable bound to an instance resolves its method calls to that class alone."""
import pytest

from graph_rows import analyze, edge_pairs, edge_rows, names


def unresolved_records(graph):
    return graph.to_dict()["unresolved"]


SERVICE = {
    "svc.py": """\
        class ApiClient:
            def fetch_data(self):
                return 1


        class Other:
            def fetch_data(self):
                return 2
        """,
    "main.py": """\
        from svc import ApiClient


        def main():
            client = ApiClient()
            client.fetch_data()
        """,
}


def test_constructed_receiver_resolves_to_its_class_only(tmp_path):
    g = analyze(tmp_path, SERVICE)
    assert edge_rows(g) == [("main.main", "svc.ApiClient.fetch_data", "direct", "medium", "cross-file:imports", 6)]
    records = unresolved_records(g)
    assert [(r["name"], r["reason"]) for r in records] == [
        ("ApiClient", {"stage": "class-without-explicit-init"})]


def test_untyped_receiver_still_fans_out_to_both(tmp_path):
    # Without the binding both methods stay candidates: the typed case above
    # is what narrows them.
    files = dict(SERVICE)
    files["main.py"] = """\
        def main(client):
            client.fetch_data()
        """
    g = analyze(tmp_path, files)
    assert sorted(r[1] for r in edge_rows(g)) == ["svc.ApiClient.fetch_data", "svc.Other.fetch_data"]


def test_receivers_typed_by_each_python_rule(tmp_path):
    g = analyze(tmp_path, {
        "models.py": """\
            class Repo:
                def save(self):
                    pass

                def load_all(self):
                    pass


            class Store:
                def save(self):
                    pass

                def load_all(self):
                    pass


            class Widget:
                def save(self):
                    pass
            """,
        "app.py": """\
            from models import Repo, Store


            def by_annotation(repo: Repo):
                repo.save()


            class Service:
                def __init__(self):
                    self.store = Store()

                def run(self):
                    self.store.load_all()
            """,
        "local.py": """\
            class Gadget:
                def spin(self):
                    pass


            class Other:
                def spin(self):
                    pass


            def use(gadget):
                gadget.spin()
            """,
    })
    rows = {(r[0], r[1]) for r in edge_rows(g)}
    assert ("app.by_annotation", "models.Repo.save") in rows
    assert ("app.by_annotation", "models.Store.save") not in rows
    assert ("app.Service.run", "models.Store.load_all") in rows
    assert ("app.Service.run", "models.Repo.load_all") not in rows
    # A variable named like a class of its file is taken for an instance of it.
    assert ("local.use", "local.Gadget.spin") in rows
    assert ("local.use", "local.Other.spin") not in rows


def test_receiver_named_for_a_returned_class(tmp_path):
    # users (plural) names what get_user returns, and get_user was called
    # bare before the site; Account.save is not offered.
    g = analyze(tmp_path, {
        "svc.py": """\
            class User:
                def save(self):
                    pass


            class Account:
                def save(self):
                    pass


            def get_user() -> User:
                return User()
            """,
        "main.py": """\
            from svc import get_user


            def before(users):
                users.save()
                get_user()


            def main(users):
                get_user()
                users.save()
            """,
    })
    rows = {(r[0], r[1]) for r in edge_rows(g)}
    assert ("main.main", "svc.User.save") in rows
    assert ("main.main", "svc.Account.save") not in rows
    # A bare call after the site (anywhere in the file) proves nothing: both
    # stay candidates.
    assert {("main.before", "svc.User.save"), ("main.before", "svc.Account.save")} <= rows


def test_same_edges_with_one_and_many_workers(tmp_path):
    one = analyze(tmp_path, SERVICE, jobs=1)
    many = analyze(tmp_path, SERVICE, jobs=8)
    assert edge_rows(one) == edge_rows(many)


# --- Receivers typed in the compiled languages ---

TYPED_RECEIVERS = [
    # (language, files, the caller, the method its typed receiver reaches)
    ("rust let bound to a constructor",
     {"src/lib.rs": """\
        pub struct Pool {}
        impl Pool {
            pub fn new() -> Pool { Pool {} }
            pub fn get(&self) {}
        }
        pub struct Other {}
        impl Other { pub fn get(&self) {} }
        fn user() {
            let p = Pool::new();
            p.get();
        }
        """},
     "crate::user", "crate::Pool::get"),
    ("java field type",
     {"A.java": """\
        class Pool { void get() {} }
        class Other { void get() {} }
        class User {
          Pool pool;
          void run() { pool.get(); }
        }
        """},
     "User.run", "Pool.get"),
    ("go var of a struct type",
     {"a.go": """\
        package a
        type Pool struct{}
        func (p *Pool) Get() {}
        type Other struct{}
        func (o *Other) Get() {}
        func user() { var p Pool; p.Get() }
        """},
     "a.user", "a.Pool.Get"),
    ("java constant field",
     {"A.java": """\
        class Pool { void get() {} }
        class Other { void get() {} }
        class User {
          static final Pool SHARED = new Pool();
          void run() { SHARED.get(); }
        }
        """},
     "User.run", "Pool.get"),
    ("python module constant",
     {"app.py": """\
        class Pool:
            def get(self):
                pass


        class Other:
            def get(self):
                pass


        SHARED = Pool()


        def run():
            SHARED.get()
        """},
     "app.run", "app.Pool.get"),
    ("java parameter of a type with two type arguments",
     {"A.java": """\
        class Pool<K, V> { void get() {} }
        class V { void get() {} }
        class Other { void get() {} }
        class User {
          <K> void run(Pool<K, V> held, int n) { held.get(); }
        }
        """},
     "User.run", "Pool.get"),
    ("java chain of fields",
     {"A.java": """\
        class Pool { void get() {} }
        class Other { void get() {} }
        class Holder { Pool pool; }
        class User {
          void run(Holder h) { h.pool.get(); }
        }
        """},
     "User.run", "Pool.get"),
    ("java static field of a class, then a field",
     {"A.java": """\
        class Pool { void get() {} }
        class Other { void get() {} }
        class Registry { static final Registry INSTANCE = new Registry(); Pool pool; }
        class User {
          void run() { Registry.INSTANCE.pool.get(); }
        }
        """},
     "User.run", "Pool.get"),
    ("java cast receiver",
     {"A.java": """\
        class Pool { void get() {} }
        class Other { void get() {} }
        class User {
          void run(Object held) {
            Object pool = held;
            if (held instanceof Pool) ((Pool) pool).get();
          }
        }
        """},
     "User.run", "Pool.get"),
    ("c# cast receiver with type arguments",
     {"A.cs": """\
        class Pool<T> { public void Get() {} }
        class Other { public void Get() {} }
        class User {
          void Run(object held) { ((Pool<int>) held).Get(); }
        }
        """},
     "User.Run", "Pool.Get"),
]


@pytest.mark.parametrize("name,files,caller,callee", TYPED_RECEIVERS, ids=[c[0] for c in TYPED_RECEIVERS])
def test_typed_receiver_reaches_its_own_type_only(tmp_path, name, files, caller, callee):
    g = analyze(tmp_path, files)
    reached = {row[1] for row in edge_rows(g) if row[0] == caller}
    assert callee in reached
    # The same-named method of the other type is not reached.
    assert not any(".Other" in r or "::Other" in r or r == "V.get" for r in reached), reached


# A cast to an array, to a name that is no class, or no cast at all types nothing.
@pytest.mark.parametrize("receiver", ["((Pool[]) a)", "((pool) a)", "((Pool) a).b", "(a)"])
def test_a_receiver_that_is_no_class_cast_is_not_typed_as_one(tmp_path, receiver):
    g = analyze(tmp_path, {"A.java": f"""\
        class Pool {{ void get() {{}} }}
        class Other {{ void get() {{}} }}
        class User {{ void run(Object a) {{ {receiver}.get(); }} }}
        """})
    reached = {row[1] for row in edge_rows(g) if row[0] == "User.run"}
    assert reached != {"Pool.get"}, reached


# --- Bindings across languages ---

BINDINGS = [
    # (the exporting and the peer file, (peer callable, exported function), family)
    ({"src/lib.rs": "#[pyfunction]\nfn fast_sum(a: i64, b: i64) -> i64 { a + b }\n",
      "app.py": "import mylib\n\ndef fast_sum(a, b):\n    return mylib.fast_sum(a, b)\n"},
     ("app.fast_sum", "crate::fast_sum"), "pyo3"),
    ({"src/lib.rs": "#[napi]\npub fn fast_sum(a: i32, b: i32) -> i32 { a + b }\n",
      "app.js": "function fast_sum(a, b) { return native.fast_sum(a, b); }\n"},
     ("fast_sum", "crate::fast_sum"), "napi"),
]


@pytest.mark.parametrize("files,pair,family", BINDINGS, ids=[b[2] for b in BINDINGS])
def test_binding_links_the_caller_side_to_the_exported_function(tmp_path, files, pair, family):
    g = analyze(tmp_path, files)
    by_id = names(g)
    doc = g.to_dict()
    links = [(by_id[e.src], by_id[e.dst], d["via"], e.confidence)
             for e, d in zip(g.edges, doc["edges"]) if e.via == "ffi"]
    assert links == [(*pair, {"kind": "ffi", "family": family}, "medium")]


# A signature hint that runs on past its parameters (an Erlang clause, an R function with
# its body) declares only what its own parameter list holds: a call in the body keeps the
# module or package it names as its receiver, instead of a "type" cut out of the body.
@pytest.mark.parametrize("files, external", [
    ({"m.erl": "-module(m).\nmain(L) -> lists:reverse(L), zz:qq().\n"},
     {"<stdlib>::lists::reverse", "<external>::zz::qq"}),
    ({"m.erl": "-module(m).\nmain(L, #{k := V}) -> shop:reverse(L), cache:get(k, V).\n"},
     {"<external>::shop::reverse", "<external>::cache::get"}),
    ({"a.R": "f <- function(df, x) {\n  dplyr::filter(df)\n  base::print(x)\n}\n"},
     {"<external>::dplyr::filter", "<external>::base::print"}),
])
def test_calls_in_a_hints_body_keep_their_receivers(tmp_path, files, external):
    g = analyze(tmp_path, files, include_external=True, include_stdlib=True)
    assert {c.qualified_name for c in g.callables if c.qualified_name.startswith("<")} == external


def test_an_unresolved_call_in_a_hints_body_keeps_its_receiver_hint(tmp_path):
    g = analyze(tmp_path, {
        "m.erl": "-module(m).\nmain() -> sup:stop(x).\n",
        "a.erl": "-module(a).\nstop(X) -> X.\n",
        "b.erl": "-module(b).\nstop(X) -> X.\n",
    })
    assert [(r["name"], r["receiver_hint"], r["reason"]["stage"]) for r in unresolved_records(g)] == [
        ("stop", "sup", "candidates-in-other-files")]


# --- A declared type decides before the fan-out cap ---

# Six classes of lower-case names own a `move_to`, more than the fan-out
# cap; the receiver's declared type names one of them (or a class whose
# base owns it). The same caller also calls `move_to` on a value of a type
# the run does not define: that site still fans out over the cap and
# reaches nothing.
MOVE_TO_NAMESAKES = "".join(
    f"struct k{i}_t {{ void move_to(int); }};\nvoid k{i}_t::move_to(int) {{}}\n" for i in range(6))
BUFFER_HH = """\
    struct hb_base_t { void settle(int); };
    struct hb_buffer_t : hb_base_t { void move_to(int); };
    struct ctx_t { hb_buffer_t *buffer; };
    """
BUFFER_CC = '#include "buffer.hh"\nvoid hb_buffer_t::move_to(int) {}\nvoid hb_base_t::settle(int) {}\n'
FLUSH_NAMESAKES = "".join(
    f"struct f{i}_t {{ void settle(int); }};\nvoid f{i}_t::settle(int) {{}}\n" for i in range(6))
CONTROL = "  extern_t *u = make(); u->move_to(4);\n"
DECLARED_RECEIVERS = {
    "local": ("void run(ctx_t *c) {\n  hb_buffer_t *buffer = c->buffer;\n  buffer->move_to(3);\n" + CONTROL + "}\n",
              "run", "hb_buffer_t::move_to"),
    "parameter": ("void run(hb_buffer_t *buffer) {\n  buffer->move_to(3);\n" + CONTROL + "}\n",
                  "run", "hb_buffer_t::move_to"),
    "reference-parameter": ("void run(const hb_buffer_t &buffer) {\n  buffer.move_to(3);\n" + CONTROL + "}\n",
                            "run", "hb_buffer_t::move_to"),
    "field": ("struct job_t {\n  hb_buffer_t *buffer;\n  void run() {\n    buffer->move_to(3);\n" + CONTROL
              + "  }\n};\n", "job_t::run", "hb_buffer_t::move_to"),
    "base-of-the-type": ("void run(hb_buffer_t *buffer) {\n  buffer->settle(3);\n  extern_t *u = make(); u->settle(4);\n}\n",
                         "run", "hb_base_t::settle"),
}


@pytest.mark.parametrize("case", sorted(DECLARED_RECEIVERS))
def test_a_declared_type_reaches_its_method_however_many_namesakes(tmp_path, case):
    body, caller, reached = DECLARED_RECEIVERS[case]
    g = analyze(tmp_path, {
        "lib/buffer.hh": BUFFER_HH,
        "lib/buffer.cc": BUFFER_CC,
        "lib/others.cc": MOVE_TO_NAMESAKES + FLUSH_NAMESAKES,
        "lib/use.cc": '#include "buffer.hh"\n' + body,
    })
    called = sorted(dst for src, dst in edge_pairs(g) if src == caller)
    assert called == [reached], called
    # Control: the value of a type the run does not define stays over the cap.
    capped = [r for r in unresolved_records(g) if r["name"] == reached.split("::")[1]]
    assert [r["reason"] for r in capped] == [{"stage": "fanout-cap-exceeded", "detail": {"candidates": 7}}], capped


# In a namespace, a template's argument names the class of that namespace:
# `blob_ptr_t<SVG>` in namespace OT is OT::SVG. An argument that names no
# class of the run reaches nothing over the cap.
def test_a_template_argument_in_a_namespace_names_its_class(tmp_path):
    namesakes = "".join(
        f"namespace n{i} {{ struct T{i} {{ bool has_data() const; }};\nbool T{i}::has_data() const {{ return true; }} }}\n"
        for i in range(11))
    g = analyze(tmp_path, {
        "ot/blob.hh": "template <typename T> struct blob_ptr_t { const T *operator->() const; };\n",
        "ot/svg.hh": "namespace OT {\nstruct SVG {\n  bool has_data() const { return true; }\n};\n}\n",
        "ot/others.cc": namesakes,
        "ot/acc.cc": '#include "blob.hh"\n#include "svg.hh"\nnamespace OT {\nstruct accelerator_t {\n'
                     "  blob_ptr_t<SVG> table;\n  blob_ptr_t<Missing> other;\n"
                     "  bool has() const { return table->has_data(); }\n"
                     "  bool none() const { return other->has_data(); }\n};\n}\n",
    })
    pairs = edge_pairs(g)
    assert ("OT::accelerator_t::has", "OT::SVG::has_data") in pairs, sorted(pairs)
    assert not [p for p in pairs if p[0] == "OT::accelerator_t::none"], sorted(pairs)


# Every table nests a class of one name (`accelerator_t`) whose `table`
# field holds that table: a method reads its own class's field, known by
# the scopes around it, never the namesake's of another table.
def test_a_field_is_its_own_nested_classs_among_namesakes(tmp_path):
    def table(name):
        return (f"struct {name} {{\n  bool has_data() const {{ return true; }}\n"
                f"  struct accelerator_t {{\n    blob_ptr_t<{name}> table;\n"
                f"    bool has_data() const {{ return table->has_data(); }}\n  }};\n}};\n")
    namesakes = "".join(f"struct t{i}_t {{ bool has_data() const; }};\nbool t{i}_t::has_data() const {{ return true; }}\n"
                        for i in range(6))
    g = analyze(tmp_path, {
        "ot/blob.hh": "template <typename T> struct blob_ptr_t { const T *operator->() const; };\n",
        "ot/sbix.hh": '#include "blob.hh"\nnamespace OT {\n' + table("sbix") + "}\n",
        "ot/svg.hh": '#include "blob.hh"\nnamespace OT {\n' + table("SVG") + "}\n",
        "ot/others.cc": namesakes,
    })
    pairs = edge_pairs(g)
    assert ("OT::SVG::accelerator_t::has_data", "OT::SVG::has_data") in pairs, sorted(pairs)
    assert ("OT::sbix::accelerator_t::has_data", "OT::sbix::has_data") in pairs, sorted(pairs)
    assert ("OT::SVG::accelerator_t::has_data", "OT::sbix::has_data") not in pairs, sorted(pairs)


# A field whose type the class writes through a namespace (`impl::Engine
# m_impl`) keeps the class it names: the scoped reading of the field does
# not hide it.
def test_a_field_typed_through_a_namespace_keeps_its_class(tmp_path):
    g = analyze(tmp_path, {
        "kiwi/impl.h": "namespace kiwi {\nnamespace impl {\nclass Engine {\npublic:\n  void reset() {}\n};\n}\n}\n",
        "kiwi/solver.h": '#include "impl.h"\nnamespace kiwi {\nclass Solver {\npublic:\n  void reset() { m_impl.reset(); }\n'
                         "private:\n  impl::Engine m_impl;\n};\n}\n",
    })
    assert ("kiwi::Solver::reset", "kiwi::impl::Engine::reset") in edge_pairs(g), sorted(edge_pairs(g))
