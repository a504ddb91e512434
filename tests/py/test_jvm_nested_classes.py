"""Nested JVM classes of one name, through vux.analyze: a base that a nested class names
by a simple name is the class its scope sees first (one nested in a class around it, or
in a base of such a class) before one of its file or package, so two nested classes of
one name in one package, or in one file, each reach their own bases and methods.

Each row holds (caller, callee's file:line, site line) edges that must be there and
edges that must not: every scoped class beside its namesake, which reaches its own."""
import pytest

from graph_rows import analyze


def rows(graph, root):
    """(caller, callee's file:line, site line) of every edge."""
    files = {f.id: f.path.relative_to(root).as_posix() for f in graph.files}
    by_id = {c.id: c for c in graph.callables}
    return {(by_id[e.src].qualified_name, f"{files[by_id[e.dst].file]}:{by_id[e.dst].start_line}", e.site_line)
            for e in graph.edges}


# Two tables of one package each nest a RowMap over other bases. The table that
# extends StandardTable sees StandardTable's RowMap (inherited by its outer class),
# though ArrayTable's comes first in the package; ArrayTable's own nested class sees
# ArrayTable's.
JAVA_PACKAGE = {
    "p/ViewMap.java": """\
        package p;
        class ViewMap {
          Object keySet() { return null; }
        }
        """,
    "p/ArrayMap.java": """\
        package p;
        class ArrayMap {
          Object keySet() { return null; }
        }
        """,
    "p/ArrayTable.java": """\
        package p;
        class ArrayTable {
          void clear() {}
          class RowMap extends ArrayMap {
            Object size() { return null; }
          }
          class Rows extends RowMap {
            Object keySet() { return super.keySet(); }
          }
        }
        """,
    "p/StandardTable.java": """\
        package p;
        class StandardTable {
          void clear() {}
          class RowMap extends ViewMap {
            Object size() { return null; }
          }
        }
        """,
    "p/SortedTable.java": """\
        package p;
        class SortedTable extends StandardTable {
          SortedTable() {}
          class SortedRows extends RowMap {
            Object keySet() { return super.keySet(); }
          }
        }
        """,
}

# Two classes of one file each nest a Helper over other bases, and each Helper's
# bare call and each Leaf's super call reach their own.
JAVA_FILE = {
    "p/Maps.java": """\
        package p;
        class Maps {
          interface Entry { Object make(int k); }
          static class Strong {
            void a() {}
            static final class Helper<K> implements Entry {
              public Object copy(int k) { return make(k); }
              public Object make(int k) { return null; }
            }
            static class Node extends ViewMap { void x() {} }
            static class Leaf extends Node { Object keySet() { return super.keySet(); } }
          }
          static class Weak {
            void b() {}
            static final class Helper<K> implements Entry {
              public Object copy(int k) { return make(k); }
              public Object make(int k) { return null; }
            }
            static class Node extends ArrayMap { void x() {} }
            static class Leaf extends Node { Object keySet() { return super.keySet(); } }
          }
        }
        """,
    "p/ViewMap.java": JAVA_PACKAGE["p/ViewMap.java"],
    "p/ArrayMap.java": JAVA_PACKAGE["p/ArrayMap.java"],
}

KOTLIN_PACKAGE = {
    "p/Maps.kt": """\
        package p
        open class ViewMap {
          open fun keySet(): Any? = null
        }
        open class ArrayMap {
          open fun keySet(): Any? = null
        }
        """,
    "p/ArrayTable.kt": """\
        package p
        open class ArrayTable {
          fun clear() {}
          open inner class RowMap : ArrayMap() {
            fun size(): Int = 0
          }
          inner class Rows : RowMap() {
            override fun keySet(): Any? = super.keySet()
          }
        }
        """,
    "p/StandardTable.kt": """\
        package p
        open class StandardTable {
          fun clear() {}
          open inner class RowMap : ViewMap() {
            fun size(): Int = 0
          }
        }
        """,
    "p/SortedTable.kt": """\
        package p
        class SortedTable : StandardTable() {
          fun sorted() {}
          inner class SortedRows : RowMap() {
            override fun keySet(): Any? = super.keySet()
          }
        }
        """,
}


@pytest.mark.parametrize("files, present, absent", [
    pytest.param(JAVA_PACKAGE,
                 {("p.SortedTable.SortedRows.keySet", "p/ViewMap.java:3", 5),
                  ("p.ArrayTable.Rows.keySet", "p/ArrayMap.java:3", 8)},
                 {("p.SortedTable.SortedRows.keySet", "p/ArrayMap.java:3", 5),
                  ("p.ArrayTable.Rows.keySet", "p/ViewMap.java:3", 8)},
                 id="java-one-package"),
    pytest.param(JAVA_FILE,
                 {("p.Maps.Strong.Helper.copy", "p/Maps.java:8", 7),
                  ("p.Maps.Weak.Helper.copy", "p/Maps.java:17", 16),
                  ("p.Maps.Strong.Leaf.keySet", "p/ViewMap.java:3", 11),
                  ("p.Maps.Weak.Leaf.keySet", "p/ArrayMap.java:3", 20)},
                 {("p.Maps.Strong.Helper.copy", "p/Maps.java:17", 7),
                  ("p.Maps.Weak.Helper.copy", "p/Maps.java:8", 16),
                  ("p.Maps.Strong.Leaf.keySet", "p/ArrayMap.java:3", 11),
                  ("p.Maps.Weak.Leaf.keySet", "p/ViewMap.java:3", 20)},
                 id="java-one-file"),
    pytest.param(KOTLIN_PACKAGE,
                 {("p.SortedTable.SortedRows.keySet", "p/Maps.kt:3", 5),
                  ("p.ArrayTable.Rows.keySet", "p/Maps.kt:6", 8)},
                 {("p.SortedTable.SortedRows.keySet", "p/Maps.kt:6", 5),
                  ("p.ArrayTable.Rows.keySet", "p/Maps.kt:3", 8)},
                 id="kotlin-one-package"),
])
def test_a_nested_base_is_the_class_its_scope_sees(tmp_path, files, present, absent):
    graph = analyze(tmp_path, files)
    got = rows(graph, tmp_path / "proj")
    assert present <= got
    assert not (absent & got)
