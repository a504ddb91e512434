#include "lang/kit/unreachable.h"

#include <algorithm>
#include <optional>

#include <tree_sitter/api.h>

#include "lang/node_text.h"

namespace vux {

namespace {

using Kinds = std::span<const std::string_view>;

constexpr std::string_view kRustBlocks[] = {"block"};
constexpr std::string_view kRustTerminators[] = {"return_expression", "break_expression",
                                                 "continue_expression"};
constexpr std::string_view kRustTransparent[] = {"line_comment", "block_comment", "empty_statement",
                                                 "attribute_item"};
constexpr std::string_view kRustHoisted[] = {"function_item", "struct_item", "enum_item",
                                             "impl_item", "use_declaration"};

constexpr std::string_view kPythonBlocks[] = {"block"};
constexpr std::string_view kPythonTerminators[] = {"return_statement", "raise_statement",
                                                   "break_statement", "continue_statement"};
constexpr std::string_view kPythonTransparent[] = {"comment"};

constexpr std::string_view kJsBlocks[] = {"statement_block"};
constexpr std::string_view kJsTerminators[] = {"return_statement", "throw_statement",
                                               "break_statement", "continue_statement"};
constexpr std::string_view kJsTransparent[] = {"comment", "empty_statement"};
constexpr std::string_view kJsHoisted[] = {"function_declaration", "class_declaration",
                                           "variable_declaration"};

constexpr std::string_view kGoBlocks[] = {"block"};
constexpr std::string_view kGoTerminators[] = {"return_statement", "break_statement",
                                               "continue_statement", "goto_statement"};
constexpr std::string_view kGoTransparent[] = {"comment", "labeled_statement"};
constexpr std::string_view kGoHoisted[] = {"function_declaration", "type_declaration"};

constexpr std::string_view kJavaBlocks[] = {"block"};
constexpr std::string_view kJavaTerminators[] = {"return_statement", "throw_statement",
                                                 "break_statement", "continue_statement",
                                                 "yield_statement"};
constexpr std::string_view kJavaTransparent[] = {"line_comment", "block_comment", "comment",
                                                 "labeled_statement"};
constexpr std::string_view kJavaHoisted[] = {"local_variable_declaration"};

constexpr std::string_view kCBlocks[] = {"compound_statement"};
constexpr std::string_view kCTerminators[] = {"return_statement", "break_statement",
                                              "continue_statement", "goto_statement",
                                              "throw_statement"};
constexpr std::string_view kCTransparent[] = {"comment", "labeled_statement", "case_statement"};
constexpr std::string_view kCHoisted[] = {"declaration", "function_definition"};

// Statements inside a switch, match or when are never examined: a break
// that ends one case does not make the next case unreachable.
constexpr std::string_view kNeverEntered[] = {
    "switch_body", "match_block", "switch_block", "case_statement", "when_expression",
    "type_switch_statement", "expression_switch_statement"};

bool in(Kinds kinds, std::string_view kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string_view reason_for(std::string_view terminator) {
  if (contains(terminator, "return")) return "after-return";
  if (contains(terminator, "raise") || contains(terminator, "throw")) return "after-throw";
  if (contains(terminator, "break")) return "after-break";
  if (contains(terminator, "continue")) return "after-continue";
  return "after-jump";
}

// The terminator kind of a statement, or empty when it is none.
std::string_view terminator_kind(TSNode statement, const FlowRules& rules) {
  std::string_view kind = node_kind(statement);
  if (in(rules.terminators, kind)) return kind;
  if (kind == "expression_statement" && ts_node_named_child_count(statement) > 0) {
    std::string_view inner = node_kind(ts_node_named_child(statement, 0));
    if (in(rules.terminators, inner)) return inner;
  }
  return {};
}

void examine_block(TSNode block, const FlowRules& rules, std::vector<UnreachableRegion>& out) {
  std::vector<TSNode> statements;
  ChildIter it(block, true);
  while (auto c = it.next())
    if (!in(rules.transparent, node_kind(*c))) statements.push_back(*c);

  size_t s = 0;
  std::string_view terminator;
  for (; s < statements.size(); ++s) {
    terminator = terminator_kind(statements[s], rules);
    if (!terminator.empty()) break;
  }
  if (s + 1 >= statements.size()) return;

  std::optional<TSNode> first, last;
  for (size_t i = s + 1; i < statements.size(); ++i) {
    if (in(rules.hoisted, node_kind(statements[i]))) continue;
    if (!first) first = statements[i];
    last = statements[i];
  }
  if (!first) return;

  UnreachableRegion region;
  region.reason = std::string(reason_for(terminator));
  region.start_line = node_line(*first);
  region.end_line = node_end_line(*last);
  region.start_byte = ts_node_start_byte(*first);
  region.end_byte = ts_node_end_byte(*last);
  out.push_back(std::move(region));
}

}  // namespace

const FlowRules& rust_flow_rules() {
  static constexpr FlowRules rules{kRustBlocks, kRustTerminators, kRustTransparent, kRustHoisted};
  return rules;
}
const FlowRules& python_flow_rules() {
  static constexpr FlowRules rules{kPythonBlocks, kPythonTerminators, kPythonTransparent, {}};
  return rules;
}
const FlowRules& javascript_flow_rules() {
  static constexpr FlowRules rules{kJsBlocks, kJsTerminators, kJsTransparent, kJsHoisted};
  return rules;
}
const FlowRules& go_flow_rules() {
  static constexpr FlowRules rules{kGoBlocks, kGoTerminators, kGoTransparent, kGoHoisted};
  return rules;
}
const FlowRules& java_flow_rules() {
  static constexpr FlowRules rules{kJavaBlocks, kJavaTerminators, kJavaTransparent, kJavaHoisted};
  return rules;
}
const FlowRules& c_flow_rules() {
  static constexpr FlowRules rules{kCBlocks, kCTerminators, kCTransparent, kCHoisted};
  return rules;
}

std::vector<UnreachableRegion> find_unreachable_regions(const TSTree* tree, const FlowRules& rules) {
  std::vector<UnreachableRegion> out;
  if (tree == nullptr) return out;

  // One walk over every node. A block is examined when the walk leaves it,
  // by which time its frame knows whether a preprocessor node lies anywhere
  // below; the flag is handed up to the parent, so nested blocks cost no
  // extra scan. Kinds never entered are still walked for that flag, but
  // their blocks are not examined.
  struct Frame {
    TSNode node;
    bool examine;
    bool skipped;  // this node or an ancestor is a kind never entered
    bool preproc;
  };
  std::vector<Frame> frames;
  auto enter = [&](TSNode node, bool is_root) {
    std::string_view kind = node_kind(node);
    bool skipped = !frames.empty() && frames.back().skipped;
    if (!is_root && in(kNeverEntered, kind)) skipped = true;
    frames.push_back({node, !skipped && in(rules.blocks, kind), skipped, kind.starts_with("preproc")});
  };
  auto leave = [&] {
    Frame f = frames.back();
    frames.pop_back();
    if (f.examine && !f.preproc && !ts_node_has_error(f.node)) examine_block(f.node, rules, out);
    if (f.preproc && !frames.empty()) frames.back().preproc = true;
  };

  TSNode root = ts_tree_root_node(tree);
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  enter(root, true);
  bool done = false;
  while (!done) {
    if (ts_tree_cursor_goto_first_child(&cursor)) {
      enter(ts_tree_cursor_current_node(&cursor), false);
      continue;
    }
    for (;;) {
      leave();
      if (ts_tree_cursor_goto_next_sibling(&cursor)) {
        enter(ts_tree_cursor_current_node(&cursor), false);
        break;
      }
      if (!ts_tree_cursor_goto_parent(&cursor)) {
        done = true;
        break;
      }
    }
  }
  ts_tree_cursor_delete(&cursor);

  std::stable_sort(out.begin(), out.end(), [](const UnreachableRegion& a, const UnreachableRegion& b) {
    return a.start_byte != b.start_byte ? a.start_byte < b.start_byte : a.end_byte < b.end_byte;
  });
  return out;
}

}  // namespace vux
