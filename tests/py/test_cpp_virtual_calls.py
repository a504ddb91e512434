"""Calls of C++ virtual methods: a call that reaches a virtual declared without a body
also reaches, at medium, the implementations in the classes below the caller's, whether
the declaration stands in the caller's own file or in another; a call on an object of
unknown type whose namesakes outnumber the fan-out cap still reaches the virtual when
every namesake is a method of one hierarchy whose top class declares it, and nothing
when they belong to two hierarchies or none is declared virtual."""
import pytest

from graph_rows import analyze, edge_rows


def rows(graph):
    """(src, dst, confidence) per edge, by qualified name."""
    return {(src, dst, conf) for src, dst, via, conf, *_ in edge_rows(graph)}


SHAPES = {
    "shape.h": """\
        #pragma once
        namespace geo {
        class Shape {
         public:
          virtual ~Shape();
          virtual double area(int scale) const = 0;
          double twice() const { return 2 * area(1); }
          double half() const;
        };
        }
        """,
    "shape.cpp": """\
        #include "shape.h"
        namespace geo {
        Shape::~Shape() {}
        double Shape::half() const { return area(1) / 2; }
        }
        """,
    "circle.h": """\
        #pragma once
        #include "shape.h"
        namespace geo {
        class Circle : public Shape {
         public:
          double area(int scale) const override;
        };
        }
        """,
    "circle.cpp": """\
        #include "circle.h"
        namespace geo {
        double Circle::area(int scale) const { return 3.14 * scale; }
        }
        """,
    "square.h": """\
        #pragma once
        #include "shape.h"
        namespace geo {
        class Square : public Shape {
         public:
          double area(int scale) const override { return scale; }
          double area() const { return 1.0; }
        };
        }
        """,
}


@pytest.mark.parametrize("caller", ["geo::Shape::twice", "geo::Shape::half"], ids=["own-file", "other-file"])
def test_a_call_of_a_virtual_without_a_body_reaches_the_implementations_below(tmp_path, caller):
    graph = analyze(tmp_path, SHAPES)
    got = rows(graph)
    assert (caller, "geo::Circle::area", "medium") in got, sorted(got)
    assert (caller, "geo::Square::area", "medium") in got, sorted(got)
    # Square's overload of another arity is no implementation of the call.
    assert len([r for r in edge_rows(graph) if r[:2] == (caller, "geo::Square::area")]) == 1
    # The declaration stays reached.
    assert any(src == caller and dst == "geo::Shape::area" for src, dst, _ in got), sorted(got)


def hierarchy(body, extra=""):
    """Four classes below one top with `area` (`body` after its signature), and a
    caller whose object's type is not written where it calls."""
    kids = "".join(
        f"class {k} : public Top {{ public: double area() const override {{ return {i}; }} }};\n"
        for i, k in enumerate(["A", "B", "C", "D"]))
    return {
        "top.h": f"#pragma once\nclass Top {{\n public:\n  virtual ~Top();\n  virtual double area() const{body}\n}};\n"
                 + kids + extra,
        "use.cpp": '#include "top.h"\nTop* make();\ndouble show() { auto t = make(); return t->area(); }\n',
    }


NOT_ONE = "class Room { public: double area() const { return 9; } };\n"


@pytest.mark.parametrize("body, extra, want", [
    pytest.param(" = 0;", "", {("show", "Top::area", "medium")}, id="pure-top"),
    pytest.param(" { return 0; }", "", {("show", "Top::area", "medium")}, id="top-with-body"),
    # Must not fire: a namesake outside the hierarchy, or no virtual at all.
    pytest.param(" = 0;", NOT_ONE, set(), id="two-hierarchies"),
])
def test_namesakes_over_the_cap_reach_the_top_of_their_one_hierarchy(tmp_path, body, extra, want):
    got = {r for r in rows(analyze(tmp_path, hierarchy(body, extra), fanout_cap=2)) if r[1].endswith("area")}
    assert got == want


def test_namesakes_over_the_cap_without_a_virtual_reach_nothing(tmp_path):
    files = hierarchy(" { return 0; }")
    files["top.h"] = files["top.h"].replace("virtual double", "double").replace(" override", "")
    graph = analyze(tmp_path, files, fanout_cap=2)
    got = rows(graph)
    assert not {r for r in got if r[1].endswith("area")}, sorted(got)
    assert ("show", "make", "high") in got
    # Control: with the cap above the namesakes, the call reaches them.
    assert ("show", "A::area", "medium") in rows(analyze(tmp_path / "wide", files, fanout_cap=8))
