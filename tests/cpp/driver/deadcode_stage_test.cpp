/*
 * Checks the dead-code part of the driver from two sides: the baseline text written from a report,
 * which must parse back as configuration, and the stage that screens a graph's findings, marks the
 * survivors and queues notices. Most stage tests hand options and a configuration to `run`, then
 * read the outcome, the marks on the graph's nodes and the notice list. The stage writes to its
 * graph, so each run starts from a newly built one. Several expected texts are literal, so a
 * change of wording, version or order in the output shows up here.
 */
#include "driver/deadcode_stage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/config.h"
#include "driver/deadcode_baseline.h"

namespace vux {
namespace {

// Both lists are written out empty, so a baseline parses as a configuration of its own. The tests
// compare whole strings, so this must equal the writer's output byte for byte.
constexpr std::string_view kHeaderAndLists =
    "# vux dead-code configuration.\n#\n# `roots` entries are entry points: a match is live, and so is\n"
    "# everything it transitively calls.\n#\n# `[[allow]]` entries are findings that have been reviewed and\n"
    "# accepted. They are suppressed from the report but are NOT made\n"
    "# live, so anything they reference is still reported on its own\n# merits.\n#\n"
    "# Patterns use --filter syntax: regex by default, `glob:` prefix\n# for glob.\n\n"
    "roots = [\n]\n\nroot_attributes = [\n]\n\n";

DeadCodeFinding finding(std::string qn, std::string path, uint32_t line, FindingReason reason) {
  DeadCodeFinding f;
  f.qualified_name = std::move(qn);
  f.file_path = std::move(path);
  f.start_line = line;
  f.reason = reason;
  return f;
}

TEST(DeadCodeBaseline, HeaderCountAndOneBlockPerFinding) {
  DeadCodeReport report = new_deadcode_report();
  EXPECT_EQ(write_deadcode_baseline(report),
            std::string(kHeaderAndLists) + "# 0 finding(s) accepted from a vux 0.10.1 run.\n");
  // 416 bytes of comment header, blank line included, plus 36 for the empty lists: `roots` takes 9
  // + 1 + 1 + 2 = 13 and `root_attributes` 19 + 1 + 1 + 2 = 23.
  EXPECT_EQ(kHeaderAndLists.size(), 416u + 36u);

  // The newline in this path must come out as a space. The path goes into a `#` line, and a raw
  // line break would end that comment and leave `b.py:12` standing as configuration text. The two
  // findings share a name and still get a block each.
  report.findings.push_back(finding("pkg.mod.f", "src/a\nb.py", 12, FindingReason::NeverReferenced));
  report.findings.push_back(finding("pkg.mod.f", "x.py", 3, FindingReason::DeadCycle));
  report.findings[1].band = Confidence::Low;  // below any threshold: accepted all the same
  // The name is escaped twice: `pkg.mod.f` becomes the regex `^pkg\.mod\.f$`, and then its
  // backslashes are doubled for the quoted string, which gives `\\.` in the file.
  EXPECT_EQ(write_deadcode_baseline(report),
            std::string(kHeaderAndLists) +
                "# 2 finding(s) accepted from a vux 0.10.1 run.\n"
                "\n# src/a b.py:12\n[[allow]]\nname   = \"^pkg\\\\.mod\\\\.f$\"\n"
                "reason = \"baseline \xE2\x80\x94 D001 never-referenced\"\n"
                "\n# x.py:3\n[[allow]]\nname   = \"^pkg\\\\.mod\\\\.f$\"\n"
                "reason = \"baseline \xE2\x80\x94 D003 dead-cycle\"\n");
}

TEST(DeadCodeBaseline, EscapedNamesReadBackAsPatternsOfThatNameOnly) {
  // Between them these names hold a quote, a backslash, control characters and regex operators, so
  // both layers of escaping are exercised.
  const std::vector<std::string> names = {"a\"b\\c.d", "ctl\x01x", "tab\there", "ops(x)[1]*+?|^$"};
  DeadCodeReport report = new_deadcode_report();
  for (const auto& n : names) report.findings.push_back(finding(n, "f.py", 1, FindingReason::NeverReferenced));
  const std::string text = write_deadcode_baseline(report);
  EXPECT_NE(text.find("name   = \"^ctl\\u0001x$\""), std::string::npos);
  auto config = parse_deadcode_config(text);
  ASSERT_TRUE(config) << config.error().message();
  ASSERT_EQ(config->allow.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    auto pattern = compile_name_pattern(config->allow[i].name);
    ASSERT_TRUE(pattern) << config->allow[i].name;
    // Pattern i must match name i and none of the others, which an unescaped operator would break.
    for (size_t j = 0; j < names.size(); ++j) EXPECT_EQ(pattern->matches(names[j]), i == j) << i << " " << j;
    // The leading `^` is what makes a longer name fail here.
    EXPECT_FALSE(pattern->matches("x" + names[i]));
  }
}

// main calls used; a, b, c are never referenced.
Graph small_graph() {
  Graph g;
  FileRecord file;
  file.id = FileId{1};
  file.path = "app.py";
  file.language = "python";
  add_file(g, file);
  uint64_t next = 1;
  for (const char* name : {"main", "used", "a", "b", "c"}) {
    CallableNode n;
    n.id = CallableId{next++};
    n.simple_name = name;
    n.qualified_name = std::string("app.") + name;
    n.language = "python";
    n.file = FileId{1};
    n.start_line = n.end_line = static_cast<uint32_t>(next);
    add_callable(g, n);
  }
  CallEdge e;
  e.src = CallableId{1};
  e.dst = CallableId{2};
  g.edges.push_back(e);
  return g;
}

// Keeps the graph and notices next to the outcome, so a test can inspect side effects even when
// the stage returned an error.
struct StageRun {
  Expected<DeadCodeOutcome> outcome;
  Graph graph;
  std::vector<NoticeEntry> notices;
};

StageRun run(const AnalyzeOptions& o, const DeadCodeConfig& config, std::vector<std::string> filter = {}) {
  // An Expected must hold something from the start, so it begins as an error that the stage's
  // result replaces.
  StageRun r{Error("not run"), small_graph(), {}};
  const DeadCodeFacts facts;
  const std::optional<std::string> path;
  const std::vector<RootMark> marks;
  r.outcome = run_deadcode_stage(o, r.graph, DeadCodeStageInputs{facts, filter, config, path, marks}, r.notices);
  return r;
}

std::vector<std::string> finding_names(const DeadCodeReport& r) {
  std::vector<std::string> out;
  for (const auto& f : r.findings) out.push_back(f.qualified_name);
  return out;
}

// A marker is spelled as `<marker 4>`, which lets one comparison cover both kinds of entry and
// their order.
std::vector<std::string> texts(const std::vector<NoticeEntry>& notices) {
  std::vector<std::string> out;
  for (const auto& n : notices) out.push_back(n.is_text ? n.text : "<marker " + std::to_string(n.marker) + ">");
  return out;
}

TEST(DeadCodeStage, ScreensRecordWhichAllowEntriesWereUsed) {
  AnalyzeOptions o;
  o.dead_code = true;
  o.ignore_names = {"app\\.a$"};
  DeadCodeConfig config;
  config.roots = {"glob:app.b", "nothing-matches"};
  config.allow = {{"app\\.a$", "shadowed by ignore_names"}, {"app.c", "kept"}, {"app.z", "stale"}};
  StageRun r = run(o, config, {"app\\.[ac]"});
  ASSERT_TRUE(r.outcome) << r.outcome.error().message();
  // a: ignore_names; b: a configured root; c: allowed (and outside the filter it would stay out too).
  EXPECT_TRUE(r.outcome->report.findings.empty());
  // Root patterns come before allow entries, in configuration order. The allow entry for a counts
  // as stale although app.a exists, because `ignore_names` took that finding first.
  EXPECT_EQ(r.outcome->report.stale_entries,
            (std::vector<std::string>{"nothing-matches", "app\\.a$", "app.z"}));
  EXPECT_EQ(r.outcome->report.findings_count, 0u);
  EXPECT_EQ(texts(r.notices),
            (std::vector<std::string>{"<marker 4>", "vux: dead-code: 0 callable(s) marked unreferenced at high "
                                                    "confidence, 0 withheld \xE2\x80\x94 BEST EFFORT, every finding is "
                                                    "a hypothesis\n"}));
}

TEST(DeadCodeStage, AllowEntriesAreUsedEvenWhenTheFilterDropsTheFinding) {
  AnalyzeOptions o;
  o.dead_code = true;
  DeadCodeConfig config;
  config.allow = {{"app.c", ""}};
  // The filter admits only a, so b and c both drop out. The entry for c must still count as used,
  // otherwise a narrow filter would make good allow entries look stale.
  StageRun r = run(o, config, {"^app\\.a$"});
  ASSERT_TRUE(r.outcome);
  EXPECT_EQ(finding_names(r.outcome->report), (std::vector<std::string>{"app.a"}));
  EXPECT_TRUE(r.outcome->report.stale_entries.empty());
  EXPECT_EQ(r.outcome->marked, 1u);
  // Only the reported finding is marked on the graph: a is callable 3, and the allowed c is
  // callable 5.
  EXPECT_EQ(r.graph.callables.find(CallableId{3})->second.unreferenced, Confidence::High);
  EXPECT_FALSE(r.graph.callables.find(CallableId{5})->second.unreferenced.has_value());
}

TEST(DeadCodeStage, BadPatternsFailBeforeAnythingIsMarked) {
  // One case per pattern list. The `glob:` prefix is left out of the message, and the bad `+`
  // follows a valid entry, so compiling only the first pattern of a list would not be enough.
  const std::vector<std::pair<std::function<void(AnalyzeOptions&, DeadCodeConfig&)>, std::string>> cases = {
      {[](AnalyzeOptions& o, DeadCodeConfig&) { o.ignore_names = {"("}; }, "invalid regex pattern '(': "},
      {[](AnalyzeOptions& o, DeadCodeConfig&) { o.ignore_attributes = {"glob:[z-a]"}; }, "invalid glob pattern '[z-a]': "},
      {[](AnalyzeOptions&, DeadCodeConfig& c) { c.roots = {"[x"}; }, "invalid regex pattern '[x': "},
      {[](AnalyzeOptions&, DeadCodeConfig& c) { c.root_attributes = {"a", "+"}; }, "invalid regex pattern '+': "},
      {[](AnalyzeOptions&, DeadCodeConfig& c) { c.allow = {{"glob:[", ""}}; }, "invalid glob pattern '[': "},
  };
  for (const auto& [set, prefix] : cases) {
    AnalyzeOptions o;
    o.dead_code = true;
    DeadCodeConfig config;
    set(o, config);
    StageRun r = run(o, config);
    ASSERT_FALSE(r.outcome) << prefix;
    EXPECT_TRUE(r.outcome.error().message().starts_with(prefix)) << r.outcome.error().message();
    EXPECT_TRUE(r.notices.empty());
    for (const auto& [id, node] : r.graph.callables) EXPECT_FALSE(node.unreferenced.has_value());
  }
}

TEST(DeadCodeStage, AttributeNoteThresholdsAndBaseline) {
  AnalyzeOptions o;
  o.dead_code = true;
  o.ignore_attributes = {"x"};
  o.write_roots = true;
  StageRun r = run(o, {});
  ASSERT_TRUE(r.outcome);
  ASSERT_TRUE(r.outcome->baseline.has_value());
  EXPECT_NE(r.outcome->baseline->find("# 3 finding(s) accepted"), std::string::npos);
  // With `write_roots` the findings go into the baseline, and the graph stays unmarked. The note
  // is then the only notice.
  EXPECT_EQ(r.outcome->marked, 0u);
  for (const auto& [id, node] : r.graph.callables) EXPECT_FALSE(node.unreferenced.has_value());
  EXPECT_EQ(texts(r.notices), (std::vector<std::string>{
                                  "note: --ignore-attributes matched nothing \xE2\x80\x94 no callable in this run "
                                  "carries attributes (attribute capture: cpp, csharp, java, javascript, kotlin, "
                                  "php, python, rust, typescript)\n"}));

  // One attribute anywhere silences the note, and a matching one screens its finding.
  o.write_roots = false;
  o.ignore_attributes = {"^@keep"};
  StageRun with_attribute{Error("not run"), small_graph(), {}};
  // Callable 4 is app.b, so it is the finding that must disappear. Writing to a found entry goes
  // through `value()`, while the reads above use `->second`.
  with_attribute.graph.callables.find(CallableId{4}).value().attributes = {"@keep_me"};
  const DeadCodeFacts facts;
  const std::optional<std::string> path;
  const std::vector<RootMark> marks;
  const std::vector<std::string> filter;
  const DeadCodeConfig config;
  auto outcome = run_deadcode_stage(o, with_attribute.graph, DeadCodeStageInputs{facts, filter, config, path, marks},
                                    with_attribute.notices);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(finding_names(outcome->report), (std::vector<std::string>{"app.a", "app.c"}));
  EXPECT_EQ(with_attribute.notices.size(), 2u);
}

TEST(DeadCodeStage, UserRootsPatternByPatternThenAttributes) {
  Graph g = small_graph();
  g.callables.find(CallableId{3}).value().attributes = {"@a", "@keep"};
  g.callables.find(CallableId{5}).value().attributes = {"@keep"};
  DeadCodeConfig config;
  // `glob:app` yields no mark although every name starts with `app`, since a glob has to cover the
  // whole name. A regex may match anywhere in it.
  config.roots = {"app\\.(a|b)", "glob:*.c", "glob:app"};
  config.root_attributes = {"keep", "a"};
  auto marks = match_user_roots(g, config);
  ASSERT_TRUE(marks);
  std::vector<std::pair<std::string, uint64_t>> got;
  for (const auto& m : *marks) got.emplace_back(m.label, m.callable.value);
  // Callable 3 appears twice, once under its name pattern and once under `root_attributes`. Its
  // two attributes match two patterns there and still give a single mark.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, uint64_t>>{
                     {"app\\.(a|b)", 3}, {"app\\.(a|b)", 4}, {"glob:*.c", 5}, {"root_attributes", 3},
                     {"root_attributes", 5}}));
  // Both patterns match app.used, and its id comes back once.
  auto ids = match_name_patterns(g, {"used", "^app\\.u"});
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, (std::vector<CallableId>{CallableId{2}}));
}

}  // namespace
}  // namespace vux
