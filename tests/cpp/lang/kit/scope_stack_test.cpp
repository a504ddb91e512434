// The kit's scope stack: the qualified names it gives as scopes open and
// close, with and without a root, named and unnamed scopes, and a root
// changed under open scopes.
#include "lang/kit/scope_stack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vux {
namespace {

// A script of pushes ("+name"), unnamed pushes ("~") and pops ("-"), and
// the name `f` qualified after it.
struct Case {
  const char* what;
  const char* root;
  std::vector<std::string> steps;
  const char* qualified;
};

TEST(ScopeStack, QualifiesByRootAndOpenScopes) {
  const Case cases[] = {
      {"nothing open", "", {}, "f"},
      {"a root alone", "acme.shop", {}, "acme.shop/f"},
      {"a root and scopes", "acme.shop", {"+Store", "+Buy"}, "acme.shop/Store.Buy.f"},
      {"scopes without a root", "", {"+Store", "+Buy"}, "Store.Buy.f"},
      {"an empty first name keeps its joiner", "", {"+", "+A"}, ".A.f"},
      {"unnamed scopes add nothing", "", {"~", "+A", "~"}, "A.f"},
      {"only unnamed scopes", "", {"~", "~"}, "f"},
      {"closing restores the outer path", "p", {"+A", "+B", "-", "+C"}, "p/A.C.f"},
      {"closing an unnamed scope keeps the named one", "", {"+A", "~", "-"}, "A.f"},
      {"closing more than was opened", "p", {"+A", "-", "-", "-"}, "p/f"},
  };
  for (const Case& c : cases) {
    ScopeStack<> scopes(".", c.root, "/");
    for (const std::string& step : c.steps) {
      if (step[0] == '+') scopes.push(step.substr(1));
      else if (step[0] == '~') scopes.push_unnamed();
      else scopes.pop();
    }
    EXPECT_EQ(scopes.qualify("f"), c.qualified) << c.what;
  }
}

TEST(ScopeStack, NamesTagsAndPathOfTheInnermostScope) {
  enum class Kind : uint8_t { Module, Class, Function };
  ScopeStack<Kind> scopes("::");
  EXPECT_TRUE(scopes.empty());
  EXPECT_EQ(scopes.tag(), Kind::Module);
  EXPECT_EQ(scopes.back(), "");
  scopes.push("crate::m", Kind::Module);
  scopes.push("S", Kind::Class);
  EXPECT_EQ(scopes.back(), "S");
  EXPECT_EQ(scopes.tag(), Kind::Class);
  EXPECT_EQ(scopes.path(), "crate::m::S");
  scopes.push_unnamed(Kind::Function);
  EXPECT_EQ(scopes.back(), "");
  EXPECT_EQ(scopes.tag(), Kind::Function);
  EXPECT_EQ(scopes.size(), 3u);
  EXPECT_EQ(scopes.named(), 2u);
  scopes.pop();
  scopes.pop();
  EXPECT_EQ(scopes.back(), "crate::m");
  EXPECT_EQ(scopes.path(), "crate::m");
}

// A package statement met inside open scopes: what opens later and what
// is open now qualify on top of the new root, and closing still restores.
TEST(ScopeStack, ARootSetUnderOpenScopesQualifiesThem) {
  ScopeStack<> scopes(".", "", "::");
  scopes.push("A");
  scopes.push_unnamed();
  scopes.push("B");
  scopes.set_root("pkg");
  EXPECT_EQ(scopes.qualify("f"), "pkg::A.B.f");
  EXPECT_EQ(scopes.back(), "B");
  scopes.pop();
  scopes.pop();
  EXPECT_EQ(scopes.qualify("f"), "pkg::A.f");
  scopes.pop();
  EXPECT_EQ(scopes.qualify("f"), "pkg::f");
  scopes.set_root("");
  EXPECT_EQ(scopes.qualify("f"), "f");
}

}  // namespace
}  // namespace vux
