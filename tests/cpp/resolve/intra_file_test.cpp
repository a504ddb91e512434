#include "resolve/intra_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/external.h"
#include "lang/language.h"
#include "resolve/intra_file_rules.h"
#include "resolve/overloads.h"
#include "resolve/rust_paths.h"
#include "core/names.h"

namespace vux {
namespace {

using K = CallableFactKind;
using Reason = UnresolvedReason::Kind;

constexpr uint64_t kFile = 7;

CallableId id_at(uint32_t position) { return CallableId{1000 + position}; }

// One file's facts written by hand, with the id map the graph build would
// give them: position p gets the id 1000 + p.
struct File {
  FileFacts facts{"a.src", "python", kFile};
  CallableIdMap ids;

  explicit File(std::string language = "python") { facts.language = std::move(language); }

  uint32_t def(std::string qualified, uint32_t start, uint32_t end, K kind = K::FreeFunction,
               std::string signature = {}) {
    CallableFact c;
    auto cut = qualified.find_last_of(".:");
    c.simple_name = cut == std::string::npos ? qualified : qualified.substr(cut + 1);
    c.qualified_name = std::move(qualified);
    c.signature_hint = std::move(signature);
    c.start_byte = start;
    c.end_byte = end;
    c.kind = kind;
    auto pos = static_cast<uint32_t>(facts.callables.size());
    facts.callables.push_back(std::move(c));
    ids.set(FilePositionKey{FileId{kFile}, pos}, id_at(pos));
    return pos;
  }

  CallSite& call(std::string name, uint32_t byte, std::string receiver = {}) {
    CallSite s;
    s.name = std::move(name);
    s.receiver = std::move(receiver);
    s.site_byte = byte;
    s.site_line = byte / 10 + 1;
    facts.calls.push_back(std::move(s));
    return facts.calls.back();
  }

  IntraFileResolution resolve(uint32_t cap = 5) const { return resolve_intra_file(facts, ids, cap); }
};

// The edge the table of outcomes asks for, in positions rather than ids.
struct Want {
  std::optional<uint32_t> src;
  uint32_t dst;
  Confidence confidence;
  Via::Kind via = Via::Kind::Direct;
};

void expect_edges(const IntraFileResolution& r, const std::vector<Want>& want) {
  ASSERT_EQ(r.edges.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    const CallEdge& e = r.edges[i];
    EXPECT_EQ(e.src, id_at(*want[i].src));
    EXPECT_EQ(e.dst, id_at(want[i].dst));
    EXPECT_EQ(e.confidence, want[i].confidence);
    EXPECT_EQ(e.via.kind, want[i].via);
    EXPECT_TRUE(e.via.family.empty());
    EXPECT_EQ(e.resolver, "intra-file");
    EXPECT_EQ(e.weight, 1u);
  }
}

void expect_one_record(const IntraFileResolution& r, Reason reason, uint32_t count,
                       std::optional<uint32_t> src, uint32_t file_local = 0) {
  EXPECT_TRUE(r.edges.empty());
  ASSERT_EQ(r.unresolved.size(), 1u);
  const AuditUnresolvedCall& u = r.unresolved[0];
  EXPECT_EQ(u.reason.kind, reason);
  EXPECT_EQ(u.reason.count, count);
  EXPECT_EQ(u.src, src ? std::optional<CallableId>(id_at(*src)) : std::nullopt);
  EXPECT_EQ(u.candidates, (CandidateCounts{file_local, 0, 0}));
  EXPECT_EQ(u.file, FileId{kFile});
  EXPECT_EQ(u.receiver_provenance, ReceiverProvenance::None);
  EXPECT_FALSE(u.name_screen_applied.has_value());
}

// --- The enclosing callable and the definition scope ---------------------

TEST(IntraFileEnclosing, SpanBoundsNestingAndTies) {
  File f;
  uint32_t outer = f.def("m.outer", 10, 100);
  uint32_t inner = f.def("m.outer.inner", 20, 50);
  uint32_t twin_a = f.def("m.twin_a", 200, 300);
  f.def("m.twin_b", 200, 300);
  f.facts.calls.resize(0);
  struct Case {
    uint32_t byte;
    uint32_t want;
  } cases[] = {
      {10, outer},                 // first byte is inside
      {100, intra::kNoCallable},   // end byte is not
      {9, intra::kNoCallable},
      {20, inner},
      {49, inner},
      {50, outer},
      {250, twin_a},  // equal spans: the one listed first
      {300, intra::kNoCallable},
  };
  for (const auto& c : cases) f.call("x", c.byte);
  auto got = intra::enclosing_callables(f.facts.callables, f.facts.calls);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].byte);
    EXPECT_EQ(got[i], cases[i].want);
  }
}

// The sweeps must agree with the plain reading of the rules for any span
// pattern, nested or overlapping, with empty and repeated spans.
uint32_t naive_enclosing(const std::vector<CallableFact>& cs, uint32_t byte) {
  uint32_t best = intra::kNoCallable;
  for (uint32_t i = 0; i < cs.size(); ++i) {
    if (!(cs[i].start_byte <= byte && byte < cs[i].end_byte)) continue;
    if (best == intra::kNoCallable ||
        cs[i].end_byte - cs[i].start_byte < cs[best].end_byte - cs[best].start_byte)
      best = i;
  }
  return best;
}

uint32_t naive_scope(const std::vector<CallableFact>& cs, uint32_t c) {
  uint32_t best = intra::kNoCallable;
  for (uint32_t i = 0; i < cs.size(); ++i) {
    const auto &h = cs[i], &x = cs[c];
    if (!(h.start_byte <= x.start_byte && h.end_byte >= x.end_byte)) continue;
    if (h.start_byte == x.start_byte && h.end_byte == x.end_byte) continue;
    if (best == intra::kNoCallable ||
        h.end_byte - h.start_byte < cs[best].end_byte - cs[best].start_byte)
      best = i;
  }
  return best;
}

TEST(IntraFileEnclosing, SweepsAgreeWithTheRuleOnRandomSpans) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 200; ++round) {
    File f;
    int n = 1 + static_cast<int>(rng() % 30);
    uint32_t limit = 10 + rng() % 60;
    for (int i = 0; i < n; ++i) {
      uint32_t a = rng() % limit, b = rng() % limit;
      if (a > b) std::swap(a, b);
      f.def("m.f" + std::to_string(i), a, b);
      if (rng() % 5 == 0) f.def("m.dup" + std::to_string(i), a, b);
    }
    for (uint32_t byte = 0; byte <= limit; ++byte) f.call("x", byte);
    auto got = intra::enclosing_callables(f.facts.callables, f.facts.calls);
    for (uint32_t byte = 0; byte <= limit; ++byte)
      ASSERT_EQ(got[byte], naive_enclosing(f.facts.callables, byte)) << "round " << round << " byte " << byte;
    auto scopes = intra::definition_scopes(f.facts.callables);
    for (uint32_t c = 0; c < f.facts.callables.size(); ++c)
      ASSERT_EQ(scopes[c], naive_scope(f.facts.callables, c)) << "round " << round << " callable " << c;
  }
}

// Files with many sites out of byte order: shuffled, or in order but for a
// few (an outer call listed before the calls inside it, a large byte
// first), at offsets from a few bytes to near 4 GiB.
TEST(IntraFileEnclosing, ManyUnorderedSitesAgreeWithTheRule) {
  std::mt19937 rng(2026);
  const uint32_t limits[] = {200, 60'000, 10'000'000, 4'000'000'000u};
  for (int round = 0; round < 48; ++round) {
    const uint32_t limit = limits[round % 4];
    const int pattern = (round / 4) % 3;  // 0 shuffled, 1 mostly ascending, 2 ascending after a large first byte
    File f;
    const int n = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      uint32_t a = rng() % limit, b = rng() % limit;
      if (a > b) std::swap(a, b);
      f.def("m.f" + std::to_string(i), a, b);
    }
    const int sites = 100 + static_cast<int>(rng() % 2000);
    std::vector<uint32_t> bytes(static_cast<size_t>(sites));
    for (uint32_t& b : bytes) b = rng() % limit;
    if (pattern != 0) {
      std::sort(bytes.begin(), bytes.end());
      for (int k = 0; k < sites / 20; ++k) std::swap(bytes[rng() % bytes.size()], bytes[rng() % bytes.size()]);
      if (pattern == 2) bytes.front() = limit - 1;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
      // Runs of equal bytes, as nested calls on one line give.
      f.call("x", rng() % 4 == 0 && i > 0 ? f.facts.calls.back().site_byte : bytes[i]);
    }
    auto got = intra::enclosing_callables(f.facts.callables, f.facts.calls);
    for (size_t i = 0; i < f.facts.calls.size(); ++i)
      ASSERT_EQ(got[i], naive_enclosing(f.facts.callables, f.facts.calls[i].site_byte))
          << "round " << round << " site " << i;
  }
}

// --- Outcomes of one site -------------------------------------------------

TEST(IntraFileOutcomes, FileWithoutCallSites) {
  File f;
  f.def("m.f", 0, 10);
  auto r = f.resolve();
  EXPECT_TRUE(r.edges.empty());
  EXPECT_TRUE(r.unresolved.empty());
  IntraFileOutcome job = resolve_file_intra_job(f.facts, f.ids, 5, StringSet{});
  EXPECT_EQ(job.language, "python");
  EXPECT_EQ(job.file, FileId{kFile});
  EXPECT_TRUE(job.edges.empty());
  EXPECT_TRUE(job.unresolved.empty());
  EXPECT_TRUE(job.stdlib.empty());
  EXPECT_TRUE(job.external.empty());
}

TEST(IntraFileOutcomes, ModuleLevelCallsKeepNoSource) {
  struct Case {
    const char* name;
    Reason reason;
    uint32_t file_local;
  } cases[] = {
      {"one", Reason::NoEnclosingCallable, 0},
      {"none", Reason::NoCandidateInFile, 0},
      {"two", Reason::AmbiguousInFile, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    File f;
    f.def("m.one", 0, 10);
    f.def("m.two", 10, 20);
    f.def("m.two", 20, 30);
    f.call(c.name, 50);
    expect_one_record(f.resolve(), c.reason, 0, std::nullopt, c.file_local);
  }
}

TEST(IntraFileOutcomes, RecordCopiesTheSite) {
  File f("java");
  uint32_t main = f.def("App.main", 0, 100, K::InherentMethod);
  CallSite& s = f.call("gone", 42, "helper.inner");
  s.site_line = 9;
  auto r = f.resolve();
  expect_one_record(r, Reason::NoCandidateInFile, 0, main);
  EXPECT_EQ(r.unresolved[0].site_line, 9u);
  EXPECT_EQ(r.unresolved[0].site_byte, 42u);
  EXPECT_EQ(r.unresolved[0].name, "gone");
  EXPECT_EQ(r.unresolved[0].receiver_hint, "helper.inner");
}

TEST(IntraFileOutcomes, EdgeCopiesTheSiteAndEverySiteCounts) {
  File f;
  uint32_t a = f.def("m.a", 0, 100);
  uint32_t b = f.def("m.b", 100, 200);
  f.call("b", 10).site_line = 2;
  f.call("b", 30).site_line = 3;
  auto r = f.resolve();
  expect_edges(r, {{a, b, Confidence::High}, {a, b, Confidence::High}});
  EXPECT_EQ(r.edges[0].site_line, 2u);
  EXPECT_EQ(r.edges[0].site_byte, 10u);
  EXPECT_EQ(r.edges[1].site_line, 3u);
  EXPECT_EQ(r.edges[1].site_byte, 30u);
}

TEST(IntraFileOutcomes, ValueAndStringReferences) {
  File f;
  uint32_t main = f.def("m.main", 0, 100);
  uint32_t target = f.def("m.target", 100, 120);
  f.def("m.main.cb", 50, 60, K::NamedLambda);
  f.def("m.twice", 120, 130);
  f.def("m.C.twice", 130, 140, K::InherentMethod);
  uint32_t method = f.def("m.C.only_method", 140, 150, K::InherentMethod);
  f.call("target", 10, std::string(kValueRefMarker));
  f.call("cb", 20, std::string(kValueRefMarker));         // a closure: nothing
  f.call("twice", 30, std::string(kValueRefMarker));      // a namesake: nothing
  f.call("missing", 35, std::string(kValueRefMarker));    // no candidate: nothing
  f.call("target", 300, std::string(kValueRefMarker));    // module level: nothing
  f.call("target", 40, std::string(kStringRefMarker));    // never anything
  f.call("nothing", 45, std::string(kStringRefMarker));
  f.call("only_method", 70, std::string(kValueRefMarker));  // any kind but closures
  auto r = f.resolve();
  expect_edges(r, {{main, target, Confidence::Medium, Via::Kind::Reference},
                   {main, method, Confidence::Medium, Via::Kind::Reference}});
  EXPECT_TRUE(r.unresolved.empty());
}

TEST(IntraFileOutcomes, ValueReferenceToItsOwnHolder) {
  File f;
  uint32_t rec = f.def("m.rec", 0, 100);
  f.call("rec", 10, std::string(kValueRefMarker));
  expect_edges(f.resolve(), {{rec, rec, Confidence::Medium, Via::Kind::Reference}});
}

TEST(IntraFileOutcomes, FanoutCap) {
  struct Case {
    uint32_t overloads;
    uint32_t cap;
    bool edges;
  } cases[] = {{5, 5, true}, {6, 5, false}, {2, 0, false}, {2, 1, false}, {2, 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.overloads << " overloads, cap " << c.cap);
    File f("java");
    uint32_t main = f.def("App.main", 0, 100, K::InherentMethod);
    std::vector<Want> want;
    for (uint32_t i = 0; i < c.overloads; ++i)
      want.push_back({main, f.def("App.put", 100 + 10 * i, 110 + 10 * i, K::InherentMethod), Confidence::Medium});
    f.call("put", 10);
    auto r = f.resolve(c.cap);
    if (c.edges) {
      expect_edges(r, want);
      EXPECT_TRUE(r.unresolved.empty());
    } else {
      expect_one_record(r, Reason::FanoutCapExceeded, c.overloads, main);
    }
  }
}

TEST(IntraFileOutcomes, CapZeroStillResolvesSingleCandidatesAndArityGroups) {
  File f("erlang");
  uint32_t main = f.def("m.main", 0, 100);
  uint32_t one = f.def("m.one", 100, 110, K::FreeFunction, "one() -> ok");
  uint32_t clause_a = f.def("m.foo", 110, 120, K::FreeFunction, "foo(A) -> A");
  f.def("m.foo", 120, 130, K::FreeFunction, "foo(B) -> B");
  f.call("one", 10);
  f.call("foo", 20).arity = 1;
  expect_edges(f.resolve(0), {{main, one, Confidence::High}, {main, clause_a, Confidence::High}});
}

// --- The candidate rules --------------------------------------------------

TEST(IntraFileRules, PythonNearestScope) {
  // def util(): ...            [0, 20)
  // def outer():               [20, 100)
  //     def util(): ...        [30, 50)
  //     util()                 byte 60
  // def other():               [100, 150)
  //     util()                 byte 110
  File f;
  uint32_t util = f.def("a.util", 0, 20);
  uint32_t outer = f.def("a.outer", 20, 100);
  uint32_t inner_util = f.def("a.outer.util", 30, 50);
  uint32_t other = f.def("a.other", 100, 150);
  f.call("util", 60);
  f.call("util", 110);
  f.call("util", 40);  // inside the inner util itself: its own scope is outer
  expect_edges(f.resolve(), {{outer, inner_util, Confidence::High},
                             {other, util, Confidence::High},
                             {inner_util, inner_util, Confidence::High}});
}

TEST(IntraFileRules, PythonScopeRuleCases) {
  // f [0,100) defines util [10,20) and g [30,90), which defines util [40,50);
  // h [100,200) defines util [110,120); a module-level util [200,210) when
  // asked for.
  struct Case {
    const char* what;
    bool module_level;
    uint32_t site;
    std::optional<std::pair<uint32_t, uint32_t>> edge;  // (src, dst) positions
    Reason reason = Reason::AmbiguousInFile;
    std::optional<uint32_t> src = std::nullopt;
    uint32_t file_local = 0;
  };
  const Case cases[] = {
      {"the innermost of two visible scopes wins", false, 60, std::pair{2u, 3u}},
      {"a scope that does not hold the site is not visible", false, 25, std::pair{0u, 1u}},
      {"a visible nested definition beats module level", true, 95, std::pair{0u, 1u}},
      {"another function's definition", false, 150, std::pair{4u, 5u}},
      {"inside the definition itself", false, 15, std::pair{1u, 1u}},
      {"module level sees only module level", true, 250, std::nullopt, Reason::NoEnclosingCallable},
      {"nothing visible: the list stays", false, 250, std::nullopt, Reason::AmbiguousInFile,
       std::nullopt, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    File f;
    f.def("m.f", 0, 100);
    f.def("m.f.util", 10, 20);
    f.def("m.f.g", 30, 90);
    f.def("m.f.g.util", 40, 50);
    f.def("m.h", 100, 200);
    f.def("m.h.util", 110, 120);
    if (c.module_level) f.def("m.util", 200, 210);
    f.call("util", c.site);
    auto r = f.resolve();
    if (c.edge) {
      expect_edges(r, {{c.edge->first, c.edge->second, Confidence::High}});
      EXPECT_TRUE(r.unresolved.empty());
    } else {
      expect_one_record(r, c.reason, 0, c.src, c.file_local);
    }
  }
}

TEST(IntraFileRules, PythonNestedScopesInvisibleFromTheSite) {
  // a [0,50) holds util [10,20); b [50,100) holds util [60,70); c [100,150)
  // calls util() at 120: neither definition is visible, so both stay.
  for (bool module_level : {false, true}) {
    SCOPED_TRACE(module_level);
    File f;
    f.def("m.a", 0, 50);
    f.def("m.a.util", 10, 20);
    f.def("m.b", 50, 100);
    f.def("m.b.util", 60, 70);
    uint32_t c = f.def("m.c", 100, 150);
    std::optional<uint32_t> top;
    if (module_level) top = f.def("m.util", 150, 160);
    f.call("util", 120);
    auto r = f.resolve();
    if (module_level) {
      expect_edges(r, {{c, *top, Confidence::High}});
    } else {
      expect_one_record(r, Reason::AmbiguousInFile, 0, c, 2);
    }
  }
}

TEST(IntraFileRules, PythonTwoModuleLevelDefinitionsAreAmbiguous) {
  File f;
  uint32_t main = f.def("m.main", 0, 100);
  f.def("m.twice", 100, 110);
  f.def("m.twice", 110, 120);
  f.call("twice", 10);
  expect_one_record(f.resolve(), Reason::AmbiguousInFile, 0, main, 2);
}

TEST(IntraFileRules, BareCallMemberRule) {
  // A bare make() beside the methods A::make and B::make: dropped where a
  // bare call cannot reach a method, kept (and ambiguous) elsewhere.
  struct Case {
    const char* language;
    uint32_t dropped;
  } cases[] = {
      {"python", 2}, {"rust", 2}, {"go", 2}, {"php", 2}, {"javascript", 2}, {"typescript", 2},
      {"c", 0},      {"kotlin", 0}, {"java", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    File f(c.language);
    uint32_t main = f.def("m::main", 0, 100);
    f.def("A::make", 100, 110, K::InherentMethod);
    f.def("B::make", 110, 120, K::Constructor);
    f.call("make", 10);
    if (c.dropped) {
      expect_one_record(f.resolve(), Reason::NotInScopeForBareCall, c.dropped, main);
    } else {
      expect_one_record(f.resolve(), Reason::AmbiguousInFile, 0, main, 2);
    }
  }
  // One method only: python drops it, c reaches it.
  File py("python");
  uint32_t py_main = py.def("m.main", 0, 100);
  py.def("m.C.frobnicate", 100, 110, K::InherentMethod);
  py.call("frobnicate", 10);
  expect_one_record(py.resolve(), Reason::NotInScopeForBareCall, 1, py_main);
  File c("c");
  uint32_t main = c.def("main", 0, 100);
  uint32_t m = c.def("S::make", 100, 110, K::InherentMethod);
  c.call("make", 10);
  expect_edges(c.resolve(), {{main, m, Confidence::High}});
}

TEST(IntraFileRules, MemberRuleKeepsFunctionsBesideDroppedMethods) {
  File f("python");
  uint32_t main = f.def("m.main", 0, 100);
  f.def("m.C.run", 100, 110, K::InherentMethod);
  uint32_t run = f.def("m.run", 110, 120);
  f.call("run", 10);
  auto r = f.resolve();
  expect_edges(r, {{main, run, Confidence::High}});
  EXPECT_TRUE(r.unresolved.empty());
}

// A bare call of a parameter calls what the caller was handed: a callable
// of the same name beside it is no candidate. The parameter's name is read
// where each language writes it; in java a bare call never names a variable.
TEST(IntraFileRules, ParameterHidesTheCallablesOfItsName) {
  struct Case {
    const char* language;
    const char* signature;
    const char* callee;
    bool hidden;
  } cases[] = {
      {"python", "def apply(f, x)", "f", true},
      {"python", "def apply(g, x)", "f", false},
      {"python", "def apply(self, *fs, f: Callable = None, **kw)", "f", true},
      {"python", "def apply(self, *f)", "f", true},
      {"python", "def apply(x=f)", "f", false},
      {"typescript", "function apply(f?: (x: number) => number, x = 1)", "f", true},
      {"rust", "fn apply(f: impl Fn(i32) -> i32, mut x: i32) -> i32", "f", true},
      {"cpp", "int apply(std::function<int(int)> f, int x)", "f", true},
      {"c", "int apply(int (*f)(int), int x)", "f", true},
      {"c", "int apply(struct f *p)", "f", false},
      {"go", "func apply(f func(int) int, x int) int", "f", true},
      {"go", "func apply(x f) int", "f", false},
      {"java", "int apply(Function f, int x)", "f", false},
      {"kotlin", "fun apply(@Suppress(\"x\") f: (Int) -> Int, x: Int): Int", "f", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + ": " + c.signature);
    File f(c.language);
    uint32_t target = f.def("m.f", 0, 10);
    uint32_t apply = f.def("m.apply", 20, 100, K::FreeFunction, c.signature);
    f.call(c.callee, 50);
    f.call(c.callee, 60, "m");  // a call with a receiver is no call of the parameter
    auto r = f.resolve();
    if (c.hidden) {
      expect_edges(r, {{apply, target, Confidence::High}});
      EXPECT_EQ(r.edges[0].site_byte, 60u);
      ASSERT_EQ(r.unresolved.size(), 1u);
      EXPECT_EQ(r.unresolved[0].reason.kind, Reason::NoCandidateInFile);
      EXPECT_EQ(r.unresolved[0].src, id_at(apply));
      EXPECT_EQ(r.unresolved[0].site_byte, 50u);
    } else {
      expect_edges(r, {{apply, target, Confidence::High}, {apply, target, Confidence::High}});
      EXPECT_TRUE(r.unresolved.empty());
    }
  }
}

// Annotated hints are read from a copy with the annotations taken out: the
// names of every callable read before must stay right when sites ask again
// after later hints were read.
TEST(IntraFileRules, AnnotatedParameterNamesStayReadable) {
  constexpr uint32_t kHolders = 12;
  File f("kotlin");
  std::vector<uint32_t> target, holder;
  for (uint32_t k = 0; k < kHolders; ++k) target.push_back(f.def("m.f" + std::to_string(k), 10 * k, 10 * k + 5));
  for (uint32_t k = 0; k < kHolders; ++k) {
    const std::string p = "f" + std::to_string(k);
    holder.push_back(f.def("m.g" + std::to_string(k), 1000 + 100 * k, 1090 + 100 * k, K::FreeFunction,
                           "fun g" + std::to_string(k) + "(@Suppress(\"x\") " + p + ": (Int) -> Int, x: Int)"));
  }
  // Each holder calls its own parameter (hidden) and the next holder's
  // (an edge), first in order, then again in reverse order.
  for (int pass = 0; pass < 2; ++pass)
    for (uint32_t i = 0; i < kHolders; ++i) {
      const uint32_t k = pass == 0 ? i : kHolders - 1 - i;
      const uint32_t at = 1000 + 100 * k + 10 + 40 * pass;
      f.call("f" + std::to_string(k), at);
      f.call("f" + std::to_string((k + 1) % kHolders), at + 1);
    }
  auto r = f.resolve();
  ASSERT_EQ(r.edges.size(), 2 * kHolders);
  ASSERT_EQ(r.unresolved.size(), 2 * kHolders);
  for (size_t i = 0; i < r.edges.size(); ++i) {
    const uint32_t k = (r.edges[i].site_byte - 1000) / 100;
    EXPECT_EQ(r.edges[i].src, id_at(holder[k]));
    EXPECT_EQ(r.edges[i].dst, id_at(target[(k + 1) % kHolders]));
  }
  for (const AuditUnresolvedCall& u : r.unresolved) {
    const uint32_t k = (u.site_byte - 1000) / 100;
    EXPECT_EQ(u.name, "f" + std::to_string(k));
    EXPECT_EQ(u.src, id_at(holder[k]));
    EXPECT_EQ(u.reason.kind, Reason::NoCandidateInFile);
  }
}

// A parameter of any callable around the call hides the callables of its
// name, however deep the nesting; one of a callable beside it does not.
TEST(IntraFileRules, ParameterOfAnEnclosingCallableHidesItsName) {
  File f("javascript");
  uint32_t target = f.def("cb", 0, 10);
  uint32_t outer = f.def("outer", 20, 200, K::FreeFunction, "function outer(cb)");
  uint32_t inner = f.def("inner", 40, 100, K::FreeFunction, "function inner()");
  uint32_t arrow = f.def("g", 110, 150, K::FreeFunction, "g = x => cb(x)");
  uint32_t sibling = f.def("k", 300, 400, K::FreeFunction, "function k()");
  f.def("other", 500, 600, K::FreeFunction, "function other(cb)");
  f.call("cb", 60);   // in inner: outer's parameter
  f.call("cb", 120);  // in the arrow inside outer
  f.call("cb", 350);  // in k, which nothing around hands a cb
  auto r = f.resolve();
  expect_edges(r, {{sibling, target, Confidence::High}});
  ASSERT_EQ(r.unresolved.size(), 2u);
  EXPECT_EQ(r.unresolved[0].src, id_at(inner));
  EXPECT_EQ(r.unresolved[1].src, id_at(arrow));
  for (const AuditUnresolvedCall& u : r.unresolved) EXPECT_EQ(u.reason.kind, Reason::NoCandidateInFile);
  (void)outer;
}

// Nesting as deep as input likes costs one table per file, not a walk up
// the callables around every site: every level declares a parameter and
// holds a call of the outermost one's.
TEST(IntraFileRules, DeepNestingOfParametersStaysLinear) {
  constexpr uint32_t kDepth = 50000;
  File f("python");
  uint32_t target = f.def("m.f", 0, 5);
  for (uint32_t k = 0; k < kDepth; ++k) {
    const std::string p = k == 0 ? "f" : "p" + std::to_string(k);
    f.def("m.d" + std::to_string(k), 10 + k, 10 + 2 * kDepth - k, K::FreeFunction,
          "def d" + std::to_string(k) + "(" + p + ")");
  }
  for (uint32_t k = 0; k < kDepth; ++k) f.call("f", 10 + k);
  f.call("f", 10 + 2 * kDepth + 5);  // after them all: the function
  auto r = f.resolve();
  EXPECT_TRUE(r.edges.empty());  // the last call has no enclosing callable
  ASSERT_EQ(r.unresolved.size(), kDepth + 1);
  EXPECT_EQ(r.unresolved.back().reason.kind, Reason::NoEnclosingCallable);
  for (uint32_t k = 0; k < kDepth; ++k) ASSERT_EQ(r.unresolved[k].reason.kind, Reason::NoCandidateInFile);
  (void)target;
}

// Where a lambda or an arrow function writes its parameters, and where a
// hint is no such function (the ordinary parameter list then applies).
TEST(IntraFileRules, LambdaParameterLists) {
  const IntraFileChoices python{.lambda_keyword = "lambda"};
  const IntraFileChoices arrows{.arrow_functions = true};
  struct Case {
    const IntraFileChoices* choices;
    std::string_view hint;
    std::optional<std::string_view> list;
  } cases[] = {
      {&python, "x = lambda x: x()", " x"},
      {&python, "x = lambda: g(a)", ""},
      {&python, "h = lambda a, b=(1, 2): a", " a, b=(1, 2)"},
      {&python, "def f(x=lambda y: y)", std::nullopt},
      {&python, "lambdas = lambda_of(x)", std::nullopt},
      {&arrows, "g = (cb) => cb()", "cb"},
      {&arrows, "h = cb => cb()", "cb"},
      {&arrows, "h = async\tcb\t=> cb()", "cb"},
      {&arrows, "k = (x: number): number => x", "x: number"},
      {&arrows, "k = (f = (a) => a, [y] = []) => f(y)", "f = (a) => a, [y] = []"},
      {&arrows, "function apply(f = () => 1) { return f(); }", std::nullopt},
      {&arrows, "m(cb: () => void): void", std::nullopt},
      {&arrows, "x = (a => a", std::nullopt},
      {&python, "g = (cb) => cb()", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hint);
    EXPECT_EQ(intra::lambda_parameter_list(c.hint, *c.choices), c.list);
  }
}

TEST(IntraFileRules, OverloadsFanOutOnlyInOverloadLanguages) {
  struct Case {
    const char* language;
    bool same_name;
    bool fans_out;
  } cases[] = {
      {"java", true, true},         {"java", false, false},      {"typescript", true, true},
      {"javascript", true, false},  {"python", true, false},     {"cpp", true, true},
      {"csharp", true, true},       {"go", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.language << (c.same_name ? " same" : " different"));
    File f(c.language);
    uint32_t main = f.def("main", 0, 100);
    uint32_t a = f.def("Box.put", 100, 110, K::FreeFunction);
    uint32_t b = f.def(c.same_name ? "Box.put" : "Bag.put", 110, 120, K::FreeFunction);
    f.call("put", 10);
    auto r = f.resolve();
    if (c.fans_out) {
      expect_edges(r, {{main, a, Confidence::Medium}, {main, b, Confidence::Medium}});
    } else {
      expect_one_record(r, Reason::AmbiguousInFile, 0, main, 2);
    }
  }
}

TEST(IntraFileRules, CppBareCallPrefersTheCallersClass) {
  File f("cpp");
  uint32_t af = f.def("A::f", 0, 100, K::InherentMethod);
  uint32_t abar = f.def("A::bar", 100, 110, K::InherentMethod);
  f.def("B::bar", 110, 120, K::InherentMethod);
  uint32_t free_fn = f.def("free_fn", 200, 300);
  f.call("bar", 10);
  f.call("bar", 250);  // the caller has no owner: both stay
  auto r = f.resolve();
  expect_edges(r, {{af, abar, Confidence::High}});
  ASSERT_EQ(r.unresolved.size(), 1u);
  EXPECT_EQ(r.unresolved[0].src, id_at(free_fn));
  EXPECT_EQ(r.unresolved[0].reason.kind, Reason::AmbiguousInFile);

  File single("cpp");
  uint32_t f2 = single.def("A::f", 0, 100, K::InherentMethod);
  uint32_t bbar = single.def("B::bar", 100, 110, K::InherentMethod);
  single.call("bar", 10);
  expect_edges(single.resolve(), {{f2, bbar, Confidence::High}});
}

TEST(IntraFileRules, SelfReceivers) {
  for (const char* receiver : {"self", "Self", "this", "cls"}) {
    SCOPED_TRACE(receiver);
    File f("python");
    uint32_t m = f.def("mod.C.m", 0, 100, K::InherentMethod);
    uint32_t crun = f.def("mod.C.run", 100, 110, K::InherentMethod);
    f.def("mod.D.run", 110, 120, K::InherentMethod);
    f.call("run", 10, receiver);
    expect_edges(f.resolve(), {{m, crun, Confidence::High}});
  }
  // No candidate of the caller's class: the list stays.
  File f("python");
  uint32_t m = f.def("mod.C.m", 0, 100, K::InherentMethod);
  uint32_t drun = f.def("mod.D.run", 110, 120, K::InherentMethod);
  f.call("run", 10, "self");
  expect_edges(f.resolve(), {{m, drun, Confidence::High}});
}

TEST(IntraFileRules, OtherReceivers) {
  struct Case {
    const char* name;
    const char* receiver;
    std::optional<uint32_t> dst;  // position; none: no candidate
  } cases[] = {
      {"make", "Foo", 1u},  // the bare owner decides
      {"make", "Bar", 2u},
      {"make", "Baz", std::nullopt},
      {"method", "pkg", 3u},  // no owner matches: a path piece does
      {"method", "sub", 3u},
      {"method", "pkg.sub.Class.method", 3u},  // the whole name is the only "::" piece
      {"method", "pkg.sub", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.receiver);
    File f("rust");
    uint32_t main = f.def("main", 0, 100);
    f.def("Foo::make", 100, 110, K::InherentMethod);
    f.def("Bar::make", 110, 120, K::InherentMethod);
    f.def("pkg.sub.Class.method", 120, 130, K::InherentMethod);
    f.call(c.name, 10, c.receiver);
    auto r = f.resolve();
    if (c.dst) {
      expect_edges(r, {{main, *c.dst, Confidence::High}});
    } else {
      expect_one_record(r, Reason::NoCandidateInFile, 0, main);
    }
  }
}

// A call on self in a rust method reaches the type's inherent method before
// its trait implementations', whatever type arguments either writes; where
// only trait implementations of the type have the name, the file does not
// decide (the inherent method may lie in another file).
TEST(IntraFileRules, RustSelfCallsTakeTheTypesInherentMethodFirst) {
  {
    File f("rust");
    uint32_t inherent = f.def("g::List<E>::add_node", 0, 50, K::InherentMethod);
    uint32_t caller = f.def("g::<List<T> as Build>::add_node", 50, 100, K::TraitMethod);
    f.def("g::Build::add_node", 100, 120, K::TraitDefaultMethod);
    f.call("add_node", 60, "self");
    expect_edges(f.resolve(), {{caller, inherent, Confidence::High}});
  }
  {
    File f("rust");
    uint32_t caller = f.def("g::<List as Build>::add_node", 0, 100, K::TraitMethod);
    f.def("g::Other::add_node", 100, 120, K::InherentMethod);
    f.call("add_node", 60, "self");
    expect_one_record(f.resolve(), Reason::NoCandidateInFile, 0, caller);
  }
}

TEST(IntraFileRules, ReceiverMatchesTheBareOwnerWithoutTypeArguments) {
  File f("rust");
  uint32_t main = f.def("main", 0, 100);
  uint32_t push = f.def("a::Vec<T>::push", 100, 110, K::InherentMethod);
  f.def("b::Deque::push", 110, 120, K::InherentMethod);
  f.call("push", 10, "Vec");
  expect_edges(f.resolve(), {{main, push, Confidence::High}});
}

// Candidate selection read literally off the rules, one pass over all
// callables per site: the reference for the indexed tables below.
struct NaiveSelection {
  std::vector<uint32_t> list;
  uint32_t dropped = 0;
};

std::optional<std::string_view> naive_bare_owner(const CallableFact& c) {
  auto owner = owner_of(c.qualified_name);
  if (!owner) return std::nullopt;
  std::string_view bare = strip_type_args(*owner);
  if (bare.empty()) return std::nullopt;
  return bare;
}

NaiveSelection naive_select(const FileFacts& facts, const CallSite& site, uint32_t enclosing) {
  const auto& cs = facts.callables;
  const std::string& lang = facts.language;
  NaiveSelection out;
  for (uint32_t i = 0; i < cs.size(); ++i)
    if (cs[i].simple_name == site.name) out.list.push_back(i);
  auto keep_owner = [&](std::string_view owner) {
    std::vector<uint32_t> kept;
    for (uint32_t i : out.list)
      if (naive_bare_owner(cs[i]) == owner) kept.push_back(i);
    return kept;
  };
  std::optional<std::string_view> holder_owner;
  if (enclosing != intra::kNoCallable) holder_owner = naive_bare_owner(cs[enclosing]);
  if (site.receiver.empty()) {
    if (lang == "python" || lang == "rust" || lang == "go" || lang == "php" || lang == "javascript" ||
        lang == "typescript") {
      std::vector<uint32_t> kept;
      for (uint32_t i : out.list) {
        if (intra::is_member_kind(cs[i].kind)) {
          ++out.dropped;
        } else {
          kept.push_back(i);
        }
      }
      out.list = kept;
    }
    if (lang == "python" && out.list.size() >= 2) {
      std::vector<std::pair<uint32_t, uint64_t>> yielded;  // (candidate, key)
      for (uint32_t i : out.list) {
        uint32_t scope = naive_scope(cs, i);
        if (scope == intra::kNoCallable) {
          yielded.emplace_back(i, 4294967295u);
        } else if (cs[scope].start_byte <= site.site_byte && site.site_byte < cs[scope].end_byte) {
          yielded.emplace_back(i, cs[scope].end_byte - cs[scope].start_byte);
        }
      }
      if (!yielded.empty()) {
        uint64_t best = yielded.front().second;
        for (const auto& y : yielded) best = std::min(best, y.second);
        out.list.clear();
        for (const auto& y : yielded)
          if (y.second == best) out.list.push_back(y.first);
      }
    }
    // A function outside every class, or of a namespace, calls no class's
    // method bare: the classes are the owners of a constructor, a
    // destructor, bases, fields, or a member written under the owner's
    // name. A member of a scope the caller is named under stays.
    auto is_class = [&](std::string_view owner) {
      for (const CallableFact& c : cs) {
        if (naive_bare_owner(c) != owner) continue;
        if (c.kind == K::Constructor || c.kind == K::Destructor || !c.owner_bases.empty() ||
            c.signature_hint.find(std::string(owner) + "::" + c.simple_name + "(") != std::string::npos)
          return true;
      }
      for (const FieldTypeRecord& f : facts.field_types)
        if (f.owner == owner) return true;
      return false;
    };
    // A body written after its name alone is a macro's, one written under
    // its owner's name a member's: its class is unknown.
    const bool macro_body = enclosing != intra::kNoCallable &&
                            (cs[enclosing].signature_hint.starts_with(cs[enclosing].simple_name + "(") ||
                             cs[enclosing].signature_hint.find("::" + cs[enclosing].simple_name + "(") !=
                                 std::string::npos);
    const bool of_no_class =
        enclosing != intra::kNoCallable && !macro_body &&
        (cs[enclosing].kind == K::FreeFunction ||
         (cs[enclosing].kind == K::InherentMethod && naive_bare_owner(cs[enclosing]) &&
          !is_class(*naive_bare_owner(cs[enclosing]))));
    if (lang == "cpp" && of_no_class) {
      std::vector<std::string> around;
      for (std::string q = cs[enclosing].qualified_name; q.find("::") != std::string::npos;) {
        q = q.substr(0, q.rfind("::"));
        around.push_back(q.find("::") == std::string::npos ? q : q.substr(q.rfind("::") + 2));
      }
      std::vector<uint32_t> kept;
      for (uint32_t i : out.list) {
        const std::optional<std::string_view> owner = naive_bare_owner(cs[i]);
        if (!(owner && intra::is_member_kind(cs[i].kind) && cs[i].kind != K::Constructor && is_class(*owner) &&
              std::find(around.begin(), around.end(), *owner) == around.end()))
          kept.push_back(i);
      }
      out.list = kept;
    }
    // C++ and Java look in the caller's own class first; in Java only where
    // one of its methods takes the call's arguments (a base's overload is
    // not hidden).
    if ((lang == "cpp" || lang == "java") && out.list.size() >= 2 && holder_owner) {
      auto kept = keep_owner(*holder_owner);
      const LanguageSpec& spec = spec_or_default(lang);
      const bool takes = std::any_of(kept.begin(), kept.end(), [&](uint32_t i) {
        return may_take(spec, site.arity, cs[i].simple_name, cs[i].signature_hint);
      });
      if (!kept.empty() && takes) out.list = kept;
    }
    return out;
  }
  if (site.receiver == "self" || site.receiver == "Self" || site.receiver == "this" || site.receiver == "cls") {
    // Rust: the methods of the caller's own type, its inherent ones alone
    // (none when only its trait implementations have the name); a trait's
    // own methods are no type's.
    std::optional<std::string_view> type;
    if (lang == "rust" && enclosing != intra::kNoCallable && cs[enclosing].kind != K::TraitDefaultMethod)
      type = rust_self_type(cs[enclosing].qualified_name);
    std::vector<uint32_t> inherent;
    bool trait_impls = false;
    for (uint32_t i : out.list) {
      if (!type || rust_self_type(cs[i].qualified_name) != type || cs[i].kind == K::TraitDefaultMethod) continue;
      if (is_rust_trait_impl(cs[i].qualified_name)) trait_impls = true;
      else inherent.push_back(i);
    }
    if (!inherent.empty() || trait_impls) {
      out.list = inherent;
      return out;
    }
    if (holder_owner) {
      auto kept = keep_owner(*holder_owner);
      if (!kept.empty()) out.list = kept;
    }
    return out;
  }
  auto kept = keep_owner(site.receiver);
  // A path through a type parameter, or a value of one: a method written
  // for a type of its spelling leaves the call to the run, unless the
  // caller is written for the parameter itself.
  if (site.type_parameter_receiver && enclosing != intra::kNoCallable &&
      rust_self_type(cs[enclosing].qualified_name) != site.receiver && !kept.empty()) {
    out.list.clear();
    return out;
  }
  if (kept.empty()) {
    for (uint32_t i : out.list)
      if (has_path_segment(site.receiver, cs[i])) kept.push_back(i);
  }
  out.list = kept;
  return out;
}

// The several-candidates rule read literally: (kind, members) with kind 0
// ambiguous, 1 one arity group, 2 a fan-out list.
std::pair<int, std::vector<uint32_t>> naive_several(const FileFacts& facts, std::vector<uint32_t> cands,
                                                    const CallSite& site) {
  const auto& cs = facts.callables;
  const std::string& lang = facts.language;
  const std::vector<std::string> overload = {"cpp",  "java",   "scala",   "swift",   "julia",
                                             "erlang", "elixir", "csharp", "kotlin", "groovy",
                                             "fsharp", "haskell", "solidity", "typescript"};
  if (std::find(overload.begin(), overload.end(), lang) == overload.end()) return {0, {}};
  for (uint32_t c : cands)
    if (cs[c].qualified_name != cs[cands.front()].qualified_name) return {0, {}};
  if (lang != "erlang" && lang != "elixir" && lang != "haskell") return {2, cands};
  std::vector<uint32_t> kept;
  if (site.arity) {
    for (uint32_t c : cands)
      if (signature_arity(lang, cs[c]) == site.arity) kept.push_back(c);
  }
  if (kept.empty()) kept = cands;
  std::vector<std::pair<std::optional<uint32_t>, uint32_t>> groups;
  for (uint32_t c : kept) {
    auto arity = signature_arity(lang, cs[c]);
    auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return x.first == arity; });
    if (g == groups.end()) {
      groups.emplace_back(arity, c);
    } else if (cs[c].start_byte < cs[g->second].start_byte) {
      g->second = c;
    }
  }
  if (groups.size() == 1) return {1, {groups.front().second}};
  std::vector<uint32_t> reps;
  for (const auto& g : groups) reps.push_back(g.second);
  std::stable_sort(reps.begin(), reps.end(),
                   [&](uint32_t a, uint32_t b) { return cs[a].start_byte < cs[b].start_byte; });
  return {2, reps};
}

// Random files with few names, so that some names have more namesakes than
// a list that is scanned and others fewer; nested and overlapping spans,
// every kind, owners with type arguments and trait casts, receivers that
// match owners, path pieces, both or neither, and clauses of several
// arities. Each site's selection, and for two or more candidates inside a
// callable the several-candidates outcome, must be what the rules say.
TEST(IntraFileRules, SelectionAgreesWithTheRulesOnRandomFiles) {
  const char* languages[] = {"python", "cpp", "rust", "java", "c", "erlang", "typescript"};
  const char* signatures[] = {"", "(a)", "(a, b)", "()", " -> x"};
  const char* names[] = {"run", "make", "get"};
  const char* owners[] = {"A", "B", "Vec<T>", "<T as Tr>", "pkg.sub", "a::B"};
  const char* receivers[] = {"", "", "self", "this", "A", "B", "Vec", "pkg", "sub", "x", "T", "a::B"};
  std::mt19937 rng(4242);
  for (int round = 0; round < 300; ++round) {
    File f(languages[round % std::size(languages)]);
    const int n = 2 + static_cast<int>(rng() % (round % 3 == 0 ? 90 : 25));
    const uint32_t limit = 50 + rng() % 400;
    for (int i = 0; i < n; ++i) {
      uint32_t a = rng() % limit, b = rng() % limit;
      if (a > b) std::swap(a, b);
      std::string name = names[rng() % std::size(names)];
      std::string qualified;
      switch (rng() % 4) {
        case 0:
          qualified = "m." + name;
          break;
        case 1:
          qualified = std::string(owners[rng() % std::size(owners)]) + "::" + name;
          break;
        case 2:
          qualified = "m." + std::string(owners[rng() % std::size(owners)]) + "." + name;
          break;
        default:
          qualified = "m.outer" + std::to_string(rng() % 4) + "." + name;
      }
      CallableFact c;
      c.simple_name = name;
      c.qualified_name = qualified;
      c.start_byte = a;
      c.end_byte = b;
      c.kind = static_cast<CallableFactKind>(rng() % 12);
      c.signature_hint = name + signatures[rng() % std::size(signatures)];
      auto pos = static_cast<uint32_t>(f.facts.callables.size());
      f.facts.callables.push_back(c);
      f.ids.set(FilePositionKey{FileId{kFile}, pos}, id_at(pos));
    }
    const int sites = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < sites; ++i) {
      CallSite& site =
          f.call(names[rng() % std::size(names)], rng() % limit, receivers[rng() % std::size(receivers)]);
      if (rng() % 2) site.arity = rng() % 3;
    }
    f.call("absent", 0);

    const auto enclosing = intra::enclosing_callables(f.facts.callables, f.facts.calls);
    intra::CandidateRules rules(f.facts, enclosing);
    for (size_t i = 0; i < f.facts.calls.size(); ++i) {
      const CallSite& site = f.facts.calls[i];
      NaiveSelection want = naive_select(f.facts, site, enclosing[i]);
      intra::Selection got = rules.select(i);
      std::vector<uint32_t> got_list(got.list.begin(), got.list.end());
      ASSERT_EQ(got_list, want.list) << "round " << round << " site " << i << " " << site.receiver << "."
                                     << site.name;
      ASSERT_EQ(got.dropped_members, want.dropped) << "round " << round << " site " << i;
      if (got.size() < 2 || enclosing[i] == intra::kNoCallable) continue;
      const auto [kind, members] = naive_several(f.facts, want.list, site);
      // Twice: the second answer may come from what the rules remembered.
      for (int pass = 0; pass < 2; ++pass) {
        intra::SeveralOutcome outcome = rules.several(got, site);
        ASSERT_EQ(static_cast<int>(outcome.kind), kind) << "round " << round << " site " << i;
        if (outcome.kind == intra::SeveralOutcome::Kind::ArityGroup) {
          EXPECT_EQ(std::vector<uint32_t>{outcome.single}, members) << "round " << round << " site " << i;
        } else if (outcome.kind == intra::SeveralOutcome::Kind::Fanout) {
          EXPECT_EQ(std::vector<uint32_t>(outcome.fanout.begin(), outcome.fanout.end()), members)
              << "round " << round << " site " << i;
        }
      }
    }
  }
}

TEST(IntraFileRules, ErlangArityGroups) {
  // foo/1 at [200,210), foo/2 at [100,110) and [150,160): the two groups'
  // representatives are the earliest clauses.
  auto make = [] {
    File f("erlang");
    f.def("m.main", 0, 100);
    f.def("m.foo", 150, 160, K::FreeFunction, "foo(A, B) -> a");
    f.def("m.foo", 200, 210, K::FreeFunction, "foo(X) -> x");
    f.def("m.foo", 100, 110, K::FreeFunction, "foo(C, D) -> c");
    return f;
  };
  {
    File f = make();
    f.call("foo", 10).arity = 2;
    expect_edges(f.resolve(), {{0, 3, Confidence::High}});
  }
  {
    File f = make();
    f.call("foo", 10);  // no arity: two groups, fanned out by start byte
    expect_edges(f.resolve(), {{0, 3, Confidence::Medium}, {0, 2, Confidence::Medium}});
  }
  {
    File f = make();
    f.call("foo", 10).arity = 5;  // no clause of that arity: all groups stay
    expect_edges(f.resolve(), {{0, 3, Confidence::Medium}, {0, 2, Confidence::Medium}});
  }
  {
    File f = make();
    f.call("foo", 10).arity = 1;
    f.call("foo", 20).arity = 1;  // answered from the memo, same result
    expect_edges(f.resolve(), {{0, 2, Confidence::High}, {0, 2, Confidence::High}});
  }
  {
    // haskell: every signature has arity 0, so clauses form one group.
    File f("haskell");
    uint32_t main = f.def("M.main", 0, 100);
    f.def("M.go", 150, 160, K::FreeFunction, "go (x:xs) = x");
    uint32_t first = f.def("M.go", 120, 130, K::FreeFunction, "go [] = 0");
    f.call("go", 10);
    expect_edges(f.resolve(), {{main, first, Confidence::High}});
  }
}

TEST(IntraFileRules, SignatureArity) {
  struct Case {
    const char* name;
    const char* hint;
    std::optional<uint32_t> want;
  } cases[] = {
      {"foo", "foo(a, b)", 2},
      {"foo", "foo()", 0},
      {"foo", "foo( )", 0},
      {"foo", "foo(x)", 1},
      {"foo", "foo([a, b], c)", 2},
      {"foo", "foo(bar(a, b))", 1},
      {"foo", "foo(,)", 0},
      {"foo", "foo -> ok", 0},
      {"foo", "foo(a", std::nullopt},
      {"foo", "xfoo(a)", std::nullopt},
      {"foo", "foo_bar(a)", std::nullopt},
      {"foo", "def foo", 0},
      {"foo", "foo!(a)", 0u},                     // '!' after the name ends the word
      {"foo", "!foo(a)", std::nullopt},           // '!' before the name is a word character
      {"foo", "?foo(a, b) foo(c)", 1},           // the first whole-word occurrence counts
      {"foo", "\xc3\xa9" "foo(a) foo(a, b)", 2},   // é is alphabetic
      {"foo", "foo\xc3\xa9(a) foo(a, b)", 2},
      {"foo", "foo(\xe2\x80\x83)", 0},             // an em space is white space
      {"foo", "foo({a, b})", 1},
      {"bar", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hint);
    CallableFact f;
    f.simple_name = c.name;
    f.signature_hint = c.hint;
    EXPECT_EQ(signature_arity("erlang", f), c.want);
  }
  CallableFact h;
  h.simple_name = "foo";
  h.signature_hint = "foo(a, b)";
  EXPECT_EQ(signature_arity("haskell", h), 0u);
}

TEST(IntraFileRules, HasPathSegment) {
  struct Case {
    const char* name;
    const char* qualified;
    bool want;
  } cases[] = {
      {"a", "a::b.c", true},   {"b.c", "a::b.c", true}, {"a::b", "a::b.c", true}, {"c", "a::b.c", true},
      {"b", "a::b.c", false},  {"x", "x", true},        {"", "a::", true},        {"", "a.", true},
      {"Class", "pkg.sub.Class.method", true},          {"pkg.sub", "pkg.sub.Class.method", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.qualified);
    CallableFact f;
    f.qualified_name = c.qualified;
    EXPECT_EQ(has_path_segment(c.name, f), c.want) << c.name;
  }
}

// --- The per-file job -----------------------------------------------------

TEST(IntraFileJob, SortsTheUnresolvedRecords) {
  File f("python");
  uint32_t main = f.def("m.main", 0, 100);
  f.def("m.C.frobnicate", 100, 110, K::InherentMethod);
  ImportRecord np;
  np.kind = ImportKind::Import;
  np.target = "numpy";
  np.alias = "np";
  f.facts.imports.push_back(np);
  f.call("print", 10);                      // builtin
  f.call("norm", 20, "np.linalg");          // aliased third-party module
  f.call("frobnicate", 30);                 // a project name: stays
  f.call("main", 40);                       // resolved
  StringSet known = {"main", "frobnicate", "C"};
  IntraFileOutcome out = resolve_file_intra_job(f.facts, f.ids, 5, known);
  expect_edges(IntraFileResolution{out.edges, {}}, {{main, main, Confidence::High}});
  ASSERT_EQ(out.stdlib.size(), 1u);
  EXPECT_EQ(out.stdlib[0].name, "print");
  EXPECT_EQ(out.stdlib[0].name_screen_applied, "stdlib");
  EXPECT_EQ(out.stdlib[0].reason.kind, Reason::NoCandidateInFile);
  ASSERT_EQ(out.external.size(), 1u);
  EXPECT_EQ(out.external[0].name, "norm");
  EXPECT_EQ(out.external[0].receiver_hint, "np.linalg");
  EXPECT_EQ(out.external[0].name_screen_applied, "external");
  // Every record shares the one text of its screen; none allocates a copy.
  EXPECT_TRUE(out.stdlib[0].name_screen_applied->is_shared());
  EXPECT_TRUE(out.external[0].name_screen_applied->is_shared());
  ASSERT_EQ(out.unresolved.size(), 1u);
  EXPECT_EQ(out.unresolved[0].name, "frobnicate");
  EXPECT_EQ(out.unresolved[0].reason, UnresolvedReason::with_count(Reason::NotInScopeForBareCall, 1));
  EXPECT_FALSE(out.unresolved[0].name_screen_applied.has_value());
}

// The job sorts each record as it is made; the lists must be exactly what
// resolving first and classifying the whole list afterwards gives.
TEST(IntraFileJob, SameListsAsResolvingThenClassifying) {
  File f("python");
  f.def("m.main", 0, 200);
  f.def("m.C.run", 200, 300, K::InherentMethod);
  f.def("m.twin", 300, 310);
  f.def("m.twin", 310, 320);
  ImportRecord from;
  from.kind = ImportKind::FromImport;
  from.target = "os.path";
  from.alias = "join, exists as there";
  f.facts.imports.push_back(from);
  f.call("print", 10);                  // stdlib
  f.call("run", 20);                    // member dropped: a project name, stays
  f.call("twin", 30);                   // ambiguous, stays
  f.call("there", 40);                  // imported from a standard module
  f.call("fetch", 50, "requests");      // external
  f.call("helper", 60, "self");         // not a project name: external
  f.call("main", 70);                   // edge
  f.call("len", 250);                   // stdlib, inside C.run
  f.call("run", 260, "self");           // edge
  f.call("twin", 400);                  // module level, ambiguous
  f.call("print", 410, "\x01value-ref");
  StringSet known = {"main", "run", "C", "twin"};

  IntraFileOutcome job = resolve_file_intra_job(f.facts, f.ids, 5, known);
  IntraFileResolution plain = f.resolve();
  ImportAliasMap aliases;
  aliases.emplace(FileId{kFile}, build_import_aliases(f.facts));
  ExternalSplit split = classify_external_calls(plain.unresolved, known, stdlib_names_for("python"), &aliases);
  EXPECT_EQ(job.language, "python");
  EXPECT_EQ(job.file, FileId{kFile});
  EXPECT_EQ(job.edges, plain.edges);
  EXPECT_EQ(job.unresolved, split.unresolved);
  EXPECT_EQ(job.stdlib, split.stdlib);
  EXPECT_EQ(job.external, split.external);
  EXPECT_EQ(job.edges.size(), 2u);
  EXPECT_EQ(job.unresolved.size(), 3u);
  EXPECT_EQ(job.stdlib.size(), 3u);
  EXPECT_EQ(job.external.size(), 2u);
}

// A file asks for the class of the same call many times over; each answer
// must be the one the call alone gives, whatever came before it: repeated
// pairs, pairs that split the same letters differently between name and
// receiver, names and receivers that differ in their last byte only, and
// more distinct pairs than a small table holds.
TEST(IntraFileJob, RepeatedCallsSortedAsEachAlone) {
  File f("python");
  f.def("m.main", 0, 100000);
  f.def("m.Known.run", 100000, 100010, K::InherentMethod);
  f.facts.imports.push_back(ImportRecord{.kind = ImportKind::Import, .target = "numpy", .alias = "np"});
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"print", ""},         {"print", "self"},      {"run", ""},         {"run", "self"},
      {"run", "Known"},      {"sum", "np"},          {"ab", "c"},         {"a", "bc"},
      {"bc", "a"},           {"abcdefgh1", "os"},    {"abcdefgh2", "os"}, {"join", "os.path"},
      {"join", "os.patH"},   {"len", ""},            {"Known", ""},       {"get", "requests"},
      {"abcdefghijklmnop", "q"}, {"abcdefghijklmno", "pq"}, {"", ""},     {"x", ""},
  };
  uint32_t byte = 10;
  for (int round = 0; round < 3; ++round)
    for (const auto& [name, receiver] : pairs) f.call(name, byte += 10, receiver);
  for (int i = 0; i < 300; ++i) {
    f.call("fn" + std::to_string(i), byte += 10, i % 2 ? "mod" + std::to_string(i % 7) : "");
    f.call("print", byte += 10, i % 3 ? "" : "np");
  }
  StringSet known = {"main", "run", "Known"};

  IntraFileOutcome job = resolve_file_intra_job(f.facts, f.ids, 5, known);
  IntraFileResolution plain = f.resolve();
  ImportAliasMap aliases;
  aliases.emplace(FileId{kFile}, build_import_aliases(f.facts));
  ExternalSplit split = classify_external_calls(plain.unresolved, known, stdlib_names_for("python"), &aliases);
  EXPECT_EQ(job.unresolved, split.unresolved);
  EXPECT_EQ(job.stdlib, split.stdlib);
  EXPECT_EQ(job.external, split.external);
  EXPECT_FALSE(job.stdlib.empty());
  EXPECT_FALSE(job.external.empty());
  EXPECT_FALSE(job.unresolved.empty());
}

// The enclosing callables the graph build hands over are the job's own
// answer: given, they change nothing; given for other sites (a list of
// another length), they are not used; and a list that fits is read as it is.
TEST(IntraFileJob, GivenEnclosingCallables) {
  File f("python");
  uint32_t main = f.def("m.main", 0, 200);
  uint32_t run = f.def("m.C.run", 200, 300, K::InherentMethod);
  f.call("run", 20);           // a project name: stays
  f.call("main", 70);          // edge from main
  f.call("run", 260, "self");  // edge from C.run
  StringSet known = {"main", "run", "C"};
  const IntraFileOutcome own = resolve_file_intra_job(f.facts, f.ids, 5, known);
  expect_edges(IntraFileResolution{own.edges, {}}, {{main, main, Confidence::High}, {run, run, Confidence::High}});
  ASSERT_EQ(own.unresolved.size(), 1u);

  std::vector<uint32_t> given = intra::enclosing_callables(f.facts.callables, f.facts.calls);
  std::vector<uint32_t> longer = given;
  longer.push_back(main);
  for (const std::vector<uint32_t>* list : {&given, &longer}) {
    IntraFileOutcome job = resolve_file_intra_job(f.facts, f.ids, 5, known, list);
    EXPECT_EQ(job.edges, own.edges);
    EXPECT_EQ(job.unresolved, own.unresolved);
  }

  // Every site at module level, as a list that fits says: no edge has a
  // source, so none is made.
  std::vector<uint32_t> nowhere(f.facts.calls.size(), intra::kNoCallable);
  IntraFileOutcome job = resolve_file_intra_job(f.facts, f.ids, 5, known, &nowhere);
  EXPECT_TRUE(job.edges.empty());
  for (const AuditUnresolvedCall& u : job.unresolved) EXPECT_FALSE(u.src.has_value());
}

TEST(IntraFileJob, MissingCallableIdIsAnInvariant) {
  File f;
  f.def("m.a", 0, 100);
  f.call("a", 10);
  f.ids.clear();
  EXPECT_THROW(resolve_intra_file(f.facts, f.ids, 5), Panic);
}

// Thousands of callables and call sites: every outer function calls the
// helper it defines itself; self calls go to their own class. Each site must
// cost its own candidates, not a pass over the file.
TEST(IntraFileScale, ManyNamesakesResolveToTheirOwnScope) {
  File f("python");
  const uint32_t n = 20000;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t base = i * 100;
    f.def("m.outer" + std::to_string(i), base, base + 100);
    f.def("m.outer" + std::to_string(i) + ".helper", base + 10, base + 20);
    f.def("m.C" + std::to_string(i) + ".run", base + 60, base + 90, K::InherentMethod);
    f.call("helper", base + 50);
    f.call("run", base + 70, "self");
  }
  auto r = f.resolve();
  ASSERT_EQ(r.edges.size(), 2 * n);
  EXPECT_TRUE(r.unresolved.empty());
  for (uint32_t i = 0; i < n; i += 997) {
    const CallEdge& helper = r.edges[2 * i];
    EXPECT_EQ(helper.src, id_at(3 * i));
    EXPECT_EQ(helper.dst, id_at(3 * i + 1));
    const CallEdge& run = r.edges[2 * i + 1];
    EXPECT_EQ(run.src, id_at(3 * i + 2));
    EXPECT_EQ(run.dst, id_at(3 * i + 2));
  }
}

}  // namespace
}  // namespace vux
