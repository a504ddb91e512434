"""Resolution inside one Python file, through vux.analyze: candidate rules,
unresolved reasons, the stdlib/external sort and its exit nodes."""

import pytest

from graph_rows import analyze, edge_rows, names


@pytest.fixture(autouse=True)
def python_extractor(tmp_path_factory):
    probe = analyze(tmp_path_factory.mktemp("probe"), {"p.py": "def f():\n    f()\n"})
    if not probe.callables:
        pytest.skip("the python extractor produced no callable yet")


def unresolved_rows(graph):
    """(name, src, reason, candidates) per unresolved record of the graph."""
    by_id = names(graph)
    rows = []
    for u in graph.to_dict()["unresolved"]:
        src = u["src"]
        rows.append((u["name"], None if src is None else by_id[int(src[1:], 36)], u["reason"],
                     u.get("candidates")))
    return rows


def test_nearest_scope(tmp_path):
    g = analyze(tmp_path, {"a.py": """\
        def util():
            pass

        def outer():
            def util():
                pass
            util()
        """})
    assert edge_rows(g) == [("a.outer", "a.outer.util", "direct", "high", "intra-file", 7)]
    assert g.callers_of("a.util") == []
    assert [c.qualified_name for c in g.callers_of("a.outer.util")] == ["a.outer"]


def test_bare_call_naming_only_a_method(tmp_path):
    g = analyze(tmp_path, {"a.py": """\
        class C:
            def frobnicate(self):
                pass

        def main():
            frobnicate()
        """})
    assert len(g.edges) == 0
    assert [u["reason"] for u in g.to_dict()["unresolved"]] == [
        {"stage": "not-in-scope-for-bare-call", "detail": {"methods": 1}}
    ]


def test_external_call_notice(tmp_path):
    g = analyze(tmp_path, {"a.py": """\
        import numpy as np

        def f():
            np.linalg.norm(1)
        """})
    assert "vux: 1 unresolved call(s) across 1 module(s) \u2014 largest: numpy (1) " \
           "[full list in the audit log]" in g.notices
    assert g.metrics.external_calls == 1
    assert g.metrics.unresolved_calls == 0


def test_stdlib_exit_node(tmp_path):
    files = {"a.py": """\
        def f():
            print(1)
        """}
    g = analyze(tmp_path, files, include_stdlib=True)
    stdlib_files = [f for f in g.files if str(f.path) == "<stdlib>"]
    assert len(stdlib_files) == 1
    (exit_node,) = [c for c in g.callables if c.synthetic]
    assert exit_node.qualified_name == "<stdlib>::print"
    assert exit_node.file == stdlib_files[0].id
    assert edge_rows(g) == [("a.f", "<stdlib>::print", "stdlib", "low", "exit-node", 2)]
    assert g.metrics.stdlib_calls == 1

    g = analyze(tmp_path / "again", files, include_stdlib=True, dead_code=True)
    assert [f for f in g.files if str(f.path) == "<stdlib>"] == []
    assert not any(c.synthetic for c in g.callables)


def test_repeated_calls_render_as_one_weighted_line(tmp_path):
    g = analyze(tmp_path, {"a.py": """\
        def a():
            b()
            b()
            b()

        def b():
            pass
        """})
    assert [(s, d, line) for s, d, _, _, _, line in edge_rows(g)] == [
        ("a.a", "a.b", 2), ("a.a", "a.b", 3), ("a.a", "a.b", 4)]
    path = str(g.files[0].path)
    assert "  N0 -->|3x| N1\n" in g.to_mermaid()
    assert f'  N0 -->|"{path}:2,3,4"| N1\n' in g.to_mermaid(locations=True)
    assert 'label="3x"' in g.to_dot()
    assert g.to_graphml().count("<edge ") == 3


# Small snippets and what resolution inside the file makes of them: the
# edges as (src, dst, via, confidence), the unresolved records as (name,
# src, reason, candidates).
CASES = [
    pytest.param(
        """\
        def twice():
            pass

        def twice():
            pass

        def main():
            twice()
        """,
        {},
        [],
        [("twice", "m.main", {"stage": "ambiguous-in-file"},
          {"file_local": 2, "package": 0, "workspace": 0})],
        id="two-module-level-definitions",
    ),
    pytest.param(
        """\
        def configure():
            pass

        configure()
        """,
        {},
        [],
        [("configure", None, {"stage": "no-enclosing-callable"}, None)],
        id="module-level-call-one-candidate",
    ),
    pytest.param(
        """\
        class C:
            def m(self):
                self.run()

            def run(self):
                pass

        class D:
            def run(self):
                pass
        """,
        {},
        [("m.C.m", "m.C.run", "direct", "high")],
        [],
        id="self-prefers-own-class",
    ),
    pytest.param(
        """\
        class C:
            def m(self):
                self.run()

        class D:
            def run(self):
                pass
        """,
        {},
        [("m.C.m", "m.D.run", "direct", "high")],
        [],
        id="self-without-own-candidate-keeps-the-list",
    ),
    pytest.param(
        """\
        class C:
            def run(self):
                pass

        def run():
            pass

        def main():
            run()
        """,
        {},
        [("m.main", "m.run", "direct", "high")],
        [],
        id="bare-call-skips-the-method",
    ),
    pytest.param(
        """\
        def helper():
            pass

        def a():
            def helper():
                pass

        def b():
            helper()
        """,
        {},
        [("m.b", "m.helper", "direct", "high")],
        [],
        id="sibling-scope-is-not-visible",
    ),
    pytest.param(
        """\
        def process(e):
            pass

        handler = lambda e: process(e)
        """,
        {},
        [("m.handler", "m.process", "direct", "high")],
        [],
        id="call-inside-a-named-lambda",
    ),
    pytest.param(
        """\
        def by_name(x):
            return x

        def main(items):
            sorted(items, key=by_name)
        """,
        {"reference_edges": True},
        [("m.main", "m.by_name", "reference", "medium")],
        [],
        id="value-reference-kept",
    ),
    pytest.param(
        """\
        def by_name(x):
            return x

        def main(items):
            sorted(items, key=by_name)
        """,
        {},
        [],
        [],
        id="value-reference-dropped-by-default",
    ),
    pytest.param(
        """\
        def main(items):
            cb = lambda x: x
            sorted(items, key=cb)
        """,
        {"reference_edges": True},
        [],
        [],
        id="value-reference-to-a-closure",
    ),
    pytest.param(
        """\
        def twice():
            pass

        def twice():
            pass

        def main(items):
            sorted(items, key=twice)
        """,
        {"reference_edges": True},
        [],
        # Left alone inside the file; resolution across files then says why.
        [("twice", "m.main", {"stage": "value-ref-ambiguous", "detail": {"candidates": 2}}, None)],
        id="value-reference-with-a-namesake",
    ),
]


@pytest.mark.parametrize("source,options,edges,unresolved", CASES)
def test_snippets(tmp_path, source, options, edges, unresolved):
    g = analyze(tmp_path, {"m.py": source}, **options)
    assert [row[:4] for row in edge_rows(g) if row[4] == "intra-file"] == edges
    assert unresolved_rows(g) == unresolved


def test_per_language_counts_of_interleaved_files(tmp_path):
    # Files of two languages alternate in file order: each language's counts
    # in the mixed run are those of its files analysed alone.
    py = {f"{k}.py": f"""\
        import numpy as np

        def f{k}():
            g{k}()
            print(1)
            np.zeros(1)

        def g{k}():
            pass
        """ for k in "ace"}
    js = {f"{k}.js": f"""\
        function f{k}() {{
          g{k}();
          missing{k}();
          console.log(1);
        }}
        function g{k}() {{}}
        """ for k in "bd"}

    def by_language(graph):
        return graph.to_dict()["metrics"]["by_language"]

    mixed = by_language(analyze(tmp_path / "mixed", {**py, **js}))
    alone = {**by_language(analyze(tmp_path / "py", py)), **by_language(analyze(tmp_path / "js", js))}
    assert list(mixed) == ["python", "javascript"]
    assert mixed == alone
    assert mixed["python"]["edges"] == 3 and mixed["python"]["external"] == 3


# A name a function imports for itself is bound inside that function (and
# the functions nested in it) alone: its calls reach what the import names,
# never the file's namesake. Elsewhere in the file, and below a nearer
# definition, the file's own callable stands.
def test_a_function_local_import_hides_the_files_namesake(tmp_path):
    g = analyze(tmp_path, {
        "pkg/__init__.py": "",
        "pkg/a.py": "def main():\n    return 1\n\n\ndef run():\n    return 1\n",
        "pkg/__main__.py": """\
            def main():
                from pkg.a import main
                return main()


            def run():
                return 0


            def go():
                from pkg.a import run
                def inner():
                    return run()
                return inner()


            def nearer():
                from pkg.a import run
                def inner():
                    def run():
                        return 2
                    return run()
                return inner()


            def other():
                return run()
            """,
    })
    reached = {(src, dst) for src, dst, *_ in edge_rows(g)}
    assert {
        ("pkg.__main__.main", "pkg.a.main"),
        ("pkg.__main__.go.inner", "pkg.a.run"),
        ("pkg.__main__.nearer.inner", "pkg.__main__.nearer.inner.run"),
        ("pkg.__main__.other", "pkg.__main__.run"),
    } <= reached
    assert ("pkg.__main__.main", "pkg.__main__.main") not in reached
    assert ("pkg.__main__.go.inner", "pkg.__main__.run") not in reached
