// The built-in framework rules: the table's stated shape (every count the
// coverage listing and registration capture rely on), its first rows, and
// the services over it.
#include "core/framework_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/builtin_registrars.h"
#include "core/error.h"
#include "core/facts.h"
#include "core/names.h"

namespace vux {
namespace {

using Pair = std::pair<std::string, std::string>;

// Gives the (id, language) pairs of the matching rows in table order, so a failed comparison names
// the rows at fault rather than only a count. The filter is a plain function pointer, which means
// the lambdas passed in can't capture anything. Callers that don't care about table order sort the
// result themselves.
std::vector<Pair> rows_where(bool (*keep)(const BuiltinFrameworkRule&)) {
  std::vector<Pair> out;
  for (const auto& row : builtin_framework_table())
    if (keep(row)) out.emplace_back(row.rule.id, row.rule.language);
  return out;
}

// Pins the size of the whole table and two independent splits of it. Both splits must add up to
// the 431 rows, so adding, removing or reclassifying a row means editing these numbers together.
TEST(BuiltinFrameworkRules, CountsByKindAndNode) {
  auto table = builtin_framework_table();
  ASSERT_EQ(table.size(), 431u);
  std::map<std::string_view, size_t> kinds;
  size_t nodes = 0, root_marks = 0;
  for (const auto& row : table) {
    ++kinds[to_text(row.rule.kind)];
    (row.rule.node ? nodes : root_marks) += 1;
  }
  // The eight counts sum to 431. Comparing whole maps also catches a kind that newly appears or
  // vanishes, and a row moved from one kind to another shows up as two changed counts.
  EXPECT_EQ(kinds, (std::map<std::string_view, size_t>{{"network", 217},
                                                       {"queue", 35},
                                                       {"schedule", 9},
                                                       {"cli", 22},
                                                       {"ffi", 3},
                                                       {"lifecycle", 103},
                                                       {"test", 41},
                                                       {"public", 1}}));
  // 301 + 130 = 431: each row counts once, either as a node or as a root mark.
  EXPECT_EQ(nodes, 301u);
  EXPECT_EQ(root_marks, 130u);
}

// The three counts fit together: of the 219 rows without matchers one has no note, which leaves
// 218 with one, so 263 - 218 = 45 of the notes belong to rows that do have matchers.
TEST(BuiltinFrameworkRules, DetectionOnlyRowsAndNotes) {
  auto detection_only = rows_where([](const BuiltinFrameworkRule& r) { return !r.rule.has_matchers(); });
  EXPECT_EQ(detection_only.size(), 219u);
  // Each of them says why it binds nothing, except the one the matchers give
  // its meaning.
  auto silent = rows_where(
      [](const BuiltinFrameworkRule& r) { return !r.rule.has_matchers() && r.coverage_note.empty(); });
  // The full list is compared, so a new row with neither matchers nor a note fails here under its
  // own id.
  EXPECT_EQ(silent, (std::vector<Pair>{{"solidity-public", "solidity"}}));
  auto noted = rows_where([](const BuiltinFrameworkRule& r) { return !r.coverage_note.empty(); });
  EXPECT_EQ(noted.size(), 263u);
  // A note is one paragraph for the wrapped listing: no blanks around it.
  for (const auto& row : builtin_framework_table()) {
    if (row.coverage_note.empty()) continue;
    EXPECT_EQ(row.coverage_note, std::string(trim_unicode(row.coverage_note))) << row.rule.id;
  }
}

TEST(BuiltinFrameworkRules, MarkersPathsAndCalls) {
  // Looks at detect and detect_paths only, not at detect_calls. A row with either of the two stays
  // out of the list, as wordpress does through its paths although its detect is empty.
  auto markerless = rows_where(
      [](const BuiltinFrameworkRule& r) { return r.rule.detect.empty() && r.rule.detect_paths.empty(); });
  // Sorted by id and then language, so moving rows around in the table doesn't break this check.
  std::sort(markerless.begin(), markerless.end());
  EXPECT_EQ(markerless, (std::vector<Pair>{{"cuda", "c"},
                                           {"cuda", "cpp"},
                                           {"ffi-export", "rust"},
                                           {"solidity-public", "solidity"}}));
  auto with_calls = rows_where([](const BuiltinFrameworkRule& r) { return !r.detect_calls.empty(); });
  EXPECT_EQ(with_calls, (std::vector<Pair>{{"wordpress", "php"}}));
  const BuiltinFrameworkRule* wp = find_builtin_rule("wordpress", "php");
  // Stops the test here when the row is gone, since the lines below dereference the pointer.
  ASSERT_NE(wp, nullptr);
  EXPECT_TRUE(wp->rule.detect.empty());
  EXPECT_EQ(wp->rule.detect_paths, (std::vector<std::string>{"wp-content/", "functions.php"}));
  EXPECT_EQ(wp->detect_calls,
            (std::vector<std::string>{"add_action", "add_filter", "register_rest_route", "add_shortcode"}));

  auto targets = rows_where([](const BuiltinFrameworkRule& r) { return r.rule.string_targets; });
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<Pair>{{"apscheduler", "python"},
                                        {"aws-cdk", "python"},
                                        {"aws-cdk", "typescript"},
                                        {"codeigniter", "php"},
                                        {"gcp-functions", "php"},
                                        {"laravel", "php"},
                                        {"rails", "ruby"},
                                        {"rails-callbacks", "ruby"},
                                        {"rq", "python"},
                                        {"wordpress", "php"}}));
  // Either field alone is enough to be listed, so this also shows that no other row sets just one
  // of them.
  auto observers = rows_where([](const BuiltinFrameworkRule& r) {
    return !r.rule.observer_types.empty() || r.rule.handler_on_enclosing_owner;
  });
  EXPECT_EQ(observers, (std::vector<Pair>{{"kivy", "python"}}));
}

// Counts the registrar names three ways: each name of each row (456), distinct last segments per
// language, and the collapsed list over the whole table (190). A name shared by several rows adds
// to the first count each time but to the others once, so adding a registrar may change one number
// or all of them.
TEST(BuiltinFrameworkRules, RegistrarNamesAndTheirLanguages) {
  size_t entries = 0;
  // language → (rules with registrars, distinct lower-cased last segments)
  std::map<std::string, std::pair<size_t, std::set<std::string>>> by_language;
  for (const auto& row : builtin_framework_table()) {
    // Rows without registrars are skipped before the map is touched; otherwise their languages
    // would get an entry of {0, 0} and the shape below would no longer match.
    if (row.rule.registrars.empty()) continue;
    // Binds by reference, so the increment and the inserts below change the map's own entry, which
    // the first row of a language creates empty.
    auto& [rules, segments] = by_language[row.rule.language];
    ++rules;
    for (const std::string& name : row.rule.registrars) {
      ++entries;
      segments.insert(ascii_lowercase(last_segment(name)));
    }
  }
  EXPECT_EQ(entries, 456u);
  std::map<std::string, std::pair<size_t, size_t>> shape;
  // Keeps only the size of each set: {14, 38} for python means 14 rules with registrars that share
  // 38 distinct segments.
  for (const auto& [language, v] : by_language) shape[language] = {v.first, v.second.size()};
  EXPECT_EQ(shape, (std::map<std::string, std::pair<size_t, size_t>>{{"python", {14, 38}},
                                                                   {"javascript", {15, 55}},
                                                                   {"typescript", {15, 60}},
                                                                   {"go", {13, 34}},
                                                                   {"ruby", {5, 54}},
                                                                   {"php", {4, 19}},
                                                                   {"csharp", {1, 8}},
                                                                   {"rust", {3, 14}},
                                                                   {"elixir", {2, 11}},
                                                                   {"perl", {2, 10}},
                                                                   {"clojure", {1, 10}},
                                                                   {"swift", {1, 1}},
                                                                   {"cpp", {1, 1}}}));

  const auto& names = registration_call_names();
  EXPECT_EQ(names.size(), 190u);
  // The size check above lets the test go on after a failure; this one ends it before names[0] and
  // begin() + 5 could reach past the end.
  ASSERT_GE(names.size(), 5u);
  // Compared without case because names differing only in case share one entry, and which spelling
  // stands for them isn't the point here. The next four are compared exactly.
  EXPECT_TRUE(equals_ignore_ascii_case(names[0], "add"));
  EXPECT_EQ(std::vector<std::string_view>(names.begin() + 1, names.begin() + 5),
            (std::vector<std::string_view>{"add_action", "add_api_route", "add_error_handler", "add_filter"}));
  for (std::string_view verb : {"get", "post", "put", "delete", "patch", "head", "options"}) {
    // Exactly one entry per verb, whatever its case: 0 would mean the verb was lost, 2 that two
    // spellings such as "GET" and "get" were not collapsed.
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [&](std::string_view n) { return equals_ignore_ascii_case(n, verb); }),
              1)
        << verb;
  }
  // The electron rule names its two kinds of handler by their objects.
  const BuiltinFrameworkRule* electron = find_builtin_rule("electron", "javascript");
  ASSERT_NE(electron, nullptr);
  for (std::string_view name : {"ipcMain.handle", "app.on"})
    EXPECT_NE(std::find(electron->rule.registrars.begin(), electron->rule.registrars.end(), name),
              electron->rule.registrars.end())
        << name;
}

TEST(BuiltinFrameworkRules, CollapsingKeepsNamesThatDifferInMoreThanCase) {
  // Six names become four: "GET", "get" and "Get" merge into "GET", while the two websocket
  // spellings differ by an underscore and both stay. The result is ordered without regard to case,
  // as plain byte order would put "GET" before "add"; '_' sorts before 's', so "add_web_socket"
  // comes first.
  EXPECT_EQ(collapse_registrar_names({"add_websocket", "GET", "add_web_socket", "get", "Get", "add"}),
            (std::vector<std::string_view>{"add", "add_web_socket", "add_websocket", "GET"}));
}

TEST(BuiltinFrameworkRules, OwnedCopiesInTableOrder) {
  std::vector<FrameworkRule> rules = builtin_framework_rules();
  // An assertion that ends the test, because the fixed indexes below (up to 17) need the rows to
  // be there.
  ASSERT_EQ(rules.size(), 431u);
  std::vector<Pair> head;
  for (size_t i = 0; i < 18; ++i) head.emplace_back(rules[i].id, rules[i].language);
  // Not sorted, unlike the lists above: here the order itself is under test, and a row inserted
  // among the first 18 shifts those after it.
  EXPECT_EQ(head, (std::vector<Pair>{{"fastapi", "python"},
                                     {"flask", "python"},
                                     {"django", "python"},
                                     {"django-admin", "python"},
                                     {"celery", "python"},
                                     {"click", "python"},
                                     {"torch", "python"},
                                     {"kivy", "python"},
                                     {"express", "javascript"},
                                     {"express", "typescript"},
                                     {"nestjs", "typescript"},
                                     {"nestjs-schedule", "typescript"},
                                     {"bullmq", "javascript"},
                                     {"bullmq", "typescript"},
                                     {"worker-threads", "javascript"},
                                     {"worker-threads", "typescript"},
                                     {"nextjs", "javascript"},
                                     {"nextjs", "typescript"}}));
  // Index 7 is the kivy row of the list just checked; a change to the order there has to be
  // followed here.
  const FrameworkRule& kivy = rules[7];
  EXPECT_EQ(kivy.observer_types.size(), 14u);
  EXPECT_TRUE(kivy.handler_on_enclosing_owner);
  EXPECT_FALSE(kivy.node);
  // The copies carry no detection calls or notes: those stay with the table.
  auto wp = std::find_if(rules.begin(), rules.end(),
                         [](const FrameworkRule& r) { return r.id == "wordpress" && r.language == "php"; });
  ASSERT_NE(wp, rules.end());
  EXPECT_TRUE(wp->detect.empty());
  EXPECT_TRUE(wp->string_targets);

  std::set<Pair> pairs;
  // An id may recur under another language, as express does, but the pair must be unique. The
  // insert reports false for a repeat, and the message names it.
  for (const auto& r : rules) EXPECT_TRUE(pairs.emplace(r.id, r.language).second) << r.id << " " << r.language;
}

TEST(BuiltinFrameworkRules, LanguagesAndSpecialRules) {
  std::vector<std::string> languages = framework_languages();
  ASSERT_EQ(languages.size(), 36u);
  // Checking both ends pins the alphabetical order without spelling out all 36 names; the size
  // assertion above keeps the iterator arithmetic in range.
  EXPECT_EQ(std::vector<std::string>(languages.begin(), languages.begin() + 5),
            (std::vector<std::string>{"bash", "c", "clojure", "cmake", "cpp"}));
  EXPECT_EQ(std::vector<std::string>(languages.end() - 3, languages.end()),
            (std::vector<std::string>{"typescript", "vhdl", "zig"}));

  EXPECT_TRUE(is_solidity_public_rule("solidity-public", "solidity"));
  EXPECT_FALSE(is_solidity_public_rule("solidity-public", "python"));
  // One letter short of the real id, so a prefix match would wrongly accept it.
  EXPECT_FALSE(is_solidity_public_rule("solidity-publi", "solidity"));
  EXPECT_TRUE(is_worker_threads_rule("worker-threads", "javascript"));
  EXPECT_TRUE(is_worker_threads_rule("worker-threads", "typescript"));
  EXPECT_FALSE(is_worker_threads_rule("worker-threads", "python"));

  EXPECT_NE(find_builtin_rule("wordpress", "php"), nullptr);
  // The id exists, but only for php: a lookup needs both parts to match, and the next line shows
  // that case counts too.
  EXPECT_EQ(find_builtin_rule("wordpress", "javascript"), nullptr);
  EXPECT_EQ(find_builtin_rule("Flask", "python"), nullptr);
}

// Row a gives just the two keys id and language, and row b sets the optional ones to values other
// than their defaults, so a key that is ignored shows up in the checks on b.
TEST(BuiltinFrameworkRuleText, ReadsTheUserRuleShapeWithDefaults) {
  auto rows = parse_builtin_framework_rules(R"(
[[framework]]
id = "a"
language = "python"

[[framework]]
id = "b"
language = "php"
kind = "queue"
node = false
string_targets = true
handler_on_enclosing_owner = true
detect = ["x"]
detect_paths = ["p/"]
detect_calls = ["c"]
attributes = ["at"]
registrars = ["r"]
base_types = ["B"]
methods = ["m"]
observer_types = ["O"]
coverage_note = "why"
)");
  ASSERT_EQ(rows.size(), 2u);
  FrameworkRule a;
  a.id = "a";
  a.language = "python";
  // Compares the whole rule with a default-constructed one, so the parser's defaults must equal
  // the struct's own for every field the comparison covers.
  EXPECT_EQ(rows[0].rule, a);
  EXPECT_TRUE(rows[0].detect_calls.empty());
  EXPECT_EQ(rows[0].coverage_note, "");
  const auto& b = rows[1];
  EXPECT_EQ(b.rule.kind, EntryKind::Queue);
  EXPECT_FALSE(b.rule.node);
  EXPECT_TRUE(b.rule.string_targets);
  EXPECT_TRUE(b.rule.handler_on_enclosing_owner);
  EXPECT_EQ(b.rule.detect, std::vector<std::string>{"x"});
  EXPECT_EQ(b.rule.detect_paths, std::vector<std::string>{"p/"});
  EXPECT_EQ(b.detect_calls, std::vector<std::string>{"c"});
  EXPECT_EQ(b.rule.observer_types, std::vector<std::string>{"O"});
  EXPECT_EQ(b.coverage_note, "why");
}

TEST(BuiltinFrameworkRuleText, MalformedTablesPanic) {
  // The last three have no note beside them: the same id and language given twice, a framework key
  // that is a number instead of a list of tables, and a header with a missing bracket. "Network"
  // fails by its capital alone, as kinds are written in lower case.
  for (const char* text : {
           "[[framework]]\nid = \"a\"\n",                                      // no language
           "[[framework]]\nid = \"a\"\nlanguage = \"x\"\nkind = \"Network\"\n",  // not a kind
           "[[framework]]\nid = \"a\"\nlanguage = \"x\"\ndetect = \"y\"\n",      // not a list
           "[[framework]]\nid = \"a\"\nlanguage = \"x\"\nmatchers = []\n",       // no such key
           "[[framework]]\nid = \"a\"\nlanguage = \"x\"\n[[framework]]\nid = \"a\"\nlanguage = \"x\"\n",
           "framework = 1\n",
           "[[framework]\n",
       }) {
    EXPECT_THROW(parse_builtin_framework_rules(text), Panic) << text;
  }
}

}  // namespace
}  // namespace vux
