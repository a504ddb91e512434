#include "driver/post.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "core/names.h"
#include "driver/graph_build.h"
#include "driver/pool.h"

namespace vux {
namespace {

CallableNode callable(uint64_t id, uint64_t file, std::string qn, std::string simple) {
  CallableNode n;
  n.id = CallableId{id};
  n.file = FileId{file};
  n.qualified_name = std::move(qn);
  n.simple_name = std::move(simple);
  n.language = "python";
  return n;
}

CallEdge edge(uint64_t s, uint64_t d, uint32_t byte, Confidence c, Via::Kind via = Via::Kind::Direct) {
  return CallEdge{CallableId{s}, CallableId{d}, 1, byte, c, Via::of(via), "t", 1};
}

AuditUnresolvedCall record(uint64_t file, uint32_t byte, std::string name, UnresolvedReason r = {}) {
  AuditUnresolvedCall c;
  c.file = FileId{file};
  c.site_byte = byte;
  c.name = std::move(name);
  c.reason = r;
  return c;
}

// A small fixed-seed generator for the randomised cases: a number below n.
struct XorShift {
  uint64_t seed;
  uint64_t operator()(uint64_t n) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed % n;
  }
};

TEST(Dedup, KeepsFirstUnlessALaterOneIsStrictlyBetter) {
  Graph g;
  g.edges = {edge(1, 2, 10, Confidence::Medium), edge(1, 3, 5, Confidence::Low),
             edge(1, 2, 10, Confidence::High), edge(1, 2, 11, Confidence::Low),
             edge(4, 5, 0, Confidence::Low, Via::Kind::Direct), edge(4, 5, 0, Confidence::Low, Via::Kind::Dynamic)};
  dedup_edges(g);
  ASSERT_EQ(g.edges.size(), 4u);
  EXPECT_EQ(g.edges[0].dst.value, 3u);
  EXPECT_EQ(g.edges[1].confidence, Confidence::High);  // replaced in its own position
  EXPECT_EQ(g.edges[2].site_byte, 11u);
  EXPECT_EQ(g.edges[3].via.kind, Via::Kind::Direct);
}

// Across many chunks of edges, on the pool's loop or without one, the
// survivors are those of one pass in edge order.
TEST(Dedup, ManyEdgesSettleAsOnePassInOrder) {
  XorShift rng{0x9e3779b97f4a7c15ULL};
  Graph g;
  for (uint32_t i = 0; i < 60'000; ++i) {
    CallEdge e = edge(1 + rng(300), 1 + rng(40), static_cast<uint32_t>(rng(12)),
                      static_cast<Confidence>(rng(3)));
    e.weight = i;  // tells the survivors apart
    g.edges.push_back(std::move(e));
  }
  std::map<std::tuple<uint64_t, uint64_t, uint32_t>, size_t> chosen;
  std::vector<uint8_t> keep(g.edges.size(), 0);
  for (size_t i = 0; i < g.edges.size(); ++i) {
    const CallEdge& e = g.edges[i];
    auto [it, added] = chosen.try_emplace({e.src.value, e.dst.value, e.site_byte}, i);
    if (added) {
      keep[i] = 1;
    } else if (e.confidence < g.edges[it->second].confidence) {
      keep[it->second] = 0;
      keep[i] = 1;
      it->second = i;
    }
  }
  std::vector<uint32_t> want;
  for (size_t i = 0; i < g.edges.size(); ++i)
    if (keep[i]) want.push_back(g.edges[i].weight);
  Graph on_pool = g;
  dedup_edges(g);
  auto pool = WorkerPool::build(4);
  ASSERT_TRUE(pool);
  (*pool)->run([&] { dedup_edges(on_pool); });
  for (const Graph* settled : {&g, &on_pool}) {
    std::vector<uint32_t> got;
    for (const CallEdge& e : settled->edges) got.push_back(e.weight);
    EXPECT_EQ(got, want);
  }
}

TEST(Reconcile, DropsAnsweredRecordsAndCorrectsCounters) {
  Graph g;
  FileRecord f;
  f.id = FileId{7};
  f.language = "python";
  add_file(g, f);
  add_callable(g, callable(1, 7, "m.main", "main"));
  add_callable(g, callable(2, 7, "ui.Widget.__init__", "__init__"));
  add_callable(g, callable(3, 7, "m.Store.save", "save"));
  g.edges = {edge(1, 2, 40, Confidence::High), edge(1, 3, 60, Confidence::High)};

  std::vector<AuditFileRecord> audits(1);
  audits[0].file = FileId{7};
  audits[0].unresolved_calls = {record(7, 40, "Widget"), record(7, 60, "self.save"), record(8, 40, "Widget"),
                                record(7, 99, "other")};
  g.unresolved = audits[0].unresolved_calls;
  RunMetrics m;
  m.unresolved_calls = 4;
  m.by_language["python"].unresolved = 1;  // fewer than removed: stops at 0

  reconcile_unresolved(g, audits, m);
  ASSERT_EQ(audits[0].unresolved_calls.size(), 2u);
  EXPECT_EQ(audits[0].unresolved_calls[0].file.value, 8u);
  EXPECT_EQ(audits[0].unresolved_calls[1].name, "other");
  EXPECT_EQ(m.unresolved_calls, 2u);
  EXPECT_EQ(m.by_language["python"].unresolved, 0u);
  EXPECT_EQ(g.unresolved.size(), 2u);
}

// A file's own records stay in its audit while later stages' records sit in
// both; the count of own records must follow what the pruning leaves.
TEST(Reconcile, OwnRecordCountFollowsThePruning) {
  Graph g;
  FileRecord f;
  f.id = FileId{7};
  f.language = "python";
  add_file(g, f);
  add_callable(g, callable(1, 7, "m.main", "main"));
  add_callable(g, callable(2, 7, "m.save", "save"));
  g.edges = {edge(1, 2, 40, Confidence::High)};

  std::vector<AuditFileRecord> audits(2);
  audits[0].file = FileId{7};
  audits[0].unresolved_calls = {record(7, 10, "a"), record(7, 40, "save"), record(7, 20, "b"),
                                record(7, 40, "x.save"), record(7, 30, "c")};
  audits[1].file = FileId{9};
  audits[1].unresolved_calls = {record(9, 40, "save")};
  g.unresolved = {record(7, 40, "x.save"), record(7, 30, "c")};  // the later stage's two
  std::vector<size_t> own = {3, 1};
  RunMetrics m;
  m.unresolved_calls = 6;

  drop_answered_unresolved(g, audits, m, &own);
  EXPECT_EQ(own, (std::vector<size_t>{2, 1}));
  ASSERT_EQ(audits[0].unresolved_calls.size(), 3u);
  EXPECT_EQ(audits[0].unresolved_calls[1].name, "b");
  EXPECT_EQ(audits[0].unresolved_calls[2].name, "c");
  ASSERT_EQ(g.unresolved.size(), 1u);
  EXPECT_EQ(g.unresolved[0].name, "c");
  EXPECT_EQ(m.unresolved_calls, 4u);
}

// The run keeps the per-file stages' records in its list alone, marked by
// ranges; their drops must count exactly as when each audit held a copy.
TEST(Reconcile, RecordsInAuditedRangesCountLikeAuditCopies) {
  auto make_graph = [] {
    Graph g;
    for (auto [id, language] : {std::pair<uint64_t, const char*>{7, "python"}, {9, "go"}, {11, "python"}}) {
      FileRecord f;
      f.id = FileId{id};
      f.language = language;
      add_file(g, f);
    }
    add_callable(g, callable(1, 7, "m.main", "main"));
    add_callable(g, callable(2, 7, "m.save", "save"));
    add_callable(g, callable(3, 9, "q.run", "run"));
    add_callable(g, callable(4, 11, "r.go", "go"));
    g.edges = {edge(1, 2, 40, Confidence::High), edge(3, 2, 40, Confidence::High), edge(4, 2, 40, Confidence::High)};
    return g;
  };
  // Files 7 and 9 have audits, file 11 has none. The first record comes
  // from a stage whose records no audit takes; the rest from a per-file one.
  const std::vector<AuditUnresolvedCall> later = {
      record(7, 40, "save"),                                                  // outside the ranges
      record(7, 40, "x.save"), record(7, 30, "c"), record(9, 40, "save"),  // in the range
      record(11, 40, "save"), record(7, 40, "save"),
  };
  auto make_audits = [] {
    std::vector<AuditFileRecord> audits(2);
    audits[0].file = FileId{7};
    audits[0].unresolved_calls = {record(7, 10, "a"), record(7, 40, "save")};
    audits[1].file = FileId{9};
    return audits;
  };
  auto make_metrics = [] {
    RunMetrics m;
    m.unresolved_calls = 20;
    m.by_language["python"].unresolved = 10;
    m.by_language["go"].unresolved = 10;
    return m;
  };

  // Copies: each audit holds its file's records of the per-file stage.
  Graph copied_graph = make_graph();
  copied_graph.unresolved = later;
  std::vector<AuditFileRecord> copied = make_audits();
  for (size_t i = 1; i < later.size(); ++i)
    for (auto& a : copied)
      if (a.file == later[i].file) a.unresolved_calls.push_back(later[i]);
  std::vector<size_t> copied_own = {2, 0};
  RunMetrics copied_metrics = make_metrics();
  std::vector<uint8_t> copied_keep;
  drop_answered_unresolved(copied_graph, copied, copied_metrics, &copied_own, &copied_keep);

  // Ranges: the list alone holds them.
  Graph ranged_graph = make_graph();
  ranged_graph.unresolved = later;
  std::vector<AuditFileRecord> ranged = make_audits();
  std::vector<size_t> ranged_own = {2, 0};
  RunMetrics ranged_metrics = make_metrics();
  std::vector<uint8_t> ranged_keep;
  const UnresolvedRange ranges[] = {{1, 4}, {4, 6}};
  drop_answered_unresolved(ranged_graph, ranged, ranged_metrics, &ranged_own, &ranged_keep,
                           audited_runs(ranged, ranged_graph.unresolved, ranges));

  EXPECT_EQ(ranged_keep, copied_keep);
  EXPECT_EQ(ranged_keep, (std::vector<uint8_t>{0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(ranged_own, copied_own);
  EXPECT_EQ(ranged_metrics.unresolved_calls, copied_metrics.unresolved_calls);
  EXPECT_EQ(ranged_metrics.unresolved_calls, 20u - 4u);  // own "save", "x.save", go "save", last "save"
  EXPECT_EQ(ranged_metrics.by_language["python"].unresolved, copied_metrics.by_language["python"].unresolved);
  EXPECT_EQ(ranged_metrics.by_language["go"].unresolved, copied_metrics.by_language["go"].unresolved);
  EXPECT_EQ(ranged_metrics.by_language["go"].unresolved, 9u);
  ASSERT_EQ(ranged[0].unresolved_calls.size(), 1u);
  EXPECT_EQ(ranged[0].unresolved_calls[0].name, "a");
}

// The run's list: each file's own records in file order, then the later
// stages' records that reconcile kept (records past the marks all stay),
// one per site and name; the audits keep only what was not their share.
TEST(Reconcile, AssemblyTakesOwnRecordsInFileOrderThenTheKeptLaterOnes) {
  using K = UnresolvedReason::Kind;
  Graph g;
  g.unresolved = {
      record(7, 50, "later.kept"),
      record(7, 51, "later.dropped"),
      record(7, 10, "a", UnresolvedReason::with_count(K::FanoutCapExceeded, 3)),  // beats own "a" at 10
      record(9, 60, "past.the.marks"),
  };
  std::vector<AuditFileRecord> audits(3);
  audits[0].file = FileId{9};
  audits[0].unresolved_calls = {record(9, 5, "first"), record(9, 6, "not.own")};
  audits[1].file = FileId{8};  // no share of its own
  audits[1].unresolved_calls = {record(8, 1, "stays")};
  audits[2].file = FileId{7};
  audits[2].unresolved_calls = {record(7, 10, "a"), record(7, 11, "b")};
  const std::vector<size_t> own = {1, 0, 2};
  const std::vector<uint8_t> later_kept = {1, 0, 1};

  assemble_unresolved(g, audits, own, later_kept);
  std::vector<std::string> names;
  for (const auto& r : g.unresolved) names.push_back(r.name.str());
  EXPECT_EQ(names, (std::vector<std::string>{"first", "b", "later.kept", "a", "past.the.marks"}));
  EXPECT_EQ(g.unresolved[3].reason.kind, K::FanoutCapExceeded);
  ASSERT_EQ(audits[0].unresolved_calls.size(), 1u);
  EXPECT_EQ(audits[0].unresolved_calls[0].name, "not.own");
  ASSERT_EQ(audits[1].unresolved_calls.size(), 1u);
  EXPECT_EQ(audits[1].unresolved_calls[0].name, "stays");
  EXPECT_TRUE(audits[2].unresolved_calls.empty());
}

TEST(Reconcile, OneRecordPerSiteAndName) {
  using K = UnresolvedReason::Kind;
  struct Case {
    std::vector<AuditUnresolvedCall> in;
    std::vector<K> kept;
  } cases[] = {
      {{record(1, 5, "parse", UnresolvedReason::of(K::NoCandidateInFile)),
        record(1, 5, "parse", UnresolvedReason::with_count(K::FanoutCapExceeded, 9))},
       {K::FanoutCapExceeded}},
      {{record(1, 5, "parse", UnresolvedReason::with_count(K::FanoutCapExceeded, 9)),
        record(1, 5, "parse", UnresolvedReason::of(K::NoCandidateInFile))},
       {K::FanoutCapExceeded}},
      {{record(1, 5, "a.parse", UnresolvedReason::of(K::StackGraphs)),
        record(1, 5, "b.parse", UnresolvedReason::of(K::AmbiguousInFile))},
       {K::StackGraphs}},
      {{record(1, 5, "parse"), record(1, 6, "parse")}, {K::NoCandidateInFile, K::NoCandidateInFile}},
      // One file's records in two runs of the list are still one group.
      {{record(1, 5, "parse"), record(2, 5, "parse"),
        record(1, 5, "parse", UnresolvedReason::with_count(K::FanoutCapExceeded, 9))},
       {K::NoCandidateInFile, K::FanoutCapExceeded}},
  };
  for (auto& c : cases) {
    Graph g;
    g.unresolved = c.in;
    std::vector<AuditFileRecord> audits;
    RunMetrics m;
    reconcile_unresolved(g, audits, m);
    std::vector<K> kept;
    for (const auto& r : g.unresolved) kept.push_back(r.reason.kind);
    EXPECT_EQ(kept, c.kept);
  }
}

// The rule read literally: walk the list in order, keep the first record of
// each (file, site, last name segment) unless a later one of the group has a
// specific reason and the kept one has not.
std::vector<size_t> kept_by_literal_rule(const std::vector<AuditUnresolvedCall>& list) {
  auto specific = [](const UnresolvedReason& r) {
    return r.kind != UnresolvedReason::Kind::NoCandidateInFile && r.kind != UnresolvedReason::Kind::Other;
  };
  std::vector<size_t> chosen;
  for (size_t i = 0; i < list.size(); ++i) {
    bool grouped = false;
    for (size_t& c : chosen) {
      if (list[c].file != list[i].file || list[c].site_byte != list[i].site_byte ||
          last_segment(list[c].name) != last_segment(list[i].name))
        continue;
      grouped = true;
      if (!specific(list[c].reason) && specific(list[i].reason)) c = i;
      break;
    }
    if (!grouped) chosen.push_back(i);
  }
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

// Sorts each of `slices` consecutive stretches of `list` by `key`, stably.
template <class T, class Key>
void sort_in_slices(std::vector<T>& list, size_t slices, Key key) {
  const size_t per = (list.size() + slices - 1) / std::max<size_t>(slices, 1);
  for (size_t begin = 0; per != 0 && begin < list.size(); begin += per) {
    auto first = list.begin() + static_cast<std::ptrdiff_t>(begin);
    auto last = list.begin() + static_cast<std::ptrdiff_t>(std::min(list.size(), begin + per));
    std::stable_sort(first, last, [&](const T& a, const T& b) { return key(a) < key(b); });
  }
}

TEST(Reconcile, OneRecordPerSiteAgreesWithTheLiteralRule) {
  using K = UnresolvedReason::Kind;
  const K kinds[] = {K::NoCandidateInFile, K::Other, K::AmbiguousInFile, K::StackGraphs, K::NoCandidateCrossFile};
  const char* names[] = {"f", "a.f", "g", "b.g", "x.y.f", "h"};
  XorShift next{0x9e3779b97f4a7c15ULL};
  for (int round = 0; round < 200; ++round) {
    std::vector<AuditUnresolvedCall> list;
    size_t n = next(40);
    for (size_t i = 0; i < n; ++i) {
      list.push_back(record(1 + next(3), static_cast<uint32_t>(next(5)), names[next(std::size(names))],
                            UnresolvedReason::of(kinds[next(std::size(kinds))])));
      list.back().site_line = static_cast<uint32_t>(i);  // tells the records apart
    }
    // Every other round, the records come as a few stretches each in site
    // order, as the stages add them.
    if (round % 2 == 1) sort_in_slices(list, 1 + next(4), [](const auto& r) { return r.site_byte; });
    std::vector<uint32_t> expected;
    for (size_t i : kept_by_literal_rule(list)) expected.push_back(list[i].site_line);
    keep_one_unresolved_per_site(list);
    std::vector<uint32_t> got;
    for (const auto& r : list) got.push_back(r.site_line);
    ASSERT_EQ(got, expected) << "round " << round;
  }
}

// Long lists, whose runs of one file straddle the stretches that are looked
// at side by side: the same choice as the rule keyed by (file, site, last
// name segment).
TEST(Reconcile, OneRecordPerSiteHoldsAcrossLongLists) {
  using K = UnresolvedReason::Kind;
  const K kinds[] = {K::NoCandidateInFile, K::AmbiguousInFile, K::NoCandidateCrossFile};
  const char* names[] = {"f", "a.f", "g"};
  XorShift next{0x51afd7ed558ccd1ULL};
  for (size_t n : {size_t{16384}, size_t{16385}, size_t{50000}}) {
    std::vector<AuditUnresolvedCall> list;
    while (list.size() < n) {
      const uint64_t file = 1 + next(6);
      const size_t run = std::min(n - list.size(), static_cast<size_t>(1 + next(9000)));
      for (size_t k = 0; k < run; ++k) {
        list.push_back(record(file, static_cast<uint32_t>(next(400)), names[next(std::size(names))],
                              UnresolvedReason::of(kinds[next(std::size(kinds))])));
        list.back().site_line = static_cast<uint32_t>(list.size());  // tells the records apart
      }
    }
    std::map<std::tuple<uint64_t, uint32_t, std::string>, size_t> chosen;
    for (size_t i = 0; i < list.size(); ++i) {
      auto [it, added] = chosen.try_emplace({list[i].file.value, list[i].site_byte, std::string(last_segment(list[i].name))}, i);
      const auto specific = [](const AuditUnresolvedCall& r) { return r.reason.kind != K::NoCandidateInFile; };
      if (!added && !specific(list[it->second]) && specific(list[i])) it->second = i;
    }
    std::vector<uint32_t> expected;
    for (const auto& [key, i] : chosen) expected.push_back(list[i].site_line);
    std::sort(expected.begin(), expected.end());
    keep_one_unresolved_per_site(list);
    std::vector<uint32_t> got;
    for (const auto& r : list) got.push_back(r.site_line);
    ASSERT_EQ(got, expected) << n << " records";
  }
}

// The assembly against the rule read literally over the run's order: each
// audit's own records, then the later records reconcile kept. Random
// shapes: records in a few stretches in site order, later lists long
// enough that their chunks cut through one file's runs, files with later
// records but no own ones, and audits that hold another file's record.
TEST(Reconcile, AssemblyAgreesWithTheLiteralRule) {
  using K = UnresolvedReason::Kind;
  const K kinds[] = {K::NoCandidateInFile, K::Other, K::AmbiguousInFile, K::NoCandidateCrossFile};
  const char* names[] = {"f", "a.f", "g", "b.g", "h"};
  XorShift next{0x2545f4914f6cdd1dULL};
  auto pool = WorkerPool::build(4);
  ASSERT_TRUE(pool);
  for (int round = 0; round < 120; ++round) {
    const bool long_list = round % 20 == 0;
    const bool stray = round % 7 == 3;  // an audit holds another file's record
    uint32_t tag = 0;                   // tells the records apart
    auto make = [&](uint64_t file) {
      AuditUnresolvedCall r = record(file, static_cast<uint32_t>(next(long_list ? 300 : 6)),
                                     names[next(std::size(names))], UnresolvedReason::of(kinds[next(std::size(kinds))]));
      r.site_line = tag++;
      return r;
    };
    const size_t files = 1 + next(5);
    std::vector<AuditFileRecord> audits(files);
    std::vector<size_t> own(files);
    std::vector<std::vector<uint32_t>> left(files);
    for (size_t i = 0; i < files; ++i) {
      audits[i].file = FileId{10 + i};
      const size_t n = next(long_list ? 3000 : 8);
      own[i] = n == 0 ? 0 : next(n + 1);
      for (size_t k = 0; k < n; ++k) {
        const uint64_t file = stray && k == 0 && files > 1 ? 10 + (i + 1) % files : 10 + i;
        audits[i].unresolved_calls.push_back(make(file));
        if (k >= own[i]) left[i].push_back(audits[i].unresolved_calls.back().site_line);
      }
      if (round % 2 == 1)
        std::stable_sort(audits[i].unresolved_calls.begin(), audits[i].unresolved_calls.begin() + static_cast<std::ptrdiff_t>(own[i]),
                         [](const auto& a, const auto& b) { return a.site_byte < b.site_byte; });
    }
    std::vector<AuditUnresolvedCall> run_order;  // the records in the order the rule reads them
    for (size_t i = 0; i < files; ++i)
      for (size_t k = 0; k < own[i]; ++k) run_order.push_back(audits[i].unresolved_calls[k]);
    Graph g;
    const size_t later = long_list ? 40000 : next(20);
    while (g.unresolved.size() < later) {
      const uint64_t file = 10 + next(files + 1);  // one file has no audit
      for (size_t k = 1 + next(long_list ? 5000 : 4); k > 0 && g.unresolved.size() < later; --k)
        g.unresolved.push_back(make(file));
    }
    std::vector<uint8_t> later_kept(later == 0 ? 0 : next(later + 1));
    for (auto& k : later_kept) k = next(4) != 0;
    for (size_t k = 0; k < later; ++k)
      if (k >= later_kept.size() || later_kept[k]) run_order.push_back(g.unresolved[k]);

    // Keyed by (file, site, last name segment): the literal rule's groups.
    std::map<std::tuple<uint64_t, uint32_t, std::string>, size_t> chosen;
    for (size_t i = 0; i < run_order.size(); ++i) {
      const AuditUnresolvedCall& r = run_order[i];
      auto [it, added] = chosen.try_emplace({r.file.value, r.site_byte, std::string(last_segment(r.name))}, i);
      const auto specific = [](const AuditUnresolvedCall& c) {
        return c.reason.kind != K::NoCandidateInFile && c.reason.kind != K::Other;
      };
      if (!added && !specific(run_order[it->second]) && specific(r)) it->second = i;
    }
    std::vector<size_t> kept;
    for (const auto& [key, i] : chosen) kept.push_back(i);
    std::sort(kept.begin(), kept.end());
    std::vector<uint32_t> expected;
    for (size_t i : kept) expected.push_back(run_order[i].site_line);
    // Without a pool and on one: the files settle side by side, the
    // survivors move per audit and per chunk, in any order.
    for (const bool pooled : {false, true}) {
      Graph assembled = g;
      std::vector<AuditFileRecord> left_in = audits;
      if (pooled) (*pool)->run([&] { assemble_unresolved(assembled, left_in, own, later_kept); });
      else assemble_unresolved(assembled, left_in, own, later_kept);
      std::vector<uint32_t> got;
      for (const auto& r : assembled.unresolved) got.push_back(r.site_line);
      ASSERT_EQ(got, expected) << "round " << round << (pooled ? ", on the pool" : "");
      for (size_t i = 0; i < files; ++i) {
        std::vector<uint32_t> rest;
        for (const auto& r : left_in[i].unresolved_calls) rest.push_back(r.site_line);
        ASSERT_EQ(rest, left[i]) << "round " << round << ", audit " << i << (pooled ? ", on the pool" : "");
      }
    }
  }
}

TEST(Reconcile, ReferenceEdgesGoAndTheOthersKeepTheirOrder) {
  for (size_t n : {size_t{0}, size_t{5}, size_t{16384}, size_t{40000}}) {
    for (int every : {1, 3, 0}) {  // every edge a reference, every third, none
      Graph g;
      std::vector<uint32_t> expected;
      for (size_t i = 0; i < n; ++i) {
        const bool reference = every != 0 && i % static_cast<size_t>(every) == 0;
        g.edges.push_back(CallEdge{CallableId{1}, CallableId{2}, static_cast<uint32_t>(i), 0, Confidence::High,
                                   Via::of(reference ? Via::Kind::Reference : Via::Kind::Direct), "t", 1});
        if (!reference) expected.push_back(static_cast<uint32_t>(i));
      }
      drop_reference_edges(g);
      std::vector<uint32_t> got;
      for (const CallEdge& e : g.edges) got.push_back(e.site_line);
      EXPECT_EQ(got, expected) << n << " edges, every " << every;
    }
  }
}

// A record is answered when an edge of its own file at its site goes to a
// callable whose simple name, or the piece of its qualified name before
// the last, is the record's name or the name's last segment.
TEST(Reconcile, AnsweredRecordsAgreeWithTheLiteralRule) {
  struct Target {
    const char* qualified;
    const char* simple;
  } targets[] = {{"m.save", "save"}, {"m.Store.save", "save"}, {"ui.Widget.__init__", "__init__"},
                 {"app::Store::load", "load"}, {"run", "run"}, {"a.b", "b"}};
  const char* names[] = {"save", "x.save", "Store", "Widget", "load", "self.load", "run", "b", "a.b", "zz", "Store.save"};
  XorShift next{0x2545f4914f6cdd1dULL};
  for (int round = 0; round < 200; ++round) {
    Graph g;
    for (uint64_t file : {1, 2, 3}) {
      FileRecord f;
      f.id = FileId{file};
      f.language = "python";
      add_file(g, f);
    }
    // Callable 10 * file + k: k = 0 is a caller, the others the targets.
    for (uint64_t file : {1, 2, 3}) {
      add_callable(g, callable(10 * file, file, "main", "main"));
      for (size_t k = 0; k < std::size(targets); ++k)
        add_callable(g, callable(10 * file + 1 + k, file, targets[k].qualified, targets[k].simple));
    }
    // Few sites, or many with the records of a file in site order (the
    // usual shape, which a look-up may take from where the last one ended)
    // or in any order.
    const uint64_t site_count = round % 3 == 0 ? 4 : 64;
    const size_t edges = round % 3 == 0 ? next(12) : next(200);
    for (size_t i = 0; i < edges; ++i) {
      uint64_t file = 1 + next(3), other = 1 + next(3);
      g.edges.push_back(edge(10 * file, 10 * other + 1 + next(std::size(targets)),
                             static_cast<uint32_t>(next(site_count)), Confidence::High));
    }
    // Or the edges in a few stretches each in site order, as the stages add them.
    if (round % 3 == 2) sort_in_slices(g.edges, 1 + next(5), [](const auto& e) { return e.site_byte; });
    const size_t records = round % 3 == 0 ? next(30) : next(300);
    for (size_t i = 0; i < records; ++i)
      g.unresolved.push_back(
          record(1 + next(3), static_cast<uint32_t>(next(site_count)), names[next(std::size(names))]));
    if (round % 3 == 1)
      std::stable_sort(g.unresolved.begin(), g.unresolved.end(), [](const auto& a, const auto& b) {
        return std::pair(a.file.value, a.site_byte) < std::pair(b.file.value, b.site_byte);
      });

    std::vector<uint8_t> expected;
    for (const auto& r : g.unresolved) {
      bool answered = false;
      for (const auto& e : g.edges) {
        const CallableNode& src = g.callables.at(e.src);
        const CallableNode& dst = g.callables.at(e.dst);
        if (src.file != r.file || e.site_byte != r.site_byte) continue;
        std::vector<std::string_view> pieces;
        std::string_view qn = dst.qualified_name;
        size_t start = 0;
        for (size_t i = 0; i <= qn.size(); ++i)
          if (i == qn.size() || qn[i] == '.' || qn[i] == ':') {
            if (i > start) pieces.push_back(qn.substr(start, i - start));
            start = i + 1;
          }
        std::vector<std::string_view> answers = {dst.simple_name};
        if (pieces.size() >= 2) answers.push_back(pieces[pieces.size() - 2]);
        for (std::string_view a : answers)
          if (a == r.name || a == last_segment(r.name)) answered = true;
      }
      expected.push_back(answered ? 0 : 1);
    }
    std::vector<AuditFileRecord> audits;
    RunMetrics m;
    std::vector<uint8_t> keep;
    drop_answered_unresolved(g, audits, m, nullptr, &keep);
    ASSERT_EQ(keep, expected) << "round " << round;
  }
}

TEST(ExitNodes, OneNodePerLanguageReceiverAndName) {
  Graph g;
  FileRecord py, go;
  py.id = FileId{1};
  py.language = "python";
  go.id = FileId{2};
  go.language = "go";
  add_file(g, py);
  add_file(g, go);
  std::vector<AuditFileRecord> audits(2);
  audits[0].file = FileId{1};
  audits[1].file = FileId{2};
  auto rec = [](uint64_t file, std::optional<uint64_t> src, std::string name, std::string recv, uint32_t byte) {
    AuditUnresolvedCall c = record(file, byte, std::move(name));
    c.receiver_hint = std::move(recv);
    if (src) c.src = CallableId{*src};
    return c;
  };
  audits[0].stdlib_calls = {rec(1, 10, "len", "", 3), rec(1, 10, "len", "", 9), rec(1, std::nullopt, "len", "", 12)};
  audits[0].external_calls = {rec(1, 10, "get", "client", 20)};
  audits[1].stdlib_calls = {rec(2, 11, "len", "", 4)};

  StableIdAllocator alloc;
  add_exit_nodes(g, audits, /*external=*/false, /*stdlib=*/true, alloc);
  ASSERT_EQ(g.files.size(), 3u);
  EXPECT_EQ((g.files.begin() + 2)->second.path, "<stdlib>");
  EXPECT_EQ((g.files.begin() + 2)->second.parse_status, "synthetic");
  EXPECT_EQ((g.files.begin() + 2)->second.blake3, std::string(64, '0'));
  ASSERT_EQ(g.callables.size(), 2u);  // python len and go len
  for (const auto& [id, n] : g.callables) {
    EXPECT_EQ(n.qualified_name, "<stdlib>::len");
    EXPECT_TRUE(n.synthetic);
    EXPECT_EQ(n.attributes, std::vector<std::string>{"stdlib"});
  }
  ASSERT_EQ(g.edges.size(), 3u);
  EXPECT_EQ(g.edges[0].resolver, "exit-node");
  EXPECT_EQ(g.edges[0].confidence, Confidence::Low);
  EXPECT_EQ(g.edges[0].via.kind, Via::Kind::Stdlib);
  EXPECT_EQ(g.edges[1].site_byte, 9u);

  add_exit_nodes(g, audits, /*external=*/true, /*stdlib=*/false, alloc);
  EXPECT_EQ(g.callables.nth(2)->second.qualified_name, "<external>::client::get");
}

TEST(EntryNodes, SharedNodePerNameAndOneEdgePerEntry) {
  Graph g;
  add_callable(g, callable(1, 1, "app.index", "index"));
  FrameworkEntry e;
  e.framework = "flask";
  e.handler = "app.index";
  e.callable = CallableId{1};
  e.line = 4;
  e.kind = EntryKind::Network;
  e.evidence = "route";
  StableIdAllocator alloc;
  add_entry_nodes(g, {e, e}, alloc);
  ASSERT_EQ(g.callables.size(), 2u);
  const CallableNode& n = g.callables.nth(1)->second;
  EXPECT_EQ(n.qualified_name, "<framework-entry>::network::flask::app.index");
  EXPECT_EQ(n.simple_name, "app.index");
  EXPECT_EQ(n.language, "python");
  EXPECT_EQ(n.attributes, (std::vector<std::string>{"framework-entry", "route"}));
  ASSERT_EQ(g.edges.size(), 2u);
  EXPECT_EQ(g.edges[0].via.family, "flask");
  EXPECT_EQ(g.edges[0].site_line, 4u);
  EXPECT_EQ(g.edges[0].site_byte, 0u);
}

TEST(FrameworkRootMarks, ConstructorsOfAFrameworkClassAreRootsOfThatFramework) {
  Graph g;
  auto add = [&](uint64_t id, uint64_t file, std::string qn, std::string simple, CallableKind kind) {
    CallableNode n = callable(id, file, std::move(qn), std::move(simple));
    n.kind = kind;
    add_callable(g, std::move(n));
  };
  // Constructors under their class, bearing its name, or named for it.
  add(1, 1, "web.Users.list", "list", CallableKind::Method);
  add(2, 1, "web.Users.Users", "Users", CallableKind::Constructor);
  add(3, 2, "Items.index", "index", CallableKind::Method);
  add(4, 2, "Items.constructor", "constructor", CallableKind::Constructor);
  add(5, 3, "web.Orders.show", "show", CallableKind::Method);
  add(6, 3, "web.Orders", "Orders", CallableKind::Constructor);
  // Not made by the framework: a class of no entry, a same-named class in
  // another file, a plain method of the entry's class.
  add(7, 1, "web.Orphan.Orphan", "Orphan", CallableKind::Constructor);
  add(8, 4, "other.Users.Users", "Users", CallableKind::Constructor);
  add(9, 1, "web.Users.helper", "helper", CallableKind::Method);
  auto entry = [](uint64_t id, std::string framework, bool node, MatchEvidence evidence) {
    FrameworkEntry e;
    e.framework = std::move(framework);
    e.callable = CallableId{id};
    e.node = node;
    e.evidence_kind = evidence;
    return e;
  };
  std::vector<RootMark> marks = framework_root_marks(
      g, {entry(1, "spring", true, MatchEvidence::Attribute), entry(9, "spring", false, MatchEvidence::Attribute),
          entry(3, "nestjs", true, MatchEvidence::Attribute), entry(5, "spring", true, MatchEvidence::BaseType)});
  std::vector<std::pair<std::string, uint64_t>> got;
  for (const RootMark& m : marks) got.emplace_back(m.label, m.callable.value);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, uint64_t>>{
                     {"spring:attribute", 9}, {"spring:attribute", 2}, {"nestjs:attribute", 4}, {"spring:base-type", 6}}));
  EXPECT_TRUE(framework_root_marks(g, {}).empty());
}

TEST(GraphBuild, TraitImplTarget) {
  struct Case {
    const char* qn;
    std::optional<std::string> target;
  } cases[] = {
      {"<Foo as Display>::fmt", "Display"},
      {"<Foo as std::fmt::Display>::fmt", "Display"},
      {"<Vec<T> as Tr>::m", std::nullopt},
      {"<Foo as From<Bar>>::from", "From<Bar"},
      {"plain::name", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(trait_impl_target_of(c.qn), c.target) << c.qn;
}

TEST(CrossFileEdges, CountsEdgesBetweenDifferentFiles) {
  Graph g;
  add_callable(g, callable(1, 1, "a", "a"));
  add_callable(g, callable(2, 1, "b", "b"));
  add_callable(g, callable(3, 2, "c", "c"));
  g.edges = {edge(1, 2, 0, Confidence::High), edge(1, 3, 0, Confidence::High),
             edge(1, 3, 0, Confidence::High), edge(1, 99, 0, Confidence::High),
             edge(98, 99, 0, Confidence::High)};
  EXPECT_EQ(count_cross_file_edges(g), 3u);
}

}  // namespace
}  // namespace vux

namespace vux {
namespace {

TEST(Reconcile, OwnerPieceOfTheCallee) {
  struct Case {
    const char* qn;
    const char* record;
    bool dropped;
  } cases[] = {
      {"pkg.models.User.__init__", "User", true},   {"app::Store::load", "Store", true},
      {"app::Store::load", "app", false},           {"load", "x", false},
      {"a..b", "a", true},                           {"::x::y", "x", true},
      {"m.f", "m", true},                            {"m.f", "f", true},
  };
  for (const auto& c : cases) {
    Graph g;
    add_callable(g, callable(1, 7, "main", "main"));
    CallableNode dst = callable(2, 7, c.qn, "f");
    add_callable(g, dst);
    g.edges = {edge(1, 2, 40, Confidence::High)};
    g.unresolved = {record(7, 40, c.record)};
    std::vector<AuditFileRecord> audits;
    RunMetrics m;
    reconcile_unresolved(g, audits, m);
    EXPECT_EQ(g.unresolved.empty(), c.dropped) << c.qn << " / " << c.record;
  }
}

// Whatever threads made the items (pool workers, the caller, threads long
// gone) and however the workers take the tasks, every item is dropped once,
// by the time the tasks are waited for.
TEST(ReleaseByMaker, DropsEveryItemOnce) {
  auto pool = WorkerPool::build(4);
  ASSERT_TRUE(pool);
  std::vector<std::thread::id> threads;  // the pool's threads that took part
  std::mutex mu;
  (*pool)->run([&] {
    parallel_for(64, [&](size_t) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      std::lock_guard lock(mu);
      if (std::find(threads.begin(), threads.end(), std::this_thread::get_id()) == threads.end())
        threads.push_back(std::this_thread::get_id());
    });
  });
  threads.push_back(std::thread::id());  // no thread
  std::thread gone([&] { threads.push_back(std::this_thread::get_id()); });
  gone.join();
  std::atomic<size_t> dropped{0};
  struct Item {
    std::atomic<size_t>* dropped = nullptr;
    Item() = default;
    explicit Item(std::atomic<size_t>* d) : dropped(d) {}
    Item(Item&& o) noexcept : dropped(std::exchange(o.dropped, nullptr)) {}
    Item& operator=(Item&& o) noexcept {
      dropped = std::exchange(o.dropped, nullptr);
      return *this;
    }
    ~Item() {
      if (dropped) dropped->fetch_add(1);
    }
  };
  for (const size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{1000}}) {
    for (const bool with_makers : {true, false}) {
      for (const bool pooled : {false, true}) {
        std::vector<Item> items;
        std::vector<std::thread::id> maker;
        for (size_t i = 0; i < n; ++i) {
          items.emplace_back(&dropped);
          maker.push_back(threads[(i * 7 + i / 3) % threads.size()]);
        }
        dropped = 0;
        // Without a maker per item, the items go in order.
        if (!with_makers) maker.clear();
        auto release = [&] { release_by_maker(items, maker, 3)->wait(); };
        if (pooled) (*pool)->run(release);
        else release();
        EXPECT_EQ(dropped.load(), n) << n << (with_makers ? " with makers" : "") << (pooled ? ", on the pool" : "");
        for (const Item& item : items) EXPECT_EQ(item.dropped, nullptr);
      }
    }
  }
}

}  // namespace
}  // namespace vux
