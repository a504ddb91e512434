"""The assembly plugin through vux.analyze: labels as callables reaching up to the next
label, call instructions as calls, and the links between labels and C functions."""
from graph_rows import analyze, edge_rows


def test_labels_reach_the_next_label_and_calls_link_them(tmp_path):
    g = analyze(tmp_path, {"start.s": "main:\n    call setup\n    ret\nsetup:\n    ret\n"})
    labels = {c.qualified_name: c for c in g.callables}
    assert sorted(labels) == ["main", "setup"]
    assert all(list(c.attributes) == ["label"] for c in labels.values())
    assert labels["main"].end_line == 4
    assert labels["setup"].end_line == 6
    assert [(src, dst) for src, dst, *_ in edge_rows(g)] == [("main", "setup")]


def test_labels_called_from_c_and_c_functions_called_from_assembly(tmp_path):
    g = analyze(tmp_path, {
        "boot.s": "fast_copy:\n    call log_copy\n    ret\n",
        "main.c": """\
            void fast_copy(void);
            void log_copy(void) {}
            int main(void) { fast_copy(); return 0; }
            """,
    })
    links = {(src, dst, via) for src, dst, via, *_ in edge_rows(g)}
    assert ("fast_copy", "log_copy", "ffi") in links
    assert ("main", "fast_copy", "ffi") in links


def test_a_file_without_labels_has_calls_and_no_callables(tmp_path):
    g = analyze(tmp_path, {"stub.s": "    call helper\n    jmp done\n"})
    assert list(g.callables) == []
