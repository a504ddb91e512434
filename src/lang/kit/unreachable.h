// Unreachable regions: statements that follow a return, throw, break,
// continue or jump in the same block. Syntax only, driven by the flow rules
// of each language (its grammar's kinds, resolved once per grammar); a
// block holding a syntax error or a preprocessor directive is left alone,
// since its shape says nothing reliable.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/facts.h"

struct TSTree;

namespace vux {

class NameUseCollector;

// The kinds of one grammar that the pass reads, by the part each plays.
// Each language defines its rules in its own file.
struct FlowRules {
  using Kinds = std::span<const std::string_view>;
  Kinds blocks;       // a block of statements
  Kinds terminators;  // a statement ending the rest of its block
  Kinds transparent;  // kinds that are no statement at all
  Kinds hoisted{};    // declarations that may follow a terminator
  // The body of a switch, match or when: its statements are never
  // examined, since a break that ends one case does not make the next case
  // unreachable.
  Kinds never_entered{};
  // A statement whose first named child may be a terminator (a throw or
  // return written as an expression).
  Kinds expression_statements{};
  // Preprocessor nodes: a block holding one anywhere below is left alone.
  Kinds directives{};
};

// At most one region per block, sorted by start byte, then end byte.
std::vector<UnreachableRegion> find_unreachable_regions(const TSTree* tree, const FlowRules& rules);

// What a dead-code run reads of a file beyond the walker: the unreachable
// regions, the dynamic uses (see dynuse.h) and the class bodies (facts.h).
struct DeadCodeScan {
  std::vector<UnreachableRegion> unreachable;
  std::vector<DynamicUse> dynamic_uses;
  std::vector<DynamicNamePrefix> dynamic_name_prefixes;
  std::vector<NameBuilder> name_builders;
  std::vector<HandedLiteral> handed_literals;
  std::vector<ClassBodySpan> class_bodies;
};

// All in one walk of the tree: regions under `rules` (none when null), the
// uses of the string-dispatch `functions` (none when empty; see
// append_dynamic_uses for `unseen_name_functions`), the class
// bodies the language's pass kinds show (none in a file without a body
// that has no name), and every node handed to `names` when it is not null.
// With `handed_literals`, the literals every call hands over besides (see
// settle_built_names).
DeadCodeScan scan_dead_code_facts(const TSTree* tree, std::string_view source, const FlowRules* rules,
                                  std::span<const std::string_view> functions,
                                  std::span<const std::string_view> unseen_name_functions = {},
                                  NameUseCollector* names = nullptr, bool handed_literals = false);

}  // namespace vux
