"""The csharp plugin through vux.analyze: callables named by namespaces and
types, with their kinds, visibility from the modifiers, attributes and the
base types of their class, and calls resolved inside a file."""
import pytest

from graph_rows import analyze


def rows(graph):
    """qualified name -> (kind, vis) of every callable, in graph order."""
    return {c["qualified_name"]: (c["kind"], c.get("vis")) for c in graph.to_dict()["callables"].values()}


def edges(graph):
    by_id = {c.id: c.qualified_name for c in graph.callables}
    return {(by_id[e.src], by_id[e.dst]) for e in graph.edges}


def test_invoice_methods_destructor_and_properties(tmp_path):
    g = analyze(tmp_path, {"Invoice.cs": """\
        namespace Acme.Billing {
            public class Invoice {
                public void Print() {}
                ~Invoice() {}
                public int Total { get; set; }
            }
        }
        """})
    assert list(rows(g).items()) == [
        ("Acme.Billing.Invoice.Print", ("method", "public")),
        ("Acme.Billing.Invoice.~Invoice", ("destructor", "private")),
        ("Acme.Billing.Invoice.get", ("property", "private")),
        ("Acme.Billing.Invoice.set", ("property", "private")),
    ]


def test_owner_bases_attributes_and_a_call(tmp_path):
    g = analyze(tmp_path, {"Invoice.cs": """\
        namespace Acme.Billing {
            public class Invoice : Document, IPrintable {
                [Obsolete("use Render")]
                public void Print() { Log("x"); }
                void Log(string s) {}
            }
        }
        """})
    doc = {c["qualified_name"]: c for c in g.to_dict()["callables"].values()}
    printed = doc["Acme.Billing.Invoice.Print"]
    assert printed["attributes"] == ['Obsolete("use Render")']
    assert printed["vis"] == "public"
    assert ("Acme.Billing.Invoice.Print", "Acme.Billing.Invoice.Log") in edges(g)


VISIBILITY_CASES = [
    # (member, expected vis)
    ("static int Two() => 2;", "private"),
    ("internal void Reset() {}", "internal"),
    ("protected internal void Hook() {}", "protected"),
    ("private protected void Guard() {}", "protected"),
    ("private void Hidden() {}", "private"),
    ("public static void Run() {}", "public"),
    # The access words come from the modifiers: an attribute with
    # arguments before them hides nothing.
    ('[Route("path")] public void Get() {}', "public"),
    ('[Obsolete("a (b")]\n[Route(nameof(Get))]\nprotected void Both() {}', "protected"),
    # ... and a word inside an attribute or a default value is no modifier.
    ('[Doc("public")] void Quiet(string s = "public") {}', "private"),
]


@pytest.mark.parametrize("member,vis", VISIBILITY_CASES)
def test_visibility_from_the_modifiers(tmp_path, member, vis):
    g = analyze(tmp_path, {"A.cs": f"class A {{\n{member}\n}}\n"})
    [(kind, found)] = rows(g).values()
    assert (kind, found) == ("method", vis)


DEFINITION_CASES = [
    # (source, expected {qualified name: kind})
    ("namespace Ns { class Outer { class Inner { void Run() {} } } }", {"Ns.Outer.Inner.Run": "method"}),
    ("namespace A { namespace B { struct S { void M() {} } } }", {"A.B.S.M": "method"}),
    ("record R(int X) { public void M() {} }", {"R.M": "method"}),
    ("record struct P { void M() {} }", {"P.M": "method"}),
    ("interface IShape { double Area(); }", {"IShape.Area": "method"}),
    ("class C { C() {} static C() {} }", {"C.C": "constructor"}),
    ("class C { void Outer() { int Local() => 1; } }", {"C.Outer": "method", "C.Local": "method"}),
    ("class C { int P { get => 1; init {} } }", {"C.get": "property", "C.init": "property"}),
    ("class C { event System.Action E { add {} remove {} } }", {"C.accessor": "property"}),
    # Declarations after a file-scoped namespace are not inside its node.
    ("namespace Flat;\nclass K { void R() {} }", {"K.R": "method"}),
    ("enum E { A, B }\ndelegate void D();", {}),
]


@pytest.mark.parametrize("source,expected", DEFINITION_CASES)
def test_definition_forms(tmp_path, source, expected):
    g = analyze(tmp_path, {"A.cs": source + "\n"})
    assert {name: kind for name, (kind, _) in rows(g).items()} == expected

