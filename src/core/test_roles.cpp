/*
 * A path is split into components, turned into valid UTF-8 texts, and tested against a language's
 * rule from the most specific evidence to the least, the first match deciding. The result then
 * feeds callable_test_role(), where it matters only for callables without a role of their own. No
 * state is kept between calls.
 */
#include "core/test_roles.h"

#include <array>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include "core/facts.h"
#include "core/ids.h"

namespace vux {

namespace {

// Compared exactly, case included: "Tests" counts but "TESTS" does not.
constexpr std::array<std::string_view, 9> kTestDirectoryNames = {
    "test", "tests", "spec", "specs", "Test", "Tests", "testdata", "__tests__", "e2e",
};

bool ends_with_any(std::string_view text, std::span<const std::string_view> suffixes) {
  for (auto s : suffixes) {
    if (text.ends_with(s)) return true;
  }
  return false;
}

bool is_one_of(std::string_view text, std::span<const std::string_view> options) {
  for (auto o : options) {
    if (text == o) return true;
  }
  return false;
}

// Full Unicode lower-case mapping (root locale): a name written with, say,
// a Kelvin sign lowers to ASCII "k" and must then match like one.
std::string unicode_lowercase(std::string_view utf8) {
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(utf8.size()));
  UErrorCode err = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())),
                            sink, nullptr, err);
  // The input is valid UTF-8 (lossy-decoded), so only an allocation failure
  // can land here; ASCII lowering still serves every rule, which is ASCII.
  if (U_FAILURE(err)) return ascii_lowercase(utf8);
  return out;
}

// The name as written is tried first, and the lower-case copy is made only if some rule needs it.
// Rule texts for that copy must themselves be in lower case, or they can never match.
bool file_name_rule(const TestFileRule& rule, std::string_view name) {
  if (ends_with_any(name, rule.name_suffixes) || is_one_of(name, rule.exact_names)) return true;
  bool any_lower = !rule.lower_suffixes.empty() || !rule.lower_prefix.empty() || rule.unittest_marker;
  if (!any_lower) return false;
  std::string lower = unicode_lowercase(name);
  if (ends_with_any(lower, rule.lower_suffixes)) return true;
  // An empty lower_prefix turns this rule off, while an empty lower_prefix_suffix accepts any
  // ending. The two may overlap in a short name, as no length is checked.
  if (!rule.lower_prefix.empty() && lower.starts_with(rule.lower_prefix) &&
      lower.ends_with(rule.lower_prefix_suffix))
    return true;
  return rule.unittest_marker && contains_unittest_marker(lower);
}

bool is_test_directory_name(std::string_view name) {
  for (auto d : kTestDirectoryNames) {
    if (name == d) return true;
  }
  return false;
}

}  // namespace

std::string path_component_text(const PathComponent& component) {
  if (component.kind != PathComponent::Kind::Normal) return std::string(component.text());
  return utf8_lossy(component.name);
}

bool contains_unittest_marker(std::string_view text) {
  // The dot is part of the marker: "foo_unittest.cc" matches, "foo_unittest" does not.
  return text.find("_unittest.") != std::string_view::npos;
}

std::optional<TestEvidence> classify_test_file(std::string_view path, const TestFileRule& rule) {
  auto components = path_components(path);
  // A path that is empty or ends in something like ".." has no file name to judge.
  if (components.empty() || components.back().kind != PathComponent::Kind::Normal) {
    return std::nullopt;
  }
  std::vector<std::string> texts;
  texts.reserve(components.size());
  for (const auto& c : components) texts.push_back(path_component_text(c));

  // A pair of any other size, such as the default empty one, is passed over, which also keeps the
  // two indexes below in range.
  if (rule.dir_pair.size() == 2) {
    for (size_t i = 0; i + 1 < texts.size(); ++i) {
      if (texts[i] == rule.dir_pair[0] && texts[i + 1] == rule.dir_pair[1]) return TestEvidence::LanguageRule;
    }
  }
  // Unlike the directory search at the end, this one includes the file's own name.
  for (const auto& t : texts) {
    if (is_one_of(t, rule.any_dir)) return TestEvidence::LanguageRule;
  }

  const std::string& name = texts.back();
  if (file_name_rule(rule, name)) return TestEvidence::FileName;

  if (texts.size() >= 2) {
    // Stops before the last component, so a file merely called "test" is no directory evidence:
    // for "tests/a.py" only "tests" is looked at.
    for (size_t i = 0; i + 1 < texts.size(); ++i) {
      if (is_test_directory_name(texts[i])) return TestEvidence::Directory;
    }
  }
  return std::nullopt;
}

std::optional<TestRole> callable_test_role(std::optional<TestRole> fact_role,
                                           std::optional<TestEvidence> file_evidence) {
  // A callable's own role stands even when its file shows no test evidence; which kind of evidence
  // the file has makes no difference below.
  if (fact_role) return fact_role;
  if (file_evidence) return TestRole::Support;
  return std::nullopt;
}

}  // namespace vux
