// Text and number encodings shared by the renderers: UTF-8 repair, JSON
// strings and floats, and the quoted literal form used in error messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vux {

// `text` itself when it is valid UTF-8; otherwise a copy in `scratch` with
// every invalid sequence replaced by U+FFFD. Renderers pass every text they
// print through this so that their output is always UTF-8.
std::string_view valid_utf8(std::string_view text, std::string& scratch);

// A control character of valid UTF-8 text: its code (C0, DEL or C1) and
// its length in bytes. The drawings write each as their format allows, so
// that a name from outside can neither restyle a terminal that shows the
// text nor break its line, and two names never draw alike.
struct ControlChar {
  uint32_t code = 0;
  size_t bytes = 0;
};
// The control character that starts at s[i], or none.
std::optional<ControlChar> control_at(std::string_view s, size_t i);

// Appends `text` as a JSON string literal: quotes, backslash escapes for
// the quotation mark, the backslash and C0 controls (short forms for
// \b \t \n \f \r, \u00xx otherwise); everything else unchanged. Invalid
// UTF-8 is replaced by U+FFFD before escaping.
void append_json_string(std::string& out, std::string_view text);

// Appends a file path as a JSON string literal that keeps every byte: the
// valid UTF-8 stretches as append_json_string writes them, and each byte
// that is not part of a valid sequence as the lone surrogate U+DC00 + byte
// (0xE9 becomes \udce9). That is how the file-system encoding of Python
// (and so `os.fsdecode`, `json.loads` then `os.fsencode`) spells such a
// byte, and what a reader of the document turns back into the byte.
void append_json_path(std::string& out, std::string_view path);

// Appends a 64-bit float as the shortest decimal that reads back to the same
// value: plain notation for decimal exponents -5 to 15 ("3.0", "0.00012",
// "-0.0"), scientific otherwise ("1e-6", "1.2345678901234568e+16"); NaN and
// the infinities are written null.
void append_json_float(std::string& out, double value);

// The text as a double-quoted literal with backslash escapes for the quote,
// the backslash and control characters ("\"Short\"", "\"a\\tb\""), for
// error messages that must show exactly what the caller passed.
std::string quote_literal(std::string_view text);

}  // namespace vux
