/*
 * Pins down how the driver's option text is quoted, parsed, formatted and named, mostly through
 * tables of input and expected result. Both parsers return either a value or an error, so each
 * check asserts which one it got before reading it. Error messages are compared whole, and the
 * rejected text inside them is in double quotes with escapes, in the form the quoting cases fix. A
 * change of wording, escaping or option spelling therefore shows up here as a failure.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vux {
namespace {

TEST(DebugQuote, EscapesLikeADebugString) {
  struct Case {
    // A std::string with an explicit length, because a C string would end at the NUL in the
    // "nul\0end" case (3 + 1 + 3 = 7 bytes).
    std::string text;
    const char* quoted;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"it's", R"("it's")"},  // single quotes stay as they are
      {"l1\nl2\r\tx", R"("l1\nl2\r\tx")"},
      {std::string("nul\0end", 7), R"("nul\0end")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80\""},
      // A combining mark is escaped so that it cannot attach to the quote.
      {"e\xCC\x81", R"("e\u{301}")"},
      // Non-printing separators and format characters.
      {"a\xC2\xA0" "b", R"("a\u{a0}b")"},
      {"\xE2\x80\x8B", R"("\u{200b}")"},
      {"\xE2\x80\xA8", R"("\u{2028}")"},
      {"\xEF\xBB\xBF", R"("\u{feff}")"},
      {"\xC2\x85", R"("\u{85}")"},
      // Bytes that are not UTF-8 show as hex.
      {"a\xFF" "b", R"("a\xFFb")"},
      {"\xC3", R"("\xC3")"},
      {"\xED\xA0\x80", R"("\xED\xA0\x80")"},  // an encoded surrogate
      {"\xC0\xAF", R"("\xC0\xAF")"},          // an overlong slash
  };
  // The expected form names the failing case, as the raw text may hold control characters or
  // broken UTF-8.
  for (const auto& c : cases) EXPECT_EQ(debug_quote(c.text), c.quoted) << c.quoted;
}

// Several names share a level, and a bare "dir" means depth 1. Levels other than Dir must come
// back with depth 0, since the comparison covers both fields.
TEST(RollupLevel, ParsesNamesAndDirectoryDepths) {
  struct Case {
    const char* text;
    RollupLevel level;
    // 255 is the largest depth this type holds; the rejection cases below start at 256.
    uint8_t depth;
  } cases[] = {
      {"callable", RollupLevel::Callable, 0}, {"none", RollupLevel::Callable, 0},
      {"type", RollupLevel::Type, 0},         {"owner", RollupLevel::Type, 0},
      {"module", RollupLevel::Module, 0},     {"  module\t", RollupLevel::Module, 0},
      {"file", RollupLevel::File, 0},         {"package", RollupLevel::Package, 0},
      {"crate", RollupLevel::Package, 0},     {"language", RollupLevel::Language, 0},
      {"lang", RollupLevel::Language, 0},     {"dir", RollupLevel::Dir, 1},
      {"dir:3", RollupLevel::Dir, 3},         {"dir:+3", RollupLevel::Dir, 3},
      {"dir:003", RollupLevel::Dir, 3},       {"dir:255", RollupLevel::Dir, 255},
      {"\xE3\x80\x80" "file\xC2\xA0", RollupLevel::File, 0},  // Unicode blanks trim too
  };
  for (const auto& c : cases) {
    auto got = parse_rollup_level(c.text);
    // The streamed part runs only when the assertion fails, so error() is not called on a result
    // that holds a value.
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message();
    // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(*got, (RollupBy{c.level, c.depth})) << c.text;
  }
}

// Names are case-sensitive, and a depth fails in one of two ways. "+0" reads as a number and gets
// the message about zero, while "-0" is refused as a number because of its minus sign.
TEST(RollupLevel, RejectsWithTheOptionsMessages) {
  // The three escaped bytes are a UTF-8 dash, which the message carries unescaped. The list leaves
  // out the accepted aliases such as "owner" and "crate".
  const std::string unknown_tail =
      " \xE2\x80\x94 expected one of: callable, type, module, file, package, dir:N, language";
  const std::string dir0 =
      "--rollup-by dir:0 would put every file in one group; use `language` if that is what you want";
  struct Case {
    const char* text;
    // Owns its text, since some messages are concatenated at run time and a pointer into such a
    // temporary would dangle.
    std::string message;
  } cases[] = {
      {"Module", "unknown rollup level \"Module\"" + unknown_tail},
      {"modules", "unknown rollup level \"modules\"" + unknown_tail},
      {"DIR:2", "unknown rollup level \"DIR:2\"" + unknown_tail},
      {"  Module ", "unknown rollup level \"Module\"" + unknown_tail},  // trimmed text shown
      {"", "unknown rollup level \"\"" + unknown_tail},
      {"dir:0", dir0},
      {"dir:00", dir0},
      {"dir:+0", dir0},
      {"dir:", "--rollup-by dir:N needs a small positive number, got \"\""},
      {"dir:256", "--rollup-by dir:N needs a small positive number, got \"256\""},
      {"dir:-1", "--rollup-by dir:N needs a small positive number, got \"-1\""},
      {"dir:-0", "--rollup-by dir:N needs a small positive number, got \"-0\""},
      {"dir:x", "--rollup-by dir:N needs a small positive number, got \"x\""},
      {"dir:+", "--rollup-by dir:N needs a small positive number, got \"+\""},
      {"dir:1 2", "--rollup-by dir:N needs a small positive number, got \"1 2\""},
      {"dir:99999999999999999999", "--rollup-by dir:N needs a small positive number, got \"99999999999999999999\""},
  };
  for (const auto& c : cases) {
    auto got = parse_rollup_level(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().message(), c.message) << c.text;
  }
}

// Aliases are not kept: each level has one name, and only Dir writes its depth.
TEST(RollupLevel, FormatsEveryLevel) {
  EXPECT_EQ(format_rollup_level({RollupLevel::Callable, 0}), "callable");
  EXPECT_EQ(format_rollup_level({RollupLevel::Type, 0}), "type");
  EXPECT_EQ(format_rollup_level({RollupLevel::Module, 0}), "module");
  EXPECT_EQ(format_rollup_level({RollupLevel::File, 0}), "file");
  EXPECT_EQ(format_rollup_level({RollupLevel::Package, 0}), "package");
  EXPECT_EQ(format_rollup_level({RollupLevel::Dir, 12}), "dir:12");
  EXPECT_EQ(format_rollup_level({RollupLevel::Language, 0}), "language");
}

// Halves round up: 2.5 gives 3, where rounding to even would give 2. "0.4" is accepted and becomes
// 0 although "0" is refused, so callers can receive a zero budget.
TEST(RollupBudget, ParsesSuffixesUnderscoresAndExponents) {
  struct Case {
    const char* text;
    uint64_t budget;
  } cases[] = {
      {"100k", 100000},  {"100K", 100000},   {"100_000", 100000}, {"1e5", 100000},
      {" 1e5\n", 100000}, {"0.1m", 100000},   {"2.5k", 2500},     {"1_000", 1000},
      {"0.4", 0},        {"0.5", 1},         {"1.5", 2},         {"2.5", 3},
      {".5k", 500},      {"5.", 5},          {"+7", 7},          {"1E+3", 1000},
  };
  for (const auto& c : cases) {
    auto got = parse_rollup_budget(c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.budget) << c.text;
  }
  // Past 2^64 the budget saturates instead of wrapping.
  EXPECT_EQ(*parse_rollup_budget("1e30"), UINT64_MAX);
  // 1e300 times a million is 1e306, still finite in a double, so it saturates; "1e400" is beyond a
  // double and is refused below.
  EXPECT_EQ(*parse_rollup_budget("1e300m"), UINT64_MAX);
  // The nearest double to this number is 2^64, one past the largest uint64_t.
  EXPECT_EQ(*parse_rollup_budget("18446744073709551615"), UINT64_MAX);
}

// Text that is not a number with at most one suffix gets the first message; a number that is not
// positive and finite gets the second. "1e-400" lands there because it underflows to zero. Outer
// blanks stay in the quoted text, unlike in the level messages.
TEST(RollupBudget, RejectsWithTheOriginalTextQuoted) {
  struct Case {
    const char* text;
    std::string message;
  } cases[] = {
      {"1k5", "--rollup takes a token budget like `100k`, got \"1k5\""},
      {"100kb", "--rollup takes a token budget like `100k`, got \"100kb\""},
      {"k", "--rollup takes a token budget like `100k`, got \"k\""},
      {"", "--rollup takes a token budget like `100k`, got \"\""},
      {"1 000", "--rollup takes a token budget like `100k`, got \"1 000\""},
      {".", "--rollup takes a token budget like `100k`, got \".\""},
      {"1e", "--rollup takes a token budget like `100k`, got \"1e\""},
      {"0x10", "--rollup takes a token budget like `100k`, got \"0x10\""},
      {"1km", "--rollup takes a token budget like `100k`, got \"1km\""},
      {" big\t", "--rollup takes a token budget like `100k`, got \" big\\t\""},
      {"0", "--rollup budget must be positive, got \"0\""},
      {"-5k", "--rollup budget must be positive, got \"-5k\""},
      {"nan", "--rollup budget must be positive, got \"nan\""},
      {"inf", "--rollup budget must be positive, got \"inf\""},
      {"Infinity", "--rollup budget must be positive, got \"Infinity\""},
      {"1e400", "--rollup budget must be positive, got \"1e400\""},
      {"1e-400", "--rollup budget must be positive, got \"1e-400\""},
      {" -0 ", "--rollup budget must be positive, got \" -0 \""},
  };
  for (const auto& c : cases) {
    auto got = parse_rollup_budget(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().message(), c.message) << c.text;
  }
}

TEST(OptionName, EachCallerSpellsTheOptionInItsOwnWords) {
  struct Case {
    const char* keyword;
    const char* flag;
    const char* python;
  } cases[] = {
      {"filter", "--filter", "filter"},
      {"rollup_by", "--rollup-by", "rollup_by"},
      {"dead_code_confidence", "--dead-code-confidence", "dead_code_confidence"},
      // The one keyword whose flag is its negation.
      {"no_entry_nodes", "--no-entry-nodes", "entry_nodes=False"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(option_name(c.keyword, OptionSpelling::Flag), c.flag);
    EXPECT_EQ(option_name(c.keyword, OptionSpelling::Keyword), c.python);
  }
  // The parsers' messages follow the spelling they are given.
  auto budget = parse_rollup_budget("0", OptionSpelling::Keyword);
  // The parser calls above pass no spelling and get the flag's; here the leading dashes must be
  // gone.
  ASSERT_FALSE(budget.has_value());
  EXPECT_EQ(budget.error().message(), "rollup budget must be positive, got \"0\"");
  auto level = parse_rollup_level("dir:x", OptionSpelling::Keyword);
  ASSERT_FALSE(level.has_value());
  // The keyword keeps its underscore here, where the flag has a dash.
  EXPECT_EQ(level.error().message(), "rollup_by dir:N needs a small positive number, got \"x\"");
}

}  // namespace
}  // namespace vux
