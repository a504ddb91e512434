"""A file that an import, include, require, source or load reaches binds the
names it defines to its own callables: two files of the tree define the
name, a third reaches one of them, and its call goes there and nowhere
else, however the input path is typed."""
import json
import os

import pytest

import vux
from graph_rows import write


def edges(target, root=None):
    """(caller, callee file, callee, confidence) per cross-file edge; paths
    relative to `root` (the target itself by default), so that inputs typed
    differently compare."""
    root = os.path.abspath(root or target)
    doc = json.loads(vux.analyze([str(target)], entry_nodes=False).to_json())
    files, callables = doc["files"], doc["callables"]

    def where(key):
        return os.path.relpath(os.path.abspath(files[callables[key]["file"]]["path"]), root)

    return sorted(
        (callables[e["src"]]["qualified_name"], where(e["dst"]), callables[e["dst"]]["qualified_name"],
         e["confidence"])
        for e in doc["edges"]
        if e["resolver"] == "cross-file:imports"
    )


# Per language: the two files that define the name (A and B, as `{A}` and
# `{B}` in their paths), the file that reaches one of them through `{R}`,
# the caller and the callee. Each case runs once reaching a, once reaching
# b: the edge follows the import, never the order of the files; and once
# reaching an empty file c beside them, which gives the call no certain
# edge to either namesake.
REACH = {
    "typescript-import": ({
        "src/{A}/schemas.ts": 'export function string() { return "{A}"; }\n',
        "src/{B}/schemas.ts": 'export function string() { return "{B}"; }\n',
        "src/main.ts": 'import { string } from "./{R}/schemas";\nexport function main() { return string(); }\n',
    }, "main", "string"),
    "commonjs-require": ({
        "lib/{A}.js": "function format(x) { return x; }\nmodule.exports = { format };\n",
        "lib/{B}.js": "function format(x) { return x; }\nmodule.exports = { format };\n",
        "lib/main.js": 'const { format } = require("./{R}");\nfunction main() { return format(1); }\n',
    }, "main", "format"),
    "typescript-namespace-import": ({
        "src/{A}.ts": "export function helper() { return 1; }\n",
        "src/{B}.ts": "export function helper() { return 2; }\n",
        "src/main.ts": 'import * as u from "./{R}";\nexport function main() { return u.helper(); }\n',
    }, "main", "helper"),
    "commonjs-module-object": ({
        "lib/{A}.js": "function helper() { return 1; }\nmodule.exports = { helper };\n",
        "lib/{B}.js": "function helper() { return 2; }\nmodule.exports = { helper };\n",
        "lib/main.js": 'const u = require("./{R}");\nfunction main() { return u.helper(); }\n',
    }, "main", "helper"),
    "typescript-constructor": ({
        "src/{A}.ts": "export class C { constructor() {} }\n",
        "src/{B}.ts": "export class C { constructor() {} }\n",
        "src/main.ts": 'import { C } from "./{R}";\nexport function main() { return new C(); }\n',
    }, "main", "C.constructor"),
    "cpp-include": ({
        "t/{A}.hpp": "inline int helper() { return 1; }\n",
        "t/{B}.hpp": "inline int helper() { return 2; }\n",
        "t/main.cpp": '#include "{R}.hpp"\nint run() { return helper(); }\n',
    }, "run", "helper"),
    "php-require": ({
        "src/{A}.php": "<?php\nfunction helper() { return 1; }\n",
        "src/{B}.php": "<?php\nfunction helper() { return 2; }\n",
        "src/main.php": "<?php\nrequire('{R}.php');\nfunction run() { return helper(); }\n",
    }, "run", "helper"),
    "ruby-require-relative": ({
        "lib/{A}.rb": "def helper\n  1\nend\n",
        "lib/{B}.rb": "def helper\n  2\nend\n",
        "lib/main.rb": "require_relative '{R}'\ndef run\n  helper()\nend\n",
    }, "run", "helper"),
    "ruby-require": ({
        "lib/{A}/helpers.rb": "def helper\n  1\nend\n",
        "lib/{B}/helpers.rb": "def helper\n  2\nend\n",
        "lib/main.rb": "require '{R}/helpers'\ndef run\n  helper()\nend\n",
    }, "run", "helper"),
    "bash-source": ({
        "s/{A}.sh": "helper() { echo a; }\n",
        "s/{B}.sh": "helper() { echo b; }\n",
        "s/main.sh": "source ./{R}.sh\nrun() { helper; }\n",
    }, "run", "helper"),
    "lua-require": ({
        "pkg/{A}.lua": "function helper() return 1 end\n",
        "pkg/{B}.lua": "function helper() return 2 end\n",
        "main.lua": "require('pkg.{R}')\nfunction run() return helper() end\n",
    }, "run", "helper"),
    "cmake-include": ({
        "cmake/{A}.cmake": "function(helper)\nendfunction()\n",
        "cmake/{B}.cmake": "function(helper)\nendfunction()\n",
        "CMakeLists.txt": "include(cmake/{R}.cmake)\nfunction(run)\n  helper()\nendfunction()\n",
    }, "run", "helper"),
    "r-source": ({
        "R/{A}.R": "helper <- function() 1\n",
        "R/{B}.R": "helper <- function() 2\n",
        "R/main.R": 'source("{R}.R")\nrun <- function() helper()\n',
    }, "run", "helper"),
    "erlang-include": ({
        "src/{A}.hrl": "helper() -> 1.\n",
        "src/{B}.hrl": "helper() -> 2.\n",
        "src/main.erl": '-module(main).\n-include("{R}.hrl").\nrun() -> helper().\n',
    }, "main:run", "helper"),
    "powershell-dot-source": ({
        "s/{A}.ps1": "function Get-Helper { 1 }\n",
        "s/{B}.ps1": "function Get-Helper { 2 }\n",
        "s/main.ps1": ". ./{R}.ps1\nfunction Invoke-Run { Get-Helper }\n",
    }, "Invoke-Run", "Get-Helper"),
    "starlark-load": ({
        "pkg/{A}.bzl": "def helper():\n    return 1\n",
        "pkg/{B}.bzl": "def helper():\n    return 2\n",
        "BUILD.bazel": 'load("//pkg:{R}.bzl", "helper")\ndef run():\n    helper()\n',
    }, "run", "helper"),
}


def fill(files, reached):
    # The fixtures hold braces of their own: only the three marks are replaced.
    def sub(text):
        return text.replace("{A}", "a").replace("{B}", "b").replace("{R}", reached)
    return {sub(rel): sub(text) for rel, text in files.items()}


@pytest.mark.parametrize("case", sorted(REACH))
def test_a_reached_file_binds_its_names_to_its_own_callables(tmp_path, case):
    files, caller, callee = REACH[case]
    for reached in ("a", "b"):
        root = write(tmp_path / reached, fill(files, reached))
        got = [e for e in edges(root) if e[0] == caller]
        assert len(got) == 1, (reached, got)
        _, where, name, confidence = got[0]
        assert name == callee and confidence == "high", (reached, got)
        # The file of the reached name, never its namesake: a path component
        # or the file's stem is the reached mark.
        assert reached in os.path.splitext(where)[0].split(os.sep), (reached, where)
    empty = {rel.replace("{A}", "c"): "" for rel in files if "{A}" in rel}
    root = write(tmp_path / "c", {**fill(files, "c"), **empty})
    assert not [e for e in edges(root) if e[0] == caller and e[3] == "high"]


# C and C++: the header only declares the function; it is reached at its
# definition with external linkage, never at a `static` namesake of another
# translation unit. A file that includes nothing gets no certain edge to
# the static one either.
DECLARED = {
    "c": {
        "t/util.h": "int helper(void);\n",
        "t/util.c": '#include "util.h"\nint helper(void) { return 1; }\n',
        "t/main.c": '#include "util.h"\nint main(void) { return helper(); }\n',
        "t/zz.c": "static int helper(void) { return 2; }\nint zz(void) { return helper(); }\n",
        "t/bare.c": "int bare(void) { return helper(); }\n",
    },
    "cpp": {
        "t/util.hpp": "int helper();\n",
        "t/util.cpp": '#include "util.hpp"\nint helper() { return 1; }\n',
        "t/main.cpp": '#include "util.hpp"\nint main() { return helper(); }\n',
        "t/zz.cpp": "static int helper() { return 2; }\nint zz() { return helper(); }\n",
        "t/bare.cpp": "int bare() { return helper(); }\n",
    },
}


@pytest.mark.parametrize("language", sorted(DECLARED))
def test_a_declared_function_is_reached_at_its_external_definition(tmp_path, language):
    got = edges(write(tmp_path, DECLARED[language]))
    ext = ".c" if language == "c" else ".cpp"
    assert ("main", "t/util" + ext, "helper", "high") in got
    assert not any(e[1] == "t/zz" + ext and e[0] != "zz" for e in got), got
    assert not any(e[0] == "bare" and e[3] == "high" for e in got), got


def test_a_static_definition_alone_is_no_target_of_a_declaration(tmp_path):
    # The header announces a function whose only body in the tree is static
    # to another file: the call has no certain target.
    got = edges(write(tmp_path, {
        "t/util.h": "int helper(void);\n",
        "t/main.c": '#include "util.h"\nint main(void) { return helper(); }\n',
        "t/zz.c": "static int helper(void) { return 2; }\nint zz(void) { return helper(); }\n",
    }))
    assert not any(e[0] == "main" and e[3] == "high" for e in got), got


# Python: a class imported by name is built by its own constructor; one
# imported from a module outside the tree is no class of the tree.
@pytest.mark.parametrize("files, expected", [
    pytest.param({
        "pkg/__init__.py": "",
        "pkg/a.py": "class C:\n    def __init__(self):\n        pass\n",
        "pkg/b.py": "class C:\n    def __init__(self):\n        pass\n",
        "main.py": "from pkg.b import C\n\ndef run():\n    C()\n",
    }, [("main.run", "pkg/b.py", "pkg.b.C.__init__", "high")], id="imported-class"),
    pytest.param({
        "pkg/__init__.py": "",
        "pkg/a.py": "class C:\n    def __init__(self):\n        pass\n",
        "pkg/b.py": "class C:\n    def __init__(self):\n        pass\n",
        "main.py": "from pkg.a import C as Made\n\ndef run():\n    Made()\n",
    }, [("main.run", "pkg/a.py", "pkg.a.C.__init__", "high")], id="aliased-class"),
    pytest.param({
        "pkg/__init__.py": "",
        "pkg/b.py": "class TextWrapper:\n    def __init__(self):\n        pass\n",
        "main.py": "from textwrap import TextWrapper\n\ndef run():\n    TextWrapper()\n",
    }, [("main.run", "pkg/b.py", "pkg.b.TextWrapper.__init__", "medium")], id="class-from-outside-the-tree"),
    pytest.param({
        "pkg/__init__.py": "from .impl import C\n",
        "pkg/impl.py": "class C:\n    def __init__(self):\n        pass\n",
        "main.py": "from pkg import C\n\ndef run():\n    C()\n",
    }, [("main.run", "pkg/impl.py", "pkg.impl.C.__init__", "high")], id="control-package-re-export"),
    pytest.param({
        "Pkg/__init__.py": "",
        "Pkg/a.py": "class C:\n    def __init__(self):\n        pass\n\ndef helper():\n    pass\n",
        "Pkg/main.py": "from pkg.a import C, helper\n\ndef run():\n    C()\n    helper()\n",
    }, [("Pkg.main.run", "Pkg/a.py", "Pkg.a.C.__init__", "high"),
        ("Pkg.main.run", "Pkg/a.py", "Pkg.a.helper", "high")],
        id="control-package-folder-in-other-letter-case"),
])
def test_a_constructor_call_follows_the_import(tmp_path, files, expected):
    assert edges(write(tmp_path, files)) == expected


# Relative imports of several languages in one tree, analysed from every
# spelling of its path: the same edges each time.
SPELLED = {
    "src/x/schemas.ts": 'export function string() { return "x"; }\n',
    "src/y/schemas.ts": 'export function string() { return "y"; }\n',
    "src/main.ts": 'import { string } from "./x/schemas";\nexport function main() { return string(); }\n',
    "src/lib/a.js": "function format(x) { return x; }\nmodule.exports = { format };\n",
    "src/lib/b.js": "function format(x) { return x; }\nmodule.exports = { format };\n",
    "src/lib/main.js": 'const { format } = require("../lib/a");\nfunction entry() { return format(1); }\n',
    "src/c/util.h": "int helper(void);\n",
    "src/c/util.c": '#include "util.h"\nint helper(void) { return 1; }\n',
    "src/c/main.c": '#include "../c/util.h"\nint cmain(void) { return helper(); }\n',
    "src/c/zz.c": "static int helper(void) { return 2; }\n",
    "src/rb/a.rb": "def greet\n  1\nend\n",
    "src/rb/b.rb": "def greet\n  2\nend\n",
    "src/rb/main.rb": "require_relative './a'\ndef rmain\n  greet()\nend\n",
    "src/py/__init__.py": "",
    "src/py/a.py": "def work():\n    pass\n",
    "src/py/b.py": "def work():\n    pass\n",
    "src/py/main.py": "from .a import work\n\ndef pmain():\n    work()\n",
}
SPELLED_EXPECTED = [
    ("cmain", "c/util.c", "helper", "high"),
    ("entry", "lib/a.js", "format", "high"),
    ("main", "x/schemas.ts", "string", "high"),
    ("py.main.pmain", "py/a.py", "py.a.work", "high"),
    ("rmain", "rb/a.rb", "greet", "high"),
]


def test_the_spelling_of_the_input_path_changes_no_edge(tmp_path, monkeypatch):
    project = write(tmp_path / "proj", SPELLED)
    src, link = project / "src", tmp_path / "link"
    os.symlink(src, link)
    # (working directory, the input as typed, where the sources lie as seen through it)
    spellings = [
        (project, ".", src), (project, "./src", src), (project, "src", src), (project, "./src/", src),
        (tmp_path, "proj/src", src), (tmp_path, str(src), src), (src / "x", "..", src),
        (src / "x", "../../src", src), (tmp_path, "link", link), (tmp_path, str(link), link),
    ]
    for cwd, typed, seen in spellings:
        monkeypatch.chdir(cwd)
        assert edges(typed, root=seen) == SPELLED_EXPECTED, (str(cwd), typed)


def test_a_package_folder_keeps_its_name_however_its_path_is_typed(tmp_path, monkeypatch):
    # The folder analysed is itself a package: its absolute imports name its own
    # modules from inside it too, never the namesake of a folder below it.
    pkg = write(tmp_path / "proj", {
        "pkg/__init__.py": "",
        "pkg/sub.py": "def f():\n    pass\n",
        "pkg/main.py": "from pkg.sub import f\n\ndef run():\n    f()\n",
        "pkg/vendor/sub.py": "def f():\n    pass\n",
    }) / "pkg"
    os.symlink(pkg, tmp_path / "link")
    spellings = [
        (pkg, "."), (pkg, "./"), (pkg / "vendor", ".."), (pkg.parent, "pkg"), (pkg.parent, "./pkg"),
        (tmp_path, str(pkg)), (tmp_path, "link"), (tmp_path, str(tmp_path / "link")),
    ]
    for cwd, typed in spellings:
        monkeypatch.chdir(cwd)
        assert edges(typed) == [("pkg.main.run", "sub.py", "pkg.sub.f", "high")], (str(cwd), typed)


def test_each_program_of_a_tree_reaches_its_own_header_and_definitions(tmp_path):
    # Two versions of one library side by side: each includes its own
    # header (found by name, as with an include path) and is linked to its
    # own definitions; the two platform files of one version are equally
    # near, and both stay candidates.
    files = {}
    for v in ("v2", "v3"):
        files.update({
            f"{v}/include/lib.h": "int alloc_block(int n);\nint os_page(void);\n",
            f"{v}/src/alloc.c": '#include "lib.h"\nint alloc_block(int n) { return n; }\n',
            f"{v}/src/main.c": f'#include "lib.h"\nint main_{v}(void) {{ return alloc_block(os_page()); }}\n',
            f"{v}/src/prim/unix.c": '#include "lib.h"\nint os_page(void) { return 4096; }\n',
            f"{v}/src/prim/windows.c": '#include "lib.h"\nint os_page(void) { return 4096; }\n',
        })
    got = edges(write(tmp_path, files))
    assert got == [
        ("main_v2", "v2/src/alloc.c", "alloc_block", "high"),
        ("main_v2", "v2/src/prim/unix.c", "os_page", "medium"),
        ("main_v2", "v2/src/prim/windows.c", "os_page", "medium"),
        ("main_v3", "v3/src/alloc.c", "alloc_block", "high"),
        ("main_v3", "v3/src/prim/unix.c", "os_page", "medium"),
        ("main_v3", "v3/src/prim/windows.c", "os_page", "medium"),
    ]


def test_a_file_calls_its_own_definition_before_another_files(tmp_path):
    # Both branches of a conditional define the static function in the
    # calling file; another file's external namesake is no candidate.
    got = edges(write(tmp_path, {
        "a/free.c": "static void stat_free(int p);\n"
                    "void free_local(int p) { stat_free(p); }\n"
                    "#if STATS\nstatic void stat_free(int p) { }\n#else\nstatic void stat_free(int p) { }\n#endif\n",
        "b/free.c": "void stat_free(int p) { }\n",
    }))
    assert not [e for e in got if e[0] == "free_local" and e[1] == "b/free.c"], got


# Per language: a file that imports the module `app/users` (as the language
# writes it) and calls its helper, with the helper defined by a file named
# users in the folder `{D}` and by a namesake in other/. A module path is
# matched against the files of the tree, below the input root: a tree that
# is itself checked out as `app/` holds no app/users, whatever its path says.
BELOW_ROOT = {
    "ruby-require": ({
        "main.rb": "require 'app/users'\ndef run\n  helper()\nend\n",
        "{D}users.rb": "def helper\n  1\nend\n",
        "other/users.rb": "def helper\n  2\nend\n",
    }, "run", "helper"),
    "python-absolute-import": ({
        "main.py": "from app.users import helper\ndef run():\n    return helper()\n",
        "{D}__init__.py": "",
        "{D}users.py": "def helper():\n    return 1\n",
        "other/users.py": "def helper():\n    return 2\n",
    }, "main.run", "app.users.helper"),
    "lua-require": ({
        "main.lua": "local u = require('app.users')\nfunction run()\n  return helper()\nend\n",
        "{D}users.lua": "function helper()\n  return 1\nend\n",
        "other/users.lua": "function helper()\n  return 2\nend\n",
    }, "run", "helper"),
    "c-include-path": ({
        "main.c": '#include "app/users.h"\nint run(void) { return helper(); }\n',
        "{D}users.h": "static inline int helper(void) { return 1; }\n",
        "other/users.h": "static inline int helper(void) { return 2; }\n",
    }, "run", "helper"),
}


@pytest.mark.parametrize("case", sorted(BELOW_ROOT))
def test_a_module_path_names_files_below_the_input_root_only(tmp_path, case):
    files, caller, callee = BELOW_ROOT[case]
    users = next(rel for rel in files if rel.startswith("{D}users"))

    def tree(root, folder):
        # A package initialiser is written only for the folder below the root.
        return write(root, {rel.replace("{D}", folder): text for rel, text in files.items()
                            if folder or not rel.startswith("{D}__init__")})

    # The tree is the same, checked out plainly or as a folder named like
    # the import's head (also a level deeper, as app/app): the same edges,
    # and none certain to the users file that the checkout's name would make
    # app/users.
    plain = edges(tree(tmp_path / "plain", ""))
    for checkout in (tmp_path / "app", tmp_path / "deep" / "app" / "app"):
        got = edges(tree(checkout, ""))
        assert got == plain, checkout
        assert not [e for e in got if e[1] == users.replace("{D}", "") and e[3] == "high"], checkout
    # Control: the folder app/ below the root is what the import names.
    below = edges(tree(tmp_path / "below", "app/"))
    assert [e for e in below if e[0] == caller] == [(caller, users.replace("{D}", "app/"), callee, "high")]


@pytest.mark.parametrize("case", ["lua-require", "c-include-path", "ruby-require"])
def test_a_file_given_as_its_own_input_is_no_module_of_its_folder(tmp_path, case):
    # Given alone beside the rest of the tree, app/users is the input
    # `users`: the folder that holds it lies above that input.
    files, caller, _ = BELOW_ROOT[case]
    placed = {("src/" + rel if rel.startswith("main") else rel.replace("{D}", "app/")): text
              for rel, text in files.items()}
    write(tmp_path, placed)
    users = next(rel for rel in placed if rel.startswith("app/users"))
    doc = json.loads(vux.analyze([str(tmp_path / users), str(tmp_path / "src"), str(tmp_path / "other")],
                                 entry_nodes=False).to_json())
    files_, callables = doc["files"], doc["callables"]
    reached = sorted((os.path.relpath(files_[callables[e["dst"]]["file"]]["path"], tmp_path), e["confidence"])
                     for e in doc["edges"] if callables[e["src"]]["qualified_name"] == caller)
    assert (users, "high") not in reached, reached
