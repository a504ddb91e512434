#include "lang/kit/pass_kinds.h"

#include <span>

#include "core/fork_guard.h"
#include "lang/grammars.h"
#include "lang/kit/tree_walk.h"
#include "lang/language.h"

namespace vux {

namespace {

using RoleTable = SymbolTable<uint32_t>;

const RoleTable& roles_for(const TSLanguage* grammar) {
  // A thread walks one file, and one grammar, at a time.
  thread_local const TSLanguage* last = nullptr;
  thread_local const RoleTable* last_roles = nullptr;
  if (grammar == last && last_roles != nullptr) return *last_roles;
  // One table per grammar, built by the first walk of one of its trees
  // from the rows of the first language (in registry order) that reads it.
  static BuiltOnce<const RoleTable> tables[kLanguageCount];
  static BuiltOnce<const RoleTable> none;
  const RoleTable* found = nullptr;
  std::span<const LanguageSpec* const> specs = language_specs();
  for (size_t i = 0; i < specs.size() && found == nullptr; ++i) {
    const LanguageSpec* spec = specs[i];
    if (spec->pass_kinds.empty() || grammar_by_id(spec->grammar_id) != grammar) continue;
    std::span<const PassKind> rows = spec->pass_kinds;
    found = &tables[i].get([&] {
      return RoleTable(grammar, [rows](std::string_view name) {
        uint32_t roles = 0;
        for (const PassKind& row : rows)
          if (row.kind == name) roles |= row.roles;
        return roles;
      });
    });
  }
  if (found == nullptr) found = &none.get([] { return RoleTable(); });
  last = grammar;
  last_roles = found;
  return *found;
}

}  // namespace

uint32_t pass_roles_of(TSNode node) { return roles_for(ts_node_language(node)).of(node); }

std::span<const uint32_t> pass_roles_by_symbol(const TSLanguage* grammar) { return roles_for(grammar).by_symbol(); }

}  // namespace vux
