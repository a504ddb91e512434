// The objc plugin: methods of interface and implementation blocks, C
// function definitions, message expressions and #import or #include
// directives.
//
// A method is named by its class and its first selector piece: that is the
// piece a message expression names, so a call and its method meet on it
// (initWithFrame:color: is "initWithFrame", as [v initWithFrame:r color:c]
// calls it). The grammar writes #import with the #include node, so both
// read one way; a header in angle brackets keeps its brackets.
//
// The walker is a table of the kit's rule walker (lang/kit/rule_walk.h).
// Hooks: the class name (only an identifier names one), a method's kind (a
// class method, an initializer), a function's name through the pointers of
// its return type, and an include's kind, which its path's node kind decides.

#include <optional>
#include <string_view>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/plugins/c.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

constexpr std::string_view kInitSelector = "init";

// The class name follows the @interface or @implementation keyword.
std::optional<std::string_view> class_name(RuleWalk& walk, TSNode name) {
  if (!walk.is<"identifier">(name)) return std::nullopt;
  return walk.text(name);
}

void method_facts(RuleWalk& walk, TSNode node, CallableFact& fact) {
  if (fact.simple_name == kInitSelector)
    fact.kind = CallableFactKind::Constructor;
  else if (trim_unicode_start(walk.text(node)).starts_with('+'))
    fact.kind = CallableFactKind::StaticMethod;
}

// A function returning a pointer is named by its identifier, not by the
// function declarator's text with its parameters.
std::optional<std::string_view> function_name(RuleWalk& walk, TSNode declarator) {
  while (walk.is<"pointer_declarator">(declarator)) declarator = walk.field<"declarator">(declarator);
  TSNode name = walk.field<"declarator">(declarator);
  if (ts_node_is_null(name)) return std::nullopt;
  return walk.text(name);
}

// A C function is named by itself, also inside an @implementation block,
// where it is no member of the class; its parameters read as C's.
void function_facts(RuleWalk& walk, TSNode node, CallableFact& fact) {
  fact.qualified_name = fact.simple_name;
  fact.signature.owner_kind = OwnerKind::None;
  c_function_signature(walk, node, fact);
}

Walk include(RuleWalk& walk, TSNode node, Walk row_walk) {
  TSNode path = walk.field<"path">(node);
  if (ts_node_is_null(path)) return row_walk;
  std::string_view target = trim_chars(walk.text(path), "\"");
  if (target.empty()) return row_walk;
  ImportKind kind = ImportKind::Import;
  if (walk.is<"string_literal">(path) || walk.is<"string_content">(path))
    kind = ImportKind::Include;
  else if (walk.is<"system_lib_string">(path))
    kind = ImportKind::SystemInclude;
  ImportRecord& record = walk.facts().imports.emplace_back();
  record.kind = kind;
  record.target.assign(target);
  record.line = node_line(node);
  record.byte = ts_node_start_byte(node);
  return row_walk;
}

// --- Rows ---

constexpr Scope kClass{.name = nth_child(1).then(computed(class_name)), .owner = OwnerKind::Class};

// A method's parameters stand in the method itself, one after each keyword
// of its selector (`- (void)draw:(Canvas *)c with:(int)x`).
constexpr Define method(bool declaration) {
  return Define{.name = child("identifier"),
                .kind = CallableFactKind::InherentMethod,
                .declaration = declaration,
                .parameters = own_text(),
                .returns = child("method_type").then(child("type_name")),
                .finish = method_facts};
}

// Of a selector in several keyword parts the first names the call.
constexpr Callee kMessage[] = {{.name = field("method"), .receiver = field("receiver")}};

constexpr NodeRule kRules[] = {
    {.kind = "class_interface", .scope = kClass},
    {.kind = "class_implementation", .scope = kClass},
    // Its methods are named by their selectors alone.
    {.kind = "protocol_declaration", .scope = Scope{.owner = OwnerKind::Interface}},
    {.kind = "method_definition", .define = method(false)},
    {.kind = "method_declaration", .define = method(true)},
    {.kind = "function_definition", .define = Define{.name = field("declarator").then(computed(function_name)), .finish = function_facts}},
    {.kind = "message_expression", .call = Call{.shapes = kMessage}},
    {.kind = "preproc_include", .hook = include, .walk = Walk::Skip},
};

// A method's parameters, then those of C functions, as C reads them.
constexpr ParameterRow kParameters[] = {
    {.kind = "method_parameter", .name = in_child("identifier"), .type = in_child("method_type").then_kind("type_name")},
    {.kind = "...", .as = ParameterKind::Variadic, .name = {}, .type = in_field("type")},
    {.kind = "parameter_declaration", .name = in_field("declarator")},
    {.kind = "variadic_parameter", .as = ParameterKind::Variadic, .name = {}, .type = in_field("type")},
};

constexpr SignatureRules kSignatures{
    .parameters = kParameters, .names = kCDeclaratorNames, .type_around_name = true, .void_type = "void"};

constexpr LanguageRules kObjcRules{.rules = kRules, .joiner = "::", .signature = &kSignatures};

}  // namespace

namespace {

constexpr std::string_view kExtensions[] = {".m", ".mm"};

}  // namespace

// What the dead-code analysis takes for granted in this language.
constexpr std::string_view kLifecycleNames[] = {"viewDidLoad", "applicationDidFinishLaunching"};

extern const LanguageSpec objc_language;
constinit const LanguageSpec objc_language{
    .debug_name = "ObjcPlugin",
    .id = "objc",
    .grammar_id = "objc",
    .extensions = kExtensions,
    .pairs_declarations = true,
    .definition_reach = c_family_definition_reach,
    .argument_range = c_family_argument_range,
    .records_signatures = true,
    .walker = rule_walk<kObjcRules>,
    .stdlib_names = stdlib_lists::objc,
    .include_style = IncludeStyle::Headers,
    .family = LanguageFamily::C,
    .binding_family = "c-abi",
    .deadcode = {.lifecycle_names = kLifecycleNames},
};

}  // namespace vux
