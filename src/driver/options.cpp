#include "driver/options.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "core/facts.h"

namespace vux {
namespace {

// Decodes one well-formed UTF-8 character at `i`; returns its length, or 0
// when the bytes there are not a valid sequence (overlong forms, surrogates
// and values above U+10FFFF included).
size_t decode_strict(std::string_view s, size_t i, char32_t& out) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  size_t len;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    unsigned char b = byte(i + k);
    if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  out = cp;
  return len;
}

// Characters a debug string shows as \u{..}: grapheme extenders (so a
// combining mark never attaches to the opening quote or an escape) and
// everything that is not printable, i.e. control, format, surrogate,
// private-use, unassigned and separator characters other than the space.
bool needs_unicode_escape(char32_t c) {
  if (c == U' ') return false;
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return true;
    default:
      return false;
  }
}

// The grammar of a decimal floating-point literal: optional sign, then
// "inf", "infinity", "nan", or digits with an optional point (on either side
// of at least one digit) and an optional exponent. Anything else (blanks,
// hex forms, a lone point) is not a number.
bool is_float_literal(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::string_view rest = s.substr(i);
  if (rest == "inf" || rest == "infinity" || rest == "nan") return true;
  auto digits = [&] {
    size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  size_t whole = digits();
  size_t frac = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    frac = digits();
  }
  if (whole + frac == 0) return false;
  if (i < s.size() && s[i] == 'e') {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

// Reads a text that passed `is_float_literal`. Out-of-range magnitudes
// become infinity or zero, as a correctly rounded reader gives them.
double read_float_literal(std::string_view s) {
  bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  double value;
  if (s == "inf" || s == "infinity") {
    value = std::numeric_limits<double>::infinity();
  } else if (s == "nan") {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
      // Decide overflow versus underflow from the decimal exponent of the
      // first significant digit.
      long long exponent = 0;
      size_t e = s.find('e');
      if (e != std::string_view::npos) {
        std::string_view ex = s.substr(e + 1);
        bool neg_ex = !ex.empty() && ex[0] == '-';
        if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) ex.remove_prefix(1);
        for (char c : ex) {
          exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000LL);
        }
        if (neg_ex) exponent = -exponent;
      }
      std::string_view mant = s.substr(0, e);
      size_t point = mant.find('.');
      if (point == std::string_view::npos) point = mant.size();
      size_t first = mant.find_first_of("123456789");
      long long position = first == std::string_view::npos ? 0
                           : first < point ? static_cast<long long>(point - first)
                                           : -static_cast<long long>(first - point) + 1;
      value = position + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    (void)ptr;
  }
  return negative ? -value : value;
}

}  // namespace

Expected<uint64_t> parse_rollup_budget(std::string_view text) {
  std::string t;
  for (char c : ascii_lowercase(trim_unicode(text))) {
    if (c != '_') t.push_back(c);
  }
  double multiplier = 1.0;
  if (!t.empty() && t.back() == 'm') {
    t.pop_back();
    multiplier = 1e6;
  } else if (!t.empty() && t.back() == 'k') {
    t.pop_back();
    multiplier = 1e3;
  }
  if (!is_float_literal(t)) {
    return Error(fmt::format("--rollup takes a token budget like `100k`, got {}", debug_quote(text)));
  }
  double number = read_float_literal(t);
  if (!(std::isfinite(number) && number > 0.0)) {
    return Error(fmt::format("--rollup budget must be positive, got {}", debug_quote(text)));
  }
  double budget = std::round(number * multiplier);
  // 2^64 is exactly representable; everything from there on saturates.
  if (!(budget < 18446744073709551616.0)) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(budget);
}

Expected<RollupBy> parse_rollup_level(std::string_view text) {
  std::string_view t = trim_unicode(text);
  if (t.size() >= 4 && t.substr(0, 4) == "dir:") {
    std::string_view rest = t.substr(4);
    std::string_view digits = rest;
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    unsigned value = 0;
    bool ok = !digits.empty();
    for (char c : digits) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 255) {
        ok = false;
        break;
      }
    }
    if (!ok) {
      return Error(fmt::format("--rollup-by dir:N needs a small positive number, got {}", debug_quote(rest)));
    }
    if (value == 0) {
      return Error(std::string(
          "--rollup-by dir:0 would put every file in one group; use `language` if that is what you want"));
    }
    return RollupBy{RollupLevel::Dir, static_cast<uint8_t>(value)};
  }
  if (t == "callable" || t == "none") return RollupBy{RollupLevel::Callable, 0};
  if (t == "type" || t == "owner") return RollupBy{RollupLevel::Type, 0};
  if (t == "module") return RollupBy{RollupLevel::Module, 0};
  if (t == "file") return RollupBy{RollupLevel::File, 0};
  if (t == "package" || t == "crate") return RollupBy{RollupLevel::Package, 0};
  if (t == "dir") return RollupBy{RollupLevel::Dir, 1};
  if (t == "language" || t == "lang") return RollupBy{RollupLevel::Language, 0};
  return Error(fmt::format(
      "unknown rollup level {} \xE2\x80\x94 expected one of: callable, type, module, file, package, dir:N, language",
      debug_quote(t)));
}

std::string format_rollup_level(RollupBy level) {
  switch (level.level) {
    case RollupLevel::Callable: return "callable";
    case RollupLevel::Type: return "type";
    case RollupLevel::Module: return "module";
    case RollupLevel::File: return "file";
    case RollupLevel::Package: return "package";
    case RollupLevel::Dir: return fmt::format("dir:{}", level.depth);
    case RollupLevel::Language: return "language";
  }
  return "callable";
}

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    char32_t c;
    size_t len = decode_strict(text, i, c);
    if (len == 0) {
      // Bytes that are not UTF-8 (a path, say) keep their value visible.
      out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    switch (c) {
      case U'\0': out += "\\0"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case U'\\': out += "\\\\"; break;
      case U'"': out += "\\\""; break;
      default:
        if (needs_unicode_escape(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
        } else {
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

}  // namespace vux
