// Lean 4: a callable for every named declaration (def, theorem, lemma,
// abbrev, instance, axiom, opaque, constant), for every inductive type and
// structure and for each of their constructors and fields; a call site for
// every application head, field projection and tactic argument; an import
// for every name after `open` and `import`.
//
// Lean's scopes are commands, not nodes: `namespace A` and `section` open a
// scope that a later `end` closes, so the walker keeps a stack of them (the
// kit's scope stack) instead of the rule walker's frames. A declaration's body is read
// by a walk of its own (an explicit stack, so deep terms cost heap):
// outside tactics only application heads and projected names call, inside
// a tactic's arguments every identifier does, and the declaration's own
// parameters never do unless projected. The rows below hand each command
// and declaration to its hook; what they cannot say is all of it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "core/names.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/registrar.h"
#include "lang/kit/rule_walk.h"
#include "lang/kit/scope_stack.h"

namespace vux {

namespace {

using namespace rules;

constexpr std::string_view kTacticWords[] = {"at", "only", "with", "from", "using", "generalizing"};
// Visibility words count only near a declaration's start.
constexpr size_t kVisibilityWindow = 48;

struct LeanState {
  ScopeStack<> scopes{"."};  // one per open namespace (named) or section (unnamed)
  NameSet bound_names;       // the parameters of the declaration being read
  // What the body walk and the binder search keep between nodes.
  struct Task {
    TSNode node;
    bool in_tactic;
  };
  std::vector<Task> tasks;
  std::vector<TSNode> nodes, kids, scan;
};

bool is_identifier(RuleWalk& walk, TSNode node) {
  return walk.is<"identifier">(node) || walk.is<"escaped_identifier">(node);
}

TSNode first_identifier_child(RuleWalk& walk, TSNode node) {
  std::vector<TSNode>& scan = walk.state<LeanState>().scan;
  walk.children(node, false, scan);
  for (TSNode child : scan)
    if (is_identifier(walk, child)) return child;
  return TSNode{};
}

// The dotted names the node's identifier children form: identifiers joined
// by a '.' right between them make one name (open A B.C gives A and B.C).
std::vector<std::string> dotted_names(RuleWalk& walk, TSNode node) {
  std::vector<std::string> names;
  std::string current;
  std::optional<uint32_t> previous_end;
  std::string_view source = walk.source();
  std::vector<TSNode>& scan = walk.state<LeanState>().scan;
  walk.children(node, false, scan);
  for (TSNode child : scan) {
    if (!is_identifier(walk, child)) continue;
    std::string_view text = walk.text(child);
    uint32_t start = ts_node_start_byte(child);
    if (previous_end && start == *previous_end + 1 && *previous_end < source.size() &&
        source[*previous_end] == '.') {
      current += '.';
      current.append(text);
    } else {
      if (!current.empty()) names.push_back(std::move(current));
      current.assign(text);
    }
    previous_end = ts_node_end_byte(child);
  }
  if (!current.empty()) names.push_back(std::move(current));
  return names;
}

// The declaration up to its `:=` (outside brackets) and before any
// ` where`, on one line.
std::string lean_signature(std::string_view text) {
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth > 0) --depth;
    } else if (c == ':' && depth == 0 && i + 1 < text.size() && text[i + 1] == '=') {
      text = text.substr(0, i);
      break;
    }
  }
  if (size_t where = text.find(" where"); where != std::string_view::npos) text = text.substr(0, where);
  return collapse_white_space(text);
}

// "private" or "protected" when the word stands near the node's start.
std::string_view visibility_of(std::string_view text) {
  size_t end = std::min(text.size(), kVisibilityWindow);
  while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  std::string_view head = text.substr(0, end);
  if (head.find("private") != std::string_view::npos) return "private";
  if (head.find("protected") != std::string_view::npos) return "protected";
  return {};
}

// The attributes written before the declaration (@[simp, inline]), and
// "instance" for an instance.
std::vector<std::string> attributes_of(RuleWalk& walk, TSNode declaration, bool instance) {
  std::vector<std::string> out;
  TSNode parent = walk.ancestor(1);
  if (walk.is<"declaration">(parent)) {
    TSNode attributes = walk.field<"attributes">(parent);
    if (!ts_node_is_null(attributes))
      for (const std::string& name : dotted_names(walk, attributes)) out.push_back("@[" + name + "]");
  }
  (void)declaration;
  if (instance) out.emplace_back("instance");
  return out;
}

CallableFact& push_lean_callable(RuleWalk& walk, std::string_view name, std::string qualified,
                                 CallableFactKind kind, TSNode span, std::string signature) {
  CallableFact& fact = push_callable(walk.facts(), span, name, std::move(qualified), {});
  fact.signature_hint = std::move(signature);
  fact.visibility.assign(visibility_of(walk.text(span)));
  fact.kind = kind;
  return fact;
}

void push_lean_call(RuleWalk& walk, std::string_view name, std::string_view receiver, TSNode site) {
  if (name.empty() || name == "_") return;
  LeanState& state = walk.state<LeanState>();
  if (receiver.empty() && state.bound_names.find(name) != state.bound_names.end()) return;
  push_call(walk.facts(), name, receiver, site);
}

// The calls below a declaration, type or example.
void walk_body(RuleWalk& walk, TSNode root) {
  LeanState& state = walk.state<LeanState>();
  std::vector<LeanState::Task>& tasks = state.tasks;
  std::vector<TSNode>& kids = state.kids;
  tasks.clear();
  tasks.push_back({root, false});
  // Children from `from` to the end but `drop` last ones, in source order
  // once popped; `except` is passed over.
  auto push_children = [&](bool in_tactic, size_t from, size_t drop, TSNode except) {
    for (size_t i = kids.size() - drop; i-- > from;)
      if (!ts_node_eq(kids[i], except)) tasks.push_back({kids[i], in_tactic});
  };
  while (!tasks.empty()) {
    auto [node, in_tactic] = tasks.back();
    tasks.pop_back();
    if (is_identifier(walk, node)) {
      std::string_view text = walk.text(node);
      if (in_tactic && !one_of(kTacticWords, text)) push_lean_call(walk, text, {}, node);
      continue;
    }
    TSNode except{};
    if (walk.is<"tactic_apply">(node)) except = first_identifier_child(walk, node);
    walk.children(node, false, kids);
    if (kids.empty()) continue;
    if (walk.is<"application">(node)) {
      TSNode head = kids[0];
      if (is_identifier(walk, head)) {
        std::string_view text = walk.text(head);
        if (!(in_tactic && one_of(kTacticWords, text))) push_lean_call(walk, text, {}, head);
        push_children(in_tactic, 1, 0, TSNode{});
      } else {
        push_children(in_tactic, 0, 0, TSNode{});
      }
    } else if (walk.is<"projection">(node)) {
      TSNode last = kids.back();
      if (is_identifier(walk, last))
        push_lean_call(walk, walk.text(last), collapse_white_space(walk.text(kids.front())), last);
      push_children(false, 0, 1, TSNode{});
    } else if (walk.is<"tactic_apply">(node)) {
      push_children(true, 0, 0, except);
    } else if (walk.is<"tactic_config">(node)) {
      push_children(true, 0, 0, TSNode{});
    } else {
      push_children(in_tactic, 0, 0, TSNode{});
    }
  }
}

// The parameter names bound anywhere in the declaration: the names of
// every binder before its ':'.
void collect_binders(RuleWalk& walk, TSNode root, NameSet& out) {
  std::vector<TSNode>& nodes = walk.state<LeanState>().nodes;
  nodes.clear();
  nodes.push_back(root);
  while (!nodes.empty()) {
    TSNode node = nodes.back();
    nodes.pop_back();
    std::vector<TSNode>& kids = walk.state<LeanState>().kids;
    walk.children(node, false, kids);
    if (walk.is<"explicit_binder">(node) || walk.is<"implicit_binder">(node) ||
        walk.is<"instance_binder">(node)) {
      for (TSNode child : kids) {
        if (walk.is<":">(child)) break;
        if (is_identifier(walk, child)) out.emplace(walk.text(child));
      }
      continue;
    }
    nodes.insert(nodes.end(), kids.rbegin(), kids.rend());
  }
}

// --- Commands ---
// The command keywords share their node's kind name; the hooks act on the
// named node only.

Walk namespace_command(RuleWalk& walk, TSNode node, Walk row_walk) {
  if (!ts_node_is_named(node)) return row_walk;
  std::vector<std::string> names = dotted_names(walk, node);
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += '.';
    joined.append(name);
  }
  // A namespace without a name qualifies nothing, as a section.
  ScopeStack<>& scopes = walk.state<LeanState>().scopes;
  if (joined.empty()) scopes.push_unnamed();
  else scopes.push(joined);
  return row_walk;
}

Walk section_command(RuleWalk& walk, TSNode node, Walk row_walk) {
  if (!ts_node_is_named(node)) return row_walk;
  walk.state<LeanState>().scopes.push_unnamed();
  return row_walk;
}

Walk end_command(RuleWalk& walk, TSNode node, Walk row_walk) {
  if (!ts_node_is_named(node)) return row_walk;
  walk.state<LeanState>().scopes.pop();
  return row_walk;
}

void push_imports(RuleWalk& walk, TSNode node, ImportKind kind) {
  for (const std::string& name : dotted_names(walk, node)) {
    ImportRecord& record = walk.facts().imports.emplace_back();
    record.kind = kind;
    record.target = name;
    record.line = node_line(node);
    record.byte = ts_node_start_byte(node);
  }
}

Walk open_command(RuleWalk& walk, TSNode node, Walk row_walk) {
  if (!ts_node_is_named(node)) return row_walk;
  push_imports(walk, node, ImportKind::Open);
  return row_walk;
}

// import Foo.Bar: the grammar reads the module as an expression (a
// projection), not as identifiers of the command.
Walk import_command(RuleWalk& walk, TSNode node, Walk row_walk) {
  if (!ts_node_is_named(node)) return row_walk;
  TSNode module = walk.field<"module">(node);
  if (ts_node_is_null(module) || is_identifier(walk, module)) {
    push_imports(walk, node, ImportKind::Import);
    return row_walk;
  }
  std::string target;
  for (char c : walk.text(module))
    if (!is_ascii_white_space(static_cast<unsigned char>(c))) target += c;
  if (target.empty()) return row_walk;
  ImportRecord& record = walk.facts().imports.emplace_back();
  record.kind = ImportKind::Import;
  record.target = std::move(target);
  record.line = node_line(node);
  record.byte = ts_node_start_byte(node);
  return row_walk;
}

Walk example(RuleWalk& walk, TSNode node, Walk row_walk) {
  if (!ts_node_is_named(node)) return row_walk;
  walk_body(walk, node);
  return Walk::Skip;
}

// --- Declarations ---

Walk declaration(RuleWalk& walk, TSNode node, Walk row_walk) {
  if (!ts_node_is_named(node)) return row_walk;
  LeanState& state = walk.state<LeanState>();
  bool instance = ts_node_child_count(node) > 0 && walk.is<"instance">(ts_node_child(node, 0));
  // Named when its first identifier stands before any binder, type or body.
  TSNode identifier = first_identifier_child(walk, node);
  bool named = false;
  if (!ts_node_is_null(identifier)) {
    std::string_view before = walk.source().substr(
        ts_node_start_byte(node), ts_node_start_byte(identifier) - ts_node_start_byte(node));
    named = before.find_first_of("(:[{") == std::string_view::npos;
  }
  std::vector<std::string> names = named ? dotted_names(walk, node) : std::vector<std::string>{};
  if (!names.empty()) {
    const std::string& full = names.front();
    size_t dot = full.rfind('.');
    std::string_view simple = dot == std::string::npos ? std::string_view(full) : std::string_view(full).substr(dot + 1);
    CallableFact& fact = push_lean_callable(walk, simple, state.scopes.qualify(full),
                                            CallableFactKind::FreeFunction, node, lean_signature(walk.text(node)));
    fact.attributes = attributes_of(walk, node, instance);
  }
  NameSet saved = state.bound_names;
  collect_binders(walk, node, state.bound_names);
  walk_body(walk, node);
  state.bound_names = std::move(saved);
  return Walk::Skip;
}

// An inductive type or structure, and its constructors or fields.
Walk type_declaration(RuleWalk& walk, TSNode node, Walk row_walk) {
  if (!ts_node_is_named(node)) return row_walk;
  TSNode identifier = first_identifier_child(walk, node);
  if (ts_node_is_null(identifier)) return Walk::Skip;
  LeanState& state = walk.state<LeanState>();
  std::string_view type_name = walk.text(identifier);
  std::string qualified_type = state.scopes.qualify(type_name);
  std::vector<std::string> attributes = attributes_of(walk, node, false);
  CallableFact& type = push_lean_callable(walk, type_name, qualified_type, CallableFactKind::FreeFunction,
                                          node, lean_signature(walk.text(node)));
  type.attributes = attributes;
  bool structure = walk.is<"structure">(node);
  std::vector<TSNode> members;
  walk.children(node, false, members);
  for (TSNode member : members) {
    if (structure ? !walk.is<"structure_field">(member) : !walk.is<"constructor">(member)) continue;
    TSNode name = first_identifier_child(walk, member);
    if (ts_node_is_null(name)) continue;
    std::string_view member_name = walk.text(name);
    CallableFact& fact = push_lean_callable(
        walk, member_name, qualified_type + "." + std::string(member_name),
        structure ? CallableFactKind::Property : CallableFactKind::Constructor, name, {});
    fact.attributes = attributes;
  }
  walk_body(walk, node);
  return Walk::Skip;
}

// --- Rows ---

constexpr NodeRule kRules[] = {
    {.kind = "namespace", .hook = namespace_command},
    {.kind = "section", .hook = section_command},
    {.kind = "end", .hook = end_command},
    {.kind = "open", .hook = open_command},
    {.kind = "import", .hook = import_command},
    {.kind = "example", .hook = example},
    {.kind = "definition", .hook = declaration},
    {.kind = "axiom", .hook = declaration},
    {.kind = "constant", .hook = declaration},
    {.kind = "inductive", .hook = type_declaration},
    {.kind = "structure", .hook = type_declaration},
};

constexpr LanguageRules kLeanRules{.rules = kRules};

constexpr std::string_view kExtensions[] = {".lean"};

}  // namespace

extern const LanguageSpec lean_language;
constinit const LanguageSpec lean_language{
    .debug_name = "LeanPlugin",
    .id = "lean",
    .grammar_id = "lean",
    .extensions = kExtensions,
    .walker = rule_walk<kLeanRules>,
    .import_style = ImportStyle::OpensModule,
};

}  // namespace vux
