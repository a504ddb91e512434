/*
 * Checks how a unified diff leads to names of callables: the parser turns diff text into line
 * ranges of the new side, keyed by path under a given root, and the matcher looks such ranges up
 * among a graph's callables. A path order and the git command prefix are checked on their own. The
 * cases use literal text and hand-built graphs, so no repository is needed.
 */
#include "driver/since.h"

#include <gtest/gtest.h>

#include "../format/sample_graph.h"

namespace vux {
namespace {

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(SinceDiff, ReadsHunksPerFileAndSkipsWhatChangesNoLine) {
  const char* diff =
      "diff --git a/x.py b/x.py\n"
      "--- a/x.py\n"
      "+++ b/x.py\n"
      "@@ -3 +3 @@ def f():\n"
      "-    old\n"
      "+    new\n"
      "@@ -10,0 +11,2 @@\n"
      "+a\n"
      "+b\r\n"
      "@@ -20,2 +22,0 @@\n"  // removal only
      "-x\n"
      "-y\n"
      "diff --git a/gone.py b/gone.py\n"
      "--- a/gone.py\n"
      "+++ /dev/null\n"
      "@@ -1,2 +0,0 @@\n"
      "-p\n"
      "-q\n"
      "diff --git a/only_removed.py b/only_removed.py\n"
      "--- a/only_removed.py\n"
      "+++ b/only_removed.py\n"
      "@@ -4 +3,0 @@\n"
      "-z\n"
      "@@ -9 +8 @@ bad\n"
      "-k\n"
      "+k2\n";
  ChangedRanges got = parse_unified_diff(diff, "/top");
  // gone.py has /dev/null as its new side, so it gets no key at all.
  ASSERT_EQ(got.size(), 2u);
  // A hunk without a count covers one line, so +3 gives {3, 3}; +11,2 runs from 11 to 11 + 2 - 1,
  // which is {11, 12}; +22,0 leaves no new line and gives no range.
  EXPECT_EQ(got.at("/top/x.py"), (Ranges{{3, 3}, {11, 12}}));
  EXPECT_EQ(got.at("/top/only_removed.py"), (Ranges{{8, 8}}));
}

// An added line that itself starts with "++ " reads "+++ ..." in the diff:
// it is content of the announced hunk, not the next file's header.
TEST(SinceDiff, AddedLineThatLooksLikeAHeaderIsContent) {
  const char* diff =
      "--- a/a.py\n"
      "+++ b/a.py\n"
      "@@ -1,0 +2,2 @@\n"
      "+++ b/evil.py\n"
      "+--- a/x\n"
      "@@ -7 +8 @@\n"
      "-u\n"
      "+v\n";
  ChangedRanges got = parse_unified_diff(diff, "/r");
  // The hunk announces two new lines, which uses up both odd lines as content; the hunk after it
  // still belongs to a.py.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got.at("/r/a.py"), (Ranges{{2, 3}, {8, 8}}));
}

TEST(SinceDiff, QuotedPathsAreDecodedBeforeThePrefixGoes) {
  // Doubled backslashes keep the octal escapes as text in the diff; 303 and 251 are the bytes C3
  // and A9.
  const char* diff =
      "diff --git \"a/old name.py\" \"b/n\\303\\251w name.py\"\n"
      "similarity index 90%\n"
      "rename from old name.py\n"
      "rename to n\303\251w name.py\n"
      "--- \"a/old name.py\"\n"
      "+++ \"b/n\\303\\251w name.py\"\n"
      "@@ -2 +2 @@\n"
      "-a\n"
      "+b\n"
      "+++ \"b/tab\\there\"\n"
      "@@ -1 +1 @@\n"
      "-c\n"
      "+d\n";
  ChangedRanges got = parse_unified_diff(diff, "/r");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got.at("/r/n\xC3\xA9w name.py"), (Ranges{{2, 2}}));
  EXPECT_EQ(got.at("/r/tab\there"), (Ranges{{1, 1}}));
}

TEST(SinceDiff, PathsOrderComponentByComponent) {
  PathComponentLess less;
  // Compared as plain bytes, '-' (0x2D) would sort before '/' (0x2F); by component, a is a prefix
  // of a-b and comes first.
  EXPECT_TRUE(less("/r/a/b", "/r/a-b"));  // '/' is no character of the comparison
  EXPECT_FALSE(less("/r/a-b", "/r/a/b"));
  EXPECT_TRUE(less("/r/a", "/r/a/b"));
}

TEST(SinceMatch, SeedsUnmatchedAndSharedNames) {
  using testing::sample_file;
  using testing::sample_node;
  Graph g;
  add_file(g, sample_file(1, "/nonexistent/one.py", "python"));
  add_file(g, sample_file(2, "/nonexistent/two.py", "python"));
  add_file(g, sample_file(3, "/nonexistent/empty.py", "python"));
  auto node = [](uint64_t id, const char* name, uint64_t file, uint32_t first, uint32_t last) {
    CallableNode n = sample_node(id, name, file);
    n.start_line = first;
    n.end_line = last;
    return n;
  };
  add_callable(g, node(1, "m.outer", 1, 1, 10));
  add_callable(g, node(2, "m.outer.inner", 1, 3, 5));
  add_callable(g, node(3, "m.other", 1, 20, 30));
  add_callable(g, node(4, "m.outer", 2, 1, 4));  // same name in another file

  ChangedRanges changed;
  changed["/nonexistent/one.py"] = {{4, 4}};
  changed["/nonexistent/two.py"] = {{2, 2}};
  changed["/nonexistent/empty.py"] = {{1, 1}};
  changed["/nonexistent/outside.py"] = {{1, 1}};
  changed["/nonexistent/one.py"].emplace_back(15, 16);  // between callables
  SinceSeeds s = match_changed_ranges(g, changed);
  EXPECT_EQ(s.changed_files, 4u);
  EXPECT_EQ(std::vector<std::string>(s.seeds.begin(), s.seeds.end()),
            (std::vector<std::string>{"m.outer", "m.outer.inner"}));
  EXPECT_EQ(std::vector<std::string>(s.unmatched.begin(), s.unmatched.end()),
            (std::vector<std::string>{"/nonexistent/empty.py", "/nonexistent/outside.py", "/nonexistent/two.py"}));
}

TEST(SinceGit, CommandPrefixAndRemovedVariables) {
  PreparedCommand c = git_command();
  EXPECT_EQ(c.argv, (std::vector<std::string>{"git", "-c", "core.fsmonitor=false"}));
  // Git lets these variables point it at another repository or index, overriding the directory it
  // runs in.
  EXPECT_EQ(c.drop_env, (std::vector<std::string>{"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE",
                                                   "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES",
                                                   "GIT_COMMON_DIR", "GIT_NAMESPACE", "GIT_PREFIX"}));
}

}  // namespace
}  // namespace vux
