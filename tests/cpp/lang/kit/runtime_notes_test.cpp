#include "lang/kit/runtime_notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/parser.h"
#include "lang/plugin.h"

namespace vux {
namespace {

// The callables a dead-code extraction of `text` finds a runtime-caller
// note for, as "name: what the note says".
std::vector<std::string> noted(std::string_view language, const std::string& text) {
  static const PluginRegistry registry = all_plugins();
  static const StringSet none;
  auto parsed = parse_source(registry, language, text);
  EXPECT_TRUE(parsed.has_value());
  if (!parsed) return {};
  ExtractContext context{&none, language, true, nullptr, true};
  const LanguagePlugin* plugin = find_plugin(registry, language);
  EXPECT_NE(plugin, nullptr);
  const FileFacts facts = plugin->extract(context, 1, "src/file", parsed->tree.get(), text);
  std::vector<std::string> out;
  for (const RuntimeCallerNote& n : facts.runtime_caller_notes)
    for (const CallableFact& c : facts.callables)
      if (c.start_byte == n.callable_byte) out.push_back(c.simple_name + ": " + n.phrase);
  return out;
}

struct Case {
  std::string_view language;
  std::string text;
  std::vector<std::string> expected;
};

void expect_notes(std::span<const Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(noted(c.language, c.text), c.expected) << c.language << "\n" << c.text;
}

// Ordinary comments over orphans say nothing of a runtime caller: a runtime
// word that is no agent of the call ("in runtime checks"), that goes on as
// a noun phrase ("the runtime config loader", "C code tests"), or that
// qualifies a name ("Runtime.exit"); a caller that is no runtime ("C++
// tests", "the launcher script"); a caller of the project. Each file holds
// real notes too, which must be found.
TEST(RuntimeNotes, OrdinaryCommentsAreNoNoteBesideRealOnes) {
  const Case cases[] = {
      {"java",
       "class Boot {\n"
       "  // Only used in runtime checks; safe to drop once the migration is done.\n"
       "  private static void a() {}\n"
       "  // Called from C++ tests only\n"
       "  private static void b() {}\n"
       "  // Used by the runtime config loader\n"
       "  private static void c() {}\n"
       "  // Called from native code tests only\n"
       "  private static void d() {}\n"
       "  // Used by the VM options parser\n"
       "  private static void e() {}\n"
       "  /* Invoked by Runtime.exit, which does all the security checks. */\n"
       "  static void exit(int status) {}\n"
       "  // Called by Parser.run\n"
       "  private static void f() {}\n"
       "  // Helper functions used by the launcher script to build argv\n"
       "  private static void g() {}\n"
       "  /** Invoked by the VM once the module system is up. Phase 2. */\n"
       "\n"
       "  @Deprecated\n"
       "  private static void initPhase2() {}\n"
       "  /** Returns the path. The JVM invokes this method to find it. */\n"
       "  String find() { return null; }\n"
       "  /** Throws; for use by the VM for access control. */\n"
       "  private static void raise() {}\n"
       "  /**\n   * This method is only called\n   * from native code.\n   */\n"
       "  private static void attach() {}\n"
       "  /** The Java method that will be called from JNI when the event fires. */\n"
       "  private void fire() {}\n"
       "  // Only used in VM checks; safe to drop.\n"
       "  private static void h() {}\n"
       "  /**\n   * Dispatches an event to the handler. This method is\n   * intended to be called only by the JVM.\n   */\n"
       "  private void dispatch() {}\n"
       "  // Invoked in the VM to find the context class\n"
       "  private static void context() {}\n"
       "  // this implements the upcall from the JVM, N.link:\n"
       "  static Object link() { return null; }\n"
       "  /**\n   * called from vm to make the holder classes\n   */\n"
       "  private static void holders() {}\n"
       "}\n",
       {"initPhase2: Invoked by the VM", "find: The JVM invokes this method", "raise: for use by the VM",
        "attach: This method is only called from native code", "fire: The Java method that will be called from JNI",
        "dispatch: This method is intended to be called only by the JVM", "context: Invoked in the VM",
        "link: this implements the upcall from the JVM", "holders: called from vm"}},
      {"csharp",
       "class Boot {\n"
       "  // Only used in runtime checks; safe to drop once the migration is done.\n"
       "  private static void A() {}\n"
       "  // Called from C++ tests only\n"
       "  private static void B() {}\n"
       "  // Used by the runtime config loader\n"
       "  private static void C() {}\n"
       "  // Helper functions used by the launcher script to build argv\n"
       "  private static void D() {}\n"
       "  /// <summary>Invoked by the CLR runtime via reflection.</summary>\n"
       "  private static void Init() {}\n"
       "  // The runtime calls this when the domain unloads.\n"
       "  private static void Unload() {}\n"
       "}\n",
       {"Init: Invoked by the CLR runtime", "Unload: The runtime calls this"}},
      {"python",
       "# Only used in runtime checks; safe to drop once the migration is done.\n"
       "def _a():\n    pass\n\n\n"
       "# Called from C++ tests only\n"
       "def _b():\n    pass\n\n\n"
       "# Used by the runtime config loader\n"
       "def _c():\n    pass\n\n\n"
       "# Called from C code tests only\n"
       "def _d():\n    pass\n\n\n"
       "# Helper functions used by the launcher script to build argv\n"
       "def _e():\n    pass\n\n\n"
       "# Called by the interpreter at exit.\n"
       "def _at_exit():\n    pass\n\n\n"
       "def _reduce(x):\n    # used from the C extension module, by name\n    return x\n",
       {"_at_exit: Called by the interpreter", "_reduce: used from the C extension module"}},
      {"rust",
       "// Only used in runtime checks; safe to drop once the migration is done.\n"
       "fn a() {}\n"
       "// Called from C++ tests only\n"
       "fn b() {}\n"
       "// Used by the runtime config loader\n"
       "fn c() {}\n"
       "// Called from C code tests only\n"
       "fn d() {}\n"
       "// Force the link, even though it is only used by the C code.\n"
       "fn _use_c() {}\n"
       "/// Called from C code through a pointer.\n"
       "#[allow(unused)]\n"
       "fn cb() {}\n"
       "// Invoked via FFI when the library loads.\n"
       "fn on_load() {}\n"
       "// Hooks:\n"
       "// - called via FFI on unload.\n"
       "fn on_unload() {}\n",
       {"cb: Called from C code", "on_load: Invoked via FFI", "on_unload: called via FFI"}},
      // In Go the runtime is a package, which a tree may hold.
      {"go",
       "package p\n\n// Called from runtime.\nfunc sem() {}\n\n// Used by runtime.cgocall\nfunc call() {}\n\n"
       "// Called from C code via cgo.\nfunc cb() {}\n",
       {"cb: Called from C code"}},
  };
  expect_notes(cases);
}

// A runtime word matches in the case the language writes it, and a clause
// that a task, an "unused" or a past release takes back says nothing; a
// runtime that uses "it" may use a value. Each row of orphans beside a real
// note of the same shape.
TEST(RuntimeNotes, TakenBackOrMiswrittenNotesSayNothingBesideRealOnes) {
  const Case cases[] = {
      {"rust",
       "// Called by c.\nfn a() {}\n// Called from c code when it loads.\nfn b() {}\n"
       "// Called by C.\nfn c_side() {}\n// Called from C code when it loads.\nfn loaded() {}\n",
       {"c_side: Called by C", "loaded: Called from C code"}},
      {"java",
       "class Boot {\n"
       "  // TODO: should be called by the VM once the fix lands.\n"
       "  private static void a() {}\n"
       "  // Unused: was called by the VM at exit.\n"
       "  private static void b() {}\n"
       "  // Called by the VM only in old releases; now unused.\n"
       "  private static void c() {}\n"
       "  /** Was invoked by the JVM before the loader changed. */\n"
       "  private static void d() {}\n"
       "  // Called by the VM only in the first phase.\n"
       "  private static void phase() {}\n"
       "  /**\n   * This method is designed for use from the DynamicLoader native code.\n   */\n"
       "  private static void load() {}\n"
       "  /** For use by the Loader script only. */\n"
       "  private static void e() {}\n"
       "}\n",
       {"phase: Called by the VM", "load: This method is designed for use from the DynamicLoader native code"}},
      {"python",
       "# TODO: should be called by the interpreter once the fix lands\n"
       "def _a():\n    pass\n\n\n"
       "def _b():\n    \"\"\"Unused: was called by the interpreter at exit.\"\"\"\n\n\n"
       "# Called by the interpreter at exit; kept for older callers.\n"
       "def _c():\n    pass\n",
       {"_c: Called by the interpreter"}},
      {"csharp",
       "class Cache {\n"
       "  // The runtime uses it for caching.\n"
       "  private static void Keep() {}\n"
       "  // The runtime uses this method to fill the cache.\n"
       "  private static void Fill() {}\n"
       "}\n",
       {"Fill: The runtime uses this method"}},
  };
  expect_notes(cases);
}

// A purpose ("for use from native code") counts wherever it stands in its
// sentence, and the runtime's code is the runtime; one that the sentence
// denies before it, or that names no runtime, says nothing.
TEST(RuntimeNotes, APurposeCountsWhereverItStandsInItsSentence) {
  const Case cases[] = {
      {"java",
       "class Boot {\n"
       "  /** Kept for use from native code. */\n"
       "  private static void kept() {}\n"
       "  /** Intended for use from JNI code only. */\n"
       "  private static void intended() {}\n"
       "  // Public so that it is there for use by the VM at start.\n"
       "  static void start() {}\n"
       "  /** Not for use from native code. */\n"
       "  private static void a() {}\n"
       "  /** This is never meant for use by the VM. */\n"
       "  private static void b() {}\n"
       "  /** Kept for use from the native code tests. */\n"
       "  private static void c() {}\n"
       "  /** Kept for use from the launcher script. */\n"
       "  private static void d() {}\n"
       "  /** Kept for now. The loader is for use by the VM. */\n"
       "  private static void loader() {}\n"
       "  /** Don't keep it for use from native code. */\n"
       "  private static void e() {}\n"
       "}\n",
       {"kept: for use from native code", "intended: Intended for use from JNI code",
        "start: for use by the VM", "loader: for use by the VM"}},
  };
  expect_notes(cases);
}

// A runtime word written in lower case may open with a capital, as at the
// start of a sentence; one written with a capital keeps it ("C" is no
// "c"). Each file's comments mostly name no runtime at all.
TEST(RuntimeNotes, AWordCountsInTheCasesItMayBeWrittenIn) {
  const Case cases[] = {
      {"java",
       "class Boot {\n"
       "  // Native code calls this method when the stream closes.\n"
       "  private static void closed() {}\n"
       "  /** Virtual machine invokes this to start the thread. */\n"
       "  private static void started() {}\n"
       "  // Returns the count; nothing here is special.\n"
       "  private static void plain() {}\n"
       "}\n",
       {"closed: Native code calls this method", "started: Virtual machine invokes this"}},
      {"python",
       "# Interpreter calls this function at exit.\n"
       "def _exiting():\n    pass\n\n\n"
       "# Called from c code.\n"
       "def _lower():\n    pass\n\n\n"
       "# A C extension module calls this function on import.\n"
       "def _imported():\n    pass\n",
       {"_exiting: Interpreter calls this function", "_imported: A C extension module calls this function"}},
  };
  expect_notes(cases);
}

// Where a note stands decides what it documents: over the next callable
// (through attributes, blank lines and other comments), at the top of a
// body, or naming a callable; a note inside a body never stands over the
// next callable, nor one too far above, past code, or after code on its
// line.
TEST(RuntimeNotes, ANoteReachesTheCallableItStandsOverOrOpens) {
  const Case cases[] = {
      // A section comment through another comment and a javadoc with
      // braces in it; blank lines count.
      {"java",
       "class N {\n  // Up-calls from the JVM.\n  // These must NOT be public.\n\n  /**\n   * Links {@code x}.\n"
       "   */\n  static Object linkCallSite() { return null; }\n"
       "  // Called by the VM\n\n\n\n\n  static void far() {}\n"
       "  void a() {\n    int x = 1;\n    int y = 2;\n    // called from native code\n  }\n  void b() {}\n}\n",
       {"linkCallSite: Up-calls from the JVM"}},
      // A comment or a docstring at the top of a body; the function after
      // it is no part of it.
      {"python",
       "def _hook(x):\n    # Called by the interpreter on exit.\n    return x\n\n\ndef _next():\n    pass\n",
       {"_hook: Called by the interpreter"}},
      {"python",
       "def _hook():\n    \"\"\"Called by the interpreter at exit.\"\"\"\n\n\ndef _next():\n    pass\n",
       {"_hook: Called by the interpreter"}},
      {"python",
       "class K:\n    def _hook(self):\n        r'''\n        Invoked from C code when the buffer fills.\n        '''\n"
       "        return 1\n\n    def _next(self):\n        pass\n",
       {"_hook: Invoked from C code"}},
      // Past code in the body, at its end, or after code on a line.
      {"python",
       "def _a(x):\n    a = 1\n    b = 2\n    # Called by the interpreter on exit.\n    return x\n\n\n"
       "def _b():\n    x = 1\n    # Called by the interpreter on exit.\n\ndef _c():\n    pass\n\n\n"
       "LIMIT = 3  # called by the interpreter\ndef _d():\n    pass\n\n\n"
       "import os\n\"\"\"Called by the interpreter.\"\"\"\nimport sys\ndef _e():\n    pass\n\n\n"
       "# Called by the interpreter.\ndef _f():\n    pass\n",
       {"_f: Called by the interpreter"}},
      {"rust",
       "fn a() {\n    // Called from C code when the buffer fills.\n}\nfn b() {}\n",
       {"a: Called from C code"}},
      {"csharp",
       "class C {\n  void A() {\n    // Invoked by the CLR when the domain unloads.\n    Run();\n  }\n  void B() {}\n}\n",
       {"A: Invoked by the CLR"}},
      // A method the comment names, wherever the comment stands; a name
      // past a dot is another class's.
      {"java",
       "/** The VM will invoke the initPhase1 method. The VM will invoke Loader.check(x) later. */\n"
       "class S {\n  static void check() {}\n  private static void initPhase1() {}\n  void initPhase2() {}\n}\n",
       {"initPhase1: The VM will invoke the initPhase1"}},
      // A clause that goes on from the comment line above starts no
      // sentence; one that starts with a capital does.
      {"java",
       "class S {\n  // This goes through the table that is\n  // called by the VM\n  static void a() {}\n"
       "  // Keep in step with the table.\n  // called by the VM\n  static void b() {}\n}\n",
       {"b: called by the VM"}},
  };
  expect_notes(cases);
}

// A file's header reaches every callable of the file only where the file
// declares functions that run outside it; elsewhere it reaches none.
TEST(RuntimeNotes, AFileHeaderReachesTheFileOnlyWhereItDeclaresForeignFunctions) {
  const std::string java_header = "/*\n * These methods are called from native code.\n */\npackage p;\n\nclass N {\n";
  const std::string csharp_header = "// Functions here are called from native code.\nusing System;\n\nclass N {\n";
  const std::string rust_header = "//! These functions are called from C code.\nuse std::io;\n\n";
  const std::string python_header = "\"\"\"These functions are called from C code.\"\"\"\n";
  const Case cases[] = {
      {"java", java_header + "  static native void open();\n  static void onEvent() {}\n}\n",
       {"open: These methods are called from native code", "onEvent: These methods are called from native code"}},
      {"java", java_header + "  static void open() {}\n  static void onEvent() {}\n}\n", {}},
      {"java",
       "/* Helper functions used by the launcher script to build argv. */\npackage p;\n\nclass N {\n"
       "  static native void open();\n  static void onEvent() {}\n}\n",
       {}},
      {"csharp",
       csharp_header + "  [DllImport(\"c\")]\n  static extern int Open();\n  static void OnEvent() {}\n}\n",
       {"Open: Functions here are called from native code", "OnEvent: Functions here are called from native code"}},
      {"csharp", csharp_header + "  static int Open() { return 0; }\n  static void OnEvent() {}\n}\n", {}},
      {"rust", rust_header + "extern \"C\" {\n    fn open() -> i32;\n}\n\nfn on_event() {}\n",
       {"open: These functions are called from C code", "on_event: These functions are called from C code"}},
      {"rust", rust_header + "#[no_mangle]\npub extern \"C\" fn on_event() {}\n\nfn helper() {}\n",
       {"on_event: These functions are called from C code", "helper: These functions are called from C code"}},
      {"rust", rust_header + "fn on_event() {}\n\nfn helper() {}\n", {}},
      {"python", python_header + "import ctypes\n\n\ndef on_event():\n    pass\n",
       {"on_event: These functions are called from C code"}},
      {"python", python_header + "from cffi import FFI\n\n\ndef on_event():\n    pass\n",
       {"on_event: These functions are called from C code"}},
      {"python", python_header + "import os\n\n\ndef on_event():\n    pass\n", {}},
  };
  expect_notes(cases);
}

// A file of notes over a file of namesakes: each callable is noted once,
// and attaching them costs no square of the two.
TEST(RuntimeNotes, ManyNotesReachEachCallableOnce) {
  constexpr int kCount = 20000;
  std::string text;
  for (int i = 0; i < kCount; ++i) text += "# Called by the interpreter. The interpreter will invoke the run method.\n";
  for (int i = 0; i < kCount; ++i) text += "def run():\n    pass\n";
  static const PluginRegistry registry = all_plugins();
  static const StringSet none;
  auto parsed = parse_source(registry, "python", text);
  ASSERT_TRUE(parsed.has_value());
  ExtractContext context{&none, "python", true, nullptr, true};
  const FileFacts facts = find_plugin(registry, "python")->extract(context, 1, "src/file", parsed->tree.get(), text);
  EXPECT_EQ(facts.callables.size(), size_t{kCount});
  EXPECT_EQ(facts.runtime_caller_notes.size(), size_t{kCount});
}

}  // namespace
}  // namespace vux
