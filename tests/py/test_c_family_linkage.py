"""C and C++ linkage across files: a declaration that a file reaches through an
include stands for the definitions other files may link to, in C and C++
alike (through `extern "C"` and the `__cplusplus` guards of a shared header),
inside namespaces as outside; a definition that its own file keeps to itself
(`static`, an anonymous namespace) is never what it stands for, at any
confidence."""
import json
import os

import pytest

import vux
from graph_rows import write


def edges(root):
    """(caller, callee file, callee, confidence) per edge, paths relative to root."""
    doc = json.loads(vux.analyze(str(root), entry_nodes=False).to_json())
    files, callables = doc["files"], doc["callables"]

    def where(key):
        return os.path.relpath(files[callables[key]["file"]]["path"], root).replace(os.sep, "/")

    return sorted(
        (callables[e["src"]]["qualified_name"], where(e["dst"]), callables[e["dst"]]["qualified_name"],
         e["confidence"])
        for e in doc["edges"]
    )


def namesake_tree(local, scope=("namespace ns {\n", "}\n")):
    """The key-value store's shape: db/edit.cc includes util/coding.h, which
    declares GetSlice, defined in util/coding.cc; db/memtable.cc, nearer to
    the caller, has a GetSlice of its own written as `local`, which its Use
    calls."""
    open_, close = scope
    return {
        "util/coding.h": f"{open_}bool GetSlice(int* a, int* b);\n{close}",
        "util/coding.cc": f'#include "util/coding.h"\n{open_}bool GetSlice(int* a, int* b) {{ return a == b; }}\n{close}',
        "db/memtable.cc": f'{open_}{local}\nint Use() {{ return GetSlice("x"); }}\n{close}',
        "db/edit.cc": f'#include "util/coding.h"\n{open_}void Edit() {{ int a, b; GetSlice(&a, &b); }}\n{close}',
    }


# The file-local namesake, spelled the ways headers and sources write it.
LOCAL_NAMESAKES = {
    "static": "static int GetSlice(const char* p) { return 0; }",
    "static-inline": "static inline int GetSlice(const char* p) { return 0; }",
    "attribute-static": "__attribute__((unused)) static int GetSlice(const char* p) { return 0; }",
    "standard-attribute-static": "[[maybe_unused]] static int GetSlice(const char* p) { return 0; }",
    "template-static": "template <typename T> static int GetSlice(T p) { return 0; }",
    "anonymous-namespace": "namespace {\nint GetSlice(const char* p) { return 0; }\n}",
}


@pytest.mark.parametrize("scope", [("namespace ns {\n", "}\n"), ("", "")], ids=["in-namespace", "global"])
@pytest.mark.parametrize("local", sorted(LOCAL_NAMESAKES))
def test_a_declaration_reaches_the_external_definition_never_a_local_namesake(tmp_path, local, scope):
    got = edges(write(tmp_path, namesake_tree(LOCAL_NAMESAKES[local], scope)))
    prefix = "ns::" if scope[0] else ""
    callers = {src: (where, conf) for src, where, dst, conf in got if dst.endswith("GetSlice")}
    assert callers[prefix + "Edit"] == ("util/coding.cc", "high"), got
    # Control: the file's own call reaches its own function.
    assert callers[prefix + "Use"][0] == "db/memtable.cc", got
    assert [e for e in got if e[0] == prefix + "Edit"] == [
        (prefix + "Edit", "util/coding.cc", prefix + "GetSlice", "high")], got


# A C API shared by C and C++ files: the header announces it (inside
# `extern "C"` under `#ifdef __cplusplus`), a file of the other language
# defines it, a third calls it. A `static` namesake in other/ is no target.
GUARDED = ('#ifdef __cplusplus\nextern "C" {\n#endif\nvoid lib_put(int v);\n'
           '#ifdef __cplusplus\n}\n#endif\n')
ACROSS = {
    "c-calls-cpp-block": ({
        "include/lib/c.h": GUARDED,
        "db/c.cc": '#include "lib/c.h"\nextern "C" {\nvoid lib_put(int v) { (void)v; }\n}\n',
        "db/c_test.c": '#include "lib/c.h"\nint main(void) { lib_put(1); return 0; }\n',
    }, "main", "db/c.cc"),
    "c-calls-cpp-declaration": ({
        "include/lib/c.h": GUARDED,
        "db/c.cc": '#include "lib/c.h"\nextern "C" void lib_put(int v) { (void)v; }\n',
        "db/c_test.c": '#include "lib/c.h"\nint main(void) { lib_put(1); return 0; }\n',
    }, "main", "db/c.cc"),
    "cpp-calls-c": ({
        "include/lib/c.h": GUARDED,
        "lib/c.c": '#include "lib/c.h"\nvoid lib_put(int v) { (void)v; }\n',
        "app/main.cc": '#include "lib/c.h"\nnamespace app {\nvoid Run() { lib_put(1); }\n}\n',
    }, "app::Run", "lib/c.c"),
    "c-calls-objc": ({
        "include/lib/c.h": GUARDED,
        "app/tool.m": '#import <Foundation/Foundation.h>\n#include "lib/c.h"\nvoid lib_put(int v) { (void)v; }\n',
        "db/c_test.c": '#include "lib/c.h"\nint main(void) { lib_put(1); return 0; }\n',
    }, "main", "app/tool.m"),
}


@pytest.mark.parametrize("case", sorted(ACROSS))
def test_a_declaration_reaches_its_definition_in_another_language_of_the_family(tmp_path, case):
    files, caller, defined_in = ACROSS[case]
    files = {**files, "other/x.c": "static void lib_put(int v) { (void)v; }\nvoid x(void) { lib_put(2); }\n"}
    got = edges(write(tmp_path, files))
    assert (caller, defined_in, "lib_put", "high") in got, got
    assert [e for e in got if e[1] == "other/x.c"] == [("x", "other/x.c", "lib_put", "high")], got


# The header declares the function and the tree's only body of that name is
# kept to another file: linkage makes the call impossible, so it reaches
# no body of the tree at all.
LOCAL_ONLY = {
    "c": {
        "t/util.h": "int helper(void);\n",
        "t/zz.c": "static int helper(void) { return 1; }\nint zz(void) { return helper(); }\n",
        "t/main.c": '#include "util.h"\nint main(void) { return helper(); }\n',
    },
    "c-attribute": {
        "t/util.h": "int helper(void);\n",
        "t/zz.c": "__attribute__((unused)) static int helper(void) { return 1; }\nint zz(void) { return helper(); }\n",
        "t/main.c": '#include "util.h"\nint main(void) { return helper(); }\n',
    },
    "cpp-namespace": {
        "t/util.h": "namespace ns {\nint helper();\n}\n",
        "t/zz.cc": "namespace ns {\nstatic int helper() { return 1; }\nint zz() { return helper(); }\n}\n",
        "t/main.cc": '#include "util.h"\nnamespace ns {\nint main2() { return helper(); }\n}\n',
    },
}


@pytest.mark.parametrize("case", sorted(LOCAL_ONLY))
def test_a_definition_kept_to_its_file_is_no_target_of_a_declaration(tmp_path, case):
    got = edges(write(tmp_path, LOCAL_ONLY[case]))
    zz = [e for e in got if e[0].endswith("zz")]
    assert len(zz) == 1 and zz[0][2].endswith("helper") and zz[0][1].startswith("t/zz."), got
    assert not [e for e in got if e[1].startswith("t/zz.") and not e[0].endswith("zz")], got


# Where the rule must not fire: definitions other files do link to.
EXTERNAL = {
    # `static` after the name (an array parameter) or inside a longer word.
    "static-in-parameter": ({
        "t/util.h": "int sum(int a[static 4]);\nstatic_count count_all(void);\n",
        "t/util.c": '#include "util.h"\nint sum(int a[static 4]) { return a[0]; }\n'
                    'static_count count_all(void) { return 0; }\n',
        "t/main.c": '#include "util.h"\nint main(void) { int a[4]; count_all(); return sum(a); }\n',
    }, [("main", "t/util.c", "sum", "high"), ("main", "t/util.c", "count_all", "high")]),
    # A static member function is the class's: its header reaches it (by
    # its owner, at the band a call through a class name has).
    "static-member": ({
        "t/w.h": "namespace ns {\nclass W {\n public:\n  static int count() { return 1; }\n};\n}\n",
        "t/main.cc": '#include "w.h"\nnamespace ns {\nint Run() { return W::count(); }\n}\n',
    }, [("ns::Run", "t/w.h", "ns::W::count", "medium")]),
    # Headers that one source file includes share its translation unit: a
    # header's static function is reached from another header of it.
    "static-in-a-shared-header": ({
        "k/tree.c": '#include "tree_exp.h"\n#include "tree_plugin.h"\n',
        "k/tree_exp.h": "static void report(int r) { (void)r; }\n",
        "k/tree_plugin.h": "static void report(int r);\nvoid deferred(int r) { report(r); }\n",
    }, [("deferred", "k/tree_exp.h", "report", "high")]),
    # `static` in one branch of a conditional head, in a file that includes
    # the header declaring the function: it is what the header announces.
    "static-in-one-branch": ({
        "d/ix.h": "void set_drop(int a);\n",
        "d/ix_main.c": '#include "ix.h"\n#ifdef CONFIG_DCB\nvoid set_drop(int a)\n#else\n'
                       'static void set_drop(int a)\n#endif\n{ (void)a; }\nvoid up(int a) { set_drop(a); }\n',
        "d/ix_dcb.c": '#include "ix.h"\nvoid dcb(int a) { set_drop(a); }\n',
    }, [("dcb", "d/ix_main.c", "set_drop", "high"), ("up", "d/ix_main.c", "set_drop", "high")]),
    # The same qualified name without `static`: reached.
    "namespace-external": ({
        "t/util.h": "namespace ns {\nint helper();\n}\n",
        "t/util.cc": '#include "util.h"\nnamespace ns {\nint helper() { return 1; }\n}\n',
        "t/main.cc": '#include "util.h"\nnamespace ns {\nint Run() { return helper(); }\n}\n',
    }, [("ns::Run", "t/util.cc", "ns::helper", "high")]),
}


@pytest.mark.parametrize("case", sorted(EXTERNAL))
def test_a_definition_other_files_link_to_is_reached(tmp_path, case):
    files, expected = EXTERNAL[case]
    got = edges(write(tmp_path, files))
    for edge in expected:
        assert edge in got, got
