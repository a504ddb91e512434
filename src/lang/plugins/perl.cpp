// Perl: every named sub, qualified by the package in force ("::"); a call
// site for every function call and method invocation; an import for every
// module a use, no or require statement names; and the registration
// capture of Perl's own shape: string and function references (\&name,
// $callback, a bare name) and a handler callable for each anonymous sub a
// registrar is handed, keyed by the first string argument or by that of
// up to two calls back in a method chain.
//
// Most rows are hooks: this file is past the usual size because the
// grammar writes a method chain ($obj->first->second) as one node with one
// function_name per link, so the links, their arguments and the invocants
// that registration keys come from are taken apart here. A package
// statement, block form included, stays in force until the next one.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/registrar.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

// A receiver longer than this never joins its method in a callee text.
constexpr size_t kMaxCalleeReceiver = 64;

struct PerlState {
  RegistrarCache registrars;
  // The last function call recorded: one call written once but seen
  // through two nested call nodes at the same byte is recorded once.
  uint32_t last_call_byte = UINT32_MAX;
  std::string last_call_name;
};

// One link of a method chain: its function name, the arrow before it and
// its arguments (null nodes when it has none).
struct Link {
  TSNode name{};
  TSNode arrow{};
  TSNode args{};
};

// --- Registration capture ---

// The argument list of a call: its args, or the list inside parentheses.
TSNode call_arguments(RuleWalk& walk, TSNode args) {
  if (!walk.is<"parenthesized_argument">(args)) return args;
  TSNode inner = walk.first_child<"arguments">(args);
  return ts_node_is_null(inner) || !ts_node_is_named(inner) ? args : inner;
}

std::optional<std::string> string_value(RuleWalk& walk, TSNode node) {
  std::string_view kind = node_kind(node);
  if (kind.size() <= 6 || !kind.starts_with("string_")) return std::nullopt;
  std::string value = strip_quotes(walk.text(node));
  if (value.empty()) return std::nullopt;
  return value;
}

std::optional<std::string> first_string_argument(RuleWalk& walk, TSNode list) {
  if (ts_node_is_null(list)) return std::nullopt;
  for (TSNode child : walk.named_children(list))
    if (auto value = string_value(walk, child)) return value;
  return std::nullopt;
}

// A function named by an argument: the last segment of its text, without
// sigils, when it reads as a name of at least two bytes.
std::optional<std::string_view> referenced_name(std::string_view text) {
  std::string_view name = callee_short_name(trim_unicode(text));
  while (!name.empty() && (name[0] == '$' || name[0] == '&' || name[0] == '*' || name[0] == '@' || name[0] == '\\'))
    name.remove_prefix(1);
  name = trim_unicode(name);
  if (name.size() < 2 || !is_ident_start(name)) return std::nullopt;
  for (size_t i = 0; i < name.size();) {
    char32_t c = decode_utf8(name, i);
    if (c != '_' && !is_alphanumeric_char(c)) return std::nullopt;
  }
  return name;
}

// A string or function reference made by an argument of a registration call.
void add_reference(std::vector<CallSite>& references, std::string_view name, std::string_view marker,
                   std::string_view callee, std::string_view key, TSNode argument) {
  CallSite& site = references.emplace_back();
  site.name.assign(name);
  site.receiver.assign(marker);
  site.registrar.assign(callee);
  site.key.assign(key);
  site.site_line = node_line(argument);
  site.site_byte = ts_node_start_byte(argument);
}

// The references and handlers of a registration call. `invocants` holds the
// arguments (null when none) of the method calls the call is made on,
// nearest first, as far back as they are method calls (two at most).
void capture_registration(RuleWalk& walk, PerlState& state, TSNode args, const std::vector<TSNode>& invocants,
                          std::string_view callee) {
  if (!state.registrars.test(walk.context(), callee_short_name(callee))) return;
  if (ts_node_is_null(args)) return;
  TSNode list = call_arguments(walk, args);
  std::vector<TSNode> arguments(walk.named_children(list));
  if (arguments.empty()) return;
  std::string key;
  if (auto first = first_string_argument(walk, list)) {
    key = std::move(*first);
  } else {
    for (TSNode invocant : invocants) {
      if (ts_node_is_null(invocant)) continue;
      if (auto found = first_string_argument(walk, call_arguments(walk, invocant))) {
        key = std::move(*found);
        break;
      }
    }
  }
  std::vector<CallSite> references;
  bool skipped = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    TSNode argument = arguments[i];
    if (auto value = string_value(walk, argument)) {
      if (*value == key && arguments.size() > 1 && !skipped) {
        skipped = true;
        continue;
      }
      add_reference(references, *value, kStringRefMarker, callee, key, argument);
      continue;
    }
    std::string_view text;
    if (walk.is<"identifier">(argument) || walk.is<"call_expression_with_bareword">(argument)) {
      if (i + 1 < arguments.size() && walk.is<"fat_comma">(arguments[i + 1])) continue;
      text = walk.text(argument);
    } else if (walk.is<"scalar_variable">(argument)) {
      text = walk.text(argument);
    } else if (walk.is<"unary_expression">(argument) && ts_node_named_child_count(argument) > 0 &&
               walk.is<"to_reference">(ts_node_named_child(argument, 0))) {
      text = walk.text(argument);
    } else {
      continue;
    }
    if (auto name = referenced_name(text)) add_reference(references, *name, kValueRefMarker, callee, key, argument);
  }
  FileFacts& facts = walk.facts();
  facts.calls.insert(facts.calls.end(), references.begin(), references.end());
  if (key.empty()) return;
  for (TSNode argument : arguments) {
    if (!is_closure_kind(argument)) continue;
    facts.callables.push_back(handler_closure_fact(argument, walk.qualify(handler_closure_name(argument)),
                                                   normalize_signature(walk.text(argument))));
    facts.calls.push_back(handler_closure_ref(argument, callee, key));
  }
}

// --- Calls ---

// `foo(1)`, `foo 1`, `bar`, `Foo::Bar::baz(1)`: named by the text from the
// call's start to the end of its function name (its package included).
// The grammar reads two bare words as calls that are none: a hash key
// before a fat comma (`name => 1`) and the sub of a reference (`\&name`).
Walk function_call(RuleWalk& walk, TSNode node, Walk row_walk) {
  if (ts_node_child_count(node) == 0) return row_walk;
  if (walk.is<"call_expression_with_bareword">(node) &&
      (walk.is<"fat_comma">(ts_node_next_named_sibling(node)) || walk.is<"to_reference">(walk.ancestor(1))))
    return row_walk;
  std::string_view name = walk.text(ts_node_child(node, 0));
  TSNode function = walk.field<"function_name">(node);
  if (!ts_node_is_null(function)) {
    uint32_t start = ts_node_start_byte(node), end = ts_node_end_byte(function);
    std::string_view whole = walk.text(node);
    if (end >= start && end - start <= whole.size()) name = whole.substr(0, end - start);
  }
  if (name.empty()) return row_walk;
  PerlState& state = walk.state<PerlState>();
  uint32_t byte = ts_node_start_byte(node);
  if (byte == state.last_call_byte && name == state.last_call_name) return row_walk;
  state.last_call_byte = byte;
  state.last_call_name.assign(name);
  push_call(walk.facts(), name, {}, node);
  capture_registration(walk, state, walk.field<"args">(node), {}, name);
  return row_walk;
}

bool identifier_like(std::string_view receiver) {
  if (receiver.empty() || receiver.size() > kMaxCalleeReceiver) return false;
  for (size_t i = 0; i < receiver.size();) {
    char32_t c = decode_utf8(receiver, i);
    bool ascii = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' ||
                 c == ':' || c == '_';
    if (!ascii && !(c >= 0xAA && is_alphabetic_char(c)) && !(c >= 0xB2 && is_alphanumeric_char(c))) return false;
  }
  return true;
}

// The links of a method chain, first to last.
void chain_links(RuleWalk& walk, TSNode node, std::vector<Link>& links) {
  TSNode arrow{};
  uint32_t count = ts_node_child_count(node);
  for (uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(node, i);
    if (walk.is<"arrow_operator">(child)) {
      arrow = child;
      continue;
    }
    const char* field = ts_node_field_name_for_child(node, i);
    if (field == nullptr) continue;
    std::string_view name(field);
    if (name == "function_name") {
      links.push_back({child, arrow, {}});
    } else if (name == "args" && !links.empty() && ts_node_is_null(links.back().args)) {
      links.back().args = child;
    }
  }
}

// The invocant of a chain's first link: the call or value before the arrow.
TSNode first_invocant(RuleWalk& walk, TSNode node) {
  TSNode invocant = walk.field<"object_return_value">(node);
  if (ts_node_is_null(invocant)) invocant = walk.field<"object">(node);
  if (ts_node_is_null(invocant)) invocant = walk.field<"package_name">(node);
  return invocant;
}

// `$self->save(1)`, `Foo::Bar->new`, `$obj->first->second`: one call site
// per link, the last link first (it is the outermost call), each with the
// text before its arrow as its receiver.
Walk method_invocation(RuleWalk& walk, TSNode node, Walk row_walk) {
  std::vector<Link> links;
  chain_links(walk, node, links);
  if (links.empty()) return row_walk;
  size_t own = links.size();
  TSNode invocant = first_invocant(walk, node);
  // A key may come from two calls back, through an invocant that is a
  // method call of its own node.
  std::vector<Link> before;
  for (int level = 0; level < 2 && walk.is<"method_invocation">(invocant); ++level) {
    std::vector<Link> inner;
    chain_links(walk, invocant, inner);
    if (inner.empty()) break;
    before.insert(before.begin(), inner.begin(), inner.end());
    if (inner.size() >= 2) break;
    invocant = first_invocant(walk, invocant);
  }
  links.insert(links.begin(), before.begin(), before.end());
  PerlState& state = walk.state<PerlState>();
  std::string_view whole = walk.text(node);
  uint32_t start = ts_node_start_byte(node);
  std::vector<TSNode> invocants;
  for (size_t k = links.size(); k-- > links.size() - own;) {
    const Link& link = links[k];
    std::string_view method = walk.text(link.name);
    if (method.empty()) continue;
    std::string_view receiver;
    if (k == links.size() - own) {
      receiver = walk.text(first_invocant(walk, node));
    } else if (!ts_node_is_null(link.arrow) && ts_node_start_byte(link.arrow) >= start) {
      receiver = trim_unicode(whole.substr(0, std::min<size_t>(ts_node_start_byte(link.arrow) - start, whole.size())));
    }
    push_call(walk.facts(), method, receiver, node);
    std::string callee(method);
    if (identifier_like(receiver)) callee = std::string(receiver) + "." + callee;
    invocants.clear();
    for (size_t back = 1; back <= 2 && back <= k; ++back) invocants.push_back(links[k - back].args);
    capture_registration(walk, state, link.args, invocants, callee);
  }
  return row_walk;
}

// --- Packages and imports ---

// A package name that reads empty changes nothing.
std::optional<std::string_view> package_name(RuleWalk& walk, TSNode node) {
  std::string_view name = walk.text(node);
  if (name.empty()) return std::nullopt;
  return name;
}

// `use Foo::Bar;` is a use import, `require Foo;` and `no Moose;` require
// imports; strict and warnings (and what starts with them) are no modules.
Walk module_imports(RuleWalk& walk, TSNode node, Walk row_walk) {
  std::string_view text = walk.text(node);
  ImportKind kind = text.size() >= 3 && text.starts_with("use") ? ImportKind::Use : ImportKind::Require;
  uint32_t count = ts_node_child_count(node);
  for (uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(node, i);
    if (!walk.is<"package_name">(child)) continue;
    std::string_view target = walk.text(child);
    if (target.empty() || target.starts_with("strict") || target.starts_with("warnings")) continue;
    size_t cut = target.rfind("::");
    std::string_view alias = cut == std::string_view::npos ? target : target.substr(cut + 2);
    walk.facts().imports.push_back({kind, std::string(target), std::string(alias), node_line(node),
                                    ts_node_start_byte(node)});
  }
  return row_walk;
}

constexpr NodeRule kRules[] = {
    {.kind = "package_statement",
     .scope = Scope{.name = child("package_name").then(computed(package_name)), .mode = ScopeMode::Replace}},
    {.kind = "function_definition", .define = Define{.name = field("name")}},
    {.kind = "use_no_statement", .hook = module_imports},
    {.kind = "require_statement", .hook = module_imports},
    // The grammar has one call kind for the forms with arguments, spaced
    // or in brackets, and one for a bare name.
    {.kind = "call_expression", .hook = function_call},
    {.kind = "call_expression_with_bareword", .hook = function_call},
    {.kind = "method_invocation", .hook = method_invocation},
};

constexpr LanguageRules kPerlRules{.rules = kRules, .joiner = "::", .prune = {.leaves = true}};

constexpr std::string_view kExtensions[] = {".pl", ".pm", ".t"};
constexpr std::string_view kInterpreters[] = {"perl"};

// The node kinds the kit's shared passes read in perl trees.
constexpr PassKind kPassKinds[] = {
    {"anonymous_function", kClosureRole},
};

}  // namespace

extern const LanguageSpec perl_language;
constinit const LanguageSpec perl_language{
    .debug_name = "PerlPlugin",
    .id = "perl",
    .grammar_id = "perl",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .capabilities = {.has_value_references = true},
    .walker = rule_walk<kPerlRules>,
    .walker_gets_context = true,
    .pass_kinds = kPassKinds,
    .stdlib_names = stdlib_lists::perl,
    .import_style = ImportStyle::ModuleAlias,
    .receiver_sigil = "$",
    .type_counters = VUX_TYPE_COUNTERS("perl"),
    .deadcode = {.script_driven = true},
};

}  // namespace vux
