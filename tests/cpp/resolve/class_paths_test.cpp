/*
 * Checks how a receiver's text is read as a class and which methods that class may answer with.
 * Tables of cases take the steps one at a time: the text as a constant path, the class an object
 * is made from, whether a qualified name belongs to a path, and the choice between singleton and
 * instance methods. A failed row prints its input and the rest still run.
 */
#include "resolve/class_paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lang/language.h"

namespace vux {
namespace {

TEST(ClassPaths, ConstantPathsAreConstantsAlone) {
  struct Case {
    std::string_view receiver;
    std::optional<std::string_view> path;
  };
  // Spaces around the text are dropped and a leading `::` is kept. One bad piece refuses the whole
  // receiver: `Rk::app` fails on its lower-case piece, `Rk::` on its empty one.
  const Case cases[] = {
      {"Rk", "Rk"},          {"Rk::App", "Rk::App"}, {"::Rk", "::Rk"},   {" Rk ", "Rk"},
      {"Rk2_X", "Rk2_X"},    {"rk", std::nullopt},   {"Rk.app", std::nullopt},
      {"Rk::app", std::nullopt}, {"RK[0]", std::nullopt}, {"::", std::nullopt}, {"", std::nullopt},
      {"Rk::", std::nullopt}, {"App.new", std::nullopt}, {"@Rk", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(constant_path(c.receiver), c.path) << c.receiver;
}

TEST(ClassPaths, AnObjectIsMadeByTheLanguagesNewMethod) {
  const LanguageSpec& ruby = *language_spec("ruby");
  struct Case {
    std::string_view receiver;
    std::optional<std::string_view> made;
  };
  // The class is the text before `.new`, and an argument list, if there is one, must close at the
  // very end: the nested brackets of `f(x)` do no harm, while the open `App.new(` gives nothing.
  const Case cases[] = {
      {"App.new", "App"},
      {"Rk::App.new(1, f(x))", "Rk::App"},
      {"::App.new()", "::App"},
      // What follows the argument list is another call, not the object.
      {"App.new(1).build", std::nullopt},
      {"App.new(1)(2)", std::nullopt},
      {"App.newer", std::nullopt},
      {"App.new { 1 }", std::nullopt},
      {"app.new", std::nullopt},
      {"App.create", std::nullopt},
      {"App.new(", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(constructed_class(ruby, c.receiver), c.made) << c.receiver;
  // A language whose classes make no objects by a method of their own.
  EXPECT_EQ(constructed_class(*language_spec("python"), "App.new"), std::nullopt);
}

TEST(ClassPaths, OwnersArePathsPieceByPiece) {
  struct Case {
    std::string_view qualified;
    std::string_view path;
    bool owned;
    bool right_inside;
  };
  // `owned` holds when the path is the last whole pieces before the method, `right_inside` when
  // exactly one piece stands between them. In `Rk::App::run`, `App` stands between `Rk` and `run`,
  // so `Rk` is right inside only; in `Rk::A::B::run` two pieces do, so neither holds.
  const Case cases[] = {
      {"Rk::App::run", "App", true, false},
      {"Rk::App::run", "Rk::App", true, false},
      {"Rk::App::run", "Rk", false, true},
      {"Rk::App::run", "pp", false, false},
      {"Rk::A::B::run", "Rk", false, false},
      {"X::Rk::Base::run", "Rk", false, true},
      {"Rks::Base::run", "Rk", false, false},
      {"Rk::run", "Rk", true, false},
      {"run", "Rk", false, false},
      // A path from the top is the whole owner.
      {"App::run", "::App", true, false},
      {"Shell::App::run", "::App", false, false},
      {"App::Base::run", "::App", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(owned_by_path(c.qualified, c.path), c.owned) << c.qualified << " by " << c.path;
    EXPECT_EQ(owned_right_inside_path(c.qualified, c.path), c.right_inside) << c.qualified << " in " << c.path;
  }
}

TEST(ClassPaths, TheReceiversSideWinsOnlyWhereTheClassHasBoth) {
  using Item = std::pair<std::string_view, CallableFactKind>;
  constexpr auto kStatic = CallableFactKind::StaticMethod;
  constexpr auto kMethod = CallableFactKind::InherentMethod;
  // Takes the list by value, so the filter works in place on a copy and `both` can serve several
  // calls.
  auto kept = [](std::vector<Item> list, std::string_view path, bool objects) {
    keep_class_path_methods(
        list, path, objects, [](const Item& i) { return i.first; }, [](const Item& i) { return i.second; });
    std::vector<std::string_view> names;
    for (const Item& i : list) names.push_back(i.first);
    return names;
  };
  const std::vector<Item> both = {{"Svc::call", kStatic}, {"Svc::call", kMethod}, {"Rk::Svc::call", kMethod},
                                  {"Other::call", kStatic}};
  // On the class: its singleton method; on an object: its instance
  // methods (of every class the path may name), never another class's.
  EXPECT_EQ(kept(both, "Svc", false), (std::vector<std::string_view>{"Svc::call"}));
  EXPECT_EQ(kept(both, "Svc", true), (std::vector<std::string_view>{"Svc::call", "Rk::Svc::call"}));
  // One side alone stays, whichever the receiver stands for.
  EXPECT_EQ(kept({{"Svc::call", kMethod}}, "Svc", false), (std::vector<std::string_view>{"Svc::call"}));
  EXPECT_EQ(kept({{"Svc::call", kStatic}}, "Svc", true), (std::vector<std::string_view>{"Svc::call"}));
}

}  // namespace
}  // namespace vux
