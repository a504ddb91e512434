// Dynamic uses: names that reach code through a string, such as
// getattr(obj, 'run'), importlib.import_module('pkg.tasks') or
// Class.forName("app.Task"). A dead-code run treats these names as possibly
// used, since nothing calls them by name.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/facts.h"

struct TSTree;

namespace vux {

// The string-dispatch functions of one language.
struct DynamicUseRow {
  std::string_view language;
  std::span<const std::string_view> functions;
};
std::span<const DynamicUseRow> dynamic_use_functions();

// Every identifier-like string literal passed to a string-dispatch function
// of `language`, sorted by byte then name, without repeats. Empty for a
// language without such functions.
std::vector<DynamicUse> detect_dynamic_uses(const TSTree* tree, std::string_view source,
                                            std::string_view language);

}  // namespace vux
