// The Java, Kotlin and C# walkers pass over subtrees without an opening
// mark; these cases put a record that needs no bracket of its own directly
// under a container kind, so that a container left off a walker's list
// loses it, and calls inside argument lists and parentheses, whose own
// opening parenthesis does not count.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/facts.h"
#include "lang/parser.h"
#include "lang/plugin.h"
#include "walker_support.h"

namespace vux {
namespace {

FileFacts extract(std::string_view language, const std::string& source) {
  return testing::extract_source(language, source, "a");
}

// Each record as one short line: "callable Q", "call R.N", "bind N:T",
// "import T".
std::vector<std::string> records(const FileFacts& facts) {
  std::vector<std::string> out;
  for (const CallableFact& c : facts.callables) out.push_back("callable " + c.qualified_name);
  for (const CallSite& c : facts.calls)
    out.push_back("call " + (c.receiver.empty() ? c.name : c.receiver + "." + c.name));
  for (const TypeBinding& b : facts.type_bindings) out.push_back("bind " + b.name + ":" + b.type_text);
  for (const ImportRecord& i : facts.imports) out.push_back("import " + i.target);
  return out;
}

struct Case {
  std::string_view language;
  std::string source;
  std::vector<std::string> expected;
};

TEST(JvmWalkers, RecordsUnderContainersAreKept) {
  const Case cases[] = {
      // Java: a local variable as a labeled statement or in a switch group,
      // whose own text holds no bracket.
      {"java", "class A { void m() { here: Foo x = y; } }", {"callable A.m", "bind x:Foo"}},
      {"java", "class A { void m(int k) { switch (k) { case 1: Foo x = y; } } }",
       {"callable A.m", "bind x:Foo"}},
      {"java", "package p;\nimport q.R;\nclass A {}\n", {"import q.R"}},
      {"java", "class A { void m() { run(go()); int k = (int) (calc()); } }",
       {"call run", "call go", "call calc"}},
      // Kotlin: a class without a body and a property among a function's
      // statements, a property in a when branch, and top-level ones.
      {"kotlin", "fun f() {\n    class Local\n    val y: Bar = z\n}\n",
       {"callable f", "callable Local", "bind y:Bar"}},
      {"kotlin", "fun f(k: Int) {\n    when (k) {\n        1 -> class W\n    }\n}\n",
       {"callable f", "callable W"}},
      {"kotlin", "class Bare\nval top: Foo = x\n", {"callable Bare", "bind top:Foo"}},
      {"kotlin", "class C {\n    val p: Foo\n        get() = make()\n}\n",
       {"callable C", "call make", "bind p:Foo"}},
      {"kotlin", "fun f() = run(go(), (calc()))\n", {"call run", "call go", "call calc"}},
      // C#: top-level statements, a labeled statement and a switch section.
      {"csharp", "Foo x = y;\n", {"bind x:Foo"}},
      {"csharp", "class A { void M() { here: Foo x = y; } }", {"callable A.M", "bind x:Foo"}},
      {"csharp", "class A { void M(int k) { switch (k) { case 1: Foo x = y; break; } } }",
       {"callable A.M", "bind x:Foo"}},
      {"csharp", "class A { void M() { Run(Go(), (Calc())); } }",
       {"call Run", "call Go", "call Calc"}},
  };
  for (const Case& c : cases) {
    FileFacts facts = extract(c.language, c.source);
    std::vector<std::string> got = records(facts);
    for (const std::string& want : c.expected)
      EXPECT_NE(std::find(got.begin(), got.end(), want), got.end())
          << c.language << ": " << want << " missing from\n" << c.source;
  }
}

// A scala file's package is its module path, which its names leave out:
// an import finds the file of an object by it.
TEST(JvmWalkers, ScalaPackageClausesGiveTheModulePath) {
  const std::pair<std::string, std::string> cases[] = {
      {"object U { def f(): Int = 1 }\n", ""},
      {"package a\nobject U { def f(): Int = 1 }\n", "a"},
      {"package a.b\nobject U\n", "a.b"},
      // Clauses in a row nest.
      {"package a\npackage b\nobject U\n", "a.b"},
      {"package a {\n  object U { def f(): Int = 1 }\n}\n", "a"},
  };
  for (const auto& [source, package] : cases) {
    FileFacts facts = extract("scala", source);
    EXPECT_EQ(facts.module_path, package) << source;
    // The names stay without the package.
    for (const CallableFact& c : facts.callables) EXPECT_EQ(c.qualified_name, "U::f") << source;
  }
}

}  // namespace
}  // namespace vux
