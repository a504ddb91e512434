#include "core/shown_name.h"

#include "core/facts.h"
#include "core/ids.h"

namespace vux {

namespace {

bool needs_quotes(std::string_view name) {
  if (!name.empty() && name.front() == '"') return true;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // C1, U+0080 to U+009F, is C2 80 to C2 9F (a byte after C2 that is
    // below 80 makes the text invalid, which quotes it all the same).
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F) return true;
  }
  return !is_valid_utf8(name);
}

}  // namespace

std::string shown_name(std::string_view name) {
  return needs_quotes(name) ? debug_quote(name) : std::string(name);
}

}  // namespace vux
