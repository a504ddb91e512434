// Solidity: functions, modifiers and constructors are callables named under
// the contract, interface or library that holds them, each with the
// visibility written on it; call expressions are call sites (a member call
// keeps its object as the receiver), import directives record their path.
//
// Contracts themselves, events, structs, enums, state variables, fallback
// and receive functions and inline-assembly functions are not callables.
// Modifier invocations on a definition (`onlyOwner`, a base constructor's
// arguments) are not calls.

#include <optional>
#include <string_view>

#include "core/facts.h"
#include "core/graph.h"
#include "lang/language.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

// public and external functions can be called from outside the contract.
Visibility solidity_visibility(std::string_view word) {
  if (word == "public" || word == "external") return Visibility::Public;
  if (word == "internal") return Visibility::Internal;
  if (word == "private") return Visibility::Private;
  return Visibility::Unknown;
}

// The visibility keyword as written, and what it means.
void visibility_facts(RuleWalk& walk, TSNode node, CallableFact& fact) {
  std::string_view word = walk.text(walk.first_child<"visibility">(node));
  fact.visibility.assign(word);
  fact.vis = solidity_visibility(word);
}

std::optional<std::string_view> constructor_name(RuleWalk& /*walk*/, TSNode /*node*/) { return "constructor"; }

// The callee's expression wraps exactly one node: a member access names the
// property on its object; anything else (a name, a `new` expression, call
// options) is the site's name as written.
constexpr Callee kCallees[] = {
    {.kind = "member_expression", .name = field("property"), .receiver = field("object")},
    {},
};

constexpr NodeRule kRules[] = {
    {.kind = "contract_declaration", .scope = Scope{.name = child("identifier")}},
    {.kind = "interface_declaration", .scope = Scope{.name = child("identifier")}},
    {.kind = "library_declaration", .scope = Scope{.name = child("identifier")}},
    {.kind = "function_definition",
     .define = Define{.name = child("identifier"), .kind_in_scope = CallableFactKind::InherentMethod,
                      .finish = visibility_facts}},
    {.kind = "modifier_definition",
     .define = Define{.name = child("identifier"), .kind_in_scope = CallableFactKind::InherentMethod,
                      .finish = visibility_facts}},
    {.kind = "constructor_definition",
     .define = Define{.name = computed(constructor_name), .kind = CallableFactKind::Constructor,
                      .finish = visibility_facts}},
    {.kind = "call_expression", .call = Call{.callee = field("function").then(named_child(0)), .shapes = kCallees}},
    // The path only: imported symbols and aliases are not recorded.
    {.kind = "import_directive", .import = Import{.target = child("string").stripped("\"'")}, .walk = Walk::Skip},
};

constexpr LanguageRules kSolidityRules{.rules = kRules};

constexpr std::string_view kExtensions[] = {".sol"};

}  // namespace

extern const LanguageSpec solidity_language;
constinit const LanguageSpec solidity_language{
    .debug_name = "SolidityPlugin",
    .id = "solidity",
    .grammar_id = "solidity",
    .extensions = kExtensions,
    .capabilities = {.has_visibility = true},
    .walker = rule_walk<kSolidityRules>,
    .intra_file = {.overloads = true},
    .import_style = ImportStyle::SourceFile,
};

}  // namespace vux
