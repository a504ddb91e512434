"""The bash, r, julia and powershell plugins through vux.analyze: the callables of a
small file per language with their kinds, and a call reaching a function of another
file that the caller pulls in (`source`, `source()`, `include`, dot-sourcing)."""
import pytest

from graph_rows import analyze, edge_rows


def callables(graph, language):
    return [(c.qualified_name, c.kind) for c in graph.callables if c.language == language]


def test_one_file_per_language_and_its_callables(tmp_path):
    g = analyze(tmp_path, {
        "run.sh": "foo() { bar; }\n",
        "a.R": "f <- function(x) x + 1\n",
        "geo.jl": "module Geo function area(r) r end end\n",
        "w.ps1": """\
            class Widget {
                Widget() {}
                [void] Render() {}
                static [Widget] Create() { return [Widget]::new() }
            }
            """,
    })
    assert callables(g, "bash") == [("foo", "function")]
    assert callables(g, "r") == [("f", "function")]
    assert callables(g, "julia") == [("Geo.area", "function")]
    assert callables(g, "powershell") == [
        ("Widget.Widget", "constructor"),
        ("Widget.Render", "method"),
        ("Widget.Create", "method"),
    ]


# Per language: the files, and the call that must cross from the first to the second.
CROSS_FILE = [
    pytest.param({
        "main.sh": "source ./lib/util.sh\nmain() { greet world; }\n",
        "lib/util.sh": "greet() { echo \"hi $1\"; }\n",
    }, ("main", "greet"), id="bash-source"),
    pytest.param({
        "main.R": "source('R/utils.R')\nrun <- function() helper(1)\n",
        "R/utils.R": "helper <- function(x) x\n",
    }, ("run", "helper"), id="r-source"),
    pytest.param({
        "main.jl": "include(\"geo.jl\")\nfunction run()\n    area(2)\nend\n",
        "geo.jl": "function area(r)\n    r * r\nend\n",
    }, ("run", "area"), id="julia-include"),
    pytest.param({
        "main.ps1": ". ./lib/tools.ps1\nfunction Invoke-Main {\n    Get-Thing 1\n}\n",
        "lib/tools.ps1": "function Get-Thing {\n    param($Id)\n    $Id\n}\n",
    }, ("Invoke-Main", "Get-Thing"), id="powershell-dot-source"),
]


@pytest.mark.parametrize("files,edge", CROSS_FILE)
def test_a_call_reaches_the_file_it_pulls_in(tmp_path, files, edge):
    g = analyze(tmp_path, files)
    assert edge in {(src, dst) for src, dst, *_ in edge_rows(g)}


def test_builtins_and_imports_make_no_edges(tmp_path):
    # `echo`, `print(x)` and the loading calls are no call sites, so nothing named like
    # them is reached; a command that differs in case from a builtin is a call.
    g = analyze(tmp_path, {
        "lib.sh": "echo() { :; }\nEcho() { :; }\nsource() { :; }\n",
        "main.sh": "main() { echo hi; Echo hi; source lib.sh; }\n",
        "lib.R": "print <- function(x) x\nPrint <- function(x) x\n",
        "main.R": "run <- function() { print(1); Print(1); library(dplyr) }\n",
    })
    rows = {(src, dst) for src, dst, *_ in edge_rows(g)}
    assert rows == {("main", "Echo"), ("run", "Print")}
