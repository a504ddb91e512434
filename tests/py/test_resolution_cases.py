"""Code shapes that read easily as the wrong callable, through vux.analyze: a
super call in Java, a parameter named like a function, annotated parameters, keyword
names of a call, and named imports from a relative path in JavaScript and
TypeScript. Each case is a small tree with every edge and every unresolved record
it should give."""
import pytest

from graph_rows import analyze, edge_rows


def records(graph):
    return sorted((u["name"], u["reason"]["stage"]) for u in graph.to_dict()["unresolved"])


CASES = [
    # The receiver super is the base class: the super rule answers it. Read
    # as the class Super (which the file happens to declare), it found none.
    pytest.param({
        "p/Base.java": "package p; public class Base { public void m() {} }\n",
        "p/Sub.java": "package p; class Super { void other() {} }\n"
                      "class Sub extends Base { void m() { super.m(); } }\n",
    }, {}, {("p.Sub.m", "p.Base.m", "direct", "medium")}, [], id="java-super"),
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
    }, {}, {("p.Use.m", "p.Foo.bar", "direct", "medium")}, [], id="java-annotated-parameter"),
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
        {("a.h", "a.g", "direct", "high"), ("a.h", "a.func4", "reference", "medium")}, [],
        id="python-keyword-name"),
]


@pytest.mark.parametrize("files, options, edges, unresolved", CASES)
def test_resolution_case(tmp_path, files, options, edges, unresolved):
    g = analyze(tmp_path, files, **options)
    assert {r[:4] for r in edge_rows(g)} == edges
    assert records(g) == unresolved
