// The swift plugin: functions, initializers and deinitializers, named under
// the type declarations around them (struct, class, enum, actor and
// extension are all `class_declaration` in this grammar; a protocol names
// its requirements too), call sites of a plain name or a member access, and
// the module of each import. Attributes and modifiers are not read, except
// "static", which makes a function a static method.

#include <string_view>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

// --- Signatures ---
//
// The grammar writes a function's parameters, its `->` and its return type
// as the function's own children, a parameter's label, name and type in
// one field ("name"), and its default value as the parameter's next
// sibling: hooks read what paths cannot.

// `where T: Codable` (and a type's or an extension's): each conformance a
// bound of its type parameter.
void where_bounds(RuleWalk& walk, TSNode node, CallableSignature& signature, bool of_owner) {
  TSNode clause = walk.first_child<"type_constraints">(node);
  if (ts_node_is_null(clause)) return;
  for (uint32_t i = 0, n = ts_node_named_child_count(clause); i < n; ++i) {
    TSNode constraint = ts_node_named_child(clause, i);
    TSNode conformance = walk.first_child<"inheritance_constraint">(constraint);
    if (ts_node_is_null(conformance)) continue;
    add_type_parameter_bound(signature, walk.text(walk.field<"constrained_type">(conformance)),
                             walk.text(walk.field<"name">(conformance)), of_owner);
  }
}

// The return type after `->`, the bounds of the `where` clauses, the type
// parameters of the types around the callable, and the type an extension
// is written on.
void signature_facts(RuleWalk& walk, TSNode node, CallableFact& fact) {
  CallableSignature& signature = fact.signature;
  bool after_arrow = false;
  for (uint32_t i = 0, n = ts_node_child_count(node); i < n; ++i) {
    TSNode child = ts_node_child(node, i);
    if (walk.is<"->">(child)) {
      after_arrow = true;
    } else if (after_arrow && ts_node_is_named(child)) {
      signature.return_type = collapse_white_space(walk.text(child));
      break;
    }
  }
  where_bounds(walk, node, signature, false);
  bool nearest = true;
  for (size_t level = 1;; ++level) {
    TSNode up = walk.ancestor(level);
    if (ts_node_is_null(up)) break;
    if (!walk.is<"class_declaration">(up) && !walk.is<"protocol_declaration">(up)) continue;
    if (nearest && walk.text(walk.field<"declaration_kind">(up)) == "extension")
      signature.receiver_type = collapse_white_space(walk.text(walk.field<"name">(up)));
    nearest = false;
    walk.signatures()->read_type_parameters(walk.source_text(), walk.first_child<"type_parameters">(up), signature,
                                            true);
    where_bounds(walk, up, signature, true);
  }
}

// `static func` is a static method wherever it stands; `class func` is not.
void function_facts(RuleWalk& walk, TSNode node, CallableFact& fact) {
  TSNode modifiers = walk.first_child<"modifiers">(node);
  if (walk.text(modifiers).find("static") != std::string_view::npos) fact.kind = CallableFactKind::StaticMethod;
  signature_facts(walk, node, fact);
}

// A parameter's type is the second node of its "name" field (the first is
// its name); `T...` takes any number.
void parameter_facts(const SignatureReader& reader, const SourceText& text, TSNode node, ParameterFact& p) {
  bool name_seen = false;
  for (uint32_t i = 0, n = ts_node_child_count(node); i < n; ++i) {
    TSNode child = ts_node_child(node, i);
    if (reader.is(child, "...")) p.kind = ParameterKind::Variadic;
    const char* field = ts_node_field_name_for_child(node, i);
    if (field == nullptr || std::string_view(field) != "name") continue;
    if (name_seen) p.type_text = collapse_white_space(text.text(child));
    name_seen = true;
  }
  // `x: Int = 0`: the `=` after the parameter opens its default value.
  if (reader.is(ts_node_next_sibling(node), "=")) p.has_default = true;
}

// `a.b.c()` calls c on a.b: the target is the receiver, the first name of
// the suffix the callee. A call of a call's result (`make()()`) has no
// callee of its own: only the inner call is a site.
constexpr Callee kCallees[] = {
    {.kind = "simple_identifier"},
    {.kind = "navigation_expression",
     .name = child("navigation_suffix").then(child("simple_identifier")),
     .receiver = field("target")},
};

constexpr NodeRule kRules[] = {
    {.kind = "class_declaration", .scope = Scope{.name = field("name"), .owner = OwnerKind::Class}},
    {.kind = "protocol_declaration", .scope = Scope{.name = field("name"), .owner = OwnerKind::Interface}},
    {.kind = "function_declaration",
     .define = Define{.name = field("name"), .kind_in_scope = CallableFactKind::InherentMethod,
                      .parameters = own_text(), .type_parameters = child("type_parameters"),
                      .finish = function_facts}},
    {.kind = "init_declaration",
     .define = Define{.name = field("name"), .kind = CallableFactKind::Constructor, .parameters = own_text(),
                      .type_parameters = child("type_parameters"), .finish = signature_facts}},
    // Without a callable of its own, what a deinitializer calls would stand
    // outside every callable.
    {.kind = "deinit_declaration",
     .define = Define{.name = child("deinit"), .kind = CallableFactKind::Destructor, .parameters = own_text(),
                      .finish = signature_facts}},
    {.kind = "call_expression", .call = Call{.callee = nth_child(0), .shapes = kCallees}},
    {.kind = "import_declaration", .import = Import{.target = child("identifier")}, .walk = Walk::Skip},
};

// Every record below the top level is a call (its arguments or a trailing
// closure), a declaration with parameters or a body, or an import.
constexpr std::string_view kMarks[] = {"(", "{", "import"};

constexpr ParameterRow kParameters[] = {
    {.kind = "parameter", .name = in_field("name"), .finish = parameter_facts},
};
constexpr NameStep kNames[] = {{.kind = "simple_identifier", .is_name = true}, {.kind = "type_identifier", .is_name = true}};
constexpr TypeParameterRow kTypeParameters[] = {
    {.kind = "type_parameter", .name = in_child("type_identifier"), .bounds = in_field("name")},
};

constexpr SignatureRules kSignatureRules{
    .parameters = kParameters, .names = kNames, .type_parameters = kTypeParameters};

constexpr LanguageRules kSwiftRules{.rules = kRules, .prune = {.marks = kMarks}, .signature = &kSignatureRules};

constexpr std::string_view kExtensions[] = {".swift"};
constexpr std::string_view kTestNameSuffixes[] = {"Tests.swift", "Test.swift"};

}  // namespace

// What the dead-code analysis takes for granted in this language.
constexpr std::string_view kLifecycleNames[] = {"viewDidLoad", "viewWillAppear", "applicationDidFinishLaunching"};

extern const LanguageSpec swift_language;
constinit const LanguageSpec swift_language{
    .debug_name = "SwiftPlugin",
    .id = "swift",
    .grammar_id = "swift",
    .extensions = kExtensions,
    .records_signatures = true,
    .walker = rule_walk<kSwiftRules>,
    .test_files = {.name_suffixes = kTestNameSuffixes},
    .intra_file = {.overloads = true},
    .stdlib_names = stdlib_lists::swift,
    .import_style = ImportStyle::ModuleAlias,
    .type_counters = VUX_TYPE_COUNTERS("swift"),
    .deadcode = {.lifecycle_names = kLifecycleNames, .methods_dispatch_through_bases = true},
};

}  // namespace vux
