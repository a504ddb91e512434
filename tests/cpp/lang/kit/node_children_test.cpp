// The one-pass child listing and the field look-up against the runtime's
// own answers: at every node of the corpus inputs of every language, whole
// and cut short (error recovery, missing nodes), they must hand out exactly
// the nodes that fetching children by number (or a field by its id) hands
// out, position and alias included, and the nodes a cursor steps over.
#include "lang/kit/node_children.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lang/kit/tree_walk.h"
#include "lang/parser.h"
#include "lang/plugin.h"

namespace vux {
namespace {

namespace fs = std::filesystem;

const PluginRegistry& registry() {
  static const PluginRegistry r = all_plugins();
  return r;
}

// Every field of the handle: the same subtree met at another position or
// under another alias is another node to a walker.
bool same_node(TSNode a, TSNode b) {
  return a.id == b.id && a.tree == b.tree && std::memcmp(a.context, b.context, sizeof a.context) == 0;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Counts {
  size_t nodes = 0, widest = 0, errors = 0;
};

// Checks every node of the tree; the failures name the input.
void check_tree(TSNode root, const std::string& label, Counts& counts) {
  std::vector<TSNode> listed, by_cursor;
  for_each_node(root, [&](TSNode node) {
    ++counts.nodes;
    if (ts_node_is_error(node) || ts_node_is_missing(node)) ++counts.errors;
    for (bool named_only : {false, true}) {
      uint32_t count = named_only ? ts_node_named_child_count(node) : ts_node_child_count(node);
      listed.assign(count + 1, TSNode{});
      ASSERT_EQ(vux_node_children(node, named_only, count, listed.data()), count) << label;
      EXPECT_EQ(listed[count].id, nullptr) << label << ": wrote past the count";
      for (uint32_t i = 0; i < count; ++i) {
        TSNode fetched = named_only ? ts_node_named_child(node, i) : ts_node_child(node, i);
        ASSERT_TRUE(same_node(listed[i], fetched))
            << label << ": " << ts_node_type(node) << (named_only ? " named" : "") << " child " << i;
      }
      counts.widest = std::max<size_t>(counts.widest, count);
    }
    const TSLanguage* language = ts_node_language(node);
    uint32_t fields = ts_language_field_count(language);
    for (TSFieldId field = 0; field <= fields; ++field)
      ASSERT_TRUE(same_node(vux_node_child_by_field_id(node, field), ts_node_child_by_field_id(node, field)))
          << label << ": " << ts_node_type(node) << " field " << (field ? ts_language_field_name_for_id(language, field) : "0");
    by_cursor.clear();
    ScopedCursor cursor(node);
    if (ts_tree_cursor_goto_first_child(cursor.get())) {
      do by_cursor.push_back(ts_tree_cursor_current_node(cursor.get()));
      while (ts_tree_cursor_goto_next_sibling(cursor.get()));
    }
    listed.clear();
    append_children(node, listed);
    ASSERT_EQ(listed.size(), by_cursor.size()) << label << ": " << ts_node_type(node);
    for (size_t i = 0; i < listed.size(); ++i)
      ASSERT_TRUE(same_node(listed[i], by_cursor[i])) << label << ": " << ts_node_type(node) << " child " << i;
  });
}

TEST(NodeChildren, AnswersWhatFetchingByNumberAnswersInEveryGrammar) {
  fs::path root = fs::path(VUX_SOURCE_DIR) / "tests" / "corpus";
  std::vector<fs::path> languages;
  for (const auto& entry : fs::directory_iterator(root))
    if (entry.is_directory()) languages.push_back(entry.path());
  std::sort(languages.begin(), languages.end());
  ASSERT_FALSE(languages.empty());
  Counts counts;
  size_t parsed_languages = 0;
  for (const fs::path& dir : languages) {
    std::string language = dir.filename().string();
    bool any = false;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || name.starts_with(".") || name.ends_with(".facts")) continue;
      std::string source = read_file(entry.path());
      // Whole, and cut in the middle of a line: error recovery's trees.
      for (size_t cut : {source.size(), source.size() / 2, source.size() / 3}) {
        auto parsed = parse_source(registry(), language, std::string_view(source).substr(0, cut));
        if (!parsed) continue;
        any = true;
        check_tree(ts_tree_root_node(parsed->tree.get()),
                   language + "/" + name + " (" + std::to_string(cut) + " bytes)", counts);
      }
    }
    if (any) ++parsed_languages;
  }
  // Wide nodes, whole and broken: long lists, a run of stray tokens that
  // error recovery keeps side by side.
  std::string items, strays;
  for (int i = 0; i < 300; ++i) {
    items += (i ? ", v" : "v") + std::to_string(i);
    strays += ") ";
  }
  const std::pair<std::string_view, std::string> wide[] = {
      {"python", "x = [" + items + "]\nf(" + items + ")\ny = " + strays + "\n"},
      {"javascript", "f(" + items + ");\nlet y = " + strays + ";\n"},
      {"java", "class A { void m() { f(" + items + "); int y = " + strays + "; } }\n"},
  };
  for (const auto& [language, source] : wide) {
    auto parsed = parse_source(registry(), language, source);
    ASSERT_TRUE(parsed) << language;
    check_tree(ts_tree_root_node(parsed->tree.get()), std::string(language) + " wide", counts);
  }
  // The inputs reach what the listing must get right: every grammar, wide
  // nodes, error and missing nodes.
  EXPECT_GT(parsed_languages, 40u);
  EXPECT_GT(counts.widest, 250u);
  EXPECT_GT(counts.errors, 100u);
}

TEST(NodeChildren, ListsNothingForANullNodeOrNoCount) {
  TSNode null_node{};
  TSNode out[1] = {};
  EXPECT_EQ(vux_node_children(null_node, false, 3, out), 0u);
  EXPECT_EQ(vux_node_child_by_field_id(null_node, 1).id, nullptr);
  auto parsed = parse_source(registry(), "python", "f(a, b)\n");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(vux_node_children(ts_tree_root_node(parsed->tree.get()), false, 0, out), 0u);
  EXPECT_EQ(out[0].id, nullptr);
}

}  // namespace
}  // namespace vux
