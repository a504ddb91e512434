#include "resolve/frameworks/entries.h"

#include <array>

namespace vux {

std::string_view to_text(MatchKind k) {
  static constexpr std::array<std::string_view, 6> kNames = {
      "attribute", "registrar", "closure", "base-type", "string-target", "module-path"};
  return kNames[static_cast<size_t>(k)];
}

std::string framework_entry_name(const FrameworkEntry& e) {
  const std::string& handler = e.handler.empty() ? e.handler_fallback : e.handler;
  return "<framework-entry>::" + std::string(to_text(e.kind)) + "::" + e.framework + "::" + handler;
}

// Framework matching has not landed: nothing is bound and nothing is seen.
FrameworkMatch collect_framework_entries(const Graph& /*graph*/, const std::vector<FileFacts>& /*files*/,
                                         const std::vector<FrameworkRule>& /*user_rules*/) {
  return {};
}

std::string format_framework_coverage(const FrameworkCoverage& /*coverage*/, bool /*full_list*/) {
  return {};
}

}  // namespace vux
