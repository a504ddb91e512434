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


# --- Another file's `static` is never what a declaration stands for ---

# util.h declares make_name; crs.c includes it and keeps a `static` one of
# its own; conversion.c, another translation unit, calls make_name. Each row
# has a control: the static's own file still reaches its static.
OTHER_UNIT = {
    # No definition other files may link to: the call reaches none.
    "declared-only": ({}, []),
    # An external definition in the tree is the one, alone and high.
    "with-external": ({"other.c": "int make_name(int a) { return a + 1; }\n"},
                      [("conv", "other.c", "make_name", "high")]),
    # The caller includes no header at all: no namesake reaches the static.
    "no-include": ({"conversion.c": "int conv(void) { return make_name(7); }\n"}, []),
    # A file that includes the static's file is of its translation unit.
    "includes-the-unit": ({"conversion.c": '#include "crs.c"\nint conv(void) { return make_name(7); }\n'},
                          [("conv", "crs.c", "make_name", "high")]),
}


@pytest.mark.parametrize("case", sorted(OTHER_UNIT))
def test_a_declaration_never_stands_for_another_files_static(tmp_path, case):
    extra, expected = OTHER_UNIT[case]
    files = {
        "util.h": "int make_name(int);\n",
        "crs.c": '#include "util.h"\nstatic int make_name(int a) { return a; }\nint crs(void) { return make_name(1); }\n',
        "conversion.c": '#include "util.h"\nint conv(void) { return make_name(7); }\n',
        **extra,
    }
    got = edges(write(tmp_path, files))
    assert ("crs", "crs.c", "make_name", "high") in got, got
    assert [e for e in got if e[0] == "conv"] == expected, got


# --- Namespace macros and `using namespace` lines ---

# oputils.hpp declares createParam inside a namespace a macro opens;
# oputils.cpp defines it under the same macro after a `using namespace`
# line; factory.cpp has a `static` namesake and may include nothing.
def macro_namespace_tree(open_, factory_include):
    return {
        "op/oputils.hpp": f"{open_}\nnamespace operation {{\nint createParam(int code);\n}}\nNS_END\n",
        "op/oputils.cpp": f'#include "oputils.hpp"\n{open_}\nusing namespace internal;\nnamespace operation {{\n'
                          "int createParam(int code) { return code; }\n}\nNS_END\n",
        "op/conversion.cpp": f'#include "oputils.hpp"\n{open_}\nnamespace operation {{\n'
                             "int convert() { return createParam(7); }\n}\nNS_END\n",
        "op/factory.cpp": f"{factory_include}static int createParam(int code) {{ return -code; }}\n"
                          "int make() { return createParam(1); }\n",
    }


@pytest.mark.parametrize("open_", ["NS_START", "NS_START namespace outer {", "BEGIN_NS(outer)"],
                         ids=["macro-line", "macro-and-namespace", "macro-call"])
@pytest.mark.parametrize("factory_include", ["", '#include "oputils.hpp"\n'], ids=["includes-nothing", "includes"])
def test_namespace_macros_keep_a_declaration_with_its_definition(tmp_path, open_, factory_include):
    if open_ == "NS_START namespace outer {":
        files = macro_namespace_tree("NS_START", factory_include)
        files = {k: v.replace("NS_START\nnamespace operation {", "NS_START namespace operation {") for k, v in files.items()}
    else:
        files = macro_namespace_tree(open_, factory_include)
    got = edges(write(tmp_path, files))
    assert [e for e in got if e[0] == "operation::convert"] == [
        ("operation::convert", "op/oputils.cpp", "operation::createParam", "high")], got
    # Control: the factory's own call reaches its static.
    assert ("make", "op/factory.cpp", "createParam", "high") in got, got


# --- Out-of-line template members ---

@pytest.mark.parametrize("impl", [
    "template <typename D> void Chol<D>::analyze(int) {}\n",
    "template <typename D>\nvoid Chol<D>::analyze(int n) { (void)n; }\n",
])
def test_an_out_of_line_template_member_stands_for_its_declaration(tmp_path, impl):
    got = edges(write(tmp_path, {
        "la/chol.h": "template <typename D> class Chol {\n public:\n  void compute(int a) { analyze(a); }\n"
                     "  void analyze(int);\n  void reset() { clear(); }\n  void clear() {}\n};\n",
        "la/chol_impl.h": impl,
        "la/cholesky.h": '#include "chol.h"\n#include "chol_impl.h"\n',
    }))
    assert ("Chol::compute", "la/chol_impl.h", "Chol<D>::analyze", "high") in got, got
    # Control: a member defined in the body is reached as before.
    assert ("Chol::reset", "la/chol.h", "Chol::clear", "high") in got, got


# --- Overloads by argument count ---

# A header declares overloads that its source file defines; a call reaches
# those its arguments fit, the one alone when exactly one fits. The
# definitions (what the calls reach once the declarations pair with them)
# leave out the defaults their declarations give, so a definition takes up to
# its parameters' count; a variadic one, any number more.
OVERLOADS = "int make(int a);\nint make(int a, int b);\nint make(int a, int b, int c, int d = 0);\nint log(const char* f, ...);\n"
OVERLOAD_DEFS = ("int make(int a) { return a; }\nint make(int a, int b) { return b; }\n"
                 "int make(int a, int b, int c, int d) { return d; }\nint log(const char* f, ...) { return 0; }\n")


@pytest.mark.parametrize("call, lines", [
    ("make(1)", [1, 2, 3]),
    ("make(1, 2)", [2, 3]),
    ("make(1, 2, 3)", [3]),
    ("make(1, 2, 3, 4)", [3]),
    ("log(\"x\")", [4]),
    ("log(\"x\", 1, 2)", [4]),
    # None fits: every overload, as without the rule.
    ("make(1, 2, 3, 4, 5)", [1, 2, 3]),
])
def test_a_call_reaches_the_overloads_its_arguments_fit(tmp_path, call, lines):
    root = write(tmp_path, {
        "ns/api.h": "namespace api {\n" + OVERLOADS + "}\n",
        "ns/api.cc": '#include "api.h"\nnamespace api {\n' + OVERLOAD_DEFS + "}\n",
        "ns/use.cc": '#include "api.h"\nnamespace api {\nint use() { return ' + call + "; }\n}\n",
        "ns/qual.cc": '#include "api.h"\nint qual() { return api::' + call + "; }\n",
    })
    doc = json.loads(vux.analyze(str(root), entry_nodes=False).to_json())
    cs = doc["callables"]
    for caller in ("api::use", "qual"):
        reached = sorted(cs[e["dst"]]["start_line"] - 2 for e in doc["edges"] if cs[e["src"]]["qualified_name"] == caller)
        assert reached == lines, (caller, reached)
    bands = {e["confidence"] for e in doc["edges"] if cs[e["src"]]["qualified_name"] == "api::use"}
    assert bands == ({"high"} if len(lines) == 1 else {"medium"})


def test_declared_overloads_without_definitions_fit_by_their_defaults(tmp_path):
    # A library's header alone: its declarations say how few arguments each
    # overload takes.
    root = write(tmp_path, {
        "lib/api.hpp": "int open_it(int a);\nint open_it(int a, int b, int c = 0);\n",
        "lib/use.cc": '#include "api.hpp"\nint one() { return open_it(1); }\nint two() { return open_it(1, 2); }\n'
                      "int four() { return open_it(1, 2, 3, 4); }\n",
    })
    doc = json.loads(vux.analyze(str(root), entry_nodes=False).to_json())
    cs = doc["callables"]
    got = sorted((cs[e["src"]]["qualified_name"], cs[e["dst"]]["start_line"], e["confidence"]) for e in doc["edges"])
    assert got == [("four", 1, "medium"), ("four", 2, "medium"), ("one", 1, "high"), ("two", 2, "high")]


# --- Files compiled together: a `static` reached from its translation unit ---

# lib/hdr.h declares a static `helper`, defined in lib/impl.c; lib/user.c
# calls it through the header. The call reaches the definition only where
# some file includes both (a unity build), directly or through includes;
# lib/other.c keeps a namesake of its own, which it always reaches and
# which no call of user.c ever does.
UNIT_BASE = {
    "lib/hdr.h": "static int helper(int a);\n",
    "lib/impl.c": '#include "hdr.h"\nstatic int helper(int a) { return a; }\n',
    "lib/user.c": '#include "hdr.h"\nint use(void) { return helper(1); }\n',
    "lib/other.c": '#include "hdr.h"\nstatic int helper(int a) { return a + 1; }\nint own(void) { return helper(2); }\n',
}
UNITS = {
    # No file joins impl.c and user.c: each is a unit of its own.
    "separate-units": ({}, []),
    # A unit that holds impl.c without user.c joins nothing.
    "unit-without-the-caller": ({"lib/all.c": '#include "impl.c"\n#include "other.c"\n'}, []),
    # The unity file includes both sources.
    "unity-file": ({"lib/all.c": '#include "impl.c"\n#include "user.c"\n'},
                   [("use", "lib/impl.c", "helper", "high")]),
    # ... from another directory, through a header that includes them.
    "unity-through-a-header": ({"build/all.c": '#include "../lib/sources.h"\n',
                                "lib/sources.h": '#include "impl.c"\n#include "user.c"\n'},
                               [("use", "lib/impl.c", "helper", "high")]),
    # The caller includes the source that defines the static itself.
    "caller-includes-the-source": ({"lib/user.c": '#include "hdr.h"\n#include "impl.c"\n'
                                                  'int use(void) { return helper(1); }\n'},
                                   [("use", "lib/impl.c", "helper", "high")]),
}


@pytest.mark.parametrize("case", sorted(UNITS))
def test_a_static_is_reached_from_the_files_of_its_unit_only(tmp_path, case):
    extra, expected = UNITS[case]
    got = edges(write(tmp_path, {**UNIT_BASE, **extra}))
    # Control: a file's own static is what its own calls reach.
    assert ("own", "lib/other.c", "helper", "high") in got, got
    # Whatever the declaration stands for beside: no definition of a unit
    # the caller is not of.
    assert [e for e in got if e[0] == "use" and e[1].endswith(".c")] == expected, got


# A bare call no declaration binds: the caller reaches a namesake `static`
# of another file by name only when both are compiled in one unit.
BARE_BASE = {
    "src/common.h": "int shared_entry(void);\n",
    "src/impl.cc": '#include "common.h"\nstatic int step(int a) { return a; }\n',
    "src/user.cc": '#include "common.h"\nint use() { return step(1); }\n',
    "src/other.cc": '#include "common.h"\nstatic int step(int a) { return a * 2; }\nint own() { return step(2); }\n',
}


@pytest.mark.parametrize("unity, expected", [
    ("", []),
    ('#include "impl.cc"\n#include "user.cc"\n', [("use", "src/impl.cc", "step")]),
], ids=["no-unity", "unity"])
def test_a_bare_call_reaches_a_static_of_its_unit_by_name(tmp_path, unity, expected):
    files = dict(BARE_BASE)
    if unity:
        files["src/unity.cc"] = unity
    got = edges(write(tmp_path, files))
    assert ("own", "src/other.cc", "step", "high") in got, got
    assert [e[:3] for e in got if e[0] == "use"] == expected, got



# A `static` defined in a header that includes the caller's header: the
# table layout's shape, where ot/common.hh declares the static template
# `ser`, ot/fmt1.hh's F1::subset calls it, and the header that defines it
# includes fmt1.hh. Every unit that compiles the defining file compiles
# fmt1.hh beside it, so the call reaches the definition; a file that
# includes a namesake fmt1.hh of its own directory compiles another header
# and is never reached. ctl/own.cc keeps a `static` ser of its own, which
# its own call always reaches and F1::subset never does.
SER = "template <typename It>\nstatic void ser(int c, It it) { (void)c; (void)it; }\n"
HEADER_BASE = {
    "ot/common.hh": "#pragma once\nnamespace ot {\ntemplate <typename It>\nstatic void ser(int c, It it);\n}\n",
    "ot/fmt1.hh": '#pragma once\n#include "common.hh"\nnamespace ot {\n'
                  "struct F1 {\n  bool subset(int c) { ser(c, 1); return true; }\n};\n}\n",
    "ot/gpos.cc": '#include "fmt1.hh"\nint run() { ot::F1 f; return f.subset(1); }\n',
    "ctl/own.cc": f"namespace ot {{\n{SER}int own() {{ ser(2, 3); return 0; }}\n}}\n",
}
NAMESAKE_FMT1 = "#pragma once\nnamespace ot {\nstruct G1 { int get() { return 2; } };\n}\n"
HEADER_UNITS = {
    # A header that includes the caller's header, compiled from a source.
    "defining-header-includes-the-callers": ({
        "ot/pos.hh": f'#pragma once\n#include "fmt1.hh"\nnamespace ot {{\n{SER}}}\n',
        "ot/gpos.cc": '#include "pos.hh"\nint run() { ot::F1 f; return f.subset(1); }\n',
    }, [("ot::F1::subset", "ot/pos.hh", "ot::ser", "high")]),
    # ... that no file of the tree includes (a header of the library's
    # users): wherever it is compiled, fmt1.hh is compiled with it.
    "defining-header-no-file-includes": ({
        "ot/pos.hh": f'#pragma once\n#include "fmt1.hh"\nnamespace ot {{\n{SER}}}\n',
    }, [("ot::F1::subset", "ot/pos.hh", "ot::ser", "high")]),
    # A source that includes the caller's header below its own static.
    "defining-source-includes-the-callers": ({
        "sv/single.cc": f'namespace ot {{\n{SER}}}\n#include "../ot/fmt1.hh"\n',
    }, [("ot::F1::subset", "sv/single.cc", "ot::ser", "high")]),
    # A header that includes a namesake fmt1.hh of its own directory: no
    # unit holds it beside the caller.
    "defining-header-includes-a-namesake": ({
        "other/fmt1.hh": NAMESAKE_FMT1,
        "other/pos.hh": f'#pragma once\n#include "fmt1.hh"\nnamespace ot {{\n{SER}}}\n',
        "other/main.cc": '#include "pos.hh"\nint main() { return 0; }\n',
    }, []),
    # ... likewise a source file.
    "defining-source-includes-a-namesake": ({
        "other/fmt1.hh": NAMESAKE_FMT1,
        "other/impl.cc": f'#include "fmt1.hh"\nnamespace ot {{\n{SER}}}\nint imp() {{ ot::G1 g; return g.get(); }}\n',
    }, []),
}


@pytest.mark.parametrize("case", sorted(HEADER_UNITS))
def test_a_static_in_a_header_is_reached_from_the_headers_it_includes(tmp_path, case):
    extra, expected = HEADER_UNITS[case]
    got = edges(write(tmp_path, {**HEADER_BASE, **extra}))
    assert ("ot::own", "ctl/own.cc", "ot::ser", "high") in got, got
    assert [e for e in got if e[0] == "ot::F1::subset"] == expected, got
