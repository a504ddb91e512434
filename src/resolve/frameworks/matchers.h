// Per-rule framework matching: the callables of a rule's language that its
// framework invokes, found by seven matchers run in a fixed order
// (attributes, base types, methods, registrars, self-modules, visibility,
// observers). A rule is matched against every callable of its language,
// not only against the files in which it was detected.
#pragma once

#include <vector>

#include "core/framework_rules.h"
#include "resolve/frameworks/entries.h"
#include "resolve/frameworks/match_index.h"

namespace vux {

// The entries `rule` binds, in the order found: attribute entries first,
// then base types, methods, registrars, self-modules, visibility and
// observers. Reads only shared, read-only data: safe to run for several
// rules at once. A rule of a language without an index binds nothing.
std::vector<FrameworkEntry> match_framework_rule(const MatchContext& context, const FrameworkRule& rule);

}  // namespace vux
