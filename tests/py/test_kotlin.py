"""The kotlin plugin through vux.analyze: classes as constructors, functions
and their kinds, extension functions, visibility read from the modifiers,
and the calls that resolve inside a file."""
import pytest

from graph_rows import analyze, edge_rows


def kinds(graph):
    return {c.qualified_name: c.kind for c in graph.callables}


def edges(graph):
    by_id = {c.id: c.qualified_name for c in graph.callables}
    return {(by_id[e.src], by_id[e.dst]) for e in graph.edges}


def documents(graph):
    return {c["qualified_name"]: c for c in graph.to_dict()["callables"].values()}


def test_package_class_and_member(tmp_path):
    g = analyze(tmp_path, {"p/K.kt": "package p\nclass K { fun m() {} }\n"})
    assert kinds(g) == {"p.K": "constructor", "p.K.m": "method"}
    docs = documents(g)
    # A class's visibility is left unknown; a function without a word is public.
    assert "vis" not in docs["p.K"]
    assert docs["p.K.m"]["vis"] == "public"
    assert {c.language for c in g.callables} == {"kotlin"}


DEFINITION_CASES = [
    # (source, expected {qualified name: kind})
    ("fun f() {}", {"f": "function"}),
    # The package counts as a scope: every function of such a file is a method.
    ("package p\nfun f() {}", {"p.f": "method"}),
    # An extension function is a method; its receiver type is not in its name.
    ("fun String.shout(): String = this", {"shout": "method"}),
    ("fun <T> List<T>?.orNone(): List<T> = this ?: emptyList()", {"orNone": "method"}),
    ("fun <T> generic(x: T) {}", {"generic": "function"}),
    ("class C {\n    object O { fun f() {} }\n}", {"C": "constructor", "C.O.f": "method"}),
    ("class C {\n    companion object { fun f() {} }\n}", {"C": "constructor", "C.f": "method"}),
    ("object Top { fun single() {} }", {"Top.single": "method"}),
    ("interface I { fun q(): Int }\nenum class E { A, B }",
     {"I": "constructor", "I.q": "method", "E": "constructor"}),
    ("class Outer {\n    class Inner { fun n() {} }\n}",
     {"Outer": "constructor", "Outer.Inner": "constructor", "Outer.Inner.n": "method"}),
]


@pytest.mark.parametrize("source,expected", DEFINITION_CASES)
def test_definition_forms(tmp_path, source, expected):
    g = analyze(tmp_path, {"m.kt": source + "\n"})
    assert kinds(g) == expected


VISIBILITY_CASES = [
    # (modifiers before `fun h() {}`, expected vis)
    ("", "public"),
    ("private override", "private"),
    ("internal", "internal"),
    ("protected open", "protected"),
    ("public", "public"),
    # An annotation with arguments ahead of the keyword does not hide it.
    ('@Suppress("x") private', "private"),
    ('@Deprecated("gone", level = DeprecationLevel.HIDDEN) internal', "internal"),
]


@pytest.mark.parametrize("modifiers,vis", VISIBILITY_CASES)
def test_visibility_from_modifier_keywords(tmp_path, modifiers, vis):
    g = analyze(tmp_path, {"V.kt": f"class V {{\n    {modifiers} fun h() {{}}\n}}\n"})
    assert documents(g)["V.h"]["vis"] == vis


def test_plain_and_self_calls_resolve_surely_and_longer_receivers_only_by_name(tmp_path):
    g = analyze(tmp_path, {"c.kt": """\
        fun c() {}
        fun d() {}
        fun e() {}
        class K {
            fun m() {}
            fun run() {
                c()
                this.m()
                a.b.d()
                make().e()
            }
        }
        """})
    rows = edge_rows(g)
    sure = {(src, dst) for src, dst, _, confidence, _, _ in rows if confidence == "high"}
    # A call through a longer path or a call result has a receiver: it is no
    # bare call of the top-level function of the same name.
    assert sure == {("K.run", "c"), ("K.run", "K.m")}
    assert {("K.run", "d"), ("K.run", "e")} <= edges(g)


def test_annotations_and_signature(tmp_path):
    g = analyze(tmp_path, {"a.kt": '@Entity("t") class Row(val id: Int)\n@Test fun check() {}\n'})
    docs = documents(g)
    assert docs["Row"]["attributes"] == ['@Entity("t")']
    assert docs["check"]["attributes"] == ["@Test"]
    assert docs["check"]["signature_hint"] == "@Test fun check()"


def test_a_call_across_files_through_an_import(tmp_path):
    g = analyze(tmp_path, {
        "util/Strings.kt": "package util\nobject Strings { fun trim(s: String) = s }\n",
        "app/Main.kt": "package app\nimport util.Strings\nfun run() { Strings.trim(\"x\") }\n",
    })
    assert ("app.run", "util.Strings.trim") in edges(g)


def test_hostile_shapes_do_not_break_the_walk(tmp_path):
    deep = "fun d() { val x = " + "(" * 3000 + "1" + ")" * 3000 + " }\n"
    chain = "fun ch() { a" + ".b()" * 1000 + " }\n"
    broken = "package \nclass { fun ( { import as ; . }\nfun .x() {}\n"
    g = analyze(tmp_path, {"d.kt": deep, "ch.kt": chain, "b.kt": broken})
    assert {"d", "ch"} <= set(kinds(g))
