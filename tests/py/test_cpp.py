"""The C++ plugin through vux.analyze: callables with their kinds and
attributes, and, with dynamic dispatch on, the override edges of virtual
calls and the targets of pointer-to-member calls."""
import pytest

from graph_rows import analyze, names

VIRTUAL = ("dynamic", "low", "cross-file:cpp-virtual")


def rows(graph):
    """(src, dst, via, confidence, resolver, site_byte) per edge, by name."""
    by_id = names(graph)
    doc = graph.to_dict()
    return [
        (by_id[e.src], by_id[e.dst], e.via, e.confidence, d["resolver"], d["site_byte"])
        for e, d in zip(graph.edges, doc["edges"])
    ]


def virtual_edges(graph):
    return sorted((src, dst) for src, dst, *how, _ in rows(graph) if tuple(how) == VIRTUAL)


# --- Callables ---

def test_callables_kinds_and_attributes(tmp_path):
    g = analyze(tmp_path, {"m.cpp": """\
        namespace { void setup() {} }
        struct Shape : Base {
          virtual double area() const = 0;
          Shape() = default;
          ~Shape() {}
        };
        Shape::Shape(int n) {}
        bool operator==(const Shape& a, const Shape& b) { return true; }
        __global__ void kernel(float* d) {}
        #define SQUARE(x) ((x) * (x))
        int main() { return 0; }
        """})
    got = {c.qualified_name: (c.kind, list(c.attributes)) for c in g.callables}
    assert got == {
        "(anonymous)::setup": ("method", []),
        "Shape::area": ("method", ["virtual"]),
        # One constructor in the body and one out of line: one name, two callables.
        "Shape::Shape": ("constructor", []),
        "Shape::~Shape": ("destructor", []),
        "operator==": ("method", []),
        "kernel": ("function", ["__global__"]),
        "SQUARE": ("function", ["macro"]),
        "main": ("function", []),
    }
    assert sum(c.qualified_name == "Shape::Shape" for c in g.callables) == 2


def test_hostile_shapes_do_not_crash(tmp_path):
    deep_template = "Box<" * 500 + "Item" + ">" * 500
    deep_parens = "(" * 300 + "x" + ")" * 300
    g = analyze(tmp_path, {
        "t.cpp": f"{deep_template} held;\nvoid f() {{ auto p = new {deep_template}(); }}\n",
        "p.cpp": f"void g(S s) {{ {deep_parens}->*pm; ({deep_parens}.*pm)(); }}\n",
        "bad.cpp": "class { virtual ~ ( ) = ; struct :: { &::; ->* .* } #define ( \n\xff\xfe",
    })
    assert {c.qualified_name for c in g.callables} >= {"f", "g"}


# --- Class heads with macros ---

# A macro between `class` and the name (export and attribute macros), which
# the grammar misreads as the class's name, gives the class and its methods
# as the head without it does: the members are the class's, the call inside
# one goes to its own class's method, never to another class's namesake.
CLASS_HEADS = [
    "class Builder",
    "class LIB_EXPORT Builder",
    "struct LIB_EXPORT Builder",
    "class LIB_EXPORT Builder final",
    "class LIB_EXPORT Builder final : public Base",
    "class __declspec(dllexport) Builder",
    "class [[nodiscard]] Builder",
    "class LIB_EXPORT [[nodiscard]] Builder",
    "class ABSL_MUST_USE_RESULT Builder : public ns::Base<int>, private Other",
    "class EXPORT_API(store) Builder",
    "class LIB_EXPORT /* exported */ Builder // on purpose\n    : public Base",
    "template <typename T> class LIB_EXPORT Builder : public Base<T>",
]


@pytest.mark.parametrize("head", CLASS_HEADS)
def test_a_macro_in_a_class_head_keeps_the_class(tmp_path, head):
    g = analyze(tmp_path, {
        "t/status.h": "namespace t {\nclass Status { public: bool ok() const { return true; } };\n}\n",
        "t/builder.h": "namespace t {\n" + head + " {\n public:\n  Builder();\n  bool ok() const;\n"
                       "  virtual void Finish() = 0;\n  static Builder* Create(int n);\n};\n}\n",
        "t/builder.cc": '#include "t/builder.h"\n#include "t/status.h"\nnamespace t {\n'
                        "bool Builder::ok() const { return true; }\n"
                        "Builder* Builder::Create(int n) { Builder* b = nullptr; b->ok(); return b; }\n"
                        "void Helper(Builder* b) { b->Finish(); }\n}\n",
    })
    got = {(c.qualified_name, c.kind, tuple(c.attributes)) for c in g.callables}
    assert got == {
        ("t::Status::ok", "method", ()),
        ("t::Builder::Builder", "constructor", ()),
        ("t::Builder::ok", "method", ()),
        ("t::Builder::Finish", "method", ("virtual",)),
        ("t::Builder::Create", "method", ()),
        ("t::Helper", "method", ()),
    }
    edges = {(src, dst) for src, dst, *_ in rows(g)}
    assert ("t::Builder::Create", "t::Builder::ok") in edges
    assert ("t::Helper", "t::Builder::Finish") in edges
    assert ("t::Builder::Create", "t::Status::ok") not in edges


# Heads that read as they are written: no class appears, nothing is lost.
@pytest.mark.parametrize("source, expected", [
    ("struct point make(void) { return origin(); }\n", {"make"}),
    ("struct stat st;\nint size() { return st.st_size; }\n", {"size"}),
    ("class Builder;\nBuilder* make();\n", {"make"}),
    ("struct S f() noexcept { return S(); }\n", {"f"}),
    ("class Widget final : public Base { void draw(); };\n", {"Widget::draw"}),
])
def test_a_plain_head_reads_as_written(tmp_path, source, expected):
    g = analyze(tmp_path, {"m.cpp": source})
    assert {c.qualified_name for c in g.callables} == expected


def test_many_nested_macro_heads_end(tmp_path):
    # Each reading may show heads the one before hid; the readings are few.
    depth = 300
    source = "".join(f"class EXPORT C{i} {{\n" for i in range(depth)) + "void f();\n" + "};\n" * depth
    g = analyze(tmp_path, {"deep.hpp": source, "plain.cpp": "void g() {}\n"})
    names = {c.qualified_name for c in g.callables}
    assert "g" in names
    assert any(n.endswith("::f") for n in names)


# --- Virtual override links ---

V_CPP = """\
struct Base { virtual void f() {} };
struct Derived : Base { void f() override {} };
void caller(Base* b) { b->f(); }
"""


@pytest.mark.parametrize("call", ["b->f()", "b->Base::f()"])
def test_virtual_call_reaches_override_at_same_site(tmp_path, call):
    # `b` is typed by its parameter declaration (or the call names the
    # class), so resolution links the call to Base::f alone and the override
    # edge is the override pass's.
    source = V_CPP.replace("b->f()", call)
    plain = rows(analyze(tmp_path / "plain", {"v.cpp": source}))
    assert [e[:2] for e in plain if e[0] == "caller"] == [("caller", "Base::f")]
    g = analyze(tmp_path / "dyn", {"v.cpp": source}, dynamic_dispatch=True)
    edges = {e[:2]: e for e in rows(g) if e[0] == "caller"}
    assert set(edges) == {("caller", "Base::f"), ("caller", "Derived::f")}
    assert edges[("caller", "Base::f")] == [e for e in plain if e[0] == "caller"][0]
    assert edges[("caller", "Derived::f")][2:5] == VIRTUAL
    assert edges[("caller", "Derived::f")][5] == edges[("caller", "Base::f")][5]


# Methods are defined in their class bodies: a prototype and its
# out-of-line definition stay two callables until declaration pairing.
HIERARCHY = """\
struct C0 {{ virtual void f() {{}} C0() {{}} ~C0() {{}} }};
{classes}
void call_f(C0* p) {{ p->C0::f(); }}
void call_ctor() {{ C0::C0(); }}
void call_dtor(C0* p) {{ p->C0::~C0(); }}
"""


def hierarchy(depth):
    return HIERARCHY.format(classes="\n".join(
        f"struct C{i} : C{i - 1} {{ void f() {{}} C{i}() {{}} ~C{i}() {{}} }};" for i in range(1, depth + 1)))


def test_nine_deep_hierarchy_stops_at_eight_generations(tmp_path):
    g = analyze(tmp_path, {"h.cpp": hierarchy(9)}, dynamic_dispatch=True)
    got = virtual_edges(g)
    # C1 .. C8 are within eight generations below C0; C9 is not.
    assert [dst for src, dst in got if src == "call_f"] == sorted(f"C{i}::f" for i in range(1, 9))
    # Constructors and destructors never gain override edges.
    assert [e for e in got if e[0] in ("call_ctor", "call_dtor")] == []
    # Both calls did resolve, so it is the pass that declines them.
    direct = {(src, dst) for src, dst, *_ in rows(g)}
    assert {("call_ctor", "C0::C0"), ("call_dtor", "C0::~C0")} <= direct


def dedent(text):
    import textwrap
    return textwrap.dedent(text)


MEMBER_POINTER_CASES = [
    # (source, expected virtual edges)
    ("""\
     struct Shape { virtual double area() const { return 0; } };
     struct Square : Shape { double area() const { return 1; } };
     double (Shape::*pm)() const = &Shape::area;
     double use(Shape* s) { return (s->*pm)(); }
     """,
     [("use", "Shape::area"), ("use", "Square::area")]),
    # Not virtual: only the method the pointer holds.
    ("""\
     struct Shape { double area() const { return 0; } };
     struct Square : Shape { double area() const { return 1; } };
     auto pm = &Shape::area;
     double use(Shape& s) { return (s.*pm)(); }
     """,
     [("use", "Shape::area")]),
    # A variable without a recorded initialiser reaches nothing.
    ("""\
     struct Shape { virtual double area() const { return 0; } };
     double use(Shape* s, double (Shape::*other)() const) { return (s->*other)(); }
     """,
     []),
    # A table of member pointers reaches every method it holds.
    ("""\
     struct Shape { double area() const { return 0; } double perimeter() const { return 0; } };
     static double (Shape::*table[])() const = {&Shape::area, &Shape::perimeter};
     double use(Shape* s, int i) { return (s->*table[i])(); }
     """,
     [("use", "Shape::area"), ("use", "Shape::perimeter")]),
    # A member-pointer call outside every callable reaches nothing.
    ("""\
     struct Shape { double area() const { return 0; } };
     auto pm = &Shape::area;
     Shape s;
     double x = (s.*pm)();
     """,
     []),
]


@pytest.mark.parametrize("source,expected", MEMBER_POINTER_CASES)
def test_member_pointer_calls(tmp_path, source, expected):
    g = analyze(tmp_path, {"m.cpp": dedent(source)}, dynamic_dispatch=True)
    assert virtual_edges(g) == expected


OVERRIDE_CASES = [
    # (source, expected virtual edges)
    # Base::f virtual, two overrides below it: both reached from the site.
    ("""\
     struct Base { virtual void f() {} };
     struct Derived : Base { void f() {} };
     struct More : Derived { void f() {} };
     void call(Base* b) { b->Base::f(); }
     """,
     [("call", "Derived::f"), ("call", "More::f")]),
    # Virtual only in Derived: calls resolving to Base::f reach nothing,
    # calls resolving to Derived::f reach the overrides below it.
    ("""\
     struct Base { void f() {} };
     struct Derived : Base { virtual void f() {} };
     struct More : Derived { void f() {} };
     void via_base(Base* b) { b->Base::f(); }
     void via_derived(Derived* d) { d->Derived::f(); }
     """,
     [("via_derived", "More::f")]),
    # Two classes of one bare name in different namespaces count as one.
    ("""\
     namespace a { struct Node { virtual void f() {} }; }
     namespace b { struct Leaf : a::Node { void f() {} }; }
     void call(a::Node* n) { n->Node::f(); }
     """,
     [("call", "b::Leaf::f")]),
    # An override that is the caller itself gives no edge.
    ("""\
     struct Base { virtual void f() {} };
     struct Derived : Base { void f() { this->Base::f(); } };
     """,
     []),
    # No virtual method and no member pointer: nothing.
    ("""\
     struct Base { void f() {} };
     struct Derived : Base { void f() {} };
     void call(Base* b) { b->Base::f(); }
     """,
     []),
]


@pytest.mark.parametrize("source,expected", OVERRIDE_CASES)
def test_override_rules(tmp_path, source, expected):
    g = analyze(tmp_path, {"o.cpp": dedent(source)}, dynamic_dispatch=True)
    assert virtual_edges(g) == expected


def test_override_edges_cross_files(tmp_path):
    g = analyze(tmp_path, {
        "base.hpp": "struct Base { virtual void f() {} };\n",
        "impl.cpp": '#include "base.hpp"\nstruct Impl : Base { void f() {} };\n',
        "use.cpp": '#include "base.hpp"\nvoid call(Base* b) { b->Base::f(); }\n',
    }, dynamic_dispatch=True)
    assert virtual_edges(g) == [("call", "Impl::f")]


def test_no_override_edges_without_dynamic_dispatch(tmp_path):
    g = analyze(tmp_path, {"h.cpp": hierarchy(3)})
    assert virtual_edges(g) == []


# --- Names a method looks up in its class ---

def reached_from(graph, caller):
    """callee -> confidence of the edges from `caller`, by name."""
    return {dst: confidence for src, dst, _, confidence, *_ in rows(graph) if src == caller}


LABELS = {
    "t/label.h": "namespace t {\nclass Label { public: int getLocation() const; };\n}\n",
    "t/other.h": "namespace t {\nclass Other { public: int getLocation() const; };\n}\n",
}
INCLUDES = '#include "t/label.h"\n#include "t/other.h"\n'


def edge_header(members, body="int loc() const { return label->getLocation(); }", head="class LIB_EXPORT Edge"):
    return INCLUDES + "namespace t {\n" + head + " {\n" + members + "\n public:\n  " + body + "\n};\n}\n"


# A receiver no parameter or local declares, inside a method, is the
# class's field (or a base's): it has the field's type, wherever the method
# is written. Each row names what the call must reach beside what it must
# not: a parameter or a local of the name keeps its own type, and a
# function outside the class sees a variable outside it.
MEMBER_RECEIVERS = [
    pytest.param({"t/edge.h": edge_header("  Label* label;")},
                 "t::Edge::loc", "t::Label::getLocation", "t::Other::getLocation", id="field-in-the-class-body"),
    pytest.param({"t/edge.h": edge_header("  std::unique_ptr<Label> label;", body="int loc() const;"),
                  "t/edge.cc": '#include "t/edge.h"\nnamespace t {\nint Edge::loc() const { return label->getLocation(); }\n}\n'},
                 "t::Edge::loc", "t::Label::getLocation", "t::Other::getLocation", id="field-out-of-the-class-body"),
    pytest.param({"t/base.h": INCLUDES + "namespace t {\nclass Base { protected: Label* label; };\n}\n",
                  "t/edge.h": '#include "t/base.h"\n' + edge_header("", head="class LIB_EXPORT Edge final : public Base")},
                 "t::Edge::loc", "t::Label::getLocation", "t::Other::getLocation", id="field-of-a-base"),
    pytest.param({"t/edge.h": edge_header("  Label* label;", body="int loc(Other* label) const { return label->getLocation(); }")},
                 "t::Edge::loc", "t::Other::getLocation", "t::Label::getLocation", id="a-parameter-hides-the-field"),
    pytest.param({"t/edge.h": edge_header("  Label* label;", body="int loc() const { Other* label = nullptr; return label->getLocation(); }")},
                 "t::Edge::loc", "t::Other::getLocation", "t::Label::getLocation", id="a-local-hides-the-field"),
    pytest.param({"t/edge.h": edge_header("  Label* label;", body="int loc() const;"),
                  "t/edge.cc": '#include "t/edge.h"\nnamespace t {\nOther* label;\nint loc() { return label->getLocation(); }\n'
                               "int Edge::loc() const { return label->getLocation(); }\n}\n"},
                 "t::loc", "t::Other::getLocation", "t::Label::getLocation", id="outside-the-class-a-variable-outside-it"),
    pytest.param({"t/edge.h": edge_header("  Holder* holder;", body="int loc() const { return holder->label->getLocation(); }"),
                  "t/holder.h": "namespace t {\nstruct Holder { Label* label; };\n}\n"},
                 "t::Edge::loc", "t::Label::getLocation", "t::Other::getLocation", id="a-member-chain-from-a-field"),
]


@pytest.mark.parametrize("files, caller, reached, not_reached", MEMBER_RECEIVERS)
def test_a_field_types_the_receiver_that_names_it(tmp_path, files, caller, reached, not_reached):
    got = reached_from(analyze(tmp_path, {**LABELS, **files}), caller)
    assert reached in got
    assert not_reached not in got


STATUS_H = "namespace t {\nclass Status { public: bool ok() const { return true; } };\n}\n"
BUILDER_H = "namespace t {{\nclass LIB_EXPORT Builder{bases} {{ public: {members} void Finish(); }};\n}}\n"


def builder_tree(members="bool ok() const;", bases="", finish="void Builder::Finish() { ok(); }", extra=None):
    """Builder::Finish in t/builder.cc calls ok() bare; t/status.h's Status has an ok of its own."""
    files = {
        "t/status.h": STATUS_H,
        "t/base.h": "namespace t {\nclass Base { public: bool ok() const; };\n}\n",
        "t/util.h": "namespace t {\nbool ok();\n}\n",
        "t/builder.h": '#include "t/base.h"\n' + BUILDER_H.format(bases=bases, members=members),
        "t/builder.cc": '#include "t/builder.h"\n#include "t/status.h"\n#include "t/util.h"\nnamespace t {\n' + finish + "\n}\n",
    }
    files.update(extra or {})
    return files


# A bare call inside a method reaches its class's method of the name, else
# its nearest base's, before anything outside the class: high when that is
# one method. Where neither has one, the call goes on as it would anywhere.
BARE_CALLS = [
    pytest.param(builder_tree(), "t::Builder::Finish", {"t::Builder::ok": "high"},
                 {"t::Status::ok", "t::ok", "t::Base::ok"}, id="declared-only"),
    pytest.param(builder_tree(finish="bool Builder::ok() const { return true; }\nvoid Builder::Finish() { ok(); }"),
                 "t::Builder::Finish", {"t::Builder::ok": "high"}, {"t::Status::ok", "t::ok"}, id="defined-beside-the-caller"),
    pytest.param(builder_tree(extra={"t/ok.cc": '#include "t/builder.h"\nnamespace t {\nbool Builder::ok() const { return false; }\n}\n'}),
                 "t::Builder::Finish", {"t::Builder::ok": "high"}, {"t::Status::ok", "t::ok"}, id="defined-in-another-file"),
    pytest.param(builder_tree(members="", bases=" : public Base"), "t::Builder::Finish", {"t::Base::ok": "high"},
                 {"t::Status::ok", "t::ok"}, id="inherited-from-a-base"),
    pytest.param(builder_tree(bases=" : public Base"), "t::Builder::Finish", {"t::Builder::ok": "high"},
                 {"t::Base::ok", "t::Status::ok"}, id="the-class-before-its-base"),
    pytest.param(builder_tree(finish="}\nusing namespace t;\nvoid Builder::Finish() { ok(); }\nnamespace t {"), "Builder::Finish",
                 {"t::Builder::ok": "high"}, {"t::Status::ok", "t::ok"}, id="the-namespace-left-out-of-the-definition"),
    pytest.param(builder_tree(members=""), "t::Builder::Finish", {"t::ok": "medium", "t::Status::ok": "medium"}, set(),
                 id="a-class-without-the-member-goes-on-by-name"),
]


@pytest.mark.parametrize("files, caller, reached, not_reached", BARE_CALLS)
def test_a_bare_call_in_a_method_reaches_its_class_first(tmp_path, files, caller, reached, not_reached):
    got = reached_from(analyze(tmp_path, files), caller)
    assert {dst: got.get(dst) for dst in reached} == reached
    assert not not_reached & set(got), got


def test_bases_in_a_cycle_end_the_look_up(tmp_path):
    # No compiler takes it, yet the walk over the bases must end: the base's
    # method and field answer, nothing else does.
    g = analyze(tmp_path, {**LABELS, "t/cycle.h": INCLUDES + "namespace t {\n"
                           "struct A : C { void f() { g(); b->getLocation(); missing(); } };\n"
                           "struct B : A { Other* b; void g(); };\n"
                           "struct C : B { void h(); };\n}\n"})
    assert reached_from(g, "t::A::f") == {"t::B::g": "high", "t::Other::getLocation": "medium"}


def test_each_method_looks_in_its_own_class(tmp_path):
    # Two classes of one name in two namespaces, and two classes whose
    # methods share a file: each call reaches its own class's method.
    g = analyze(tmp_path, {
        "a/builder.h": "namespace a {\nclass Builder { public: bool ok() const; void Finish(); };\n"
                       "class Runner { public: bool ok() const; void Run(); };\n}\n",
        "b/builder.h": "namespace b {\nclass Builder { public: bool ok() const; };\n}\n",
        "a/builder.cc": '#include "a/builder.h"\n#include "b/builder.h"\nnamespace a {\n'
                        "void Builder::Finish() { ok(); }\nvoid Runner::Run() { ok(); }\n}\n",
    })
    assert reached_from(g, "a::Builder::Finish") == {"a::Builder::ok": "high"}
    assert reached_from(g, "a::Runner::Run") == {"a::Runner::ok": "high"}


def test_a_function_of_a_namespace_keeps_every_candidate(tmp_path):
    # A namespace is no class: its function's bare call may also reach a
    # function of its arguments' namespaces, so none is dropped.
    g = analyze(tmp_path, {
        "a/shape.h": "namespace a {\nstruct Shape {};\nvoid draw(Shape s);\n}\n",
        "b/draw.h": "namespace b {\nvoid draw(int n);\n}\n",
        "b/run.cc": '#include "a/shape.h"\n#include "b/draw.h"\nnamespace b {\nvoid run() { a::Shape s; draw(s); }\n}\n',
    })
    assert set(reached_from(g, "b::run")) == {"a::draw", "b::draw"}


# A parameter's type written with its scopes types the receiver as the bare
# name does; the control is the namesake of another class the call must
# not reach.
SCOPED_PARAMETERS = [
    pytest.param("Label* label", id="bare-name"),
    pytest.param("t::Label* label", id="one-scope"),
    pytest.param("const ::t::Label& label", id="from-the-global-scope"),
    pytest.param("int n, t::Label& label", id="after-another-parameter"),
    pytest.param("std::unique_ptr<t::Label> label", id="in-a-smart-pointer"),
]


@pytest.mark.parametrize("parameters", SCOPED_PARAMETERS)
def test_a_scoped_parameter_type_types_its_receiver(tmp_path, parameters):
    g = analyze(tmp_path, {**LABELS, "u/use.cc": INCLUDES + "#include <memory>\nnamespace u {\n"
                           "static int loc(" + parameters + ") { return label->getLocation(); }\n}\n"})
    got = reached_from(g, "u::loc")
    assert "t::Label::getLocation" in got
    assert "t::Other::getLocation" not in got


# --- Macros inside class bodies and before names ---

# A member after an export macro keeps its kind: the destructor is a
# destructor, the constructor a constructor, so a call of the class's name
# reaches the constructor alone.
@pytest.mark.parametrize("macro", ["EXPORT_API", "LIB_EXPORT", ""])
def test_a_macro_before_a_member_keeps_its_kind(tmp_path, macro):
    g = analyze(tmp_path, {
        "p/parser.h": f"class {macro} Parser {{\n public:\n  {macro} Parser();\n  {macro} ~Parser();\n"
                      f"  {macro} int parse(int a);\n}};\n",
        "p/use.cpp": '#include "parser.h"\nint use() { Parser p = Parser(); return 0; }\n',
    })
    got = {(c.qualified_name, c.kind) for c in g.callables if c.qualified_name.startswith("Parser")}
    assert got == {("Parser::Parser", "constructor"), ("Parser::~Parser", "destructor"),
                   ("Parser::parse", "method")}
    assert [(src, dst, conf) for src, dst, _, conf, *_ in rows(g)] == [("use", "Parser::Parser", "high")]


# A macro line without `;` in a class body, last or not, ends nothing: the
# class after it stays where it is written.
@pytest.mark.parametrize("line", ["INLINED_MAKE_SHARED", "DECLARE_SHARED_PTRS(Axis)", "Q_OBJECT // a comment"])
@pytest.mark.parametrize("last", [True, False], ids=["last", "before-members"])
def test_a_macro_line_in_a_class_body_ends_nothing(tmp_path, line, last):
    body = ("  int alterUnit(int a);\n private:\n  EXPORT_API Axis();\n  " + line + "\n") if last else \
           ("  " + line + "\n  int alterUnit(int a);\n private:\n  EXPORT_API Axis();\n")
    g = analyze(tmp_path, {"cs/cs.hpp": (
        "namespace cs {\nclass EXPORT_API Axis final : public Base {\n public:\n" + body + "};\n\n"
        "class EXPORT_API Cartesian : public Base {\n public:\n  EXPORT_API int alterUnit(int a);\n};\n}\n")})
    got = {(c.qualified_name, c.kind) for c in g.callables}
    assert {("cs::Axis::alterUnit", "method"), ("cs::Axis::Axis", "constructor"),
            ("cs::Cartesian::alterUnit", "method")} <= got, got
    assert not [n for n, _ in got if "Axis::Cartesian" in n], got


# A namespace a macro opens holds what is written in it, as the namespace
# does without the macro (control: the plain namespace).
@pytest.mark.parametrize("head", ["NS_START\nnamespace io {", "NS_START namespace io {", "namespace io {",
                                  "NS_START\ninline namespace io {"])
def test_a_namespace_after_a_macro_keeps_its_members(tmp_path, head):
    g = analyze(tmp_path, {"io.hpp": head + "\nclass API_DLL Reader {\n public:\n  API_DLL static Reader* make();\n"
                                            "  API_PRIVATE :\n  int next(int a);\n};\nint helper(int a);\n}\nNS_END\n"})
    assert {c.qualified_name for c in g.callables} == {"io::Reader::make", "io::Reader::next", "io::helper"}


# A macro before the return type is never part of the name.
@pytest.mark.parametrize("source, name", [
    ("EXPORT std::string to_text(int a) { return {}; }\n", "to_text"),
    ("EXPORT std::vector<int> to_list(int a) { return {}; }\n", "to_list"),
    ("EXPORT ns::Type* make_it(int a);\n", "make_it"),
    ("EXPORT std::string Conv::to_text(int a) const { return {}; }\n", "Conv::to_text"),
    # Controls: what reads as written already.
    ("std::string to_text(int a) { return {}; }\n", "to_text"),
    ("EXPORT int count(int a) { return a; }\n", "count"),
])
def test_a_leading_macro_is_no_part_of_a_name(tmp_path, source, name):
    g = analyze(tmp_path, {"m.cpp": source})
    assert [c.qualified_name for c in g.callables] == [name]


# A macro between the return type and the name (an export or calling
# convention macro) is no part of the name either, so the declaration in a
# header meets its definition, and a call reaches the one callable. The
# word before the name stays the type when it is not spelt as a macro.
@pytest.mark.parametrize("header, source", [
    ("int EBML_DLL_API CodedSizeLength(unsigned long n, bool finite = true);",
     "int CodedSizeLength(unsigned long n, bool finite) { return 0; }"),
    ("char * LIBRARY_EXPORT CodedSizeLength(void);", "char * LIBRARY_EXPORT CodedSizeLength(void) { return 0; }"),
    ("allocation_function LIBRARY_EXPORT CodedSizeLength();",
     "PUGI__FN allocation_function LIBRARY_EXPORT CodedSizeLength() { return 0; }"),
    # Control: no macro.
    ("int CodedSizeLength(unsigned long n, bool finite = true);",
     "int CodedSizeLength(unsigned long n, bool finite) { return 0; }"),
])
def test_a_macro_before_the_name_lets_declaration_and_definition_meet(tmp_path, header, source):
    g = analyze(tmp_path, {
        "ebml/element.h": "namespace ebml {\ntypedef void* (*allocation_function)(int);\n" + header + "\n}\n",
        "src/element.cpp": '#include "ebml/element.h"\nnamespace ebml {\n' + source + "\n}\n",
        "src/use.cpp": '#include "ebml/element.h"\nusing namespace ebml;\nvoid run() { CodedSizeLength(3); }\n',
    })
    named = [c for c in g.callables if c.simple_name == "CodedSizeLength"]
    assert [(c.qualified_name, c.signature_hint.endswith(";")) for c in named] == [("ebml::CodedSizeLength", False)]
    assert ("run", "ebml::CodedSizeLength", "direct", "high") in [r[:4] for r in rows(g)]


# --- A call that finds only its caller ---

RING_H = """\
    namespace geo {
    class Ring {
    public:
        static bool isShell(const Ring* ring);
        bool isShell() const { return parent == nullptr; }
        int count(int a, int b = 0) const;
        int total(int a) const;
        static bool within(const Ring* a, const Ring* b, int tolerance);
        bool within(const Ring* other) { return within(this, other, 0); }
        int size() const;
        static int size(const Ring* ring);
        Ring* parent;
    };
    int depth(Ring* r);
    }
    """


def edges_by_line(graph):
    """(caller, callee, callee's first line, confidence) per edge."""
    by_id = {c.id: c for c in graph.callables}
    return {(by_id[e.src].qualified_name, by_id[e.dst].qualified_name, by_id[e.dst].start_line, e.confidence)
            for e in graph.edges}


# A call whose one candidate in its file is its own caller, with arguments
# the parameters the caller writes do not take, means an overload another
# file defines: a static `isShell(const Ring*)` calling `ring->isShell()`
# reaches the class's inline `isShell() const`, never itself, and an inline
# `within(other)` calling `within(this, other, 0)` reaches the static one
# its class declares and another file defines; with both overloads in one
# file, the call reaches the one that takes its arguments. Where no
# such overload exists, the caller takes the arguments through defaults
# only its declaration gives: still reached, but not for certain. A call
# whose arguments fit is a recursion as certain as before.
@pytest.mark.parametrize("body, present, absent", [
    ("bool Ring::isShell(const Ring* ring) { return ring == nullptr || ring->isShell(); }",
     ("geo::Ring::isShell", "geo::Ring::isShell", 5, "high"), ("geo::Ring::isShell", 3)),
    ("bool Ring::within(const Ring* a, const Ring* b, int tolerance) { return a == b; }",
     ("geo::Ring::within", "geo::Ring::within", 3, "high"), ("geo::Ring::within", 9)),
    ("int Ring::count(int a, int b) const { return a > 0 ? parent->count(a - 1) : b; }",
     ("geo::Ring::count", "geo::Ring::count", 3, "medium"), None),
    ("int Ring::count(int a, int b) const { return a > 0 ? count(a - 1) : b; }",
     ("geo::Ring::count", "geo::Ring::count", 3, "medium"), None),
    # Both overloads in the caller's file: the one whose parameters take
    # the arguments, the caller left out.
    ("int Ring::size() const { return 1; }\nint Ring::size(const Ring* ring) { return ring->size(); }",
     ("geo::Ring::size", "geo::Ring::size", 3, "high"), ("geo::Ring::size", 4)),
    ("int width(int a) { return a; }\nint width(int a, int b) { return a + b; }\nint twice(int a) { return width(a); }",
     ("geo::twice", "geo::width", 3, "high"), ("geo::twice", 4)),
    # Controls: a definition outside its class takes fewer arguments by the
    # defaults its declaration gives; the arguments fit.
    ("int Ring::count(int a, int b) const { return a + b; }\nint Ring::total(int a) const { return count(a); }",
     ("geo::Ring::total", "geo::Ring::count", 3, "high"), None),
    ("int Ring::total(int a) const { return parent->total(a - 1); }",
     ("geo::Ring::total", "geo::Ring::total", 3, "high"), None),
    ("int Ring::count(int a, int b) const { return a > 0 ? parent->count(a - 1, b) : b; }",
     ("geo::Ring::count", "geo::Ring::count", 3, "high"), None),
    ("int depth(Ring* r) { return r ? 1 + depth(r->parent) : 0; }",
     ("geo::depth", "geo::depth", 3, "high"), None),
])
def test_a_call_finding_only_its_caller_counts_the_arguments(tmp_path, body, present, absent):
    g = analyze(tmp_path, {"ring.h": RING_H, "ring.cpp": '#include "ring.h"\nnamespace geo {\n' + body + "\n}\n"})
    got = edges_by_line(g)
    assert present in got, sorted(got)
    if absent:
        caller, line = absent
        assert not [e for e in got if e[0] == caller and e[2] == line], sorted(got)
