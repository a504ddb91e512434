// Receivers written as the path of a class or module, in a language where
// such a receiver is the class itself and a class makes its objects by a
// method of its own (Ruby: `Rk.load_file` calls a singleton method of Rk,
// `Rk::App.new.run` the instance method of Rk::App). The language's spec
// names that method (`TypeRules::class_new_method`); for any other
// language nothing here answers.
#pragma once

#include <algorithm>
#include <optional>
#include <vector>
#include <string_view>

#include "core/facts.h"
#include "lang/language.h"

namespace vux {

// The path a receiver writes when it is made of constants alone (`Rk`,
// `Rk::App`, `::Rk`, the last rooted at the top); none for any other
// receiver (`rk`, `Rk.app`, `Rk::app`, `RK[0]`).
std::optional<std::string_view> constant_path(std::string_view receiver);

// The class an object-making receiver names: `Rk::App` of `Rk::App.new` and
// of `Rk::App.new(a, f(b))`, where the language sends `new` to a class to
// make an object; none otherwise.
std::optional<std::string_view> constructed_class(const LanguageSpec& spec, std::string_view receiver);

// Whether the owner path of a "::"-joined qualified name (all of it before
// the last "::") ends with `path`, piece by piece: Rk::App::run is owned by
// App and by Rk::App, never by Rk nor by pp. A path rooted at the top
// (`::App`) is the whole owner path: X::App::run is not owned by it.
bool owned_by_path(std::string_view qualified_name, std::string_view path);

// Whether the owner of a "::"-joined qualified name stands right inside
// `path`, one piece below it: Rk::Base::f and X::Rk::Base::f do for Rk;
// Rk::f, Rk::A::Base::f and Rks::Base::f do not.
bool owned_right_inside_path(std::string_view qualified_name, std::string_view path);

// Whether a callable of a class answers a call on the class itself rather
// than on its objects.
inline bool on_class_itself(CallableFactKind kind) {
  return kind == CallableFactKind::StaticMethod || kind == CallableFactKind::ClassMethod;
}

// Of the methods of one name that a call on a class path may reach, those
// it does: the ones owned by the path, and of them, where both sides of the
// class have some, those of the side the receiver stands for (the class
// itself, or one of its objects). `name(item)` gives an item's qualified
// name, `kind(item)` its kind (asked only where two or more are left); the
// list keeps its order.
template <class List, class Name, class Kind>
void keep_class_path_methods(List& list, std::string_view path, bool objects, Name&& name, Kind&& kind) {
  std::erase_if(list, [&](const auto& item) { return !owned_by_path(name(item), path); });
  if (list.size() < 2) return;
  std::vector<bool> class_side;
  class_side.reserve(list.size());
  for (const auto& item : list) class_side.push_back(on_class_itself(kind(item)));
  const bool both = std::find(class_side.begin(), class_side.end(), true) != class_side.end() &&
                    std::find(class_side.begin(), class_side.end(), false) != class_side.end();
  if (!both) return;
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i)
    if (class_side[i] != objects) list[kept++] = list[i];
  list.resize(kept);
}

}  // namespace vux
