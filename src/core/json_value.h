// A strict JSON value reader: a whole buffer into one value tree.
//
// Objects keep their members in document order (duplicates included),
// numbers keep their source text, strings are decoded to UTF-8. The reader
// is iterative and refuses nesting deeper than `kMaxJsonDepth`, so hostile
// input can neither overflow the stack while reading nor later, when a
// consumer recurses over the tree or the tree is destroyed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vux {

struct JsonMember;

struct JsonValue {
  enum class Kind : unsigned char { Null, Bool, Number, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  // The number's text exactly as written, or the decoded string.
  std::string text;
  std::vector<JsonValue> items;     // Array
  std::vector<JsonMember> members;  // Object, in document order

  bool is_null() const { return kind == Kind::Null; }
  bool is_bool() const { return kind == Kind::Bool; }
  bool is_number() const { return kind == Kind::Number; }
  bool is_string() const { return kind == Kind::String; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_object() const { return kind == Kind::Object; }

  // The member named `key` of an object; the last one when the key repeats.
  // Null when this is not an object or has no such member.
  const JsonValue* find(std::string_view key) const;
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// Containers nested deeper than this are reported as malformed input.
inline constexpr size_t kMaxJsonDepth = 512;

// Parses the whole text as one JSON value (RFC 8259: no comments, no
// trailing commas, nothing but JSON whitespace after the value). Errors read
// "{what} at line {} column {}", both 1-based, the column counted in bytes.
// A lone UTF-16 surrogate escape decodes to U+FFFD.
Expected<JsonValue> parse_json_value(std::string_view text);

}  // namespace vux
