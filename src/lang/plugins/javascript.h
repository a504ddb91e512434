// The walker shared by the javascript and typescript plugins.
#pragma once

#include <string_view>

#include <tree_sitter/api.h>

#include "core/facts.h"
#include "lang/kit/pass_kinds.h"
#include "lang/kit/walkers.h"

namespace vux {

struct FlowRules;

// Fills `facts` with the callables, call sites, handler closures and
// imports of one javascript or typescript tree.
void javascript_walk(const WalkerInput& input, TSNode root, FileFacts& facts);

// `callee_short_name`, found by a scan from the end that stops at the last
// separator: a callee text holds the whole chain before it, and a scan of
// all of it at every link of a chain costs the square of the chain.
std::string_view callee_last_segment(std::string_view callee);

// Whether a callable binds its own name where it is written: a function
// assigned to a member (`req.accepts = function () {}`, whose hint starts
// with the member path) binds none; a declaration, a variable's function
// or a named function expression does.
bool javascript_binds_own_name(std::string_view simple_name, std::string_view signature_hint);

// The node kinds the kit's shared passes read in javascript trees; the tsx
// grammar has each of them too.
inline constexpr PassKind kJavaScriptPassKinds[] = {
    {"decorator", kAttributeRole},
    {"class_heritage", kBaseClauseRole},
    {"call_expression", kCallRole | kNestedCallRole},
    {"arguments", kArgumentsRole},
    {"parenthesized_expression", kArgumentsRole | kValueContainerRole},
    {"arrow_function", kClosureRole},
    {"function_expression", kClosureRole},
    {"function_declaration", kDefinitionRole},
    {"generator_function_declaration", kDefinitionRole},
    {"string", kStringRole | kDynamicArgumentRole},
    {"template_string", kStringRole | kDynamicArgumentRole},
    {"string_fragment", kDynamicArgumentRole},
    {"binary_expression", kJoinedNameRole},
    {"variable_declarator", kNameBindingRole},
    {"assignment_expression", kNameBindingRole},
    {"template_substitution", kInterpolationRole},
    {"spread_element", kStringWrapperRole},
    {"array", kValueContainerRole},
    {"pair", kValueContainerRole},
    {"object", kValueContainerRole | kObjectRole},
    {"identifier", kNameRole},
    {"member_expression", kNameRole},
};

// The flow rules of the unreachable-region pass, for the javascript and tsx
// grammars alike.
const FlowRules& javascript_flow_rules();

}  // namespace vux
