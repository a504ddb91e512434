#include "lang/kit/pass_kinds.h"

#include <utility>
#include <vector>

#include "lang/grammars.h"
#include "lang/kit/tree_walk.h"
#include "lang/language.h"

namespace vux {

namespace {

using RoleTable = SymbolTable<uint32_t>;

struct GrammarRoles {
  const TSLanguage* grammar;
  RoleTable roles;
};

const std::vector<GrammarRoles>& all_grammar_roles() {
  static const std::vector<GrammarRoles> tables = [] {
    std::vector<GrammarRoles> out;
    for (const LanguageSpec* spec : language_specs()) {
      if (spec->pass_kinds.empty()) continue;
      const TSLanguage* grammar = grammar_by_id(spec->grammar_id);
      if (grammar == nullptr) continue;
      bool seen = false;
      for (const GrammarRoles& g : out) seen = seen || g.grammar == grammar;
      if (seen) continue;
      std::span<const PassKind> rows = spec->pass_kinds;
      out.push_back({grammar, RoleTable(grammar, [rows](std::string_view name) {
                       uint32_t roles = 0;
                       for (const PassKind& row : rows)
                         if (row.kind == name) roles |= row.roles;
                       return roles;
                     })});
    }
    return out;
  }();
  return tables;
}

const RoleTable& roles_for(const TSLanguage* grammar) {
  static const RoleTable kNone;
  // A thread walks one file, and one grammar, at a time.
  thread_local const TSLanguage* last = nullptr;
  thread_local const RoleTable* last_roles = &kNone;
  if (grammar == last) return *last_roles;
  const RoleTable* found = &kNone;
  for (const GrammarRoles& g : all_grammar_roles())
    if (g.grammar == grammar) found = &g.roles;
  last = grammar;
  last_roles = found;
  return *found;
}

}  // namespace

uint32_t pass_roles_of(TSNode node) { return roles_for(ts_node_language(node)).of(node); }

std::span<const uint32_t> pass_roles_by_symbol(const TSLanguage* grammar) { return roles_for(grammar).by_symbol(); }

}  // namespace vux
