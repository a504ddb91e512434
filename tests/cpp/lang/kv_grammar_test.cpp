// The kv grammar (src/lang/kv_grammar): its size, the trees it makes of the
// cases in tests/kv_grammar/, its external scanner on its own, and its
// behaviour on hostile depth.
//
// The cases use tree-sitter's corpus format, so `tree-sitter test` reads
// them too: a name between two lines of '=', the input, a line of '-', the
// expected tree as an S-expression with field names. The input ends before
// the line break that precedes the dashes. VUX_UPDATE_KV_GRAMMAR=1 rewrites
// the expected trees with what the grammar makes (read each one before
// committing it).
#include <gtest/gtest.h>
#include <mimalloc.h>
#include <tree_sitter/api.h>
#include <tree_sitter/parser.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "lang/grammars.h"
#include "lang/parser.h"
#include "lang/plugin.h"

extern "C" {
void* tree_sitter_kivy_external_scanner_create(void);
void tree_sitter_kivy_external_scanner_destroy(void* payload);
bool tree_sitter_kivy_external_scanner_scan(void* payload, TSLexer* lexer, const bool* valid_symbols);
unsigned tree_sitter_kivy_external_scanner_serialize(void* payload, char* buffer);
void tree_sitter_kivy_external_scanner_deserialize(void* payload, const char* buffer, unsigned length);
}

namespace vux {
namespace {

namespace fs = std::filesystem;

const TSLanguage* kv() { return grammar_by_id("kv"); }

const PluginRegistry& registry() {
  static const PluginRegistry r = all_plugins();
  return r;
}

// Parsed as the analysis parses: the thread's parser, the runtime's
// allocations in its arena.
ParsedSource parse(std::string_view source) {
  auto parsed = parse_source(registry(), "kivy", source);
  EXPECT_TRUE(parsed.has_value());
  return parsed ? std::move(*parsed) : ParsedSource{};
}

std::string sexp(TSNode node) {
  std::unique_ptr<char, decltype(&mi_free)> text(ts_node_string(node), &mi_free);
  return std::string(text.get());
}

TEST(KvGrammar, HasTheSymbolsAndFieldsOfItsDefinition) {
  const TSLanguage* lang = kv();
  ASSERT_NE(lang, nullptr);
  EXPECT_EQ(ts_language_abi_version(lang), 15u);
  EXPECT_STREQ(ts_language_name(lang), "kivy");
  const TSLanguageMetadata* meta = ts_language_metadata(lang);
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta->major_version, 0);
  EXPECT_EQ(meta->minor_version, 1);
  EXPECT_EQ(meta->patch_version, 0);
  // 73 symbols (36 of them tokens, four from the external scanner), one
  // alias, seven fields.
  EXPECT_EQ(lang->symbol_count, 73u);
  EXPECT_EQ(lang->token_count, 36u);
  EXPECT_EQ(lang->external_token_count, 4u);
  EXPECT_EQ(lang->alias_count, 1u);
  EXPECT_EQ(lang->field_count, 7u);
  std::vector<std::string> fields;
  for (TSFieldId f = 1; f <= ts_language_field_count(lang); ++f) fields.emplace_back(ts_language_field_name_for_id(lang, f));
  EXPECT_EQ(fields, (std::vector<std::string>{"base", "body", "comment", "fold", "marker", "name", "value"}));
  // The external tokens, in the scanner's order, right after the others.
  EXPECT_STREQ(ts_language_symbol_name(lang, 32), "_indent");
  EXPECT_STREQ(ts_language_symbol_name(lang, 33), "_dedent");
  EXPECT_STREQ(ts_language_symbol_name(lang, 34), "_indent_error");
  EXPECT_STREQ(ts_language_symbol_name(lang, 35), "_section_end");
  EXPECT_STREQ(ts_language_symbol_name(lang, 73), "section_leading_comment");
}

// --- the corpus ---

struct GrammarCase {
  std::string file;
  std::string name;
  std::string input;
  std::string expected;
};

void PrintTo(const GrammarCase& c, std::ostream* out) { *out << c.file << ": " << c.name; }

fs::path cases_dir() { return fs::path(VUX_SOURCE_DIR) / "tests" / "kv_grammar"; }

bool is_rule_line(std::string_view line, char c) {
  return line.size() >= 3 && std::all_of(line.begin(), line.end(), [c](char x) { return x == c; });
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Collapses runs of white space to one blank, with none after "(" or
// before ")".
std::string normalize(std::string_view sexp) {
  std::string out;
  bool space = false;
  for (char c : sexp) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      space = !out.empty();
      continue;
    }
    if (space && c != ')' && out.back() != '(') out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

std::vector<GrammarCase> load_cases() {
  std::vector<GrammarCase> out;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(cases_dir()))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    std::vector<std::string> lines = split_lines(read_file(path));
    size_t i = 0;
    while (i < lines.size()) {
      if (!is_rule_line(lines[i], '=')) {
        ++i;
        continue;
      }
      GrammarCase c;
      c.file = path.filename().string();
      c.name = lines[i + 1];
      i += 3;
      std::string input;
      while (i < lines.size() && !is_rule_line(lines[i], '-')) input += lines[i++] + "\n";
      if (!input.empty()) input.pop_back();  // the line break before the dashes
      c.input = input;
      std::string expected;
      for (++i; i < lines.size() && !is_rule_line(lines[i], '='); ++i) expected += lines[i] + "\n";
      c.expected = normalize(expected);
      out.push_back(std::move(c));
    }
  }
  return out;
}

// Breaks a one-line S-expression into indented lines, as the corpus shows
// it: each node on its own line, after its field name if it has one.
std::string pretty(std::string_view sexp) {
  std::string out;
  int depth = 0;
  bool after_field = false;
  size_t i = 0;
  while (i < sexp.size()) {
    char c = sexp[i];
    if (c == ' ') {
      ++i;
    } else if (c == ')') {
      out.push_back(')');
      --depth;
      ++i;
    } else {
      size_t end = sexp.find_first_of(" ()", c == '(' ? i + 1 : i);
      if (end == std::string_view::npos) end = sexp.size();
      std::string_view token = sexp.substr(i, end - i);
      if (!after_field && !out.empty()) out += "\n" + std::string(2 * depth, ' ');
      out.append(token);
      after_field = token.back() == ':';
      if (after_field) out.push_back(' ');
      if (c == '(') ++depth;
      i = end;
    }
  }
  return out;
}

void rewrite_expected(const std::vector<GrammarCase>& cases) {
  std::vector<std::string> files;
  for (const GrammarCase& c : cases)
    if (std::find(files.begin(), files.end(), c.file) == files.end()) files.push_back(c.file);
  for (const std::string& file : files) {
    std::string text;
    for (const GrammarCase& c : cases) {
      if (c.file != file) continue;
      ParsedSource parsed = parse(c.input);
      std::string rule(80, '=');
      if (!text.empty()) text += "\n";
      text += rule + "\n" + c.name + "\n" + rule + "\n" + c.input + "\n" + std::string(80, '-') + "\n\n" +
              pretty(sexp(ts_tree_root_node(parsed.tree.get()))) + "\n";
    }
    std::ofstream(cases_dir() / file, std::ios::binary) << text;
  }
}

class KvGrammarCase : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(KvGrammarCase, ParsesAsExpected) {
  const GrammarCase& c = GetParam();
  ParsedSource parsed = parse(c.input);
  ASSERT_NE(parsed.tree, nullptr);
  EXPECT_EQ(normalize(sexp(ts_tree_root_node(parsed.tree.get()))), c.expected) << "input:\n" << c.input;
}

INSTANTIATE_TEST_SUITE_P(Corpus, KvGrammarCase, ::testing::ValuesIn(load_cases()),
                         [](const ::testing::TestParamInfo<GrammarCase>& info) {
                           std::string id = info.param.file.substr(0, info.param.file.find('.')) + "_" + info.param.name;
                           for (char& ch : id)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return id;
                         });

TEST(KvGrammarCorpus, IsNotEmptyAndUpdatesOnRequest) {
  std::vector<GrammarCase> cases = load_cases();
  EXPECT_GE(cases.size(), 10u);
  const char* update = std::getenv("VUX_UPDATE_KV_GRAMMAR");
  if (update != nullptr && std::string_view(update) == "1") rewrite_expected(cases);
}

// --- the external scanner on its own ---

enum Token : uint16_t { kIndent, kDedent, kIndentError, kSectionEnd, kNone = 0xffff };

// A lexer over a text, as the runtime drives a scanner: it starts at a
// position, the scanner advances and marks the token's end.
struct TextLexer {
  TSLexer lexer{};  // first: the scanner sees only this part
  std::string text;
  size_t pos = 0;
  size_t end_mark = 0;

  TextLexer(std::string t, size_t at) : text(std::move(t)), pos(at), end_mark(at) {
    lexer.advance = [](TSLexer* l, bool) {
      auto* self = reinterpret_cast<TextLexer*>(l);
      if (self->pos < self->text.size()) ++self->pos;
      self->sync();
    };
    lexer.mark_end = [](TSLexer* l) {
      auto* self = reinterpret_cast<TextLexer*>(l);
      self->end_mark = self->pos;
    };
    lexer.get_column = [](TSLexer* l) {
      auto* self = reinterpret_cast<TextLexer*>(l);
      size_t line_start = self->text.rfind('\n', self->pos == 0 ? 0 : self->pos - 1);
      if (self->pos == 0) return 0u;
      return static_cast<uint32_t>(line_start == std::string::npos ? self->pos : self->pos - line_start - 1);
    };
    lexer.eof = [](const TSLexer* l) {
      const auto* self = reinterpret_cast<const TextLexer*>(l);
      return self->pos >= self->text.size();
    };
    sync();
  }
  void sync() { lexer.lookahead = pos < text.size() ? static_cast<unsigned char>(text[pos]) : 0; }
};

class Scanner {
 public:
  Scanner() : payload_(tree_sitter_kivy_external_scanner_create()) {}
  ~Scanner() { tree_sitter_kivy_external_scanner_destroy(payload_); }
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // Scans `text` from `at` with the tokens of `valid` accepted; the token
  // made (kNone for none) and where it ends.
  std::pair<uint16_t, size_t> scan(const std::string& text, size_t at, std::initializer_list<Token> valid) {
    bool accepted[4] = {};
    for (Token t : valid) accepted[t] = true;
    TextLexer lexer(text, at);
    if (!tree_sitter_kivy_external_scanner_scan(payload_, &lexer.lexer, accepted)) return {kNone, at};
    return {lexer.lexer.result_symbol, lexer.end_mark};
  }

  std::string save() {
    std::string buffer(TREE_SITTER_SERIALIZATION_BUFFER_SIZE, '\0');
    buffer.resize(tree_sitter_kivy_external_scanner_serialize(payload_, buffer.data()));
    return buffer;
  }
  void restore(const std::string& state) {
    tree_sitter_kivy_external_scanner_deserialize(payload_, state.data(), static_cast<unsigned>(state.size()));
  }

 private:
  void* payload_;
};

// A saved state: the levels, the dedents owed and the pending-error flag.
std::string state_of(const std::vector<uint16_t>& levels, uint16_t pending = 0, bool error = false) {
  std::string out;
  auto put16 = [&](uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
  };
  put16(static_cast<uint16_t>(levels.size()));
  put16(pending);
  out.push_back(error ? 1 : 0);
  for (uint16_t level : levels) put16(level);
  return out;
}

// The scanner takes the decisions of a line's start at the end of the line
// before it, the lexer on its line break, and puts the token where the next
// line starts (after its blanks for an indentation error).

TEST(KvScanner, MeasuresTabsToTheNextMultipleOfEight) {
  Scanner scanner;
  // A tab and two spaces open a level of width 10, as ten spaces would.
  EXPECT_EQ(scanner.scan("x:\n\t  y", 2, {kIndent}), std::make_pair(uint16_t{kIndent}, size_t{6}));
  EXPECT_EQ(scanner.save(), state_of({0, 10}));
  EXPECT_EQ(scanner.scan("y\n          z", 1, {kIndent, kDedent}).first, kNone);
  // Two spaces and a tab reach 8, a tab after a space too.
  Scanner other;
  EXPECT_EQ(other.scan("x:\n  \ty", 2, {kIndent}).first, kIndent);
  EXPECT_EQ(other.scan("y:\n \t  z", 2, {kIndent}).first, kIndent);
  EXPECT_EQ(other.save(), state_of({0, 8, 10}));
}

TEST(KvScanner, ClosesSeveralLevelsOneDedentAtATimeAndThenReportsTheMismatch) {
  Scanner scanner;
  scanner.restore(state_of({0, 4, 8}));
  std::string text = "        c: 1\n  d: 2";
  // One dedent, where the next line starts; one owed; the width 2 is no level.
  EXPECT_EQ(scanner.scan(text, 12, {kDedent, kIndentError}), std::make_pair(uint16_t{kDedent}, size_t{13}));
  EXPECT_EQ(scanner.save(), state_of({0}, 1, true));
  EXPECT_EQ(scanner.scan(text, 13, {kDedent, kIndentError}), std::make_pair(uint16_t{kDedent}, size_t{13}));
  // The error comes after the blanks, where the line's text starts.
  EXPECT_EQ(scanner.scan(text, 13, {kDedent, kIndentError}), std::make_pair(uint16_t{kIndentError}, size_t{15}));
  EXPECT_EQ(scanner.save(), state_of({0}));
}

TEST(KvScanner, ALineDeeperThanItsBlockIsAnErrorWhereNoBlockOpens) {
  Scanner scanner;
  scanner.restore(state_of({0, 4}));
  std::string text = "    b: 1\n        c: 2";
  EXPECT_EQ(scanner.scan(text, 8, {kDedent, kIndentError}), std::make_pair(uint16_t{kIndentError}, size_t{17}));
  // Where a block may open, the deeper line opens it.
  EXPECT_EQ(scanner.scan(text, 8, {kIndent, kDedent, kIndentError}), std::make_pair(uint16_t{kIndent}, size_t{17}));
  EXPECT_EQ(scanner.save(), state_of({0, 4, 8}));
}

TEST(KvScanner, BlankLinesAndLinesHalfwayAlongMakeNoToken) {
  Scanner scanner;
  scanner.restore(state_of({0, 4}));
  // A blank next line leaves the decision to its own end; a line of blanks
  // is blank too.
  for (std::string text : {"a: 1\n\n", "a: 1\n      \n", "a: 1\n\t\r\n", "a: 1   \n  \n"})
    EXPECT_EQ(scanner.scan(text, 4, {kIndent, kDedent, kIndentError}).first, kNone) << text;
  EXPECT_EQ(scanner.scan("a: 1\n\nb: 2", 5, {kDedent}), std::make_pair(uint16_t{kDedent}, size_t{6}));
  scanner.restore(state_of({0, 4}));
  // Halfway along a line nothing happens, however the blanks go.
  for (size_t at : {1u, 2u, 4u, 6u})
    EXPECT_EQ(scanner.scan("a: b      c", at, {kDedent, kIndentError, kSectionEnd}).first, kNone) << at;
  EXPECT_EQ(scanner.save(), state_of({0, 4}));
}

TEST(KvScanner, EndsSectionsAtShallowerLinesAndMarkersOfTheirLevel) {
  struct Case {
    std::string text;  // the scan starts on the first line break, or at 0
    std::vector<uint16_t> levels;
    uint16_t expected;
  };
  const Case cases[] = {
      {"x\n  a: 1", {0, 4}, kSectionEnd},                      // shallower
      {"x\n    a: 1", {0, 4}, kNone},                          // the section's own level
      {"# section: Next", {0}, kSectionEnd},                   // a marker at its level
      {"#section:Next", {0}, kSectionEnd},                     // blanks are optional
      {"#:import x y\n# section: Next", {0}, kNone},           // a directive does not end it
      {"# about the next\n# section: Next", {0}, kSectionEnd},  // comments leading a marker
      {"# about the next\n  # section: Next", {0}, kNone},     // ... at the same width only
      {"# just a comment\nA:", {0}, kNone},
      {"# section", {0}, kNone},
      {"x\n", {0}, kSectionEnd},  // the end of the file
  };
  for (const Case& c : cases) {
    Scanner scanner;
    scanner.restore(state_of(c.levels));
    size_t at = c.text.find('\n');
    if (c.text[0] == '#') at = 0;
    auto [token, end] = scanner.scan(c.text, at, {kSectionEnd, kIndentError});
    EXPECT_EQ(token, c.expected) << c.text;
    if (token == kSectionEnd && at > 0) {
      EXPECT_EQ(end, at + 1) << "a section end is empty, at the line's start";
    }
  }
}

TEST(KvScanner, AMarkerLineIsCheckedWhereItStartsNotAtTheLineBreakBefore) {
  // Right under a section's marker line a comment line continues the marker,
  // a token of the grammar's own; the scanner leaves it alone there.
  Scanner scanner;
  EXPECT_EQ(scanner.scan("a: 1\n# section: Next", 4, {kSectionEnd, kIndentError}).first, kNone);
  EXPECT_EQ(scanner.scan("a: 1\n# section: Next", 5, {kSectionEnd, kIndentError}),
            std::make_pair(uint16_t{kSectionEnd}, size_t{5}));
  // Halfway along a line a '#' is a comment, not a marker line.
  EXPECT_EQ(scanner.scan("a: 1 # section: Next", 5, {kSectionEnd, kIndentError}).first, kNone);
}

TEST(KvScanner, TheSectionsLevelsCloseWithItAndTheirDedentsAreOwed) {
  Scanner scanner;
  scanner.restore(state_of({0, 4, 8}));
  EXPECT_EQ(scanner.scan("x\ny", 1, {kSectionEnd, kIndentError}), std::make_pair(uint16_t{kSectionEnd}, size_t{2}));
  EXPECT_EQ(scanner.save(), state_of({0}, 2));
  // Owed dedents close any section around first, then their blocks.
  EXPECT_EQ(scanner.scan("x\ny", 2, {kSectionEnd, kIndentError}).first, kSectionEnd);
  EXPECT_EQ(scanner.scan("x\ny", 2, {kDedent}).first, kDedent);
  EXPECT_EQ(scanner.scan("x\ny", 2, {kDedent}).first, kDedent);
  EXPECT_EQ(scanner.scan("x\ny", 2, {kDedent}).first, kNone);
}

TEST(KvScanner, ClosesOpenLevelsAtTheEndOfTheFile) {
  Scanner scanner;
  scanner.restore(state_of({0, 4, 8}));
  EXPECT_EQ(scanner.scan("x\n", 1, {kDedent}), std::make_pair(uint16_t{kDedent}, size_t{2}));
  EXPECT_EQ(scanner.scan("x", 1, {kDedent}).first, kDedent);
  EXPECT_EQ(scanner.scan("x", 1, {kDedent}).first, kNone);
}

TEST(KvScanner, WhileRecoveringOnlyMovesTheLevels) {
  Scanner scanner;
  scanner.restore(state_of({0, 4}));
  const std::initializer_list<Token> all = {kIndent, kDedent, kIndentError, kSectionEnd};
  EXPECT_EQ(scanner.scan("x\n", 1, all).first, kDedent);
  EXPECT_EQ(scanner.scan("x\n        y", 1, all).first, kIndent);
  EXPECT_EQ(scanner.scan("x\n", 1, all).first, kDedent);
  EXPECT_EQ(scanner.scan("x\n", 1, all).first, kNone);  // no section end made up
}

TEST(KvScanner, SavesAndRestoresThreeHundredLevels) {
  std::vector<uint16_t> levels;
  for (uint16_t i = 0; i < 300; ++i) levels.push_back(static_cast<uint16_t>(i * 4));
  std::string saved = state_of(levels, 299, true);
  Scanner scanner;
  scanner.restore(saved);
  EXPECT_EQ(scanner.save(), saved);
  // The restored stack is the one in use: the next level goes on top.
  Scanner fresh;
  fresh.restore(state_of(levels));
  EXPECT_EQ(fresh.scan("x\n" + std::string(1200, ' ') + "y", 1, {kIndent}).first, kIndent);
  levels.push_back(1200);
  EXPECT_EQ(fresh.save(), state_of(levels));
}

TEST(KvScanner, RefusesALevelItCouldNotSave) {
  const size_t max_levels = (TREE_SITTER_SERIALIZATION_BUFFER_SIZE - 5) / 2;
  std::vector<uint16_t> levels;
  for (size_t i = 0; i < max_levels; ++i) levels.push_back(static_cast<uint16_t>(i));
  Scanner scanner;
  scanner.restore(state_of(levels));
  ASSERT_EQ(scanner.save().size(), 5 + 2 * max_levels);
  ASSERT_LE(scanner.save().size(), size_t{TREE_SITTER_SERIALIZATION_BUFFER_SIZE});
  std::string deeper = "x\n" + std::string(max_levels + 5, ' ') + "y";
  EXPECT_EQ(scanner.scan(deeper, 1, {kIndent}).first, kNone);
  EXPECT_EQ(scanner.scan(deeper, 1, {kIndent, kIndentError}).first, kIndentError);
  EXPECT_EQ(scanner.save(), state_of(levels));
}

TEST(KvScanner, MalformedSavedStatesRestoreTheFirstLevel) {
  std::vector<uint16_t> too_many((TREE_SITTER_SERIALIZATION_BUFFER_SIZE - 5) / 2 + 1, 0);
  const std::string cases[] = {
      "",                                       // nothing saved
      std::string("\x00\x00\x00\x00\x00", 5),  // no level
      state_of({0, 4, 8}).substr(0, 8),        // cut short
      state_of(too_many),                      // more levels than a state holds
  };
  for (const std::string& state : cases) {
    Scanner scanner;
    scanner.restore(state_of({0, 4}, 1, true));
    scanner.restore(state);
    EXPECT_EQ(scanner.save(), state_of({0})) << state.size();
  }
}

// Lines that each open one level deeper, widths 0, 1, 2, ...: tabs keep the
// file small.
std::string staircase(size_t levels) {
  std::string out;
  for (size_t i = 0; i < levels; ++i) out += std::string(i / 8, '\t') + std::string(i % 8, ' ') + "A:\n";
  out += std::string(levels / 8, '\t') + std::string(levels % 8, ' ') + "a: f()\n";
  return out;
}

TEST(KvScanner, LongLinesParseInLinearTime) {
  // Lines of 32 KB, thousands of tokens each, in a block and in a section:
  // a scanner that asked for the column after every token took minutes.
  std::string tokens;
  for (int i = 0; i < 16000; ++i) tokens += "x ";
  std::string source = "W:\n";
  for (int i = 0; i < 10; ++i) source += "    a: " + tokens + "\n";
  source += "# section: S\n";
  for (int i = 0; i < 10; ++i) source += "b: " + tokens + "\n";
  auto start = std::chrono::steady_clock::now();
  ParsedSource parsed = parse(source);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_NE(parsed.tree, nullptr);
  EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(parsed.tree.get())));
  EXPECT_LT(seconds, 60.0);  // a hang guard, loose enough for a busy machine
}

TEST(KvScanner, DeepIndentationParsesUpToTheLimitAndFailsPastItWithoutACrash) {
  ParsedSource deep_enough = parse(staircase(300));
  ASSERT_NE(deep_enough.tree, nullptr);
  EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(deep_enough.tree.get())));

  ParsedSource too_deep = parse(staircase(10000));
  ASSERT_NE(too_deep.tree, nullptr);
  EXPECT_TRUE(ts_node_has_error(ts_tree_root_node(too_deep.tree.get())));
}

}  // namespace
}  // namespace vux
