/*
 * Parses and prints the values of the rollup options and refuses options that contradict each
 * other. A budget text is normalised, checked against a strict number grammar and only then
 * converted, so the reader can assume a well-formed literal. A level text becomes a RollupBy,
 * which format_rollup_level turns back into its main spelling. Messages that name an option get it
 * from option_name, so one check serves both spellings.
 */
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


// The grammar of a decimal floating-point literal: optional sign, then
// "inf", "infinity", "nan", or digits with an optional point (on either side
// of at least one digit) and an optional exponent. Anything else (blanks,
// hex forms, a lone point) is not a number.
bool is_float_literal(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::string_view rest = s.substr(i);
  // Only lower case is known here, as with the `e` below; parse_rollup_budget lowers the text
  // before it calls.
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
  // One digit on either side of the point is enough: `5.` and `.5` pass, `.` does not.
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
  // std::from_chars accepts no leading `+`, so the sign is cut off here and a minus is applied at
  // the end.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  double value;
  if (s == "inf" || s == "infinity") {
    value = std::numeric_limits<double>::infinity();
  } else if (s == "nan") {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // from_chars leaves `value` unset in this case, so this branch has to give it one.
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
          // The cap keeps a very long exponent from overflowing while still dwarfing any ordinary
          // mantissa.
          exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000LL);
        }
        if (neg_ex) exponent = -exponent;
      }
      std::string_view mant = s.substr(0, e);
      size_t point = mant.find('.');
      if (point == std::string_view::npos) point = mant.size();
      size_t first = mant.find_first_of("123456789");
      // Counts places so that the number reads 0.d times ten to `position`: 3 for `123.4`, -2 for
      // `0.001`. For `1e999` the sum is 1 + 999, above zero, hence infinity; for `1e-999` it is
      // -998, hence zero.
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

std::string option_name(std::string_view keyword, OptionSpelling spelling) {
  if (spelling == OptionSpelling::Keyword) {
    // The keyword form states this option the other way round, so it cannot be derived by swapping
    // characters as the flag form is.
    return keyword == "no_entry_nodes" ? std::string("entry_nodes=False") : std::string(keyword);
  }
  std::string flag = "--";
  for (char c : keyword) flag += c == '_' ? '-' : c;
  return flag;
}

// Underscores go before the suffix is looked at, and one suffix at most is taken: `1_000K` becomes
// `1000k`, then 1000 times 1e3, or 1,000,000, while `1kk` fails the grammar. Errors quote the text
// as it was given.
Expected<uint64_t> parse_rollup_budget(std::string_view text, OptionSpelling spelling) {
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
    return Error(fmt::format("{} takes a token budget like `100k`, got {}", option_name("rollup", spelling),
                             debug_quote(text)));
  }
  double number = read_float_literal(t);
  // The grammar lets `inf`, `nan` and negative numbers through, and `1e999` reads as infinity; all
  // of them stop here.
  if (!(std::isfinite(number) && number > 0.0)) {
    return Error(fmt::format("{} budget must be positive, got {}", option_name("rollup", spelling), debug_quote(text)));
  }
  double budget = std::round(number * multiplier);
  // 2^64 is exactly representable; everything from there on saturates.
  if (!(budget < 18446744073709551616.0)) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(budget);
}

// Unlike the budget, the level is case-sensitive. `dir:N` takes 1 to 255 with an optional `+`, and
// a bare `dir` means depth 1; the other levels carry depth 0.
Expected<RollupBy> parse_rollup_level(std::string_view text, OptionSpelling spelling) {
  const std::string name = option_name("rollup_by", spelling);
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
      // Stopping at the first value above 255 keeps the sum from overflowing on long input and
      // lets the result fit uint8_t: `dir:256` fails at its third digit, `dir:007` gives 7.
      if (value > 255) {
        ok = false;
        break;
      }
    }
    if (!ok) {
      return Error(fmt::format("{} dir:N needs a small positive number, got {}", name, debug_quote(rest)));
    }
    if (value == 0) {
      return Error(name + " dir:0 would put every file in one group; use `language` if that is what you want");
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

// The callable level passes, since it groups nothing. The message prints the level's main
// spelling, so `crate` is reported as `package`.
Status check_option_pairs(const AnalyzeOptions& o) {
  // A group-to-group edge stands for calls at many sites and has none of
  // its own: no drawing of a grouped graph has a location to show, and the
  // rollup's measure is the same with or without them.
  if (o.locations && o.rollup_by && o.rollup_by->level != RollupLevel::Callable)
    return Error(fmt::format("{} cannot be combined with {} {}: a rolled-up edge stands for calls at many sites and "
                             "has no location to label",
                             option_name("locations", o.spelling), option_name("rollup_by", o.spelling),
                             format_rollup_level(*o.rollup_by)));
  return ok();
}

// Gives a spelling that parse_rollup_level reads back to the same level. Aliases are not kept:
// `lang` comes back as `language`, and `dir` as `dir:1`.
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
  // Reached only by a value outside the enumerators; the switch has no default.
  return "callable";
}

}  // namespace vux
