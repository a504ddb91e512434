#include "resolve/type_text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include <array>
#include <vector>

#include "core/facts.h"

namespace vux {

namespace {

// The primitive words of the languages whose type texts reach the type
// code, grouped by length so a look-up compares a handful of words at most.
constexpr std::array<std::string_view, 2> kPrimitive2 = {"u8", "i8"};
constexpr std::array<std::string_view, 12> kPrimitive3 = {"int", "i32", "i64", "u32", "u64", "f32",
                                                          "f64", "str", "u16", "i16", "any", "Int"};
constexpr std::array<std::string_view, 8> kPrimitive4 = {"bool", "void", "char", "byte",
                                                         "long", "Long", "Unit", "Void"};
constexpr std::array<std::string_view, 5> kPrimitive5 = {"short", "float", "usize", "isize", "Float"};
constexpr std::array<std::string_view, 6> kPrimitive6 = {"String", "string", "double",
                                                         "number", "object", "Double"};
constexpr std::array<std::string_view, 3> kPrimitive7 = {"boolean", "Boolean", "Nothing"};

template <size_t N>
bool one_of(std::string_view text, const std::array<std::string_view, N>& words) {
  for (std::string_view w : words)
    if (w == text) return true;
  return false;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view strip_refs_and_pointers(std::string_view s) {
  while (!s.empty() && (s.front() == '&' || s.front() == '*')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '&' || s.back() == '*')) s.remove_suffix(1);
  return s;
}

// Generic arguments nest this deep at most in any real type; past it the
// innermost level looked at stands for its own arguments. Each level scans
// what is left of the text, so without a bound a hostile text nested
// n deep would cost n² steps.
constexpr size_t kMaxGenericLevels = 64;

// The container name of one level: the piece up to its first '<'.
std::optional<std::string_view> container_of(std::string_view piece) {
  std::string_view head = piece.substr(0, piece.find('<'));
  head = strip_refs_and_pointers(trim_unicode(head));
  if (head.empty() || !starts_with_uppercase(head)) return std::nullopt;
  return head;
}

}  // namespace

bool is_primitive_type(std::string_view text) {
  switch (text.size()) {
    case 2: return one_of(text, kPrimitive2);
    case 3: return one_of(text, kPrimitive3);
    case 4: return one_of(text, kPrimitive4);
    case 5: return one_of(text, kPrimitive5);
    case 6: return one_of(text, kPrimitive6);
    case 7: return one_of(text, kPrimitive7);
    default: return false;
  }
}

bool is_identifier(std::string_view text) {
  if (text.empty()) return false;
  if (!is_ascii_letter(text[0]) && text[0] != '_') return false;
  for (char c : text.substr(1))
    if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
  return true;
}

bool starts_with_uppercase(std::string_view text) {
  if (text.empty()) return false;
  size_t i = 0;
  return is_upper_char(decode_utf8(text, i));
}

std::string_view last_split_piece(std::string_view text, std::string_view separator) {
  if (separator.empty()) return text;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start))
    start = at + separator.size();
  return text.substr(start);
}

std::string_view trim_type_text(std::string_view text) { return trim_unicode(text); }

std::optional<std::string_view> unwrap_type_args(std::string_view text) {
  // The rule reads as a recursion into the first generic argument with the
  // container as fallback on the way out; walked as a loop that remembers
  // each level's piece, so deep nesting costs no stack.
  std::vector<std::string_view> pieces;
  std::string_view current = text;
  for (;;) {
    std::string_view piece = last_split_piece(strip_refs_and_pointers(current), "::");
    pieces.push_back(piece);
    if (pieces.size() >= kMaxGenericLevels) break;
    std::optional<std::string_view> arg = first_generic_arg(piece);
    if (!arg) break;
    current = *arg;
  }
  for (size_t i = pieces.size(); i-- > 0;)
    if (auto name = container_of(pieces[i])) return name;
  return std::nullopt;
}

std::string unicode_lowercase(std::string_view text) {
  // ASCII needs no case map; nearly every name is ASCII.
  bool ascii = true;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) return ascii_lowercase(text);
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  UErrorCode err = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                            nullptr, err);
  if (U_FAILURE(err)) return ascii_lowercase(text);
  return out;
}

std::string lowercase_first_char(std::string_view text) {
  if (text.empty()) return {};
  size_t i = 0;
  decode_utf8(text, i);
  std::string out = unicode_lowercase(text.substr(0, i));
  out.append(text.substr(i));
  return out;
}

}  // namespace vux
