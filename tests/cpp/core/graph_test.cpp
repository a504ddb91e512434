/*
 * Checks the call graph's container and the enums stored in it. Nodes and files go in through
 * add_callable and add_file, which keep insertion order and panic on a repeated id, while add_edge
 * accepts the same edge twice. The last test ties the text of each enum value to its position in
 * the declaration, so reordering an enum breaks it. Each test builds its own graph, so they share
 * no state.
 */
#include "core/graph.h"

#include <gtest/gtest.h>

#include "core/error.h"

namespace vux {
namespace {

// Only the id and a name derived from it are set, so node(3) is "f3" and the other fields keep the
// defaults that a later test checks.
CallableNode node(uint64_t id) {
  CallableNode n;
  n.id = CallableId{id};
  n.qualified_name = "f" + std::to_string(id);
  return n;
}

TEST(Graph, NewGraphIsEmpty) {
  Graph g;
  EXPECT_TRUE(g.callables.empty());
  EXPECT_TRUE(g.files.empty());
  EXPECT_TRUE(g.edges.empty());
  EXPECT_TRUE(g.unresolved.empty());
  EXPECT_TRUE(g.file_audits.empty());
  EXPECT_EQ(g.metrics, RunMetrics{});
  EXPECT_EQ(g.metrics.files_discovered, 0u);
  EXPECT_TRUE(g.metrics.by_language.empty());
}

// The ids go in as 5 and then 3, so a container sorted by id would swap the two and fail.
TEST(Graph, InsertionOrderAndPositions) {
  Graph g;
  add_callable(g, node(5));
  add_callable(g, node(3));
  ASSERT_EQ(g.callables.size(), 2u);
  EXPECT_EQ(g.callables.begin()->first.value, 5u);
  EXPECT_EQ((g.callables.begin() + 1)->first.value, 3u);
  EXPECT_EQ(callable_position(g, CallableId{5}), 0u);
  EXPECT_EQ(callable_position(g, CallableId{3}), 1u);
  // Position 0 is a real answer, the one for id 5, so an unknown id has to come back as an empty
  // optional and not as a number.
  EXPECT_FALSE(callable_position(g, CallableId{4}).has_value());
  EXPECT_EQ(g.callables.nth(1)->second.qualified_name, "f3");
}

TEST(Graph, DuplicateIdsPanic) {
  Graph g;
  add_callable(g, node(5));
  try {
    add_callable(g, node(5));
    FAIL() << "expected a panic";
  } catch (const Panic& p) {
    // The message prints the id in its text form: a letter for the type, then the number in base
    // 36. For 5 the digit is the same; for the file below, 35 is the last digit, "z".
    EXPECT_EQ(p.message, "duplicate callable id C5");
  }
  FileRecord f;
  f.id = FileId{35};
  add_file(g, f);
  try {
    add_file(g, f);
    FAIL() << "expected a panic";
  } catch (const Panic& p) {
    EXPECT_EQ(p.message, "duplicate file id Fz");
  }
  // A file and a callable with the same number coexist.
  FileRecord f5;
  f5.id = FileId{5};
  add_file(g, f5);
  // Files 35 and 5: the rejected second add of 35 left no extra entry behind.
  EXPECT_EQ(g.files.size(), 2u);
}

TEST(Graph, EdgesAreNotDeduplicated) {
  Graph g;
  CallEdge e{CallableId{1}, CallableId{2}, 3, 40, Confidence::High, Via::direct(), "intra-file", 1};
  add_edge(g, e);
  add_edge(g, e);
  // Two entries although all fields are equal, so code that counts edges sees each add.
  EXPECT_EQ(g.edges.size(), 2u);
}

TEST(Graph, DefaultsOfAnOrdinaryCallable) {
  CallableNode n = node(1);
  EXPECT_FALSE(n.test_role.has_value());
  EXPECT_FALSE(n.unreferenced.has_value());
  EXPECT_FALSE(n.rollup.has_value());
  EXPECT_FALSE(n.framework_entry.has_value());
  EXPECT_EQ(n.vis, Visibility::Unknown);
  EXPECT_TRUE(n.signature_hint.empty());
}

TEST(Enums, TextsRoundTripInDeclaredOrder) {
  const char* kinds[] = {"function", "method", "constructor", "destructor", "closure", "property", "group"};
  for (size_t i = 0; i < 7; ++i) {
    // The index is cast to the enum, so the array must follow the declared order. A new value in
    // the middle shifts the later ones and fails here; one added at the end also needs the loop
    // bound raised.
    EXPECT_EQ(to_text(static_cast<CallableKind>(i)), kinds[i]);
    EXPECT_EQ(callable_kind_from_text(kinds[i]), static_cast<CallableKind>(i));
  }
  const char* via[] = {"direct", "dynamic", "reference", "external", "stdlib", "ffi", "descriptor", "framework_entry"};
  // Checked in one direction only, from value to text, unlike the loops around it.
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(to_text(static_cast<Via::Kind>(i)), via[i]);
  const char* reasons[] = {"no-candidate-in-file", "ambiguous-in-file", "no-enclosing-callable",
                           "no-candidate-cross-file", "stack-graphs", "fanout-cap-exceeded",
                           "candidates-in-other-files", "not-in-scope-for-bare-call",
                           "class-without-explicit-init", "super-base-out-of-graph",
                           "value-ref-ambiguous", "value-ref-no-enclosing", "other"};
  for (size_t i = 0; i < 13; ++i) {
    EXPECT_EQ(to_text(static_cast<UnresolvedReason::Kind>(i)), reasons[i]);
    EXPECT_EQ(unresolved_kind_from_text(reasons[i]), static_cast<UnresolvedReason::Kind>(i));
  }
  const char* skips[] = {"gitignore", "vuxignore", "builtin", "unknown-extension", "language-filter",
                         "binary", "symlink-outside-root", "parse-error", "too-large", "minified",
                         "too-deep", "long-line", "not-regular-file", "too-large-for-memory"};
  for (size_t i = 0; i < std::size(skips); ++i) {
    EXPECT_EQ(to_text(static_cast<SkipReason::Kind>(i)), skips[i]);
    EXPECT_EQ(skip_kind_from_text(skips[i]), static_cast<SkipReason::Kind>(i));
  }
  EXPECT_EQ(to_text(EntryKind::Lifecycle), "lifecycle");
  EXPECT_EQ(to_text(ReceiverProvenance::ParamAnnotation), "param-annotation");
  EXPECT_EQ(to_text(TestEvidence::FileName), "file-name");
  // Parsing is case-sensitive, and unknown text gives an empty optional rather than a default.
  EXPECT_FALSE(confidence_from_text("High").has_value());
  EXPECT_LT(Confidence::High, Confidence::Low);  // smaller is better

  // The name of the count field depends on the kind of reason: "methods" for one, "candidates" for
  // another, and empty for a reason made without a count.
  EXPECT_EQ(UnresolvedReason::with_count(UnresolvedReason::Kind::NotInScopeForBareCall, 1).count_field(), "methods");
  EXPECT_EQ(UnresolvedReason::with_count(UnresolvedReason::Kind::FanoutCapExceeded, 9).count_field(), "candidates");
  EXPECT_EQ(UnresolvedReason::of(UnresolvedReason::Kind::StackGraphs).count_field(), "");
}

}  // namespace
}  // namespace vux
