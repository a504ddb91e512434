// Unreachable regions: statements that follow a return, throw, break,
// continue or jump in the same block. Syntax only, driven by a per-language
// table of node kinds; a block holding a syntax error or a preprocessor
// directive is left alone, since its shape says nothing reliable.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/facts.h"

struct TSTree;

namespace vux {

struct FlowRules {
  std::span<const std::string_view> blocks;       // kinds of a block of statements
  std::span<const std::string_view> terminators;  // statements ending the rest of a block
  std::span<const std::string_view> transparent;  // kinds that are no statement at all
  std::span<const std::string_view> hoisted;      // declarations that may follow a terminator
};

const FlowRules& rust_flow_rules();
const FlowRules& python_flow_rules();
const FlowRules& javascript_flow_rules();  // javascript and typescript
const FlowRules& go_flow_rules();
const FlowRules& java_flow_rules();
const FlowRules& c_flow_rules();  // c and cpp

// At most one region per block, sorted by start byte, then end byte.
std::vector<UnreachableRegion> find_unreachable_regions(const TSTree* tree, const FlowRules& rules);

}  // namespace vux
