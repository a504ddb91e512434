/*
 * Turns the built-in framework rule text, written in TOML, into typed rows and answers lookups on
 * them. The text is parsed on the first call that needs the table, and each later call reads the
 * same rows, which last as long as the process. Parsing is strict: an unknown key, a value of the
 * wrong type or a repeated (id, language) pair ends in a panic, so lookups need no checks of their
 * own. The two predicates at the end compare against fixed keys and never touch the table.
 */
#include "core/framework_rules.h"

#include <algorithm>
#include <set>
#include <utility>

// The table is our own data: a failure to read it is a broken invariant,
// reported as a panic, never an exception of the reader.
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include "core/error.h"
#include "core/fork_guard.h"

namespace vux {

namespace {

// Being `[[noreturn]]`, this lets the readers below call it as their last statement without
// returning a value, and use a pointer right after its null check.
[[noreturn]] void bad_table(const std::string& what, const toml::source_region& at) {
  panic("built-in framework rules, line " + std::to_string(at.begin.line) + ": " + what);
}

std::string read_text(const toml::node& n, std::string_view key) {
  if (auto s = n.as_string()) return std::string(s->get());
  bad_table("`" + std::string(key) + "` is not a string", n.source());
}

// Each item goes through `read_text`, so one non-string element rejects the whole list, and the
// message carries that element's line. An empty array gives an empty list.
std::vector<std::string> read_list(const toml::node& n, std::string_view key) {
  const toml::array* arr = n.as_array();
  if (arr == nullptr) bad_table("`" + std::string(key) + "` is not an array", n.source());
  std::vector<std::string> out;
  out.reserve(arr->size());
  for (const toml::node& item : *arr) out.push_back(read_text(item, key));
  return out;
}

bool read_flag(const toml::node& n, std::string_view key) {
  if (auto b = n.as_boolean()) return b->get();
  bad_table("`" + std::string(key) + "` is not a boolean", n.source());
}

// Keys may come in any order, and an optional key that is absent leaves its field at the default.
// A new rule field needs a branch here, or its key is rejected as unknown.
BuiltinFrameworkRule read_row(const toml::table& t) {
  BuiltinFrameworkRule row;
  FrameworkRule& r = row.rule;
  bool has_id = false, has_language = false;
  for (auto&& [k, v] : t) {
    std::string_view key = k.str();
    if (key == "id") {
      r.id = read_text(v, key);
      has_id = true;
    } else if (key == "language") {
      r.language = read_text(v, key);
      has_language = true;
    } else if (key == "kind") {
      auto kind = entry_kind_from_text(read_text(v, key));
      if (!kind) bad_table("unknown kind", v.source());
      r.kind = *kind;
    } else if (key == "detect") {
      r.detect = read_list(v, key);
    } else if (key == "detect_paths") {
      r.detect_paths = read_list(v, key);
    } else if (key == "detect_calls") {
      row.detect_calls = read_list(v, key);
    } else if (key == "attributes") {
      r.attributes = read_list(v, key);
    } else if (key == "registrars") {
      r.registrars = read_list(v, key);
    } else if (key == "base_types") {
      r.base_types = read_list(v, key);
    } else if (key == "methods") {
      r.methods = read_list(v, key);
    } else if (key == "observer_types") {
      r.observer_types = read_list(v, key);
    } else if (key == "string_targets") {
      r.string_targets = read_flag(v, key);
    } else if (key == "node") {
      r.node = read_flag(v, key);
    } else if (key == "handler_on_enclosing_owner") {
      r.handler_on_enclosing_owner = read_flag(v, key);
    } else if (key == "coverage_note") {
      row.coverage_note = read_text(v, key);
    } else {
      bad_table("unknown key `" + std::string(key) + "`", k.source());
    }
  }
  // The flags record that the keys were present, not what they held: `id = ""` passes this check.
  if (!has_id || !has_language) bad_table("a rule without its id or language", t.source());
  return row;
}

}  // namespace

// Rows keep the order of the text. A text without a `framework` key gives an empty vector, not a
// panic.
std::vector<BuiltinFrameworkRule> parse_builtin_framework_rules(std::string_view text) {
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) bad_table(std::string(parsed.error().description()), parsed.error().source());
  const toml::table& root = parsed.table();
  std::vector<BuiltinFrameworkRule> rows;
  for (auto&& [k, v] : root) {
    if (k.str() != "framework") bad_table("unknown key `" + std::string(k.str()) + "`", k.source());
    const toml::array* arr = v.as_array();
    if (arr == nullptr) bad_table("`framework` is not an array of tables", v.source());
    rows.reserve(arr->size());
    for (const toml::node& item : *arr) {
      const toml::table* t = item.as_table();
      if (t == nullptr) bad_table("a rule that is not a table", item.source());
      rows.push_back(read_row(*t));
    }
  }
  // Every lookup by (id, language) takes the first match; a second row of
  // the same pair would be dead data.
  std::set<std::pair<std::string_view, std::string_view>> seen;
  // The set holds views into the strings of `rows`, so `rows` must not grow or change while `seen`
  // is in use.
  for (const auto& row : rows)
    if (!seen.emplace(row.rule.id, row.rule.language).second)
      panic("built-in framework rules: two rows for " + row.rule.id + " (" + row.rule.language + ")");
  return rows;
}

// The span stays valid for the rest of the process because `BuiltOnce` never destroys its table.
std::span<const BuiltinFrameworkRule> builtin_framework_table() {
  static BuiltOnce<const std::vector<BuiltinFrameworkRule>> table;
  return table.get([] { return parse_builtin_framework_rules(builtin_framework_rules_text()); });
}

// Copies only the `rule` part of each row; `detect_calls` and `coverage_note` stay behind in the
// table. The caller owns the result and may change it freely.
std::vector<FrameworkRule> builtin_framework_rules() {
  std::span<const BuiltinFrameworkRule> table = builtin_framework_table();
  std::vector<FrameworkRule> out;
  out.reserve(table.size());
  for (const auto& row : table) out.push_back(row.rule);
  return out;
}

// Both parts must match exactly, case included. The pointer leads into the shared table, so it
// stays valid and must not be freed; nullptr means no such row.
const BuiltinFrameworkRule* find_builtin_rule(std::string_view id, std::string_view language) {
  for (const auto& row : builtin_framework_table())
    if (row.rule.id == id && row.rule.language == language) return &row;
  return nullptr;
}

std::vector<std::string> framework_languages() {
  std::vector<std::string> out;
  for (const auto& row : builtin_framework_table()) out.push_back(row.rule.language);
  // `unique` drops only adjacent repeats, so the sort must come first: typescript, javascript,
  // typescript becomes javascript, typescript.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

namespace {

// A row of the built-in table by its key: the rows whose meaning the
// matchers give are named by the key they have in the table, not by a
// property of their language.
struct RuleKey {
  // The defaulted comparison covers both fields by content, so {"worker-threads", "python"} equals
  // neither entry of `kWorkerThreads`.
  std::string_view id, language;
  friend bool operator==(const RuleKey&, const RuleKey&) = default;
};

constexpr RuleKey kSolidityPublic[] = {{"solidity-public", "solidity"}};
constexpr RuleKey kWorkerThreads[] = {{"worker-threads", "javascript"}, {"worker-threads", "typescript"}};

// Taking the array by reference keeps its length `N` in the type, so key lists of different sizes
// share this search.
template <size_t N>
bool is_one_of(const RuleKey (&keys)[N], std::string_view id, std::string_view language) {
  return std::find(std::begin(keys), std::end(keys), RuleKey{id, language}) != std::end(keys);
}

}  // namespace

bool is_solidity_public_rule(std::string_view id, std::string_view language) {
  return is_one_of(kSolidityPublic, id, language);
}

bool is_worker_threads_rule(std::string_view id, std::string_view language) {
  return is_one_of(kWorkerThreads, id, language);
}

}  // namespace vux
