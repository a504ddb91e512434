"""The java plugin through vux.analyze: names and kinds of methods and
constructors, visibility read from the modifiers, annotations, and calls
resolved inside a file."""
import pytest

from graph_rows import analyze, edge_rows


def kinds(graph):
    return {c.qualified_name: c.kind for c in graph.callables}


def edges(graph):
    by_id = {c.id: c.qualified_name for c in graph.callables}
    return {(by_id[e.src], by_id[e.dst]) for e in graph.edges}


def documents(graph):
    return {c["qualified_name"]: c for c in graph.to_dict()["callables"].values()}


def test_package_class_constructor_methods_and_a_call(tmp_path):
    g = analyze(tmp_path, {
        "a/b/C.java": "package a.b; class C { C() {} void m() { n(); } static void n() {} }\n",
    })
    assert kinds(g) == {"a.b.C.C": "constructor", "a.b.C.m": "method", "a.b.C.n": "method"}
    assert edges(g) == {("a.b.C.m", "a.b.C.n")}
    assert {c.language for c in g.callables} == {"java"}


NAME_CASES = [
    # (source, expected qualified names)
    ("package billing.core; class Cart { class Item { int price() { return 0; } } }",
     {"billing.core.Cart.Item.price"}),
    # Anonymous class bodies add no name; a local class nests in its type.
    ("class Outer { void run() { Object o = new Object() { public String toString() { return \"\"; } };"
     " class Local { void z() {} } } }",
     {"Outer.run", "Outer.toString", "Outer.Local.z"}),
    ("interface I { void q(); default void d() {} }", {"I.q", "I.d"}),
    ("enum E { A; void e() {} }", {"E.e"}),
    ("record R(int x) { int twice() { return x; } }", {"R.twice"}),
    # No package: the type alone qualifies.
    ("class K { K(int a) {} }", {"K.K"}),
    # Both declarations of a (broken) file with two packages qualify its members.
    ("package first; package second; class K { void m() {} }", {"first.second.K.m"}),
]


@pytest.mark.parametrize("source,expected", NAME_CASES)
def test_qualified_names(tmp_path, source, expected):
    g = analyze(tmp_path, {"X.java": source + "\n"})
    assert set(kinds(g)) == expected


VISIBILITY_CASES = [
    # (member declaration, expected vis)
    ("void m() {}", "internal"),
    ("public static void m() {}", "public"),
    ("protected void m() {}", "protected"),
    ("private void m() {}", "private"),
    ("protected final synchronized void m() {}", "protected"),
    # An annotation with arguments ahead of the keywords does not hide them.
    ("@SuppressWarnings(\"x\") public void m() {}", "public"),
    ("@A(value = \"(\") @B private void m() {}", "private"),
    # A keyword inside a comment is no modifier.
    ("/* public */ void m() {}", "internal"),
]


@pytest.mark.parametrize("member,vis", VISIBILITY_CASES)
def test_visibility_from_modifier_keywords(tmp_path, member, vis):
    g = analyze(tmp_path, {"V.java": f"class V {{ {member} }}\n"})
    assert documents(g)["V.m"]["vis"] == vis


# An interface's methods are public without a word; only `private` hides one.
@pytest.mark.parametrize(
    "member,vis",
    [
        ("void m();", "public"),
        ("default void m() {}", "public"),
        ("static void m() {}", "public"),
        ("private void m() {}", "private"),
    ],
)
def test_interface_methods_are_public_unless_private(tmp_path, member, vis):
    g = analyze(tmp_path, {"S.java": f"interface S {{ {member} }}\n"})
    assert documents(g)["S.m"]["vis"] == vis


def test_a_method_of_a_class_inside_an_interface_keeps_its_own_default(tmp_path):
    g = analyze(tmp_path, {"S.java": "interface S { class Impl { void m() {} } }\n"})
    assert documents(g)["S.Impl.m"]["vis"] == "internal"


def test_annotations_and_native(tmp_path):
    g = analyze(tmp_path, {"N.java": """\
        class N {
            @Override public native int hash();
            @Deprecated @SuppressWarnings("x") void old() {}
        }
        """})
    docs = documents(g)
    assert docs["N.hash"]["attributes"] == ["@Override", "native"]
    assert docs["N.old"]["attributes"] == ['@Deprecated', '@SuppressWarnings("x")']
    assert docs["N.hash"]["signature_hint"] == "@Override public native int hash();"


def test_a_comment_among_the_modifiers_is_no_part_of_the_signature(tmp_path):
    # The comment writes a call of the method's own name: read as the signature, it
    # would hide the parameter list, and the call with one argument would fit nothing.
    g = analyze(tmp_path, {"S.java": """\
        class S {
            static int same(java.util.SortedSet<?> s) { return first(s); }
            @SuppressWarnings("unchecked") // if s.first() is null, none
            static int first(java.util.SortedSet<?> s) { return 0; }
            /* plain */ static int second(int a) { return first(null); }
        }
        """})
    docs = documents(g)
    assert docs["S.first"]["signature_hint"] == '@SuppressWarnings("unchecked") static int first(java.util.SortedSet<?> s)'
    sure = {(src, dst) for src, dst, _, confidence, _, _ in edge_rows(g) if confidence == "high"}
    assert {("S.same", "S.first"), ("S.second", "S.first")} <= sure


def test_calls_through_this_resolve_surely_and_foreign_receivers_only_by_name(tmp_path):
    g = analyze(tmp_path, {"W.java": """\
        class W {
            void a() { this.b(); other.c(); new W(); }
            void b() {}
            void c() {}
            W() {}
        }
        """})
    sure = {(src, dst) for src, dst, _, confidence, _, _ in edge_rows(g) if confidence == "high"}
    assert sure == {("W.a", "W.b"), ("W.a", "W.W")}
    assert ("W.a", "W.c") in edges(g)


def test_a_call_across_files_through_an_import(tmp_path):
    g = analyze(tmp_path, {
        "util/Strings.java": "package util; public class Strings { public static String trim(String s) { return s; } }\n",
        "app/Main.java": "package app; import util.Strings; class Main { void run() { Strings.trim(\"x\"); } }\n",
    })
    assert ("app.Main.run", "util.Strings.trim") in edges(g)


def test_hostile_shapes_do_not_break_the_walk(tmp_path):
    deep = "class D { void m() { int x = " + "(" * 3000 + "1" + ")" * 3000 + "; } }\n"
    chain = "class Ch { void m() { a" + ".b()" * 2000 + "; } }\n"
    broken = "package ; class { void ( { new ; import static ; } \xff\n"
    g = analyze(tmp_path, {"D.java": deep, "Ch.java": chain, "B.java": broken})
    assert {"D.m", "Ch.m"} <= set(kinds(g))


@pytest.mark.parametrize("parameter", [
    "final PendingFuture<V, A> future",
    "@Nonnull PendingFuture<V, A> future",
    "final @Nonnull PendingFuture<V, A> future",
    "PendingFuture<V, A> future",
])
def test_a_parameter_with_modifiers_and_a_generic_type_is_typed(tmp_path, parameter):
    # Two classes define complete: the parameter's type picks one, where a
    # receiver of no known type reaches both by name.
    g = analyze(tmp_path, {
        "PendingFuture.java": "class PendingFuture<V, A> { void complete() {} }\n",
        "OtherFuture.java": "class OtherFuture { void complete() {} }\n",
        "Runner.java": f"""\
            class Runner {{
                <V, A> void run({parameter}) {{ future.complete(); }}
                void untyped() {{ pending().complete(); }}
            }}
            """,
    })
    assert edges(g) == {
        ("Runner.run", "PendingFuture.complete"),
        ("Runner.untyped", "PendingFuture.complete"),
        ("Runner.untyped", "OtherFuture.complete"),
    }
