"""The groovy plugin through vux.analyze: callables named under package and type, script
defs, and calls found also inside juxtaposed calls and closures."""
import pytest

from graph_rows import analyze, calls, kinds


@pytest.mark.parametrize("files, names, edges", [
    (
        {"C.groovy": """\
            package a.b

            class C {
                def m() {
                    println "start"
                    helper()
                }
                static int helper() { return 1 }
            }
            """},
        {"a.b.C.m": "method", "a.b.C.helper": "method"},
        {("a.b.C.m", "a.b.C.helper")},
    ),
    (
        {"build.gradle": """\
            def build() {
                task('x') { doLast { prepare() } }
            }
            def prepare() {}
            build()
            """},
        {"build": "function", "prepare": "function"},
        {("build", "prepare")},
    ),
])
def test_classes_and_scripts(tmp_path, files, names, edges):
    g = analyze(tmp_path, files)
    assert kinds(g) == names
    assert edges <= calls(g)
