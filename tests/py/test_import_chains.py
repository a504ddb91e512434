"""What an imported name reaches when the module it is imported from only
passes it on (a package's initialiser, a barrel file), when a module has a
stub beside its code, and when a name is defined inside a function.

Every tree carries a control: the edge a right resolution must still make,
so no case passes by resolving nothing."""

import pytest

from graph_rows import analyze, edge_rows


def targets(tmp_path, files, caller):
    """(callee, the callee's file below the tree, confidence) of each edge out
    of `caller`, by qualified name."""
    doc = analyze(tmp_path, files).to_dict()
    paths = {key: f["path"] for key, f in doc["files"].items()}
    out = set()
    for e in doc["edges"]:
        if doc["callables"][e["src"]]["qualified_name"] != caller:
            continue
        dst = doc["callables"][e["dst"]]
        out.add((dst["qualified_name"], paths[dst["file"]].split("proj/")[-1], e["confidence"]))
    return out


# A package that passes `Column` on through two modules, while a testing
# helper elsewhere in it holds a function of the same name.
COLUMN_PACKAGE = {
    "pkg/__init__.py": "from .schema import Column as Column\n",
    "pkg/schema.py": "from .sql.schema import Column as Column\n",
    "pkg/sql/__init__.py": "",
    "pkg/sql/schema.py": """\
        class Column:
            def __init__(self, name):
                self.name = name
        """,
    "pkg/testing/__init__.py": "",
    "pkg/testing/schema.py": """\
        def Column(*a, **kw):
            return None
        """,
}

PYTHON_CHAINS = {
    "through two modules, a namesake elsewhere": (
        COLUMN_PACKAGE,
        "from pkg import Column\n\ndef build():\n    return Column('x')\n",
        {("pkg.sql.schema.Column.__init__", "pkg/sql/schema.py", "high")},
    ),
    "a relative import inside the package": (
        {**COLUMN_PACKAGE, "pkg/use.py": "from .schema import Column\n\ndef build():\n    return Column('x')\n"},
        None,
        {("pkg.sql.schema.Column.__init__", "pkg/sql/schema.py", "high")},
    ),
    "a function passed on by a star import": (
        {
            "lib/__init__.py": "from .core import *\n",
            "lib/core.py": "def helper(x):\n    return x\n",
            "other/__init__.py": "",
            "other/tools.py": "def helper(x):\n    return -x\n",
        },
        "from lib import helper\n\ndef build():\n    return helper(1)\n",
        {("lib.core.helper", "lib/core.py", "high")},
    ),
    "a renamed import along the chain": (
        {
            "lib/__init__.py": "from ._impl import _make as make\n",
            "lib/_impl.py": "def _make(x):\n    return x\n",
            "other.py": "def make(x):\n    return -x\n",
        },
        "from lib import make\n\ndef build():\n    return make(1)\n",
        {("lib._impl._make", "lib/_impl.py", "high")},
    ),
    # Controls: a module that defines the name itself, and a chain that ends
    # nowhere (the package names a module outside the tree), where the name
    # alone is all there is to go on.
    "the module defines the name itself": (
        {
            "lib/__init__.py": "def helper(x):\n    return x\n",
            "other.py": "def helper(x):\n    return -x\n",
        },
        "from lib import helper\n\ndef build():\n    return helper(1)\n",
        {("lib.__init__.helper", "lib/__init__.py", "high")},
    ),
    "a chain that ends outside the tree": (
        {
            "lib/__init__.py": "from external.things import helper\n",
            "other.py": "def helper(x):\n    return -x\n",
        },
        "from lib import helper\n\ndef build():\n    return helper(1)\n",
        {("other.helper", "other.py", "medium")},
    ),
}


@pytest.mark.parametrize("label", list(PYTHON_CHAINS))
def test_python_import_follows_the_names_a_module_passes_on(tmp_path, label):
    files, use, expected = PYTHON_CHAINS[label]
    files = dict(files)
    caller = "pkg.use.build" if use is None else "use.build"
    if use is not None:
        files["use.py"] = use
    assert targets(tmp_path, files, caller) == expected, label


def test_a_cycle_of_modules_passing_a_name_on_ends(tmp_path):
    # Two modules that each import the name from the other define it nowhere:
    # the chain ends, and the name is left as before (the run finishes).
    files = {
        "lib/__init__.py": "from .a import helper\n",
        "lib/a.py": "from .b import helper\n",
        "lib/b.py": "from .a import helper\n\ndef other(x):\n    return x\n",
        "use.py": "from lib import helper\nfrom lib.b import other\n\ndef build():\n    helper(1)\n    return other(2)\n",
    }
    assert ("lib.b.other", "lib/b.py", "high") in targets(tmp_path, files, "use.build")


JS_CHAINS = {
    "a named re-export": (
        {
            "src/index.js": "export { parse } from './parse';\n",
            "src/parse.js": "export function parse(x) { return x; }\n",
            "test/helpers.js": "export function parse(x) { return -x; }\n",
        },
        "import { parse } from './src/index';\nexport function main() { return parse(1); }\n",
        {("parse", "src/parse.js", "high")},
    ),
    "a renamed re-export": (
        {
            "src/index.js": "export { parseImpl as parse } from './impl';\n",
            "src/impl.js": "export function parseImpl(x) { return x; }\n",
            "test/helpers.js": "export function parse(x) { return -x; }\n",
        },
        "import { parse } from './src/index';\nexport function main() { return parse(1); }\n",
        {("parseImpl", "src/impl.js", "high")},
    ),
    "a star re-export through two barrels": (
        {
            "src/index.js": "export * from './inner/index';\n",
            "src/inner/index.js": "export * from './parse';\n",
            "src/inner/parse.js": "export function parse(x) { return x; }\n",
            "test/helpers.js": "export function parse(x) { return -x; }\n",
        },
        "import { parse } from './src/index';\nexport function main() { return parse(1); }\n",
        {("parse", "src/inner/parse.js", "high")},
    ),
    "an import passed on by an export list": (
        {
            "src/index.js": "import { parse } from './parse';\nexport { parse };\n",
            "src/parse.js": "export function parse(x) { return x; }\n",
            "test/helpers.js": "export function parse(x) { return -x; }\n",
        },
        "import { parse } from './src/index';\nexport function main() { return parse(1); }\n",
        {("parse", "src/parse.js", "high")},
    ),
    # Control: the barrel defines the function itself.
    "the barrel defines it": (
        {
            "src/index.js": "export function parse(x) { return x; }\n",
            "test/helpers.js": "export function parse(x) { return -x; }\n",
        },
        "import { parse } from './src/index';\nexport function main() { return parse(1); }\n",
        {("parse", "src/index.js", "high")},
    ),
}


@pytest.mark.parametrize("label", list(JS_CHAINS))
def test_javascript_import_follows_reexports(tmp_path, label):
    files, use, expected = JS_CHAINS[label]
    files = {**files, "main.js": use}
    assert targets(tmp_path, files, "main") == expected, label


def test_typescript_barrel_reexport(tmp_path):
    files = {
        "src/index.ts": "export { load } from './load';\nexport * from './save';\n",
        "src/load.ts": "export function load(p: string): string { return p; }\n",
        "src/save.ts": "export function save(p: string): string { return p; }\n",
        "spec/fakes.ts": "export function load(p: string): string { return ''; }\n"
        "export function save(p: string): string { return ''; }\n",
        "main.ts": "import { load, save } from './src/index';\n"
        "export function main(): string { return load('a') + save('b'); }\n",
    }
    assert targets(tmp_path, files, "main") == {
        ("load", "src/load.ts", "high"),
        ("save", "src/save.ts", "high"),
    }


# A module with a stub beside it: the code's function is the one that runs.
STUBS = {
    "code and stub": (
        {
            "conv.py": "def default_if_none(value, default=None):\n    return default if value is None else value\n",
            "conv.pyi": "from typing import overload\n@overload\ndef default_if_none(value: int) -> int: ...\n"
            "@overload\ndef default_if_none(value: None, default: int) -> int: ...\n",
        },
        {("conv.default_if_none", "conv.py", "high")},
    ),
    # Control: a stub alone (a compiled module's) is what the call reaches.
    "a stub alone": (
        {"fast.pyi": "def default_if_none(value: int) -> int: ...\n"},
        {("fast.default_if_none", "fast.pyi", "high")},
    ),
}


@pytest.mark.parametrize("label", list(STUBS))
def test_a_call_reaches_the_code_before_its_stub(tmp_path, label):
    files, expected = STUBS[label]
    module = "conv" if "conv.py" in files else "fast"
    files = {**files, "use.py": f"from {module} import default_if_none\n\ndef run():\n    return default_if_none(1)\n"}
    assert targets(tmp_path, files, "use.run") == expected, label


def test_a_stub_declares_what_its_code_lacks(tmp_path):
    # The code defines `a` and passes `b` on from a compiled module; the stub
    # declares both. `a` reaches the code, `b` the stub.
    files = {
        "m.py": "from _m import b\n\ndef a(x):\n    return x\n",
        "m.pyi": "def a(x: int) -> int: ...\ndef b(x: int) -> int: ...\n",
        "use.py": "from m import a, b\n\ndef run():\n    return a(1) + b(2)\n",
    }
    assert targets(tmp_path, files, "use.run") == {("m.a", "m.py", "high"), ("m.b", "m.pyi", "high")}


# Definitions local to a function.
NESTED = {
    "m.py": """\
        def outer():
            def helper():
                return 1
            return helper()

        def other():
            return helper()

        def factory():
            class Local:
                def go(self):
                    return self.step()

                def step(self):
                    return 1
            return Local()
        """,
    "concrete.py": """\
        class MyDialect:
            @classmethod
            def get_cls(cls, u):
                return cls
        """,
    "test_other.py": """\
        def test_nested():
            def get_cls(u):
                return u
            return get_cls(1)
        """,
    "use.py": """\
        import concrete
        from m import helper

        def run(u):
            return concrete.MyDialect.get_cls(u)

        def bare():
            return helper()
        """,
    # A nested function stored on the object: a call through the object
    # reaches it, wherever the call is written.
    "r.py": """\
        class Renderer:
            def __init__(self):
                def _repr(v):
                    return repr(v)
                self._repr = _repr

            def __call__(self, v):
                return self._repr(v)
        """,
    "test_a.py": """\
        class TestA:
            def test_one(self):
                class CommonBase:
                    def boring(self):
                        return 1
                class Tab(CommonBase):
                    pass
                return Tab().boring()
        """,
    "test_b.py": """\
        class TestB:
            def test_two(self):
                class CommonBase:
                    def boring(self):
                        return 2
                class Tab(CommonBase):
                    pass
                return Tab.boring()
        """,
}


def test_a_definition_inside_a_function_is_named_only_inside_it(tmp_path):
    rows = {(src, dst) for src, dst, *_ in edge_rows(analyze(tmp_path, NESTED))}
    # Controls: a nested function called where it is defined, and a method
    # reached through its class.
    assert ("m.outer", "m.outer.helper") in rows
    assert ("test_other.test_nested", "test_other.test_nested.get_cls") in rows
    assert ("use.run", "concrete.MyDialect.get_cls") in rows
    assert ("m.factory.Local.go", "m.factory.Local.step") in rows
    assert ("r.Renderer.__call__", "r.Renderer.__init__._repr") in rows
    # Nothing outside the function that defines them reaches them.
    # (A bare call elsewhere in m.py may still name `helper`: `outer` may
    # return it, bound to a name of its own.)
    outside = {
        ("use.bare", "m.outer.helper"),
        ("use.run", "test_other.test_nested.get_cls"),
        ("test_b.TestB.test_two", "test_a.TestA.test_one.CommonBase.boring"),
        ("test_a.TestA.test_one", "test_b.TestB.test_two.CommonBase.boring"),
    }
    assert not rows & outside


def test_javascript_nested_function_is_no_bare_call_of_another_file(tmp_path):
    files = {
        "a.js": """\
            export function outer() {
              function helper() { return 1; }
              return helper();
            }
            """,
        "b.js": """\
            import { outer } from './a';
            export function other() {
              outer();
              return helper();
            }
            """,
    }
    rows = {(src, dst) for src, dst, *_ in edge_rows(analyze(tmp_path, files))}
    assert ("outer", "helper") in rows
    assert ("other", "outer") in rows
    assert ("other", "helper") not in rows
