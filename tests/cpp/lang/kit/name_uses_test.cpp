#include "lang/kit/name_uses.h"

#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <vector>

#include "lang/parser.h"
#include "lang/plugin.h"

namespace vux {
namespace {

struct Uses {
  std::map<uint64_t, std::string> outside;  // name's hash → "count@first line"
  std::map<uint64_t, std::string> own;      // callable's simple name's hash → "count@first line"
};

// A dead-code extraction of `text`, with its name uses.
FileFacts extracted(std::string_view language, const std::string& text) {
  static const PluginRegistry registry = all_plugins();
  static const StringSet none;
  auto parsed = parse_source(registry, language, text);
  EXPECT_TRUE(parsed.has_value());
  if (!parsed) return {};
  ExtractContext context{&none, language, true, nullptr, true};
  const LanguagePlugin* plugin = find_plugin(registry, language);
  EXPECT_NE(plugin, nullptr);
  return plugin->extract(context, 1, "src/file", parsed->tree.get(), text);
}

// The name uses a dead-code extraction of `text` records, as texts.
Uses uses_of(std::string_view language, const std::string& text) {
  FileFacts facts = extracted(language, text);
  Uses out;
  // Each name once per file.
  for (const NameUse& u : facts.name_uses)
    EXPECT_TRUE(out.outside.emplace(u.name, std::to_string(u.count) + "@" + std::to_string(u.first_line)).second);
  for (const OwnNameUse& u : facts.own_name_uses)
    out.own[u.name] = std::to_string(u.count) + "@" + std::to_string(u.first_line);
  return out;
}

std::string at(const std::map<uint64_t, std::string>& m, const std::string& name) {
  auto it = m.find(name_use_hash(name));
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
  EXPECT_EQ(at(u.outside, "box"), "none");  // a parameter stands for its value
  EXPECT_EQ(at(u.own, "main"), "1@14");
  EXPECT_EQ(at(u.outside, "main"), "none");
}

// A file that writes far more names than its size suggests: every name,
// and the callable's entry made before the walk, survive the table's
// growth with their counts and first lines, so the definition met after
// the growth is still no use and the recursion still the callable's own.
TEST(NameUses, AFileOfManyDistinctNamesKeepsEachCount) {
  constexpr int kNames = 600;
  std::string text;
  for (int i = 0; i < kNames; ++i) text += "n" + std::to_string(i) + "=1\n";  // line 1 + i
  const int def = kNames + 1;
  text += "def target():\n    return target\n";  // lines def, def + 1
  text += "n7 = n599\n";                          // line def + 2
  Uses u = uses_of("python", text);
  EXPECT_EQ(at(u.outside, "n0"), "1@1");
  EXPECT_EQ(at(u.outside, "n7"), "2@8");
  EXPECT_EQ(at(u.outside, "n599"), "2@" + std::to_string(kNames));
  EXPECT_EQ(at(u.outside, "target"), "none");
  EXPECT_EQ(at(u.own, "target"), "1@" + std::to_string(def + 1));
  EXPECT_EQ(u.outside.size(), size_t{kNames});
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
      // Each of several such bindings of one name is the definition of its
      // own function, never a use; the uses between them count.
      {"go", "package p\nfunc a() {\n\trun := func() {}\n\trun()\n}\nfunc b() {\n\trun := func() {}\n\trun()\n}\n",
       "run", "2@4"},
      {"go", "package p\nfunc a() {\n\trun := func() {}\n}\nfunc b() {\n\trun := func() {}\n}\nvar x = run\n", "run",
       "1@8"},
      {"go", "package p\nvar x = run\nfunc a() {\n\trun := func() {}\n}\nfunc b() {\n\trun := func() {}\n}\n", "run",
       "1@2"},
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

// Code written in a string names what it calls: the whole word right before
// a '(', of three bytes or more and not opening with a digit, each time.
TEST(NameUses, AStringReadsTheWordRightBeforeEachParenthesisAsACall) {
  const OutsideCase cases[] = {
      {"python", "def run():\n    pass\nCODE = 'x = run() + 1'\n", "run", "1@3"},
      {"python", "def run():\n    pass\nCODE = 'run(run(x))'\n", "run", "2@3"},
      {"python", "def run():\n    pass\nCODE = \"\"\"\n  a = b\n  run(x)\n\"\"\"\n", "run", "1@3"},
      // Controls: a word after the parenthesis, apart from it, part of a
      // longer word, or opening with a digit names nothing ...
      {"python", "def run():\n    pass\nCODE = '(run) x'\n", "run", "none"},
      {"python", "def run():\n    pass\nCODE = 'run (x)'\n", "run", "none"},
      {"python", "def run():\n    pass\nCODE = 'rerun(x) x'\n", "run", "none"},
      {"python", "def run():\n    pass\nCODE = 'f(9run(x) x'\n", "run", "none"},
      // ... nor does a word too short to tell from text.
      {"python", "def go():\n    pass\nCODE = 'x = go() + 1'\n", "go", "none"},
  };
  expect_outside_uses(cases);
}

// A parameter is a value: its name, declared or standing bare for it in the
// body, is no use of a callable of that name; the same name written as a
// member, outside the body, or as a default value read outside it is.
TEST(NameUses, AParameterStandsForItsValueNotForACallableOfItsName) {
  const OutsideCase cases[] = {
      // Declared with a default, then passed on as a value.
      {"python", "def helper(unused=None):\n    flag = bool(unused)\n    return flag\n", "unused", "none"},
      // Typed, in a lambda, spread, and as a keyword handed on.
      {"python", "def h(unused: int):\n    return unused + 1\n", "unused", "none"},
      {"python", "f = lambda unused: unused\n", "unused", "none"},
      {"python", "def h(*, unused):\n    return g(unused=unused)\n", "unused", "none"},
      // A nested function reads the parameter of the one around it.
      {"python", "def h(unused):\n    def inner():\n        return unused\n    return inner\n", "unused", "none"},
      // Controls: a member of the name is a use, in the body too ...
      {"python", "def h(unused):\n    return self.unused()\n", "unused", "1@2"},
      {"python", "def h(unused):\n    return obj . unused\n", "unused", "1@2"},
      // ... so is the bare name outside the callable ...
      {"python", "def h(unused):\n    return unused\nunused()\n", "unused", "1@3"},
      {"python", "def h(unused):\n    return 1\ndef k():\n    return unused()\n", "unused", "1@4"},
      // ... and a default value, which is read outside the callable.
      {"python", "def h(x, unused=unused):\n    return unused\n", "unused", "1@1"},
      {"python", "def h(unused):\n    def inner(unused=unused):\n        return unused\n", "unused", "none"},
      // Other grammars: a type written before the name declares nothing.
      {"javascript", "function h(unused) { return unused; }\nobj.unused();\n", "unused", "1@2"},
      {"typescript", "function h(unused: number) { return unused; }\n", "unused", "none"},
      {"java", "class A {\n  int h(Unused unused) { return unused.size(); }\n  void m() { Unused(); }\n}\n",
       "Unused", "2@2"},
      {"java", "class A {\n  int h(Unused unused) { return unused.size(); }\n}\n", "unused", "none"},
      {"go", "package p\nfunc h(unused int) int { return unused }\n", "unused", "none"},
      {"rust", "fn h(unused: u32) -> u32 { unused }\nfn m(s: S) { s.unused(); }\n", "unused", "1@2"},
  };
  expect_outside_uses(cases);
}

// Grammars that write a parameter otherwise: a plain name that is no
// `identifier`, a parameter held with no list around it, a name wrapped in
// a variable's sigil, a lambda's declared variables. Each with its
// controls: a member of the name, the name outside the body, and a local
// of the name (which may hold the callable) still count.
TEST(NameUses, AParameterIsAValueInEveryGrammarThatDeclaresOne) {
  const OutsideCase cases[] = {
      // Kotlin: `simple_identifier`, in a function's list, a class's, a lambda's.
      {"kotlin", "fun h(unused: Int) = unused + 1\n", "unused", "none"},
      {"kotlin", "fun h(unused: Int): Int {\n  return unused\n}\nfun k(a: A) = a.unused()\n", "unused", "1@4"},
      {"kotlin", "fun h(unused: Int) = x.unused + unused\n", "unused", "1@1"},
      {"kotlin", "fun h(unused: Int) = 1\nfun k() = unused()\n", "unused", "1@2"},
      // A call names the function, whatever a parameter of its name holds,
      // where functions are named apart from values; elsewhere it calls
      // the parameter.
      {"kotlin", "fun h(unused: Int) = unused (1)\n", "unused", "1@1"},
      {"python", "def h(unused):\n    return unused (1)\n", "unused", "none"},
      {"kotlin", "fun h() {\n  val unused = 1\n  print(unused)\n}\n", "unused", "2@2"},
      // A default value written in the list is read where it is called.
      {"kotlin", "fun h(x: Int = unused) = x\n", "unused", "1@1"},
      {"kotlin", "class B(unused: Int) {\n  val x = unused\n}\n", "unused", "none"},
      {"kotlin", "fun h() {\n  run { unused -> unused + 1 }\n}\n", "unused", "none"},
      // The lambda's parameter holds inside it alone.
      {"kotlin", "fun h() {\n  run { unused -> unused }\n  unused()\n}\n", "unused", "1@3"},
      {"kotlin", "val l = { unused: Int -> unused }\nfun k() = unused()\n", "unused", "1@2"},
      // PHP: `$name`, in a function, a method, a closure.
      {"php", "<?php\nfunction h($unused) { return $unused + 1; }\n", "unused", "none"},
      {"php", "<?php\nclass A {\n  function h(int $unused = 0) { return \"$unused\"; }\n}\n", "unused", "none"},
      {"php", "<?php\n$f = function ($unused) { return $unused; };\n", "unused", "none"},
      {"php", "<?php\nfunction h($unused) { return $this->unused(); }\n", "unused", "1@2"},
      {"php", "<?php\nfunction h($unused) { return unused($unused); }\n", "unused", "1@2"},
      {"php", "<?php\nfunction h($unused) { return 1; }\nfunction k() { $unused = 1; return $unused; }\n", "unused",
       "2@3"},
      // Swift: parameters held by the function itself, and a closure's.
      {"swift", "func h(unused: Int) -> Int { return unused + 1 }\n", "unused", "none"},
      {"swift", "func h(with unused: Int) -> Int { return unused }\nfunc k() { unused() }\n", "unused", "1@2"},
      {"swift", "func h(unused: Int) -> Int { return self.unused() }\n", "unused", "1@1"},
      {"swift", "func h() {\n  let f = { (unused: Int) in unused }\n  unused()\n}\n", "unused", "1@3"},
      // Objective-C: a message's selector is a plain name beside its
      // receiver, so a method's parameters still count.
      {"objc", "@implementation A\n- (int)h:(int)unused { return [self unused]; }\n@end\n", "unused", "2@2"},
      // Solidity: a function's parameters, and a local.
      {"solidity", "contract C {\n  function h(uint unused) public returns (uint) { return unused + 1; }\n}\n",
       "unused", "none"},
      {"solidity", "contract C {\n  function h(uint unused) public { this.unused(); }\n}\n", "unused", "1@2"},
      {"solidity", "contract C {\n  function h() public { uint unused = 1; }\n}\n", "unused", "1@2"},
      // C++: a lambda's parameters hold inside it alone.
      {"cpp", "void h() {\n  auto f = [](int unused) { return unused; };\n  unused();\n}\n", "unused", "1@3"},
      {"cpp", "auto f = [](int unused) { return unused; };\n", "unused", "none"},
      // A declaration with no body declares its parameters all the same.
      {"java", "interface I {\n  void m(int unused);\n}\n", "unused", "none"},
      // A parameter alone that holds only a type declares no name.
      {"csharp", "class A {\n  unsafe void M() { delegate*<Unused, void> f = null; }\n}\n", "Unused", "1@2"},
      // Java: a caught exception's name holds in its handler alone, read as a use.
      {"java", "class A {\n  void h() {\n    try { } catch (E unused) { }\n    unused();\n  }\n}\n", "unused", "2@3"},
  };
  expect_outside_uses(cases);
}

}  // namespace
}  // namespace vux
