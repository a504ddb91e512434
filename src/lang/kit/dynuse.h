// Dynamic uses: names that reach code through a string, such as
// getattr(obj, 'run'), importlib.import_module('pkg.tasks') or
// Class.forName("app.Task"). A dead-code run treats these names as possibly
// used, since nothing calls them by name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "core/facts.h"

namespace vux {

// Every identifier-like string literal passed to one of the string-dispatch
// `functions`, sorted by byte then name, without repeats.
std::vector<DynamicUse> detect_dynamic_uses(const TSTree* tree, std::string_view source,
                                            std::span<const std::string_view> functions);

// The same under the functions of the plugin `language`; empty for a
// language without such functions.
std::vector<DynamicUse> detect_dynamic_uses(const TSTree* tree, std::string_view source,
                                            std::string_view language);

// One node of a walk: appends the uses of `node` when it is a call to one
// of `functions`. `roles` are the node's pass roles. With `prefixes`, an
// argument that joins a literal with something else (a concatenation, an
// interpolated string, a %-format) adds the literal's leading name part there.
void append_dynamic_uses(TSNode node, uint32_t roles, std::string_view source,
                         std::span<const std::string_view> functions, std::vector<DynamicUse>& out,
                         std::vector<DynamicNamePrefix>* prefixes = nullptr);

// Puts the uses a walk appended in order (byte, then name), without repeats.
void order_dynamic_uses(std::vector<DynamicUse>& uses);

}  // namespace vux
