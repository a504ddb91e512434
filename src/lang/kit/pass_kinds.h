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
#include <span>
#include <string_view>

#include <tree_sitter/api.h>

namespace vux {

// The parts a node kind may play, one bit each. The bits are numbered by
// this list, never by hand: two branches that each add a part get two
// bits, and the check below fails the build should a role be spelt out.
enum class PassRoleBit : uint32_t {
  Attribute, AttributeHolder, AttributeList, BaseClause,
  Call, NamedCall, Arguments,
  NestedCall, Closure, Definition, String, StringWrapper, ValueContainer, Conditional, Name, ClassAccess, Object,
  KeywordArgument, ReturnedValue,
  DynamicArgument, JoinedName, Interpolation, NameBinding,
  NamedType, UnnamedClass, ClassBody,
  Count,
};
static_assert(static_cast<uint32_t>(PassRoleBit::Count) <= 32, "the roles of a kind are one 32-bit mask");

constexpr uint32_t role_bit(PassRoleBit bit) { return 1u << static_cast<uint32_t>(bit); }

enum PassRole : uint32_t {
  // --- attributes and bases ---
  // An attribute, decorator or annotation.
  kAttributeRole = role_bit(PassRoleBit::Attribute),
  // A child of a declaration holding its attributes (modifiers, lists).
  kAttributeHolderRole = role_bit(PassRoleBit::AttributeHolder),
  // A holder that counts whole when no attribute node is inside it.
  kAttributeListRole = role_bit(PassRoleBit::AttributeList),
  // A child of a class-like node that lists its bases.
  kBaseClauseRole = role_bit(PassRoleBit::BaseClause),
  // --- calls ---
  kCallRole = role_bit(PassRoleBit::Call),            // a call naming its callee in the "function" field
  kNamedCallRole = role_bit(PassRoleBit::NamedCall),  // a call naming its callee in the "name" field
  kArgumentsRole = role_bit(PassRoleBit::Arguments),  // an argument list, when found among a call's children
  // --- registration capture ---
  // A call inside registration arguments, read for its references.
  kNestedCallRole = role_bit(PassRoleBit::NestedCall),
  kClosureRole = role_bit(PassRoleBit::Closure),  // a function literal: a handler when it is registered
  // A function or method: no registration key is looked for beyond one.
  kDefinitionRole = role_bit(PassRoleBit::Definition),
  kStringRole = role_bit(PassRoleBit::String),  // a string literal
  // A node around a string literal (an argument, a spread).
  kStringWrapperRole = role_bit(PassRoleBit::StringWrapper),
  // A collection or grouping whose elements are each read.
  kValueContainerRole = role_bit(PassRoleBit::ValueContainer),
  // A conditional expression: its condition is passed over.
  kConditionalRole = role_bit(PassRoleBit::Conditional),
  kNameRole = role_bit(PassRoleBit::Name),                // a name or member path that may name code
  kClassAccessRole = role_bit(PassRoleBit::ClassAccess),  // Foo::class and its kin, in a callable array
  // An object literal whose members may hold handler closures.
  kObjectRole = role_bit(PassRoleBit::Object),
  // A keyword argument: its keyword names a parameter, only its "value" is read.
  kKeywordArgumentRole = role_bit(PassRoleBit::KeywordArgument),
  // A return or yield: what it hands back may name code the caller runs
  // later (a decorator's wrapper, a pickle helper in a returned tuple).
  kReturnedValueRole = role_bit(PassRoleBit::ReturnedValue),
  // --- dynamic uses ---
  // A string or symbol argument read as a name.
  kDynamicArgumentRole = role_bit(PassRoleBit::DynamicArgument),
  // A binary operation ("left", "operator" fields) that may join a literal.
  kJoinedNameRole = role_bit(PassRoleBit::JoinedName),
  // A value spliced into a string literal (f"{x}", `${x}`).
  kInterpolationRole = role_bit(PassRoleBit::Interpolation),
  // A declarator or an assignment: the name in its "name" or "left" field,
  // the value in its "value" or "right" field (a list of one stands for
  // its element).
  kNameBindingRole = role_bit(PassRoleBit::NameBinding),
  // --- class bodies (dead-code runs) ---
  // A declaration of a named type: its methods are named after it.
  kNamedTypeRole = role_bit(PassRoleBit::NamedType),
  // May hold a class body with no name (its "type" field names the created
  // type; none: the type around it).
  kUnnamedClassRole = role_bit(PassRoleBit::UnnamedClass),
  kClassBodyRole = role_bit(PassRoleBit::ClassBody),  // the body of such a node
};

// Every role once: a role given a bit of its own by hand, or another's,
// fails here.
inline constexpr PassRole kAllPassRoles[] = {
    kAttributeRole,     kAttributeHolderRole, kAttributeListRole,  kBaseClauseRole,      kCallRole,
    kNamedCallRole,     kArgumentsRole,       kNestedCallRole,     kClosureRole,         kDefinitionRole,
    kStringRole,        kStringWrapperRole,   kValueContainerRole, kConditionalRole,     kNameRole,
    kClassAccessRole,   kObjectRole,          kKeywordArgumentRole, kReturnedValueRole,  kDynamicArgumentRole,
    kJoinedNameRole,    kInterpolationRole,   kNameBindingRole,    kNamedTypeRole,       kUnnamedClassRole,
    kClassBodyRole,
};
constexpr bool pass_roles_distinct() {
  uint32_t seen = 0;
  for (PassRole role : kAllPassRoles) {
    if (role == 0 || (role & (role - 1)) != 0 || (seen & role) != 0) return false;
    seen |= role;
  }
  return true;
}
static_assert(std::size(kAllPassRoles) == static_cast<size_t>(PassRoleBit::Count),
              "every role of PassRoleBit is listed in kAllPassRoles");
static_assert(pass_roles_distinct(), "each role is one bit of its own");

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

// The same roles for every symbol of `grammar`, by symbol, for a walk that
// reads each node of a tree (a symbol past the end plays none).
std::span<const uint32_t> pass_roles_by_symbol(const TSLanguage* grammar);

// Whether the node plays any of `roles`.
inline bool plays(TSNode node, uint32_t roles) { return (pass_roles_of(node) & roles) != 0; }

}  // namespace vux
