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
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

// `static func` is a static method wherever it stands; `class func` is not.
void function_facts(RuleWalk& walk, TSNode node, CallableFact& fact) {
  TSNode modifiers = walk.first_child<"modifiers">(node);
  if (walk.text(modifiers).find("static") != std::string_view::npos) fact.kind = CallableFactKind::StaticMethod;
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
    {.kind = "class_declaration", .scope = Scope{.name = field("name")}},
    {.kind = "protocol_declaration", .scope = Scope{.name = field("name")}},
    {.kind = "function_declaration",
     .define = Define{.name = field("name"), .kind_in_scope = CallableFactKind::InherentMethod,
                      .finish = function_facts}},
    {.kind = "init_declaration", .define = Define{.name = field("name"), .kind = CallableFactKind::Constructor}},
    // Without a callable of its own, what a deinitializer calls would stand
    // outside every callable.
    {.kind = "deinit_declaration",
     .define = Define{.name = child("deinit"), .kind = CallableFactKind::Destructor}},
    {.kind = "call_expression", .call = Call{.callee = nth_child(0), .shapes = kCallees}},
    {.kind = "import_declaration", .import = Import{.target = child("identifier")}, .walk = Walk::Skip},
};

// Every record below the top level is a call (its arguments or a trailing
// closure), a declaration with parameters or a body, or an import.
constexpr std::string_view kMarks[] = {"(", "{", "import"};

constexpr LanguageRules kSwiftRules{.rules = kRules, .prune = {.marks = kMarks}};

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
    .walker = rule_walk<kSwiftRules>,
    .test_files = {.name_suffixes = kTestNameSuffixes},
    .intra_file = {.overloads = true},
    .stdlib_names = stdlib_lists::swift,
    .import_style = ImportStyle::ModuleAlias,
    .type_counters = VUX_TYPE_COUNTERS("swift"),
    .deadcode = {.lifecycle_names = kLifecycleNames, .methods_dispatch_through_bases = true},
};

}  // namespace vux
