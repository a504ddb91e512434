#include "lang/kit/pass_kinds.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lang/grammars.h"
#include "lang/kit/tree_walk.h"
#include "lang/kit/unreachable.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/parser.h"

namespace vux {
namespace {

// The names of the named symbols of a grammar: the kinds its trees show.
std::set<std::string, std::less<>> named_kinds(const TSLanguage* grammar) {
  std::set<std::string, std::less<>> out;
  for (uint32_t s = 0; s < ts_language_symbol_count(grammar); ++s) {
    auto symbol = static_cast<TSSymbol>(s);
    if (ts_language_symbol_type(grammar, symbol) == TSSymbolTypeRegular)
      out.emplace(ts_language_symbol_name(grammar, symbol));
  }
  return out;
}

// A kind its grammar does not have plays no part, silently: a misspelt row,
// or a row a new grammar version renamed, would read nothing.
TEST(PassKinds, EveryKindALanguageNamesIsAKindOfItsGrammar) {
  size_t tables = 0;
  for (const LanguageSpec* spec : language_specs()) {
    const TSLanguage* grammar = grammar_by_id(spec->grammar_id);
    if (grammar == nullptr) continue;
    auto kinds = named_kinds(grammar);
    for (const PassKind& row : spec->pass_kinds) {
      EXPECT_TRUE(kinds.contains(row.kind)) << spec->id << ": " << row.kind;
      EXPECT_NE(row.roles, 0u) << spec->id << ": " << row.kind;
    }
    tables += !spec->pass_kinds.empty();
    if (spec->flow_rules == nullptr) continue;
    const FlowRules& rules = spec->flow_rules();
    for (FlowRules::Kinds list : {rules.blocks, rules.terminators, rules.transparent, rules.hoisted,
                                  rules.never_entered, rules.expression_statements, rules.directives})
      for (std::string_view kind : list) EXPECT_TRUE(kinds.contains(kind)) << spec->id << ": " << kind;
  }
  EXPECT_GE(tables, 9u);
}

// The roles of the first node of the kind in the source's tree; none when
// the tree has no such node.
std::optional<uint32_t> roles_of_first(std::string_view language, const std::string& source,
                                       std::string_view kind) {
  static const PluginRegistry registry = all_plugins();
  auto parsed = parse_source(registry, language, source);
  if (!parsed) return std::nullopt;
  std::optional<uint32_t> roles;
  for_each_node(ts_tree_root_node(parsed->tree.get()), [&](TSNode node) {
    if (!roles && node_kind(node) == kind) roles = pass_roles_of(node);
  });
  return roles;
}

// Each tree is read by its own grammar's kinds: the same kind name plays
// the part one language gives it, and none where a language gives it none.
TEST(PassKinds, ANodePlaysThePartsOfItsOwnGrammar) {
  struct Case {
    std::string_view language;
    std::string source;
    std::string_view kind;
    uint32_t roles;
  } cases[] = {
      {"ruby", "get '/x' do\n  run\nend\n", "do_block", kClosureRole},
      {"cpp", "void f() { g(1); }\n", "argument_list", kArgumentsRole | kBaseClauseRole},
      {"c", "void f() { g(1); }\n", "argument_list", 0},  // no table: no part
      {"java", "class A { void f() { g(); } }\n", "method_invocation", kNamedCallRole | kNestedCallRole},
      {"kotlin", "fun f() { g() }\n", "call_expression", 0},  // named by others, not by kotlin
      {"lua", "f('x')\n", "string", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(roles_of_first(c.language, c.source, c.kind), c.roles) << c.language << " " << c.kind;
}

}  // namespace
}  // namespace vux
