// The core of the dead-code analysis: per-language signals, the roots, the
// classification of every callable, and for each dead one either a finding
// (evidence, band, score) or a withheld count with its cause. The output is
// deterministic: every list comes from sorts or ordered maps.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/graph.h"
#include "lang/language.h"
#include "resolve/deadcode/report.h"
#include "resolve/deadcode/roots.h"

namespace vux {

struct DeadCodeParams {
  std::vector<RootMark> user_roots;
  std::vector<std::string> stale_entries;
  std::string min_confidence;
  std::vector<RootMark> framework_roots;
  std::optional<std::string> config_path;
  // Language id → its plugin's capabilities; a language without an entry
  // has none of them.
  std::map<std::string, PluginCapabilities, std::less<>> language_capabilities;
  bool include_tests = false;
  bool reference_edges = false;
  bool dynamic_dispatch = false;
};

// Each language's plugin capabilities, keyed by id.
std::map<std::string, PluginCapabilities, std::less<>> registry_capabilities();

// The unresolved sites an owner-less or owner-matching receiver could have
// meant: an empty hint, a self or super word (is_self_or_super_word), or the
// owner.
bool receiver_may_be_owner(std::string_view receiver_hint, std::optional<std::string_view> owner);

// A receiver written as an expression rather than a name or a path of
// names: a call, an index, a literal or an operator in it (`make(o)`,
// `type(self)`, `items[0]`). Its type is anyone's guess.
bool receiver_is_expression(std::string_view receiver_hint);

// Never fails on its input; a broken internal invariant panics.
DeadCodeReport analyze_dead_code(const Graph& graph, const DeadCodeFacts& facts, const DeadCodeParams& params);

}  // namespace vux
