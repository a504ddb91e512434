// F# (sources, signatures and scripts): a callable for every function
// definition (a `let` with parameters) and every type member, qualified by
// the enclosing type names (Stack.Push); a call site for every application
// whose head is a plain or dotted name, a dotted name split into receiver
// and name (System.Console.WriteLine: receiver System.Console); an "open"
// import for every `open`. Modules and namespaces do not qualify names.
//
// The head of an application is found by a hook: nested applications
// (f x y) are followed down to the innermost head, and each one reports
// that head at its own start, as the walk reaches it (an edge counts the
// calls of one site once).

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

// The head of the application being walked, kept for the application
// nested first inside it: f a b c is ((f a) b) c, and every level has the
// same head, found once rather than by a descent from each level.
struct Heads {
  const void* next_id = nullptr;
  uint32_t next_start = 0;
  TSNode head{};
  std::vector<TSNode> parts;
};

TSNode application_head(RuleWalk& walk, TSNode node) {
  Heads& heads = walk.state<Heads>();
  TSNode head;
  if (heads.next_id == node.id && heads.next_start == ts_node_start_byte(node)) {
    head = heads.head;
  } else {
    head = node;
    while (walk.is<"application_expression">(head)) {
      if (ts_node_child_count(head) == 0) return TSNode{};
      head = ts_node_child(head, 0);
    }
  }
  TSNode first = ts_node_child_count(node) > 0 ? ts_node_child(node, 0) : TSNode{};
  heads.next_id = walk.is<"application_expression">(first) ? first.id : nullptr;
  heads.next_start = ts_node_is_null(first) ? 0 : ts_node_start_byte(first);
  heads.head = head;
  return head;
}

Walk application(RuleWalk& walk, TSNode node, Walk row_walk) {
  TSNode head = application_head(walk, node);
  if (ts_node_is_null(head)) return row_walk;
  // System.Console.WriteLine parses as a dot expression: the base is the
  // receiver, the field the name.
  if (walk.is<"dot_expression">(head)) {
    TSNode field = walk.field<"field">(head);
    if (walk.is<"long_identifier_or_op">(field) && ts_node_child_count(field) > 0) field = ts_node_child(field, 0);
    if (!walk.is<"identifier">(field)) return row_walk;
    push_call(walk.facts(), walk.text(field), walk.text(walk.field<"base">(head)), node);
    return row_walk;
  }
  if (walk.is<"long_identifier_or_op">(head) && ts_node_child_count(head) > 0) head = ts_node_child(head, 0);
  if (walk.is<"identifier">(head)) {
    push_call(walk.facts(), walk.text(head), {}, node);
    return row_walk;
  }
  if (!walk.is<"long_identifier">(head)) return row_walk;
  // Every identifier but the last is the receiver; empty parts stay parts.
  std::string receiver;
  std::optional<std::string_view> name;
  size_t parts = 0;
  std::vector<TSNode>& children = walk.state<Heads>().parts;
  walk.children(head, false, children);
  for (TSNode part : children) {
    if (!walk.is<"identifier">(part)) continue;
    if (name) {
      if (parts++ > 0) receiver += '.';
      receiver.append(*name);
    }
    name = walk.text(part);
  }
  if (name) push_call(walk.facts(), *name, receiver, node);
  return row_walk;
}

// --- Rows ---

constexpr NodeRule kRules[] = {
    // A named type qualifies what it defines.
    {.kind = "anon_type_defn", .scope = Scope{.name = child("type_name").then(child("identifier"))}},
    // let answer = 42 has a value_declaration_left and defines no function.
    {.kind = "function_or_value_defn",
     .define = Define{.name = child("function_declaration_left").then(child("identifier")),
                      .kind_in_scope = CallableFactKind::InherentMethod,
                      .attributes = Attributes::WithPreceding}},
    // In this.Push the self identifier comes first, the member's name last.
    {.kind = "member_defn",
     .define = Define{.name = child("method_or_prop_defn").then(child("property_or_ident")).then(last_child("identifier")),
                      .kind = CallableFactKind::InherentMethod,
                      .attributes = Attributes::WithPreceding}},
    {.kind = "application_expression", .hook = application},
    {.kind = "import_decl",
     .import = Import{.kind = ImportKind::Open, .target = child("long_identifier")},
     .walk = Walk::Skip},
};

constexpr LanguageRules kFsharpRules{.rules = kRules};

constexpr std::string_view kExtensions[] = {".fs", ".fsi", ".fsx"};

// What the attribute reader reads in fsharp trees: [<EntryPoint>] is an
// "attribute" inside an "attributes" list.
constexpr PassKind kPassKinds[] = {
    {"attribute", kAttributeRole},
    {"attributes", kAttributeHolderRole},
};

}  // namespace

extern const LanguageSpec fsharp_language;
constinit const LanguageSpec fsharp_language{
    .debug_name = "FsharpPlugin",
    .id = "fsharp",
    .grammar_id = "fsharp",
    .extensions = kExtensions,
    .walker = rule_walk<kFsharpRules>,
    .pass_kinds = kPassKinds,
    .intra_file = {.overloads = true},
    .import_style = ImportStyle::OpensModule,
};

}  // namespace vux
