// HCL (Terraform): a block with at least one label besides its type is a
// callable named by its type and labels joined with "::" (`resource
// "aws_instance" "web"` is resource::aws_instance::web, simple name web);
// a nested block is named by its own header only. Every function call is a
// call site. Nothing is imported.
//
// Hooks: the block's name parts, read from its header (the identifiers and
// string labels before the body, quotes removed, empty ones skipped).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

struct BlockHeader {
  std::vector<TSNode> children;
  std::vector<std::string_view> parts;
};

// The type and the labels of a block, each without its surrounding quotes.
const std::vector<std::string_view>& block_parts(RuleWalk& walk, TSNode block) {
  BlockHeader& header = walk.state<BlockHeader>();
  header.parts.clear();
  walk.children(block, false, header.children);
  for (TSNode child : header.children) {
    if (walk.is<"block">(child)) break;
    if (!walk.is<"identifier">(child) && !walk.is<"string_lit">(child)) continue;
    std::string_view part = trim_chars(walk.text(child), "\"");
    if (!part.empty()) header.parts.push_back(part);
  }
  return header.parts;
}

// The last part, when the block has a label besides its type.
std::optional<std::string_view> block_name(RuleWalk& walk, TSNode block) {
  const std::vector<std::string_view>& parts = block_parts(walk, block);
  if (parts.size() < 2) return std::nullopt;
  return parts.back();
}

void block_facts(RuleWalk& walk, TSNode /*block*/, CallableFact& fact) {
  const std::vector<std::string_view>& parts = walk.state<BlockHeader>().parts;
  fact.qualified_name.clear();
  for (std::string_view part : parts) {
    if (!fact.qualified_name.empty()) fact.qualified_name += "::";
    fact.qualified_name += part;
  }
}

// A call through anything but a plain name names nothing.
constexpr Callee kCallees[] = {{.kind = "identifier"}};

constexpr NodeRule kRules[] = {
    {.kind = "block", .define = Define{.name = computed(block_name), .finish = block_facts}},
    {.kind = "function_call", .call = Call{.callee = nth_child(0), .shapes = kCallees}},
};

constexpr LanguageRules kHclRules{.rules = kRules, .joiner = "::"};

constexpr std::string_view kExtensions[] = {".tf", ".hcl", ".tfvars"};

}  // namespace

extern const LanguageSpec hcl_language;
constinit const LanguageSpec hcl_language{
    .debug_name = "HclPlugin",
    .id = "hcl",
    .grammar_id = "hcl",
    .extensions = kExtensions,
    .walker = rule_walk<kHclRules>,
    .stdlib_names = stdlib_lists::hcl,
    .deadcode = {.script_driven = true},
};

}  // namespace vux
