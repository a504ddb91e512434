#include "lang/kit/unreachable.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include <tree_sitter/api.h>

#include "core/fork_guard.h"
#include "lang/kit/dynuse.h"
#include "lang/kit/name_uses.h"
#include "lang/kit/pass_kinds.h"
#include "lang/kit/tree_walk.h"
#include "lang/node_text.h"

namespace vux {

namespace {

enum FlowRole : uint8_t {
  kBlock = 1 << 0,
  kTerminator = 1 << 1,
  kTransparent = 1 << 2,
  kHoisted = 1 << 3,
  kNeverEntered = 1 << 4,
  kExpressionStatement = 1 << 5,
  kDirective = 1 << 6,
};

// What the pass makes of one symbol: its roles and, for a terminator, the
// reason of the region after it.
struct FlowInfo {
  uint8_t roles = 0;
  std::string_view reason;
};

std::string_view reason_for(std::string_view terminator) {
  auto contains = [&](std::string_view part) { return terminator.find(part) != std::string_view::npos; };
  if (contains("return")) return "after-return";
  if (contains("raise") || contains("throw")) return "after-throw";
  if (contains("break")) return "after-break";
  if (contains("continue")) return "after-continue";
  return "after-jump";
}

using FlowTable = SymbolTable<FlowInfo>;

FlowTable flow_table(const TSLanguage* grammar, const FlowRules& rules) {
  const std::pair<FlowRules::Kinds, FlowRole> parts[] = {
      {rules.blocks, kBlock},
      {rules.terminators, kTerminator},
      {rules.transparent, kTransparent},
      {rules.hoisted, kHoisted},
      {rules.never_entered, kNeverEntered},
      {rules.expression_statements, kExpressionStatement},
      {rules.directives, kDirective},
  };
  return FlowTable(grammar, [&](std::string_view name) {
    FlowInfo info;
    for (const auto& [kinds, role] : parts)
      if (std::find(kinds.begin(), kinds.end(), name) != kinds.end()) info.roles |= role;
    if (info.roles & kTerminator) info.reason = reason_for(name);
    return info;
  });
}

// The same lists: the same arrays, however the rules holding them were made.
bool same_lists(const FlowRules& a, const FlowRules& b) {
  auto same = [](FlowRules::Kinds x, FlowRules::Kinds y) { return x.data() == y.data() && x.size() == y.size(); };
  return same(a.blocks, b.blocks) && same(a.terminators, b.terminators) && same(a.transparent, b.transparent) &&
         same(a.hoisted, b.hoisted) && same(a.never_entered, b.never_entered) &&
         same(a.expression_statements, b.expression_statements) && same(a.directives, b.directives);
}

// The table of a grammar under a language's rules, built once per thread:
// a thread meets few pairs, and keeps each for its life.
const FlowTable& flow_table_for(const TSLanguage* grammar, const FlowRules& rules) {
  struct Entry {
    const TSLanguage* grammar;
    FlowRules rules;
    FlowTable table;
  };
  thread_local std::vector<std::unique_ptr<Entry>> tables;
  for (const auto& e : tables)
    if (e->grammar == grammar && same_lists(e->rules, rules)) return e->table;
  return tables.emplace_back(std::make_unique<Entry>(Entry{grammar, rules, flow_table(grammar, rules)}))->table;
}

// The terminator's reason when the statement is one, or empty.
std::string_view terminator_reason(TSNode statement, const FlowTable& table) {
  const FlowInfo& info = table.of(statement);
  if (info.roles & kTerminator) return info.reason;
  if ((info.roles & kExpressionStatement) && ts_node_named_child_count(statement) > 0) {
    const FlowInfo& inner = table.of(ts_node_named_child(statement, 0));
    if (inner.roles & kTerminator) return inner.reason;
  }
  return {};
}

void examine_block(TSNode block, const FlowTable& table, std::vector<TSNode>& statements,
                   std::vector<UnreachableRegion>& out) {
  statements.clear();
  for (TSNode c : ChildLister::list(block, true))
    if (!(table.of(c).roles & kTransparent)) statements.push_back(c);

  size_t s = 0;
  std::string_view reason;
  for (; s < statements.size(); ++s) {
    reason = terminator_reason(statements[s], table);
    if (!reason.empty()) break;
  }
  if (s + 1 >= statements.size()) return;

  std::optional<TSNode> first, last;
  for (size_t i = s + 1; i < statements.size(); ++i) {
    if (table.of(statements[i]).roles & kHoisted) continue;
    if (!first) first = statements[i];
    last = statements[i];
  }
  if (!first) return;

  UnreachableRegion region;
  region.reason = std::string(reason);
  region.start_line = node_line(*first);
  region.end_line = node_end_line(*last);
  region.start_byte = ts_node_start_byte(*first);
  region.end_byte = ts_node_end_byte(*last);
  out.push_back(std::move(region));
}

// A named type's whole declaration, or the body of a node that may create
// a class without a name (its last named child, when that is a class body).
void note_class_body(TSNode node, uint32_t roles, std::string_view source, std::vector<ClassBodySpan>& out) {
  if (roles & kNamedTypeRole) {
    out.push_back({{}, ts_node_start_byte(node), ts_node_end_byte(node), node_line(node), true});
    return;
  }
  const uint32_t count = ts_node_named_child_count(node);
  if (!(roles & kUnnamedClassRole) || count == 0) return;
  TSNode body = ts_node_named_child(node, count - 1);
  if (!plays(body, kClassBodyRole)) return;
  TSNode type = child_by_field(node, "type");
  std::string base = ts_node_is_null(type) ? std::string() : std::string(node_text(source, type));
  out.push_back({std::move(base), ts_node_start_byte(body), ts_node_end_byte(body), node_line(body), false});
}

}  // namespace

std::vector<UnreachableRegion> find_unreachable_regions(const TSTree* tree, const FlowRules& rules) {
  return scan_dead_code_facts(tree, {}, &rules, {}).unreachable;
}

DeadCodeScan scan_dead_code_facts(const TSTree* tree, std::string_view source, const FlowRules* rules,
                                  std::span<const std::string_view> functions,
                                  std::span<const std::string_view> unseen_name_functions,
                                  NameUseCollector* names, bool handed_literals) {
  DeadCodeScan out;
  if (tree == nullptr || (rules == nullptr && functions.empty() && names == nullptr)) return out;
  static BuiltOnce<const FlowTable> no_flow;
  const FlowTable& table =
      rules != nullptr ? flow_table_for(ts_tree_language(tree), *rules) : no_flow.get([] { return FlowTable(); });
  const bool uses = !functions.empty();

  // One walk over every node. Only the nodes that matter to the regions
  // get a frame: blocks, kinds never entered and preprocessor nodes, with
  // the root below them all. A block is examined when the walk leaves it,
  // by which time its frame knows whether a preprocessor node lies
  // anywhere below; the flag is handed up to the enclosing frame, so nested
  // blocks cost no extra scan. Kinds never entered are still walked for
  // that flag and for dynamic uses, but their blocks are not examined.
  struct Frame {
    TSNode node;
    uint32_t depth;
    bool examine;
    bool skipped;  // this node or an ancestor is a kind never entered
    bool preproc;
  };
  constexpr uint8_t kFramed = kBlock | kNeverEntered | kDirective;
  std::vector<Frame> frames;
  std::vector<TSNode> statements;
  BuiltNameLeads leads;
  BuiltNamesSeen built;
  // Every node of the tree is of its grammar: each node's symbol is read
  // once, and each pass looks it up in a table of its own.
  const TSLanguage* grammar = ts_tree_language(tree);
  const std::span<const uint32_t> pass_roles = pass_roles_by_symbol(grammar);
  const DynamicUseSink sink{functions, unseen_name_functions, out.dynamic_uses, out.dynamic_name_prefixes, leads};
  auto enter = [&](TSNode node, uint32_t depth, const TSTreeCursor* cursor) {
    const TSSymbol symbol = ts_node_symbol(node);
    if (names != nullptr) names->visit(node, depth, grammar, symbol);
    const uint32_t pass = symbol < pass_roles.size() ? pass_roles[symbol] : 0;
    // Most nodes play no part in dynamic uses and lie deep inside a value.
    if (uses && ((pass & kDynamicUseRoles) || depth <= leads.watched_depth || built.literal_depth != 0)) {
      append_definition(node, pass, leads);
      append_dynamic_uses(node, pass, depth, cursor, source, sink);
      append_built_name(node, pass, depth, source, out.dynamic_name_prefixes, built);
      if (handed_literals) append_handed_argument(node, pass, depth, source, leads);
    }
    if (pass & (kNamedTypeRole | kUnnamedClassRole)) note_class_body(node, pass, source, out.class_bodies);
    uint8_t roles = table[symbol].roles;
    if (!(roles & kFramed)) return;
    bool skipped = frames.back().skipped || (roles & kNeverEntered);
    frames.push_back({node, depth, !skipped && (roles & kBlock), skipped, (roles & kDirective) != 0});
  };
  auto leave = [&](uint32_t depth) {
    if (frames.back().depth != depth) return;
    Frame f = frames.back();
    frames.pop_back();
    if (f.examine && !f.preproc && !ts_node_has_error(f.node)) examine_block(f.node, table, statements, out.unreachable);
    if (f.preproc && !frames.empty()) frames.back().preproc = true;
  };

  TSNode root = ts_tree_root_node(tree);
  {
    if (uses)
      if (const uint32_t pass = pass_roles_of(root); pass & (kCallRole | kNamedCallRole | kNameBindingRole))
        read_dynamic_uses(root, pass, 0, leads);
    uint8_t roles = table.of(root).roles;
    frames.push_back({root, 0, (roles & kBlock) != 0, false, (roles & kDirective) != 0});
  }
  walk_below(root, enter, leave);

  std::stable_sort(out.unreachable.begin(), out.unreachable.end(),
                   [](const UnreachableRegion& a, const UnreachableRegion& b) {
                     return a.start_byte != b.start_byte ? a.start_byte < b.start_byte : a.end_byte < b.end_byte;
                   });
  order_dynamic_uses(out.dynamic_uses);
  settle_built_names(leads, source, out.dynamic_name_prefixes, out.name_builders,
                     handed_literals ? &out.handed_literals : nullptr);
  // Named bodies alone say nothing the walker's names do not.
  if (std::all_of(out.class_bodies.begin(), out.class_bodies.end(), [](const ClassBodySpan& b) { return b.named; })) {
    out.class_bodies.clear();
  } else {
    // A creation's body is noted when the walk enters the creation, before
    // the bodies in its arguments, which stand ahead of it.
    std::stable_sort(out.class_bodies.begin(), out.class_bodies.end(), [](const ClassBodySpan& a, const ClassBodySpan& b) {
      return a.start_byte != b.start_byte ? a.start_byte < b.start_byte : a.end_byte > b.end_byte;
    });
  }
  return out;
}

}  // namespace vux
