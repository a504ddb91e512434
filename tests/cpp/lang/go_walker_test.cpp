// What of the go plugin cannot be a corpus case (tests/corpus/go reads its
// inputs from their real paths): the package name of a file without a
// package clause, over paths a real tree cannot hold, and a table of
// build-constraint lines.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/facts.h"
#include "lang/parser.h"
#include "lang/plugin.h"

namespace vux {
namespace {

const PluginRegistry& registry() {
  static const PluginRegistry r = all_plugins();
  return r;
}

FileFacts extract_go(const std::string& source, std::string_view path) {
  static const StringSet none;
  auto parsed = parse_source(registry(), "go", source);
  EXPECT_TRUE(parsed.has_value());
  if (!parsed) return {};
  ExtractContext context{&none, "go", false};
  return find_plugin(registry(), "go")->extract(context, 0, path, parsed->tree.get(), source);
}

TEST(GoPackage, NamedByTheClauseElseByTheFileStem) {
  constexpr std::string_view kNoClause = "func helper() {}\n";
  struct Case {
    std::string source;
    std::string path;
    std::string package;
  } cases[] = {
      {"package server\nfunc helper() {}\n", "x/other.go", "server"},
      // A clause after a comment still names the package.
      {"// Package doc.\npackage doc\nfunc helper() {}\n", "a.go", "doc"},
      {std::string(kNoClause), "tools/gen.go", "gen"},
      {std::string(kNoClause), "/abs/tools/gen.pb.go", "gen.pb"},
      {std::string(kNoClause), "gen", "gen"},
      {std::string(kNoClause), "dir/.hidden", ".hidden"},
      {std::string(kNoClause), "a/b/..", ".."},
      {std::string(kNoClause), "tools/gen.go/", "gen"},
      // No usable last component, or a stem that is not UTF-8.
      {std::string(kNoClause), "/", "main"},
      {std::string(kNoClause), "", "main"},
      {std::string(kNoClause), ".", "main"},
      {std::string(kNoClause), "dir/\xff\xfe.go", "main"},
      // A clause the parser could not read stands inside an error node,
      // not among the file's children: the stem names the package.
      {"package \xff\nfunc helper() {}\n", "a.go", "a"},
  };
  for (const Case& c : cases) {
    FileFacts facts = extract_go(c.source, c.path);
    ASSERT_FALSE(facts.imports.empty()) << c.path;
    const ImportRecord& root = facts.imports.front();
    EXPECT_EQ(root.kind, ImportKind::PackageRoot) << c.path;
    EXPECT_EQ(root.target, c.package) << c.path;
    EXPECT_EQ(root.alias, "") << c.path;
    EXPECT_EQ(root.line, 1u) << c.path;
    EXPECT_EQ(root.byte, 0u) << c.path;
    ASSERT_EQ(facts.callables.size(), 1u) << c.path;
    EXPECT_EQ(facts.callables[0].qualified_name, c.package + ".helper") << c.path;
  }
}

// The constraint lines above the package clause leave a file out of every
// build only where they cannot hold without the `ignore` tag, which no build
// sets; any other tag may be set or not.
TEST(GoPackage, ConstraintLinesThatNoBuildMeets) {
  struct Case {
    std::string header;
    bool never_built;
  } cases[] = {
      {"", false},
      {"//go:build ignore\n", true},
      {"// +build ignore\n", true},
      {"//+build ignore\n", true},
      {"//go:build linux\n", false},
      {"//go:build linux && !ignore\n", false},
      {"//go:build !ignore\n", false},
      {"//go:build !!ignore\n", true},
      {"//go:build ignore && linux\n", true},
      {"//go:build ignore || tools\n", false},
      {"//go:build (ignore || (ignore && x)) && y\n", true},
      {"//go:build ignore || !ignore\n", false},
      // Not read: the build then may read the file.
      {"//go:build ignore &&\n", false},
      {"//go:build (ignore\n", false},
      {"//go:build ignore)\n", false},
      {"//go:buildignore\n", false},
      {"/* //go:build ignore */\n", false},
      {"// Run it with //go:build ignore set.\n", false},
      // The old form: options are alternatives, commas join tags.
      {"// +build ignore linux\n", false},
      {"// +build ignore,linux\n", true},
      {"// +build !ignore\n", false},
      {"// +build linux\n// +build ignore\n", true},
      // A //go:build line decides alone.
      {"//go:build linux\n// +build ignore\n", false},
      {"// +build linux\n//go:build ignore\n", true},
      // Past the deepest nesting read, a line says nothing.
      {"//go:build " + std::string(5000, '(') + "ignore" + std::string(5000, ')') + "\n", false},
      {"//go:build " + std::string(5000, '!') + "ignore\n", false},
  };
  for (const Case& c : cases) {
    FileFacts facts = extract_go(c.header + "\npackage p\n\nfunc helper() {}\n", "p/a.go");
    EXPECT_EQ(facts.never_built, c.never_built) << c.header;
    ASSERT_FALSE(facts.imports.empty()) << c.header;
    EXPECT_EQ(facts.imports.front().target, "p") << c.header;
  }
  // A constraint line below the package clause is no constraint.
  EXPECT_FALSE(extract_go("package p\n\n//go:build ignore\n\nfunc helper() {}\n", "p/a.go").never_built);
}

}  // namespace
}  // namespace vux
