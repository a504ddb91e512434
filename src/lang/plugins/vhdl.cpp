// VHDL: every entity declaration, architecture body and subprogram body is
// a callable carrying "entity", "architecture", "function" or "procedure";
// subprograms inside an architecture are its methods (rtl.parity). An
// architecture calls the entity it implements; `library` clauses import
// each library named, `use` clauses their selected names as written. No
// other calls are recorded (signal assignments, instantiations, function
// calls in statements).
//
// Hooks: a subprogram's name and attribute, read from its procedure or
// function specification; the library list, one import per name.

#include <optional>
#include <string>
#include <string_view>

#include "core/facts.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

TSNode subprogram_specification(RuleWalk& walk, TSNode definition) {
  TSNode specification = walk.first_child<"procedure_specification">(definition);
  return ts_node_is_null(specification) ? walk.first_child<"function_specification">(definition) : specification;
}

std::optional<std::string_view> subprogram_name(RuleWalk& walk, TSNode definition) {
  TSNode specification = subprogram_specification(walk, definition);
  if (ts_node_is_null(specification)) return std::nullopt;
  return walk.text(walk.first_child<"identifier">(specification));
}

void subprogram_facts(RuleWalk& walk, TSNode definition, CallableFact& fact) {
  bool function = walk.is<"function_specification">(subprogram_specification(walk, definition));
  fact.attributes.assign(1, function ? "function" : "procedure");
}

// An architecture without a name records neither itself nor its entity.
CallAction named_architecture(RuleWalk& walk, TSNode architecture, std::string_view& /*name*/,
                              std::string_view& /*receiver*/) {
  return walk.text(walk.first_child<"identifier">(architecture)).empty() ? CallAction::Drop : CallAction::Record;
}

// `library ieee, work;` imports ieee and work, both at the clause.
Walk library_clause(RuleWalk& walk, TSNode clause, Walk row_walk) {
  std::string_view names = walk.text(walk.first_child<"logical_name_list">(clause));
  while (!names.empty()) {
    size_t comma = names.find(',');
    std::string_view piece = trim_unicode(names.substr(0, comma));
    if (!piece.empty())
      walk.facts().imports.push_back(
          {ImportKind::Library, std::string(piece), {}, node_line(clause), ts_node_start_byte(clause)});
    if (comma == std::string_view::npos) break;
    names.remove_prefix(comma + 1);
  }
  return row_walk;
}

constexpr NodeRule kRules[] = {
    {.kind = "use_clause",
     .import = Import{.kind = ImportKind::Use, .target = child("selected_name_list").trimmed()},
     .walk = Walk::Skip},
    {.kind = "library_clause", .hook = library_clause, .walk = Walk::Skip},
    {.kind = "entity_declaration", .define = Define{.name = child("identifier"), .attribute = "entity"}},
    {.kind = "architecture_definition",
     .define = Define{.name = child("identifier"), .attribute = "architecture"},
     .scope = Scope{},
     .call = Call{.callee = child("name"), .check = named_architecture}},
    {.kind = "subprogram_definition",
     .define = Define{.name = computed(subprogram_name), .kind_in_scope = CallableFactKind::InherentMethod,
                      .finish = subprogram_facts}},
};

constexpr LanguageRules kVhdlRules{.rules = kRules};

constexpr std::string_view kExtensions[] = {".vhd", ".vhdl"};

}  // namespace

extern const LanguageSpec vhdl_language;
constinit const LanguageSpec vhdl_language{
    .debug_name = "VhdlPlugin",
    .id = "vhdl",
    .grammar_id = "vhdl",
    .extensions = kExtensions,
    .walker = rule_walk<kVhdlRules>,
    .include_style = IncludeStyle::BuildFiles,
};

}  // namespace vux
