"""The c and objc plugins through vux.analyze: functions, prototypes and
macros, calls, #include and #import across files, and the declarations
folded into their definitions."""
import pytest

from graph_rows import analyze, edge_rows


def callables_by_file(graph):
    """{file name: [(qualified name, kind), ...]} in graph order."""
    files = {f.id: f.path.name for f in graph.files}
    out = {}
    for c in graph.callables:
        out.setdefault(files[c.file], []).append((c.qualified_name, c.kind))
    return out


def edge_pairs(graph):
    return {(r[0], r[1]) for r in edge_rows(graph)}


# --- C ---

def test_prototype_in_header_folds_into_its_definition(tmp_path):
    g = analyze(tmp_path, {
        "util.h": "int add(int a, int b);\n",
        "util.c": """\
            #include "util.h"
            int add(int a, int b) { return a + b; }
            int main(void) { return add(1, 2); }
            """,
    })
    assert callables_by_file(g) == {"util.c": [("add", "function"), ("main", "function")]}
    assert [r[:2] for r in edge_rows(g)] == [("main", "add")]


C_DEFINITION_CASES = [
    # (source, [(qualified name, attributes)]) for one c file; prototypes
    # without a definition stay as callables of their own.
    ("int main(void) { return 0; }", [("main", [])]),
    ("int main(void);\nint main(void) { return 0; }", [("main", [])]),
    ("char *dup(const char *s) { return 0; }", [("dup", [])]),
    ("char *dup(const char *s);", [("dup", [])]),
    ("char **split(char *s);", [("split", [])]),
    ("int (*fp)(int);", [("fp", [])]),
    ("static int x, y(int), z(void);", [("y", [])]),
    ("int *p; struct s { int (*run)(int); };", []),
    ("#define MAX(a, b) ((a) > (b) ? (a) : (b))\n#define ONE 1", [("MAX", ["macro"])]),
    # A function-like macro never stands for a prototype, even of a
    # function of the same name and signature.
    ("#define twice(a) ((a) * 2)\nint twice(int a) { return a * 2; }",
     [("twice", ["macro"]), ("twice", [])]),
]


@pytest.mark.parametrize("source,expected", C_DEFINITION_CASES)
def test_c_definition_forms(tmp_path, source, expected):
    g = analyze(tmp_path, {"m.c": source + "\n"})
    assert [(c.qualified_name, list(c.attributes)) for c in g.callables] == expected
    assert all(c.kind == "function" for c in g.callables)


def test_c_calls(tmp_path):
    g = analyze(tmp_path, {"m.c": """\
        struct ops { int (*run)(int); };
        int run(int x) { return x; }
        int g(int x) { return x; }
        int h(int x) { return x; }
        int use(struct ops *obj, int (*fp)(int), int x) {
          obj->run(x);
          (*fp)(x);
          return g(h(1));
        }
        """})
    pairs = edge_pairs(g)
    assert {("use", "g"), ("use", "h")} <= pairs
    # A call through a dereferenced pointer names nothing.
    assert not any(src == "use" and dst == "fp" for src, dst in pairs)


C_CALL_CASES = [
    # (statement inside a function, the external callees it names, in site order)
    ("obj.ops->run(x);", ["<external>::obj.ops::run"]),
    ("s.cb(1);", ["<external>::s::cb"]),
    ("(*fp)(x);", []),
    ("f(g(1));", ["<external>::f", "<external>::g"]),
    ("make()(x);", ["<external>::make"]),
    ("int (*local)(int) = pick(2);", ["<external>::pick"]),
]


@pytest.mark.parametrize("statement,expected", C_CALL_CASES)
def test_c_call_forms(tmp_path, statement, expected):
    g = analyze(tmp_path, {"m.c": "void use(void) {\n  " + statement + "\n}\n"}, include_external=True)
    names = {c.id: c.qualified_name for c in g.callables}
    assert [names[e.dst] for e in sorted(g.edges, key=lambda e: e.site_byte)] == expected
    assert all(names[e.src] == "use" for e in g.edges)


def test_include_reaches_a_definition_behind_its_header(tmp_path):
    # The prototype leaves lib/lib.h, which keeps a link to it, and the call
    # in main.c reaches the definition in lib.c through the include.
    g = analyze(tmp_path, {
        "lib/lib.h": "int helper(int n);\n",
        "lib/lib.c": '#include "lib.h"\nint helper(int n) { return n; }\n',
        "main.c": '#include <stdio.h>\n#include "lib/lib.h"\nint main(void) { return helper(1); }\n',
    })
    assert callables_by_file(g) == {"lib.c": [("helper", "function")], "main.c": [("main", "function")]}
    rows = edge_rows(g)
    assert [r[:2] for r in rows] == [("main", "helper")]
    assert rows[0][4].startswith("cross-file")


def test_two_definitions_in_other_files_leave_the_prototype(tmp_path):
    g = analyze(tmp_path, {
        "api.h": "void go(void);\n",
        "a.c": "void go(void) {}\n",
        "b.c": "void go(void) {}\n",
    })
    assert callables_by_file(g) == {
        "a.c": [("go", "function")], "api.h": [("go", "function")], "b.c": [("go", "function")]}


# --- Objective-C ---

CANVAS = """\
    #import <Foundation/Foundation.h>
    #import "Palette.h"
    @interface Canvas : NSObject
    - (void)draw;
    - (void)reload;
    + (instancetype)sharedInstance;
    - (id)init;
    - (id)initWithFrame:(int)frame color:(int)color;
    @end
    @implementation Canvas
    - (void)draw { [self reload]; }
    - (void)reload { }
    + (instancetype)sharedInstance { return nil; }
    - (id)init { return self; }
    - (id)initWithFrame:(int)frame color:(int)color { return [self init]; }
    char *dup_name(const char *s) { return 0; }
    @end
    @protocol Tappable
    - (void)tap;
    @end
    """


def test_objc_class_methods_and_messages(tmp_path):
    g = analyze(tmp_path, {"Canvas.m": CANVAS})
    # Each declaration of the interface folds into its definition; a method
    # is named by its first selector piece.
    assert callables_by_file(g) == {"Canvas.m": [
        ("Canvas::draw", "method"),
        ("Canvas::reload", "method"),
        ("Canvas::sharedInstance", "method"),
        ("Canvas::init", "constructor"),
        ("Canvas::initWithFrame", "method"),
        ("dup_name", "function"),
        ("tap", "method"),
    ]}
    pairs = edge_pairs(g)
    assert ("Canvas::draw", "Canvas::reload") in pairs
    assert ("Canvas::initWithFrame", "Canvas::init") in pairs


def test_objc_import_reaches_another_file(tmp_path):
    # #import goes through the include path: the message in App.m reaches
    # the method of the imported file.
    g = analyze(tmp_path, {
        "Engine.m": "@implementation Engine\n- (void)ignite { }\n@end\n",
        "App.m": '#import "Engine.m"\n@implementation App\n- (void)run { [engine ignite]; }\n@end\n',
    })
    rows = edge_rows(g)
    assert [r[:2] for r in rows] == [("App::run", "Engine::ignite")]


def test_prototypes_in_two_headers_both_fold(tmp_path):
    # Each header loses its prototype; a caller that includes either one
    # still reaches the definition.
    g = analyze(tmp_path, {
        "a.h": "int add(int a, int b);\n",
        "b.h": "int add(int x, int y); /* again */\n",
        "add.c": "int add(int a, int b) { return a + b; }\n",
        "use.c": '#include "b.h"\nint twice(int n) { return add(n, n); }\n',
    })
    assert callables_by_file(g) == {"add.c": [("add", "function")], "use.c": [("twice", "function")]}
    assert [r[:2] for r in edge_rows(g)] == [("twice", "add")]
