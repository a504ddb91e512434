#include "core/receivers.h"

#include "core/facts.h"

namespace vux {

bool is_super_receiver(std::string_view receiver) {
  // A receiver that starts with an ASCII byte other than white space starts
  // its trimmed text too: unless that byte is 's' it is no super call.
  if (receiver.empty()) return false;
  if (const auto c = static_cast<unsigned char>(receiver.front()); c < 0x80 && c != 's' && !is_ascii_white_space(c))
    return false;
  const std::string_view r = trim_unicode(receiver);
  return r == "super" || r.starts_with("super(");
}

}  // namespace vux
