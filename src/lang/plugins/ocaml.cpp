// OCaml (implementations and interfaces): a callable for every `let`
// binding that names a value (local ones too), a call site for every
// application whose head is a value name or path (List.map keeps its
// module), an "open" import per `open`, and a "module-use" import for the
// leftmost module of every qualified path, once per module and file.
//
// Names stay bare: the grammar holds a module's name inside its binding,
// and the files a module's functions are called from name them through
// `open` or a path, which the imports record. Hooks find the opened module
// (a path or a plain name) and walk a path down to its leftmost module.

#include <optional>
#include <string>
#include <string_view>

#include "core/facts.h"
#include "core/ids.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/registrar.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

// The first child naming a module: a path or a plain module name.
TSNode module_child(RuleWalk& walk, TSNode node, bool extended) {
  uint32_t count = ts_node_child_count(node);
  for (uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(node, i);
    if (walk.is<"module_path">(child) || walk.is<"module_name">(child) ||
        (extended && walk.is<"extended_module_path">(child)))
      return child;
  }
  return TSNode{};
}

// open Printf, open A.B; a functor application opens nothing we can name.
std::optional<std::string_view> opened_module(RuleWalk& walk, TSNode node) {
  TSNode module = module_child(walk, node, false);
  if (ts_node_is_null(module)) return std::nullopt;
  return walk.text(module);
}

// The modules a file has recorded as used, so that each is recorded once
// however many paths name it.
struct UsedModules {
  NameSet names;
};

// A.B.c records A: the path is followed down its module paths to the
// leftmost module name.
Walk module_use(RuleWalk& walk, TSNode path, Walk row_walk) {
  TSNode node = path;
  for (;;) {
    node = module_child(walk, node, true);
    if (ts_node_is_null(node)) return row_walk;
    if (walk.is<"module_name">(node)) break;
  }
  std::string_view module = walk.text(node);
  if (module.empty()) return row_walk;
  UsedModules& used = walk.state<UsedModules>();
  if (used.names.find(module) != used.names.end()) return row_walk;
  used.names.emplace(module);
  ImportRecord& record = walk.facts().imports.emplace_back();
  record.kind = ImportKind::ModuleUse;
  record.target.assign(module);
  record.line = node_line(node);
  record.byte = ts_node_start_byte(node);
  return row_walk;
}

// The head of an application: a value's name or path, as written.
constexpr Callee kValueHeads[] = {{.kind = "value_name"}, {.kind = "value_path"}};

// --- Rows ---

constexpr NodeRule kRules[] = {
    // let (a, b) = p names no value: a pattern has no value name of its own.
    {.kind = "let_binding", .define = Define{.name = child("value_name")}},
    {.kind = "application_expression", .call = Call{.callee = nth_child(0), .shapes = kValueHeads}},
    {.kind = "open_module", .import = Import{.kind = ImportKind::Open, .target = computed(opened_module)}},
    {.kind = "value_path", .hook = module_use},
    {.kind = "field_path", .hook = module_use},
    {.kind = "module_path", .hook = module_use},
    {.kind = "constructor_path", .hook = module_use},
    {.kind = "type_constructor_path", .hook = module_use},
};

constexpr LanguageRules kOcamlRules{.rules = kRules};

constexpr std::string_view kExtensions[] = {".ml", ".mli"};

}  // namespace

extern const LanguageSpec ocaml_language;
constinit const LanguageSpec ocaml_language{
    .debug_name = "OcamlPlugin",
    .id = "ocaml",
    .grammar_id = "ocaml",
    .extensions = kExtensions,
    .walker = rule_walk<kOcamlRules>,
    .stdlib_names = stdlib_lists::ocaml,
    .import_style = ImportStyle::OpensModule,
};

}  // namespace vux
