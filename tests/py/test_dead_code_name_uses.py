"""The high band of dead-code findings holds only callables whose name the
project writes nowhere else: where a name is used, however the call graph
missed the use, the finding stays but drops to medium.

Each tree holds the live shapes beside orphans whose names are used nowhere:
the orphans must stay high, so no case passes by lowering everything.
"""

import pytest

import vux
from test_dead_code import write


def bands(root) -> dict:
    graph = vux.analyze(str(root), dead_code=True, dead_code_confidence="low")
    return {(c.qualified_name, c.start_line): c.unreferenced for c in graph.callables if not c.synthetic}


PYTHON = {
    "pkg/__init__.py": "",
    # A setter reached by an augmented assignment through its property.
    "pkg/setter.py": """\
        class Logger:
            def __init__(self):
                self._lv = 0

            @property
            def _level(self):
                return self._lv

            @_level.setter
            def _level(self, v):
                self._lv = v

            def bump(self):
                self._level += 1


        def main():
            Logger().bump()
        """,
    # A method bound to other names in its class body.
    "pkg/frozen.py": """\
        class Frozen(dict):
            def _fail(self, *args):
                raise TypeError("frozen")

            __setitem__ = __delitem__ = _fail


        def main():
            Frozen()
        """,
    # A method handed over through the type of an instance.
    "pkg/server.py": """\
        import threading


        class Server:
            def _serve(self):
                pass

            def start(self):
                threading.Thread(target=type(self)._serve, args=(self,)).start()


        def main():
            Server().start()
        """,
    # A call on an expression, with more methods of its name than the cap.
    "pkg/openers.py": "".join(
        f"class {c}:\n    def _open(self):\n        pass\n\n\n" for c in "ABCDEFG"
    )
    + "def make(o):\n    return o\n\n\ndef main(o):\n    make(o)._open()\n",
    # A conditional import with a fallback of the same name.
    "pkg/_win.py": """\
        def _stream():
            return 1
        """,
    "pkg/streams.py": """\
        import sys

        if sys.platform == "win32":
            from ._win import _stream
        else:
            def _stream():
                return 2


        def main():
            return _stream()
        """,
    "pkg/orphans.py": """\
        def _orphan():
            pass


        class Keeper:
            def _unused_method(self):
                pass


        def main():
            pass
        """,
}

RUST = {
    "Cargo.toml": '[package]\nname = "shapes"\nversion = "0.1.0"\n',
    "src/main.rs": """\
        fn helper() -> u32 {
            1
        }

        macro_rules! call_it {
            () => {
                helper()
            };
        }

        fn orphan() -> u32 {
            2
        }

        fn main() {
            let _ = call_it!();
        }
        """,
}

JAVA = {
    "Flags.java": """\
        enum StreamOpFlag {
            SIZED;

            boolean isKnown(int f) {
                return f != 0;
            }

            private boolean orphanFlag(int f) {
                return f == 0;
            }
        }

        class Main {
            public static void main(String[] args) {
                StreamOpFlag.SIZED.isKnown(1);
            }
        }
        """,
}

CSHARP = {
    "Items.cs": """\
        using System.Collections.Generic;
        using System.Linq;

        class Order
        {
            public bool IsValid { get; set; }
        }

        class Filter
        {
            private static bool IsValid(int x) { return x > 0; }

            private static bool Orphan(int x) { return x < 0; }

            public static void Main()
            {
                var items = new List<int> { 1, 2 };
                var kept = items.Where(IsValid).ToList();
            }
        }
        """,
}

# Names a string holds: a member looked up by a name built from a literal
# and handed to a constructor, and one named whole to a helper of the
# project. A string that holds more than a name names nothing.
JAVA_STRINGS = {
    "Forms.java": """\
        class Member {
            Member(Class<?> owner, String name) {}
        }

        class Forms {
            private static Object zero_I() { return 0; }
            private static Object constructorMethod(Object o) { return o; }
            private static Object orphanForm() { return 1; }
            private static void gone() {}

            static Object named(String name) { return name; }

            public static void main(String[] args) {
                char kind = args[0].charAt(0);
                new Member(Forms.class, "zero_" + kind);
                named("constructorMethod");
                System.out.println("gone is gone");
            }
        }
        """,
}

# A dotted path in a string, as a settings file names a task.
PYTHON_STRINGS = {
    "pkg/__init__.py": "",
    "pkg/tasks.py": """\
        def _cleanup():
            pass


        def _orphan_task():
            pass
        """,
    "pkg/settings.py": """\
        SCHEDULE = {"nightly": "pkg.tasks._cleanup", "note": "pkg.tasks._orphan_task is retired"}
        """,
}

# A template compiler writes the calls of the code it generates in strings;
# a name in prose, or before a '(' set apart by a space, is no such call.
PYTHON_GENERATED_CODE = {
    "pkg/__init__.py": "",
    "pkg/runtime.py": """\
        def _decorate_toplevel(fn):
            return fn


        def _pop_buffer():
            return None, None


        def _populate(ns):
            pass


        def _retired():
            pass


        def _spaced():
            pass
        """,
    "pkg/codegen.py": """\
        def write(printer, decorator, ident):
            printer.writeline("@runtime._decorate_toplevel(%s)" % decorator)
            printer.writeline("__M_buf, __M_writer = runtime._pop_buffer()")
            printer.writeline("_get_namespace(context, %r)." "_populate(_import_ns)" % ident)
            printer.writeline("# _retired is gone, and _spaced (x) is prose")
        """,
}

# Methods that only the runtime calls, as their comments say (over the
# method, naming it, or leading a file that declares native methods);
# comments that name a caller of the project, stand too far above, or lead
# a file of plain methods, say nothing.
JAVA_RUNTIME_CALLERS = {
    "Boot.java": """\
        class Boot {
            // Invoked by the VM after the module system is up.
            private static void initPhase2() {}

            /**
             * Called from native code when a callback thread attaches.
             */
            @SuppressWarnings("unchecked")
            private static void attachThread() {}

            // Called by Boot.main only.
            private static void helper() {}

            // Called by the VM once, long ago.



            private static void orphan() {}

            public static void main(String[] args) {}
        }
        """,
    "Natives.java": """\
        /**
         * The VM will invoke the initPhase1 method at start-up, and the
         * runtime calls Boot.helper(x) never.
         */
        class Natives {
            private static void initPhase1() {}

            /** Finds a library. The VM invokes this method for JNI_OnLoad. */
            private static String findLibrary(String name) { return name; }

            /** Up-call from the VM to link a constant. */
            static Object linkConstant(Object type) { return type; }

            private static void retired() {}
        }
        """,
    "Launcher.java": """\
        /*
         * These methods are called from native code.
         */
        import java.io.File;

        final class Launcher {
            static native void init();
            static void showSettings() {}
            static String makePlatformString(byte[] b) { return null; }
        }
        """,
    "Plain.java": """\
        /*
         * These methods are called from native code.
         */
        import java.io.File;

        final class Plain {
            static void plainOrphan() {}
        }
        """,
}

# The same in Python: a comment over a function, a docstring, a comment at
# the top of a body (and not over the function after it), and ordinary
# comments beside orphans.
PYTHON_RUNTIME_CALLERS = {
    "pkg/__init__.py": "",
    "pkg/hooks.py": """\
        # Called by the interpreter at exit.
        def _at_exit():
            pass


        def _on_fork():
            \"\"\"Called by the interpreter in the child process.\"\"\"


        def _reduce(x):
            # Invoked from C code when the object is pickled.
            return x


        def _after_reduce():
            pass


        # Only used in runtime checks; safe to drop once the migration is done.
        def _check():
            pass


        # Called from C++ tests only
        def _tested():
            pass


        # Used by the runtime config loader
        def _load():
            pass
        """,
    "pkg/launch.py": """\
        \"\"\"Helper functions used by the launcher script to build argv.\"\"\"
        import sys


        def _argv():
            pass
        """,
}

OPENERS = [(f"pkg.openers.{c}._open", 2 + 5 * i) for i, c in enumerate("ABCDEFG")]

# tree, the live shapes (each a finding at medium), the orphans (high), and
# where given, the band of the live shapes instead: the Java receiver's enum
# type and the C# method group's scope are read now, so those calls are
# edges and their targets no finding at all.
# A parameter, or a keyword handed on, named like a private method is a
# value, never a use of the method: those methods stay high. A member of the
# name written in a body with such a parameter still calls the method, live.
PYTHON_PARAMETERS = {
    "pkg/__init__.py": "",
    "pkg/store.py": """\
        class Store:
            def _serialize(self):
                return 1

            def _flush(self):
                return 2

            def _unused(self):
                return 3


        def save(store, _serialize=None, *, _unused=0):
            flag = bool(_serialize)
            return dump(_unused=_unused, flag=flag)


        def flush(store, _flush):
            return store._flush() if _flush else None


        def main():
            save(None)
            flush(None, True)
        """,
}


CASES = {
    "python": (
        PYTHON,
        [
            ("pkg.setter.Logger._level", 10),
            ("pkg.frozen.Frozen._fail", 2),
            ("pkg.server.Server._serve", 5),
            ("pkg._win._stream", 1),
            *OPENERS,
        ],
        [("pkg.orphans._orphan", 1), ("pkg.orphans.Keeper._unused_method", 6)],
    ),
    "rust macro body": (RUST, [("shapes::helper", 1)], [("shapes::orphan", 11)]),
    "java names in strings": (
        JAVA_STRINGS,
        [("Forms.zero_I", 6), ("Forms.constructorMethod", 7)],
        [("Forms.orphanForm", 8), ("Forms.gone", 9)],
    ),
    "java runtime callers in comments": (
        JAVA_RUNTIME_CALLERS,
        [
            ("Boot.initPhase2", 3),
            ("Boot.attachThread", 8),
            ("Natives.initPhase1", 6),
            ("Natives.findLibrary", 9),
            ("Natives.linkConstant", 12),
            ("Launcher.init", 7),
            ("Launcher.showSettings", 8),
            ("Launcher.makePlatformString", 9),
        ],
        [("Boot.helper", 12), ("Boot.orphan", 18), ("Natives.retired", 14), ("Plain.plainOrphan", 7)],
    ),
    "python runtime callers in comments": (
        PYTHON_RUNTIME_CALLERS,
        [("pkg.hooks._at_exit", 2), ("pkg.hooks._on_fork", 6), ("pkg.hooks._reduce", 10)],
        [
            ("pkg.hooks._after_reduce", 15),
            ("pkg.hooks._check", 20),
            ("pkg.hooks._tested", 25),
            ("pkg.hooks._load", 30),
            ("pkg.launch._argv", 5),
        ],
    ),
    "python dotted path in a string": (PYTHON_STRINGS, [("pkg.tasks._cleanup", 1)], [("pkg.tasks._orphan_task", 5)]),
    "python calls in generated code": (
        PYTHON_GENERATED_CODE,
        [("pkg.runtime._decorate_toplevel", 1), ("pkg.runtime._pop_buffer", 5), ("pkg.runtime._populate", 9)],
        [("pkg.runtime._retired", 13), ("pkg.runtime._spaced", 17)],
    ),
    "python parameters are values": (
        PYTHON_PARAMETERS,
        [("pkg.store.Store._flush", 5)],
        [("pkg.store.Store._serialize", 2), ("pkg.store.Store._unused", 8)],
        None,
    ),
    "java enum constant": (JAVA, [("StreamOpFlag.isKnown", 4)], [("StreamOpFlag.orphanFlag", 8)], None),
    "csharp method group": (CSHARP, [("Filter.IsValid", 11)], [("Filter.Orphan", 13)], None),
}


@pytest.mark.parametrize("case", CASES, ids=list(CASES))
def test_a_name_used_elsewhere_keeps_its_callable_out_of_the_high_band(tmp_path, case):
    files, live, orphans, *band = CASES[case]
    found = bands(write(tmp_path, files))
    live_band = band[0] if band else "medium"
    assert {shape: found.get(shape) for shape in live} == {shape: live_band for shape in live}
    assert {shape: found.get(shape) for shape in orphans} == {shape: "high" for shape in orphans}


def test_a_name_used_only_at_its_definition_and_in_its_own_body_stays_high(tmp_path):
    # The name written in the first method's body is no use of that method,
    # but may be one of the other method of the name.
    found = bands(
        write(
            tmp_path,
            {
                "app.py": """\
                    class First:
                        def _close(self):
                            self.peer._close = None


                    class Second:
                        def _close(self):
                            pass


                    def main():
                        pass
                    """
            },
        )
    )
    assert found[("app.First._close", 2)] == "high"
    assert found[("app.Second._close", 7)] == "medium"
