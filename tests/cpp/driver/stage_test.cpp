/*
 * Checks how stage results become part of a run. Merging is tested alone first, with hand-made
 * results whose edges, unresolved records, notices and events must land in the run's lists in a
 * fixed order and count according to the stage's flags. Then slots of stub stages that log their
 * names pin down order, skipping, errors, early end and cancellation. The last test runs the real
 * link stages on a worker pool and compares their output with the linkers called one after
 * another.
 */
#include "driver/stage.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <string>
#include <vector>

#include "../resolve/hand_graph.h"
#include "resolve/links.h"

namespace vux {
namespace {

// The site byte doubles as a tag: tests read it back to see where an edge ended up.
CallEdge edge_of(Confidence c, uint32_t site) {
  CallEdge e;
  e.confidence = c;
  e.site_byte = site;
  return e;
}

AuditUnresolvedCall unresolved_in(FileId file, std::string name) {
  AuditUnresolvedCall u;
  u.file = file;
  u.name = std::move(name);
  return u;
}

FileRecord file_of(uint64_t id, std::string path, std::string language) {
  FileRecord f;
  f.id = FileId{id};
  f.path = std::move(path);
  f.language = std::move(language);
  return f;
}

// A run's records as the stages see them: file 1 (python) has a language
// entry and a record of an earlier stage in the run's list; file 2 (go) has
// neither.
struct RunRecords {
  Graph graph;
  std::vector<FileFacts> facts;
  AnalyzeOptions options;
  DeadCodeConfig config;
  InputRoots roots;
  StableIdAllocator alloc;
  ForEachIndex pool_loop = for_each_in_order;
  StageCarry carry;
  RunMetrics metrics;
  std::vector<UnresolvedRange> per_file_unresolved;
  AuditTrail trail;
  std::vector<NoticeEntry> notices;
  std::atomic<bool> cancel{false};
  // The initializers read the members above, and members are initialized in declaration order, so
  // context and sink have to stay below what they are given.
  StageContext context{graph, facts, options, config, roots, alloc, pool_loop, carry};
  StageSink sink{metrics, per_file_unresolved, trail, notices, &cancel};

  FileId python_file, go_file;

  RunRecords() {
    python_file = add_file(graph, file_of(1, "a.py", "python"));
    go_file = add_file(graph, file_of(2, "b.go", "go"));
    // This record takes index 0, which is why ranges of merged records in the tests begin at 1.
    graph.unresolved.push_back(unresolved_in(python_file, "own"));
    // Makes the python entry and starts it at 1, so a test can tell an added count from an
    // overwritten one.
    metrics.by_language["python"].unresolved = 1;
  }
};

TEST(StageMerge, EachStageKindKeepsItsOwnAccounting) {
  struct Case {
    const char* what;
    bool counts_edges;
    bool per_file;
  };
  const Case cases[] = {
      {"across files", true, true},
      {"foreign-function links", true, false},
      {"dispatch", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunRecords run;
    // run is left unset because the test hands its result straight to the merge.
    Stage stage{.slot = StageSlot::Links,
                .name = "test",
                .counts_edges = c.counts_edges,
                .unresolved_per_file = c.per_file};
    StageResult result;
    result.edges = {edge_of(Confidence::High, 1), edge_of(Confidence::Low, 2)};
    result.unresolved = {unresolved_in(run.python_file, "f"), unresolved_in(run.go_file, "g")};
    merge_stage_result(stage, std::move(result), run.graph, run.sink);

    ASSERT_EQ(run.graph.edges.size(), 2u);
    EXPECT_EQ(run.graph.edges[0].site_byte, 1u);
    EXPECT_EQ(run.graph.edges[1].site_byte, 2u);
    // Edges are appended either way; counts_edges decides whether the edge total and the
    // confidence histogram move.
    EXPECT_EQ(run.metrics.edges, c.counts_edges ? 2u : 0u);
    EXPECT_EQ(run.metrics.confidence_histogram.high, c.counts_edges ? 1u : 0u);
    EXPECT_EQ(run.metrics.confidence_histogram.low, c.counts_edges ? 1u : 0u);

    // Every stage's records join the run's list (after what it held) and
    // its counter.
    ASSERT_EQ(run.graph.unresolved.size(), 3u);
    EXPECT_EQ(run.graph.unresolved[1].name, "f");
    EXPECT_EQ(run.graph.unresolved[2].name, "g");
    EXPECT_EQ(run.metrics.unresolved_calls, 2u);
    // Only a per-file stage's records are marked to count with their file
    // audits and in the language counter, and no language entry is made.
    if (c.per_file) {
      ASSERT_EQ(run.per_file_unresolved.size(), 1u);
      // The range is half-open over graph.unresolved: own sits at 0, f and g at 1 and 2, so it
      // goes from 1 to 3.
      EXPECT_EQ(run.per_file_unresolved[0].begin, 1u);
      EXPECT_EQ(run.per_file_unresolved[0].end, 3u);
    } else {
      EXPECT_TRUE(run.per_file_unresolved.empty());
    }
    // For a per-file stage f raises python from 1 to 2, while g is a go record and finds no entry
    // to raise.
    EXPECT_EQ(run.metrics.by_language["python"].unresolved, c.per_file ? 2u : 1u);
    // Asked with contains, since operator[] would insert the entry whose absence is checked.
    EXPECT_FALSE(run.metrics.by_language.contains("go"));
  }
}

TEST(StageMerge, PartsFollowTheListsInOrder) {
  RunRecords run;
  Stage stage{.slot = StageSlot::Links, .name = "test", .counts_edges = true, .unresolved_per_file = true};
  StageResult result;
  result.edges = {edge_of(Confidence::High, 1)};
  // Part 1 stays empty and must leave no gap: the sites still read 1, 2, 3, 4.
  result.edge_parts.resize(3);
  result.edge_parts[0] = {edge_of(Confidence::Low, 2), edge_of(Confidence::Medium, 3)};
  result.edge_parts[2] = {edge_of(Confidence::High, 4)};
  result.unresolved = {unresolved_in(run.python_file, "f")};
  result.unresolved_parts.resize(2);
  result.unresolved_parts[0] = {unresolved_in(run.python_file, "g"), unresolved_in(run.go_file, "h")};
  result.unresolved_parts[1] = {unresolved_in(run.python_file, "i")};
  merge_stage_result(stage, std::move(result), run.graph, run.sink);

  ASSERT_EQ(run.graph.edges.size(), 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(run.graph.edges[i].site_byte, i + 1);
  EXPECT_EQ(run.metrics.edges, 4u);
  // High comes from sites 1 and 4, one from the plain list and one from the last part; the medium
  // edge is site 3.
  EXPECT_EQ(run.metrics.confidence_histogram.high, 2u);
  EXPECT_EQ(run.metrics.confidence_histogram.medium, 1u);
  ASSERT_EQ(run.graph.unresolved.size(), 5u);
  const char* names[] = {"own", "f", "g", "h", "i"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(run.graph.unresolved[i].name, names[i]);
  EXPECT_EQ(run.metrics.unresolved_calls, 4u);
  // The list and every part make one range of the run's list.
  ASSERT_EQ(run.per_file_unresolved.size(), 1u);
  EXPECT_EQ(run.per_file_unresolved[0].begin, 1u);
  EXPECT_EQ(run.per_file_unresolved[0].end, 5u);
  // Starts at 1 and gains f, g and i; h belongs to the go file, which has no language entry.
  EXPECT_EQ(run.metrics.by_language["python"].unresolved, 4u);
}

// Records still to make are made in their places after the lists and the
// parts, each file's from its own sites, and count like the others.
TEST(StageMerge, PendingRecordsAreMadeAfterThePartsInOrder) {
  RunRecords run;
  // Pending records hold pointers into this array, so it has to outlive the merge that takes name,
  // byte and line from it.
  CallSite sites[4];
  const char* site_names[] = {"g", "h", "i", "j"};
  for (uint32_t i = 0; i < 4; ++i) {
    sites[i].name = site_names[i];
    sites[i].receiver = "obj";
    sites[i].site_byte = 10 * (i + 1);
    sites[i].site_line = i + 1;
  }
  Stage stage{.slot = StageSlot::Links, .name = "test", .counts_edges = true, .unresolved_per_file = true};
  StageResult result;
  result.unresolved_parts = {{unresolved_in(run.python_file, "f")}};
  result.unresolved_pending.resize(4);
  result.unresolved_pending[0].file = run.python_file;
  // The first record carries everything optional: a source callable, a count and its receiver. The
  // second leaves all three out.
  result.unresolved_pending[0].records = {
      {.site = &sites[0], .src = CallableId{7}, .kind = UnresolvedReason::Kind::FanoutCapExceeded, .count = 40,
       .with_receiver = true},
      {.site = &sites[1], .src = {}, .kind = UnresolvedReason::Kind::ValueRefNoEnclosing}};
  result.unresolved_pending[1].file = run.go_file;  // a file with no records
  result.unresolved_pending[2].file = run.go_file;
  result.unresolved_pending[2].records = {
      {.site = &sites[2], .src = {}, .kind = UnresolvedReason::Kind::SuperBaseOutOfGraph}};
  result.unresolved_pending[3].file = run.python_file;
  result.unresolved_pending[3].records = {
      {.site = &sites[3], .src = {}, .kind = UnresolvedReason::Kind::ValueRefAmbiguous}};
  merge_stage_result(stage, std::move(result), run.graph, run.sink);

  ASSERT_EQ(run.graph.unresolved.size(), 6u);
  const char* names[] = {"own", "f", "g", "h", "i", "j"};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(run.graph.unresolved[i].name, names[i]);
  const AuditUnresolvedCall& g = run.graph.unresolved[2];
  EXPECT_EQ(g.file, run.python_file);
  EXPECT_EQ(g.src, CallableId{7});
  EXPECT_EQ(g.site_byte, 10u);
  EXPECT_EQ(g.site_line, 1u);
  EXPECT_EQ(g.receiver_hint, "obj");
  EXPECT_EQ(g.reason, UnresolvedReason::with_count(UnresolvedReason::Kind::FanoutCapExceeded, 40));
  // Only a record made with its receiver keeps it.
  EXPECT_EQ(run.graph.unresolved[3].receiver_hint, "");
  EXPECT_FALSE(run.graph.unresolved[3].src.has_value());
  EXPECT_EQ(run.graph.unresolved[4].file, run.go_file);
  EXPECT_EQ(run.graph.unresolved[4].site_byte, 30u);

  EXPECT_EQ(run.metrics.unresolved_calls, 5u);
  ASSERT_EQ(run.per_file_unresolved.size(), 1u);
  EXPECT_EQ(run.per_file_unresolved[0].begin, 1u);
  // One range spans the part's f and the pending g to j, indexes 1 to 5; the empty pending entry
  // adds nothing.
  EXPECT_EQ(run.per_file_unresolved[0].end, 6u);
  // 1 at the start plus f, g, h and j makes 5; i is the go record.
  EXPECT_EQ(run.metrics.by_language["python"].unresolved, 5u);
  EXPECT_FALSE(run.metrics.by_language.contains("go"));
}

TEST(StageMerge, NoticesAndEventsFollowWhatIsThere) {
  RunRecords run;
  run.notices.push_back(NoticeEntry::of_text("before\n"));
  run.trail.emplace_back(FileSeenEvent{"a.py"});
  Stage stage{.slot = StageSlot::Selection, .name = "test"};
  StageResult result;
  result.notices = {NoticeEntry::of_text("one\n"), NoticeEntry::of_marker(4), NoticeEntry::of_text("two\n")};
  result.events.emplace_back(QueryTruncatedEvent{10, 3});
  merge_stage_result(stage, std::move(result), run.graph, run.sink);

  ASSERT_EQ(run.notices.size(), 4u);
  EXPECT_EQ(run.notices[0].text, "before\n");
  EXPECT_EQ(run.notices[1].text, "one\n");
  EXPECT_FALSE(run.notices[2].is_text);
  EXPECT_EQ(run.notices[3].text, "two\n");
  ASSERT_EQ(run.trail.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<QueryTruncatedEvent>(run.trail[1]));
}

// The stages below log their names here: a stage is a plain function.
std::vector<std::string> ran;
// A stage function receives a StageContext and no sink, so the cancelling stub reaches the run's
// flag through this pointer; a test must set it before running that stub.
std::atomic<bool>* cancel_flag = nullptr;

// Leaves two traces: the name in ran shows that the stage was called, the notice shows that its
// result was merged.
Expected<StageResult> logs(const char* name) {
  ran.push_back(name);
  StageResult r;
  r.notices.push_back(NoticeEntry::of_text(std::string(name) + "\n"));
  return r;
}
Expected<StageResult> first(StageContext&) { return logs("first"); }
Expected<StageResult> second(StageContext&) { return logs("second"); }
Expected<StageResult> other_slot(StageContext&) { return logs("other"); }
Expected<StageResult> skipped(StageContext&) { return logs("skipped"); }
// Logs before failing, so the expected list tells a stage that failed from one that was not
// called.
Expected<StageResult> fails(StageContext&) {
  ran.push_back("fails");
  return Error("bad pattern");
}
// Succeeds with ends_run set: a stop that is neither an error nor a cancellation.
Expected<StageResult> ends(StageContext&) {
  ran.push_back("ends");
  StageResult r;
  r.ends_run = true;
  return r;
}
// Returns a normal result after setting the flag, so the stop has to come from the runner's own
// check of the flag and not from the stage.
Expected<StageResult> cancels(StageContext&) {
  ran.push_back("cancels");
  cancel_flag->store(true);
  return StageResult{};
}
bool never(const AnalyzeOptions&) { return false; }

TEST(StageSlots, RunInListOrderAndStopWhereAStageSaysSo) {
  struct Case {
    const char* what;
    std::vector<Stage> stages;
    std::vector<std::string> expect_ran;
    std::string expect_error;  // empty: success
    bool expect_ended;
  };
  const Case cases[] = {
      {"the slot's stages in order; another slot's and an inapplicable one left out",
       {{.slot = StageSlot::Links, .name = "a", .counts_edges = true, .run = first},
        {.slot = StageSlot::Graph, .name = "b", .counts_edges = true, .run = other_slot},
        {.slot = StageSlot::Links, .name = "c", .counts_edges = true, .applies = never, .run = skipped},
        {.slot = StageSlot::Links, .name = "d", .span_by_run = true, .counts_edges = true, .run = second}},
       {"first", "second"},
       "",
       false},
      {"an error stops the later stages",
       {{.slot = StageSlot::Links, .name = "a", .counts_edges = true, .run = first},
        {.slot = StageSlot::Links, .name = "b", .counts_edges = true, .run = fails},
        {.slot = StageSlot::Links, .name = "c", .counts_edges = true, .run = second}},
       {"first", "fails"},
       "bad pattern",
       false},
      {"a stage that ends the run is the last",
       {{.slot = StageSlot::Links, .name = "a", .counts_edges = true, .run = ends},
        {.slot = StageSlot::Links, .name = "b", .counts_edges = true, .run = second}},
       {"ends"},
       "",
       true},
      {"cancellation between two stages",
       {{.slot = StageSlot::Links, .name = "a", .counts_edges = true, .run = cancels},
        {.slot = StageSlot::Links, .name = "b", .counts_edges = true, .run = second}},
       {"cancels"},
       "analysis cancelled",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunRecords run;
    // Each case has its own RunRecords; a pointer kept from the previous case would dangle.
    cancel_flag = &run.cancel;
    ran.clear();
    Expected<bool> ended = run_stage_slot(c.stages, StageSlot::Links, run.context, run.sink);
    EXPECT_EQ(ran, c.expect_ran);
    if (c.expect_error.empty()) {
      // This asks whether a value is present, not what it is; the bool inside, read by *ended,
      // says whether a stage ended the run.
      ASSERT_TRUE(ended);
      EXPECT_EQ(*ended, c.expect_ended);
    } else {
      ASSERT_FALSE(ended);
      EXPECT_NE(std::move(ended).error().message().find(c.expect_error), std::string::npos);
    }
  }
}

TEST(StageSlots, EachResultJoinsTheRunInStageOrder) {
  RunRecords run;
  ran.clear();
  const std::vector<Stage> stages = {{.slot = StageSlot::Links, .name = "a", .counts_edges = true, .run = first},
                                     {.slot = StageSlot::Links, .name = "b", .counts_edges = true, .run = second}};
  ASSERT_TRUE(run_stage_slot(stages, StageSlot::Links, run.context, run.sink));
  ASSERT_EQ(run.notices.size(), 2u);
  EXPECT_EQ(run.notices[0].text, "first\n");
  EXPECT_EQ(run.notices[1].text, "second\n");
}

// The later link stages read what they need of the callables and files
// while the cross-file links are resolved on the pool: whichever worker
// makes that and whenever, the run gets the edges and records of the
// stages run one after another on the finished graph, in stage order.
TEST(StageSlots, LinkStagesOnAPoolGiveWhatTheyGiveOneAfterAnother) {
  testing::HandGraph h;
  size_t app = h.file("app.py", "python");
  size_t lib = h.file("lib.py", "python");
  size_t rs = h.file("lib.rs", "rust");
  size_t proto = h.file("hello.proto", "proto");
  size_t go = h.file("server.go", "go");
  h.def(app, "app.main");
  h.files[app].imports.push_back(ImportRecord{ImportKind::FromImport, "lib", "helper"});
  h.call(app, "helper", 10);
  h.call(app, "compute", 20);
  h.call(app, "run", 30, "engine");
  for (const char* owner : {"A", "B", "C", "D", "E", "F"})  // past the fan-out cap: a record
    h.def(lib, std::string("lib.") + owner + ".run", {.kind = CallableFactKind::InherentMethod});
  h.def(lib, "lib.helper");
  h.def(lib, "lib.compute");
  // pyfunction marks a Rust function exported to Python, which offers the foreign-function linker
  // a target for the python call to compute.
  h.def(rs, "crate::compute", {.attributes = {"#[pyfunction]"}});
  // The proto method and the Go server method share the name SayHello, which gives the descriptor
  // linker a pair to join.
  h.def(proto, "helloworld.Greeter.SayHello", {.start = 40});
  h.def(go, "main.greeterServer.SayHello", {.kind = CallableFactKind::InherentMethod});

  AnalyzeOptions options;
  // The reference result: each linker gets a graph that already holds what the earlier ones added.
  // The pool run must match this even where its work overlaps.
  Graph expected = h.graph;
  {
    LinkResult cross = resolve_cross_file(expected, h.files, options.fanout_cap, options.dynamic_dispatch);
    expected.edges.insert(expected.edges.end(), cross.edges.begin(), cross.edges.end());
    expected.unresolved.insert(expected.unresolved.end(), cross.unresolved.begin(), cross.unresolved.end());
    LinkResult ffi = resolve_ffi(expected, h.files, options.fanout_cap);
    expected.edges.insert(expected.edges.end(), ffi.edges.begin(), ffi.edges.end());
    expected.unresolved.insert(expected.unresolved.end(), ffi.unresolved.begin(), ffi.unresolved.end());
    std::vector<CallEdge> descriptors = resolve_descriptors(expected);
    expected.edges.insert(expected.edges.end(), descriptors.begin(), descriptors.end());
  }
  // Each stage adds something here.
  std::set<std::string> resolvers;
  for (const CallEdge& e : expected.edges) resolvers.insert(e.resolver.str());
  // Guards against an empty comparison: were a linker to find nothing here, the later equality
  // would hold without testing its place in the order.
  EXPECT_EQ(resolvers, (std::set<std::string>{"cross-file:imports", "ffi-linker", "descriptor-linker"}));
  EXPECT_FALSE(expected.unresolved.empty());

  auto pool = WorkerPool::build(4);
  ASSERT_TRUE(pool);
  // With entry nodes the framework step starts first in the slot (and the
  // surveys with it); without, the cross-file stage starts them.
  for (auto [early_index, entry_nodes] : {std::pair{false, true}, {true, true}, {true, false}}) {
    options.no_entry_nodes = !entry_nodes;
    // Thread timing differs from round to round, so a single pass could miss a result that depends
    // on it.
    for (int repeat = 0; repeat < 20; ++repeat) {
      // Stages append to the graph, so a round begins from untouched copies; merging into a used
      // one would double the edges.
      Graph graph = h.graph;
      std::vector<FileFacts> facts = h.files;
      DeadCodeConfig config;
      InputRoots roots;
      StableIdAllocator alloc;
      const ForEachIndex pool_loop = parallel_for;
      StageCarry carry;
      RunMetrics metrics;
      std::vector<UnresolvedRange> per_file_unresolved;
      AuditTrail trail;
      std::vector<NoticeEntry> notices;
      StageContext context{graph, facts, options, config, roots, alloc, pool_loop, carry};
      StageSink sink{metrics, per_file_unresolved, trail, notices, nullptr};
      (*pool)->run([&] {
        // Starts parts of the cross-file index as background tasks before the slot runs, and
        // leaves them in the carry for the stages.
        if (early_index) {
          carry.index_build = std::make_unique<CrossFileIndexBuild>(graph, facts);
          // The tasks capture the raw pointer from index_build, so the build has to stay alive
          // until they are done.
          std::vector<std::function<void()>> parts(carry.index_build->early_parts());
          for (size_t i = 0; i < parts.size(); ++i)
            parts[i] = [build = carry.index_build.get(), i] { build->run_early_part(i); };
          carry.index_build_tasks = std::make_unique<BackgroundTasks>(std::move(parts));
        }
        // ASSERT_TRUE returns from the lambda only; on failure the comparisons below still run.
        ASSERT_TRUE(run_stage_slot(analysis_stages(), StageSlot::Links, context, sink));
        // Empties the carry's late releases while still inside the pool's run and before graph and
        // facts go out of scope.
        carry.late_releases.clear();
      });
      // Vector equality compares order as well as content, so edges added in completion order
      // rather than stage order would fail.
      EXPECT_EQ(graph.edges, expected.edges) << "early index " << early_index << ", entry nodes " << entry_nodes;
      EXPECT_EQ(graph.unresolved, expected.unresolved)
          << "early index " << early_index << ", entry nodes " << entry_nodes;
    }
  }
}

}  // namespace
}  // namespace vux
