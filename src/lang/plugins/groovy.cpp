// The groovy plugin: methods (static or not) and script-level defs are
// callables named, Java-like, under the package and the classes,
// interfaces and enums around them, carrying the base names of the
// innermost one; every method invocation is a site with its object as the
// receiver; every import a record. A juxtaposed call without parentheses
// (`println "x"`, `apply plugin: 'java'`) is no site of its own: the
// invocations inside it are found by the walk. Hooks read the package name
// and the imports, whose identifier is one of two kinds.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/kit/attrs.h"
#include "lang/kit/jvm_kit.h"
#include "lang/kit/pass_kinds.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

// The dotted name a package or import declaration names.
TSNode declared_name(RuleWalk& walk, TSNode node) {
  TSNode name = walk.first_child<"scoped_identifier">(node);
  if (ts_node_is_null(name)) name = walk.first_child<"identifier">(node);
  return name;
}

// Every ";" removed (error recovery may leave one inside), then trimmed.
std::optional<std::string_view> package_name(RuleWalk& walk, TSNode node) {
  TSNode name = declared_name(walk, node);
  if (ts_node_is_null(name)) return std::nullopt;
  std::string& text = walk.state<std::string>();
  text.clear();
  for (char c : walk.text(name))
    if (c != ';') text += c;
  return trim_unicode(text);
}

// `import static a.B.m` imports the member m ("from-import"); a wildcard
// stands beside the identifier and is kept on the target, so `import a.b.*`
// names a.b.*, alias *: a whole package or class, never a member b.
Walk import_declaration(RuleWalk& walk, TSNode node, Walk /*row_walk*/) {
  std::string_view name = walk.text(declared_name(walk, node));
  if (name.empty()) return Walk::Skip;
  bool member = walk.text(node).find("static ") != std::string_view::npos;
  std::string target(name);
  if (!ts_node_is_null(walk.first_child<"asterisk">(node))) target.append(".*");
  ImportRecord& record =
      push_import(walk.facts(), member ? ImportKind::FromImport : ImportKind::Import, target, node);
  size_t dot = target.rfind('.');
  record.alias.assign(dot == std::string::npos ? target : target.substr(dot + 1));
  return Walk::Skip;
}

void method_facts(RuleWalk& walk, TSNode node, CallableFact& fact) {
  TSNode modifiers = walk.first_child<"modifiers">(node);
  if (walk.text(modifiers).find("static") != std::string_view::npos) fact.kind = CallableFactKind::StaticMethod;
}

void base_types(RuleWalk& walk, TSNode node, std::vector<std::string>& bases) {
  bases = extract_base_types(node, walk.source());
}

// --- Signatures ---

// `def` declares no type: whatever the value is.
constexpr std::string_view kUntyped = "def";

// `def f(a, b = 1)`: a parameter's default stands after its "=".
void parameter_default(const SignatureReader&, const SourceText&, TSNode node, ParameterFact& parameter) {
  if (parameter.type_text == kUntyped) parameter.type_text.clear();
  for_each_child(node, [&](TSNode child) {
    if (!ts_node_is_named(child) && std::string_view(ts_node_type(child)) == "=") parameter.has_default = true;
    return !parameter.has_default;
  });
}

// The type a method returns, as written; none for `def`.
std::optional<std::string_view> return_type(RuleWalk& walk, TSNode node) {
  const std::string_view type = walk.text(walk.field<"type">(node));
  if (type.empty() || type == kUntyped) return std::nullopt;
  return type;
}


constexpr ParameterRow kParameters[] = {
    {.kind = "formal_parameter", .name = in_field("name"), .type = in_field("type"), .finish = parameter_default},
    {.kind = "spread_parameter",
     .as = ParameterKind::Variadic,
     .name = in_child("variable_declarator").then_field("name"),
     .finish = spread_parameter_type},
};

constexpr NameStep kNames[] = {{.kind = "identifier", .is_name = true}, {.kind = "type_identifier", .is_name = true}};

constexpr TypeParameterRow kTypeParameters[] = {
    {.kind = "type_parameter", .name = in_child("type_identifier"), .bounds = in_child("type_bound"), .bounds_each = true},
};

constexpr SignatureRules kGroovySignatures{
    .parameters = kParameters, .names = kNames, .type_parameters = kTypeParameters};

// --- Rows ---

constexpr Scope type_scope(OwnerKind owner, bool generic = true) {
  return Scope{.name = field("name"),
               .bases = base_types,
               .owner = owner,
               .type_parameters = generic ? field("type_parameters") : Name{}};
}

constexpr Callee kInvocation[] = {{.name = field("name"), .receiver = field("object")}};

constexpr NodeRule kRules[] = {
    // Each package declaration joins the prefix, which no scope undoes.
    {.kind = "package_declaration", .scope = Scope{.name = computed(package_name), .mode = ScopeMode::Extend},
     .walk = Walk::Skip},
    {.kind = "import_declaration", .hook = import_declaration},
    {.kind = "class_declaration", .scope = type_scope(OwnerKind::Class)},
    {.kind = "interface_declaration", .scope = type_scope(OwnerKind::Interface)},
    {.kind = "enum_declaration", .scope = type_scope(OwnerKind::Class, false)},
    {.kind = "method_declaration",
     .define = Define{.name = field("name"),
                      .kind = CallableFactKind::InherentMethod,
                      .attributes = Attributes::WithPreceding,
                      .parameters = field("parameters"),
                      .type_parameters = field("type_parameters"),
                      .returns = computed(return_type),
                      .finish = method_facts}},
    {.kind = "function_definition",
     .define = Define{.name = field("name"),
                      .attributes = Attributes::WithPreceding,
                      .parameters = field("parameters"),
                      .returns = computed(return_type)}},
    {.kind = "method_invocation", .call = Call{.shapes = kInvocation}},
};

// Calls need no parenthesis (a closure argument alone), so only token-only
// subtrees are passed over.
constexpr LanguageRules kGroovyRules{.rules = kRules, .prune = {.leaves = true}, .signature = &kGroovySignatures};

constexpr PassKind kPassKinds[] = {
    {"annotation", kAttributeRole},
    {"marker_annotation", kAttributeRole},
    {"modifiers", kAttributeHolderRole},
    {"superclass", kBaseClauseRole},
    {"super_interfaces", kBaseClauseRole},
    {"extends_interfaces", kBaseClauseRole},
};

constexpr std::string_view kExtensions[] = {".groovy", ".gradle"};
constexpr std::string_view kTestDirPair[] = {"src", "test"};

}  // namespace

extern const LanguageSpec groovy_language;
constinit const LanguageSpec groovy_language{
    .debug_name = "GroovyPlugin",
    .id = "groovy",
    .grammar_id = "groovy",
    .extensions = kExtensions,
    .records_signatures = true,
    .walker = rule_walk<kGroovyRules>,
    .pass_kinds = kPassKinds,
    .test_files = {.dir_pair = kTestDirPair},
    .intra_file = {.overloads = true},
    .stdlib_names = stdlib_lists::groovy,
    .import_style = ImportStyle::ClassMembers,
    .deadcode = {.methods_dispatch_through_bases = true},
};

}  // namespace vux
