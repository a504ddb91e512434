/*
 * Checks the dead-code configuration from TOML text to a loaded file. The first tests work on
 * strings through reject and accept, fixing the wording, position and excerpt of errors as well as
 * the parsed values and defaults. A smaller test covers the registrar names derived from a
 * configuration. The remaining tests build directory trees through TempTree and follow the search
 * for vux-deadcode.toml, then its reading, where file-related context is wrapped around parser
 * errors. Some of them change the process's working directory, which the fixture restores.
 */
#include "driver/config.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/facts.h"
#include "core/ids.h"

namespace vux {
namespace {

namespace fs = std::filesystem;

// The reader's message for a file that must be rejected.
std::string reject(const std::string& text) {
  // Success yields the marker text "<accepted>" instead of a failed assertion, so the caller's own
  // comparison fails and shows what happened.
  Expected<DeadCodeConfig> got = parse_deadcode_config(text);
  if (got) return "<accepted>";
  return got.error().message();
}

// Parses text that must be valid. A failure is recorded but the test goes on with a default
// configuration, because a fatal gtest assertion cannot be used in a function that returns a
// value.
DeadCodeConfig accept(const std::string& text) {
  Expected<DeadCodeConfig> got = parse_deadcode_config(text);
  // The error is read only when there is no value, which the conditional in the message
  // guarantees.
  EXPECT_TRUE(got.has_value()) << text << "\n" << (got ? "" : got.error().message());
  return got ? *got : DeadCodeConfig{};
}

// --- schema messages -------------------------------------------------------------

TEST(ConfigMessages, ExcerptLayoutOfAnUnknownTopLevelKey) {
  // For an unknown key the carets cover the key and not its value, so foo gets three of them. The
  // schema message follows the excerpt on its own line.
  EXPECT_EQ(reject("foo = 1\n"),
            "TOML parse error at line 1, column 1\n"
            "  |\n"
            "1 | foo = 1\n"
            "  | ^^^\n"
            "unknown field `foo`, expected one of `roots`, `root_attributes`, `allow`, `framework`");
}

TEST(ConfigMessages, ExcerptMarksTheWholeValueAndWidensTheGutter) {
  // The key, the equals sign and two blanks take 8 columns, so the value starts at column 9. The
  // quotes belong to the marked span, which gives five carets for a three-letter string.
  EXPECT_EQ(reject("roots = \"abc\"\n"),
            "TOML parse error at line 1, column 9\n"
            "  |\n"
            "1 | roots = \"abc\"\n"
            "  |         ^^^^^\n"
            "invalid type: string \"abc\", expected a sequence");
  // Line 12: the gutter grows with the line number; a CRLF line shows
  // without its carriage return.
  std::string text = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n[[allow]]\r\nname = 7\r\n";
  EXPECT_EQ(reject(text),
            "TOML parse error at line 13, column 8\n"
            "   |\n"
            "13 | name = 7\n"
            "   |        ^\n"
            "invalid type: integer `7`, expected a string");
}

// Where an error points depends on its kind: an unknown key at the key, a wrong type at the value,
// a missing field at the start of its table. For [[allow]] without a name that is the header at
// column 1, and for allow = [{}] it is the brace at column 10.
TEST(ConfigMessages, EverySchemaMessageWithItsPosition) {
  struct Case {
    const char* text;
    int line, column;
    // The text after the excerpt, compared from its first character to the end of the error.
    const char* message;
  } cases[] = {
      // Top level.
      {"roots = [\"a\"]\nbar = 2\n", 2, 1,
       "unknown field `bar`, expected one of `roots`, `root_attributes`, `allow`, `framework`"},
      {"roots = 5", 1, 9, "invalid type: integer `5`, expected a sequence"},
      {"root_attributes = true", 1, 19, "invalid type: boolean `true`, expected a sequence"},
      {"roots = 1.5", 1, 9, "invalid type: floating point `1.5`, expected a sequence"},
      {"roots = 1979-05-27", 1, 9, "invalid type: map, expected a sequence"},
      {"[roots]\n", 1, 1, "invalid type: map, expected a sequence"},
      {"allow = { name = \"x\" }", 1, 9, "invalid type: map, expected a sequence"},
      {"framework = \"x\"", 1, 13, "invalid type: string \"x\", expected a sequence"},
      // A list is rejected at its first wrong element.
      {"roots = [\"a\", 2, true]", 1, 15, "invalid type: integer `2`, expected a string"},
      {"roots = [[\"a\"]]", 1, 10, "invalid type: sequence, expected a string"},
      {"roots = [\"\u00e9\", 1]", 1, 15, "invalid type: integer `1`, expected a string"},
      {"[[roots]]\n", 1, 1, "invalid type: map, expected a string"},
      // [[allow]] tables.
      {"[[allow]]\nname = \"x\"\nwhy = \"y\"\n", 3, 1, "unknown field `why`, expected `name` or `reason`"},
      {"[[allow]]\nreason = \"r\"\n", 1, 1, "missing field `name`"},
      {"allow = [{}]", 1, 10, "missing field `name`"},
      {"[[allow]]\nname = \"x\"\nreason = 1\n", 3, 10, "invalid type: integer `1`, expected a string"},
      {"allow = [1]", 1, 10, "invalid type: integer `1`, expected struct AllowEntry"},
      {"allow = [\"x\"]", 1, 10, "invalid type: string \"x\", expected struct AllowEntry"},
      {"allow = [1979-05-27T07:32:00Z]", 1, 10,
       "unknown field `$__toml_private_datetime`, expected `name` or `reason`"},
      {"allow = [[]]", 1, 10, "invalid length 0, expected struct AllowEntry with 2 elements"},
      {"allow = [[1]]", 1, 11, "invalid type: integer `1`, expected a string"},
      // framework tables.
      {"[[framework]]\nlanguage = \"go\"\n", 1, 1, "missing field `id`"},
      {"[[framework]]\nid = \"x\"\n", 1, 1, "missing field `language`"},
      {"[[framework]]\nextra = 1\n", 1, 1, "missing field `id`"},
      {"[[framework]]\nid = 1\nlanguage = \"go\"\n", 2, 6, "invalid type: integer `1`, expected a string"},
      {"[[framework]]\nid = \"x\"\nlanguage = \"go\"\nnode = \"yes\"\n", 4, 8,
       "invalid type: string \"yes\", expected a boolean"},
      {"[[framework]]\nid = \"x\"\nlanguage = \"go\"\nregistrars = \"route\"\n", 4, 14,
       "invalid type: string \"route\", expected a sequence"},
      {"[[framework]]\nid = \"x\"\nlanguage = \"go\"\nobserver_types = [false]\n", 4, 19,
       "invalid type: boolean `false`, expected a string"},
      {"framework = [true]", 1, 14, "invalid type: boolean `true`, expected struct FrameworkRule"},
      {"framework = [2.5]", 1, 14, "invalid type: floating point `2.5`, expected struct FrameworkRule"},
      {"framework = [1979-05-27]", 1, 14, "missing field `id`"},
      // Positional rules.
      {"framework = [[]]", 1, 14, "invalid length 0, expected struct FrameworkRule with 13 elements"},
      {"framework = [[\"x\"]]", 1, 14, "invalid length 1, expected struct FrameworkRule with 13 elements"},
      {"framework = [[\"x\", 3]]", 1, 20, "invalid type: integer `3`, expected a string"},
      {"framework = [[\"x\", \"go\", \"lifecycle\", [], [], [], [], [], [], 1]]", 1, 63,
       "invalid type: integer `1`, expected a boolean"},
      // kind.
      {"[[framework]]\nid = \"x\"\nlanguage = \"go\"\nkind = \"Network\"\n", 4, 8,
       "unknown variant `Network`, expected one of `network`, `queue`, `schedule`, `cli`, `ffi`, "
       "`lifecycle`, `test`, `public`"},
      {"framework = [[\"x\", \"go\", \"web\"]]", 1, 26,
       "unknown variant `web`, expected one of `network`, `queue`, `schedule`, `cli`, `ffi`, "
       "`lifecycle`, `test`, `public`"},
      {"[[framework]]\nid = \"x\"\nlanguage = \"go\"\nkind = 3\n", 4, 8, "wanted string or table"},
      {"[[framework]]\nid = \"x\"\nlanguage = \"go\"\nkind = [\"cli\"]\n", 4, 8, "wanted string or table"},
      {"[[framework]]\nid = \"x\"\nlanguage = \"go\"\nkind = 2024-01-01\n", 4, 8, "wanted string or table"},
      {"[[framework]]\nid = \"x\"\nlanguage = \"go\"\nkind = {}\n", 4, 8,
       "wanted exactly 1 element, found 0 elements"},
      {"[[framework]]\nid = \"x\"\nlanguage = \"go\"\nkind = { cli = {}, test = {} }\n", 4, 8,
       "wanted exactly 1 element, more than 1 element"},
      {"[[framework]]\nid = \"x\"\nlanguage = \"go\"\nkind = { Cli = {} }\n", 4, 10,
       "unknown variant `Cli`, expected one of `network`, `queue`, `schedule`, `cli`, `ffi`, "
       "`lifecycle`, `test`, `public`"},
      {"[[framework]]\nid = \"x\"\nlanguage = \"go\"\nkind = { cli = 1 }\n", 4, 16, "expected table, found integer"},
      {"[[framework]]\nid = \"x\"\nlanguage = \"go\"\nkind = { cli = [1] }\n", 4, 16, "expected empty array"},
      {"[[framework]]\nid = \"x\"\nlanguage = \"go\"\nkind = { cli = { a = 1 } }\n", 4, 16,
       "expected empty table"},
  };
  for (const auto& c : cases) {
    std::string got = reject(c.text);
    // The header and the final message are compared separately, leaving out the quoted lines
    // between them, whose layout has its own tests.
    std::string head =
        "TOML parse error at line " + std::to_string(c.line) + ", column " + std::to_string(c.column) + "\n";
    EXPECT_EQ(got.substr(0, head.size()), head) << c.text << "\n" << got;
    // The leading newline anchors the message to the start of a line, so extra words in front of
    // it would fail the comparison.
    std::string tail = std::string("\n") + c.message;
    // Must be fatal: with a shorter error the unsigned subtraction below would wrap around and
    // substr would throw.
    ASSERT_GE(got.size(), tail.size()) << c.text;
    EXPECT_EQ(got.substr(got.size() - tail.size()), tail) << c.text << "\n" << got;
  }
}

TEST(ConfigMessages, FoundValuesAreShownExactly) {
  struct Case {
    const char* text;
    // The description between "invalid type: " and the expectation. Since roots must be a list,
    // giving it another kind of value is enough to have that value described.
    const char* found;
  } cases[] = {
      {R"(roots = "a\"b\\c\td\u0001\u00e9\u0301 \u00a0'")",
       R"(string "a\"b\\c\td\u{1}é\u{301} \u{a0}'")"},
      {"roots = \"\"", R"(string "")"},
      {"roots = -0.0", "floating point `-0.0`"},
      {"roots = 0.0", "floating point `0.0`"},
      {"roots = 1e3", "floating point `1000.0`"},
      {"roots = 1.5e-7", "floating point `0.00000015`"},
      {"roots = 0.1", "floating point `0.1`"},
      {"roots = 123456.789", "floating point `123456.789`"},
      {"roots = 1e22", "floating point `10000000000000000000000.0`"},
      {"roots = -inf", "floating point `-inf`"},
      {"roots = nan", "floating point `NaN`"},
      {"roots = -9223372036854775808", "integer `-9223372036854775808`"},
      {"roots = 0x1F", "integer `31`"},
      {"roots = false", "boolean `false`"},
      {"roots = 07:32:00", "map"},
      {"roots = { a = 1 }", "map"},
  };
  for (const auto& c : cases) {
    std::string tail = std::string("\ninvalid type: ") + c.found + ", expected a sequence";
    std::string got = reject(c.text);
    ASSERT_GE(got.size(), tail.size()) << c.text << "\n" << got;
    EXPECT_EQ(got.substr(got.size() - tail.size()), tail) << c.text << "\n" << got;
  }
}

// Errors are reported in the order of the text, so a user who fixes the reported one moves down
// the file. Each case holds at least two faults, or one fault after a sound table, and checks
// which is named.
TEST(ConfigMessages, TheFirstErrorInTheFileWinsNotTheFirstByName) {
  // By name aaa would come first; zzz is written first.
  EXPECT_NE(reject("roots = []\nzzz = 1\naaa = 2\n").find("unknown field `zzz`"), std::string::npos);
  // framework is written before allow.
  EXPECT_NE(reject("[[framework]]\nid = 1\n[[allow]]\nname = 2\n").find("line 2, column 6"), std::string::npos);
  // Inside a rule: node comes before id in the file.
  std::string rule = reject("[[framework]]\nnode = 1\nid = 2\n");
  EXPECT_NE(rule.find("line 2, column 8"), std::string::npos) << rule;
  EXPECT_NE(rule.find("expected a boolean"), std::string::npos) << rule;
  // Inside an allow entry: the stray key comes before the bad name.
  std::string allow = reject("[[allow]]\nzeta = 1\nname = 3\n");
  EXPECT_NE(allow.find("unknown field `zeta`"), std::string::npos) << allow;
  // A bad value is reported before a missing required key of the same table.
  std::string missing = reject("[[framework]]\nkind = \"x\"\n");
  // This table also lacks id and language, but absence can only be established once the table has
  // been read to its end, so the bad kind comes first.
  EXPECT_NE(missing.find("unknown variant `x`"), std::string::npos) << missing;
  // The first bad rule of several.
  std::string second = reject("[[framework]]\nid = \"a\"\nlanguage = \"go\"\n[[framework]]\nid = \"b\"\n");
  EXPECT_NE(second.find("line 4, column 1"), std::string::npos) << second;
  EXPECT_NE(second.find("missing field `language`"), std::string::npos) << second;
}

// Only the line number and the general layout are fixed for syntax errors; the column and the
// wording are left open.
TEST(ConfigMessages, SyntaxErrorsCarryTheirPosition) {
  struct Case {
    const char* text;
    int line;
  } cases[] = {
      {"roots = [\"a\"]\nroots = [\"b\"]\n", 2},  // duplicate key
      {"[[allow]]\nname = \"a\"\nname = \"b\"\n", 3},
      {"roots = [\"a\" \"b\"]\n", 1},
      {"roots = \"unterminated\n", 1},
      {"\n\n= 1\n", 3},
      {"[framework]\n[framework]\n", 2},
  };
  for (const auto& c : cases) {
    std::string got = reject(c.text);
    // Ends just before the column number, so the comparison accepts whatever column follows.
    std::string head = "TOML parse error at line " + std::to_string(c.line) + ", column ";
    EXPECT_EQ(got.substr(0, head.size()), head) << c.text << "\n" << got;
    // The offending line is quoted under the position line.
    EXPECT_NE(got.find("\n" + std::to_string(c.line) + " | "), std::string::npos) << got;
    EXPECT_NE(got.find('^'), std::string::npos) << got;
  }
}

// The header, quoted line and marker line of a message, without the gutter
// of line 1 ("1 | " and "  |").
struct Excerpt {
  // The marker keeps the blank after the bar while the quoted line does not, so a character at
  // index n of the line has its caret at index n + 1 of the marker.
  std::string line, marker;
};
Excerpt excerpt_of(const std::string& message) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t nl = message.find('\n', start);
    lines.push_back(message.substr(start, nl - start));
    start = nl + 1;
  }
  // Confirms the gutter widths before they are cut off, so a layout change shows up here and not
  // as a puzzling text mismatch later.
  EXPECT_EQ(lines[2].substr(0, 4), "1 | ");
  EXPECT_EQ(lines[3].substr(0, 3), "  |");
  return {lines[2].substr(4), lines[3].substr(3)};
}

// The character that the first caret stands under, counting characters.
std::string char_under_caret(const Excerpt& e) {
  size_t at = e.marker.find('^') - 1;  // the marker line has one more leading space
  size_t i = 0;
  // Steps over whole characters, moving the byte index i. Using the caret's offset as a byte index
  // would land too early as soon as the line holds an ellipsis or another multi-byte character.
  for (size_t n = 0; n < at; ++n) decode_utf8(e.line, i);
  // A second index is moved past the character under the caret; the distance between the two is
  // its length in bytes.
  size_t end = i;
  decode_utf8(e.line, end);
  return e.line.substr(i, end - i);
}

// A long line is quoted as a window of 200 characters around the error, an
// ellipsis on each cut side, the marker still under the offending text.
TEST(ConfigMessages, LongLinesAreCutAroundTheError) {
  const std::string a(500'000, 'a'), b(500'000, 'b');
  // The `7` is character 500,013 (0-based) of a line of a million.
  std::string mid = reject("roots = [\"" + a + "\", 7, \"" + b + "\"]\n");
  // Bounds the whole error, so the million-character line cannot slip into it by some other way
  // than the quoted line.
  EXPECT_LT(mid.size(), 600u);
  Excerpt e = excerpt_of(mid);
  EXPECT_EQ(mid.substr(0, mid.find('\n')), "TOML parse error at line 1, column 500014");
  // The window holds 97 a's, the 7 characters from the closing quote to the next opening quote,
  // and 96 b's, which makes 200. The 7 comes after 97 + 3 characters, so exactly 100 precede it.
  EXPECT_EQ(e.line, "\u2026" + std::string(97, 'a') + "\", 7, \"" + std::string(96, 'b') + "\u2026");
  // 102 blanks are the one after the bar, the ellipsis and the 100 characters before the 7.
  EXPECT_EQ(e.marker, std::string(102, ' ') + "^");
  EXPECT_EQ(char_under_caret(e), "7");

  // At the start only the end is cut; the marker keeps the key's width.
  Excerpt front = excerpt_of(reject("foo = \"" + a + "\"\n"));
  // The 7 characters up to the opening quote plus 193 a's fill the window of 200. The window stays
  // full even though the error has nothing to its left.
  EXPECT_EQ(front.line, "foo = \"" + std::string(193, 'a') + "\u2026");
  EXPECT_EQ(front.marker, " ^^^");

  // Near the end only the start is cut.
  Excerpt back = excerpt_of(reject("roots = [\"" + a + "\", 7]\n"));
  // Only 5 characters follow the a's, so the window reaches further left and takes 195 of them to
  // remain at 200.
  EXPECT_EQ(back.line, "\u2026" + std::string(195, 'a') + "\", 7]");
  EXPECT_EQ(char_under_caret(back), "7");

  // A span wider than the window is marked up to the window's end.
  Excerpt wide = excerpt_of(reject("roots = \"" + std::string(1000, 'z') + "\"\n"));
  EXPECT_EQ(wide.line, "roots = \"" + std::string(191, 'z') + "\u2026");
  // The 9 blanks are the one after the bar and the 8 characters before the value. The carets cover
  // the opening quote and 191 z's, 192 in all, and stop before the ellipsis.
  EXPECT_EQ(wide.marker, std::string(9, ' ') + std::string(192, '^'));
}

// Mixed character widths make a cut at a byte offset likely to split a character, which the
// validity check would catch.
TEST(ConfigMessages, CutsFallBetweenCharacters) {
  std::string left, right;
  for (int i = 0; i < 100'000; ++i) left += "\u00e9\u20ac";  // two and three bytes
  for (int i = 0; i < 100'000; ++i) right += "\U0001F600";  // four bytes
  Excerpt e = excerpt_of(reject("roots = [\"" + left + "\", 7, \"" + right + "\"]\n"));
  EXPECT_TRUE(is_valid_utf8(e.line));
  EXPECT_EQ(count_utf8_chars(e.line), 202u);  // the window and two ellipses
  EXPECT_EQ(char_under_caret(e), "7");
  // The window starts 97 characters before the end of left. That is an odd offset, 199,903, and
  // odd offsets hold the three-byte character, so 3 bytes of ellipsis and 3 of that character make
  // up the 6.
  EXPECT_EQ(e.line.substr(0, 6), "\u2026\u20ac");  // the window starts on a whole character
}

// Up to 200 characters a line is quoted whole; one more and it is cut.
TEST(ConfigMessages, LinesUpToTheWindowAreQuotedWhole) {
  // The key, equals sign, blanks and both quotes take 8 characters, leaving 192 for the padding of
  // a line of exactly 200.
  const std::string pad(200 - std::string("foo = \"\"").size(), 'p');
  Excerpt whole = excerpt_of(reject("foo = \"" + pad + "\"\n"));
  EXPECT_EQ(whole.line, "foo = \"" + pad + "\"");
  Excerpt cut = excerpt_of(reject("foo = \"" + pad + "p\"\n"));
  // At 201 characters only the closing quote falls outside the window. The ellipsis takes its
  // place, so the quoted line is no shorter than the original.
  EXPECT_EQ(cut.line, "foo = \"" + pad + "p\u2026");
  EXPECT_EQ(cut.marker, " ^^^");
}

// --- accepted files ------------------------------------------------------------

TEST(ConfigRead, EmptyAndCommentOnlyFilesGiveEmptyLists) {
  // An empty file is a valid configuration equal to a default-constructed one, not an error. The
  // same holds for a file of comments or a lone byte order mark.
  EXPECT_EQ(accept(""), DeadCodeConfig{});
  EXPECT_EQ(accept("# nothing here\n\n   # really\n"), DeadCodeConfig{});
  EXPECT_EQ(accept("\xEF\xBB\xBF"), DeadCodeConfig{});
}

// Sets every field of a rule, mostly to values that differ from the defaults, so a key that was
// read into the wrong field or dropped would break the comparison.
TEST(ConfigRead, TheDocumentedTableForms) {
  DeadCodeConfig got = accept(R"(
roots = ["^main$", "glob:app.*"]
root_attributes = ["pytest.fixture"]

[[allow]]
name = "^pkg.old$"
reason = "kept for plugins"

[[allow]]
name = "^pkg.other$"

[[framework]]
id = "acme"
language = "python"
kind = "network"
detect = ["import acme"]
detect_paths = ["acme/"]
attributes = ["acme.route"]
registrars = ["add_route"]
base_types = ["acme.View"]
methods = ["get", "post"]
string_targets = true
node = false
observer_types = ["Prop"]
handler_on_enclosing_owner = true

[[framework]]
id = "tiny"
language = "go"
whatever = { nested = [1, "x"] }
)");
  DeadCodeConfig want;
  want.roots = {"^main$", "glob:app.*"};
  want.root_attributes = {"pytest.fixture"};
  // Entries keep their order in the file, and an allow entry without a reason gets an empty one.
  want.allow = {{"^pkg.old$", "kept for plugins"}, {"^pkg.other$", ""}};
  FrameworkRule full;
  full.id = "acme";
  full.language = "python";
  full.kind = EntryKind::Network;
  full.detect = {"import acme"};
  full.detect_paths = {"acme/"};
  full.attributes = {"acme.route"};
  full.registrars = {"add_route"};
  full.base_types = {"acme.View"};
  full.methods = {"get", "post"};
  full.string_targets = true;
  full.node = false;
  full.observer_types = {"Prop"};
  full.handler_on_enclosing_owner = true;
  FrameworkRule tiny;  // a stray key is ignored; everything else defaults
  tiny.id = "tiny";
  tiny.language = "go";
  want.framework = {full, tiny};
  EXPECT_EQ(got, want);
  // The comparison above uses the same defaults on both sides and would pass whatever they were.
  // These two lines fix them: a rule is of the lifecycle kind and has node set unless it says
  // otherwise.
  EXPECT_EQ(tiny.kind, EntryKind::Lifecycle);
  EXPECT_TRUE(tiny.node);
}

// Tables may also be written as arrays whose elements fill the fields in a fixed order. Trailing
// fields may be left out and take their defaults, while surplus elements, such as the 99 or the
// last two of rule "two", are ignored whatever their type.
TEST(ConfigRead, PositionalFormsAndTheKindTable) {
  DeadCodeConfig got = accept(R"(
allow = [["^a$"], ["^b$", "why"], ["^c$", "why", 99]]
framework = [
  ["one", "python"],
  ["two", "go", "queue", ["d"], ["p"], ["a"], ["r"], ["b"], ["m"], true, false, ["o"], true, "ignored", 5],
  ["three", "rust", { cli = {} }],
  ["four", "rust", { test = [] }],
]
)");
  ASSERT_EQ(got.allow.size(), 3u);
  EXPECT_EQ(got.allow[0], (AllowEntry{"^a$", ""}));
  EXPECT_EQ(got.allow[1], (AllowEntry{"^b$", "why"}));
  EXPECT_EQ(got.allow[2], (AllowEntry{"^c$", "why"}));
  // Fatal, because the lines below index into the list.
  ASSERT_EQ(got.framework.size(), 4u);
  FrameworkRule one;
  one.id = "one";
  one.language = "python";
  EXPECT_EQ(got.framework[0], one);
  // Each list holds a different letter, so two swapped positions would be noticed.
  const FrameworkRule& two = got.framework[1];
  EXPECT_EQ(two.kind, EntryKind::Queue);
  EXPECT_EQ(two.detect, std::vector<std::string>{"d"});
  EXPECT_EQ(two.detect_paths, std::vector<std::string>{"p"});
  EXPECT_EQ(two.attributes, std::vector<std::string>{"a"});
  EXPECT_EQ(two.registrars, std::vector<std::string>{"r"});
  EXPECT_EQ(two.base_types, std::vector<std::string>{"b"});
  EXPECT_EQ(two.methods, std::vector<std::string>{"m"});
  EXPECT_TRUE(two.string_targets);
  EXPECT_FALSE(two.node);
  EXPECT_EQ(two.observer_types, std::vector<std::string>{"o"});
  EXPECT_TRUE(two.handler_on_enclosing_owner);
  // A kind may be a table with one key naming it, whose value must be empty. Both an empty table
  // and an empty array will do.
  EXPECT_EQ(got.framework[2].kind, EntryKind::Cli);
  EXPECT_EQ(got.framework[3].kind, EntryKind::Test);

  // The kind table written as its own (non-inline) table.
  DeadCodeConfig header = accept("[[framework]]\nid = \"x\"\nlanguage = \"go\"\n[framework.kind.schedule]\n");
  // In TOML a sub-table header after [[framework]] belongs to the latest element of that array, so
  // the kind lands in this rule and does not create another one.
  ASSERT_EQ(header.framework.size(), 1u);
  EXPECT_EQ(header.framework[0].kind, EntryKind::Schedule);
  // Every kind name, in code order.
  const char* names[] = {"network", "queue", "schedule", "cli", "ffi", "lifecycle", "test", "public"};
  for (int i = 0; i < 8; ++i) {
    DeadCodeConfig k = accept(std::string("framework = [[\"x\", \"go\", \"") + names[i] + "\"]]");
    ASSERT_EQ(k.framework.size(), 1u);
    // Ties each name to the numeric value of its enumerator, from network at 0 to public at 7, so
    // reordering the enum or the list of names fails here.
    EXPECT_EQ(static_cast<int>(k.framework[0].kind), i) << names[i];
  }
}

TEST(ConfigRead, AByteOrderMarkChangesNothing) {
  const std::string body = "roots = [\"a\"]\n[[allow]]\nname = \"b\"\n";
  EXPECT_EQ(accept("\xEF\xBB\xBF" + body), accept(body));
  // Positions are those of the text without the mark.
  EXPECT_EQ(reject("\xEF\xBB\xBF" "foo = 1\n"), reject("foo = 1\n"));
  // A partial mark is not one.
  EXPECT_NE(reject("\xEF\xBB" "foo = 1\n").find("TOML parse error"), std::string::npos);
}

// --- fallback registrar set ----------------------------------------------------

TEST(FallbackRegistrars, AsciiLoweredAndCollapsed) {
  // Names from several rules are merged into one set, so "Route" from the first and "route" from
  // the second leave a single entry.
  DeadCodeConfig config;
  FrameworkRule a;
  a.registrars = {"App.Route", "\xC3\x89" "COUTE", "Route"};
  FrameworkRule b;
  b.registrars = {"route", "GET", "Rack::Builder", "trailing."};
  FrameworkRule none;
  config.framework = {a, none, b};
  StringSet got = fallback_registrar_set(config);
  // Only A to Z are lowered: É stays, the rest of ÉCOUTE does not. A
  // qualified name also gives its last segment; an empty one adds nothing.
  StringSet want = {"app.route", "\xC3\x89" "coute", "route", "get", "rack::builder", "builder", "trailing."};
  // "App.Route" gives app.route and route, and "Rack::Builder" gives rack::builder and builder, so
  // both separators split a name. "trailing." has an empty last segment and gives just itself.
  EXPECT_EQ(got, want);
  EXPECT_TRUE(fallback_registrar_set(DeadCodeConfig{}).empty());
}

// --- finding and reading the file ------------------------------------------------

class TempTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp needs the six X's at the end and overwrites them in place with a unique suffix, so
    // the template must be a modifiable string.
    std::string tmpl = (fs::temp_directory_path() / "vux-config-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    // Resolved, so that expected paths compare with what the search returns.
    root_ = fs::canonical(tmpl).string();
    // The working directory belongs to the whole process, so it is saved here before a test can
    // change it.
    old_cwd_ = fs::current_path();
  }
  void TearDown() override {
    // Leaves the tree before it is deleted; otherwise later tests in the same process would start
    // in a directory that no longer exists.
    fs::current_path(old_cwd_);
    std::error_code ec;
    // The error_code overload keeps a failed clean-up from throwing out of TearDown.
    fs::remove_all(root_, ec);
  }
  // Joins by plain text without normalising, so a trailing separator in the argument reaches the
  // code under test unchanged.
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }
  // Creates the parent directories as needed. Binary mode keeps line ends and invalid bytes as
  // given, and the temporary stream closes at the end of its statement, so the file is complete on
  // return.
  void write(const std::string& rel, const std::string& text) const {
    fs::create_directories(fs::path(path(rel)).parent_path());
    std::ofstream(path(rel), std::ios::binary) << text;
  }
  void mkdir(const std::string& rel) const { fs::create_directories(path(rel)); }

  std::string root_;
  fs::path old_cwd_;
};

using FindConfig = TempTree;

TEST_F(FindConfig, NearestAncestorWinsAndOnlyRegularFilesCount) {
  mkdir("a/b/c");
  write("a/vux-deadcode.toml", "");
  // The climb starts in the given directory itself and stops at the first match: c and b hold no
  // file yet, so the one in a is returned.
  EXPECT_EQ(find_deadcode_config(path("a/b/c")), path("a/vux-deadcode.toml"));
  write("a/b/vux-deadcode.toml", "");
  EXPECT_EQ(find_deadcode_config(path("a/b/c")), path("a/b/vux-deadcode.toml"));
  // A trailing separator is not doubled.
  EXPECT_EQ(find_deadcode_config(path("a/b/")), path("a/b/vux-deadcode.toml"));
  // A directory of that name is passed over.
  mkdir("a/b/c/vux-deadcode.toml");
  EXPECT_EQ(find_deadcode_config(path("a/b/c")), path("a/b/vux-deadcode.toml"));
  // A link to a file counts; a dangling link does not.
  mkdir("l/m");
  write("target.toml", "");
  fs::create_symlink(path("target.toml"), path("l/m/vux-deadcode.toml"));
  // The result is the path of the link and not that of its target, which lies in another
  // directory.
  EXPECT_EQ(find_deadcode_config(path("l/m")), path("l/m/vux-deadcode.toml"));
  mkdir("d/e");
  fs::create_symlink(path("missing.toml"), path("d/e/vux-deadcode.toml"));
  write("d/vux-deadcode.toml", "");
  // The dangling link in e does not end the search; it continues to the file in d.
  EXPECT_EQ(find_deadcode_config(path("d/e")), path("d/vux-deadcode.toml"));
}

TEST_F(FindConfig, RelativeDirectoriesClimbTheirOwnComponentsThenTheBareName) {
  mkdir("x/y/z");
  write("x/vux-deadcode.toml", "");
  fs::current_path(root_);
  // The answer keeps the spelling of its input: a relative directory gives a relative path, and a
  // leading "./" is preserved.
  EXPECT_EQ(find_deadcode_config("x/y/z"), "x/vux-deadcode.toml");
  EXPECT_EQ(find_deadcode_config("./x/y"), "./x/vux-deadcode.toml");
  fs::current_path(path("x"));
  EXPECT_EQ(find_deadcode_config(""), "vux-deadcode.toml");
  EXPECT_EQ(find_deadcode_config("."), "./vux-deadcode.toml");
  // From inside x/y the relative climb ends at the bare name in the current
  // directory; it never looks above it.
  fs::current_path(path("x/y"));
  // The candidates are z and then the current directory, x/y. The file in x is one level higher
  // and is not reached, because a relative path has no components left to climb.
  EXPECT_EQ(find_deadcode_config("z"), std::nullopt);
  EXPECT_EQ(find_deadcode_config(""), std::nullopt);
  // Here the climb removes y and leaves "..", which is x as seen from x/y, so the file is found.
  EXPECT_EQ(find_deadcode_config("../y"), "../vux-deadcode.toml");
}

using LocateConfig = TempTree;

// Covers the order of places searched: an explicit file, then the inputs in turn, then the current
// directory.
TEST_F(LocateConfig, SearchOrder) {
  mkdir("one/src");
  mkdir("two/src");
  write("one/vux-deadcode.toml", "");
  write("two/vux-deadcode.toml", "");
  write("one/src/main.py", "");
  write("cwd/vux-deadcode.toml", "");
  mkdir("bare/src");
  write("bare/src/lib.py", "");
  // Gives the last resort a file of its own, so a fallback is recognisable by its path. The
  // relative input further down is also resolved against this directory.
  fs::current_path(path("cwd"));

  // The first input decides; the second is never consulted.
  EXPECT_EQ(locate_deadcode_config({path("one/src"), path("two/src")}, std::nullopt), path("one/vux-deadcode.toml"));
  // The same inputs in reverse give the other file, which shows that position decides and not the
  // name.
  EXPECT_EQ(locate_deadcode_config({path("two/src"), path("one/src")}, std::nullopt), path("two/vux-deadcode.toml"));
  // An input file searches from its directory.
  EXPECT_EQ(locate_deadcode_config({path("one/src/main.py")}, std::nullopt), path("one/vux-deadcode.toml"));
  // An input without a file above it gives way to the next input, then to
  // the current directory. (Nothing above the temporary directory is
  // expected to hold such a file.)
  EXPECT_EQ(locate_deadcode_config({path("bare/src"), path("two/src")}, std::nullopt),
            path("two/vux-deadcode.toml"));
  // A file that does not lie below any configuration, and no further input, so the one in the
  // current directory is used.
  EXPECT_EQ(locate_deadcode_config({path("bare/src/lib.py")}, std::nullopt), path("cwd/vux-deadcode.toml"));
  // Relative inputs are resolved before the climb.
  EXPECT_EQ(locate_deadcode_config({"../one/src"}, std::nullopt), path("one/vux-deadcode.toml"));
  // `roots` names the file outright, existing or not.
  EXPECT_EQ(locate_deadcode_config({path("one/src")}, path("nowhere.toml")), path("nowhere.toml"));
}

TEST_F(LocateConfig, AnInputLinkedToADirectoryIsSearchedWhereItLeads) {
  mkdir("real/pkg");
  write("real/vux-deadcode.toml", "");
  mkdir("links");
  // Nothing in links holds a configuration, so climbing the path as written would miss it. It is
  // found because the link is resolved first, and the result is spelled with the real directory.
  fs::create_directory_symlink(path("real/pkg"), path("links/pkg"));
  EXPECT_EQ(locate_deadcode_config({path("links/pkg")}, std::nullopt), path("real/vux-deadcode.toml"));
}

using ReadConfig = TempTree;

// An explicitly named file that is missing is an error. The valid configuration in the input
// directory is there to show that no search replaces it.
TEST_F(ReadConfig, MissingRootsFileFailsWithoutSearching) {
  mkdir("proj");
  write("proj/vux-deadcode.toml", "roots = [\"x\"]\n");
  Expected<LoadedConfig> got = read_deadcode_config({path("proj")}, path("proj/absent.toml"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "reading " + path("proj/absent.toml") + ": No such file or directory");
  // One entry is the system's reason and the other names the file being read; the message above
  // joins them with the outer one first.
  ASSERT_EQ(got.error().chain().size(), 2u);
}

TEST_F(ReadConfig, FoundFileIsReadWithItsPath) {
  mkdir("proj/src");
  write("proj/vux-deadcode.toml", "\xEF\xBB\xBFroots = [\"^main$\"]\n[[framework]]\nid = \"f\"\nlanguage = \"go\"\n"
                                  "registrars = [\"Handle\"]\n");
  // Goes through the whole path from search to parsed values: the file is found one level above
  // the input, its byte order mark is skipped, and its registrar reaches the lowered set.
  Expected<LoadedConfig> got = read_deadcode_config({path("proj/src")}, std::nullopt);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->path, path("proj/vux-deadcode.toml"));
  EXPECT_EQ(got->config.roots, std::vector<std::string>{"^main$"});
  EXPECT_EQ(fallback_registrar_set(got->config), StringSet{"handle"});
}

// A project without a configuration is normal and not an error. The search climbs above the
// temporary directory as well, so the test relies on no such file existing there.
TEST_F(ReadConfig, NoFileAnywhereGivesEmptyListsAndNoPath) {
  mkdir("lonely/src");
  fs::current_path(path("lonely"));
  Expected<LoadedConfig> got = read_deadcode_config({path("lonely/src")}, std::nullopt);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  // The absent path is what tells this result from that of an empty file, since both give a
  // default configuration.
  EXPECT_EQ(got->path, std::nullopt);
  EXPECT_EQ(got->config, DeadCodeConfig{});
}

TEST_F(ReadConfig, MalformedFileGetsBothContextsOutermostFirst) {
  mkdir("proj/src");
  write("proj/vux-deadcode.toml", "foo = 1\n");
  Expected<LoadedConfig> got = read_deadcode_config({path("proj/src")}, std::nullopt);
  ASSERT_FALSE(got.has_value());
  const std::vector<std::string>& chain = got.error().chain();  // innermost first
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[2], "in " + path("proj/vux-deadcode.toml"));
  EXPECT_EQ(chain[1], "parsing dead-code configuration");
  // The innermost entry equals the error for the same text parsed directly, so loading from disk
  // adds context around it and changes nothing inside.
  EXPECT_EQ(chain[0], reject("foo = 1\n"));
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. The excerpt after the first line is already covered by the comparison of the chain.
  EXPECT_EQ(got.error().message().rfind("in " + path("proj/vux-deadcode.toml") +
                                            ": parsing dead-code configuration: TOML parse error at line 1, column 1\n",
                                        0),
            0u);
}

TEST_F(ReadConfig, UnreadableTextIsAReadingError) {
  // The byte 0xFF cannot occur in valid UTF-8. The fault is reported as a failure to read, with no
  // TOML position, because the text is refused before parsing.
  write("bad.toml", "roots = [\"\xFF\"]\n");
  Expected<DeadCodeConfig> got = load_deadcode_config(path("bad.toml"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "reading " + path("bad.toml") + ": stream did not contain valid UTF-8");
  mkdir("dir.toml");
  Expected<DeadCodeConfig> dir = load_deadcode_config(path("dir.toml"));
  ASSERT_FALSE(dir.has_value());
  // Only the outer context is checked for a directory; the reason beneath it is left open.
  EXPECT_EQ(dir.error().chain().back(), "reading " + path("dir.toml"));
}

}  // namespace
}  // namespace vux
