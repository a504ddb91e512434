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

// Every identifier-like string literal passed to one of the string-dispatch
// `functions`, sorted by byte then name, without repeats.
std::vector<DynamicUse> detect_dynamic_uses(const TSTree* tree, std::string_view source,
                                            std::span<const std::string_view> functions);

// The same under the functions of the plugin `language`; empty for a
// language without such functions.
std::vector<DynamicUse> detect_dynamic_uses(const TSTree* tree, std::string_view source,
                                            std::string_view language);

}  // namespace vux
