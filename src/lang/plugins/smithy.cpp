// Smithy: every shape statement (structure, operation, service, resource,
// union, list, map, enum, simple shape) is a callable named by its shape id,
// "namespace#Name", and every shape its body refers to (member targets,
// mixins, operation input, output and errors, service and resource members)
// is a call site of the shape's name, so the edges show which shapes a shape
// uses.
//
// What traits say is not read (a shape named in a references trait is no
// use), nor are apply and use statements. The prelude's shapes are not call
// sites.

#include <algorithm>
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

constexpr std::string_view kPrelude[] = {
    "Blob",          "Boolean",          "String",        "Byte",           "Short",
    "Integer",       "Long",             "Float",         "Double",         "BigInteger",
    "BigDecimal",    "Timestamp",        "Document",      "Unit",           "PrimitiveBoolean",
    "PrimitiveByte", "PrimitiveShort",   "PrimitiveInteger", "PrimitiveLong", "PrimitiveFloat",
    "PrimitiveDouble",
};

constexpr std::string_view kStatementSuffix = "_statement";

// "structure Forecast": the shape's kind is its body's node kind without
// "_statement" ("simple_shape" for string, integer and the like).
void shape_signature(RuleWalk& walk, TSNode node, CallableFact& fact) {
  std::string_view kind = ts_node_type(walk.field<"body">(node));
  if (kind.ends_with(kStatementSuffix)) kind.remove_suffix(kStatementSuffix.size());
  fact.signature_hint.reserve(kind.size() + 1 + fact.simple_name.size());
  fact.signature_hint.assign(kind);
  fact.signature_hint += ' ';
  fact.signature_hint += fact.simple_name;
}

// "example.weather#CityId$id" uses CityId: the namespace, the member and
// any dotted part go; the prelude's shapes are not uses.
CallAction shape_name(RuleWalk& /*walk*/, TSNode /*call*/, std::string_view& name, std::string_view& /*receiver*/) {
  std::string_view shape = name;
  if (size_t hash = shape.rfind('#'); hash != std::string_view::npos) shape.remove_prefix(hash + 1);
  if (size_t dollar = shape.find('$'); dollar != std::string_view::npos) shape = shape.substr(0, dollar);
  if (size_t dot = shape.rfind('.'); dot != std::string_view::npos) shape.remove_prefix(dot + 1);
  shape = trim_unicode(shape);
  if (shape.empty() || std::find(std::begin(kPrelude), std::end(kPrelude), shape) != std::end(kPrelude))
    return CallAction::Drop;
  name = shape;
  return CallAction::Record;
}

constexpr NodeRule kRules[] = {
    // The name as written; the shape's traits stand outside its body and
    // are not read.
    {.kind = "shape_statement",
     .define = Define{.name = field("body").then(field("name")), .signature = no_signature(),
                      .unnamed = Unnamed::Skip, .finish = shape_signature}},
    {.kind = "applied_traits", .walk = Walk::Skip},
    {.kind = "trait", .walk = Walk::Skip},
    {.kind = "shape_id", .call = Call{.check = shape_name}, .where = {.within = Within::Frame}, .walk = Walk::Skip},
    // `errors: [NoSuchResource]` lists bare identifiers.
    {.kind = "identifier",
     .call = Call{.check = shape_name},
     .where = {.parents = {"operation_errors"}, .within = Within::Frame}},
};

constexpr LanguageRules kSmithyRules{.rules = kRules, .package_joiner = "#"};

constexpr std::string_view kExtensions[] = {".smithy"};

}  // namespace

// The file's namespace, for the walker to qualify its shapes with.
void smithy_namespace_step(WalkerInput& input, TSNode root, FileFacts& /*facts*/) {
  input.package = smithy_namespace(root, input.source).value_or(std::string());
}

extern const LanguageSpec smithy_language;
constinit const LanguageSpec smithy_language{
    .debug_name = "SmithyPlugin",
    .id = "smithy",
    .grammar_id = "smithy",
    .extensions = kExtensions,
    .before_walk = smithy_namespace_step,
    .walker = rule_walk<kSmithyRules>,
    .describes_interfaces = true,
    .descriptor_family = "smithy",
};

}  // namespace vux
