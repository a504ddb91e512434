"""The fortran plugin through vux.analyze: units named under the last module statement,
calls resolved across the files a use statement joins."""
from graph_rows import analyze, edge_pairs

GEOMETRY = """\
    module geometry
    contains
      function area(r)
        real :: r, area
        area = r * r
      end function area
    end module geometry

    subroutine report()
      print *, area(2.0)
    end subroutine report
    """

MAIN = """\
    program main
      use geometry
      print *, area(1.0)
      call report()
    end program main
    """


def test_units_and_calls_across_files(tmp_path):
    g = analyze(tmp_path, {"geometry.f90": GEOMETRY, "main.f90": MAIN})
    # The module's name stays in force after its end, as for report.
    assert {c.qualified_name for c in g.callables} == {"geometry::area", "geometry::report", "main"}
    assert edge_pairs(g) == {
        ("geometry::report", "geometry::area"),
        ("main", "geometry::area"),
        ("main", "geometry::report"),
    }
