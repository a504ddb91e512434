"""Dead-code analysis on methods reached by name or through a typed field:
method handles looked up by a literal or a built name, a name built into a
variable before the look-up reads it, and a call on a field whose declared
type tells which method it runs.

Each tree holds an orphan beside the live shape: the orphan must stay a
finding, so no case passes by marking nothing.
"""

import textwrap

import pytest

import vux
from test_dead_code import marks, write
from test_dead_code_live_shapes import by_suffix


def bands(tmp_path, files: dict, names) -> dict:
    root = write(tmp_path, files)
    found = marks(vux.analyze(str(root), dead_code=True, dead_code_confidence="low"))
    return {name: by_suffix(found, name) for name in names}


# A class whose methods are looked up in `main` by name, written whole or
# built at run time; `unboxInt`, `boxInt`, `zeroInt`, `ignore` and `size`
# are reached only through them.
CONVERSIONS = """\
import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.MethodType;

public class Conv {{
  private static final MethodHandles.Lookup L = MethodHandles.lookup();
  private static int unboxInt(Integer x) {{ return x; }}
  private static Integer boxInt(int x) {{ return x; }}
  private static int zeroInt() {{ return 0; }}
  private static void ignore(Object x) {{}}
  private int size() {{ return 0; }}
  private static int orphanInt() {{ return 1; }}

  public static void main(String[] args) throws Exception {{
    MethodType t = MethodType.methodType(int.class);
    String kind = args[0];
    {lookup}
  }}
}}
"""

# The look-up in `main`, and the methods it leaves off the high band.
LOOKUPS = {
    "findStatic with a literal name": ('MethodHandle h = L.findStatic(Conv.class, "ignore", t);', ["Conv.ignore"]),
    "findVirtual with a literal name": ('MethodHandle h = L.findVirtual(Conv.class, "size", t);', ["Conv.size"]),
    "getDeclaredMethod with a literal name": ('Conv.class.getDeclaredMethod("zeroInt");', ["Conv.zeroInt"]),
    "findStatic with a joined name": (
        'MethodHandle h = L.findStatic(Conv.class, "unbox" + kind, t);',
        ["Conv.unboxInt"],
    ),
    "findVirtual with a joined name": ('MethodHandle h = L.findVirtual(Conv.class, "si" + kind, t);', ["Conv.size"]),
    "findSpecial with a joined name": (
        'MethodHandle h = L.findSpecial(Conv.class, "ign" + kind, t, Conv.class);',
        ["Conv.ignore"],
    ),
    "a name built into a local": (
        'String name = "box" + kind;\n    MethodHandle h = L.findStatic(Conv.class, name, t);',
        ["Conv.boxInt"],
    ),
    "a name assigned to a local": (
        'String name;\n    name = "zero" + kind;\n    MethodHandle h = L.findStatic(Conv.class, name, t);',
        ["Conv.zeroInt"],
    ),
}
ALL_REACHED_BY_NAME = ["Conv.unboxInt", "Conv.boxInt", "Conv.zeroInt", "Conv.ignore", "Conv.size"]


@pytest.mark.parametrize("label", list(LOOKUPS))
def test_a_method_handle_looked_up_by_name_is_no_sure_finding(tmp_path, label):
    lookup, named = LOOKUPS[label]
    found = bands(tmp_path, {"Conv.java": CONVERSIONS.format(lookup=lookup)}, ALL_REACHED_BY_NAME + ["orphanInt"])
    assert {name: found[name] for name in named} == {name: "medium" for name in named}, (label, found)
    others = [name for name in ALL_REACHED_BY_NAME if name not in named]
    assert {name: found[name] for name in others} == {name: "high" for name in others}, (label, found)
    assert found["orphanInt"] == "high"


# A method handle looked up by a name the file does not write out may be any
# method of the file; a name held by another look-up, or by a variable that a
# built name settles, keeps the rest a finding, and so does another file.
UNSEEN_NAMES = {
    "a name joined without a leading literal": ('MethodHandle h = L.findStatic(Conv.class, kind + "Int", t);', True),
    "a name computed by a call": ('MethodHandle h = L.findVirtual(Conv.class, kind.trim(), t);', True),
    "a variable no built name reaches": ('String name = args[1];\n    L.findStatic(Conv.class, name, t);', True),
    "a parameter handed on": ("L.findSpecial(Conv.class, kind, t, Conv.class);", True),
    "reflection by a variable name": ("Conv.class.getDeclaredMethod(kind);", False),
    "a variable a built name settles": ('String name = "box" + kind;\n    L.findStatic(Conv.class, name, t);', False),
}


@pytest.mark.parametrize("label", list(UNSEEN_NAMES))
def test_a_method_handle_looked_up_by_an_unseen_name_may_be_any_method(tmp_path, label):
    lookup, any_method = UNSEEN_NAMES[label]
    other = "public class Other {\n  private static void orphan() {}\n}\n"
    found = bands(
        tmp_path,
        {"Conv.java": CONVERSIONS.format(lookup=lookup), "Other.java": other},
        ["Conv.orphanInt", "Conv.unboxInt", "Other.orphan"],
    )
    band = "medium" if any_method else "high"
    assert found == {"Conv.orphanInt": band, "Conv.unboxInt": band, "Other.orphan": "high"}, label


def test_a_name_looked_up_in_another_file_lowers_only_its_namesakes(tmp_path):
    # The look-up on Conv says nothing of Other's methods, but the string
    # writes the name `ignore`: a method of that name anywhere is no sure
    # finding. A method whose name it does not write stays one.
    lookup = 'MethodHandle h = L.findStatic(Conv.class, "ignore", t);'
    other = "public class Other {\n  private static void ignore() {}\n  private static void boxer() {}\n}\n"
    found = bands(
        tmp_path,
        {"Conv.java": CONVERSIONS.format(lookup=lookup), "Other.java": other},
        ["Conv.ignore", "Other.ignore", "Other.boxer"],
    )
    assert found == {"Conv.ignore": "medium", "Other.ignore": "medium", "Other.boxer": "high"}


def test_a_name_given_to_a_field_finder_still_names_its_namesakes(tmp_path):
    # findGetter and findVarHandle take a field's name, so they are no
    # look-up of a method; yet the names they are given are written in the
    # file, whole or as the literal a built name starts with, and a method
    # of such a name may be looked up where the analysis cannot see.
    lookup = (
        'L.findGetter(Conv.class, "unbox" + kind, int.class);\n'
        '    L.findVarHandle(Conv.class, "box" + kind, int.class);\n'
        '    L.findStaticGetter(Conv.class, "ignore", int.class);'
    )
    found = bands(
        tmp_path,
        {"Conv.java": CONVERSIONS.format(lookup=lookup)},
        ["Conv.unboxInt", "Conv.boxInt", "Conv.ignore", "Conv.zeroInt"],
    )
    assert found == {"Conv.unboxInt": "medium", "Conv.boxInt": "medium", "Conv.ignore": "medium", "Conv.zeroInt": "high"}


def test_a_name_built_into_a_field_reaches_the_lookup(tmp_path):
    source = CONVERSIONS.format(lookup="MethodHandle h = L.findStatic(Conv.class, NAME, t);").replace(
        "  private static final MethodHandles.Lookup L",
        '  private static final String NAME = "unbox" + System.getProperty("k");\n'
        "  private static final MethodHandles.Lookup L",
    )
    found = bands(tmp_path, {"Conv.java": source}, ["Conv.unboxInt", "Conv.boxInt"])
    assert found == {"Conv.unboxInt": "medium", "Conv.boxInt": "high"}


# The same shape in Python: the name is built into a variable, then handed
# to getattr. A variable holding a whole literal lowers nothing; a prefix the
# look-up reads names its family in every file, one it does not read only in
# its own file.
BUILT_INTO_A_VARIABLE = {
    "a local": (
        """\
        name = '_handle_' + kind
        getattr(self, name)()
        """,
        "medium",
    ),
    "an attribute of self": (
        """\
        self.name = '_handle_' + kind
        getattr(self, self.name)()
        """,
        "medium",
    ),
    "a whole literal": (
        """\
        name = '_handle_'
        getattr(self, name + kind)()
        """,
        "high",
    ),
    # A name built where no look-up reads it is still a family of names the
    # file builds: it is no sure finding in that file, and only there.
    "a variable the look-up does not read": (
        """\
        name = '_handle_' + kind
        getattr(self, other)()
        """,
        ("medium", "high"),
    ),
    "added to what the variable held": (
        """\
        name = 'x'
        name += '_handle_' + kind
        getattr(self, name)()
        """,
        ("medium", "high"),
    ),
}


@pytest.mark.parametrize("label", list(BUILT_INTO_A_VARIABLE))
def test_a_name_built_into_a_variable_before_getattr(tmp_path, label):
    body, band = BUILT_INTO_A_VARIABLE[label]
    source = (
        "def main():\n"
        "    Gen().run('text')\n"
        "\n"
        "class Gen:\n"
        "    def run(self, kind, other=None):\n"
        + "".join("        " + line.strip() + "\n" for line in body.strip().splitlines())
        + "\n"
        "    def _handle_text(self):\n"
        "        pass\n"
        "\n"
        "    def _hand_made(self):\n"
        "        pass\n"
    )
    found = bands(
        tmp_path,
        {"m.py": source, "other.py": "def _handle_elsewhere():\n    pass\n"},
        ["Gen._handle_text", "Gen._hand_made", "other._handle_elsewhere"],
    )
    here, elsewhere = band if isinstance(band, tuple) else (band, band)
    assert found == {"Gen._handle_text": here, "Gen._hand_made": "high", "other._handle_elsewhere": elsewhere}, label


# A helper builds the name from what its caller hands it, then looks it up:
# the literal a call of it hands over in that place starts the names, in
# every file, with what the helper writes after it. Each helper beside a
# literal handed in another place, which names nothing.
HANDED_TO_A_BUILDER = {
    "a %-format into a variable": """\
        def dispatch_method(self, basename, arg):
            method_name = '%s_%s' % (basename, arg.__class__.__name__)
            if hasattr(self, method_name):
                return getattr(self, method_name)(arg)
        """,
    "a sum handed straight over": """\
        def dispatch_method(self, basename, arg):
            return getattr(self, basename + '_' + type(arg).__name__)(arg)
        """,
    "an f-string": """\
        def dispatch_method(self, basename, arg):
            return getattr(self, f"{basename}_{type(arg).__name__}")(arg)
        """,
}


@pytest.mark.parametrize("apart", [False, True], ids=["callers beside the helper", "callers in another file"])
@pytest.mark.parametrize("label", list(HANDED_TO_A_BUILDER))
def test_a_literal_handed_to_a_function_that_builds_the_name(tmp_path, label, apart):
    callers = textwrap.dedent("""\
        class QExpr:
            def _eval_commutator(self, other):
                return dispatch_method(self, '_eval_commutator', other)

            def _eval_other(self, other):
                return dispatch_method('_eval_anti', self, other)
        """)
    helper = textwrap.dedent(HANDED_TO_A_BUILDER[label])
    files = ({"helper.py": helper, "qexpr.py": "from helper import dispatch_method\n\n\n" + callers} if apart
             else {"qexpr.py": helper + "\n\n" + callers})
    ops = """\
        from qexpr import QExpr


        class JxOp(QExpr):
            def _eval_commutator_JyOp(self, other):
                return 1

            def _eval_commutatorless(self):
                return 2

            def _eval_anti_JyOp(self, other):
                return 3


        def main():
            JxOp()._eval_commutator(None)
            JxOp()._eval_other(None)
        """
    found = bands(tmp_path, {**files, "ops.py": ops},
                  ["JxOp._eval_commutator_JyOp", "JxOp._eval_commutatorless", "JxOp._eval_anti_JyOp"])
    assert found == {"JxOp._eval_commutator_JyOp": "medium", "JxOp._eval_commutatorless": "high",
                     "JxOp._eval_anti_JyOp": "high"}, label


# The other spellings of a name built for a look-up: the literal reaches the
# builder by keyword, through a format method, or through a constant of the
# module. Each row is the helper, the call that hands the literal over, the
# method the built name reaches and its band; every tree holds an orphan of
# the same family, `_orphan_alpha`, which must stay high. The rows marked
# "control" hand the literal where no built name starts with it.
DISPATCH = """\
    class Disp:
{helper}

        def run(self, kind):
            {call}

        def {method}(self):
            return 1

        def _orphan_alpha(self):
            return 2


    def main():
        Disp().run('alpha')
    """
KEYWORD_HELPER = """\
    def _call(self, prefix, name):
        return getattr(self, prefix + name)()"""
FORMAT_HELPER = """\
    def _call(self, basename, name):
        return getattr(self, '{}_{}'.format(basename, name))()"""
SPELLINGS = {
    "prefix by keyword": (KEYWORD_HELPER, "return self._call(prefix='_kw_', name=kind)", "_kw_alpha", "medium"),
    "control: the literal by keyword to the other parameter":
        (KEYWORD_HELPER, "return self._call(name='_kw_', prefix=kind)", "_kw_alpha", "high"),
    "prefix by keyword, the other argument first":
        (KEYWORD_HELPER, "return self._call(name=kind, prefix='_kw_')", "_kw_alpha", "medium"),
    "a format method on the literal":
        ("", "return getattr(self, '_fm_{}'.format(kind))()", "_fm_alpha", "medium"),
    "a format method into a variable":
        ("", "method = '_fm_{}'.format(kind)\n            return getattr(self, method)()", "_fm_alpha", "medium"),
    "a helper that formats its parameter":
        (FORMAT_HELPER, "return self._call('_fb', kind)", "_fb_alpha", "medium"),
    "control: a format method outside any look-up":
        ("", "return print('_fx_{}'.format(kind))", "_fx_alpha", "high"),
}


@pytest.mark.parametrize("label", list(SPELLINGS))
def test_a_name_built_for_a_lookup_in_its_other_spellings(tmp_path, label):
    helper, call, method, band = SPELLINGS[label]
    text = DISPATCH.format(helper=textwrap.indent(textwrap.dedent(helper), " " * 8) if helper else " " * 8 + "pass",
                           call=call, method=method)
    found = bands(tmp_path, {"m.py": text}, [f"Disp.{method}", "Disp._orphan_alpha"])
    assert found == {f"Disp.{method}": band, "Disp._orphan_alpha": "high"}, label


# A module's constant leads the name (`PREFIX + name`), straight into the
# look-up or through a variable; a constant no look-up reads leaves its
# family high.
CONSTANT_LEADS = {
    "straight into the look-up": ("return getattr(self, PREFIX + name)()", "medium"),
    "through a variable": ("method = PREFIX + name\n                return getattr(self, method)()", "medium"),
    "control: another constant leads": ("return getattr(self, OTHER + name)()", "high"),
}


@pytest.mark.parametrize("label", list(CONSTANT_LEADS))
def test_a_module_constant_leads_the_built_name(tmp_path, label):
    body, band = CONSTANT_LEADS[label]
    text = f"""\
        PREFIX = '_pre_'
        OTHER = '_oth_'


        class Disp:
            def run(self, name):
                {body}

            def _pre_alpha(self):
                return 1

            def _orphan_alpha(self):
                return 2


        def main():
            Disp().run('alpha')
        """
    found = bands(tmp_path, {"m.py": text}, ["Disp._pre_alpha", "Disp._orphan_alpha"])
    assert found == {"Disp._pre_alpha": band, "Disp._orphan_alpha": "high"}, label


# A name-building helper in one file and a class in another whose method
# hands `dispatch` the arguments given: the bands of the name the literal
# starts and of one it does not.
def keyword_dispatch_bands(tmp_path, arguments):
    helper = """\
        def dispatch(obj, prefix, name):
            return getattr(obj, prefix + name)()
        """
    user = f"""\
        from helper import dispatch


        def wrap(x, y=None):
            return x


        class Disp:
            def run(self, kind):
                return dispatch(self, {arguments})

            def _kw_alpha(self):
                return 1

            def _orphan_alpha(self):
                return 2


        def main():
            Disp().run('alpha')
        """
    return bands(tmp_path, {"helper.py": helper, "user.py": user}, ["Disp._kw_alpha", "Disp._orphan_alpha"])


# The helper in another file, the prefix handed by keyword: the names of
# the file the literal is handed in start with it; handed to a parameter
# of another name, they do not.
@pytest.mark.parametrize("keyword,band", [("prefix", "medium"), ("name", "high")])
def test_a_keyword_handed_to_a_builder_of_another_file(tmp_path, keyword, band):
    other = "name" if keyword == "prefix" else "prefix"
    found = keyword_dispatch_bands(tmp_path, f"{keyword}='_kw_', {other}=kind")
    assert found == {"Disp._kw_alpha": band, "Disp._orphan_alpha": "high"}, keyword


# Where the keyword's value is read: in parentheses, after another keyword,
# or not a literal at all (a literal inside the value's call is handed to
# that call, not to the builder).
KEYWORD_VALUES = {
    "in parentheses": ("prefix=(('_kw_')), name=kind", "medium"),
    "after another keyword": ("name=kind, prefix='_kw_'", "medium"),
    "after a keyword of a call": ("name=wrap(kind, y=1), prefix='_kw_'", "medium"),
    "control: a call's literal": ("prefix=wrap('_kw_'), name=kind", "high"),
    "control: the other parameter in parentheses": ("name=('_kw_'), prefix=kind", "high"),
}


@pytest.mark.parametrize("label", list(KEYWORD_VALUES))
def test_a_keyword_value_handed_to_a_builder_of_another_file(tmp_path, label):
    arguments, band = KEYWORD_VALUES[label]
    found = keyword_dispatch_bands(tmp_path, arguments)
    assert found == {"Disp._kw_alpha": band, "Disp._orphan_alpha": "high"}, label


# --- Calls on a typed field ---

# `size` on a field declared as Core runs Core.size: Other.size, which no
# one calls, stays a finding, and the call has one callee.
TYPED_FIELD = """\
class Core {
  int size() { return 0; }
  int orphan() { return 1; }
}
class Other {
  int size() { return 2; }
}
public class Main {
  private final Core core = new Core();
  public static void main(String[] args) { new Main().run(); }
  void run() { core.size(); }
  void later() { Other core = new Other(); }
}
"""


def test_a_call_on_a_typed_field_reaches_its_type_only(tmp_path):
    root = write(tmp_path, {"Main.java": TYPED_FIELD})
    graph = vux.analyze(str(root))
    # A local of the same name in another method does not retype the field.
    assert [c.qualified_name for c in graph.callees_of("Main.run")] == ["Core.size"]
    found = bands(tmp_path, {}, ["Core.size", "Core.orphan", "Other.size"])
    # Other.size stays a finding, at medium: its name is written at the call.
    assert found == {"Core.size": None, "Core.orphan": "high", "Other.size": "medium"}


def test_a_local_shadows_a_field_of_the_same_name(tmp_path):
    source = TYPED_FIELD.replace(
        "void run() { core.size(); }", "void run() { Other core = new Other(); core.size(); }"
    )
    graph = vux.analyze(str(write(tmp_path, {"Main.java": source})))
    assert [c.qualified_name for c in graph.callees_of("Main.run")] == ["Other.size"]


def test_a_field_declared_below_its_use_types_it(tmp_path):
    source = TYPED_FIELD.replace("  private final Core core = new Core();\n", "").replace(
        "  void later()", "  private Core core;\n  void later()"
    )
    graph = vux.analyze(str(write(tmp_path, {"Main.java": source})))
    assert [c.qualified_name for c in graph.callees_of("Main.run")] == ["Core.size"]


def test_a_local_is_read_in_its_own_function_in_other_languages_too(tmp_path):
    # The same look-up serves every language whose bindings are not scoped
    # by declarators: a later function's variable of the same name does not
    # retype this one's.
    source = """\
class A:
    def run(self):
        pass

class B:
    def run(self):
        pass

def f():
    x = A()
    x.run()

def g():
    x = B()
"""
    graph = vux.analyze(str(write(tmp_path, {"m.py": source})))
    assert [c.qualified_name for c in graph.callees_of("m.f")] == ["m.A.run"]


def test_a_call_through_this_on_a_typed_field(tmp_path):
    source = TYPED_FIELD.replace("void run() { core.size(); }", "void run() { this.core.size(); }")
    graph = vux.analyze(str(write(tmp_path, {"Main.java": source})))
    assert [c.qualified_name for c in graph.callees_of("Main.run")] == ["Core.size"]


# The literal keeps its place among the arguments whatever the arguments
# before it hold: a call of their own, nested calls, a keyword after it.
@pytest.mark.parametrize("first", ["self", "wrap(self)", "wrap(wrap(self), 'x')", "(self)"])
def test_a_literal_handed_to_a_builder_of_another_file_after_a_call(tmp_path, first):
    helper = """\
        def dispatch(obj, basename, arg=None):
            return getattr(obj, basename + '_' + arg)()
        """
    user = f"""\
        from helper import dispatch


        def wrap(x, y=None):
            return x


        class Disp:
            def run(self, kind):
                return dispatch({first}, '_ev', arg=kind)

            def _ev_alpha(self):
                return 1

            def _orphan_alpha(self):
                return 2


        def main():
            Disp().run('alpha')
        """
    found = bands(tmp_path, {"helper.py": helper, "user.py": user}, ["Disp._ev_alpha", "Disp._orphan_alpha"])
    assert found == {"Disp._ev_alpha": "medium", "Disp._orphan_alpha": "high"}, first


# Python methods looked up by a name built from a prefix that the look-up
# reads from elsewhere: a class attribute, or a parameter handed on through
# a second helper whose default is the literal. Each class keeps an orphan
# that stays a sure finding.
PREFIXED_LOOKUPS = """\
class Attr:
    PREFIX = "_do_"

    def run(self, name):
        return getattr(self, self.PREFIX + name)()

    def _do_start(self):
        return 1

    def _orphan_a(self):
        return 0


def _lookup(obj, name, prefix):
    return getattr(obj, prefix + name)


def _relay(obj, name, prefix="_two_"):
    return _lookup(obj, name, prefix=prefix)


class Relayed:
    def run(self, name):
        return _relay(self, name)()

    def _two_go(self):
        return 3

    def _orphan_c(self):
        return 0


class Literal:
    def run(self, name):
        return getattr(self, "_lit_" + name)()

    def _lit_x(self):
        return 4

    def _orphan_d(self):
        return 0


if __name__ == "__main__":
    Attr().run("start")
    Relayed().run("go")
    Literal().run("x")
"""


def test_a_prefix_held_elsewhere_still_names_the_methods_looked_up(tmp_path):
    found = bands(
        tmp_path,
        {"handlers.py": PREFIXED_LOOKUPS},
        ["_do_start", "_two_go", "_lit_x", "_orphan_a", "_orphan_c", "_orphan_d"],
    )
    assert found == {
        "_do_start": "medium",
        "_two_go": "medium",
        "_lit_x": "medium",
        "_orphan_a": "high",
        "_orphan_c": "high",
        "_orphan_d": "high",
    }


def test_a_prefix_imported_from_another_module_names_the_methods_looked_up(tmp_path):
    files = {
        "app/__init__.py": "",
        "app/names.py": 'PREFIX = "_cmd_"\n',
        "app/handlers.py": """\
            from app.names import PREFIX


            class Commands:
                def run(self, name):
                    return getattr(self, PREFIX + name)()

                def _cmd_stop(self):
                    return 2

                def _orphan(self):
                    return 0
            """,
        "main.py": 'from app.handlers import Commands\n\nif __name__ == "__main__":\n    Commands().run("stop")\n',
    }
    found = bands(tmp_path, files, ["_cmd_stop", "_orphan"])
    assert found == {"_cmd_stop": "medium", "_orphan": "high"}
