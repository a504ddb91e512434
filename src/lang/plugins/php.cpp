// PHP: every function definition and method declaration, qualified by the
// enclosing classes, traits and interfaces ("::") but never by a namespace;
// a call site for every function, member and scoped call, with the shared
// registration capture (callee text "receiver::name"); an import for every
// namespace and use declaration, and for an include or require written as
// a call.
//
// Hooks: a class's bases (its extends and implements clauses), the text of
// namespace and use declarations (split into pieces, each with its alias),
// and the include forms written as calls (`require('x.php')`), which are
// imports, not calls; the keyword without parentheses records nothing.
// Closures handed to registrars get no handler callable.

#include <string>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/attrs.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

// A declaration text longer than this after its keywords are stripped (a
// braced namespace with its whole block) names nothing.
constexpr size_t kMaxDeclarationText = 400;

void class_bases(RuleWalk& walk, TSNode node, std::vector<std::string>& bases) {
  bases = extract_base_types(node, walk.source());
}

std::string_view strip_leading(std::string_view text, std::string_view word) {
  while (text.starts_with(word)) text.remove_prefix(word.size());
  return text;
}

// `namespace App\Web;` is a package import; `use A\B, C\D as E;` one use
// import per piece. The keywords are stripped as raw text, so a braced
// namespace keeps its block and a grouped use its braces.
Walk declaration_imports(RuleWalk& walk, TSNode node, Walk row_walk) {
  std::string_view t = trim_unicode(walk.text(node));
  std::string_view s = strip_leading(strip_leading(t, "namespace"), "use");
  s = trim_unicode(s);
  s = trim_unicode(strip_leading(strip_leading(s, "function"), "const"));
  while (!s.empty() && (s.back() == ';' || s.back() == '{')) s.remove_suffix(1);
  s = trim_unicode(s);
  if (s.empty() || s.size() > kMaxDeclarationText) return row_walk;
  ImportKind kind = t.starts_with("namespace") ? ImportKind::Package : ImportKind::Use;
  for (size_t start = 0; start <= s.size();) {
    size_t comma = s.find(',', start);
    if (comma == std::string_view::npos) comma = s.size();
    std::string_view piece = trim_unicode(s.substr(start, comma - start));
    start = comma + 1;
    if (piece.empty()) continue;
    std::string_view target = piece, alias;
    if (size_t as = piece.find(" as "); as != std::string_view::npos) {
      target = trim_unicode(piece.substr(0, as));
      alias = trim_unicode(piece.substr(as + 4));
      if (target.empty()) continue;
    }
    walk.facts().imports.push_back({kind, std::string(target), std::string(alias), node_line(node),
                                    ts_node_start_byte(node)});
  }
  return row_walk;
}

struct IncludeForm {
  std::string_view name;
  ImportKind kind;
};
constexpr IncludeForm kIncludeForms[] = {
    {"include", ImportKind::Include},
    {"require", ImportKind::Require},
    {"include_once", ImportKind::IncludeOnce},
    {"require_once", ImportKind::RequireOnce},
};

const IncludeForm* include_form_named(std::string_view name) {
  for (const IncludeForm& form : kIncludeForms)
    if (form.name == name) return &form;
  return nullptr;
}

// `include('x.php')` written as a call names a file: an import and nothing
// else. Without a usable path it is an ordinary call.
CallAction include_call(RuleWalk& walk, TSNode call, std::string_view& name, std::string_view& /*receiver*/) {
  const IncludeForm* form = include_form_named(name);
  if (form == nullptr) return CallAction::Record;
  return walk.import_first_argument(call, form->kind) ? CallAction::Drop : CallAction::Record;
}

// The grammar reads `require('x.php')` as the keyword's own expression
// around a parenthesized path, not as a call: that form is the call form.
// The keyword written without parentheses (`require 'x.php';`) records
// nothing.
Walk include_expression(RuleWalk& walk, TSNode node, Walk row_walk) {
  if (ts_node_named_child_count(node) == 0 || ts_node_child_count(node) == 0) return row_walk;
  TSNode operand = ts_node_named_child(node, 0);
  if (!walk.is<"parenthesized_expression">(operand) || ts_node_named_child_count(operand) == 0) return row_walk;
  const IncludeForm* form = include_form_named(walk.text(ts_node_child(node, 0)));
  if (form == nullptr) return row_walk;
  std::string path = node_text_trim_quotes(walk.source(), ts_node_named_child(operand, 0));
  if (path.empty()) return row_walk;
  walk.facts().imports.push_back({form->kind, std::move(path), {}, node_line(node), ts_node_start_byte(node)});
  return row_walk;
}

constexpr Callee kMemberCallee[] = {{.name = field("name"), .receiver = field("object")}};
constexpr Callee kScopedCallee[] = {{.name = field("name"), .receiver = field("scope")}};

constexpr Scope kClassScope{.name = field("name"), .bases = class_bases};

constexpr NodeRule kRules[] = {
    {.kind = "class_declaration", .scope = kClassScope},
    {.kind = "trait_declaration", .scope = kClassScope},
    {.kind = "interface_declaration", .scope = kClassScope},
    {.kind = "method_declaration",
     .define = Define{.name = field("name"), .kind = CallableFactKind::InherentMethod, .attributes = Attributes::Own}},
    {.kind = "function_definition", .define = Define{.name = field("name"), .attributes = Attributes::Own}},
    {.kind = "namespace_definition", .hook = declaration_imports},
    {.kind = "namespace_use_declaration", .hook = declaration_imports},
    {.kind = "function_call_expression",
     .call = Call{.callee = field("function"), .joiner = "::", .registrations = true, .check = include_call}},
    {.kind = "include_expression", .hook = include_expression},
    {.kind = "include_once_expression", .hook = include_expression},
    {.kind = "require_expression", .hook = include_expression},
    {.kind = "require_once_expression", .hook = include_expression},
    {.kind = "member_call_expression", .call = Call{.shapes = kMemberCallee, .joiner = "::", .registrations = true}},
    {.kind = "scoped_call_expression", .call = Call{.shapes = kScopedCallee, .joiner = "::", .registrations = true}},
};

constexpr LanguageRules kPhpRules{.rules = kRules, .joiner = "::", .prune = {.leaves = true}};

constexpr std::string_view kExtensions[] = {".php", ".phtml"};
constexpr std::string_view kInterpreters[] = {"php"};
constexpr std::string_view kDynamicUseFunctions[] = {"call_user_func", "call_user_func_array", "method_exists"};
constexpr std::string_view kTestNameSuffixes[] = {"Test.php"};

// The node kinds the kit's shared passes read in php trees.
constexpr PassKind kPassKinds[] = {
    // Also a name in registration arguments, as it has been.
    {"attribute", kAttributeRole | kNameRole},
    {"attribute_list", kAttributeHolderRole | kAttributeListRole},
    {"base_clause", kBaseClauseRole},
    {"class_interface_clause", kBaseClauseRole},
    {"type_list", kBaseClauseRole},
    {"function_call_expression", kCallRole | kNestedCallRole},
    {"scoped_call_expression", kCallRole | kNestedCallRole},
    {"member_call_expression", kCallRole},
    {"nullsafe_member_call_expression", kCallRole},
    {"arguments", kArgumentsRole},
    {"parenthesized_expression", kArgumentsRole | kValueContainerRole},
    {"anonymous_function", kClosureRole},
    {"arrow_function", kClosureRole},
    {"function_definition", kDefinitionRole},
    {"method_declaration", kDefinitionRole},
    {"string", kStringRole | kDynamicArgumentRole},
    {"encapsed_string", kStringRole | kDynamicArgumentRole},
    {"string_content", kStringRole | kDynamicArgumentRole},
    {"nowdoc_string", kDynamicArgumentRole},
    {"argument", kStringWrapperRole | kValueContainerRole},
    {"array_element_initializer", kStringWrapperRole},
    {"array_creation_expression", kValueContainerRole},
    {"pair", kValueContainerRole},
    {"conditional_expression", kConditionalRole},
    {"name", kNameRole},
    {"variable_name", kNameRole},
    {"qualified_name", kNameRole},
    {"class_constant_access_expression", kNameRole | kClassAccessRole},
    {"scoped_property_access_expression", kClassAccessRole},
};

}  // namespace

// `$this` and `static::` stand for the calling method's own object or class
// (`self::` is the self receiver).
constexpr std::string_view kSelfReceivers[] = {"this", "static"};
// `parent::` stands for the bases of the calling method's class.
constexpr std::string_view kSuperReceivers[] = {"parent"};
extern const LanguageSpec php_language;
constinit const LanguageSpec php_language{
    .debug_name = "PhpPlugin",
    .id = "php",
    .grammar_id = "php",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .capabilities = {.has_attributes = true, .has_value_references = true, .has_dispatch_model = true},
    .walker = rule_walk<kPhpRules>,
    .walker_gets_context = true,
    .dynamic_use_functions = kDynamicUseFunctions,
    .pass_kinds = kPassKinds,
    .test_files = {.name_suffixes = kTestNameSuffixes},
    .intra_file = {.member_rule = true},
    .stdlib_names = stdlib_lists::php,
    .receiver_sigil = "$",
    .self_receivers = kSelfReceivers,
    .super_receivers = kSuperReceivers,
    .constructor_name = "__construct",
    .call_operator = "__invoke",
    .type_counters = VUX_TYPE_COUNTERS("php"),
    .deadcode = {.runtime_dunders = true},
};

}  // namespace vux
