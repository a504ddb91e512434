/*
 * Builds small call graphs by hand and pins what the dead-code analysis says about them, stage by
 * stage. The graph is turned into an adjacency, callables are classified from root positions, and
 * roots come from names, attributes, marks and facts digested from per-file records. The later
 * tests run the whole chain through analyze_dead_code and check evidence, bands, withheld groups
 * and clusters, or ask liveness_labels for a path from a root. Files and callables are added
 * first, edges by name after them, and the analysis runs last, since each stage reads the graph as
 * it stands at the call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "resolve/deadcode/findings.h"
#include "resolve/deadcode/liveness.h"
#include "resolve/deadcode/reach.h"
#include "resolve/deadcode/report.h"
#include "resolve/deadcode/roots.h"

namespace vux {
namespace {

// A graph written by name: each callable is named by its qualified name
// (the simple name is its last segment), ids count up from 1.
struct Builder {
  Graph g;
  uint64_t next = 1;
  // The transparent comparator lets edge() and pos() look a name up by string_view without
  // building a string. A qualified name added twice would leave only the later id here, so the
  // tests keep names distinct within a graph.
  std::map<std::string, CallableId, std::less<>> ids;

  FileId file(uint64_t id, std::string path, std::string language) {
    FileRecord f;
    f.id = FileId{id};
    f.path = std::move(path);
    f.language = std::move(language);
    add_file(g, std::move(f));
    return FileId{id};
  }

  // Returns the stored node, not the local copy, so that a test can set kind, visibility,
  // attributes or role on it. The tests finish those changes before they add the next node, so
  // nothing depends on the reference surviving another insertion.
  CallableNode& node(const std::string& qn, std::string language = "python", uint64_t file = 1) {
    CallableNode n;
    n.id = CallableId{next++};
    n.qualified_name = qn;
    // Cuts after the last dot or colon: `crate::util::parse` gives `parse`, `<flask:route>` gives
    // `route>`, and `DllMain`, which has neither, is kept whole.
    size_t cut = qn.find_last_of(".:");
    n.simple_name = cut == std::string::npos ? qn : qn.substr(cut + 1);
    n.language = std::move(language);
    n.file = FileId{file};
    n.start_line = static_cast<uint32_t>(n.id.value * 10);
    n.end_line = n.start_line + 4;
    ids[qn] = n.id;
    add_callable(g, n);
    return g.callables.find(ids[qn]).value();
  }

  // Both names must have been added with node() before, because the lookups are dereferenced
  // unchecked. The order of calls matters as well: an edge's index in g.edges is what via_edge and
  // out_edges are compared with.
  void edge(std::string_view src, std::string_view dst, Via via = Via::direct(),
            Confidence confidence = Confidence::High) {
    CallEdge e;
    e.src = ids.find(src)->second;
    e.dst = ids.find(dst)->second;
    e.via = std::move(via);
    e.confidence = confidence;
    e.site_line = 1;
    e.resolver = "test";
    g.edges.push_back(std::move(e));
  }

  // Turns a name into the callable's position in the graph, which is the index used by the
  // adjacency, the classification and the root lists. Positions start at 0 while ids start at 1,
  // so the two must not be mixed.
  uint32_t pos(std::string_view qn) const { return static_cast<uint32_t>(*callable_position(g, ids.find(qn)->second)); }
};

// An empty result means that the callable is not considered dead.
std::optional<FindingReason> reason_of(const Builder& b, const Classification& c, std::string_view qn) {
  return c.reason[b.pos(qn)];
}

// One graph holds a sample of every outcome, so the expected table below also shows that
// neighbouring shapes do not disturb each other. The two root sets are passed in by hand, which
// keeps root detection out of this test.
TEST(DeadCodeReach, ClassifiesEveryShapeOfDeadCode) {
  Builder b;
  b.file(1, "app.py", "python");
  for (const char* n : {"main", "a", "b", "c", "d", "e", "f", "g", "h", "t", "u", "s", "w", "x", "dtor"}) b.node(n);
  // A synthetic node without callers gets no reason of its own. What it calls is then neither live
  // nor reached from dead code, which is how `w` comes to be UnreachableFromRoots.
  b.g.callables.find(b.ids["s"]).value().synthetic = true;
  // The destructor's only caller is the dead `x`, and still it must get no reason, where an
  // ordinary callable in its place would be ReachableOnlyFromDeadCode as `g` is.
  b.g.callables.find(b.ids["dtor"]).value().kind = CallableKind::Destructor;
  b.edge("main", "a");
  b.edge("b", "c");
  b.edge("c", "b");  // b and c: a dead cycle
  b.edge("c", "d");  // d: reached only from the cycle
  b.edge("e", "e");  // a self-loop is no cycle
  b.edge("f", "g");  // f: never referenced, g: reachable only from it
  b.edge("main", "h", Via::of(Via::Kind::External));  // never makes h live
  b.edge("t", "u");                                    // t is a test root
  b.edge("s", "w");                                    // a synthetic caller is not dead
  b.edge("x", "dtor");

  // Taken after the last edge, as the adjacency is a separate structure that later additions to
  // the graph would not reach.
  const Adjacency adj = build_adjacency(b.g);
  const std::vector<uint32_t> main_roots{b.pos("main")}, test_roots{b.pos("t")};
  const Classification c = classify_callables(b.g, adj, main_roots, test_roots);

  using R = FindingReason;
  // Two rows are easy to misread. `e` calls itself, so it has a reference and is not
  // NeverReferenced, yet a self-loop does not make a DeadCycle either. `h` has one incoming edge,
  // but of kind External, and such an edge does not count as a reference.
  const std::vector<std::pair<std::string, std::optional<R>>> expected = {
      {"main", std::nullopt},
      {"a", std::nullopt},
      {"b", R::DeadCycle},
      {"c", R::DeadCycle},
      {"d", R::ReachableOnlyFromDeadCode},
      {"e", R::ReachableOnlyFromDeadCode},
      {"f", R::NeverReferenced},
      {"g", R::ReachableOnlyFromDeadCode},
      {"h", R::NeverReferenced},
      {"t", std::nullopt},
      {"u", R::OnlyUsedByTests},
      {"s", std::nullopt},
      {"w", R::UnreachableFromRoots},
      {"x", R::NeverReferenced},
      {"dtor", std::nullopt},
  };
  for (const auto& [name, reason] : expected) EXPECT_EQ(reason_of(b, c, name), reason) << name;

  // One component for the cycle; clusters are named by their lowest member.
  EXPECT_EQ(c.component[b.pos("b")], c.component[b.pos("c")]);
  // Members are listed in ascending position, so the vector can be compared directly.
  EXPECT_EQ(c.components[c.component[b.pos("b")]], (std::vector<uint32_t>{b.pos("b"), b.pos("c")}));
  EXPECT_NE(c.component[b.pos("d")], c.component[b.pos("b")]);
  // A cluster is wider than a component: `d` is outside the cycle but hangs off it, so it shares
  // the cluster named by the position of `b`.
  for (const char* n : {"b", "c", "d"}) EXPECT_EQ(c.cluster[b.pos(n)], b.pos("b")) << n;
  EXPECT_EQ(c.cluster[b.pos("g")], b.pos("f"));
  EXPECT_EQ(c.cluster[b.pos("u")], kNoNode);  // only-used-by-tests is not dead
  EXPECT_EQ(c.component[b.pos("u")], kNoNode);
  EXPECT_EQ(c.cluster[b.pos("w")], b.pos("w"));

  // The component of `e` is handed in on purpose: it holds a single callable with a self-loop and
  // must be dropped, which leaves one cycle out of two components.
  auto cycles = dead_cycles_of(b.g, c.components, std::vector<uint32_t>{c.component[b.pos("b")], c.component[b.pos("e")]});
  ASSERT_EQ(cycles.size(), 1u);
  EXPECT_EQ(cycles[0], (std::vector<CallableId>{b.ids["b"], b.ids["c"]}));
}

TEST(DeadCodeReach, DeepChainsAndCyclesNeedNoDeepStack) {
  // Each walk keeps its own stack: a chain and a cycle of 300000 callables.
  constexpr uint64_t kDepth = 300000;
  Builder b;
  b.file(1, "deep.py", "python");
  b.node("chain0");
  // Index i gets id i + 1, with index 0 taken by `chain0` above. Indices below 300000 form the
  // chain, the rest the ring, and the remainder restarts the numbering: index 300123 becomes
  // `ring123` with id 300124.
  for (uint64_t i = 1; i < 2 * kDepth; ++i) {
    CallableNode n;
    n.id = CallableId{i + 1};
    n.qualified_name = n.simple_name = (i < kDepth ? "chain" : "ring") + std::to_string(i % kDepth);
    n.file = FileId{1};
    add_callable(b.g, std::move(n));
  }
  // The loop adds callables without going through node(), so the names looked up later have to be
  // entered by hand. `chain299999` has index 299999 and therefore id 300000, which is kDepth.
  b.ids["chain299999"] = CallableId{kDepth};
  b.ids["ring0"] = CallableId{kDepth + 1};
  b.ids["ring123"] = CallableId{kDepth + 124};
  auto link = [&](uint64_t from, uint64_t to) {
    CallEdge e;
    e.src = CallableId{from + 1};
    e.dst = CallableId{to + 1};
    b.g.edges.push_back(e);
  };
  for (uint64_t i = 0; i + 1 < kDepth; ++i) link(i, i + 1);
  // The remainder closes the ring: for i = 299999 the target is kDepth + 0, which is `ring0`. No
  // edge joins the ring to the chain, so each must be classified by itself.
  for (uint64_t i = 0; i < kDepth; ++i) link(kDepth + i, kDepth + (i + 1) % kDepth);
  const Adjacency adj = build_adjacency(b.g);
  // Without any roots the whole graph is dead, which forces the walks over the full depth of both
  // shapes.
  const Classification c = classify_callables(b.g, adj, {}, {});
  EXPECT_EQ(reason_of(b, c, "chain0"), FindingReason::NeverReferenced);
  EXPECT_EQ(reason_of(b, c, "chain299999"), FindingReason::ReachableOnlyFromDeadCode);
  EXPECT_EQ(reason_of(b, c, "ring123"), FindingReason::DeadCycle);
  EXPECT_EQ(c.components[c.component[b.pos("ring0")]].size(), static_cast<size_t>(kDepth));
  // The far end of the chain belongs to the cluster named by its lowest member, `chain0`, which
  // was added first and so has position 0.
  EXPECT_EQ(c.cluster[b.pos("chain299999")], 0u);

  const std::vector<uint32_t> start{b.pos("chain0")};
  auto reached = reachable_from(adj, start);
  EXPECT_TRUE(reached[b.pos("chain299999")]);
  EXPECT_FALSE(reached[b.pos("ring0")]);
}

// A path is chosen by summed edge cost, not by number of steps, and an equal cost does not replace
// a path already found. Dynamic costs 2, a foreign call 1, a low-confidence direct edge 1, and a
// plain direct edge nothing.
TEST(DeadCodeReach, CheapestPathsPreferCheapEdgesThenTheFirstFound) {
  Builder b;
  b.file(1, "p.py", "python");
  for (const char* n : {"r", "x", "t", "p", "q"}) b.node(n);
  b.edge("r", "t", Via::of(Via::Kind::Dynamic));  // cost 2
  b.edge("r", "x");                               // cost 0
  b.edge("x", "t");                               // cost 0: r→x→t beats the dynamic edge
  b.edge("r", "q", Via::of(Via::Kind::Ffi, "c-abi"));  // cost 1, found first
  b.edge("r", "p");
  b.edge("p", "q", Via::direct(), Confidence::Low);  // cost 1 too: the first stays
  const Adjacency adj = build_adjacency(b.g);
  // A repeated start and a position far beyond the five nodes must both be tolerated without
  // changing the result.
  const std::vector<uint32_t> starts{b.pos("r"), b.pos("r"), 999};
  const CheapestPaths paths = cheapest_paths_from(adj, b.g.edges, starts);
  EXPECT_EQ(paths.parent[b.pos("t")], b.pos("x"));
  // via_edge holds indices into g.edges in the order of the edge() calls: 2 is x→t, and the 3
  // expected for `q` is the foreign edge r→q. The rival route through `p` ends in edge 5 at the
  // same cost of 1.
  EXPECT_EQ(paths.via_edge[b.pos("t")], 2u);
  EXPECT_EQ(paths.parent[b.pos("q")], b.pos("r"));
  EXPECT_EQ(paths.via_edge[b.pos("q")], 3u);
  // A start has no parent, which is where a walk back along the parents ends.
  EXPECT_EQ(paths.parent[b.pos("r")], kNoNode);
  for (const char* n : {"r", "x", "t", "p", "q"}) EXPECT_TRUE(paths.settled[b.pos(n)]) << n;
}

// Two kinds of edge are skipped: one whose target id is not in the graph, and one marked Stdlib
// although both of its ends are known. Only the first of the three edges is left.
TEST(DeadCodeReach, EdgesToUnknownCallablesAreLeftOut) {
  Builder b;
  b.file(1, "p.py", "python");
  b.node("a");
  b.node("b");
  b.edge("a", "b");
  CallEdge stray;
  stray.src = b.ids["a"];
  stray.dst = CallableId{999};
  b.g.edges.push_back(stray);
  b.edge("b", "a", Via::of(Via::Kind::Stdlib));
  const Adjacency adj = build_adjacency(b.g);
  EXPECT_EQ(adj.out_targets, (std::vector<uint32_t>{1}));
  // Stores the index into g.edges next to each target, so the edge's via and confidence can be
  // found again from the adjacency.
  EXPECT_EQ(adj.out_edges, (std::vector<uint32_t>{0}));
  // Offsets have one entry more than there are callables. Callable 0 owns the range 0 to 0 and has
  // no incoming edge, callable 1 owns 0 to 1 and has one.
  EXPECT_EQ(adj.in_offsets, (std::vector<uint32_t>{0, 0, 1}));
}

// --- roots ---------------------------------------------------------------------------

struct RootCase {
  std::string language;
  std::string qualified_name;
  std::vector<std::string> attributes;
  // The implemented trait as written, generic arguments included: `From<String>` is matched, and
  // named in the reason, as `From`.
  std::optional<std::string> trait_impl_target;
  std::string kind;  // empty: no root
  std::string reason;
  std::optional<TestRole> role{};  // as the walker gives it
};

// Each row states which rule wins for a name in a given language, and the rows without a kind are
// near misses that must stay unrooted. Bare `Test` and `Fuzz` in Go are no tests while bare
// `Example` is, a `test_` prefix means nothing in Rust without the attribute, and `native` on a
// Java method roots nothing.
TEST(DeadCodeRoots, BuiltinRulesByLanguageNameAndAttribute) {
  // Qualified names must be unique across all rows, since the results are looked up by name. The
  // spaces around `#[no_mangle]` are deliberate, as the rule must match despite them. `app.test_x`
  // carries a fixture decorator too, yet its reason cites the name.
  const std::vector<RootCase> cases = {
      {"python", "app.main", {}, {}, "builtin:main", "entry point `main`"},
      {"go", "pkg.init", {}, {}, "builtin:main", "entry point `init`"},
      {"go", "pkg.TestMain", {}, {}, "builtin:main", "entry point `TestMain`"},
      {"go", "pkg.TestParse", {}, {}, "builtin:test-name", "name `TestParse` matches a test convention"},
      {"go", "pkg.Test", {}, {}, "", ""},
      {"go", "pkg.Fuzz", {}, {}, "", ""},
      {"go", "pkg.Example", {}, {}, "builtin:test-name", "name `Example` matches a test convention"},
      {"java", "app.Foo.Test", {}, {}, "builtin:test-name", "name `Test` matches a test convention"},
      {"java", "app.Foo.onCreate", {}, {}, "builtin:lifecycle", "`onCreate` is invoked by the runtime"},
      {"rust", "crate::test_it", {}, {}, "", ""},
      {"rust", "crate::t", {"#[test]"}, {}, "builtin:test-attr", "#[test]"},
      {"rust", "crate::ex", {" #[no_mangle] "}, {}, "ffi:export", "exported over c-abi"},
      {"rust", "crate::Foo::from", {}, "From<String>", "rust:implicit-trait", "implements `From`, invoked implicitly"},
      {"rust", "crate::Foo::go", {}, "Runner", "", ""},
      {"rust", "crate::_start", {}, {}, "builtin:main", "entry point `_start`"},
      {"c", "DllMain", {}, {}, "builtin:main", "entry point `DllMain`"},
      {"csharp", "App.Dispose", {}, {}, "builtin:lifecycle", "`Dispose` is invoked by the runtime"},
      // Python's test names are tests where the runner collects them: the
      // walker marks those (a test file's functions, its test classes').
      {"python", "app.test_x", {"@pytest.fixture"}, {}, "builtin:test-name", "name `test_x` matches a test convention",
       TestRole::Case},
      {"python", "app.setUp", {}, {}, "builtin:test-name", "name `setUp` matches a test convention", TestRole::Fixture},
      {"python", "lexer.Token.test_any", {}, {}, "", ""},
      {"python", "app.test_helper", {}, {}, "", "", TestRole::Support},
      {"python", "app.Testing", {}, {}, "", ""},
      {"python", "app.index", {"@app.route(\"/\")"}, {}, "builtin:framework-attr", "@app.route(\"/\")"},
      {"python", "app.C.__repr__", {}, {}, "builtin:lifecycle", "`__repr__` is invoked by the runtime"},
      {"go", "pkg.__x__", {}, {}, "", ""},
      {"ruby", "App.to_s", {}, {}, "builtin:lifecycle", "`to_s` is invoked by the runtime"},
      {"ruby", "App.TestThing", {}, {}, "", ""},
      {"kivy", "Root.on_press", {}, {}, "kivy:kv-binding", "KV event binding invoked by the Kivy runtime"},
      {"erlang", "srv.handle_call", {}, {}, "builtin:lifecycle", "`handle_call` is invoked by the runtime"},
      {"java", "app.Foo.nativeCall", {"native"}, {}, "", ""},
  };
  Builder b;
  uint64_t file = 1;
  for (const RootCase& c : cases) {
    // Each row gets a file of its own in the row's language. The counter moves on only in the
    // node() call, so the file and its callable share one id.
    b.file(file, "f" + std::to_string(file), c.language);
    CallableNode& n = b.node(c.qualified_name, c.language, file++);
    n.attributes = c.attributes;
    n.trait_impl_target = c.trait_impl_target;
    n.test_role = c.role;
  }
  // With no facts and no marks, what is found comes from the built-in rules alone. Six rows land
  // among the test roots: `TestParse`, `Example`, Java's `Test`, the `#[test]` function, `test_x`
  // and `setUp`. `TestMain` is not one of them, being an entry point.
  RootSet set = collect_roots(b.g, DeadCodeFacts{}, {}, {});
  std::map<std::string, const DeadCodeRoot*> by_name;
  // The map points into set.roots, so the set must stay alive and unchanged while the map is used.
  for (const DeadCodeRoot& r : set.roots) by_name[r.qualified_name] = &r;
  for (const RootCase& c : cases) {
    auto it = by_name.find(c.qualified_name);
    if (c.kind.empty()) {
      // The message is evaluated only if the check fails, and then `it` does refer to a root, so
      // the end iterator is never dereferenced.
      EXPECT_EQ(it, by_name.end()) << c.qualified_name << " rooted as " << it->second->kind;
      continue;
    }
    ASSERT_NE(it, by_name.end()) << c.qualified_name;
    EXPECT_EQ(it->second->kind, c.kind) << c.qualified_name;
    EXPECT_EQ(it->second->reason, c.reason) << c.qualified_name;
  }
  // Test-class roots are kept apart.
  EXPECT_EQ(set.test_roots.size(), 6u);
}

// Several callables here qualify under more than one rule, and each must appear once, under the
// rule that is tried first. `app.main` is an entry name, an exported name and a user mark, and is
// reported as builtin:main.
TEST(DeadCodeRoots, PassesInOrderFirstOneWins) {
  Builder b;
  b.file(1, "src/app.py", "python");
  b.file(2, "src/lib.rs", "rust");
  b.node("app.main");                               // 0: main, also exported
  b.node("app.handler");                            // 1: framework mark
  b.node("app.setup");                              // 2: called at top level
  b.node("app.api");                                // 3: exported
  b.node("crate::util::parse", "rust", 2);          // 4: re-exported
  b.node("crate::util::hidden", "rust", 2);         // 5: glob re-export adds nothing
  b.node("app.kept");                               // 6: user mark, twice
  CallableNode& entry = b.node("<flask:route>");    // 7: entry node
  entry.synthetic = true;
  entry.framework_entry = EntryKind::Network;
  CallableNode& closure = b.node("app.api2");       // 8: synthetic: no export root
  closure.synthetic = true;
  b.node("app.plain");                              // 9

  AuditUnresolvedCall top;
  // The call carries no source callable and gives NoEnclosingCallable as its reason, which is what
  // makes it a top-level call. It is tied to `app.setup` by the simple name.
  top.file = FileId{1};
  top.name = "setup";
  top.site_line = 3;
  top.reason = UnresolvedReason::of(UnresolvedReason::Kind::NoEnclosingCallable);
  b.g.unresolved.push_back(top);
  top.site_line = 40;  // the later call of the key is the one cited
  b.g.unresolved.push_back(top);

  DeadCodeFacts facts;
  // `api2` is exported too, but its callable is synthetic, so the name must not turn into a root.
  facts.export_names = {"main", "api", "api2"};
  facts.reexport_names = {"parse"};
  const std::vector<RootMark> framework{{"flask:attribute", b.ids["app.handler"]}};
  // Two patterns mark the same callable, and the reason cites the first of them, `kept`.
  const std::vector<RootMark> user{{"kept", b.ids["app.kept"]}, {"k.pt", b.ids["app.kept"]}, {"main", b.ids["app.main"]}};
  RootSet set = collect_roots(b.g, facts, user, framework);

  // Kind and reason are compared in the order of set.roots, which is also the order of the
  // callables' positions, so a reordering fails the test as well.
  std::vector<std::pair<std::string, std::string>> got;
  for (const DeadCodeRoot& r : set.roots) got.emplace_back(r.kind, r.reason);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"builtin:main", "entry point `main`"},
      {"framework:rule", "invoked by framework rule `flask:attribute`"},
      {"toplevel:invocation", "called from module top level at src/app.py:40"},
      {"lang:export", "exported as `api`"},
      {"rust:reexport", "re-exported via `pub use` as `parse`"},
      {"user:roots", "matched `kept`"},
      {"framework:entry-node", "synthesized entry node `<flask:route>`"},
  };
  EXPECT_EQ(got, expected);
  // Positions 5, 8 and 9 are absent: the glob re-export names nothing, the closure is synthetic,
  // and `app.plain` matches no rule.
  EXPECT_EQ(set.main_roots, (std::vector<uint32_t>{0, 1, 2, 3, 4, 6, 7}));
  EXPECT_TRUE(set.test_roots.empty());
  // Kinds are listed once per language and in alphabetical order, not in the order they were
  // found. The synthesized entry node counts under python, the language that node() gives by
  // default.
  EXPECT_EQ(set.kinds_by_language["python"],
            (std::vector<std::string>{"builtin:main", "framework:entry-node", "framework:rule", "lang:export",
                                      "toplevel:invocation", "user:roots"}));
  EXPECT_EQ(set.kinds_by_language["rust"], (std::vector<std::string>{"rust:reexport"}));

  EXPECT_TRUE(collect_roots(Graph{}, {}, {}, {}).kinds_by_language.empty());
}

// The re-exported name is the alias if there is one, otherwise the last segment of the path. So
// `crate::c::load` as `read` gives `read`, `solo` stands for itself, and the glob contributes no
// name.
TEST(DeadCodeRoots, DigestTakesReexportsOfPublicUsesOnly) {
  FileFacts rust("lib.rs", "rust", 1);
  auto use = [](std::string target, std::string alias) {
    ImportRecord i;
    i.kind = ImportKind::PubUse;
    i.target = std::move(target);
    i.alias = std::move(alias);
    return i;
  };
  rust.imports = {use("crate::a::parse", ""), use("crate::b::*", ""), use("crate::c::load", "read"), use("solo", "")};
  ImportRecord plain;
  // An import that is not public re-exports nothing, so `private` must be absent from the digest.
  plain.kind = ImportKind::Use;
  plain.target = "crate::d::private";
  rust.imports.push_back(plain);
  FileFacts py("m.py", "python", 2);
  py.imports = {use("x::y", "")};  // only languages whose uses re-export count
  py.dynamic_uses.push_back(DynamicUse{"handler", "getattr", 1, 0});
  AuditFileRecord audit;
  audit.language = "python";
  AuditUnresolvedCall ext;
  ext.name = "save";
  // The same call twice must add up to a count of 2 under one key of language and name.
  audit.external_calls = {ext, ext};
  const std::vector<FileFacts> facts{std::move(rust), std::move(py)};
  DeadCodeFacts d = digest_deadcode_facts(facts, std::vector<AuditFileRecord>{audit});
  EXPECT_EQ(d.reexport_names, (decltype(d.reexport_names){"parse", "read", "solo"}));
  EXPECT_TRUE(d.dynamic_uses.contains(language_name_key("python", "handler")));
  EXPECT_EQ(d.external_calls[language_name_key("python", "save")], 2u);
}

// --- findings ------------------------------------------------------------------------

DeadCodeParams params_for_registry() {
  DeadCodeParams p;
  // This setting does not drop weaker findings from the report: tests that use these parameters
  // still find bands Medium and Low in it.
  p.min_confidence = "high";
  p.language_capabilities = registry_capabilities();
  return p;
}

// The pointer refers into the report, which must outlive it. Null means that no finding has that
// name, whether the callable is live, withheld or dropped.
const DeadCodeFinding* finding(const DeadCodeReport& r, std::string_view qn) {
  for (const DeadCodeFinding& f : r.findings)
    if (f.qualified_name == qn) return &f;
  return nullptr;
}

// Keeps the report's own order, so comparing the result checks the ordering of the evidence as
// well as its kinds.
std::vector<std::string> evidence_names(const DeadCodeFinding& f) {
  std::vector<std::string> out;
  for (const Evidence& e : f.evidence) out.emplace_back(to_text(e.kind));
  return out;
}

// The full set of report fields is checked on the smallest useful graph: one entry point and one
// method that nothing calls.
TEST(DeadCodeFindings, PublicNeverReferencedMethodInACompleteLanguage) {
  Builder b;
  b.file(1, "app.py", "python");
  b.node("app.main");
  CallableNode& m = b.node("app.Shop.save");
  m.kind = CallableKind::Method;
  m.vis = Visibility::Public;
  m.start_line = 10;
  m.end_line = 21;
  DeadCodeReport r = analyze_dead_code(b.g, {}, params_for_registry());
  const DeadCodeFinding* f = finding(r, "app.Shop.save");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(evidence_names(*f), (std::vector<std::string>{"public-visibility", "no-incoming-edges",
                                                          "language-signals-complete",
                                                          "no-unresolved-site-with-name"}));
  EXPECT_EQ(f->evidence[0].text, "public");
  // The band is not read off the score. This finding scores 112 and is Medium, held there by its
  // public visibility, while app.fetch in the next test scores 105 and is High.
  EXPECT_EQ(f->band, Confidence::Medium);
  // Weights of the four evidence items in their listed order, times 100, plus the line count: (-3
  // + 0 + 2 + 2) * 100 + 12 = 112.
  EXPECT_EQ(f->score, (-3 + 0 + 2 + 2) * 100 + 12);
  EXPECT_EQ(f->incoming, IncomingShape::None);
  EXPECT_EQ(r.status, "enabled:min-coverage-25pct");
  EXPECT_EQ(r.schema, "vux.deadcode.v1");
  // Pins the length of the text, so any edit to the disclaimer that changes its size has to be
  // matched here.
  EXPECT_EQ(r.disclaimer.size(), 778u);
  EXPECT_EQ(r.roots_found, 1u);
  EXPECT_EQ(r.findings_count, 1u);
  ASSERT_EQ(r.languages.size(), 1u);
  EXPECT_EQ(r.languages[0].language_class, LanguageClass::Complete);
  EXPECT_EQ(r.languages[0].blind_spots, (std::vector<std::string>{"getattr/setattr and other string-dispatched calls"}));
  // One of the two python callables, `app.main`, is reached from a root, which gives 50 percent.
  EXPECT_EQ(r.languages[0].coverage_pct, 50);
}

// An unresolved call weighs against a finding if its receiver could be the method's owner. `save`
// is matched by two of its three sites, while the only `load` site is on `obj` and leaves that
// method at High.
TEST(DeadCodeFindings, UnresolvedSitesReceiversAndScreenedNames) {
  Builder b;
  b.file(1, "app.py", "python");
  b.file(2, "other.py", "python");
  b.node("app.main");
  b.node("app.Shop.save").kind = CallableKind::Method;
  b.node("app.Cart.load").kind = CallableKind::Method;
  b.node("app.fetch");
  b.node("app.pick");
  auto call = [&](std::string name, std::string receiver, uint64_t file, UnresolvedReason reason) {
    AuditUnresolvedCall c;
    c.file = FileId{file};
    c.name = name;
    c.receiver_hint = receiver;
    c.site_line = 7;
    c.reason = reason;
    c.candidates.file_local = 2;
    b.g.unresolved.push_back(c);
  };
  using K = UnresolvedReason::Kind;
  call("save", "obj", 2, UnresolvedReason::of(K::NoCandidateCrossFile));   // not the owner: no match
  call("save", "Shop", 2, UnresolvedReason::other("guessed"));             // the owner
  call("save", "self", 1, UnresolvedReason::of(K::NoCandidateInFile));     // self, same file
  call("load", "obj", 2, UnresolvedReason::of(K::NoCandidateCrossFile));   // no match at all
  call("pick", "x", 1, UnresolvedReason::with_count(K::AmbiguousInFile, 2));
  DeadCodeFacts facts;
  // `fetch` is entered both as an external call and as a dynamic use, to show that the two give a
  // single evidence item with the external count of 3.
  facts.external_calls[language_name_key("python", "fetch")] = 3;
  facts.dynamic_uses.insert(language_name_key("python", "fetch"));
  DeadCodeReport r = analyze_dead_code(b.g, facts, params_for_registry());

  const DeadCodeFinding* save = finding(r, "app.Shop.save");
  ASSERT_NE(save, nullptr);
  // Evidence that speaks against deadness stands first in the list, so the match is looked for at
  // index 0.
  const Evidence& m = save->evidence[0];
  EXPECT_EQ(m.kind, EvidenceKind::NameMatchesUnresolvedSite);
  // The stage identifies the cited site as the call on `Shop` in other.py, even though the other
  // match, on `self`, lies in the method's own file.
  EXPECT_EQ(m.stage, "guessed");
  EXPECT_EQ(m.site->file_path, "other.py");
  // The call on `obj` is not counted. Of the two matches one lies in app.py, which accounts for
  // the same_file value of 1.
  EXPECT_EQ(m.count, 2u);
  EXPECT_EQ(m.same_file, 1u);
  EXPECT_EQ(m.owner_receiver, 1u);
  EXPECT_EQ(save->band, Confidence::Low);

  const DeadCodeFinding* load = finding(r, "app.Cart.load");
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(evidence_names(*load),
            (std::vector<std::string>{"no-incoming-edges", "language-signals-complete", "no-unresolved-site-with-name"}));
  EXPECT_EQ(load->band, Confidence::High);

  // External and reflection collisions are one item, the external one.
  const DeadCodeFinding* fetch = finding(r, "app.fetch");
  ASSERT_NE(fetch, nullptr);
  EXPECT_EQ(evidence_names(*fetch),
            (std::vector<std::string>{"name-collides-with-screened-site", "no-incoming-edges",
                                      "language-signals-complete", "no-unresolved-site-with-name"}));
  EXPECT_EQ(fetch->evidence[0].text, "external");
  EXPECT_EQ(fetch->evidence[0].count, 3u);
  EXPECT_EQ(fetch->band, Confidence::High);
  EXPECT_EQ(fetch->score, (-3 + 2 + 2) * 100 + 5);

  const DeadCodeFinding* pick = finding(r, "app.pick");
  ASSERT_NE(pick, nullptr);
  // An ambiguous call in the callable's own file has an evidence kind of its own and pulls the
  // band down to Low.
  EXPECT_EQ(pick->evidence[0].kind, EvidenceKind::AmbiguousSiteInSameFile);
  EXPECT_EQ(pick->evidence[0].file_local_candidates, 2u);
  EXPECT_EQ(pick->band, Confidence::Low);
}

// A decorator may register the callable somewhere, so an unknown one holds the finding at Medium.
// Decorators known to register nothing, such as `@staticmethod` or `@Override`, are passed over,
// and the first of the others is the one cited.
TEST(DeadCodeFindings, DecoratorsThatMayKeepTheCallableAndNamesBuiltAtRunTime) {
  Builder b;
  b.file(1, "app.py", "python");
  b.file(2, "App.java", "java");
  b.file(3, "app.ts", "typescript");
  b.file(4, "other.py", "python");
  b.node("app.main");
  b.node("app._png").attributes = {"@rule"};
  b.node("app._memo").attributes = {"@functools.lru_cache(maxsize=None)"};
  b.node("app.Box._size").attributes = {"@staticmethod", "@size.setter"};
  b.node("app.Box._two").attributes = {"@classmethod", "@register.filter"};
  b.node("app._handle_text");
  b.node("app._hand");
  b.node("other._handle_text", "python", 4);
  b.node("App.onEvent", "java", 2).attributes = {"@Override", "@Subscribe"};
  // The qualified spelling with arguments must be recognised just like the short name, so neither
  // annotation leads to an evidence item.
  b.node("App.old", "java", 2).attributes = {"@Deprecated", "@java.lang.SuppressWarnings(\"x\")"};
  b.node("app.A.onX", "typescript", 3).attributes = {"@Listen('x')"};
  b.node("app.A.plain", "typescript", 3);
  DeadCodeFacts facts;
  // Prefixes are keyed by file id. `_handle_text` begins with both of them, `_hand` with `_h`
  // alone, and the callable of the same name in file 4 is not affected.
  facts.built_name_prefixes[1] = {"_handle_", "_h"};
  DeadCodeReport r = analyze_dead_code(b.g, facts, params_for_registry());

  // Gives a copy of the first evidence item of the kind. A callable without a finding also gives
  // an empty result, so that case is reported as a failure here and cannot pass for a finding that
  // lacks the item.
  auto item_of = [&](std::string_view qn, EvidenceKind kind) -> std::optional<Evidence> {
    const DeadCodeFinding* f = finding(r, qn);
    EXPECT_NE(f, nullptr) << qn;
    if (f == nullptr) return std::nullopt;
    for (const Evidence& e : f->evidence)
      if (e.kind == kind) return e;
    return std::nullopt;
  };
  struct Case {
    std::string_view name;
    std::optional<std::string> decorator;
  } decorated[] = {
      {"app._png", "@rule"},
      {"app._memo", std::nullopt},
      {"app.Box._size", std::nullopt},
      {"app.Box._two", "@register.filter"},
      {"App.onEvent", "@Subscribe"},
      {"App.old", std::nullopt},
      {"app.A.onX", "@Listen('x')"},
      {"app.A.plain", std::nullopt},
      {"app._hand", std::nullopt},
  };
  for (const Case& c : decorated) {
    auto e = item_of(c.name, EvidenceKind::HandedToDecorator);
    EXPECT_EQ(e ? std::optional(e->text) : std::nullopt, c.decorator) << c.name;
  }
  EXPECT_EQ(finding(r, "app._png")->band, Confidence::Medium);
  EXPECT_EQ(finding(r, "app._memo")->band, Confidence::High);

  auto built = item_of("app._handle_text", EvidenceKind::NameBuiltForDynamicLookup);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->text, "_handle_");
  EXPECT_EQ(built->count, 2u);  // "_h" fits as well
  EXPECT_EQ(finding(r, "app._handle_text")->band, Confidence::Medium);
  EXPECT_EQ(item_of("app._hand", EvidenceKind::NameBuiltForDynamicLookup)->text, "_h");
  // Another file's names are not what this file builds.
  EXPECT_FALSE(item_of("other._handle_text", EvidenceKind::NameBuiltForDynamicLookup));
  EXPECT_EQ(finding(r, "other._handle_text")->band, Confidence::High);
}

// A name looked up as a whole must match as a whole: `eq` holds back Objects.eq but not
// Objects.equal, although that begins with it. The lookup also has to be in the same file, so
// Other.eq keeps band High.
TEST(DeadCodeFindings, AWholeNameLookedUpInTheSameFile) {
  Builder b;
  b.file(1, "Objects.java", "java");
  b.file(2, "Other.java", "java");
  b.node("Objects.eq", "java", 1);
  b.node("Objects.equal", "java", 1);  // the looked-up name is no prefix
  b.node("Other.eq", "java", 2);
  DeadCodeFacts facts;
  facts.dynamic_uses.insert(language_name_key("java", "eq"));
  // The name is listed twice because it is looked up twice, and the evidence counts both.
  facts.dynamic_names_in_file[1] = {"eq", "eq"};
  DeadCodeReport r = analyze_dead_code(b.g, facts, params_for_registry());

  const DeadCodeFinding* eq = finding(r, "Objects.eq");
  ASSERT_NE(eq, nullptr);
  auto built = std::find_if(eq->evidence.begin(), eq->evidence.end(),
                            [](const Evidence& e) { return e.kind == EvidenceKind::NameBuiltForDynamicLookup; });
  ASSERT_NE(built, eq->evidence.end());
  EXPECT_EQ(built->text, "eq");
  EXPECT_EQ(built->count, 2u);
  EXPECT_EQ(eq->band, Confidence::Medium);
  // Elsewhere in the tree the name only collides, as it always has.
  EXPECT_EQ(finding(r, "Objects.equal")->band, Confidence::High);
  EXPECT_EQ(finding(r, "Other.eq")->band, Confidence::High);
}

// A call made while a module loads keeps its target alive even if the graph has neither an edge
// nor an unresolved record for it. The sites come from the per-file facts and are judged by
// whether their byte lies inside a callable.
TEST(DeadCodeRoots, EverySiteOutsideEveryCallableIsATopLevelCall) {
  Builder b;
  b.file(1, "lib.py", "python");
  b.file(2, "main.py", "python");
  b.node("lib.setup");
  b.node("lib.resolved");
  b.node("lib.inside");
  b.node("lib.orphan");
  b.node("main.run", "python", 2);
  AuditUnresolvedCall held;  // inside main.run: no root
  // With a source callable set, this record must not make `lib.inside` a root, whatever its name
  // matches.
  held.src = b.ids["main.run"];
  held.file = FileId{2};
  held.name = "inside";
  held.reason = UnresolvedReason::of(UnresolvedReason::Kind::NoCandidateInFile);
  b.g.unresolved.push_back(held);

  std::vector<FileFacts> files;
  FileFacts& main = files.emplace_back("main.py", "python", 2);
  CallableFact run;
  // The span from 40 to 80 decides every site below: bytes 10, 20 and 90 are outside and count as
  // top level, byte 50 is inside `run` and does not.
  run.start_byte = 40;
  run.end_byte = 80;
  main.callables.push_back(run);
  auto site = [&](std::string name, uint32_t byte, uint32_t line) {
    CallSite s;
    s.name = name;
    s.site_byte = byte;
    s.site_line = line;
    main.calls.push_back(s);
  };
  site("resolved", 10, 2);  // resolved at module level: no edge, no record
  site("setup", 20, 3);     // an imported name, whatever reason its record gives
  site("inside", 50, 5);
  site("resolved", 90, 9);  // the later site is cited
  RootSet roots = collect_roots(b.g, digest_deadcode_facts(files, {}), {}, {});
  std::map<std::string, std::string> got;
  for (const DeadCodeRoot& root : roots.roots) got[root.qualified_name] = root.reason;
  // The whole map is compared, so `lib.inside`, `lib.orphan` and `main.run` are also shown not to
  // be roots.
  EXPECT_EQ(got, (std::map<std::string, std::string>{
                     {"lib.setup", "called from module top level at main.py:3"},
                     {"lib.resolved", "called from module top level at main.py:9"},
                 }));
}

// A java file's methods, each at a byte: its owner and name, its base list.
struct JavaFile {
  FileFacts facts{"Holder.java", "java", 1};

  void method(std::string qn, uint32_t byte, std::vector<std::string> bases = {},
              Visibility vis = Visibility::Public) {
    CallableFact& c = facts.callables.emplace_back();
    // The simple name has to be cut off before the next line moves the string away.
    c.simple_name = qn.substr(qn.rfind('.') + 1);
    c.qualified_name = std::move(qn);
    c.kind = CallableFactKind::InherentMethod;
    c.vis = vis;
    c.owner_bases = std::move(bases);
    c.start_byte = byte;
    // A method covers a single byte, just enough to place it inside or outside a class body.
    c.end_byte = byte + 1;
  }
  // Spans are given as byte offsets, and the line is the one quoted in reasons such as
  // `Holder.java:7`. The flag marks the body of a class with a name of its own, whose methods are
  // not taken for those of an anonymous class.
  void body(std::string base, uint32_t start, uint32_t end, uint32_t line, bool named = false) {
    facts.class_bodies.push_back(ClassBodySpan{std::move(base), start, end, line, named});
  }
  // Runs the digest on a copy of the facts and keeps only the byte of each key, which is enough
  // with one file. The result maps a method's byte to the reason why it may be reached by
  // overriding.
  std::map<uint32_t, std::string> may_override() const {
    std::vector<FileFacts> files{facts};
    DeadCodeFacts d = digest_deadcode_facts(files, {});
    std::map<uint32_t, std::string> out;
    for (const auto& [at, why] : d.may_override) out[at.second] = why;
    return out;
  }
};

// An anonymous body links both sides: the method inside overrides the base's method, and the
// base's method is marked as declared again by the body. Which body a method belongs to is settled
// by the innermost span around its byte.
TEST(DeadCodeRoots, AMethodOfABodyWithoutANameDispatchesThroughTheBodysBase) {
  JavaFile j;
  j.method("Access.newThread", 10);
  j.method("Shape.sides", 20);
  j.method("Code.create", 30);  // the enum's own, abstract
  j.method("Holder.alone", 40);
  j.body("Access", 100, 200, 7);  // new Access() { ... }
  j.method("Holder.newThread", 110);
  // The base is reduced to its bare name, so `pkg.Shape<T>` finds `Shape.sides`. Byte 125 lies in
  // this body and in the one for Access, and the inner one decides.
  j.body("pkg.Shape<T>", 120, 140, 8);  // nested: its methods are its own
  j.method("Holder.sides", 125);
  j.method("Holder.orphan", 150, {}, Visibility::Private);
  j.body("", 155, 190, 9, true);  // a named local class inside the body
  j.method("Holder.Local.lone", 160);
  j.method("Holder.extra", 195);  // a method of Access's body that Access lacks
  // No class of this name is among the facts, so any method in the body may be called from outside
  // the project, and `helper` is kept for that reason. Access is known, which is why `extra` gets
  // no entry.
  j.body("Runnable", 300, 400, 12);
  j.method("Holder.helper", 310);
  j.body("", 500, 600, 20);  // an enum constant's body: its base is its enum
  j.method("Code.create", 510);
  // The anonymous bodies' methods are no methods of Holder: a subclass's
  // method of the same name overrides nothing.
  j.method("Sub.newThread", 800, {"Holder"});
  // Bytes 40, 150, 160, 195 and 800 must be absent: a plain method, a private one, one of a named
  // local class, one that its known base lacks, and one whose base class Holder does not itself
  // own a `newThread`.
  EXPECT_EQ(j.may_override(), (std::map<uint32_t, std::string>{
                                  {10, "an anonymous class at Holder.java:7 declares it too"},
                                  {20, "an anonymous class at Holder.java:8 declares it too"},
                                  {30, "an anonymous class at Holder.java:20 declares it too"},
                                  {110, "overrides `Access.newThread`"},
                                  {125, "overrides `Shape.sides`"},
                                  {310, "its class extends `Runnable`, outside the project"},
                                  {510, "overrides `Code.create`"},
                              }));
}

// A time limit is not checked; a walk that is quadratic in the depth would show as a test that
// takes far too long. The checks themselves make sure that every method still finds its own body.
TEST(DeadCodeRoots, BodiesNestedFiftyThousandDeepCostNoQuadraticWalk) {
  // Body k spans [10k, 10(2n-k)); its method stands after the body inside
  // it ends, where a walk up from the innermost body would climb n-k steps.
  constexpr uint32_t n = 50000;
  JavaFile j;
  j.method("Access.newThread", 1);
  // Bodies are added from the innermost to the outermost, so the digest cannot count on ascending
  // starts. The unsigned counter is compared before it is lowered, so the last round runs with k =
  // 0 and the loop ends there.
  for (uint32_t k = n; k-- > 0;) j.body("Access", 10 * k + 5, 10 * (2 * n - k) + 5, k + 1);
  // For k = 0 the method stands at byte 999997: body 1 has ended at 999995 and body 0 runs on to
  // 1000005, so body 0 is the innermost one around it.
  for (uint32_t k = 0; k < n; ++k) j.method("Deep.newThread", 10 * (2 * n - k - 1) + 7);
  j.method("Deep.outside", 10 * (2 * n) + 9);  // after every body: Deep's own
  std::map<uint32_t, std::string> got = j.may_override();
  // One entry for each of the n methods inside bodies and one for Access.newThread itself.
  ASSERT_EQ(got.size(), n + 1);
  EXPECT_EQ(got[1], "an anonymous class at Holder.java:1 declares it too");  // the first method's body
  // Stops at the first mismatch, as a systematic error would otherwise print 50000 failures.
  for (uint32_t k = 0; k < n; ++k) ASSERT_EQ(got[10 * (2 * n - k - 1) + 7], "overrides `Access.newThread`") << k;
  EXPECT_FALSE(got.contains(10 * (2 * n) + 9));
}

// A call on self in a base class may reach a method of a sibling mixed into the same subclass. A
// resolver that picked the base's own method does not rule that out, so a method of that name in a
// mixed-in class is held at Medium.
TEST(DeadCodeFindings, AMixedInMethodWhoseNameACallOnSelfResolvedElsewhere) {
  Builder b;
  b.file(1, "app.py", "python");
  b.node("app.main");
  for (const char* qn : {"app.Combinable.__add__", "app.Combinable._combine", "app.Mixin._combine", "app.Mixin._orphan",
                         "app.Lone._combine"})
    b.node(qn).kind = CallableKind::Method;
  b.edge("app.main", "app.Combinable.__add__");
  b.edge("app.Combinable.__add__", "app.Combinable._combine");
  // Gives the edge just added the byte of the `self` call below, so the digest's site at 100 is
  // one that the graph has already resolved to Combinable._combine.
  b.g.edges.back().site_byte = 100;

  std::vector<FileFacts> files;
  FileFacts& app = files.emplace_back("app.py", "python", 1);
  // Vector has two real bases, so Mixin and Func count as mixed in, and so do their own bases
  // MixinBase and Combinable. `pkg.Func[int]` is reduced to `Func`. Lone stays out, as Plain has
  // no other base and `Generic[T]` beside it in Typed does not count.
  app.class_bases = {{"app.Vector", {"Mixin", "pkg.Func[int]"}, 1},
                     {"app.Func", {"Combinable"}, 2},
                     {"app.Mixin", {"MixinBase"}, 3},
                     {"app.Plain", {"Lone"}, 4},
                     {"app.Typed", {"Lone", "Generic[T]"}, 5}};
  CallableFact body;  // every site lies inside a method
  body.start_byte = 50;
  body.end_byte = 400;
  app.callables.push_back(body);
  auto site = [&](std::string receiver, uint32_t byte) {
    CallSite s;
    s.name = "_combine";
    s.receiver = receiver;
    s.site_byte = byte;
    app.calls.push_back(s);
  };
  site("self", 100);   // resolved to the base's own method
  site("other", 200);  // not a call on self
  site("cls", 300);    // resolved nowhere
  DeadCodeFacts facts = digest_deadcode_facts(files, {});
  // Calls on `self` and `cls` are kept, the one on `other` is not.
  EXPECT_EQ(facts.self_calls.size(), 2u);
  // A class of one base (besides the typing roots) mixes nothing in.
  std::vector<std::string> mixed;
  for (const char* c : {"Mixin", "Func", "Combinable", "MixinBase", "Vector", "Lone", "Plain"})
    if (facts.mixed_in_classes.contains(language_name_key("python", c))) mixed.emplace_back(c);
  EXPECT_EQ(mixed, (std::vector<std::string>{"Mixin", "Func", "Combinable", "MixinBase"}));

  DeadCodeReport r = analyze_dead_code(b.g, facts, params_for_registry());
  const DeadCodeFinding* mixin = finding(r, "app.Mixin._combine");
  ASSERT_NE(mixin, nullptr);
  const auto self_call = std::find_if(mixin->evidence.begin(), mixin->evidence.end(), [](const Evidence& e) {
    return e.kind == EvidenceKind::NameCalledOnSelfElsewhere;
  });
  ASSERT_NE(self_call, mixin->evidence.end());
  EXPECT_EQ(self_call->text, "_combine");
  // Both kept sites count, the one resolved to the base's method as well as the one resolved
  // nowhere.
  EXPECT_EQ(self_call->count, 2u);
  EXPECT_EQ(mixin->band, Confidence::Medium);
  // Each of these lacks one half of the condition: `_orphan` is in a mixed-in class but its name
  // is never called on self, and Lone._combine has the called name but its class is not mixed in.
  for (const char* qn : {"app.Mixin._orphan", "app.Lone._combine"}) {
    const DeadCodeFinding* f = finding(r, qn);
    ASSERT_NE(f, nullptr) << qn;
    EXPECT_EQ(f->band, Confidence::High) << qn;
  }
}

// A mere mention of a callable's name anywhere outside its own body is enough to hold it at
// Medium. A mention inside its own body, as in recursion, must not count for that callable but
// does count for others of the same name.
TEST(DeadCodeFindings, ANameUsedElsewhereHoldsTheFindingAtMedium) {
  Builder b;
  b.file(1, "app.py", "python");
  b.file(2, "other.py", "python");
  b.node("app.main");
  b.node("app.used_elsewhere");
  b.node("app.Box.recurse").kind = CallableKind::Method;
  b.node("app.Other.recurse").kind = CallableKind::Method;
  b.node("app.orphan");
  // The start byte ties a graph callable to the uses recorded inside its body: 100 matches the
  // own-name use entered below, 300 does not.
  b.g.callables.find(b.ids["app.Box.recurse"]).value().start_byte = 100;
  b.g.callables.find(b.ids["app.Other.recurse"]).value().start_byte = 300;

  std::vector<FileFacts> files;
  FileFacts& app = files.emplace_back("app.py", "python", 1);
  // Uses are given as hashes, so these simple names are what a hash can be matched against.
  // `unrelated` fits none of them and is dropped by the digest.
  for (const char* name : {"main", "used_elsewhere", "recurse", "orphan"}) {
    CallableFact& c = app.callables.emplace_back();
    c.simple_name = name;
  }
  // `recurse` is written once, inside Box.recurse: no use of that one, a
  // use of the other.
  app.own_name_uses.push_back({name_use_hash("recurse"), 100, 1, 12});
  app.name_uses.push_back({name_use_hash("unrelated"), 9, 1});
  // Adding a second file may move the vector's elements and leave `app` dangling, so everything
  // written through `app` has to come before this line.
  FileFacts& other = files.emplace_back("other.py", "python", 2);
  other.name_uses.push_back({name_use_hash("used_elsewhere"), 2, 4});
  DeadCodeFacts facts = digest_deadcode_facts(files, {});
  EXPECT_FALSE(facts.name_uses.contains("unrelated"));  // no callable's name

  DeadCodeReport r = analyze_dead_code(b.g, facts, params_for_registry());
  auto used = [&](std::string_view qn) -> const Evidence* {
    const DeadCodeFinding* f = finding(r, qn);
    if (f == nullptr) return nullptr;
    for (const Evidence& e : f->evidence)
      if (e.kind == EvidenceKind::NameUsedElsewhere) return &e;
    return nullptr;
  };
  const Evidence* e = used("app.used_elsewhere");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(to_text(e->kind), "name-used-elsewhere");
  EXPECT_EQ(e->text, "used_elsewhere");
  EXPECT_EQ(e->site->file_path, "other.py");
  EXPECT_EQ(e->site->file, FileId{2});
  EXPECT_EQ(e->site->line, 4u);
  EXPECT_EQ(e->count, 2u);
  EXPECT_EQ(finding(r, "app.used_elsewhere")->band, Confidence::Medium);

  const Evidence* from_body = used("app.Other.recurse");
  ASSERT_NE(from_body, nullptr);
  EXPECT_EQ(from_body->site->file_path, "app.py");
  EXPECT_EQ(from_body->site->line, 12u);
  EXPECT_EQ(from_body->count, 1u);
  EXPECT_EQ(finding(r, "app.Other.recurse")->band, Confidence::Medium);

  // Box.recurse is mentioned only by itself and `orphan` nowhere, so neither gets the evidence
  // item and both stay High.
  for (const char* qn : {"app.Box.recurse", "app.orphan"}) {
    EXPECT_EQ(used(qn), nullptr) << qn;
    ASSERT_NE(finding(r, qn), nullptr) << qn;
    EXPECT_EQ(finding(r, qn)->band, Confidence::High) << qn;
  }
}

// If the receiver is an expression, or the resolver gave up over too many candidates, the call
// could mean any method of that name. That lowers the finding to Medium, while a plain receiver
// such as `obj` or `obj.conn` leaves it at High.
TEST(DeadCodeFindings, SitesOverTheCapOrOnAnExpressionMayMeanAnyMethodOfTheName) {
  using K = UnresolvedReason::Kind;
  struct Case {
    std::string receiver;
    UnresolvedReason reason;
    uint64_t file;
    std::optional<Confidence> band;  // of app.Shop.save
  };
  const Case cases[] = {
      {"make(o)", UnresolvedReason::of(K::NoCandidateCrossFile), 2, Confidence::Medium},
      {"type(self)", UnresolvedReason::of(K::NoCandidateCrossFile), 2, Confidence::Medium},
      {"items[0]", UnresolvedReason::of(K::NoCandidateCrossFile), 2, Confidence::Medium},
      {"obj", UnresolvedReason::with_count(K::FanoutCapExceeded, 7), 2, Confidence::Medium},
      // In the callable's own file, but tied to it no more than to the others.
      {"make(o)", UnresolvedReason::of(K::NoCandidateCrossFile), 1, Confidence::Medium},
      // A receiver of a named type that is not the owner still says nothing.
      {"obj", UnresolvedReason::of(K::NoCandidateCrossFile), 2, Confidence::High},
      {"obj.conn", UnresolvedReason::of(K::NoCandidateCrossFile), 2, Confidence::High},
  };
  for (const Case& c : cases) {
    // A fresh graph for each case, so exactly one unresolved site is present and the expected
    // count is 1.
    Builder b;
    b.file(1, "app.py", "python");
    b.file(2, "other.py", "python");
    b.node("app.main");
    b.node("app.Shop.save").kind = CallableKind::Method;
    b.node("app.Cart.load").kind = CallableKind::Method;
    AuditUnresolvedCall call;
    call.file = FileId{c.file};
    call.name = "save";
    call.receiver_hint = c.receiver;
    call.site_line = 7;
    call.reason = c.reason;
    b.g.unresolved.push_back(call);
    DeadCodeReport r = analyze_dead_code(b.g, {}, params_for_registry());
    const DeadCodeFinding* save = finding(r, "app.Shop.save");
    ASSERT_NE(save, nullptr) << c.receiver;
    EXPECT_EQ(save->band, c.band) << c.receiver;
    // At band High the match must not be looked for, because there the site was judged to say
    // nothing about the method.
    if (c.band == Confidence::Medium) {
      EXPECT_EQ(save->evidence[0].kind, EvidenceKind::NameMatchesUnresolvedSite) << c.receiver;
      EXPECT_EQ(save->evidence[0].count, 1u) << c.receiver;
      EXPECT_EQ(save->evidence[0].site->line, 7u) << c.receiver;
    }
    // The site is named `save`, so a method with another name must be untouched by it in every
    // case.
    ASSERT_NE(finding(r, "app.Cart.load"), nullptr);
    EXPECT_EQ(finding(r, "app.Cart.load")->band, Confidence::High) << c.receiver;
  }
}

// The words for the object itself, and no receiver at all, fit any owner. Anything else has to
// equal the owner's name exactly, case included: `Shop` fits, `shop` does not, and without a known
// owner `obj` fits nothing.
TEST(DeadCodeFindings, ReceiversThatMayMeanTheOwner) {
  const std::vector<std::tuple<std::string, std::optional<std::string_view>, bool>> cases = {
      {"", std::nullopt, true},     {"self", std::nullopt, true}, {"Self", std::nullopt, true},
      {"SELF", std::nullopt, false}, {"this", "Shop", true},      {"super", std::nullopt, true},
      {"cls", std::nullopt, true},  {"obj", std::nullopt, false}, {"obj", "obj", true},
      {"Shop", "Shop", true},       {"shop", "Shop", false},
  };
  for (const auto& [hint, owner, expected] : cases) EXPECT_EQ(receiver_may_be_owner(hint, owner), expected) << hint;
}

// One graph with five languages shows the separate grounds for holding a finding back. Coverage is
// counted per language, and 25 percent is just enough: python reaches 1 of 4 and keeps its
// unreachable `a.y`, go reaches 1 of 5 and has its dead cycle withheld.
TEST(DeadCodeFindings, WithholdingByLanguageCoverageAndTests) {
  Builder b;
  // python: 1 root of 4 callables reached (main) → 25 %.
  b.file(1, "a.py", "python");
  b.node("a.main");
  b.node("a.x");
  b.node("a.y");
  b.edge("a.x", "a.y");  // y: unreachable (D002), x never referenced
  b.node("a.z").test_role = TestRole::Case;  // never referenced, a test: dropped
  // go: 1 of 5 reached → 20 %: its unreachable callables are withheld.
  b.file(2, "b.go", "go");
  b.node("b.main", "go", 2);
  // `b.r` and `b.s` have no edges at all, so they are reported despite go's low coverage, which
  // affects only callables that something refers to.
  for (const char* n : {"b.p", "b.q", "b.r", "b.s"}) b.node(n, "go", 2);
  b.edge("b.p", "b.q");
  b.edge("b.q", "b.p");
  // proto: always withheld. bash: never-referenced kept, band low; the rest withheld.
  b.file(3, "c.proto", "proto");
  b.node("c.Rpc", "proto", 3);
  b.file(4, "d.sh", "bash");
  b.node("d.f", "bash", 4);
  b.node("d.g", "bash", 4);
  b.edge("d.f", "d.g");
  // java: only a test reaches its helper.
  b.file(5, "E.java", "java");
  b.node("E.main", "java", 5);
  b.node("E.TestIt", "java", 5);
  b.node("E.helper", "java", 5);
  b.edge("E.TestIt", "E.helper");

  DeadCodeParams p = params_for_registry();
  DeadCodeReport r = analyze_dead_code(b.g, {}, p);
  std::vector<std::tuple<std::string, uint32_t, FindingReason, WithholdCause>> groups;
  for (const WithheldGroup& g : r.withheld_groups) groups.emplace_back(g.language, g.count, g.reason, g.cause);
  using R = FindingReason;
  using W = WithholdCause;
  const std::vector<std::tuple<std::string, uint32_t, FindingReason, WithholdCause>> expected = {
      {"bash", 1, R::ReachableOnlyFromDeadCode, W::ScriptLanguage},
      {"go", 2, R::DeadCycle, W::LowCoverage},
      {"java", 1, R::OnlyUsedByTests, W::TestsExcluded},
      {"proto", 1, R::NeverReferenced, W::DescriptorLanguage},
  };
  // Groups come sorted by language and carry a count per reason and cause. Python has no group
  // although `a.z` yields no finding: a test callable is dropped without being listed as withheld.
  EXPECT_EQ(groups, expected);
  for (const char* n : {"a.x", "a.y", "b.r", "b.s", "d.f"}) EXPECT_NE(finding(r, n), nullptr) << n;
  for (const char* n : {"a.z", "c.Rpc", "d.g", "E.helper"}) EXPECT_EQ(finding(r, n), nullptr) << n;
  EXPECT_EQ(finding(r, "d.f")->band, Confidence::Low);
  EXPECT_EQ(finding(r, "b.r")->band, Confidence::Medium);  // go lacks attributes and dispatch
  // Withheld and dropped callables are counted too. Of the 15 callables the three mains and
  // `E.TestIt` are alive, which leaves 11.
  EXPECT_EQ(r.dead_callables, 11u);

  // With tests included the test-only helper and the test callable are findings.
  p.include_tests = true;
  DeadCodeReport with_tests = analyze_dead_code(b.g, {}, p);
  EXPECT_NE(finding(with_tests, "E.helper"), nullptr);
  EXPECT_NE(finding(with_tests, "a.z"), nullptr);
  // Being used by tests only is not deadness, so the helper belongs to no cluster even when it is
  // reported.
  EXPECT_FALSE(finding(with_tests, "E.helper")->cluster.has_value());

  // One more unreached python callable takes the language below 25 %.
  b.node("a.w");
  b.edge("a.x", "a.w");
  DeadCodeReport low = analyze_dead_code(b.g, {}, params_for_registry());
  EXPECT_EQ(finding(low, "a.y"), nullptr);
  EXPECT_NE(finding(low, "a.x"), nullptr);  // never referenced: no coverage test
}

// Without a root nothing can be called unreachable with confidence, so `a.g` is withheld and only
// the callable without callers is reported. The cluster still lists both, with `a.f` as the member
// to start from and 5 + 5 lines.
TEST(DeadCodeFindings, NoRootsDisablesAllButNeverReferenced) {
  Builder b;
  b.file(1, "a.py", "python");
  b.node("a.f");
  b.node("a.g");
  b.edge("a.f", "a.g");
  DeadCodeReport r = analyze_dead_code(b.g, {}, params_for_registry());
  EXPECT_EQ(r.status, "disabled:no-roots-found");
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(r.findings[0].qualified_name, "a.f");
  ASSERT_EQ(r.withheld_groups.size(), 1u);
  EXPECT_EQ(r.withheld_groups[0].cause, WithholdCause::NoRoots);
  ASSERT_EQ(r.clusters.size(), 1u);
  EXPECT_EQ(r.clusters[0].members, (std::vector<CallableId>{b.ids["a.f"], b.ids["a.g"]}));
  EXPECT_EQ(r.clusters[0].entry_members, (std::vector<CallableId>{b.ids["a.f"]}));
  EXPECT_EQ(r.clusters[0].band, Confidence::High);  // only a.f has a finding
  EXPECT_EQ(r.clusters[0].lines, 10u);
}

TEST(DeadCodeFindings, ScoreLinesAndOrder) {
  // Both ends count: 3009 - 10 + 1 = 3000. An end before the start gives 1 and does not wrap
  // around.
  EXPECT_EQ(line_count_of(10, 3009), 3000u);
  EXPECT_EQ(line_count_of(10, 4), 1u);
  // With no evidence the score is the line count alone, and that part is held at 999.
  EXPECT_EQ(score_of({}, 3000), 999);
  std::vector<Evidence> ev(2);
  ev[0].kind = EvidenceKind::PrivateVisibility;
  ev[1].kind = EvidenceKind::PrivateVisibility;
  // Sorting also merges items of the same kind, so two private-visibility entries become one.
  sort_evidence(ev);
  EXPECT_EQ(ev.size(), 1u);

  // Sets just the fields that the ordering looks at: band, score, path, line and name.
  auto f = [](Confidence band, int32_t score, std::string path, uint32_t line, std::string qn) {
    DeadCodeFinding x;
    x.band = band;
    x.score = score;
    x.file_path = std::move(path);
    x.start_line = line;
    x.qualified_name = std::move(qn);
    return x;
  };
  std::vector<DeadCodeFinding> list = {
      f(Confidence::Medium, 900, "a.py", 1, "m"), f(Confidence::High, 100, "b/c.py", 1, "z"),
      f(Confidence::High, 100, "b.py", 9, "y"),   f(Confidence::High, 100, "b.py", 9, "x"),
      f(Confidence::High, 100, "", 50, "w"),      f(Confidence::High, 200, "z.py", 1, "v"),
      f(Confidence::High, 100, "/abs.py", 1, "u"), f(Confidence::High, 100, "b", 1, "t"),
  };
  std::stable_sort(list.begin(), list.end(), finding_before);
  // High goes before Medium even against a score of 900, then the higher score wins, which puts
  // `v` first. After that the path decides, the empty one leading and the absolute one next, then
  // the line, and for the same line the name, so `x` precedes `y`.
  std::string order;
  for (const auto& x : list) order += x.qualified_name;
  EXPECT_EQ(order, "vwutzxym");  // "b" sorts before "b.py", so b/c.py does too
}

TEST(DeadCodeFindings, PathsCompareComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"a/b.py", "a/b.py", 0},
      {"./a//b.py", "a/b.py", 0},    // "." and empty components are none
      {"/z.py", "a.py", -1},         // the root orders before every name
      {"/", "", 1},                  // the root is a component of its own
      {"a", "a/b", -1},              // a prefix of components comes first
      {"a/b", "a.b", -1},            // component by component, not byte by byte
      {"B/x", "a/x", -1},            // bytewise within a component
      {"a/b/", "a/b", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_paths(c.a, c.b), c.expected) << c.a << " : " << c.b;
    // Swapping the arguments must flip the sign exactly, which an ordering used for sorting has to
    // guarantee.
    EXPECT_EQ(compare_paths(c.b, c.a), -c.expected) << c.b << " : " << c.a;
  }
}

// --- liveness --------------------------------------------------------------------------

TEST(DeadCodeLiveness, LabelsPathsAndRoots) {
  // A label tells whether a callable is reached from a main root, from a test root only, or from
  // none, and the path shows the way there without the root itself.
  Builder b;
  b.file(1, "app.py", "python");
  b.node("app.main");
  b.node("app.mid");
  b.node("app.target");
  b.node("app.test_case").test_role = TestRole::Case;  // a test the runner collects
  b.node("app.only_tested");
  b.node("app.dead");
  CallableNode& entry = b.node("<celery:task>");
  entry.synthetic = true;
  entry.framework_entry = EntryKind::Queue;
  b.node("app.job");
  b.edge("app.main", "app.mid");
  b.edge("app.mid", "app.target");
  // A direct shortcut to the target, but of the costly dynamic kind: the path must still go
  // through `app.mid`, over two steps that cost nothing.
  b.edge("app.main", "app.target", Via::of(Via::Kind::Dynamic));
  b.edge("app.test_case", "app.only_tested", Via::direct(), Confidence::Medium);
  b.edge("<celery:task>", "app.job", Via::of(Via::Kind::Framework, "celery"), Confidence::Low);
  // Labels come back in the order of the targets, and the unknown id 999 is skipped without a
  // placeholder. Six targets therefore give five labels, and `app.job` is found at index 4.
  const std::vector<CallableId> targets{b.ids["app.target"], b.ids["app.main"], b.ids["app.only_tested"],
                                        b.ids["app.dead"],   CallableId{999},   b.ids["app.job"]};
  auto labels = liveness_labels(b.g, {}, DeadCodeParams{}, targets);
  ASSERT_EQ(labels.size(), 5u);

  EXPECT_EQ(labels[0].label, "live");
  ASSERT_EQ(labels[0].path.size(), 2u);
  EXPECT_EQ(labels[0].path[0].qualified_name, "app.mid");
  EXPECT_EQ(labels[0].path[1].via, "direct");
  EXPECT_EQ(labels[0].weakest, Confidence::High);
  EXPECT_EQ(labels[0].root->kind, "builtin:main");

  EXPECT_EQ(labels[1].label, "live");
  EXPECT_TRUE(labels[1].path.empty());
  // A root is live by itself: with no step in its path there is no edge whose confidence could be
  // the weakest.
  EXPECT_FALSE(labels[1].weakest.has_value());
  EXPECT_EQ(labels[1].root->qualified_name, "app.main");

  EXPECT_EQ(labels[2].label, "test-live");
  EXPECT_EQ(labels[2].root->root_class, RootClass::Test);
  // The weakest confidence along the path is reported, here that of its single Medium edge.
  EXPECT_EQ(labels[2].weakest, Confidence::Medium);

  EXPECT_EQ(labels[3].label, "dead");
  EXPECT_FALSE(labels[3].root.has_value());
  EXPECT_TRUE(labels[3].path.empty());

  // A Low edge from a synthetic entry node is enough to make the job live, since confidence is
  // reported beside the label and does not change it.
  EXPECT_EQ(labels[4].label, "live");
  ASSERT_EQ(labels[4].path.size(), 1u);
  EXPECT_EQ(labels[4].path[0].via, "framework-entry:celery");
  EXPECT_EQ(labels[4].root->kind, "framework:entry-node");
}

}  // namespace
}  // namespace vux
