#include "lang/kit/name_uses.h"

#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/name_table.h"
#include "lang/parser.h"
#include "lang/plugin.h"

namespace vux {
namespace {

struct Uses {
  std::map<std::string, std::string> outside;  // name → "count@first line"
  std::map<std::string, std::string> own;      // callable's simple name → "count@first line"
};

// A dead-code extraction of `text`, its names in `names`.
FileFacts extracted(std::string_view language, const std::string& text, NameTable& names) {
  static const PluginRegistry registry = all_plugins();
  static const StringSet none;
  auto parsed = parse_source(registry, language, text);
  EXPECT_TRUE(parsed.has_value());
  if (!parsed) return {};
  ExtractContext context{&none, language, true, nullptr, &names};
  const LanguagePlugin* plugin = find_plugin(registry, language);
  EXPECT_NE(plugin, nullptr);
  return plugin->extract(context, 1, "src/file", parsed->tree.get(), text);
}

// The name uses a dead-code extraction of `text` records, as texts.
Uses uses_of(std::string_view language, const std::string& text) {
  NameTable names;
  FileFacts facts = extracted(language, text, names);
  Uses out;
  for (const NameUse& u : facts.name_uses)
    out.outside[std::string(names.text(u.name))] = std::to_string(u.count) + "@" + std::to_string(u.first_line);
  for (const OwnNameUse& u : facts.own_name_uses)
    out.own[std::string(names.text(u.name))] = std::to_string(u.count) + "@" + std::to_string(u.first_line);
  return out;
}

std::string at(const std::map<std::string, std::string>& m, const std::string& name) {
  auto it = m.find(name);
  return it == m.end() ? "none" : it->second;
}

TEST(NameUses, ADefinitionIsNoUseAndAUseInsideTheCallableOfTheNameIsKeptApart) {
  const std::string text =
      "def _orphan():\n"           // 1
      "    pass\n"                 // 2
      "\n"                         // 3
      "def _walk(n):\n"            // 4
      "    return _walk(n - 1)\n"  // 5
      "\n"                         // 6
      "class Box:\n"               // 7
      "    def _fail(self):\n"     // 8
      "        pass\n"             // 9
      "    __setitem__ = _fail\n"  // 10
      "\n"                         // 11
      "def main(box):\n"           // 12
      "    box._level += 1\n"      // 13
      "    return main\n";         // 14
  Uses u = uses_of("python", text);
  EXPECT_EQ(at(u.outside, "_orphan"), "none");
  EXPECT_EQ(at(u.outside, "_walk"), "none");
  EXPECT_EQ(at(u.own, "_walk"), "1@5");
  EXPECT_EQ(at(u.outside, "_fail"), "1@10");
  EXPECT_EQ(at(u.outside, "__setitem__"), "1@10");
  EXPECT_EQ(at(u.outside, "_level"), "1@13");
  EXPECT_EQ(at(u.outside, "box"), "2@12");  // a parameter is written too
  EXPECT_EQ(at(u.own, "main"), "1@14");
  EXPECT_EQ(at(u.outside, "main"), "none");
}

// A source, a name, and the uses of it outside every callable of the name
// that the source records ("count@first line", or "none").
struct OutsideCase {
  std::string_view language;
  std::string text;
  std::string name;
  std::string expected;
};

void expect_outside_uses(std::span<const OutsideCase> cases) {
  for (const OutsideCase& c : cases) EXPECT_EQ(at(uses_of(c.language, c.text).outside, c.name), c.expected) << c.text;
}

TEST(NameUses, EveryGrammarsNamesCountWhereverTheyAreWritten) {
  const OutsideCase cases[] = {
      // A macro's token tree holds plain identifiers.
      {"rust", "fn helper() -> u32 { 1 }\nmacro_rules! call_it {\n    () => { helper() };\n}\n", "helper", "1@3"},
      // After `::`, a path's last segment.
      {"rust", "fn run() {}\nfn main() { crate::m::run(); }\n", "run", "1@2"},
      // After `->`, a field or method.
      {"cpp", "void f(S* s) {\n  s->go();\n}\n", "go", "1@2"},
      // The raw text of a preprocessor definition.
      {"c", "static int helper(void) { return 1; }\n#define CALL() helper()\n", "helper", "1@2"},
      // A method of an enum constant.
      {"java", "enum F { A; boolean known() { return true; } }\nclass M { boolean m() { return F.A.known(); } }\n",
       "known", "1@2"},
      // A method group.
      {"csharp", "class C {\n  static bool Ok(int x) { return x > 0; }\n  void M(int[] xs) { xs.Where(Ok); }\n}\n",
       "Ok", "1@3"},
      // A function written as a value and bound to a name: the binding is
      // its definition.
      {"javascript", "const helper = () => 1;\nconst other = () => helper();\n", "helper", "1@2"},
  };
  expect_outside_uses(cases);
}

TEST(NameUses, AStringNamesWhatItHoldsWhenItHoldsNothingElse) {
  const OutsideCase cases[] = {
      {"python", "def run():\n    pass\nTASK = 'run'\n", "run", "1@3"},
      {"python", "def run():\n    pass\nTASK = b\"run\"\n", "run", "1@3"},  // its prefix letter is no part
      {"python", "def run():\n    pass\nTASK = '''run'''\n", "run", "1@3"},
      {"python", "def run():\n    pass\nTASK = 'pkg.jobs.run'\n", "run", "1@3"},  // a dotted path's last part
      {"python", "def run():\n    pass\nTASK = 'pkg.jobs.run'\n", "jobs", "none"},
      {"python", "def run():\n    pass\nTASK = 'run now'\n", "run", "none"},  // text, not a name
      {"python", "def run():\n    pass\nTASK = 'run-it'\n", "run", "none"},
      {"python", "def run():\n    pass\nTASK = f'{x}run'\n", "run", "1@3"},  // the literal piece is whole
      {"python", "def run():\n    \"\"\"run\"\"\"\n", "run", "none"},        // inside its own body
      {"java", "class A {\n  void go() {}\n  Object f() { return named(\"go\"); }\n}\n", "go", "1@3"},
      {"go", "package p\nfunc Go() {}\nvar n = `Go`\n", "Go", "1@3"},
      {"rust", "fn go() {}\nconst N: &str = r\"go\";\n", "go", "1@2"},
      {"c", "static void go(void) {}\nconst char* n = \"go\";\n", "go", "1@2"},
  };
  expect_outside_uses(cases);
}

// The callables a file's comments say a runtime calls, by name.
std::vector<std::string> noted(std::string_view language, const std::string& text) {
  NameTable names;
  FileFacts facts = extracted(language, text, names);
  std::vector<std::string> out;
  for (const RuntimeCallerNote& n : facts.runtime_caller_notes)
    for (const CallableFact& c : facts.callables)
      if (c.start_byte == n.callable_byte) out.push_back(c.simple_name + ": " + n.phrase);
  return out;
}

TEST(NameUses, ACommentThatSaysARuntimeCallsTheCodeItDocumentsIsKept) {
  struct Case {
    std::string_view language;
    std::string text;
    std::vector<std::string> expected;
  } cases[] = {
      // Over the method, through an annotation and a blank line.
      {"java",
       "class S {\n  /** Invoked by VM. Phase 2. */\n\n  @Deprecated\n  static void initPhase2() {}\n"
       "  // Called by the launcher to show the modules\n  static void show() {}\n}\n",
       {"initPhase2: Invoked by VM", "show: Called by the launcher"}},
      // Other comments between count for no distance; blank lines do.
      {"java",
       "class N {\n  // Up-calls from the JVM.\n  // These must NOT be public.\n\n  /**\n   * The JVM is linking {@code x}.\n"
       "   * Create a call site.\n   */\n  static Object linkCallSite() { return null; }\n"
       "  // Called by the VM\n  // (see below)\n\n\n\n  static void far() {}\n}\n",
       {"linkCallSite: Up-calls from the JVM"}},
      // Too far above, past code, or naming a caller the tree shows.
      {"java",
       "class S {\n  // Called by the VM\n\n\n\n\n  static void far() {}\n"
       "  void a() {\n    int x = 1;\n    int y = 2;\n    // called from native code\n  }\n  void b() {}\n"
       "  // Called by Parser.run\n  void c() {}\n}\n",
       {}},
      // At the top of a body.
      {"python", "def _hook(x):\n    # called by the interpreter on exit\n    return x\n", {"_hook: called by the interpreter"}},
      {"python", "def _hook(x):\n    a = 1\n    b = 2\n    # called by the interpreter on exit\n    return x\n", {}},
      // A plain comment and a doc comment, each read once.
      {"rust",
       "// Called from native code through a pointer\n#[allow(unused)]\nfn cb() {}\n"
       "/// Invoked by the runtime at exit.\nfn at_exit() {}\n",
       {"cb: Called from native code", "at_exit: Invoked by the runtime"}},
      // Said the other way round, or as an up-call.
      {"java",
       "class L {\n  /** Returns the path. The VM invokes this method to find it. */\n  String find() { return null; }\n"
       "  /** It will make an up-call to this method. */\n  static void link() {}\n"
       "  // The launcher calls into the VM first\n  static void other() {}\n}\n",
       {"find: VM invokes this", "link: up-call to this"}},
      {"java",
       "class T {\n  /**\n   * Called from C++ native method {@link #waiting(long)}\n   * to build the result.\n   */\n"
       "  private Object make(long id) { return null; }\n}\n",
       {"make: Called from C++"}},
      {"python", "def _reduce(x):\n    # used from C++, by name\n    return x\n", {"_reduce: used from C++"}},
      // "for use by"; a runtime that qualifies a name is a class of the tree.
      {"java",
       "class U {\n  /** Throws; for use by the VM for access control. */\n  private static void raise() {}\n"
       "  /* Invoked by Runtime.exit, which does all the security checks. */\n  static void exit(int status) {}\n}\n",
       {"raise: for use by the VM"}},
      // C code is no runtime: it may be what the function links in.
      {"rust", "// Force the link, even though it is only used by the C code.\nfn _use_c() {}\n", {}},
      // A method the comment names, wherever the comment stands; a name
      // given past a dot is another class's.
      {"java",
       "/** The VM will invoke the initPhase1 method; the VM will invoke Loader.check(x). */\n"
       "class S {\n  static void check() {}\n  private static void initPhase1() {}\n  void initPhase2() {}\n}\n",
       {"initPhase1: VM will invoke the initPhase1 method"}},
      // A file's leading comment on its methods reaches them all; the same
      // words further down reach only the method they stand over.
      {"java",
       "/**\n * The following are helper methods that the native launcher uses\n * through JNI.\n */\n"
       "import java.io.File;\nclass H {\n  static void show() {}\n  static void check() {}\n}\n",
       {"show: methods that the native launcher uses", "check: methods that the native launcher uses"}},
      {"java",
       "class H {\n  static void show() {}\n  // helper methods that the native launcher uses\n"
       "  static void check() {}\n  static void more() {}\n}\n",
       {"check: methods that the native launcher uses"}},
      {"python", "\"\"\"Tools.\"\"\"\n# Functions here are called from native code.\nimport os\ndef a():\n    pass\n",
       {"a: Functions here are called from native code"}},
      {"java",
       "import java.util.List;\n/** A place where the library can call back up to do Java calls from native code. */\n"
       "final class Up {\n  private Up() {}\n  static byte[] sign(byte[] d) { return d; }\n}\n",
       {"Up: call back up to do Java calls from native code", "sign: call back up to do Java calls from native code"}},
  };
  for (const Case& c : cases) EXPECT_EQ(noted(c.language, c.text), c.expected) << c.text;
}

// A file of notes over a file of namesakes: each callable is noted once,
// and attaching them costs no square of the two.
TEST(NameUses, ManyNotesReachEachCallableOnce) {
  constexpr int kCount = 20000;
  std::string text;
  for (int i = 0; i < kCount; ++i) text += "# helper functions called by the VM; the VM will invoke the run method\n";
  for (int i = 0; i < kCount; ++i) text += "def run():\n    pass\n";
  NameTable names;
  const FileFacts facts = extracted("python", text, names);
  EXPECT_EQ(facts.callables.size(), size_t{kCount});
  EXPECT_EQ(facts.runtime_caller_notes.size(), size_t{kCount});
}

}  // namespace
}  // namespace vux
