"""The cmake plugin through vux.analyze: functions and macros are callables, the commands
that call them are edges, and neither the definitions' own commands nor the import
commands leave calls behind."""
import json

from graph_rows import analyze, edge_pairs

HELPERS = """\
    function(helper x)
      message(STATUS "${x}")
    endfunction()

    function(main_fn)
      helper(1)
    endfunction()
    include(Other)
    """


def test_commands_call_the_functions_they_name(tmp_path):
    g = analyze(tmp_path, {"helpers.cmake": HELPERS, "Other.cmake": "macro(other)\nendmacro()\n"})
    assert {c.qualified_name for c in g.callables} == {"helper", "main_fn", "other"}
    assert edge_pairs(g) == {("main_fn", "helper")}
    doc = g.to_dict()
    unresolved = {u["name"] for u in doc["unresolved"]}
    assert not unresolved & {"function", "endfunction", "include", "helper"}
    assert '"endfunction"' not in json.dumps(doc["file_audits"])


# The main file of every CMake directory and the files of a Bazel package are analysed
# by their whole name; a name in another case, a directory of that name, or one under
# a build output directory is not such a file.
BUILD_TREE = {
    "CMakeLists.txt": """\
        include(cmake/helpers.cmake)
        add_subdirectory(lib)
        function(configure_all)
          setup_project()
          lib_helper()
        endfunction()
        """,
    "cmake/helpers.cmake": "function(setup_project)\nendfunction()\n",
    "lib/CMakeLists.txt": "function(lib_helper)\nendfunction()\n",
    "pkg/BUILD": 'load("//tools:defs.bzl", "cc_helper")\n\ndef pkg_macro():\n    cc_helper(name = "a")\n',
    "WORKSPACE": 'workspace(name = "w")\n',
    "tools/defs.bzl": "def cc_helper(name):\n    return name\n",
    "docs/BUILD/notes.py": "def note():\n    pass\n",
    "build/CMakeLists.txt": "function(hidden)\nendfunction()\n",
    "lower/cmakelists.txt": "function(lowered)\nendfunction()\n",
    "script/build": "function(script)\nendfunction()\n",
}


def test_build_files_are_known_by_their_names(tmp_path):
    g = analyze(tmp_path, BUILD_TREE)
    root = tmp_path / "proj"
    files = {str(f.path.relative_to(root)): (f.language, f.detected_via) for f in g.files}
    assert files == {
        "CMakeLists.txt": ("cmake", "filename:CMakeLists.txt"),
        "cmake/helpers.cmake": ("cmake", "extension:.cmake"),
        "lib/CMakeLists.txt": ("cmake", "filename:CMakeLists.txt"),
        "pkg/BUILD": ("starlark", "filename:BUILD"),
        "WORKSPACE": ("starlark", "filename:WORKSPACE"),
        "tools/defs.bzl": ("starlark", "extension:.bzl"),
        "docs/BUILD/notes.py": ("python", "extension:.py"),
    }
    assert edge_pairs(g) == {
        ("configure_all", "setup_project"), ("configure_all", "lib_helper"), ("pkg_macro", "cc_helper")}
