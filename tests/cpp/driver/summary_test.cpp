/*
 * Builds small audits and import facts by hand, has them summarised into per-module buckets, and
 * compares the buckets' order, counts and example names with worked-out results. The builders put
 * everything in file 1, so a test with several files must overwrite the id on the audit, on each
 * call and on the facts' file_key alike. One test also checks that records marked by ranges in a
 * shared list give the same summary as records copied into the audits. The last test turns
 * ready-made buckets into the notice text and needs no audits.
 */
#include "driver/summary.h"

#include <map>

#include <gtest/gtest.h>

#include "driver/post.h"

namespace vux {
namespace {

// An empty receiver stands for a bare call such as f(). Fields not set here keep their defaults,
// as attribution in these tests rests on file, name and receiver.
AuditUnresolvedCall call(std::string name, std::string receiver = "") {
  AuditUnresolvedCall c;
  c.file = FileId{1};
  c.name = std::move(name);
  c.receiver_hint = std::move(receiver);
  return c;
}

// Each import is given in braces. The third value is the alias of a plain import, or for a
// from-import the imported names in one comma-separated string such as "a, b".
FileFacts facts_with(std::vector<ImportRecord> imports) {
  FileFacts f("a.py", "python", 1);
  f.imports = std::move(imports);
  return f;
}

// The three lists count differently: unresolved and external calls both reach the summary, stdlib
// calls do not. The last two default to empty so that most tests can pass one list.
AuditFileRecord audit(std::vector<AuditUnresolvedCall> unresolved,
                      std::vector<AuditUnresolvedCall> external = {},
                      std::vector<AuditUnresolvedCall> stdlib = {}) {
  AuditFileRecord a;
  a.file = FileId{1};
  a.unresolved_calls = std::move(unresolved);
  a.external_calls = std::move(external);
  a.stdlib_calls = std::move(stdlib);
  return a;
}

// Drops the examples but keeps the bucket order, so a comparison with the result also checks the
// sorting.
std::vector<std::pair<std::string, uint32_t>> modules(const std::vector<UnresolvedModuleBucket>& b) {
  std::vector<std::pair<std::string, uint32_t>> out;
  for (const auto& x : b) out.emplace_back(x.module, x.count);
  return out;
}

using Modules = std::vector<std::pair<std::string, uint32_t>>;

TEST(UnresolvedSummary, AttributesCallsToImports) {
  // One alias, one dotted module without alias and one from-import: three ways in which a name in
  // the code can lead back to a module.
  std::vector<FileFacts> facts = {facts_with({
      {ImportKind::Import, "numpy", "np", 1, 0},
      {ImportKind::Import, "os.path", "", 2, 10},
      {ImportKind::FromImport, "pkg.mod", "a, b", 3, 20},
  })};
  // The receiver's first segment is looked up: "np.linalg" gives "np", the alias of numpy. An
  // import of "os.path" without alias is found under "path", its last segment. With no receiver
  // the called name itself is looked up among the from-imported names, so "b" matches "a, b" and
  // "c" does not.
  struct Case {
    AuditUnresolvedCall c;
    const char* module;
  } cases[] = {
      {call("norm", "np.linalg"), "numpy"},
      {call("norm", "numpy"), "numpy"},
      {call("join", "path"), "os.path"},
      {call("join", "os.path"), "(unattributed)"},  // head "os" was never stored
      {call("b"), "pkg.mod"},
      {call("c"), "(unattributed)"},
      {call("x", "::np.y"), "numpy"},  // leading separators are skipped
  };
  // Each call is summarised alone, so exactly one bucket must come back; an unattributed call gets
  // a bucket too instead of being dropped.
  for (const auto& c : cases) {
    auto got = summarize_unresolved({audit({c.c})}, facts);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].module, c.module) << c.c.name << " / " << c.c.receiver_hint;
  }
  // The same calls in one file, each twice in a row and the whole list
  // twice over: a call's module never leaks from the call before it (one
  // receiver, then a bare call or another name behind the same receiver).
  std::vector<AuditUnresolvedCall> calls;
  // Filled beside the calls. The table gives each case 4 times (2 passes, each twice), and the
  // loop after it adds 3 calls: numpy 12, pkg.mod 4 + 2 = 6, os.path 4, unattributed 8 + 1 = 9.
  std::map<std::string, uint32_t> expected;
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& c : cases)
      for (int twice = 0; twice < 2; ++twice) {
        calls.push_back(c.c);
        ++expected[c.module];
      }
  // "self" matches no import, so the called name decides: "b" and "a" still belong to pkg.mod
  // while "c" does not. One shared receiver therefore gives different modules from call to call.
  for (const char* name : {"b", "c", "a"}) {
    calls.push_back(call(name, "self"));
    ++expected[std::string(name) == "c" ? "(unattributed)" : "pkg.mod"];
  }
  // A map leaves the bucket order out of this comparison; only modules and counts matter here.
  std::map<std::string, uint32_t> got;
  for (const auto& b : summarize_unresolved({audit(calls)}, facts)) got[b.module] = b.count;
  EXPECT_EQ(got, expected);
}

TEST(UnresolvedSummary, FirstImportWinsAndStdlibNeverCounts) {
  // Both imports bind the name "m"; the one listed first takes the calls.
  std::vector<FileFacts> facts = {
      facts_with({{ImportKind::Import, "first", "m", 1, 0}, {ImportKind::Import, "second", "m", 2, 5}})};
  // "f" is unresolved and "g" external, which makes 2 for "first"; the stdlib call "len" adds
  // nothing, not even an unattributed bucket.
  auto got = summarize_unresolved({audit({call("f", "m")}, {call("g", "m")}, {call("len")})}, facts);
  EXPECT_EQ(modules(got), (Modules{{"first", 2}}));
  EXPECT_TRUE(summarize_unresolved({}, facts).empty());
  EXPECT_TRUE(summarize_unresolved({audit({}, {}, {call("len")})}, facts).empty());
}

TEST(UnresolvedSummary, OrderAndExamples) {
  std::vector<AuditUnresolvedCall> calls;
  // Names n0 to n11 for i below 12, then n0 to n7 again: 20 calls but 12 distinct names.
  for (int i = 0; i < 20; ++i) calls.push_back(call("n" + std::to_string(i % 12), "zz"));
  // "bb" goes in before "aa" with the same count of 1, yet "aa" must come out first: equal counts
  // are ordered by module name.
  calls.push_back(call("a1", "bb"));
  calls.push_back(call("a2", "aa"));
  std::vector<FileFacts> facts = {facts_with({{ImportKind::Import, "zz", "", 1, 0},
                                              {ImportKind::Import, "bb", "", 1, 0},
                                              {ImportKind::Import, "aa", "", 1, 0}})};
  auto got = summarize_unresolved({audit(calls)}, facts);
  EXPECT_EQ(modules(got), (Modules{{"zz", 20}, {"aa", 1}, {"bb", 1}}));
  // The list stops at eight names, so n8 to n11 are left out, and the repeated names appear once.
  EXPECT_EQ(got[0].examples,
            (std::vector<std::string>{"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7"}));
}

// Files are counted apart and merged in file order; the examples must still
// be the first distinct names of the whole run, and the counts its totals.
TEST(UnresolvedSummary, ExamplesAndCountsSpanFiles) {
  // Sets the id on the calls and on the audit, since the builders left both at file 1.
  auto in_file = [](uint64_t id, std::vector<std::string> names) {
    std::vector<AuditUnresolvedCall> calls;
    for (auto& n : names) {
      calls.push_back(call(n, "zz"));
      calls.back().file = FileId{id};
    }
    AuditFileRecord a = audit(std::move(calls));
    a.file = FileId{id};
    return a;
  };
  std::vector<FileFacts> facts;
  for (uint64_t id : {1, 2, 3}) {
    facts.push_back(facts_with({{ImportKind::Import, "zz", "", 1, 0}}));
    facts.back().file_key = id;
  }
  // 7 + 9 + 2 calls make 18. The first eight distinct names seen are g, f, e, d, c, b, a and then
  // y; they are shown sorted. "x" sorts before "y" but comes after it in the run, so it must not
  // replace it: picking comes first, sorting second.
  auto got = summarize_unresolved({in_file(1, {"g", "f", "e", "d", "c", "b", "a"}),
                                   in_file(2, {"a", "b", "c", "d", "e", "f", "g", "y", "x"}),
                                   in_file(3, {"w", "v"})},
                                  facts);
  EXPECT_EQ(modules(got), (Modules{{"zz", 18}}));
  EXPECT_EQ(got[0].examples, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "y"}));
}

// The per-file stages' records stay in the run's list, marked by ranges:
// they must count as if each audit held a copy after its own records.
TEST(UnresolvedSummary, RecordsInRangesCountLikeAuditCopies) {
  auto in_file = [](uint64_t id, std::string name, std::string receiver = "zz") {
    AuditUnresolvedCall c = call(std::move(name), std::move(receiver));
    c.file = FileId{id};
    return c;
  };
  std::vector<FileFacts> facts;
  for (uint64_t id : {1, 2}) {
    facts.push_back(facts_with({{ImportKind::Import, "zz", "", 1, 0}, {ImportKind::Import, "yy", "", 1, 0}}));
    facts.back().file_key = id;
  }
  // File 1 has seven own names: the later ones decide the last example.
  std::vector<AuditUnresolvedCall> own1;
  // Seven names leave one free place among the eight examples, which shows whose record is taken
  // next.
  for (std::string n : {"g", "f", "e", "d", "c", "b", "a"}) own1.push_back(in_file(1, n));
  std::vector<AuditUnresolvedCall> later = {
      in_file(1, "outside"),                                         // no range holds it
      in_file(1, "q"), in_file(1, "dropped"), in_file(2, "p", "yy"),  // first range
      in_file(3, "no-audit"), in_file(1, "r"), in_file(1, "s"),      // second range
      in_file(2, "past-the-marks", "yy"),
  };
  const std::vector<uint8_t> kept = {1, 1, 0, 1, 1, 1, 1};  // the last record has no mark: it stays
  // Ranges are half open: the first covers indexes 1 to 3, the second 4 to 7. Index 7 lies past
  // the seven marks in `kept`.
  const UnresolvedRange ranges[] = {{1, 4}, {4, 8}};

  // With `copies` set it builds the reference result by appending the kept records in range to the
  // audit of their file; without it the audits hold only their own records.
  auto audits_with = [&](bool copies) {
    std::vector<AuditFileRecord> audits;
    for (uint64_t id : {1, 2}) {
      AuditFileRecord a = audit(id == 1 ? own1 : std::vector<AuditUnresolvedCall>{}, {in_file(id, "ext", "zz")});
      a.file = FileId{id};
      if (copies)
        for (const auto& range : ranges)
          for (size_t i = range.begin; i < range.end; ++i)
            if (later[i].file == a.file && (i >= kept.size() || kept[i])) a.unresolved_calls.push_back(later[i]);
      audits.push_back(std::move(a));
    }
    return audits;
  };
  auto copied = summarize_unresolved(audits_with(true), facts);
  // Kept in a variable because the same audits go both to audited_runs and to the summary.
  const std::vector<AuditFileRecord> ranged_audits = audits_with(false);
  auto ranged = summarize_unresolved(ranged_audits, facts, later, audited_runs(ranged_audits, later, ranges), kept);
  EXPECT_EQ(modules(ranged), modules(copied));
  // For zz: seven own names, q, r and s, and one external call in each of two files, 12 in all.
  // For yy: "p" and "past-the-marks". "outside", "dropped" and "no-audit" count nowhere.
  EXPECT_EQ(modules(ranged), (Modules{{"zz", 12}, {"yy", 2}}));
  // Stops the test on a size mismatch, before the loop indexes both lists.
  ASSERT_EQ(ranged.size(), copied.size());
  for (size_t i = 0; i < ranged.size(); ++i) EXPECT_EQ(ranged[i].examples, copied[i].examples) << i;
  // "q" takes the eighth place ahead of "ext", so ranged records come after the audit's own
  // unresolved calls but before its external ones.
  EXPECT_EQ(ranged[0].examples, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "q"}));
}

TEST(UnresolvedSummary, NoticeText) {
  // The total is the sum of the bucket counts, 3 + 1 = 4. With two buckets both are named and no
  // ellipsis follows.
  std::vector<UnresolvedModuleBucket> two = {{"numpy", {"norm"}, 3}, {"(unattributed)", {"f"}, 1}};
  EXPECT_EQ(unresolved_notice(two),
            "vux: 4 unresolved call(s) across 2 module(s) \xe2\x80\x94 largest: numpy (3) "
            "(unattributed) (1) [full list in the audit log]\n");
  // Counts 5 to 1 add up to 15. Three buckets are named and the ellipsis stands for the other two,
  // whose calls are still in the total.
  std::vector<UnresolvedModuleBucket> five;
  for (int i = 5; i >= 1; --i) five.push_back({"m" + std::to_string(i), {"x"}, static_cast<uint32_t>(i)});
  EXPECT_EQ(unresolved_notice(five),
            "vux: 15 unresolved call(s) across 5 module(s) \xe2\x80\x94 largest: m5 (5) m4 (4) m3 (3) "
            "\xe2\x80\xa6 [full list in the audit log]\n");
  EXPECT_EQ(count_phrases({{"too-large", 3}, {"minified", 1}}),
            (std::vector<std::string>{"3 too-large", "1 minified"}));
}

}  // namespace
}  // namespace vux
