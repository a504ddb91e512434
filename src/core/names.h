// Taking qualified names apart in one agreed way: the separators "::" and
// '.', the angle brackets and the trait cast " as ". Results are views into
// the argument.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "core/receivers.h"

namespace vux {

// After the last of the separator characters; the whole text when it holds
// none of them.
std::string_view after_last_of(std::string_view text, std::string_view separators);

// After the last '.' or ':'; the whole name when it holds neither.
std::string_view last_segment(std::string_view name);

// After the last "::"; the whole path when it holds none.
std::string_view last_scoped_segment(std::string_view path);

// (qualifier, last segment) split at whichever separator occurs last.
std::optional<std::pair<std::string_view, std::string_view>> split_last_segment(std::string_view name);

// The segment before the last one; a trait cast is kept whole with its brackets.
std::optional<std::string_view> owner_of(std::string_view name);

// The owner reduced to a bare type name; never empty.
std::optional<std::string_view> owner_type_of(std::string_view name);

// A type text without generic arguments or trait cast.
std::string_view strip_type_args(std::string_view type_text);

}  // namespace vux
