// The node kinds that the kit's shared passes (attributes and bases,
// registration capture, dynamic uses) read in one language's trees, by the
// parts each kind plays.
//
// Each language names the kinds of its own grammar, in a table of its file
// that its spec holds (`LanguageSpec::pass_kinds`); a kind it does not name
// plays no part, so no grammar is read by another grammar's kinds ("block"
// is a closure in Ruby, a body in Go). The table is resolved once per
// grammar into a `SymbolTable` of roles: the passes test a node's symbol,
// never its kind text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <tree_sitter/api.h>

namespace vux {

// One bit per part a node kind may play.
enum PassRole : uint32_t {
  // --- attributes and bases ---
  kAttributeRole = 1u << 0,        // an attribute, decorator or annotation
  kAttributeHolderRole = 1u << 1,  // a child of a declaration holding its attributes (modifiers, lists)
  kAttributeListRole = 1u << 2,    // a holder that counts whole when no attribute node is inside it
  kBaseClauseRole = 1u << 3,       // a child of a class-like node that lists its bases
  // --- calls ---
  kCallRole = 1u << 4,       // a call naming its callee in the "function" field
  kNamedCallRole = 1u << 5,  // a call naming its callee in the "name" field
  kArgumentsRole = 1u << 6,  // an argument list, when found among a call's children
  // --- registration capture ---
  kNestedCallRole = 1u << 7,      // a call inside registration arguments, read for its references
  kClosureRole = 1u << 8,         // a function literal: a handler when it is registered
  kDefinitionRole = 1u << 9,      // a function or method: no registration key is looked for beyond one
  kStringRole = 1u << 10,         // a string literal
  kStringWrapperRole = 1u << 11,  // a node around a string literal (an argument, a spread)
  kValueContainerRole = 1u << 12, // a collection or grouping whose elements are each read
  kConditionalRole = 1u << 13,    // a conditional expression: its condition is passed over
  kNameRole = 1u << 14,           // a name or member path that may name code
  kClassAccessRole = 1u << 15,    // Foo::class and its kin, in a callable array
  kObjectRole = 1u << 16,         // an object literal whose members may hold handler closures
  kKeywordArgumentRole = 1u << 18,  // a keyword argument: its keyword names a parameter, only its "value" is read
  // A return or yield: what it hands back may name code the caller runs
  // later (a decorator's wrapper, a pickle helper in a returned tuple).
  kReturnedValueRole = 1u << 19,
  // --- dynamic uses ---
  kDynamicArgumentRole = 1u << 17,  // a string or symbol argument read as a name
  kJoinedNameRole = 1u << 21,       // a binary operation ("left", "operator" fields) that may join a literal
  kInterpolationRole = 1u << 20,    // a value spliced into a string literal (f"{x}", `${x}`)
  // A declarator or an assignment: the name in its "name" or "left" field,
  // the value in its "value" or "right" field (a list of one stands for
  // its element).
  kNameBindingRole = 1u << 22,
  // --- class bodies (dead-code runs) ---
  kNamedTypeRole = 1u << 24,     // a declaration of a named type: its methods are named after it
  kUnnamedClassRole = 1u << 25,  // may hold a class body with no name (its "type" field names the
                                 // created type; none: the type around it)
  kClassBodyRole = 1u << 26,     // the body of such a node
};

// A row of a language's table: a node kind of its grammar and its roles.
struct PassKind {
  std::string_view kind;
  uint32_t roles = 0;
};

// One table made of two, for a language whose grammar extends another's
// (tsx over javascript): it names its own kinds besides those it shares.
template <size_t A, size_t B>
constexpr std::array<PassKind, A + B> joined_kinds(const PassKind (&shared)[A], const PassKind (&own)[B]) {
  std::array<PassKind, A + B> out{};
  for (size_t i = 0; i < A; ++i) out[i] = shared[i];
  for (size_t i = 0; i < B; ++i) out[A + i] = own[i];
  return out;
}

// The roles a language's table gives a kind, for a walker that reads its
// kinds by name once per grammar.
template <size_t N>
constexpr uint32_t roles_in(const PassKind (&table)[N], std::string_view kind) {
  uint32_t roles = 0;
  for (const PassKind& row : table)
    if (row.kind == kind) roles |= row.roles;
  return roles;
}

// The roles of the node's symbol in its grammar, as the first language of
// the registry that has the grammar and a table names them (tables are
// resolved once per grammar, for the process); none for a grammar without
// a table.
uint32_t pass_roles_of(TSNode node);

// Whether the node plays any of `roles`.
inline bool plays(TSNode node, uint32_t roles) { return (pass_roles_of(node) & roles) != 0; }

}  // namespace vux
