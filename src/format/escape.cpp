/*
 * Turns text and numbers into the spellings the output formats need. The text routines first make
 * sure they work on valid UTF-8, either by replacing bad sequences or, for paths, by escaping the
 * bad bytes one at a time, and then copy or escape byte by byte. Floats are laid out by hand from
 * their shortest digits and exponent.
 */
#include "format/escape.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/ids.h"

namespace vux {

std::string_view valid_utf8(std::string_view text, std::string& scratch) {
  // The result may be a view into scratch, so the caller keeps scratch alive and unchanged while
  // it uses the view.
  if (is_valid_utf8(text)) return text;
  scratch = utf8_lossy(text);
  return scratch;
}

std::optional<ControlChar> control_at(std::string_view s, size_t i) {
  // i has to be below s.size().
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x20 || c == 0x7F) return ControlChar{c, 1};
  // U+0080 to U+009F: C2 80 to C2 9F.
  if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F)
    return ControlChar{static_cast<unsigned char>(s[i + 1]), 2};
  return std::nullopt;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The body of a JSON string for text that is valid UTF-8.
void append_json_escaped(std::string& out, std::string_view s) {
  // Bytes are appended in stretches: when one needs an escape, the stretch before it is copied and
  // run moves just past it.
  size_t run = 0;  // start of the pending stretch that needs no escaping
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(s.substr(run));
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  std::string scratch;
  out += '"';
  append_json_escaped(out, valid_utf8(text, scratch));
  out += '"';
}

void append_json_path(std::string& out, std::string_view path) {
  out += '"';
  while (!path.empty()) {
    const size_t valid = valid_utf8_prefix(path);
    append_json_escaped(out, path.substr(0, valid));
    if (valid == path.size()) break;
    // Byte by byte, as the surrogate escape does: every byte of an invalid
    // stretch is one that no valid sequence starts with.
    const auto byte = static_cast<unsigned char>(path[valid]);
    out += "\\udc";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
    path.remove_prefix(valid + 1);
  }
  out += '"';
}

void append_json_float(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The sign is written first and the digits come from the absolute value, so negative zero ends
  // up as "-0.0".
  if (std::signbit(value)) out += '-';
  if (value == 0.0) {
    out += "0.0";
    return;
  }
  // The shortest round-trip digits come from to_chars in scientific form,
  // "d[.ddd]e±XX"; the layout below is ours.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exp = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // from_chars does not accept a leading plus sign.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);

  const int n = static_cast<int>(digits.size());
  // With n digits and exponent exp there are three plain layouts: 1200 has digits "12" and exp 3,
  // so two zeros and ".0" follow; 0.00012 has exp -4, so three zeros stand between "0." and "12";
  // 123.45 has exp 2 and is cut after three digits.
  if (exp >= -5 && exp <= 15) {
    if (n - 1 <= exp) {
      out += digits;
      out.append(static_cast<size_t>(exp + 1 - n), '0');
      out += ".0";
    } else if (exp < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-exp - 1), '0');
      out += digits;
    } else {
      out.append(digits, 0, static_cast<size_t>(exp + 1));
      out += '.';
      out.append(digits, static_cast<size_t>(exp + 1));
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  out += exp < 0 ? '-' : '+';
  out += std::to_string(std::abs(exp));
}

std::string quote_literal(std::string_view text) {
  std::string scratch;
  std::string_view s = valid_utf8(text, scratch);
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  auto hex_escape = [&out](unsigned cp) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", cp);
    out += "\\u{";
    out += buf;
    out += '}';
  };
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    // The continue statements go on with the next byte of the outer loop and so skip the code
    // after the switch.
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      hex_escape(c);
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
      // U+0080 to U+009F, the C1 controls.
      hex_escape(static_cast<unsigned char>(s[i + 1]));
      // The second byte of the pair has been used as the code, so it must not be read again.
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

}  // namespace vux
