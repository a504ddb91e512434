// The golden corpus: every `tests/corpus/<language>/<case>` is parsed with
// its language's grammar, extracted by that language's plugin and dumped
// (see facts_dump.h); the dump must equal `<case>.facts` beside it.
//
// The extraction context is the per-file job's default: no fallback
// registrars, not dead-code mode. Lines at the top of an expected file
// change that for one case:
//   option dead_code              extract in dead-code mode
//   option fallback_registrar N   add N to the fallback registrars
// The path handed to `extract` is the case file's real path (so a python
// case's module name is its file stem: the corpus directories hold no
// `__init__.py`); the dump shows it as `<language>/<case>` so that the
// expected files do not depend on where the tree is checked out.
//
// VUX_UPDATE_CORPUS=1 rewrites every expected file whose dump differs (its
// option lines are kept) instead of failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "facts_dump.h"
#include "lang/parser.h"
#include "lang/plugin.h"

namespace vux {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExpectedSuffix = ".facts";
constexpr std::string_view kOptionPrefix = "option ";

fs::path corpus_root() { return fs::path(VUX_SOURCE_DIR) / "tests" / "corpus"; }

const PluginRegistry& registry() {
  static const PluginRegistry r = all_plugins();
  return r;
}

struct CorpusCase {
  std::string language;
  std::string file;  // the input's file name
  fs::path input;
  fs::path expected;
};

void PrintTo(const CorpusCase& c, std::ostream* out) { *out << c.language << "/" << c.file; }

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Every input under the corpus in a fixed order: language directories, then
// files, by name. Hidden files and the expected files are not inputs.
std::vector<CorpusCase> find_cases() {
  std::vector<CorpusCase> out;
  std::error_code ec;
  if (!fs::is_directory(corpus_root(), ec)) return out;
  std::vector<fs::path> languages;
  for (const auto& entry : fs::directory_iterator(corpus_root()))
    if (entry.is_directory()) languages.push_back(entry.path());
  std::sort(languages.begin(), languages.end());
  for (const fs::path& dir : languages) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || name.starts_with(".") || ends_with(name, kExpectedSuffix)) continue;
      files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      fs::path expected = file;
      expected += std::string(kExpectedSuffix);
      out.push_back({dir.filename().string(), file.filename().string(), file, expected});
    }
  }
  return out;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// A unified-style diff of two texts by lines, with three lines of context
// around each change. Quadratic in the line counts, so texts too large for
// that are shown whole instead.
std::string line_diff(std::string_view expected, std::string_view actual) {
  auto a = split_lines(expected);
  auto b = split_lines(actual);
  const size_t n = a.size(), m = b.size();
  if ((n + 1) * (m + 1) > 16'000'000)
    return "--- expected\n" + std::string(expected) + "+++ actual\n" + std::string(actual);
  // lcs[i][j]: longest common subsequence of a[i..] and b[j..].
  std::vector<std::vector<uint32_t>> lcs(n + 1, std::vector<uint32_t>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  struct Op {
    char tag;
    std::string_view line;
    size_t a_line, b_line;  // 1-based positions before the op
  };
  std::vector<Op> ops;
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      ops.push_back({' ', a[i], i + 1, j + 1});
      ++i, ++j;
    } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
      ops.push_back({'-', a[i], i + 1, j + 1});
      ++i;
    } else {
      ops.push_back({'+', b[j], i + 1, j + 1});
      ++j;
    }
  }
  constexpr size_t kContext = 3;
  std::string out = "--- expected\n+++ actual\n";
  size_t k = 0;
  while (k < ops.size()) {
    size_t change = k;
    while (change < ops.size() && ops[change].tag == ' ') ++change;
    if (change == ops.size()) break;
    size_t start = change >= kContext ? change - kContext : 0;
    start = std::max(start, k);
    // A hunk runs on while the next change is within twice the context.
    size_t end = change;
    for (size_t p = change; p < ops.size(); ++p) {
      if (ops[p].tag != ' ') end = p;
      else if (p - end > 2 * kContext) break;
    }
    end = std::min(ops.size(), end + 1 + kContext);
    size_t a_count = 0, b_count = 0;
    for (size_t p = start; p < end; ++p) {
      if (ops[p].tag != '+') ++a_count;
      if (ops[p].tag != '-') ++b_count;
    }
    out += "@@ -" + std::to_string(ops[start].a_line) + "," + std::to_string(a_count) + " +" +
           std::to_string(ops[start].b_line) + "," + std::to_string(b_count) + " @@\n";
    for (size_t p = start; p < end; ++p) {
      out += ops[p].tag;
      out += ops[p].line;
      out += '\n';
    }
    k = end;
  }
  return out;
}

struct CaseOptions {
  std::vector<std::string> lines;  // as written, kept on update
  bool dead_code = false;
  StringSet fallback_registrars;
  std::string error;
};

CaseOptions read_options(std::string_view expected) {
  CaseOptions options;
  for (std::string_view line : split_lines(expected)) {
    if (!line.starts_with(kOptionPrefix)) break;
    options.lines.emplace_back(line);
    std::string_view option = line.substr(kOptionPrefix.size());
    if (option == "dead_code") {
      options.dead_code = true;
    } else if (option.starts_with("fallback_registrar ") && option.size() > 19) {
      options.fallback_registrars.emplace(option.substr(19));
    } else {
      options.error = "unknown option line: " + std::string(line);
    }
  }
  return options;
}

bool update_mode() {
  const char* value = std::getenv("VUX_UPDATE_CORPUS");
  return value && std::string_view(value) == "1";
}

class Corpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(Corpus, FactsMatchTheExpectedDump) {
  const CorpusCase& c = GetParam();
  const LanguagePlugin* plugin = find_plugin(registry(), c.language);
  ASSERT_NE(plugin, nullptr) << "the corpus directory " << c.language << " names no language";
  auto source = read_file(c.input);
  ASSERT_TRUE(source.has_value()) << "cannot read " << c.input;
  auto existing = read_file(c.expected);
  if (!existing && !update_mode())
    FAIL() << "no expected facts " << c.expected << "; write them with VUX_UPDATE_CORPUS=1 and review them";
  CaseOptions options = read_options(existing.value_or(""));
  ASSERT_EQ(options.error, "") << c.expected;

  auto parsed = parse_source(registry(), c.language, *source);
  ASSERT_TRUE(parsed.has_value()) << "parsing " << c.input << ": " << parsed.error().message();
  ExtractContext context{&options.fallback_registrars, plugin->id(), options.dead_code};
  FileFacts facts = plugin->extract(context, 0, c.input.string(), parsed->tree.get(), *source);
  facts.path = c.language + "/" + c.file;
  // The framework step reads only the listed registrar sites: the list,
  // made when the walk is done, must still name every one of them.
  std::vector<uint32_t> with_registrar;
  for (size_t i = 0; i < facts.calls.size(); ++i)
    if (!facts.calls[i].registrar.empty()) with_registrar.push_back(static_cast<uint32_t>(i));
  EXPECT_EQ(facts.registrar_sites, std::optional(with_registrar)) << c.language << "/" << c.file;

  std::string actual;
  for (const auto& line : options.lines) actual += line + "\n";
  actual += testing::dump_facts(facts);
  if (existing && *existing == actual) return;
  if (update_mode()) {
    std::ofstream out(c.expected, std::ios::binary | std::ios::trunc);
    out << actual;
    ASSERT_TRUE(out.good()) << "writing " << c.expected;
    std::cout << "rewrote " << c.expected << "\n";
    return;
  }
  ADD_FAILURE() << c.language << "/" << c.file << ": the facts differ from " << c.expected.filename()
                << " (VUX_UPDATE_CORPUS=1 rewrites it)\n"
                << line_diff(*existing, actual);
}

// Test names hold only letters, digits and '_': the case's language and
// file name with '.' and '-' as '_' and any other byte as its hex code, so
// that a name stays the same when other cases are added.
std::string case_name(const ::testing::TestParamInfo<CorpusCase>& info) {
  std::string name;
  for (unsigned char ch : info.param.language + "_" + info.param.file) {
    if (std::isalnum(ch) || ch == '_') name += static_cast<char>(ch);
    else if (ch == '.' || ch == '-') name += '_';
    else name += std::string("_x") + "0123456789abcdef"[ch >> 4] + "0123456789abcdef"[ch & 15] + "_";
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Corpus, ::testing::ValuesIn(find_cases()), case_name);

TEST(CorpusLayout, EveryExpectedFileHasItsInputAndEveryDirectoryALanguage) {
  ASSERT_FALSE(find_cases().empty()) << "no corpus cases under " << corpus_root();
  for (const auto& dir : fs::directory_iterator(corpus_root())) {
    if (!dir.is_directory()) continue;
    std::string language = dir.path().filename().string();
    EXPECT_NE(find_plugin(registry(), language), nullptr) << "corpus directory " << language;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      std::string name = entry.path().filename().string();
      EXPECT_TRUE(entry.is_regular_file()) << "only case files belong in " << dir.path() << ": " << name;
      if (!ends_with(name, kExpectedSuffix)) continue;
      fs::path input = entry.path();
      input.replace_extension();
      EXPECT_TRUE(fs::is_regular_file(input)) << name << " has no input beside it";
    }
  }
}

TEST(CorpusDiff, ShowsChangedLinesWithTheirContext) {
  std::string expected = "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n";
  std::string actual = "a\nb\nc\nd\nE\nf\ng\nh\ni\nj\nk\n";
  EXPECT_EQ(line_diff(expected, actual),
            "--- expected\n+++ actual\n"
            "@@ -2,9 +2,10 @@\n b\n c\n d\n-e\n+E\n f\n g\n h\n i\n j\n+k\n");
  // Changes further apart than twice the context make separate hunks.
  std::string far_a = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n";
  std::string far_b = "x\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\ny\n";
  EXPECT_EQ(line_diff(far_a, far_b),
            "--- expected\n+++ actual\n"
            "@@ -1,4 +1,4 @@\n-1\n+x\n 2\n 3\n 4\n"
            "@@ -9,4 +9,4 @@\n 9\n 10\n 11\n-12\n+y\n");
  EXPECT_EQ(line_diff("same\n", "same\n"), "--- expected\n+++ actual\n");
}

TEST(FactsDump, QuotesEveryByteSafelyAndOmitsEmptyLists) {
  struct Case {
    std::string text, quoted;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nnext\ttab", "\"line\\nnext\\ttab\""},
      {std::string("\x01value-ref"), "\"\\x01value-ref\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      // A lone continuation byte, a cut sequence and an overlong form.
      {"\xff\x80", "\"\\xff\\x80\""},
      {"a\xe2\x82", "\"a\\xe2\\x82\""},
      {"\xc0\xaf", "\"\\xc0\\xaf\""},
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},
  };
  for (const auto& c : cases) EXPECT_EQ(testing::quote_text(c.text), c.quoted) << c.text;

  FileFacts facts("p.py", "python", 7);
  facts.exports.push_back({"a", ExportKind::All, ""});
  EXPECT_EQ(testing::dump_facts(facts),
            "file path=\"p.py\" language=\"python\" key=7\n"
            "export name=\"a\" kind=\"__all__\" target=\"\"\n");
}

}  // namespace
}  // namespace vux
