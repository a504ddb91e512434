#include "resolve/class_paths.h"

#include "resolve/type_text.h"

namespace vux {

namespace {

// A constant's name: an upper-case letter, then letters, digits and '_'
// (any byte of a character past ASCII counts as a letter).
bool constant_name(std::string_view piece) {
  if (!starts_with_uppercase(piece)) return false;
  for (char c : piece) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80 && !(b >= 'a' && b <= 'z') && !(b >= 'A' && b <= 'Z') && !(b >= '0' && b <= '9') && b != '_')
      return false;
  }
  return true;
}

// Whether `text` is one argument list that ends the text: its opening '('
// is closed by the last byte and by no byte before it.
bool closing_argument_list(std::string_view text) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return false;
  size_t depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    else if (text[i] == ')' && --depth == 0) return i + 1 == text.size();
  }
  return false;
}

}  // namespace

std::optional<std::string_view> constant_path(std::string_view receiver) {
  const std::string_view path = trim_unicode(receiver);
  std::string_view rest = path.starts_with("::") ? path.substr(2) : path;
  if (rest.empty()) return std::nullopt;
  for (;;) {
    const size_t cut = rest.find("::");
    if (!constant_name(rest.substr(0, cut))) return std::nullopt;
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 2);
  }
  return path;
}

std::optional<std::string_view> constructed_class(const LanguageSpec& spec, std::string_view receiver) {
  const std::string_view word = spec.types.class_new_method;
  if (word.empty()) return std::nullopt;
  const std::string_view r = trim_unicode(receiver);
  // A path holds no '.': the first one ends it.
  const size_t dot = r.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view call = r.substr(dot + 1);
  if (!call.starts_with(word)) return std::nullopt;
  call.remove_prefix(word.size());
  if (!call.empty() && !closing_argument_list(call)) return std::nullopt;
  return constant_path(r.substr(0, dot));
}

bool owned_by_path(std::string_view qualified_name, std::string_view path) {
  const size_t cut = qualified_name.rfind("::");
  if (cut == std::string_view::npos || path.empty()) return false;
  const std::string_view owner = qualified_name.substr(0, cut);
  if (path.starts_with("::")) return owner == path.substr(2);
  if (!owner.ends_with(path)) return false;
  return owner.size() == path.size() || owner.substr(0, owner.size() - path.size()).ends_with("::");
}

bool owned_right_inside_path(std::string_view qualified_name, std::string_view path) {
  const size_t cut = qualified_name.rfind("::");
  if (cut == std::string_view::npos) return false;
  // The owner's own owner is the path.
  return owned_by_path(qualified_name.substr(0, cut), path);
}

}  // namespace vux
