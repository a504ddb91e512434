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


EXTENSION_SELF_CASES = [
    # The receiver's type has a member of the name that takes the arguments: a
    # member wins over an extension, so the bare call is the member's, not the
    # extension's own recursion.
    pytest.param("object ProxyBuilder { fun http(url: Url): Int = 1 }\n"
                 "fun ProxyBuilder.http(urlString: String): Int = http(Url(urlString))\n",
                 ("p.http", "p.ProxyBuilder.http"), ("p.http", "p.http"), id="member-of-receiver-type"),
    # Generic and nullable receivers are read by their type's name.
    pytest.param("class Box<T> { fun put(x: Url): Int = 1 }\n"
                 "fun <T> Box<T>?.put(s: String): Int = put(Url(s))\n",
                 ("p.put", "p.Box.put"), ("p.put", "p.put"), id="generic-nullable-receiver"),
    # No member of the name: the call is the extension's own recursion.
    pytest.param("class Foo\nfun Foo.f(x: Int): Int = if (x > 0) f(x - 1) else 0\n",
                 ("p.f", "p.f"), None, id="no-member-recursion"),
    # A member of another arity does not take the call: recursion still.
    pytest.param("class Bar { fun g(a: Int, b: Int): Int = a }\n"
                 "fun Bar.g(x: Int): Int = if (x > 0) g(x - 1) else 0\n",
                 ("p.g", "p.g"), ("p.g", "p.Bar.g"), id="member-of-other-arity"),
]


@pytest.mark.parametrize("source,sure,absent", EXTENSION_SELF_CASES)
def test_an_extension_calling_its_own_name_reaches_a_member_first(tmp_path, source, sure, absent):
    g = analyze(tmp_path, {"p/a.kt": "package p\nclass Url(s: String)\n" + source})
    rows = edge_rows(g)
    high = {(src, dst) for src, dst, _, confidence, _, _ in rows if confidence == "high"}
    assert sure in high
    if absent is not None:
        assert absent not in edges(g)


def lined_edges(graph):
    at = {c.id: (c.qualified_name, c.start_line) for c in graph.callables}
    return {(at[e.src], at[e.dst]) for e in graph.edges}


TRAILING_LAMBDA_CASES = [
    # (source after `package p`, edges present, edges absent), each edge a
    # pair of (name, line). A lambda after the parentheses fills the last
    # parameter: the arguments in the parentheses must give the others.
    # `url` has no default and the call gives it nothing: the overload that
    # takes only the block is meant, not the caller itself.
    pytest.param("class Client\n"
                 "fun Client.patch(block: Block) {}\n"
                 "fun Client.patch(url: String, block: Block = {}) = patch { }\n",
                 {(("p.patch", 4), ("p.patch", 3))}, {(("p.patch", 4), ("p.patch", 4))},
                 id="leading-parameter-without-default"),
    # The same with the block's type written out: the hint of the caller ends
    # at the brace of its default (`= {}`), inside its parameter list.
    pytest.param("class Client\n"
                 "fun Client.patch(block: Client.() -> Unit) {}\n"
                 "fun Client.patch(\n    url: String,\n    block: Client.() -> Unit = {}\n) = patch { }\n",
                 {(("p.patch", 4), ("p.patch", 3))}, {(("p.patch", 4), ("p.patch", 4))},
                 id="function-type-block-with-default"),
    # Control: the parameter before the block has a default, so the caller
    # takes the block alone and the call is its own recursion or the overload.
    pytest.param("class Client\n"
                 "fun Client.post(block: Client.() -> Unit) {}\n"
                 "fun Client.post(url: String = \"\", block: Client.() -> Unit = {}) { post { } }\n",
                 {(("p.post", 4), ("p.post", 3))}, set(), id="defaulted-parameter-before-function-type-block"),
    # A function whose one parameter is a block takes the lambda alone.
    pytest.param("fun once(block: () -> Unit) = block()\nfun g() = once { }\n",
                 {(("p.g", 3), ("p.once", 2))}, set(), id="block-only"),
    # The parentheses give the parameter before the block.
    pytest.param("fun f(a: Int, g: () -> Unit) {}\nfun h() = f(1) { }\n",
                 {(("p.h", 3), ("p.f", 2))}, set(), id="argument-and-block"),
    # Without the leading argument the call reaches the overload that takes
    # the block alone; a call giving it in the parentheses reaches the other.
    pytest.param("fun need(a: Int, g: Block = {}) {}\nfun need(g: Block) {}\n"
                 "fun k() { need { } }\nfun m() { need(1) { } }\n",
                 {(("p.k", 4), ("p.need", 3)), (("p.m", 5), ("p.need", 2))},
                 {(("p.k", 4), ("p.need", 2)), (("p.m", 5), ("p.need", 3))}, id="required-left-out"),
    # Every parameter before the block has a default.
    pytest.param("fun opt(a: Int = 0, g: () -> Unit) {}\nfun q() = opt { }\n",
                 {(("p.q", 3), ("p.opt", 2))}, set(), id="defaults-before-block"),
]


@pytest.mark.parametrize("source,present,absent", TRAILING_LAMBDA_CASES)
def test_a_trailing_lambda_fills_the_last_parameter(tmp_path, source, present, absent):
    g = analyze(tmp_path, {"p/a.kt": "package p\n" + source, "p/b.kt": "package p\ntypealias Block = () -> Unit\n"})
    found = lined_edges(g)
    assert present <= found
    assert not (absent & found)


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
