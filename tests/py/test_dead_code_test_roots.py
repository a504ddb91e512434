"""Which callables dead-code analysis takes for tests: those the runners
collect (test functions of test files, test methods of their test classes
and of test-case classes), a parametrized test too; a test name anywhere
else is an ordinary callable. And a stub's declarations are never findings.

Each tree holds an orphan that must stay a finding, so no case passes by
marking nothing."""

import pytest

import vux
from test_dead_code import marks, write

LIBRARY = {
    "lib/__init__.py": "",
    # A lexer's method whose name starts like a test's, and a probe whose
    # `test_connection` is its own API: neither is a test, so what only they
    # call is as dead as they are.
    "lib/lexer.py": """\
        class Token:
            def test_any(self, *kinds):
                return any(k for k in kinds)
        """,
    "lib/probe.py": """\
        class Probe:
            def test_connection(self):
                return self._ping()

            def _ping(self):
                return 1
        """,
    "lib/core.py": """\
        def plain_helper():
            return 1

        def param_helper():
            return 2

        def case_helper():
            return 3

        def orphan():
            return 4
        """,
    "tests/test_core.py": """\
        import pytest
        from lib.core import plain_helper, param_helper

        def test_plain():
            assert plain_helper() == 1

        @pytest.mark.parametrize("x", [1, 2])
        def test_param(x):
            assert param_helper() == 2
        """,
    # A test-case class in a module that no test-file rule names (a web
    # framework's app/tests.py): the runner collects it by its base.
    "app/tests.py": """\
        import unittest
        from lib.core import case_helper

        class CoreChecks(unittest.TestCase):
            def setUp(self):
                self.x = 1

            def test_case_helper(self):
                self.assertEqual(case_helper(), 3)
        """,
}


def test_tests_are_what_the_runners_collect(tmp_path):
    found = marks(vux.analyze(str(write(tmp_path, LIBRARY)), dead_code=True, dead_code_confidence="low"))
    # Not tests: reported, and so is what only they call.
    for name in ["lib.lexer.Token.test_any", "lib.probe.Probe.test_connection", "lib.probe.Probe._ping"]:
        assert found[name] is not None, name
    # Tests, and code only tests reach: live without --include-tests.
    for name in [
        "lib.core.plain_helper",
        "lib.core.param_helper",
        "lib.core.case_helper",
        "test_core.test_plain",
        "test_core.test_param",
        "tests.CoreChecks.test_case_helper",
        "tests.CoreChecks.setUp",
    ]:
        assert found[name] is None, name
    assert found["lib.core.orphan"] is not None


def test_a_parametrized_test_is_a_test(tmp_path):
    # With --include-tests, what only tests reach is reported: a parametrized
    # test's callee as much as a plain test's.
    graph = vux.analyze(str(write(tmp_path, LIBRARY)), dead_code=True, dead_code_confidence="low", include_tests=True)
    found = marks(graph)
    assert found["lib.core.plain_helper"] is not None
    assert found["lib.core.param_helper"] is not None
    assert found["lib.core.case_helper"] is not None


def test_test_roles_follow_the_runners(tmp_path):
    doc = vux.analyze(str(write(tmp_path, LIBRARY))).to_dict()
    roles = {c["qualified_name"]: c.get("test_role") for c in doc["callables"].values()}
    assert roles["test_core.test_plain"] == "case"
    assert roles["tests.CoreChecks.test_case_helper"] == "case"
    assert roles["lib.lexer.Token.test_any"] is None
    assert roles["lib.probe.Probe.test_connection"] is None


# What the tests call lives in a library module, where a finding is reported.
HELPERS = {
    "lib/__init__.py": "",
    "lib/helpers.py": """\
        def helper_one():
            return 1

        def helper_two():
            return 2

        def orphan():
            return 3
        """,
}


@pytest.mark.parametrize(
    "path, test",
    [
        ("test_mod.py", True),
        ("mod_test.py", True),
        ("conftest.py", True),
        ("tests/helpers.py", True),
        ("lib/mod.py", False),
    ],
)
def test_a_test_function_counts_in_a_test_file_only(tmp_path, path, test):
    files = {**HELPERS, path: "from lib.helpers import helper_one\n\ndef test_thing():\n    return helper_one()\n"}
    found = marks(vux.analyze(str(write(tmp_path, files)), dead_code=True, dead_code_confidence="low"))
    # A test is a root; elsewhere the function is an unreferenced one.
    [thing] = [name for name in found if name.endswith(".test_thing")]
    assert (found[thing] is None) == test, found
    assert found["lib.helpers.orphan"] is not None


def test_methods_of_a_test_class_only(tmp_path):
    files = {
        **HELPERS,
        "tests/test_mod.py": """\
            from lib.helpers import helper_one, helper_two

            class TestThing:
                def test_one(self):
                    return helper_one()

            class Fixtures:
                def test_two(self):
                    return helper_two()
            """,
    }
    found = marks(vux.analyze(str(write(tmp_path, files)), dead_code=True, dead_code_confidence="low"))
    assert found["lib.helpers.helper_one"] is None
    assert found["lib.helpers.helper_two"] is not None
    assert found["lib.helpers.orphan"] is not None


def test_a_stub_declaration_is_never_dead_code(tmp_path):
    files = {
        "conv.py": "def used(x):\n    return x\n\ndef orphan(x):\n    return x\n",
        "conv.pyi": "def used(x: int) -> int: ...\ndef orphan(x: int) -> int: ...\ndef compiled(x: int) -> int: ...\n",
        "main.py": "from conv import used\n\nif __name__ == '__main__':\n    used(1)\n",
    }
    doc = vux.analyze(str(write(tmp_path, files)), dead_code=True, dead_code_confidence="low").to_dict()
    paths = {key: f["path"] for key, f in doc["files"].items()}
    by_file = {}
    for c in doc["callables"].values():
        by_file.setdefault(paths[c["file"]].rsplit("/", 1)[-1], {})[c["qualified_name"]] = c.get("unreferenced")
    # The stub's three declarations, one of them with no code at all: none is
    # a finding. The code's orphan is.
    assert by_file["conv.pyi"] == {"conv.used": None, "conv.orphan": None, "conv.compiled": None}
    assert by_file["conv.py"]["conv.used"] is None
    assert by_file["conv.py"]["conv.orphan"] is not None
