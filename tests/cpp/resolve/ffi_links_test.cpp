/*
 * Checks resolve_ffi, which joins callables across languages in three groups: assembly with
 * C-family code, kv rules with Python, and binding exports with same-named callables in the
 * languages their family reaches. Each test lays out files, definitions and raw calls in a
 * HandGraph and runs the linker with a fan-out cap. The returned edges and unresolved records are
 * then flattened by rows() and records() into tuples of names. Those lists keep the linker's
 * order, so a change of order fails a test even when the links are right. The last test covers the
 * case-blind set lookup.
 */
#include "resolve/ffi_links.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "hand_graph.h"

namespace vux {
namespace {

using testing::Def;
using testing::HandGraph;
constexpr auto Method = CallableFactKind::InherentMethod;

// (source, target, family, confidence, site byte) by name.
using Row = std::tuple<std::string, std::string, std::string, std::string, uint32_t>;

// Checks the fields that do not vary between links here and returns the ones that do, in edge
// order. A link from assembly might read {"copy_loop", "memcpy", "asm-c", "medium", 20}.
std::vector<Row> rows(const HandGraph& h, const LinkResult& r) {
  std::vector<Row> out;
  for (const CallEdge& e : r.edges) {
    EXPECT_EQ(e.via.kind, Via::Kind::Ffi);
    EXPECT_EQ(e.resolver, "ffi-linker");
    EXPECT_EQ(e.weight, 1u);
    out.emplace_back(h.name_of(e.src), h.name_of(e.dst), e.via.family, std::string(to_text(e.confidence)),
                     e.site_byte);
  }
  return out;
}

// (source or "-", name, reason, count or text) per record.
using Record = std::tuple<std::string, std::string, std::string, std::string>;

std::vector<Record> records(const HandGraph& h, const LinkResult& r) {
  std::vector<Record> out;
  for (const AuditUnresolvedCall& u : r.unresolved) {
    // Only the reason kind Other carries free text. For the rest, an empty count_field means the
    // reason has no count, and the detail stays empty so that a meaningless number is not
    // compared. A fan-out cap hit by two winners gives "2".
    std::string detail = u.reason.kind == UnresolvedReason::Kind::Other ? u.reason.text.str()
                         : u.reason.count_field().empty()              ? ""
                                                                       : std::to_string(u.reason.count);
    out.emplace_back(u.src ? h.name_of(*u.src) : "-", std::string(u.name.view()),
                     std::string(to_text(u.reason.kind)), detail);
  }
  return out;
}

// --- assembly and C ---

TEST(FfiLinks, AssemblyCallsReachCFunctionsByNameOrWithoutUnderscores) {
  HandGraph h;
  size_t s = h.file("copy.s", "asm");
  size_t c = h.file("lib.c", "c");
  // Both ends of the span are inclusive: the call at byte 80 belongs to this label and the one at
  // 90 does not.
  h.def(s, "copy_loop", {.start = 10, .end = 80});
  h.def(c, "memcpy");
  h.def(c, "helper");
  h.call(s, "memcpy", 20);
  h.call(s, "_memcpy", 30);
  // No C function has this exact name, so the leading underscores are dropped and helper is found.
  // The row carries the function's own name, not the text of the call.
  h.call(s, "__helper", 80);  // at the label's end byte: still inside
  h.call(s, "memcpy", 90);    // after the label: no enclosing callable, no record
  h.call(s, "unknown", 40);
  LinkResult r = resolve_ffi(h.graph, h.files, 5);
  EXPECT_EQ(rows(h, r), (std::vector<Row>{{"copy_loop", "memcpy", "asm-c", "medium", 20},
                                          {"copy_loop", "memcpy", "asm-c", "medium", 30},
                                          {"copy_loop", "helper", "asm-c", "medium", 80}}));
  // Neither the unknown name nor the call outside the label leaves a record. Unresolved kv calls
  // further down do leave one.
  EXPECT_TRUE(r.unresolved.empty());
}

TEST(FfiLinks, CCallsReachAssemblyLabelsOnly) {
  HandGraph h;
  size_t c = h.file("main.c", "c");
  size_t s = h.file("add.S", "asm");
  // C++ counts as C family too, so its calls may reach assembly labels, with the qualified name as
  // the source.
  size_t cc = h.file("util.cpp", "cpp");
  h.def(c, "start");
  h.def(c, "local_only");
  h.def(s, "fast_add");
  h.def(cc, "Util::go");
  h.call(c, "fast_add", 10);
  h.call(c, "_fast_add", 20);
  // A call from C to a C function is not a cross-language link, so it adds no row although the
  // name is known.
  h.call(c, "local_only", 30);
  h.call(cc, "fast_add", 5);
  LinkResult r = resolve_ffi(h.graph, h.files, 5);
  EXPECT_EQ(rows(h, r), (std::vector<Row>{{"start", "fast_add", "c-asm", "medium", 10},
                                          {"start", "fast_add", "c-asm", "medium", 20},
                                          {"Util::go", "fast_add", "c-asm", "medium", 5}}));
}

TEST(FfiLinks, NoLinkRepeatsAnEdgeOrItselfAtTheSameSite) {
  HandGraph h;
  size_t s = h.file("a.s", "asm");
  size_t c = h.file("b.c", "c");
  CallableId loop = h.def(s, "loop");
  CallableId memset = h.def(c, "memset");
  h.def(c, "twice");
  h.def(s, "twice");  // an assembly label named like the C function: not a C-family target
  h.call(s, "memset", 10);  // already an edge at this site
  h.call(s, "memset", 20);  // the same name twice (no underscore to strip): one link
  h.call(s, "loop", 30);    // only C-family callables are targets
  // Put into the graph before linking, so the call at byte 10 is already covered. The same pair at
  // byte 20 is still linked, because for these links the site is part of what makes an edge the
  // same.
  h.edge(loop, memset, 10);
  LinkResult r = resolve_ffi(h.graph, h.files, 5);
  EXPECT_EQ(rows(h, r), (std::vector<Row>{{"loop", "memset", "asm-c", "medium", 20}}));
}

TEST(FfiLinks, EnclosingCallableIsTheSmallestSpanThenTheEarliest) {
  HandGraph h;
  size_t s = h.file("nest.s", "asm");
  size_t c = h.file("t.c", "c");
  h.def(s, "outer", {.start = 0, .end = 500});
  h.def(s, "inner", {.start = 100, .end = 200});
  h.def(s, "twin_a", {.start = 300, .end = 400});
  h.def(s, "twin_b", {.start = 300, .end = 400});
  h.def(s, "point", {.start = 450, .end = 450});
  h.def(c, "target");
  // Byte 50 lies in outer alone. Bytes 100 and 200 are the two ends of inner, and 201 falls back
  // to outer. At 350 the twins tie on length, so the one defined first wins. At 450 the
  // zero-length point beats outer, and 501 is past everything, so seven calls give six rows.
  for (uint32_t at : {50u, 100u, 200u, 201u, 350u, 450u, 501u}) h.call(s, "target", at);
  LinkResult r = resolve_ffi(h.graph, h.files, 5);
  EXPECT_EQ(rows(h, r), (std::vector<Row>{{"outer", "target", "asm-c", "medium", 50},
                                          {"inner", "target", "asm-c", "medium", 100},
                                          {"inner", "target", "asm-c", "medium", 200},
                                          {"outer", "target", "asm-c", "medium", 201},
                                          {"twin_a", "target", "asm-c", "medium", 350},
                                          {"point", "target", "asm-c", "medium", 450}}));
}

// Sites out of byte order and many spans: the sweep answers each site as
// the definition does.
TEST(FfiLinks, EnclosingSweepAgreesWithTheDefinitionOnShuffledSites) {
  HandGraph h;
  size_t s = h.file("many.s", "asm");
  size_t c = h.file("t.c", "c");
  struct Span {
    uint32_t start, end;
  };
  std::vector<Span> spans;
  // A fixed seed makes the spans and sites the same on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto rnd = [&](uint32_t n) {
    // Unsigned arithmetic wraps on overflow by definition. The low bits of such a generator repeat
    // after short cycles, so eight of them are shifted out before the remainder is taken. The
    // result lies in 0 to n - 1, and n must not be zero.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int i = 0; i < 60; ++i) {
    // Starts go up to 1999 and lengths up to 299, so a span ends at 2298 at the latest. Sites are
    // drawn up to 2399, which leaves room for some that no span encloses. A length of 0 is
    // allowed.
    uint32_t a = rnd(2000), w = rnd(300);
    spans.push_back({a, a + w});
    h.def(s, "l" + std::to_string(i), {.start = a, .end = a + w});
  }
  h.def(c, "t");
  std::vector<uint32_t> bytes;
  for (int i = 0; i < 300; ++i) bytes.push_back(rnd(2400));
  for (uint32_t b : bytes) h.call(s, "t", b);

  std::vector<Row> expected;
  std::set<std::pair<std::string, uint32_t>> made;
  // The plain definition, tried against each span: 300 sites times 60 spans is cheap enough here
  // and has no sweep state that could go wrong in the same way as the code under test.
  for (uint32_t b : bytes) {
    int best = -1;
    for (int i = 0; i < 60; ++i) {
      if (spans[i].start > b || b > spans[i].end) continue;
      // The strict comparison keeps the span defined first when two have the same length, the same
      // tie rule as for the twins in the test before.
      if (best < 0 || spans[i].end - spans[i].start < spans[best].end - spans[best].start) best = i;
    }
    if (best < 0) continue;
    std::string from = "l" + std::to_string(best);
    // The random bytes can repeat, and a repeated site in the same label must give one link only.
    // The set drops the repeat while expected keeps the order in which the calls were added.
    if (made.emplace(from, b).second) expected.emplace_back(from, "t", "asm-c", "medium", b);
  }
  EXPECT_EQ(rows(h, resolve_ffi(h.graph, h.files, 5)), expected);
}

// --- kv rules to Python ---

struct KvRun {
  // The members are initialised in the order written, and the ones below call into h, so h has to
  // stay first. The rule spans bytes 0 to 1000: a call at 10 is inside it, while calls at 2000 or
  // 5000 have no enclosing rule.
  HandGraph h;
  size_t py = h.file("app.py", "python");
  size_t kv = h.file("app.kv", "kivy");
  CallableId rule = h.def(kv, "MainScreen", {.start = 0, .end = 1000});
};

TEST(FfiLinks, KvCallWithoutPythonCandidateIsRecorded) {
  KvRun k;
  // The last two arguments are the receiver text and the owner hint, the class the receiver is
  // taken to be.
  k.h.call(k.kv, "do_thing", 10, "", "MainScreen");
  // The missing candidate is the reason given even though the rule is missing too; only the source
  // becomes "-".
  k.h.call(k.kv, "do_thing", 2000, "", "MainScreen");  // outside every rule
  k.h.call(k.kv, "", 20, "", "MainScreen");            // no name: passed over
  LinkResult r = resolve_ffi(k.h.graph, k.h.files, 5);
  EXPECT_TRUE(r.edges.empty());
  EXPECT_EQ(records(k.h, r), (std::vector<Record>{{"MainScreen", "do_thing", "no-candidate-cross-file", ""},
                                                  {"-", "do_thing", "no-candidate-cross-file", ""}}));
  EXPECT_EQ(r.unresolved[0].file, FileId{k.h.files[k.kv].file_key});
  EXPECT_EQ(r.unresolved[0].site_byte, 10u);
}

TEST(FfiLinks, KvCallWithCandidatesButNoEnclosingRule) {
  KvRun k;
  k.h.def(k.py, "MainScreen.on_start", {.kind = Method});
  // Here the Python method exists, so the same lack of an enclosing rule now becomes the reason
  // itself. Together with the test above this fixes the order: candidates are looked up first, the
  // rule second.
  k.h.call(k.kv, "on_start", 5000, "root", "MainScreen");
  LinkResult r = resolve_ffi(k.h.graph, k.h.files, 5);
  EXPECT_EQ(records(k.h, r), (std::vector<Record>{{"-", "on_start", "no-enclosing-callable", ""}}));
  EXPECT_EQ(r.unresolved[0].receiver_hint.view(), "root");
}

TEST(FfiLinks, KvOwnerHintScoresByClassName) {
  struct Case {
    const char* label;
    std::vector<std::string> methods;
    // Limits how many equally good candidates may be linked. Two exact winners under a cap of 1
    // give no edge and one record with the count 2, not a link to the first. Under a cap of 2 both
    // are linked, but at medium confidence where a single winner gets high. Weaker candidates such
    // as Other do not count towards the cap.
    uint32_t cap;
    std::vector<Row> links;
    std::vector<Record> recorded;
  } cases[] = {
      {"exact owner wins", {"MainScreen.on_start", "Other.on_start"}, 5,
       {{"MainScreen", "MainScreen.on_start", "kv-python", "high", 10}}, {}},
      {"owner equal but for case", {"mainscreen.on_start", "Other.on_start"}, 5,
       {{"MainScreen", "mainscreen.on_start", "kv-python", "high", 10}}, {}},
      {"exact beats case-blind", {"mainscreen.on_start", "MainScreen.on_start"}, 5,
       {{"MainScreen", "MainScreen.on_start", "kv-python", "high", 10}}, {}},
      {"two winners over the cap", {"a.MainScreen.on_start", "b.MainScreen.on_start"}, 1, {},
       {{"MainScreen", "on_start", "fanout-cap-exceeded", "2"}}},
      {"two winners within the cap",
       {"a.MainScreen.on_start", "b.MainScreen.on_start"},
       2,
       {{"MainScreen", "a.MainScreen.on_start", "kv-python", "medium", 10},
        {"MainScreen", "b.MainScreen.on_start", "kv-python", "medium", 10}},
       {}},
      {"cap zero records even one winner", {"MainScreen.on_start"}, 0, {},
       {{"MainScreen", "on_start", "fanout-cap-exceeded", "1"}}},
  };
  for (const Case& c : cases) {
    KvRun k;
    for (const auto& m : c.methods) k.h.def(k.py, m, {.kind = Method});
    k.h.call(k.kv, "on_start", 10, "", "MainScreen");
    LinkResult r = resolve_ffi(k.h.graph, k.h.files, c.cap);
    EXPECT_EQ(rows(k.h, r), c.links) << c.label;
    EXPECT_EQ(records(k.h, r), c.recorded) << c.label;
  }
}

TEST(FfiLinks, KvAppHintPrefersTheClassWhoseBuildSitsInAnApp) {
  struct Case {
    const char* label;
    // Each owner gets an on_pause method. GameApp always has a build, but it is a candidate only
    // in the case that lists it here.
    std::vector<std::string> owners;
    std::vector<Row> links;
  } cases[] = {
      {"app class beats a name ending in App", {"TestApp", "GameApp"},
       {{"MainScreen", "GameApp.on_pause", "kv-python", "high", 10}}},
      {"only the name ending in App", {"TestApp", "Other"},
       {{"MainScreen", "TestApp.on_pause", "kv-python", "medium", 10}}},
      {"app class matched ignoring case", {"gameapp"},
       {{"MainScreen", "gameapp.on_pause", "kv-python", "high", 10}}},
  };
  for (const Case& c : cases) {
    KvRun k;
    // What makes GameApp an app class is this build method together with a base whose last part is
    // App. TestApp has only the name ending, so it scores lower: medium instead of high.
    k.h.def(k.py, "GameApp.build", {.kind = Method, .bases = {"kivy.app.App"}});
    for (const auto& o : c.owners) k.h.def(k.py, o + ".on_pause", {.kind = Method});
    k.h.call(k.kv, "on_pause", 10, "app", "App");
    EXPECT_EQ(rows(k.h, resolve_ffi(k.h.graph, k.h.files, 5)), c.links) << c.label;
  }
}

TEST(FfiLinks, KvRootHintReachesTheWidgetsThatAppBuildsCreate) {
  // The build names its root by a bare constructor call.
  KvRun k;
  // The span has to cover bytes 20 and 30, since the calls there count as part of this build only
  // if they lie inside it.
  k.h.def(k.py, "Game.build", {.kind = Method, .bases = {"App"}, .start = 0, .end = 90});
  k.h.def(k.py, "GameWidget.reset", {.kind = Method});
  k.h.def(k.py, "Other.reset", {.kind = Method});
  k.h.call(k.py, "GameWidget", 20);
  k.h.call(k.py, "Helper", 30, "self");  // has a receiver: not a root
  k.h.call(k.kv, "reset", 10, "app.root", "app.root");
  EXPECT_EQ(rows(k.h, resolve_ffi(k.h.graph, k.h.files, 5)),
            (std::vector<Row>{{"MainScreen", "GameWidget.reset", "kv-python", "high", 10}}));

  // Without such a call, the constructors the build was resolved to call
  // name the roots.
  KvRun e;
  // No Python call is added in this half, so the root can come only from the graph edge below. It
  // leads to Board.__init__, whose owner Board becomes the root class, and Board.reset then wins
  // over Other.reset.
  CallableId ebuild = e.h.def(e.py, "Game.build", {.kind = Method, .bases = {"App"}});
  CallableId init = e.h.def(e.py, "Board.__init__", {.kind = CallableFactKind::Constructor});
  e.h.def(e.py, "Board.reset", {.kind = Method});
  e.h.def(e.py, "Other.reset", {.kind = Method});
  e.h.edge(ebuild, init, 5);
  e.h.call(e.kv, "reset", 10, "app.root", "app.root");
  EXPECT_EQ(rows(e.h, resolve_ffi(e.h.graph, e.h.files, 5)),
            (std::vector<Row>{{"MainScreen", "Board.reset", "kv-python", "high", 10}}));
}

TEST(FfiLinks, KvLoneCandidateLinksOnlyOnTheRulesOwnObjects) {
  // The candidates have no owner in their names, so the hint MainScreen matches none of them, and
  // a link depends on there being exactly one candidate and on the receiver. An empty receiver,
  // self and root give medium, app.root gives low, and player.stats gives a record instead.
  struct Case {
    const char* receiver;
    int functions;
    // A candidate with this test role is not linked even when it stands alone on a good receiver,
    // yet it is still counted in the text of the record.
    std::optional<TestRole> role;
    std::vector<Row> links;
    std::vector<Record> recorded;
  } cases[] = {
      {"root", 1, {}, {{"MainScreen", "refresh", "kv-python", "medium", 10}}, {}},
      {"", 1, {}, {{"MainScreen", "refresh", "kv-python", "medium", 10}}, {}},
      {"self", 1, {}, {{"MainScreen", "refresh", "kv-python", "medium", 10}}, {}},
      {"app.root", 1, {}, {{"MainScreen", "refresh", "kv-python", "low", 10}}, {}},
      {"player.stats", 1, {}, {},
       {{"MainScreen", "refresh", "other", "kv-python: 1 candidates, no owner match"}}},
      {"root", 2, {}, {}, {{"MainScreen", "refresh", "other", "kv-python: 2 candidates, no owner match"}}},
      {"root", 1, TestRole::Case, {},
       {{"MainScreen", "refresh", "other", "kv-python: 1 candidates, no owner match"}}},
  };
  for (const Case& c : cases) {
    KvRun k;
    for (int i = 0; i < c.functions; ++i) {
      // One file per function, so that two definitions named refresh stay separate candidates.
      size_t f = k.h.file("m" + std::to_string(i) + ".py", "python");
      k.h.def(f, "refresh", {.test_role = c.role});
    }
    k.h.call(k.kv, "refresh", 10, c.receiver, "MainScreen");
    LinkResult r = resolve_ffi(k.h.graph, k.h.files, 5);
    EXPECT_EQ(rows(k.h, r), c.links) << c.receiver;
    EXPECT_EQ(records(k.h, r), c.recorded) << c.receiver;
  }
}

TEST(FfiLinks, KvReceiverBindingRefinesTheOwnerHint) {
  // The hint Player matches neither Hero nor Villain, so a link can come only through a binding of
  // the receiver's last part, player, to a class. If the bindings yield no class, as with
  // ObjectProperty, both methods stay unmatched and the record counts 2 candidates. In the last
  // case the third binding overwrites the callee Villain of a.Zed with Hero, so Hero.jump is
  // linked.
  struct Case {
    const char* label;
    std::vector<InitBinding> bindings;
    std::vector<Row> links;
    std::vector<Record> recorded;
  } cases[] = {
      {"no scope ends in the hint: the first binding met", {{"game.Game", "player", "Hero", 1}},
       {{"MainScreen", "Hero.jump", "kv-python", "high", 10}}, {}},
      {"a property is passed over", {{"game.Game", "player", "ObjectProperty", 1}}, {},
       {{"MainScreen", "jump", "other", "kv-python: 2 candidates, no owner match"}}},
      {"the scope that ends in the hint wins",
       {{"game.Game", "player", "Hero", 1}, {"game.Player", "player", "Villain", 2}},
       {{"MainScreen", "Villain.jump", "kv-python", "high", 10}}, {}},
      {"first in file order, then binding order",
       {{"a.Zed", "player", "Villain", 1}, {"b.Alpha", "player", "Hero", 2}},
       {{"MainScreen", "Villain.jump", "kv-python", "high", 10}}, {}},
      {"a later binding replaces the callee of the same scope and name",
       {{"a.Zed", "player", "Villain", 1}, {"b.Alpha", "player", "Hero", 2}, {"a.Zed", "player", "Hero", 3}},
       {{"MainScreen", "Hero.jump", "kv-python", "high", 10}}, {}},
  };
  for (const Case& c : cases) {
    KvRun k;
    k.h.def(k.py, "Hero.jump", {.kind = Method});
    k.h.def(k.py, "Villain.jump", {.kind = Method});
    k.h.files[k.py].init_bindings = c.bindings;
    k.h.call(k.kv, "jump", 10, "root.player", "Player");
    LinkResult r = resolve_ffi(k.h.graph, k.h.files, 5);
    EXPECT_EQ(rows(k.h, r), c.links) << c.label;
    EXPECT_EQ(records(k.h, r), c.recorded) << c.label;
  }
}

TEST(FfiLinks, KvReceiverEndingInAnObjectWordKeepsTheHint) {
  KvRun k;
  k.h.def(k.py, "Hero.jump", {.kind = Method});
  k.h.def(k.py, "MainScreen.jump", {.kind = Method});
  // A binding for the name root does exist and leads to Hero. Since the receiver self.root ends in
  // an object word, it must not be used, and the hint MainScreen still decides.
  k.h.files[k.py].init_bindings = {{"game.Game", "root", "Hero", 1}};
  k.h.call(k.kv, "jump", 10, "self.root", "MainScreen");
  EXPECT_EQ(rows(k.h, resolve_ffi(k.h.graph, k.h.files, 5)),
            (std::vector<Row>{{"MainScreen", "MainScreen.jump", "kv-python", "high", 10}}));
}

// --- binding layers ---

TEST(FfiLinks, BindingExportsLinkFromSameNamedCallablesTheFamilyReaches) {
  // The attribute's family decides which languages may hold a caller: pyo3 takes the Python pair,
  // napi the JavaScript one, c-abi the C header, and wasm-bindgen all four. The last three
  // attributes are imports and give no link, as only exports are joined this way.
  struct Case {
    const char* attribute;
    std::vector<Row> links;
  } cases[] = {
      {"#[pyfunction]",
       {{"compute", "crate::compute", "pyo3", "medium", 0}, {"pkg.compute", "crate::compute", "pyo3", "medium", 0}}},
      {"#[wasm_bindgen]",
       {{"compute", "crate::compute", "wasm-bindgen", "medium", 0},
        {"pkg.compute", "crate::compute", "wasm-bindgen", "medium", 0},
        {"web.compute", "crate::compute", "wasm-bindgen", "medium", 0},
        {"hdr.compute", "crate::compute", "wasm-bindgen", "medium", 0}}},
      {"#[no_mangle]", {{"hdr.compute", "crate::compute", "c-abi", "medium", 0}}},
      {"#[napi]", {{"web.compute", "crate::compute", "napi", "medium", 0}}},
      {"#[link(name = m)]", {}},
      {"native", {}},
      {"[DllImport(user32)]", {}},
  };
  for (const Case& c : cases) {
    HandGraph h;
    size_t rs = h.file("lib.rs", "rust");
    size_t a = h.file("a.py", "python");
    size_t b = h.file("b.py", "python");
    size_t js = h.file("web.js", "javascript");
    size_t cf = h.file("c.h", "c");
    // The link points at this exporting callable. Callers are matched on the last part of their
    // name, so both compute and pkg.compute meet crate::compute. No call site is involved, which
    // is why the expected site byte is 0.
    h.def(rs, "crate::compute", {.attributes = {c.attribute}});
    h.def(a, "compute");
    h.def(b, "pkg.compute");
    h.def(js, "web.compute");
    h.def(cf, "hdr.compute");
    h.def(cf, "hdr.compute_all");  // another name: never a peer
    EXPECT_EQ(rows(h, resolve_ffi(h.graph, h.files, 5)), c.links) << c.attribute;
  }
}

TEST(FfiLinks, BindingMethodsAgreeOnTheirOwner) {
  HandGraph h;
  size_t rs = h.file("lib.rs", "rust");
  size_t ts = h.file("app.ts", "typescript");
  // The export has the owner Engine, so Other.run is refused. A plain run without an owner does
  // not contradict it and is linked, though at the same medium confidence.
  CallableId run = h.def(rs, "Engine::run", {.kind = Method, .attributes = {"#[napi]"}});
  h.def(ts, "Engine.run", {.kind = Method});
  h.def(ts, "Other.run", {.kind = Method});
  h.def(ts, "run");
  CallableId joined = h.def(ts, "mod.Engine.run", {.kind = Method});
  // The new link would have site byte 0, so a check that included the site would miss this edge at
  // 77 and join the pair twice.
  h.edge(joined, run, 77);  // already joined by an edge at any site
  EXPECT_EQ(rows(h, resolve_ffi(h.graph, h.files, 5)),
            (std::vector<Row>{{"Engine.run", "Engine::run", "napi", "medium", 0},
                              {"run", "Engine::run", "napi", "medium", 0}}));
}

TEST(FfiLinks, BindingNeverRepeatsALinkOfThisPhase) {
  // An assembly label calls the C function of its own name, which is also
  // a binding export: the pair is joined at a site already, so the binding
  // link (any site) is not made.
  HandGraph h;
  size_t s = h.file("a.s", "asm");
  size_t c = h.file("b.c", "c");
  h.def(s, "work");
  h.def(c, "work", {.attributes = {"JNIEXPORT"}});
  h.call(s, "work", 10);
  EXPECT_EQ(rows(h, resolve_ffi(h.graph, h.files, 5)), (std::vector<Row>{{"work", "work", "asm-c", "medium", 10}}));
}

TEST(FfiLinks, OutputOrderIsAssemblyThenKvThenBindings) {
  HandGraph h;
  size_t rs = h.file("lib.rs", "rust");
  size_t py = h.file("app.py", "python");
  size_t kv = h.file("app.kv", "kivy");
  size_t s = h.file("a.s", "asm");
  size_t c = h.file("b.c", "c");
  // The definitions and calls are added in a different order from the expected rows, with Rust
  // first and the kv call before the assembly one. The result therefore shows the order of the
  // linker's phases and not that of the input.
  h.def(rs, "crate::tick", {.attributes = {"#[pyfunction]"}});
  h.def(py, "tick");
  h.def(kv, "Root", {.start = 0, .end = 100});
  h.def(s, "loop");
  h.def(c, "poll");
  h.call(kv, "tick", 10, "", "Root");
  h.call(s, "poll", 10);
  EXPECT_EQ(rows(h, resolve_ffi(h.graph, h.files, 5)),
            (std::vector<Row>{{"loop", "poll", "asm-c", "medium", 10},
                              {"Root", "tick", "kv-python", "medium", 10},
                              {"tick", "crate::tick", "pyo3", "medium", 0}}));
}

TEST(FfiLinks, EmptyInputsGiveNothing) {
  HandGraph h;
  EXPECT_TRUE(resolve_ffi(h.graph, h.files, 5).edges.empty());
  size_t kv = h.file("x.kv", "kivy");
  // The graph has no callables at this point, so neither a candidate nor a rule can be found. The
  // call must still be recorded, with no source.
  h.call(kv, "f", 1);
  LinkResult r = resolve_ffi(h.graph, h.files, 5);
  EXPECT_TRUE(r.edges.empty());
  EXPECT_EQ(records(h, r), (std::vector<Record>{{"-", "f", "no-candidate-cross-file", ""}}));
}

TEST(FfiLinks, ContainsIgnoreCase) {
  FoldedTextSet set;
  // Asked before anything is inserted, so an empty set and an empty text must simply give false.
  EXPECT_FALSE(contains_ignore_case(set, ""));
  set.insert("GameApp");
  set.insert("Ärger");
  EXPECT_TRUE(contains_ignore_case(set, "GameApp"));
  EXPECT_TRUE(contains_ignore_case(set, "gameapp"));
  EXPECT_TRUE(contains_ignore_case(set, "GAMEAPP"));
  // A stored name that merely starts with the text does not count; the whole text has to match.
  EXPECT_FALSE(contains_ignore_case(set, "GameAp"));
  EXPECT_TRUE(contains_ignore_case(set, "Ärger"));
  // The first letter is the same in both texts and only the ASCII letters after it need folding.
  // In the next check the first letter itself differs in case, which folding leaves alone.
  EXPECT_TRUE(contains_ignore_case(set, "ÄRGER"));
  EXPECT_FALSE(contains_ignore_case(set, "ärger"));  // only A-Z fold
}

}  // namespace
}  // namespace vux
