/*
 * Checks how a path and a language name are turned into evidence that a file is a test, and how
 * that evidence combines with the role already known for a callable. The large table fixes the
 * precedence between a language's own rule, file-name patterns and directory names, along with
 * their letter-case limits. Path splitting and the unittest marker are tested separately, and the
 * last test feeds file evidence into the role decision. No files are created: the paths are plain
 * text and need not exist.
 */
#include "core/test_roles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lang/language.h"

namespace vux {
namespace {

// Typed as an optional, unlike the three constants below, because nullopt alone has no evidence
// type to compare with. The others convert when they are stored in a row.
constexpr std::optional<TestEvidence> kNone = std::nullopt;
constexpr auto kDir = TestEvidence::Directory;
constexpr auto kName = TestEvidence::FileName;
constexpr auto kLang = TestEvidence::LanguageRule;

TEST(TestRoles, ClassifyTestFile) {
  struct Case {
    std::string path;
    const char* language;
    std::optional<TestEvidence> expected;
  };
  const std::vector<Case> cases = {
      // The language's own convention wins over the file name, the file name
      // over the directory.
      {"src/test/java/FooTest.java", "java", kLang},
      {"tests/test_a.py", "python", kName},
      {"tests/util.py", "python", kDir},
      // A bare name can match by name but never by directory.
      {"test_x.py", "python", kName},
      {"util.py", "python", kNone},
      {"tests", "python", kNone},
      // Language rules look at every component, the file name included.
      {"src/benches.rs", "rust", kNone},
      {"benches/run.rs", "rust", kLang},
      {"crate/tests/it.rs", "rust", kLang},
      {"src/tests.rs", "rust", kNone},
      {"src/lib_test.rs", "rust", kNone},
      {"tests", "rust", kLang},
      {"src/test", "java", kLang},
      {"app/src/test/kotlin/A.kt", "kotlin", kLang},
      {"src/test/scala/A.scala", "scala", kLang},
      {"src/test/groovy/Foo.groovy", "groovy", kLang},
      {"src/main/test/Foo.java", "java", kDir},
      {"src/tests/Foo.java", "java", kDir},
      {"src/test/a.py", "python", kDir},
      // Groovy has no file-name rule.
      {"FooTest.groovy", "groovy", kNone},
      {"test/FooTest.groovy", "groovy", kDir},
      // File-name rules, language by language.
      {"pkg/x_test.go", "go", kName},
      {"pkg/x_Test.go", "go", kNone},
      {"TEST_a.PY", "python", kName},
      {"a_test.py", "python", kName},
      {"conftest.py", "python", kName},
      {"Conftest.py", "python", kNone},
      {"test_a.pyc", "python", kNone},
      {"a.test.JS", "javascript", kName},
      {"Button.SPEC.tsx", "typescript", kName},
      {"a.test.mjs", "typescript", kName},
      {"a.spec.cjs", "javascript", kNone},
      {"a.test.mts", "typescript", kNone},
      {"FooTest.java", "java", kName},
      {"FooTests.java", "java", kName},
      {"FooIT.java", "java", kName},
      {"footest.java", "java", kNone},
      {"FooTests.kt", "kotlin", kName},
      {"FooSpec.scala", "scala", kName},
      {"FooTests.cs", "csharp", kName},
      {"FooTests.swift", "swift", kName},
      {"FooTest.swift", "swift", kName},
      {"footest.swift", "swift", kNone},
      {"FooTest.php", "php", kName},
      {"Foo_test.php", "php", kNone},
      {"a_SPEC.rb", "ruby", kName},
      {"a_test.rb", "ruby", kName},
      {"a_test.dart", "dart", kName},
      {"net_unittest.cc", "cpp", kName},
      {"include/net_unittest.h", "cpp", kName},
      {"Test_Main.C", "c", kName},
      {"io_TEST.CPP", "cpp", kName},
      {"a_test.h", "c", kNone},
      {"a_test.exs", "elixir", kName},
      {"a_test.ex", "elixir", kNone},
      {"foo_suite.erl", "erlang", kNone},
      {"foo_SUITE.erl", "erlang", kName},
      {"FOO_TESTS.ERL", "erlang", kName},
      // Another language's convention does not count.
      {"x_test.go", "python", kNone},
      {"test_x.py", "nix", kNone},
      // Directory names are exact, letter case included.
      {"TESTS/x.py", "python", kNone},
      {"Spec/x.rb", "ruby", kNone},
      {"spec/x.rb", "ruby", kDir},
      {"a/Tests/b/c.cs", "csharp", kDir},
      {"__tests__/a.js", "javascript", kDir},
      {"e2e/login.ts", "typescript", kDir},
      {"testdata/x.go", "go", kDir},
      {"specs/x.lua", "lua", kDir},
      {"Test/x.swift", "swift", kDir},
      {"testing/x.py", "python", kNone},
      // The path is used as given: directories above the tree count too.
      {"/home/test/proj/main.go", "go", kDir},
      {"/src/test/Main.java", "java", kLang},
      // Separators and dot components.
      {"./test_x.py", "python", kName},
      {"./util.py", "python", kNone},
      {"a//tests///x.py", "python", kDir},
      {"src/./test/Foo.java", "java", kLang},
      {"tests/x.py/", "python", kDir},
      // No normal last component: no rule applies at all.
      {"", "python", kNone},
      {"/", "python", kNone},
      {"tests/..", "python", kNone},
      {"tests/../..", "rust", kNone},
      {".", "python", kNone},
      // Names that are not valid UTF-8 are compared in their lossy form.
      {"tests/\xff.py", "python", kDir},
      {"test_\xff.py", "python", kName},
      {"\xfftest_a.py", "python", kNone},
      {"\xc3\x9c" "BER_TEST.PY", "python", kName},
  };
  for (const auto& c : cases) {
    // The path and language are printed because a failure would otherwise not say which row of the
    // loop it came from.
    EXPECT_EQ(classify_test_file(c.path, c.language), c.expected)
        << '"' << c.path << "\" as " << c.language;
  }
}

// Splitting keeps a root, a leading dot and ".." as components, but drops interior dots, repeated
// separators and a trailing separator.
TEST(TestRoles, PathComponents) {
  auto texts = [](std::string_view path) {
    std::vector<std::string> out;
    for (const auto& c : path_components(path)) out.push_back(path_component_text(c));
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(texts("/a/b.py"), (V{"/", "a", "b.py"}));
  // ".." is kept rather than resolved against "a", so the result stays a purely textual split of
  // the path.
  EXPECT_EQ(texts("./a/../b"), (V{".", "a", "..", "b"}));
  EXPECT_EQ(texts("a/./b/"), (V{"a", "b"}));
  EXPECT_EQ(texts("//a"), (V{"/", "a"}));
  EXPECT_EQ(texts(""), V{});
  // Two invalid bytes become two U+FFFD characters, three bytes each, rather than one replacement
  // for the run.
  EXPECT_EQ(texts("a/\xff\xfe"), (V{"a", "\xef\xbf\xbd\xef\xbf\xbd"}));
}

// The marker is the exact text "_unittest.", with both the underscore and the dot required and
// letter case respected. That is why a name without an extension fails.
TEST(TestRoles, UnittestMarker) {
  EXPECT_TRUE(contains_unittest_marker("net_unittest.cc"));
  EXPECT_TRUE(contains_unittest_marker("_unittest."));
  EXPECT_FALSE(contains_unittest_marker("net_unittest"));
  EXPECT_FALSE(contains_unittest_marker("net_UNITTEST.cc"));
  EXPECT_FALSE(contains_unittest_marker("netunittest.cc"));
}

// A role known for the callable itself wins over the file. Without one, file evidence of either
// tested kind gives Support and not Case, since being in a test file does not make a helper a test
// case.
TEST(TestRoles, CallableRoleFallsBackToFileEvidence) {
  struct Case {
    std::optional<TestRole> fact_role;
    std::optional<TestEvidence> file;
    std::optional<TestRole> expected;
  } cases[] = {
      {std::nullopt, kNone, std::nullopt},
      {std::nullopt, kName, TestRole::Support},
      {std::nullopt, kDir, TestRole::Support},
      {TestRole::Case, kNone, TestRole::Case},
      {TestRole::Case, kLang, TestRole::Case},
      {TestRole::Fixture, kName, TestRole::Fixture},
      {TestRole::Support, kNone, TestRole::Support},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(callable_test_role(c.fact_role, c.file), c.expected)
        << (c.fact_role ? to_text(*c.fact_role) : "none");
  }
}

}  // namespace
}  // namespace vux
