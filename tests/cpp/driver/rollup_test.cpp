#include "driver/rollup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../format/sample_graph.h"

namespace vux {
namespace {

using testing::sample_edge;
using testing::sample_file;
using testing::sample_node;

TEST(Rollup, TokenEstimate) {
  // The expected values fit the larger of five halves per word and five ninths per byte, both
  // rounded down. Four words in 7 bytes give 10 against 3; one word of 9 bytes gives 2 against 5.
  EXPECT_EQ(estimate_tokens(""), 0u);
  EXPECT_EQ(estimate_tokens("a b c d"), 10u);          // max(10, 3)
  EXPECT_EQ(estimate_tokens("abcdefghi"), 5u);         // max(2, 5)
  std::string ninety(81, 'x');
  // The nine spaces land at indexes 8, 16 and so on up to 72, which makes ten words. The y's
  // appended below lengthen the last word instead of starting another.
  for (int i = 0; i < 9; ++i) ninety[static_cast<size_t>(8 * i + 8)] = ' ';
  ninety += std::string(9, 'y');
  ASSERT_EQ(ninety.size(), 90u);
  EXPECT_EQ(estimate_tokens(ninety), 50u);             // 10 words: max(25, 50)
  // No-break space and ideographic space separate words; other bytes do not.
  EXPECT_EQ(estimate_tokens("a\xC2\xA0" "b\xE3\x80\x80" "c"), 7u);
  // The literal is split because a hex escape swallows every hex digit after it, and b is one. The
  // two bytes form a single letter, so this is one word of four bytes.
  EXPECT_EQ(estimate_tokens("a\xC3\xA9" "b"), 2u);
}

TEST(Rollup, TypeAndModuleKeys) {
  struct Case {
    const char* name;
    CallableKind kind;
    const char* type_key;
    const char* module_key;
  };
  // For a method, constructor or property the type key joins the module and the type with "::",
  // whatever separator the name used. Angle-bracket arguments are dropped and dots inside them do
  // not split. A name with a single part is its own key, and a single colon is no separator.
  const Case cases[] = {
      {"a::b::C::m", CallableKind::Method, "a::b::C", "a::b"},
      {"a::b::f", CallableKind::Function, "a::b", "a::b"},
      {"a.b.C.m", CallableKind::Method, "a.b::C", "a.b"},
      // The module key keeps the name's own separators, so a function and
      // a method of one dotted module share it.
      {"a.b.f", CallableKind::Function, "a::b", "a.b"},
      {"a.b.C.__init__", CallableKind::Constructor, "a.b::C", "a.b"},
      {"a.b.C.size", CallableKind::Property, "a.b::C", "a.b"},
      {"a.f", CallableKind::Function, "a", "a"},
      {"crate::net::Client::send", CallableKind::Method, "crate::net::Client", "crate::net"},
      {"crate::net::connect", CallableKind::Function, "crate::net", "crate::net"},
      {"com.x.Store.Store", CallableKind::Constructor, "com.x::Store", "com.x"},
      {"m::Vec<T>::push", CallableKind::Method, "m::Vec", "m"},
      {"a::b<x.y>::f", CallableKind::Function, "a::b", "a::b"},
      {"C.m", CallableKind::Method, "C", "C"},
      {"f", CallableKind::Function, "f", "f"},
      {"a:b", CallableKind::Function, "a:b", "a:b"},
  };
  Graph g;
  PackageRootMemo memo;
  // Both levels are read from the name and kind here, so one path serves every row. The name is
  // streamed into the check so that a failure tells which row broke.
  for (const auto& c : cases) {
    CallableNode n = sample_node(1, c.name, 1);
    n.kind = c.kind;
    EXPECT_EQ(group_key(n, "x.py", {RollupLevel::Type, 0}, {}, memo), c.type_key) << c.name;
    EXPECT_EQ(group_key(n, "x.py", {RollupLevel::Module, 0}, {}, memo), c.module_key) << c.name;
  }
  // Callables outside the sources have no real path. Type, module and file levels therefore take
  // the key from the name less its last part, while package, directory and language levels fold
  // them all into one group.
  CallableNode exit = sample_node(1, "<external>::requests::get", 1);
  for (RollupLevel l : {RollupLevel::Type, RollupLevel::Module, RollupLevel::File})
    EXPECT_EQ(group_key(exit, "<external>", {l, 0}, {}, memo), "<external>::requests");
  for (RollupBy l : {RollupBy{RollupLevel::Package, 0}, RollupBy{RollupLevel::Dir, 2}, RollupBy{RollupLevel::Language, 0}})
    EXPECT_EQ(group_key(exit, "<external>", l, {}, memo), "<external>");
  // Only the last part, the route, is cut off, so the routes of one framework share a group even
  // at file level.
  CallableNode entry = sample_node(1, "<framework-entry>::network::flask::route /", 1);
  entry.framework_entry = EntryKind::Network;
  EXPECT_EQ(group_key(entry, "<framework-entry>", {RollupLevel::File, 0}, {}, memo),
            "<framework-entry>::network::flask");
}

// A callable nested in a callable or a type that its own file declares
// takes the module of the outermost one; the same names in another file
// nest in nothing there.
TEST(Rollup, NestedCallablesTakeTheModuleOfTheOutermost) {
  struct Case {
    const char* name;
    CallableKind kind;
    uint64_t file;
    const char* module_key;
  } cases[] = {
      {"app.core.load", CallableKind::Function, 1, "app.core"},
      {"app.core.load.inner", CallableKind::Function, 1, "app.core"},
      {"app.core.load.inner.deeper", CallableKind::Closure, 1, "app.core"},
      {"app.core.Store.get", CallableKind::Method, 1, "app.core"},
      {"app.core.Store.Inner.deep", CallableKind::Method, 1, "app.core"},
      {"app.core.Store.Inner.helper", CallableKind::Function, 1, "app.core"},
      {"crate::net::Client::send", CallableKind::Method, 1, "crate::net"},
      {"crate::net::Client::Builder::build", CallableKind::Method, 1, "crate::net"},
      // Nothing of file 2 declares app.core.load or a Store.
      {"app.core.load.other", CallableKind::Function, 2, "app.core.load"},
      {"app.core.Store.Inner.x", CallableKind::Method, 2, "app.core.Store"},
  };
  Graph g;
  add_file(g, sample_file(1, "core.py", "python"));
  add_file(g, sample_file(2, "other.py", "python"));
  uint64_t id = 1;
  // Ids run from 1 in row order, which lets the loop below find a node's row as id minus 1. A row
  // added anywhere keeps this intact as long as no id is skipped.
  for (const auto& c : cases) {
    CallableNode n = sample_node(id++, c.name, c.file);
    n.kind = c.kind;
    add_callable(g, n);
  }
  // Collected after the last add_callable, since the names come from the callables in the graph.
  // Store is known in file 1 through Store.get, so Store.Inner.helper belongs to app.core; in file
  // 2 the method Store.Inner.x only loses its own name and Inner, leaving app.core.Store.
  DeclaredNames declared = declared_names(g);
  PackageRootMemo memo;
  for (const auto& [cid, node] : g.callables) {
    const Case& c = cases[cid.value - 1];
    EXPECT_EQ(group_key(node, "x.py", {RollupLevel::Module, 0}, {}, memo, &declared), c.module_key) << c.name;
    // Without the file's names, the key reads the name alone.
    EXPECT_EQ(group_key(node, "x.py", {RollupLevel::Module, 0}, {}, memo),
              module_group_name(c.name, c.kind)) << c.name;
  }
}

TEST(Rollup, DirAndPackageKeys) {
  namespace fs = std::filesystem;
  // The process id keeps test runs side by side out of each other's directories, and the removal
  // below clears what an earlier run with the same id may have left.
  fs::path root = fs::temp_directory_path() / ("vux_rollup_keys_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "proj/src/a");
  fs::create_directories(root / "proj/lib/x.csproj");  // a directory still marks
  fs::create_directories(root / "proj/tools");
  // An empty file is enough, as it is the marker's presence that makes src a package root.
  std::ofstream(root / "proj/src/pyproject.toml") << "";
  std::ofstream(root / "proj/tools/.csproj") << "";  // no extension: no mark
  InputRoots roots = make_input_roots({(root / "proj").string()});
  PackageRootMemo memo;
  CallableNode n = sample_node(1, "f", 1);
  // The .py files asked about are never created: their keys come from the path text, and only the
  // markers have to exist on disk.
  auto key = [&](const fs::path& p, RollupBy l) { return group_key(n, p.string(), l, roots, memo); };

  // The depth limits how many directory parts below the input root are kept. The file sits in
  // src/a, so 1 gives src and 9 gives all there is; a file directly in the root gets a dot.
  EXPECT_EQ(key(root / "proj/src/a/b.py", {RollupLevel::Dir, 1}), "src");
  EXPECT_EQ(key(root / "proj/src/a/b.py", {RollupLevel::Dir, 9}), "src/a");
  EXPECT_EQ(key(root / "proj/top.py", {RollupLevel::Dir, 3}), ".");
  // The search climbs from src/a to the nearest directory holding a marker. In the next check that
  // is lib, which holds x.csproj, and not x.csproj itself.
  EXPECT_EQ(key(root / "proj/src/a/b.py", {RollupLevel::Package, 0}), "src");
  EXPECT_EQ(key(root / "proj/lib/x.csproj/c.py", {RollupLevel::Package, 0}), "lib");
  EXPECT_EQ(key(root / "proj/tools/t.py", {RollupLevel::Package, 0}), "tools");  // first key part
  EXPECT_EQ(key(root / "proj/src/a/b.py", {RollupLevel::File, 0}), "src/a/b.py");
  // The checks above are all EXPECTs, which let the test go on, so a failed one does not skip this
  // clean-up.
  fs::remove_all(root);
}

TEST(Rollup, BuildMergesEdgesPerGroupPairAndKind) {
  Graph g;
  add_file(g, sample_file(1, "a.py", "python"));
  add_file(g, sample_file(2, "b.cpp", "cpp"));
  add_file(g, sample_file(3, "c.py", "python"));
  auto node = [&](uint64_t id, const char* name, uint64_t file, const char* lang) {
    CallableNode n = sample_node(id, name, file, lang);
    n.kind = CallableKind::Function;
    return n;
  };
  add_callable(g, node(1, "A.f", 1, "python"));
  add_callable(g, node(2, "A.g", 2, "cpp"));  // same type key, other file and language
  add_callable(g, node(3, "B.h", 3, "python"));
  // The two direct calls start at different callables, but both run from group A to group B. They
  // merge into one edge with the weights added, 1 + 2 = 3, and the higher confidence.
  CallEdge low = sample_edge(1, 3, Via::direct(), 1, 1);
  low.confidence = Confidence::Low;
  CallEdge high = sample_edge(2, 3, Via::direct(), 2, 2);
  high.confidence = Confidence::High;
  add_edge(g, low);
  add_edge(g, high);
  add_edge(g, sample_edge(1, 3, Via::of(Via::Kind::Dynamic), 3, 4));
  // Two calls of the same kind but different family must stay apart, so the family is part of what
  // identifies a merged edge.
  add_edge(g, sample_edge(1, 3, Via::of(Via::Kind::Ffi, "ctypes"), 4));
  add_edge(g, sample_edge(1, 3, Via::of(Via::Kind::Ffi, "cffi"), 5));
  // Callables 1 and 2 both belong to A, so this call turns internal. Adding the self-call's 5 to
  // the 32-bit maximum would wrap round to 4, hence the check for saturation.
  add_edge(g, sample_edge(1, 2, Via::direct(), 6, 0xFFFFFFFFu));
  add_edge(g, sample_edge(2, 2, Via::direct(), 7, 5));  // self-call: internal
  g.metrics.callables = 3;

  RollupIdSets ids;
  Graph out = build_rollup_graph(g, {RollupLevel::Type, 0}, ids, {});
  ASSERT_EQ(out.callables.size(), 2u);
  const CallableNode& a = out.callables.begin()->second;
  EXPECT_EQ(a.qualified_name, "A");
  EXPECT_EQ(a.kind, CallableKind::Group);
  EXPECT_EQ(a.language, "mixed");
  ASSERT_TRUE(a.rollup);
  EXPECT_EQ(a.rollup->members, 2u);
  EXPECT_EQ(a.rollup->files, 2u);
  EXPECT_EQ(a.rollup->internal_calls, 0xFFFFFFFFu);  // saturated
  EXPECT_EQ(a.rollup->languages, (std::vector<std::string>{"cpp", "python"}));
  // A has members in two files, so no real record can stand for it and one is made up, with the
  // group key as its path.
  const FileRecord& synthetic = out.files.at(a.file);
  EXPECT_EQ(synthetic.path, "A");
  EXPECT_EQ(synthetic.detected_via, "rollup:type");
  EXPECT_EQ(synthetic.parse_status, "synthetic");
  EXPECT_EQ(synthetic.blake3, std::string(64, '0'));

  const CallableNode& b = std::next(out.callables.begin())->second;
  EXPECT_EQ(b.file, FileId{3});  // one member file: a copy of its record
  EXPECT_EQ(out.files.at(FileId{3}).path, "c.py");

  // Seven calls come down to four edges: two are internal and two merge. The merged edges keep the
  // order in which their kinds first appeared, so ctypes stays ahead of cffi.
  ASSERT_EQ(out.edges.size(), 4u);
  EXPECT_EQ(out.edges[0].via.kind, Via::Kind::Direct);
  EXPECT_EQ(out.edges[0].weight, 3u);
  EXPECT_EQ(out.edges[0].confidence, Confidence::High);
  EXPECT_EQ(out.edges[1].via.kind, Via::Kind::Dynamic);
  EXPECT_EQ(out.edges[1].weight, 4u);
  EXPECT_EQ(out.edges[2].via.family, "ctypes");
  EXPECT_EQ(out.edges[3].via.family, "cffi");
  EXPECT_EQ(out.edges[0].resolver, "rollup");
  // The metrics still describe the source graph with its 3 callables, not the 2 groups.
  EXPECT_EQ(out.metrics.callables, 3u);
  EXPECT_EQ(g.callables.size(), 3u);  // the input is untouched
}

TEST(Rollup, UnreferencedBandIsTheWeakestOnlyWhenAllMembersCarryOne) {
  Graph g;
  add_file(g, sample_file(1, "a.py", "python"));
  // Bands pair with the names below by index. A gets Low, Medium and High, so its band is Low; B
  // has one member without a band, so the group has none, though its other member is still
  // counted.
  const std::optional<Confidence> bands[] = {Confidence::Low, Confidence::Medium, Confidence::High,
                                             Confidence::High, std::nullopt};
  const char* names[] = {"A.a", "A.b", "A.c", "B.a", "B.b"};
  for (uint64_t i = 0; i < 5; ++i) {
    CallableNode n = sample_node(i + 1, names[i], 1);
    n.unreferenced = bands[i];
    add_callable(g, n);
  }
  RollupIdSets ids;
  Graph out = build_rollup_graph(g, {RollupLevel::Type, 0}, ids, {});
  auto it = out.callables.begin();
  EXPECT_EQ(it->second.unreferenced, Confidence::Low);
  EXPECT_EQ(it->second.rollup->unreferenced_members, 3u);
  ++it;
  EXPECT_EQ(it->second.unreferenced, std::nullopt);
  EXPECT_EQ(it->second.rollup->unreferenced_members, 1u);
}

// Renders by counting: one word per callable, so a candidate's estimate is
// 5·callables/2 (and a graph of one callable estimates 2).
std::string fake_render(const Graph& g) {
  // Four callables render as four words in 8 bytes, which gives 10 by words against 4 by bytes, so
  // the word count decides.
  std::string out;
  for (size_t i = 0; i < g.callables.size(); ++i) out += "n ";
  return out;
}

Graph three_types() {
  Graph g;
  add_file(g, sample_file(1, "a.py", "python"));
  // The types are p::A, p::B and q::C, the modules p and q, and there is one file, so each of
  // these levels has fewer groups than the one before.
  const char* names[] = {"p.A.f", "p.A.g", "p.B.f", "q.C.f"};
  for (uint64_t i = 0; i < 4; ++i) {
    CallableNode n = sample_node(i + 1, names[i], 1);
    n.kind = CallableKind::Method;  // module keys drop the type
    add_callable(g, n);
  }
  return g;
}

TEST(Rollup, FitWalksTheLadderAndStopsAtTheFirstFit) {
  Graph g = three_types();  // un-rolled 10, type (3 groups) 7, module (2) 5, file (1) 2
  RollupIdSets ids;
  // The budget is inclusive: an estimate of exactly 10 fits, and no rollup is tried.
  auto fit = fit_rollup(g, fake_render, uint64_t{10}, std::nullopt, ids, {});
  EXPECT_EQ(fit.level.level, RollupLevel::Callable);
  EXPECT_EQ(fit.attempts.size(), 1u);
  EXPECT_FALSE(fit.over_budget);

  RollupIdSets ids2;
  // The estimates 10 and 7 are over 5 and the module level meets it exactly, so the walk ends at
  // the third attempt.
  auto grouped = fit_rollup(g, fake_render, uint64_t{5}, std::nullopt, ids2, {});
  ASSERT_EQ(grouped.attempts.size(), 3u);
  EXPECT_EQ(grouped.attempts[0].level.level, RollupLevel::Callable);
  EXPECT_EQ(grouped.attempts[1].level.level, RollupLevel::Type);
  EXPECT_EQ(grouped.level.level, RollupLevel::Module);
  EXPECT_EQ(grouped.graph.callables.size(), 2u);

  // Budget 0: nothing fits; the smallest rung wins, the earliest on ties.
  RollupIdSets ids3;
  // File level is the first to reach a single group, with an estimate of 2. Later rungs can at
  // best equal that, so it keeps the win.
  auto over = fit_rollup(g, fake_render, uint64_t{0}, std::nullopt, ids3, {});
  EXPECT_TRUE(over.over_budget);
  EXPECT_EQ(over.level.level, RollupLevel::File);
  EXPECT_EQ(over.attempts.size(), 9u);  // un-rolled and all eight rungs

  // A requested dir:2 walks dir:3 before dir:2; depth 7 only language.
  RollupIdSets ids4;
  // A budget of 0 makes every rung fail, so the attempts show the whole walk. With a level
  // requested, the un-rolled graph is not among them.
  auto dir2 = fit_rollup(g, fake_render, uint64_t{0}, RollupBy{RollupLevel::Dir, 2}, ids4, {});
  ASSERT_EQ(dir2.attempts.size(), 3u);
  EXPECT_EQ(dir2.attempts[0].level, (RollupBy{RollupLevel::Dir, 3}));
  EXPECT_EQ(dir2.attempts[1].level, (RollupBy{RollupLevel::Dir, 2}));
  EXPECT_EQ(dir2.attempts[2].level.level, RollupLevel::Language);
  RollupIdSets ids5;
  auto dir7 = fit_rollup(g, fake_render, uint64_t{0}, RollupBy{RollupLevel::Dir, 7}, ids5, {});
  ASSERT_EQ(dir7.attempts.size(), 1u);
  EXPECT_EQ(dir7.attempts[0].level.level, RollupLevel::Language);
}

TEST(Rollup, NothingSmallerThanTheUnrolledGraphKeepsItWhole) {
  Graph g;
  add_file(g, sample_file(1, "a.py", "python"));
  add_callable(g, sample_node(1, "f", 1));
  RollupIdSets ids;
  // One callable estimates 2, and so does a single group at any level. Since no rung is strictly
  // smaller, the un-rolled graph wins the tie as the earliest attempt.
  auto fit = fit_rollup(g, fake_render, uint64_t{0}, std::nullopt, ids, {});
  EXPECT_TRUE(fit.over_budget);
  EXPECT_EQ(fit.level.level, RollupLevel::Callable);
  EXPECT_EQ(fit.graph.callables.begin()->second.qualified_name, "f");
}

}  // namespace
}  // namespace vux
