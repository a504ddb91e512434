/*
 * Turns a call to a known registration function into CallSite records for the code it names, and
 * finds the function literals passed to it. capture_registration tests the callee's short name,
 * works out the key and goes through the arguments: string literals are recorded directly, while
 * other expressions go to capture_value_refs, which unpacks containers, conditionals and nested
 * calls. Node kinds are judged by role bits rather than by grammar names. The built-in name sets
 * are made on first use and hold lowercase last segments, so callers must reduce a callee to its
 * short name before testing it. The closure helpers at the end do not depend on a capture having
 * run.
 */
#include "lang/kit/registrar.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include <fmt/format.h>

#include "core/fork_guard.h"
#include "core/profile.h"
#include "core/names.h"
#include "lang/node_text.h"
#include "lang/kit/pass_kinds.h"
#include "lang/kit/tree_walk.h"
#include "core/builtin_registrars.h"

namespace vux {

namespace {

// Tried in this order; find_arguments_node looks for a child with the arguments role when none of
// these fields exists.
constexpr std::string_view kArgumentFields[] = {"arguments", "argument_list", "parameters"};
// A keyword argument's keyword names a parameter of the callee; only its
// value may name something to be run.
constexpr std::string_view kKeywordValueField = "value";
constexpr std::string_view kCalleeFields[] = {"function", "method", "name"};

// Longest name text worth looking at; longer ones are data, not names.
constexpr size_t kMaxNameBytes = 200;
// Nested calls inside a registration argument are followed this deep.
constexpr uint32_t kMaxNestedCallDepth = 3;
// php_callable_parts starts at depth 0, so nodes at depths 0 to 4 are read and those at depth 5
// are ignored. The bound matters because that function recurses.
constexpr uint32_t kMaxCallableArrayDepth = 4;
// Calls with more arguments than this mint no handler closures.
constexpr size_t kMaxClosureCallArguments = 4;

bool has_ascii_upper(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }

// A closure, function or method: the climb for a registration key ends there.
bool is_climb_stop(uint32_t roles) { return (roles & (kClosureRole | kDefinitionRole)) != 0; }

bool is_enclosing_call(uint32_t roles) { return (roles & (kCallRole | kNamedCallRole)) != 0; }

// A null set means that the language has no built-in registrars, and counts as not holding the
// name.
bool set_holds(const NameSet* set, std::string_view name) {
  return set != nullptr && set->find(name) != set->end();
}

bool fallback_holds(const StringSet* set, std::string_view name) {
  // The emptiness test comes before the lookup because the lookup has to build a std::string from
  // the view.
  return set != nullptr && !set->empty() && set->count(std::string(name)) > 0;
}

std::vector<TSNode> named_children(TSNode node) { return ChildLister::list(node, true); }

// Builds one record. The marker goes into the receiver slot, which tells a string reference from a
// value reference, so the receiver of the registration call itself survives only inside
// `registrar`.
CallSite reference(std::string_view marker, std::string name, std::string_view registrar,
                   std::string_view key, uint32_t line, uint32_t byte) {
  CallSite site;
  site.name = std::move(name);
  site.receiver = std::string(marker);
  site.registrar = std::string(budgeted_receiver(registrar));
  site.key = std::string(key);
  site.site_line = line;
  site.site_byte = byte;
  return site;
}

// Name texts with any of these are expressions, not names.
bool is_name_text(std::string_view text) {
  if (text.empty() || text.size() > kMaxNameBytes) return false;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '(' || c == ')' || c == '+' || c == '=' || c == '{' || c == '|' || c == '}')
      return false;
    // decode_utf8 moves `i` past the character it reads; that is the loop's only advance, so this
    // call cannot be skipped for plain characters.
    if (is_white_space_char(decode_utf8(text, i))) return false;
  }
  return true;
}

std::optional<TSNode> callee_node(TSNode call) {
  for (std::string_view field : kCalleeFields) {
    TSNode n = child_by_field(call, field);
    if (!ts_node_is_null(n)) return n;
  }
  // Grammars that label none of these fields put the callee first among the named children. A call
  // with no named child at all gives nullopt.
  if (ts_node_named_child_count(call) > 0) return ts_node_named_child(call, 0);
  return std::nullopt;
}

// The ancestors of `node` from the root down to its parent. tree-sitter
// finds a parent by descending from the root, so one descent here keeps a
// climb linear in the depth instead of quadratic.
std::vector<TSNode> ancestors_of(TSNode node) {
  std::vector<TSNode> chain;
  TSNode cur = ts_tree_root_node(node.tree);
  while (!ts_node_eq(cur, node)) {
    chain.push_back(cur);
    // Steps to the child that contains `node`. The loop ends once that child is `node` itself, so
    // the chain excludes it; a null or unchanged step also ends it, which keeps the loop from
    // running forever.
    TSNode next = ts_node_child_with_descendant(cur, node);
    if (ts_node_is_null(next) || ts_node_eq(next, cur)) break;
    cur = next;
  }
  return chain;
}

struct RegistrarTables {
  std::unordered_map<std::string, NameSet, StringHash, StringEq> by_language;
  NameSet all_languages;
};

// Builds both tables on first use: one set per language for contexts that name one, and a merged
// set for those that do not. Names are stored lowercased and cut to their last segment, the form
// in which callees are looked up.
const RegistrarTables& registrar_tables() {
  static BuiltOnce<const RegistrarTables> tables;
  return tables.get([] {
    RegistrarTables t;
    for (const auto& row : builtin_registrar_rows()) {
      // Skipping rows without registrars leaves such a language out of the map, so
      // registrar_set_for returns null for it instead of an empty set. is_registration_call
      // branches on that null.
      if (row.registrars.empty()) continue;
      auto& set = t.by_language[std::string(row.language)];
      for (std::string_view name : row.registrars) set.insert(ascii_lowercase(last_segment(name)));
    }
    for (std::string_view name : registration_call_names())
      t.all_languages.insert(ascii_lowercase(last_segment(name)));
    return t;
  });
}

}  // namespace

// --- Registrar name sets ---

const NameSet* registrar_set_for(std::string_view language) {
  const auto& by_language = registrar_tables().by_language;
  auto it = by_language.find(language);
  return it == by_language.end() ? nullptr : &it->second;
}

const NameSet& lowercase_registrar_names() { return registrar_tables().all_languages; }

void add_fallback_registrar(StringSet& set, std::string_view name) {
  set.insert(ascii_lowercase(name));
  std::string_view segment = last_segment(name);
  // "app.route" has 9 bytes and its segment "route" has 5, so both forms go in. For plain "route"
  // the sizes agree and the second insert is skipped.
  if (segment.size() != name.size() && !segment.empty()) set.insert(ascii_lowercase(segment));
}

// --- Name pieces ---

std::string_view callee_short_name(std::string_view callee) {
  std::string_view text = trim_unicode(callee);
  size_t cut = 0;
  bool found = false;
  // "::" is looked for as a pair, so a single ':' does not cut; the other separators are compared
  // afterwards and the rightmost cut wins. In "a::b.c" the pair gives cut 3 and the dot gives 5,
  // leaving "c"; in "a.b::c" the pair's cut of 5 beats the dot's 2.
  if (size_t a = text.rfind("::"); a != std::string_view::npos) {
    cut = a + 2;
    found = true;
  }
  if (size_t b = text.find_last_of("./\\>"); b != std::string_view::npos && (!found || b + 1 > cut)) {
    cut = b + 1;
    found = true;
  }
  // A trailing separator, as in "foo.", puts the cut at the end; the whole text is returned so
  // that the result is not empty.
  if (!found || cut >= text.size()) return text;
  return text.substr(cut);
}

std::optional<std::string_view> callee_receiver_name(std::string_view callee) {
  size_t sep = callee.find_last_of(":.>");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string_view before = callee.substr(0, sep);
  // Drops what is left of a two-character separator. For "a.b->c" the last separator is '>',
  // `before` is "a.b-", and removing '-' leaves "a.b", whose short name is "b".
  while (!before.empty() && (before.back() == ':' || before.back() == '>' ||
                             before.back() == '-' || before.back() == '.'))
    before.remove_suffix(1);
  if (before.empty()) return std::nullopt;
  std::string_view name = callee_short_name(before);
  if (name.empty()) return std::nullopt;
  return name;
}

bool is_ident_start(std::string_view text) {
  if (text.empty()) return false;
  size_t i = 0;
  char32_t c = decode_utf8(text, i);
  // No alphabetic character lies between 0x80 and 0xA9, so the comparison settles those without
  // the table lookup.
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  return c >= 0xAA && is_alphabetic_char(c);
}

// --- The registration test ---

bool is_registration_call(const ExtractContext& context, std::string_view name) {
  if (name.empty()) return false;
  const StringSet* fallback = context.fallback_registrars;
  const NameSet* set = nullptr;
  if (!context.language.empty()) {
    set = registrar_set_for(context.language);
    // A language without built-in registrars is judged by the user's rules alone; the merged set
    // of all languages is not consulted for it.
    if (set == nullptr) {
      if (fallback == nullptr || fallback->empty()) return false;
      return fallback_holds(fallback, name) ||
             (has_ascii_upper(name) && fallback_holds(fallback, ascii_lowercase(name)));
    }
  } else {
    set = &lowercase_registrar_names();
  }
  // The name is tried as written first, which settles lowercase names without a copy. "HandleFunc"
  // misses here, has an uppercase letter, and is looked up again as "handlefunc". A name without
  // uppercase letters would give the same answer twice, so it stops after the first try.
  if (set_holds(set, name) || fallback_holds(fallback, name)) return true;
  if (!has_ascii_upper(name)) return false;
  std::string lower = ascii_lowercase(name);
  return set_holds(set, lower) || fallback_holds(fallback, lower);
}

// --- Arguments, literals and keys ---

std::optional<TSNode> find_arguments_node(TSNode call) {
  for (std::string_view field : kArgumentFields) {
    TSNode n = child_by_field(call, field);
    if (!ts_node_is_null(n)) return n;
  }
  for (TSNode c : named_children(call))
    if (plays(c, kArgumentsRole)) return c;
  return std::nullopt;
}

std::string strip_quotes(std::string_view text) {
  std::string_view s = trim_unicode(text);
  size_t q = 0;
  while (q < s.size() && !is_quote(s[q])) ++q;
  // Text before the first quote is dropped only when it consists of ASCII letters, '#' or '@'. For
  // f"users" the quote is at index 1, the 'f' goes, and the 7 bytes left lose their first and
  // last, giving users.
  if (q < s.size() && q > 0) {
    bool prefix = std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(q), [](char c) {
      return c == '#' || c == '@' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
    if (prefix) s.remove_prefix(q);
  }
  // The size test keeps a lone quote character from being taken as both the opening and the
  // closing quote.
  if (s.size() >= 2 && is_quote(s.front()) && s.back() == s.front()) s = s.substr(1, s.size() - 2);
  return std::string(s);
}

// Returns the first literal with text in it, looking through wrapper nodes. Empty literals count
// as absent, so callers that get nullopt cannot tell an empty string from a node that is no
// string.
std::optional<std::string> string_literal_text(TSNode node, std::string_view source) {
  // Wrappers may nest; search them in source order without recursion.
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    uint32_t roles = pass_roles_of(n);
    if (roles & kStringRole) {
      std::string text = strip_quotes(node_text(source, n));
      if (!text.empty()) return text;
    } else if (roles & kStringWrapperRole) {
      auto children = named_children(n);
      // Pushed last to first so that the first child is popped first, which gives source order.
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    } else if (n.id == node.id) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::string> first_string_literal_argument(TSNode call, std::string_view source) {
  auto args = find_arguments_node(call);
  if (!args) return std::nullopt;
  for (TSNode c : named_children(*args))
    if (auto text = string_literal_text(c, source)) return text;
  return std::nullopt;
}

// Climbs from the nearest ancestor outwards when the call has no string of its own. In
// route("/x").get(handler) the outer call has none, so its key has to come from further out or
// stay empty; an inner call such as get(handler) inside group("/admin", ...) takes "/admin". An
// empty result means that no key was found.
std::string registration_key(TSNode call, std::string_view source) {
  if (auto own = first_string_literal_argument(call, source)) return *own;
  std::vector<TSNode> chain = ancestors_of(call);
  int tried = 0;
  // chain[0] is the root, where the climb ends.
  for (size_t i = chain.size(); i-- > 1;) {
    uint32_t roles = pass_roles_of(chain[i]);
    if (is_climb_stop(roles)) return {};
    if (is_enclosing_call(roles)) {
      if (auto text = first_string_literal_argument(chain[i], source)) return *text;
      // Only enclosing calls count towards the limit; other ancestors are passed over freely. The
      // second call without a string ends the climb.
      if (++tried == 2) return {};
    }
  }
  return {};
}

// --- Callable arrays ---

void php_callable_parts(TSNode node, std::string_view source, std::optional<std::string>& class_name,
                        std::optional<std::string>& method, uint32_t depth) {
  if (depth > kMaxCallableArrayDepth) return;
  if (plays(node, kClassAccessRole)) {
    std::string_view text = trim_unicode(node_text(source, node));
    constexpr std::string_view kSuffix = "::class";
    if (text.ends_with(kSuffix)) {
      // The class is reduced to its short name: "App\Http\Users::class" loses its 7-byte suffix
      // and then its namespace, leaving "Users".
      class_name = std::string(callee_short_name(text.substr(0, text.size() - kSuffix.size())));
      return;
    }
  }
  if (auto text = string_literal_text(node, source)) {
    // The first string found becomes the method; later ones leave it unchanged.
    if (!method) method = std::move(text);
    return;
  }
  for (TSNode c : named_children(node)) php_callable_parts(c, source, class_name, method, depth + 1);
}

// --- Value references ---

void capture_value_refs(const ExtractContext& context, TSNode node, std::string_view source,
                        std::string_view registrar, std::string_view key, uint32_t line,
                        std::vector<CallSite>& out, uint32_t depth) {
  // Containers nest without bound, so the walk keeps its own stack. An
  // element is a container child (a string literal there is recorded as
  // such); a finish step runs after a nested call's arguments.
  enum class Op { Visit, Element, FinishCall };
  struct Task {
    Op op;
    TSNode node;
    uint32_t depth;
    // Size of `out` when a nested call was scheduled; FinishCall compares against it to see
    // whether the arguments produced any record.
    size_t mark = 0;
  };
  std::vector<Task> stack{{Op::Visit, node, depth}};

  // Pushes the children in reverse so that they are popped, and recorded, in source order. With
  // `skip_condition` the second named child is left out, which is the test in an expression laid
  // out as `a if ok else b`.
  auto push_elements = [&](TSNode parent, uint32_t d, bool skip_condition) {
    auto children = named_children(parent);
    for (size_t i = children.size(); i-- > 0;) {
      if (skip_condition && i == 1) continue;
      stack.push_back({Op::Element, children[i], d});
    }
  };

  while (!stack.empty()) {
    Task task = stack.back();
    stack.pop_back();
    TSNode n = task.node;

    if (task.op == Op::FinishCall) {
      // An argument of the nested call already named a target, so the wrapper itself is not
      // recorded. Thus wrap(handler) yields "handler" alone, while make() yields "make".
      if (out.size() != task.mark) continue;
      std::string_view callee = trim_unicode(node_text(source, *callee_node(n)));
      uint32_t byte = ts_node_start_byte(n);
      out.push_back(reference(kValueRefMarker, std::string(callee_short_name(callee)), registrar,
                              key, line, byte));
      // The receiver may be the real target: Users.as_view() without usable arguments yields both
      // "as_view" and "Users".
      if (auto receiver = callee_receiver_name(callee))
        out.push_back(reference(kValueRefMarker, std::string(*receiver), registrar, key, line, byte));
      continue;
    }
    if (task.op == Op::Element) {
      // Strings are recorded for elements only. Direct arguments of a nested call arrive as Visit
      // and skip this, so the text in view("home") is not taken for a name.
      if (auto text = string_literal_text(n, source)) {
        out.push_back(
            reference(kStringRefMarker, std::move(*text), registrar, key, line, ts_node_start_byte(n)));
        continue;
      }
    }

    uint32_t roles = pass_roles_of(n);
    if (roles & kKeywordArgumentRole) {
      TSNode value = child_by_field(n, kKeywordValueField);
      // Pushed as an Element so that a string given as the keyword's value is recorded too.
      if (!ts_node_is_null(value)) stack.push_back({Op::Element, value, task.depth});
    } else if (roles & kValueContainerRole) {
      std::optional<std::string> class_name, method;
      // Tried before the elements are taken one by one: a class and a method found together make a
      // single reference such as "Users::index" rather than separate ones.
      php_callable_parts(n, source, class_name, method, 0);
      if (class_name && method) {
        out.push_back(reference(kStringRefMarker, fmt::format("{}::{}", *class_name, *method),
                                registrar, key, line, ts_node_start_byte(n)));
        continue;
      }
      push_elements(n, task.depth, false);
    } else if (roles & kConditionalRole) {
      push_elements(n, task.depth, true);
    } else if (roles & kNestedCallRole) {
      // Nested calls are followed only under a known key. Calls at depths 0, 1 and 2 are opened;
      // one at depth 3 is dropped.
      if (key.empty() || task.depth >= kMaxNestedCallDepth) continue;
      auto callee = callee_node(n);
      if (!callee) continue;
      std::string_view callee_text = trim_unicode(node_text(source, *callee));
      if (callee_text.empty()) continue;
      // A nested registration call is left to a capture of its own, where its arguments get its
      // own key and registrar.
      if (is_registration_call(context, callee_short_name(callee_text))) continue;
      // Must be pushed before the arguments: the stack is last in, first out, so the finish step
      // runs once they and all they contain are done. callee_node is known to succeed there
      // because it was checked above.
      stack.push_back({Op::FinishCall, n, task.depth, out.size()});
      if (auto args = find_arguments_node(n)) {
        auto children = named_children(*args);
        for (size_t i = children.size(); i-- > 0;)
          stack.push_back({Op::Visit, children[i], task.depth + 1});
      }
    } else if (roles & kNameRole) {
      std::string_view text = trim_unicode(node_text(source, n));
      if (!is_name_text(text)) continue;
      std::string_view name = callee_short_name(text);
      // Removes sigils that are part of the node's text, so that `&handler`, `$handler` and
      // `:handler` all become "handler". If nothing is left, is_ident_start rejects the empty
      // name.
      while (!name.empty() && (name.front() == '$' || name.front() == '&' || name.front() == ':'))
        name.remove_prefix(1);
      if (!is_ident_start(name)) continue;
      out.push_back(
          reference(kValueRefMarker, std::string(name), registrar, key, line, ts_node_start_byte(n)));
    }
  }
}

// --- The capture ---

std::vector<CallSite> capture_registration(const ExtractContext& context, TSNode call,
                                           std::string_view source, std::string_view callee_text) {
  std::vector<CallSite> out;
  if (!is_registration_call(context, callee_short_name(callee_text))) return out;
  // Opened after the name test so that the many calls which are no registrations are not measured.
  PhaseSpan span = phase_span("extract::registrar-capture");
  auto args = find_arguments_node(call);
  if (!args) return out;
  std::string key = registration_key(call, source);
  auto children = named_children(*args);
  // A sole string argument is both key and target, so it is recorded instead of being passed over.
  bool single = children.size() == 1;
  bool passed_over = false;
  for (TSNode arg : children) {
    // References found inside this argument carry the argument's line but their own start byte, so
    // the byte is what locates each of them.
    uint32_t line = node_line(arg);
    uint32_t byte = ts_node_start_byte(arg);
    auto text = string_literal_text(arg, source);
    if (!text) {
      capture_value_refs(context, arg, source, callee_text, key, line, out, 0);
      continue;
    }
    // The literal that supplied the key is the route itself, not a target.
    if (!passed_over && *text == key && !single) {
      // Done once per call: in add_action("init", "init") the first literal is the hook and the
      // second is still recorded as a target.
      passed_over = true;
      continue;
    }
    out.push_back(reference(kStringRefMarker, std::move(*text), callee_text, key, line, byte));
  }
  return out;
}

// --- Handler closures ---

bool is_closure_kind(TSNode node) { return plays(node, kClosureRole); }

std::optional<TSNode> block_closure(TSNode call) {
  TSNode block = child_by_field(call, "block");
  if (ts_node_is_null(block) || !is_closure_kind(block)) return std::nullopt;
  return block;
}

// Collects literals passed directly, then those two levels inside an object argument (object,
// member, value), and the attached block last. string_keyed_closures checks the same places, so a
// change to one has to be made in both.
std::vector<TSNode> closure_arguments(TSNode call) {
  std::vector<TSNode> out;
  if (auto args = find_arguments_node(call)) {
    for (TSNode arg : named_children(*args)) {
      if (is_closure_kind(arg)) {
        out.push_back(arg);
      } else if (plays(arg, kObjectRole)) {
        for (TSNode member : named_children(arg))
          for (TSNode part : named_children(member))
            if (is_closure_kind(part)) out.push_back(part);
      }
    }
  }
  if (auto block = block_closure(call)) out.push_back(*block);
  return out;
}

std::optional<std::string> string_keyed_closures(TSNode call, std::string_view source) {
  auto args = find_arguments_node(call);
  if (!args) return std::nullopt;
  auto children = named_children(*args);
  // An empty argument list ends here, before the block is considered, so a call with just a block
  // mints nothing.
  if (children.empty() || children.size() > kMaxClosureCallArguments) return std::nullopt;
  std::string key;
  size_t first = 0;
  if (auto text = string_literal_text(children[0], source)) {
    key = std::move(*text);
    first = 1;
  }
  for (size_t i = first; i < children.size(); ++i) {
    TSNode c = children[i];
    // The key comes from the first argument alone, with no climb to enclosing calls. Without a
    // leading string this returns an empty key, which still means that closures are minted; only
    // nullopt means none.
    if (is_closure_kind(c)) return key;
    if (plays(c, kObjectRole)) {
      for (TSNode member : named_children(c))
        for (TSNode part : named_children(member))
          if (is_closure_kind(part)) return key;
    }
  }
  if (block_closure(call)) return key;
  return std::nullopt;
}

// handler_closure_fact and handler_closure_ref both take the name from here, which is what lets
// the reference find the callable.
std::string handler_closure_name(TSNode closure) {
  return fmt::format("handler_at_{}", node_line(closure));
}

CallableFact handler_closure_fact(TSNode closure, std::string qualified_name,
                                  std::string signature_hint) {
  CallableFact fact;
  fact.simple_name = handler_closure_name(closure);
  fact.qualified_name = std::move(qualified_name);
  fact.signature_hint = std::move(signature_hint);
  fact.attributes = {"synthetic"};
  fact.start_line = node_line(closure);
  fact.end_line = node_end_line(closure);
  fact.start_byte = ts_node_start_byte(closure);
  fact.end_byte = ts_node_end_byte(closure);
  fact.test_role = std::nullopt;
  fact.vis = Visibility::Unknown;
  fact.kind = CallableFactKind::NamedClosure;
  return fact;
}

CallSite handler_closure_ref(TSNode closure, std::string_view registrar, std::string_view key) {
  return reference(kValueRefMarker, handler_closure_name(closure), registrar, key,
                   node_line(closure), ts_node_start_byte(closure));
}

}  // namespace vux
