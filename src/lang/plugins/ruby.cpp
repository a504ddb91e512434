// Ruby: every method and singleton method, qualified by the enclosing
// classes and modules ("::"), a call site for every method call, the
// registration capture with a handler for each block or lambda a registrar
// is handed, and an import for every require and require_relative.
//
// Hooks: a class's bases (its superclass, then the constants it includes,
// prepends or extends in its body), the constructor kind of `initialize`,
// and the require forms, which are imports and never call sites. A
// `class << self` opens no naming scope, so its methods are named by the
// class around it, but it carries its own mixins as bases; they are
// singleton methods, of the kind `def self.x` has.

#include <string_view>
#include <vector>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

constexpr std::string_view kMixinMethods[] = {"include", "prepend", "extend"};

// The superclass, then each constant named by an include, prepend or extend
// call in the body, in body order; `extend self` names no base.
void class_bases(RuleWalk& walk, TSNode node, std::vector<std::string>& bases) {
  std::string_view superclass = walk.text(walk.field<"superclass">(node));
  while (superclass.starts_with('<')) superclass.remove_prefix(1);
  superclass = trim_unicode(superclass);
  if (!superclass.empty()) bases.emplace_back(superclass);
  TSNode body = walk.field<"body">(node);
  if (ts_node_is_null(body)) return;
  std::vector<TSNode> calls;
  for (TSNode child : walk.named_children(body))
    if (walk.is<"call">(child)) calls.push_back(child);
  for (TSNode call : calls) {
    if (!one_of(kMixinMethods, walk.text(walk.field<"method">(call)))) continue;
    TSNode arguments = walk.field<"arguments">(call);
    if (ts_node_is_null(arguments)) continue;
    for (TSNode argument : walk.named_children(arguments)) {
      std::string_view name = trim_unicode(walk.text(argument));
      if (starts_uppercase(name)) bases.emplace_back(name);
    }
  }
}

// Whether a method is written in the body of a `class << self`, standing
// there alone or as the argument of a call that declares something of it
// (`private def x`). (The methods of a `class << obj` are obj's, which the
// names here do not say.)
bool in_own_singleton_class(RuleWalk& walk) {
  constexpr size_t kLevels = 4;  // the body, or a call, its arguments and the body
  for (size_t level = 1; level <= kLevels; ++level) {
    TSNode up = walk.ancestor(level);
    if (walk.is<"body_statement">(up)) {
      TSNode singleton = walk.ancestor(level + 1);
      return walk.is<"singleton_class">(singleton) && walk.text(walk.field<"value">(singleton)) == "self";
    }
    if (!walk.is<"argument_list">(up) && !walk.is<"call">(up)) return false;
  }
  return false;
}

// What the class or module a method is named under is: the nearest class
// or module around it (a `class << self` stands for the one around it).
// A method that deep input buries past a bound is of an owner not known.
OwnerKind owner_kind(RuleWalk& walk) {
  constexpr size_t kLevels = 256;
  for (size_t level = 1; level <= kLevels; ++level) {
    TSNode up = walk.ancestor(level);
    if (ts_node_is_null(up)) return OwnerKind::None;
    if (walk.is<"class">(up)) return OwnerKind::Class;
    if (walk.is<"module">(up)) return OwnerKind::Module;
  }
  return OwnerKind::Unknown;
}

// A method of a `class << self` is a singleton method of the class around
// it, as one written `def self.x` is: a call on the class reaches it, a
// call on one of its objects does not. Whether it is named under a class
// or a module tells a call on a module written by its path (which may
// reach the modules it extends) from a call on a class.
void method_facts(RuleWalk& walk, TSNode /*node*/, CallableFact& fact) {
  if (fact.simple_name == "initialize") fact.kind = CallableFactKind::Constructor;
  else if (fact.kind == CallableFactKind::InherentMethod && in_own_singleton_class(walk))
    fact.kind = CallableFactKind::StaticMethod;
  fact.signature.owner_kind = owner_kind(walk);
}

// `require 'x'` and `require_relative 'x'` without a receiver name a file:
// an import of what the first argument says, never a call site (an empty
// or missing argument records nothing at all).
CallAction require_forms(RuleWalk& walk, TSNode call, std::string_view& name, std::string_view& receiver) {
  if ((name != "require" && name != "require_relative") || !receiver.empty()) return CallAction::Record;
  walk.import_first_argument(call, ImportKind::Require);
  return CallAction::Drop;
}

constexpr Callee kCallee[] = {{.name = field("method"), .receiver = field("receiver")}};

constexpr NodeRule kRules[] = {
    {.kind = "class", .scope = Scope{.name = field("name"), .bases = class_bases}},
    {.kind = "singleton_class", .scope = Scope{.name = field("name"), .bases = class_bases}},
    {.kind = "module", .scope = Scope{.name = field("name")}},
    {.kind = "method",
     .define = Define{.name = field("name"), .kind = CallableFactKind::InherentMethod, .finish = method_facts}},
    {.kind = "singleton_method",
     .define = Define{.name = field("name"), .kind = CallableFactKind::StaticMethod, .finish = method_facts}},
    {.kind = "call",
     .call = Call{.shapes = kCallee, .registrations = true, .handler_closures = true, .check = require_forms}},
};

constexpr LanguageRules kRubyRules{.rules = kRules, .joiner = "::", .prune = {.leaves = true}};

constexpr std::string_view kExtensions[] = {".rb", ".rake", ".gemspec"};
constexpr std::string_view kInterpreters[] = {"ruby", "irb"};
constexpr std::string_view kDynamicUseFunctions[] = {"send", "public_send", "method", "respond_to?", "instance_variable_get"};
constexpr std::string_view kTestLowerSuffixes[] = {"_spec.rb", "_test.rb"};

// The node kinds the kit's shared passes read in ruby trees.
constexpr PassKind kPassKinds[] = {
    {"superclass", kBaseClauseRole},
    {"argument_list", kBaseClauseRole | kArgumentsRole},
    {"call", kCallRole | kNestedCallRole},
    {"block", kClosureRole},
    {"do_block", kClosureRole},
    {"lambda", kClosureRole},
    {"string", kStringRole | kDynamicArgumentRole},
    {"string_content", kStringRole | kDynamicArgumentRole},
    {"bare_string", kDynamicArgumentRole},
    {"chained_string", kDynamicArgumentRole},
    {"string_array", kDynamicArgumentRole},
    {"simple_symbol", kNameRole | kDynamicArgumentRole},
    {"array", kValueContainerRole},
    {"hash", kValueContainerRole},
    {"pair", kValueContainerRole},
    {"constant", kNameRole},
    {"identifier", kNameRole},
    {"scope_resolution", kNameRole},
};

}  // namespace

// What the dead-code analysis takes for granted in this language.
constexpr std::string_view kTestNamePrefixes[] = {"test_"};

extern const LanguageSpec ruby_language;
constinit const LanguageSpec ruby_language{
    .debug_name = "RubyPlugin",
    .id = "ruby",
    .grammar_id = "ruby",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .capabilities = {.has_value_references = true, .has_dispatch_model = true},
    .walker = rule_walk<kRubyRules>,
    .walker_gets_context = true,
    .dynamic_use_functions = kDynamicUseFunctions,
    .pass_kinds = kPassKinds,
    .test_files = {.lower_suffixes = kTestLowerSuffixes},
    .intra_file = {.parameters = ParameterNames::Apart},
    .stdlib_names = stdlib_lists::ruby,
    .constructor_name = "initialize",
    .call_operator = "call",
    .types = {.class_new_method = "new"},
    .type_counters = VUX_TYPE_COUNTERS("ruby"),
    .controller_action_targets = true,
    .deadcode = {.runtime_dunders = true, .test_names = {.prefixes = kTestNamePrefixes}},
};

}  // namespace vux
