#include "lang/kit/dynuse.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>

#include <tree_sitter/api.h>

#include "core/names.h"
#include "lang/kit/pass_kinds.h"
#include "lang/kit/tree_walk.h"
#include "lang/kit/unreachable.h"
#include "lang/language.h"
#include "lang/node_text.h"

namespace vux {

namespace {

constexpr size_t kMaxValueBytes = 128;

// The fields these reads look for. A walk looks one up on every call and
// binding, so each is resolved to its id once per grammar (and thread)
// instead of by its name at each look-up.
enum Field : uint8_t {
  kFunctionField,
  kNameField,
  kValueField,
  kRightField,
  kLeftField,
  kOperatorField,
  kArgumentsField,
  kObjectField,
  kParametersField,
  kFieldCount,
};
constexpr std::string_view kFieldNames[] = {"function", "name",      "value",  "right",     "left",
                                            "operator", "arguments", "object", "parameters"};
static_assert(std::size(kFieldNames) == kFieldCount);

// The ids of the fields in `grammar` (0 for a field it lacks).
const TSFieldId* field_ids(const TSLanguage* grammar) {
  struct Ids {
    const TSLanguage* grammar = nullptr;
    TSFieldId id[kFieldCount] = {};
  };
  thread_local Ids ids;
  if (ids.grammar != grammar) {
    ids.grammar = grammar;
    for (size_t i = 0; i < kFieldCount; ++i)
      ids.id[i] = ts_language_field_id_for_name(grammar, kFieldNames[i].data(),
                                                static_cast<uint32_t>(kFieldNames[i].size()));
  }
  return ids.id;
}

// The child of `node` in `field`, or a null node (as for a field the
// grammar lacks).
TSNode field_child(TSNode node, Field field) {
  return ts_node_child_by_field_id(node, field_ids(ts_node_language(node))[field]);
}

// A shorter literal joined to a value, where no look-up reads it, starts
// names of too many families ("a" + b, "is" + kind) to say which one is built.
constexpr size_t kMinBuiltNamePrefix = 3;

// The called function's name, or empty when the node is no call. A call
// names its callee in the "function" field, or, in the grammars that say so
// (Java's method invocations), in the "name" field.
// With `checked` false, the callee's bytes are read whether or not they are
// UTF-8: the name is the same when they are.
// The name a call's `callee` node gives.
std::string_view callee_name(TSNode callee, std::string_view source, bool checked) {
  if (ts_node_is_null(callee)) return {};
  if (checked) return trim_unicode(last_segment(node_text(source, callee)));
  const uint32_t start = ts_node_start_byte(callee), end = ts_node_end_byte(callee);
  if (start > end || end > source.size()) return {};
  return trim_unicode(last_segment(source.substr(start, end - start)));
}

// The field a call of `roles` names its callee in.
Field callee_field(uint32_t roles) { return (roles & kCallRole) ? kFunctionField : kNameField; }

std::string_view called_name(TSNode node, uint32_t roles, std::string_view source, bool checked = true) {
  if (!(roles & (kCallRole | kNamedCallRole))) return {};
  return callee_name(field_child(node, callee_field(roles)), source, checked);
}

// The text when it reads as a name or a dotted path of names, or empty.
std::string_view name_text(std::string_view text) {
  if (text.empty() || text.size() > kMaxValueBytes) return {};
  size_t i = 0;
  char32_t first = decode_utf8(text, i);
  if (!(first == '_' || is_alphabetic_char(first))) return {};
  for (i = 0; i < text.size();) {
    char32_t c = decode_utf8(text, i);
    if (!(c == '_' || c == '.' || is_alphanumeric_char(c))) return {};
  }
  return text;
}

// The identifier-like value of a string argument, or empty.
std::string_view literal_value(std::string_view text) {
  text = trim_unicode(text);
  while (!text.empty() && (text.front() == '"' || text.front() == '\'' || text.front() == ':'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
  return name_text(text);
}

bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }

bool is_ascii_alphanumeric(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
}

// A literal's text without its prefix letters and opening quotes.
std::string_view leading_text(std::string_view text) {
  text = trim_unicode(text);
  size_t quote = 0;
  while (quote < text.size() && quote < 3 && ((text[quote] | 0x20) >= 'a' && (text[quote] | 0x20) <= 'z')) ++quote;
  if (quote < text.size() && is_quote(text[quote])) text.remove_prefix(quote);
  while (!text.empty() && is_quote(text.front())) text.remove_prefix(1);
  return text;
}

}  // namespace

std::string_view leading_name_part(std::string_view text, bool whole, bool percent) {
  text = leading_text(text);
  if (whole)
    while (!text.empty() && is_quote(text.back())) text.remove_suffix(1);
  if (percent) text = text.substr(0, std::min(text.find('%'), text.size()));
  if (text.size() > kMaxValueBytes) return {};
  for (size_t i = 0; i < text.size();) {
    // Most texts are ASCII, whose bytes are told apart without decoding.
    if (const auto b = static_cast<unsigned char>(text[i]); b < 0x80) {
      if (!(b == '_' || b == '.' || is_ascii_alphanumeric(b))) return {};
      ++i;
      continue;
    }
    char32_t c = decode_utf8(text, i);
    if (!(c == '_' || c == '.' || is_alphanumeric_char(c))) return {};
  }
  text = text.substr(text.rfind('.') == std::string_view::npos ? 0 : text.rfind('.') + 1);
  if (text.empty()) return {};
  size_t i = 0;
  char32_t first = decode_utf8(text, i);
  return first == '_' || is_alphabetic_char(first) ? text : std::string_view();
}


namespace {

// What a grouping of one stands for: `(("_get_" + name))` is the sum.
TSNode ungrouped(TSNode node) {
  while (!ts_node_is_null(node) && plays(node, kArgumentsRole) && ts_node_named_child_count(node) == 1)
    node = ts_node_named_child(node, 0);
  return node;
}

// The name part of a literal a call hands over: a whole literal of a few
// name characters at least.
std::string_view handed_name(TSNode arg, std::string_view source) {
  if (!plays(arg, kDynamicArgumentRole)) return {};
  // Most literals are no name: their bytes are checked for UTF-8 only when
  // they read as one (the name is the same when they are).
  const uint32_t start = ts_node_start_byte(arg), end = ts_node_end_byte(arg);
  if (start > end || end > source.size() || leading_name_part(source.substr(start, end - start), true, false).empty())
    return {};
  const std::string_view name = leading_name_part(node_text(source, arg), true, false);
  return name.size() < kMinBuiltNamePrefix ? std::string_view() : name;
}

// The name part an interpolated literal starts with: its text before
// `part`, its first spliced value.
std::string_view spliced_name_part(TSNode literal, TSNode part, std::string_view source, bool percent) {
  const uint32_t start = ts_node_start_byte(literal), cut = ts_node_start_byte(part);
  if (cut < start || cut > source.size()) return {};
  return leading_name_part(source.substr(start, cut - start), false, percent);
}

// The methods a literal is called with to fill its placeholders:
// `'_on_{}'.format(event)`, `"on_%s".formatted(event)`.
constexpr std::string_view kFormatMethods[] = {"format", "formatted"};

// The literal of `call` when the call fills that literal's placeholders
// with a format method, else a null node.
TSNode formatted_literal(TSNode call, std::string_view source) {
  // Most calls are of something else: their callee's text says so before
  // any field is read.
  if (!plays(call, kCallRole | kNamedCallRole)) return {};
  {
    // (A callee longer than this is no method called on a literal.) The
    // bytes are read raw: the call's whole text is not checked for this.
    constexpr uint32_t kMaxHead = 256;
    const uint32_t start = ts_node_start_byte(call), end = ts_node_end_byte(call);
    if (start > end || end > source.size()) return {};
    std::string_view head = source.substr(start, std::min(end - start, kMaxHead));
    head = head.substr(0, std::min(head.find('('), head.size()));
    while (!head.empty() && (head.back() == ' ' || head.back() == '\t' || head.back() == '\n')) head.remove_suffix(1);
    if (!head.ends_with("format") && !head.ends_with("formatted")) return {};
  }
  TSNode object, method;
  if (plays(call, kCallRole)) {
    TSNode callee = field_child(call, kFunctionField);
    if (ts_node_is_null(callee)) return {};
    object = field_child(callee, kObjectField);
    if (ts_node_is_null(object)) return {};
    // What follows the object in the callee: ".format".
    const uint32_t from = ts_node_end_byte(object), to = ts_node_end_byte(callee);
    if (from > to || to > source.size()) return {};
    std::string_view rest = trim_unicode(source.substr(from, to - from));
    if (!rest.starts_with('.')) return {};
    rest = trim_unicode(rest.substr(1));
    if (std::find(std::begin(kFormatMethods), std::end(kFormatMethods), rest) == std::end(kFormatMethods)) return {};
  } else if (plays(call, kNamedCallRole)) {
    object = field_child(call, kObjectField);
    method = field_child(call, kNameField);
    if (ts_node_is_null(object) || ts_node_is_null(method)) return {};
    const std::string_view name = trim_unicode(node_text(source, method));
    if (std::find(std::begin(kFormatMethods), std::end(kFormatMethods), name) == std::end(kFormatMethods)) return {};
  } else {
    return {};
  }
  object = ungrouped(object);
  return plays(object, kDynamicArgumentRole) ? object : TSNode{};
}

// The text of a format literal from its first placeholder ("{" or "%")
// on, after its prefix letters and opening quotes; `npos` when it holds
// none.
size_t first_placeholder(std::string_view text) { return text.find_first_of("{%"); }

// The literal a name built at run time starts with: the leftmost operand
// of a chain of '+' (or a '%' format), the text of an interpolated string
// before its first spliced value, or of a literal before the first
// placeholder a format method fills. Empty for anything else, a whole
// literal included.
std::string_view built_name_prefix(TSNode arg, std::string_view source) {
  bool joined = false, percent = false;
  arg = ungrouped(arg);
  if (TSNode literal = formatted_literal(arg, source); !ts_node_is_null(literal)) {
    const std::string_view text = leading_text(node_text(source, literal));
    const size_t cut = first_placeholder(text);
    return cut == std::string_view::npos ? std::string_view() : leading_name_part(text.substr(0, cut), false, false);
  }
  for (; plays(arg, kJoinedNameRole); arg = ungrouped(arg)) {
    std::string_view op = trim_unicode(node_text(source, field_child(arg, kOperatorField)));
    if (op != "+" && op != "%") return {};
    percent = op == "%";
    joined = true;
    arg = field_child(arg, kLeftField);
    if (ts_node_is_null(arg)) return {};
  }
  if (!plays(arg, kDynamicArgumentRole)) return {};
  for (TSNode part : ChildLister::list(arg, true))
    if (plays(part, kInterpolationRole)) return spliced_name_part(arg, part, source, percent);
  return joined ? leading_name_part(node_text(source, arg), true, percent) : std::string_view();
}

// A node that reads as one plain name (a variable), not a path.
bool plain_name(TSNode node, std::string_view source) {
  if (ts_node_is_null(node) || ts_node_named_child_count(node) != 0) return false;
  std::string_view text = name_text(trim_unicode(node_text(source, node)));
  return !text.empty() && text.find('.') == std::string_view::npos;
}

// The name characters a text opens with.
std::string_view name_chars(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && (text[n] == '_' || static_cast<unsigned char>(text[n]) >= 0x80 ||
                             (text[n] >= '0' && text[n] <= '9') || ((text[n] | 0x20) >= 'a' && (text[n] | 0x20) <= 'z')))
    ++n;
  return text.substr(0, n);
}

// The attribute an object's own member names (`self.PREFIX`, `cls.PREFIX`,
// `this.prefix`), or a plain name itself; empty for any other path.
std::string_view own_member(std::string_view variable) {
  const size_t dot = variable.find('.');
  if (dot == std::string_view::npos) return variable;
  const std::string_view head = variable.substr(0, dot), rest = variable.substr(dot + 1);
  if (rest.empty() || rest.find('.') != std::string_view::npos) return {};
  return head == "self" || head == "cls" || head == "this" ? rest : std::string_view();
}

// Whether a node is an object's own member written as a path (`self.X`).
bool own_member_node(TSNode node, std::string_view source) {
  if (ts_node_is_null(node) || ts_node_named_child_count(node) == 0) return false;
  const std::string_view text = trim_unicode(node_text(source, node));
  return text.find('.') != std::string_view::npos && !own_member(text).empty();
}

// A name built at run time that a variable leads, where no literal does:
// `basename` of `basename + "_" + kind`, of `"%s_%s" % (basename, kind)`
// and of f"{basename}_{kind}", with the name characters written right
// after it ("_"). A null lead for anything else.
BuiltNameLeads::Lead built_name_lead(TSNode arg, std::string_view source) {
  arg = ungrouped(arg);
  if (TSNode literal = formatted_literal(arg, source); !ts_node_is_null(literal)) {
    // A literal that opens with a placeholder: the first value it is given.
    const std::string_view text = leading_text(node_text(source, literal));
    size_t open = 0;
    if (text.starts_with("{}")) open = 2;
    else if (text.starts_with("{0}")) open = 3;
    else if (text.starts_with("%s")) open = 2;
    if (open == 0) return {};
    TSNode list = field_child(arg, kArgumentsField);
    if (ts_node_is_null(list) || ts_node_named_child_count(list) == 0) return {};
    TSNode first = ungrouped(ts_node_named_child(list, 0));
    if (!plain_name(first, source)) return {};
    return {first, name_chars(text.substr(open))};
  }
  if (plays(arg, kJoinedNameRole)) {
    TSNode left = arg, right{};
    while (plays(left, kJoinedNameRole)) {
      std::string_view op = trim_unicode(node_text(source, field_child(left, kOperatorField)));
      if (op == "%") {
        // A format whose text opens with a placeholder: the first value.
        TSNode format = ungrouped(field_child(left, kLeftField));
        if (!plays(format, kDynamicArgumentRole)) return {};
        const std::string_view text = leading_text(node_text(source, format));
        if (!text.starts_with("%s")) return {};
        TSNode values = ungrouped(field_child(left, kRightField));
        if (!ts_node_is_null(values) && !plain_name(values, source) && ts_node_named_child_count(values) != 0)
          values = ts_node_named_child(values, 0);
        if (!plain_name(values, source)) return {};
        return {values, name_chars(text.substr(2))};
      }
      if (op != "+") return {};
      right = ungrouped(field_child(left, kRightField));
      left = ungrouped(field_child(left, kLeftField));
    }
    // A variable, or the object's own member (`self.PREFIX + name`).
    if (!plain_name(left, source) && !own_member_node(left, source)) return {};
    std::string_view after;
    if (!ts_node_is_null(right) && plays(right, kDynamicArgumentRole))
      after = name_chars(leading_text(node_text(source, right)));
    return {left, after};
  }
  if (!plays(arg, kDynamicArgumentRole)) return {};
  const std::vector<TSNode> parts = ChildLister::list(arg, true);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!plays(parts[i], kInterpolationRole)) continue;
    // Nothing but the literal's prefix letters and quotes before it.
    std::string_view before =
        source.substr(ts_node_start_byte(arg), ts_node_start_byte(parts[i]) - ts_node_start_byte(arg));
    while (!before.empty() && is_quote(before.back())) before.remove_suffix(1);
    if (before.size() > 3 ||
        !std::all_of(before.begin(), before.end(), [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }))
      return {};
    if (ts_node_named_child_count(parts[i]) == 0) return {};
    TSNode value = ts_node_named_child(parts[i], 0);
    if (!plain_name(value, source)) return {};
    std::string_view after;
    if (i + 1 < parts.size() && !plays(parts[i + 1], kInterpolationRole)) {
      const uint32_t from = ts_node_end_byte(parts[i]), to = ts_node_end_byte(parts[i + 1]);
      if (from <= to && to <= source.size()) after = name_chars(source.substr(from, to - from));
    }
    return {value, after};
  }
  return {};
}

// The element of a list of one (Go's `name := ...`, a parenthesised
// value), else the node itself.
TSNode sole_element(TSNode node) {
  if (ts_node_is_null(node) || plays(node, kJoinedNameRole) || ts_node_named_child_count(node) != 1) return node;
  return ts_node_named_child(node, 0);
}

TSNode field_or(TSNode node, Field field, Field other) {
  TSNode found = field_child(node, field);
  return ts_node_is_null(found) ? field_child(node, other) : found;
}

// A plain assignment or declarator whose value is a built name, with the
// child holding its value. A compound one (name += "_" + kind) adds to
// what the variable held: its literal starts no name.


void add_binding(TSNode node, TSNode value_child, std::string_view source, BuiltNameLeads& leads) {
  TSNode value = sole_element(value_child);
  if (ts_node_is_null(value)) return;
  // Only a literal, a join, a grouping or a format method's call builds a
  // name or holds one: most values are none of these, and their binding's
  // operator is not looked for.
  const uint32_t value_roles = pass_roles_of(value);
  if (!(value_roles & (kDynamicArgumentRole | kJoinedNameRole | kArgumentsRole | kCallRole | kNamedCallRole))) return;
  // A call that is nothing else builds a name only as a format method's
  // (most calls are not).
  const bool call_only = !(value_roles & (kDynamicArgumentRole | kJoinedNameRole | kArgumentsRole));
  if (call_only && ts_node_is_null(formatted_literal(value, source))) return;
  TSNode op = field_child(node, kOperatorField);
  if (!ts_node_is_null(op)) {
    std::string_view text = trim_unicode(node_text(source, op));
    if (text != "=" && text != ":=") return;
  }
  // A whole literal: a constant that may lead a name built elsewhere.
  const std::string_view literal = handed_name(value, source);
  std::string_view prefix = literal.empty() ? built_name_prefix(value, source) : std::string_view();
  // A call leads a name only as a format method's.
  const bool may_lead =
      !(value_roles & (kCallRole | kNamedCallRole)) || call_only || !ts_node_is_null(formatted_literal(value, source));
  const BuiltNameLeads::Lead lead =
      literal.empty() && prefix.empty() && may_lead ? built_name_lead(value, source) : BuiltNameLeads::Lead{};
  if (literal.empty() && prefix.empty() && ts_node_is_null(lead.variable)) return;
  TSNode name = sole_element(field_or(node, kNameField, kLeftField));
  if (ts_node_is_null(name)) return;
  std::string_view variable = name_text(trim_unicode(node_text(source, name)));
  if (variable.empty()) return;
  if (literal.empty()) leads.bindings.push_back({variable, prefix, lead});
  else if (ts_node_start_byte(node) >= leads.definition_end && variable.find('.') == std::string_view::npos)
    leads.constants.push_back({variable, literal});
  else if (std::string_view member = own_member(variable); !member.empty())
    leads.member_constants.push_back({member, literal});
}

void scan_call(TSNode call, std::string_view source, std::string_view function, bool unseen_names,
               std::vector<DynamicUse>& out, std::vector<DynamicNamePrefix>* prefixes, BuiltNameLeads* leads) {
  TSNode args = field_child(call, kArgumentsField);
  if (ts_node_is_null(args)) return;
  TSNode before{};  // the named argument before the one at hand
  // The record of a name built at `arg`, its prefix left to the caller.
  auto built_at = [&](TSNode arg, TSNode previous) {
    DynamicNamePrefix p;
    p.function = std::string(function);
    if (!ts_node_is_null(previous)) p.receiver = std::string(trim_unicode(node_text(source, previous)));
    p.line = node_line(arg);
    p.byte = ts_node_start_byte(arg);
    return p;
  };
  uint32_t named = 0;
  for (TSNode c : ChildLister::list(args, false)) {
    if (ts_node_is_named(c)) c = ungrouped(c);
    TSNode previous = before;
    const bool is_name_argument = unseen_names && ts_node_is_named(c) && named == 1;
    if (ts_node_is_named(c)) {
      before = c;
      ++named;
    }
    if (prefixes != nullptr && ts_node_is_named(c)) {
      if (std::string_view prefix = built_name_prefix(c, source); !prefix.empty()) {
        DynamicNamePrefix p = built_at(c, previous);
        p.prefix = std::string(prefix);
        prefixes->push_back(std::move(p));
        continue;
      }
      if (leads != nullptr)
        if (const BuiltNameLeads::Lead lead = built_name_lead(c, source); !ts_node_is_null(lead.variable))
          leads->led.push_back({lead, function});
    }
    if (!plays(c, kDynamicArgumentRole)) {
      if (leads != nullptr && ts_node_is_named(c)) {
        if (std::string_view variable = name_text(trim_unicode(node_text(source, c))); !variable.empty()) {
          leads->handed.push_back({variable, built_at(c, previous), is_name_argument});
          continue;
        }
      }
      // A name made some other way: every name is possible.
      if (is_name_argument && prefixes != nullptr) prefixes->push_back(built_at(c, previous));
      continue;
    }
    std::string_view value = literal_value(node_text(source, c));
    if (value.empty()) continue;
    size_t dot = value.rfind('.');
    DynamicUse use;
    use.name = std::string(dot == std::string_view::npos ? value : value.substr(dot + 1));
    use.function = std::string(function);
    use.line = node_line(c);
    use.byte = ts_node_start_byte(c);
    out.push_back(std::move(use));
  }
}

}  // namespace

std::vector<DynamicUse> detect_dynamic_uses(const TSTree* tree, std::string_view source,
                                            std::string_view language) {
  const LanguageSpec* spec = language_spec(language);
  if (spec == nullptr) return {};
  return detect_dynamic_uses(tree, source, spec->dynamic_use_functions);
}

std::vector<DynamicUse> detect_dynamic_uses(const TSTree* tree, std::string_view source,
                                            std::span<const std::string_view> functions) {
  if (functions.empty() || tree == nullptr) return {};
  return scan_dead_code_facts(tree, source, nullptr, functions).dynamic_uses;
}

void read_dynamic_uses(TSNode node, uint32_t roles, uint32_t depth, BuiltNameLeads& leads) {
  if (roles & (kCallRole | kNamedCallRole)) leads.calls.push_back(node);
  leads.awaiting.push_back({node, depth, roles & (kCallRole | kNamedCallRole | kNameBindingRole)});
  leads.awaited_depth = depth + 1;
  leads.rewatch();
}

void read_awaited_child(TSNode node, uint32_t depth, const TSTreeCursor* cursor, std::string_view source,
                        const DynamicUseSink& sink) {
  auto& awaiting = sink.leads.awaiting;
  // What the walk has left awaits nothing more.
  while (!awaiting.empty() && awaiting.back().depth >= depth) awaiting.pop_back();
  sink.leads.awaited_depth = awaiting.empty() ? 0 : awaiting.back().depth + 1;
  sink.leads.rewatch();
  // A callee or a value is a named child of the node that awaits it.
  if (depth != sink.leads.awaited_depth || !ts_node_is_named(node)) return;
  const TSFieldId field = ts_tree_cursor_current_field_id(cursor);
  if (field == 0) return;
  const TSFieldId* ids = field_ids(ts_node_language(node));
  BuiltNameLeads::Awaiting& at = awaiting.back();
  const TSNode parent = at.node;
  const uint32_t roles = at.roles;
  if ((roles & kNameBindingRole) && (field == ids[kValueField] || field == ids[kRightField])) {
    at.roles &= ~kNameBindingRole;
    add_binding(parent, node, source, sink.leads);
  } else if ((roles & (kCallRole | kNamedCallRole)) && field == ids[callee_field(roles)]) {
    at.roles &= ~(kCallRole | kNamedCallRole);
    // Most calls are of other functions: the callee's bytes are checked for
    // UTF-8 only when its name is one of them.
    const std::string_view name = callee_name(node, source, false);
    if (!name.empty()) {
      const auto hit = std::find(sink.functions.begin(), sink.functions.end(), name);
      if (hit != sink.functions.end() && !callee_name(node, source, true).empty()) {
        const bool unseen = std::find(sink.unseen_name_functions.begin(), sink.unseen_name_functions.end(), name) !=
                            sink.unseen_name_functions.end();
        scan_call(parent, source, *hit, unseen, sink.out, &sink.prefixes, &sink.leads);
      }
    }
  }
  if (at.roles == 0) {
    awaiting.pop_back();
    sink.leads.awaited_depth = awaiting.empty() ? 0 : awaiting.back().depth + 1;
    sink.leads.rewatch();
  }
}

namespace {

// A literal or a grouping just below the last keyword argument met: when it
// is that argument's value and stands for a literal, the literal is kept.
void read_keyword_value(TSNode node, std::string_view source, BuiltNameLeads& leads) {
  const TSNode keyword = leads.keyword;
  leads.keyword_depth = 0;
  if (!ts_node_eq(field_child(keyword, kValueField), node)) return;
  const TSNode value = ungrouped(node);
  const std::string_view literal = handed_name(value, source);
  if (literal.empty()) return;
  // The call whose list holds the keyword: the innermost open one, as
  // nothing between a keyword and its value opens a call.
  const auto& open = leads.open_calls;
  if (open.empty()) return;
  const TSNode call = open.back().call;
  leads.arguments.push_back(
      {call, value, literal, trim_unicode(node_text(source, field_child(keyword, kNameField))), leads.keyword_index});
}

}  // namespace

namespace {

void read_handed_argument_at(TSNode node, uint32_t roles, uint32_t depth, std::string_view source,
                             BuiltNameLeads& leads) {
  auto& open = leads.open_calls;
  while (!open.empty() && depth <= open.back().depth) open.pop_back();
  leads.argument_depth = open.empty() || open.back().list_depth == 0 ? 0 : open.back().list_depth + 1;
  bool argument = false;
  if (!open.empty()) {
    BuiltNameLeads::OpenCall& call = open.back();
    if (depth == call.depth + 1) {
      // The last list among the call's own children holds its arguments
      // (a parenthesised callee comes before them).
      if (roles & kArgumentsRole) {
        call.list_depth = depth;
        call.named = 0;
        leads.argument_depth = depth + 1;
      }
    } else {
      argument = call.list_depth != 0 && depth == call.list_depth + 1;
    }
  }
  if (roles & (kCallRole | kNamedCallRole)) {
    open.push_back({node, depth, 0, 0});
    leads.argument_depth = 0;
  }
  leads.call_depth = open.empty() ? 0 : open.back().depth;
  if (leads.keyword_depth != 0 && depth == leads.keyword_depth + 1 &&
      (roles & (kDynamicArgumentRole | kArgumentsRole)))
    read_keyword_value(node, source, leads);
  if (!argument || !ts_node_is_named(node) || ts_node_is_extra(node)) return;
  BuiltNameLeads::OpenCall& call = open.size() >= 2 && (roles & (kCallRole | kNamedCallRole)) ? open[open.size() - 2]
                                                                                              : open.back();
  const uint32_t index = call.named++;
  std::string_view keyword;
  TSNode value = node;
  if (roles & kKeywordArgumentRole) {
    // Most keyword arguments hand over no literal: the value is read when
    // the walk meets one below.
    leads.keyword = node;
    leads.keyword_depth = depth;
    leads.keyword_index = index;
    return;
  } else if (!(roles & (kDynamicArgumentRole | kArgumentsRole))) {
    return;  // most arguments are no literal
  }
  value = ungrouped(value);
  const std::string_view literal = handed_name(value, source);
  if (!literal.empty()) leads.arguments.push_back({call.call, value, literal, keyword, index});
}

}  // namespace

void read_handed_argument(TSNode node, uint32_t roles, uint32_t depth, std::string_view source,
                          BuiltNameLeads& leads) {
  read_handed_argument_at(node, roles, depth, source, leads);
  leads.rewatch();
}

namespace {

// Records `prefix`, the name built at `node`, once per file.
void add_built_name(TSNode node, std::string_view prefix, std::vector<DynamicNamePrefix>& prefixes,
                    BuiltNamesSeen& seen) {
  if (prefix.size() < kMinBuiltNamePrefix || !seen.prefixes.insert(prefix).second) return;
  DynamicNamePrefix p;
  p.prefix = std::string(prefix);
  p.line = node_line(node);
  p.byte = ts_node_start_byte(node);
  prefixes.push_back(std::move(p));
}

}  // namespace

void read_built_name(TSNode node, uint32_t roles, uint32_t depth, std::string_view source,
                     std::vector<DynamicNamePrefix>& prefixes, BuiltNamesSeen& seen) {
  if (seen.literal_depth != 0) {
    if (depth <= seen.literal_depth) {
      seen.literal_depth = 0;  // the walk left the literal: nothing is spliced into it
    } else if (depth == seen.literal_depth + 1 && (roles & kInterpolationRole) && ts_node_is_named(node)) {
      seen.literal_depth = 0;
      add_built_name(seen.literal, spliced_name_part(seen.literal, node, source, false), prefixes, seen);
    }
  }
  // A literal alone builds nothing; an interpolated one has a value spliced
  // in among its parts.
  if (!(roles & kJoinedNameRole) && !((roles & kDynamicArgumentRole) && ts_node_named_child_count(node) > 1)) return;
  // The joins of one chain (("a" + b) + c) all start where its leftmost
  // operand does, and the walk meets the outermost first: only that one
  // goes down the chain, so a chain of any length is read once.
  const uint32_t start = ts_node_start_byte(node);
  if (start == seen.last_chain) return;
  seen.last_chain = start;
  // Most joins are sums and comparisons of other things: look at the
  // leftmost operand before reading any field.
  TSNode left = node;
  while (plays(left, kJoinedNameRole)) {
    left = ungrouped(ts_node_child(left, 0));
    if (ts_node_is_null(left)) return;
    seen.last_chain = ts_node_start_byte(left);
  }
  if (!plays(left, kDynamicArgumentRole)) return;
  // A name handed to a look-up is recorded with it already: the walk met
  // the call first.
  for (; seen.read < prefixes.size(); ++seen.read)
    if (!prefixes[seen.read].function.empty()) seen.handed.insert(prefixes[seen.read].byte);
  if (seen.handed.contains(start)) return;
  if (!(roles & kJoinedNameRole)) {
    // A literal of pieces: read where its first spliced value is met.
    seen.literal = node;
    seen.literal_depth = depth;
    return;
  }
  add_built_name(node, built_name_prefix(node, source), prefixes, seen);
}

namespace {

// The definition around `node`; null when it stands in none.
TSNode definition_around(TSNode node) {
  TSNode def = ts_node_parent(node);
  while (!ts_node_is_null(def) && !plays(def, kDefinitionRole)) def = ts_node_parent(def);
  return def;
}

// The parameter of the definition `def` named `variable`, with its place in
// the list; none when it has no such parameter.
std::optional<std::pair<uint32_t, TSNode>> parameter_named(TSNode def, std::string_view variable,
                                                           std::string_view source) {
  TSNode parameters = field_child(def, kParametersField);
  if (ts_node_is_null(parameters)) return std::nullopt;
  uint32_t index = 0;
  for (TSNode p : ChildLister::list(parameters, false)) {
    if (!ts_node_is_named(p)) continue;
    // A parameter is its name, or holds it in its "name" field or as its
    // first plain name (a typed or defaulted parameter).
    TSNode named = p;
    if (!plain_name(named, source)) named = field_child(p, kNameField);
    if (!plain_name(named, source)) {
      named = TSNode{};
      for (TSNode part : ChildLister::list(p, false))
        if (plain_name(part, source)) {
          named = part;
          break;
        }
    }
    if (!ts_node_is_null(named) && trim_unicode(node_text(source, named)) == variable)
      return std::make_pair(index, p);
    ++index;
  }
  return std::nullopt;
}

// The function around `variable` when it names one of its parameters, as
// the builder of names led by it; `param` gets the parameter.
std::optional<NameBuilder> builder_of(TSNode variable_node, std::string_view after, std::string_view function,
                                      std::string_view source, TSNode* param) {
  const std::string_view variable = trim_unicode(node_text(source, variable_node));
  TSNode def = definition_around(variable_node);
  if (ts_node_is_null(def)) return std::nullopt;
  const std::string_view name = name_text(trim_unicode(node_text(source, field_child(def, kNameField))));
  if (name.empty()) return std::nullopt;
  auto found = parameter_named(def, variable, source);
  if (!found) return std::nullopt;
  if (param) *param = found->second;
  return NameBuilder{std::string(name), std::string(after), std::string(function), found->first,
                     std::string(variable)};
}

std::optional<NameBuilder> builder_of(const BuiltNameLeads::Led& led, std::string_view source, TSNode* param) {
  return builder_of(led.lead.variable, led.lead.after, led.function, source, param);
}

// The literal `arg` stands for: a whole literal of a few name characters,
// or a plain name the file binds to one.
std::string_view literal_of(TSNode arg, std::string_view source, std::span<const BuiltNameLeads::Constant> constants) {
  if (std::string_view literal = handed_name(arg, source); !literal.empty()) return literal;
  if (constants.empty() || !plain_name(arg, source)) return {};
  const std::string_view variable = trim_unicode(node_text(source, arg));
  for (const BuiltNameLeads::Constant& c : constants)
    if (c.variable == variable) return c.literal;
  return {};
}

// Whether a call names a receiver (`self.dispatch(...)`), whose place a
// method's own first parameter takes.
bool names_receiver(TSNode call, uint32_t roles, std::string_view source) {
  if (roles & kNamedCallRole) return !ts_node_is_null(field_child(call, kObjectField));
  return node_text(source, field_child(call, kFunctionField)).find('.') != std::string_view::npos;
}

// The called function's name (see `called_name`) and whether the call names
// a receiver: a callee in the "function" field is looked up once for both.
std::string_view called_name_and_receiver(TSNode call, uint32_t roles, std::string_view source, bool& receiver) {
  receiver = false;
  if (!(roles & kCallRole) || (roles & kNamedCallRole)) {
    const std::string_view name = called_name(call, roles, source);
    receiver = !name.empty() && names_receiver(call, roles, source);
    return name;
  }
  TSNode callee = field_child(call, kFunctionField);
  if (ts_node_is_null(callee)) return {};
  const std::string_view text = node_text(source, callee);
  const std::string_view name = trim_unicode(last_segment(text));
  receiver = !name.empty() && text.find('.') != std::string_view::npos;
  return name;
}

// Whether an argument in place `at`, or handed as `keyword`, fills the
// builder's parameter: by name, or in its place, or one before it when the
// call names a receiver.
bool fills(const NameBuilder& b, uint32_t at, std::string_view keyword, bool receiver) {
  if (!keyword.empty()) return keyword == b.parameter;
  return at == b.index || (receiver && b.index > 0 && at == b.index - 1);
}

// Calls `fn(place, keyword, value)` for each argument of a call's list, in
// order, until it returns false: its place among the named arguments, the
// parameter it is handed as (empty: in its place) and its value, ungrouped.
template <class Fn>
void for_each_argument(TSNode list, std::string_view source, Fn&& fn) {
  uint32_t at = 0;
  for (TSNode c : ChildLister::list(list, false)) {
    if (!ts_node_is_named(c) || ts_node_is_extra(c)) continue;
    std::string_view keyword;
    TSNode value = c;
    if (plays(c, kKeywordArgumentRole)) {
      keyword = trim_unicode(node_text(source, field_child(c, kNameField)));
      value = field_child(c, kValueField);
    }
    if (!fn(at++, keyword, ungrouped(value))) return;
  }
}

// The prefixes the literals handed to the file's own builders start, for
// the look-ups of those builders: the calls of a builder name are listed
// only when the file has a builder.
void add_literals_handed_to_builders(std::span<const NameBuilder> builders, std::span<const TSNode> calls,
                                     std::string_view source, std::span<const BuiltNameLeads::Constant> constants,
                                     std::vector<DynamicNamePrefix>& prefixes) {
  struct Handed {
    TSNode value;
    std::string_view literal, keyword;
    uint32_t at;
  };
  std::vector<Handed> handed;
  std::vector<TSNode> children;
  for (TSNode call : calls) {
    const uint32_t roles = pass_roles_of(call);
    const std::string_view name = called_name(call, roles, source);
    if (name.empty() ||
        std::none_of(builders.begin(), builders.end(), [&](const NameBuilder& b) { return b.name == name; }))
      continue;
    TSNode list = field_child(call, kArgumentsField);
    if (ts_node_is_null(list)) continue;
    handed.clear();
    for_each_argument(list, source, [&](uint32_t at, std::string_view keyword, TSNode value) {
      if (std::string_view literal = ts_node_is_null(value) ? std::string_view() : literal_of(value, source, constants);
          !literal.empty())
        handed.push_back({value, literal, keyword, at});
      return true;
    });
    const bool receiver = names_receiver(call, roles, source);
    for (const NameBuilder& b : builders) {
      if (b.name != name) continue;
      // The parameter's own place first: one before it only when that
      // place hands nothing.
      const Handed* chosen = nullptr;
      for (const Handed& h : handed)
        if (fills(b, h.at, h.keyword, false)) {
          chosen = &h;
          break;
        }
      if (chosen == nullptr)
        for (const Handed& h : handed)
          if (fills(b, h.at, h.keyword, receiver)) {
            chosen = &h;
            break;
          }
      if (chosen == nullptr) continue;
      DynamicNamePrefix p;
      p.prefix = std::string(chosen->literal).append(b.after);
      p.function = b.function;
      p.line = node_line(chosen->value);
      p.byte = ts_node_start_byte(chosen->value);
      prefixes.push_back(std::move(p));
    }
  }
}

// The prefix of a name the variable of `l` leads, which the file binds to
// the literal of `c`: the literal, then what is written after the variable.
void add_constant_lead(const BuiltNameLeads::Led& l, const BuiltNameLeads::Constant& c,
                       std::vector<DynamicNamePrefix>& prefixes) {
  DynamicNamePrefix p;
  p.prefix = std::string(c.literal).append(l.lead.after);
  p.function = std::string(l.function);
  p.line = node_line(l.lead.variable);
  p.byte = ts_node_start_byte(l.lead.variable);
  prefixes.push_back(std::move(p));
}

// A name a variable leads that the file binds to a literal starts with
// that literal, then what is written after the variable.
void add_constant_leads(std::span<const BuiltNameLeads::Led> led, std::span<const BuiltNameLeads::Constant> constants,
                        std::span<const BuiltNameLeads::Constant> member_constants, std::string_view source,
                        std::vector<DynamicNamePrefix>& prefixes) {
  if (constants.empty() && member_constants.empty()) return;
  for (const BuiltNameLeads::Led& l : led) {
    std::string_view variable = trim_unicode(node_text(source, l.lead.variable));
    // An object's own member (`self.PREFIX`) is what its class body, or a
    // method, binds to the member's name.
    const bool member = variable.find('.') != std::string_view::npos;
    if (member) variable = own_member(variable);
    if (variable.empty()) continue;
    for (const BuiltNameLeads::Constant& c : constants) {
      if (c.variable != variable) continue;
      add_constant_lead(l, c, prefixes);
    }
    if (!member) continue;
    for (const BuiltNameLeads::Constant& c : member_constants) {
      if (c.variable != variable) continue;
      add_constant_lead(l, c, prefixes);
    }
  }
}

// Where built names reach every file, the two halves of a constant one
// file binds and another's look-up reads (`from .names import PREFIX`,
// then `getattr(obj, PREFIX + name)`): a name led by a plain variable that
// the file neither binds to a literal nor takes as a parameter is kept as a
// builder without a name, its variable as the parameter; each literal the
// file binds outside every definition as a handed literal without a
// callee, its variable as the keyword. The digest of the run pairs them by
// the variable, as it pairs builders and the literals handed to them.
void add_unbound_leads(std::span<const BuiltNameLeads::Led> led, const BuiltNameLeads& leads, std::string_view source,
                       std::vector<NameBuilder>& builders, std::vector<HandedLiteral>& handed) {
  constexpr size_t kMaxLeads = 64;
  for (size_t i = 0; i < led.size() && i < kMaxLeads; ++i) {
    const BuiltNameLeads::Led& l = led[i];
    if (!plain_name(l.lead.variable, source)) continue;
    const std::string_view variable = trim_unicode(node_text(source, l.lead.variable));
    if (std::any_of(leads.constants.begin(), leads.constants.end(),
                    [&](const BuiltNameLeads::Constant& c) { return c.variable == variable; }))
      continue;
    TSNode def = definition_around(l.lead.variable);
    if (!ts_node_is_null(def) && parameter_named(def, variable, source)) continue;
    NameBuilder unbound{std::string(), std::string(l.lead.after), std::string(l.function), 0, std::string(variable)};
    if (std::find(builders.begin(), builders.end(), unbound) == builders.end()) builders.push_back(std::move(unbound));
  }
  for (const BuiltNameLeads::Constant& c : leads.constants)
    handed.push_back({std::string(), std::string(c.literal), 0, false, std::string(c.variable)});
}

// A function of the file that hands its own parameter on to the place of
// a builder's (`_relay(obj, name, prefix)` calling `_lookup(obj, name,
// prefix=prefix)`) builds the same names for its callers: it is a builder
// too, one step further and no more.
void add_relays(std::vector<NameBuilder>& builders, std::vector<TSNode>& params, size_t first,
                std::span<const TSNode> calls, std::string_view source) {
  const size_t direct = builders.size();
  for (TSNode call : calls) {
    const uint32_t roles = pass_roles_of(call);
    const std::string_view name = called_name(call, roles, source);
    if (name.empty()) continue;
    TSNode list = field_child(call, kArgumentsField);
    if (ts_node_is_null(list)) continue;
    const bool receiver = names_receiver(call, roles, source);
    for (size_t k = first; k < direct; ++k) {
      const NameBuilder b = builders[k];
      if (b.name != name) continue;
      for_each_argument(list, source, [&](uint32_t at, std::string_view keyword, TSNode value) {
        const bool fitting = fills(b, at, keyword, false) || (keyword.empty() && fills(b, at, keyword, receiver));
        if (!fitting || !plain_name(value, source)) return true;
        TSNode param{};
        std::optional<NameBuilder> relay = builder_of(value, b.after, b.function, source, &param);
        if (relay && relay->name != b.name &&
            std::find(builders.begin(), builders.end(), *relay) == builders.end()) {
          builders.push_back(std::move(*relay));
          params.push_back(param);
        }
        return false;
      });
    }
  }
}

// A builder's parameter that defaults to a literal (`prefix="_two_"`)
// starts the names of every call that leaves it out.
void add_default_literals(std::span<const NameBuilder> builders, std::span<const TSNode> params, size_t first,
                          std::string_view source, std::vector<DynamicNamePrefix>& prefixes) {
  for (size_t k = first; k < builders.size(); ++k) {
    TSNode value = field_child(params[k - first], kValueField);
    if (ts_node_is_null(value)) continue;
    const std::string_view literal = handed_name(value, source);
    if (literal.empty()) continue;
    DynamicNamePrefix p;
    p.prefix = std::string(literal).append(builders[k].after);
    p.function = builders[k].function;
    p.line = node_line(value);
    p.byte = ts_node_start_byte(value);
    prefixes.push_back(std::move(p));
  }
}

// The file's functions whose parameter leads a name they look up, and the
// prefixes the literals its calls hand them start (recorded here); with
// `handed`, every literal the walk met handed to a call, for builders of
// other files.
void add_handed_literals(std::span<const BuiltNameLeads::Led> led, const BuiltNameLeads& leads,
                         std::string_view source, std::vector<DynamicNamePrefix>& prefixes,
                         std::vector<NameBuilder>& builders, std::vector<HandedLiteral>* handed) {
  // Each lead is looked for among its ancestors: a file of many is read for
  // its first few (a helper builds names for many callers, not the reverse).
  constexpr size_t kMaxLeads = 64;
  const size_t first = builders.size();
  std::vector<TSNode> params;  // of the builders from `first` on
  for (size_t i = 0; i < led.size() && i < kMaxLeads; ++i) {
    TSNode param{};
    if (auto b = builder_of(led[i], source, &param); b && std::find(builders.begin(), builders.end(), *b) == builders.end()) {
      builders.push_back(std::move(*b));
      params.push_back(param);
    }
  }
  if (builders.size() != first) {
    add_relays(builders, params, first, leads.calls, source);
    add_default_literals(builders, params, first, source, prefixes);
  }
  add_constant_leads(led, leads.constants, leads.member_constants, source, prefixes);
  if (handed != nullptr) add_unbound_leads(led, leads, source, builders, *handed);
  if (!builders.empty()) add_literals_handed_to_builders(builders, leads.calls, source, leads.constants, prefixes);
  if (handed == nullptr) return;
  TSNode last{};
  std::string_view name;
  bool receiver = false;
  for (const BuiltNameLeads::Argument& a : leads.arguments) {
    if (!ts_node_eq(a.call, last)) {
      last = a.call;
      const uint32_t roles = pass_roles_of(a.call);
      name = called_name_and_receiver(a.call, roles, source, receiver);
    }
    if (!name.empty())
      handed->push_back({std::string(name), std::string(a.literal), a.index, receiver, std::string(a.keyword)});
  }
}

// The variables handed to a look-up, settled to the names the file binds
// them to: a prefix is recorded; a name led by a variable goes to `led`.
void settle_handed(const BuiltNameLeads& leads, std::vector<DynamicNamePrefix>& prefixes,
                   std::vector<BuiltNameLeads::Led>& led) {
  if (leads.handed.empty()) return;
  auto order = [](const BuiltNameLeads::Binding& a, const BuiltNameLeads::Binding& b) {
    return a.variable != b.variable ? a.variable < b.variable : a.prefix < b.prefix;
  };
  std::vector<BuiltNameLeads::Binding> bound = leads.bindings;
  std::sort(bound.begin(), bound.end(), order);
  bound.erase(std::unique(bound.begin(), bound.end(),
                          [](const auto& a, const auto& b) { return a.variable == b.variable && a.prefix == b.prefix; }),
              bound.end());
  for (const BuiltNameLeads::Handed& h : leads.handed) {
    auto first = std::lower_bound(bound.begin(), bound.end(), h.variable,
                                  [](const BuiltNameLeads::Binding& b, std::string_view v) { return b.variable < v; });
    bool settled = false;
    for (auto it = first; it != bound.end() && it->variable == h.variable; ++it) {
      if (it->prefix.empty()) {
        // A name led by a variable: any name here, and its callers' literals.
        led.push_back({it->lead, h.use.function});
        continue;
      }
      DynamicNamePrefix p = h.use;
      p.prefix = std::string(it->prefix);
      prefixes.push_back(std::move(p));
      settled = true;
    }
    if (!settled && h.any_name) prefixes.push_back(h.use);
  }
}

}  // namespace

void settle_built_names(const BuiltNameLeads& leads, std::string_view source, std::vector<DynamicNamePrefix>& prefixes,
                        std::vector<NameBuilder>& builders, std::vector<HandedLiteral>* handed) {
  const size_t before = prefixes.size();
  std::vector<BuiltNameLeads::Led> led;
  settle_handed(leads, prefixes, led);
  if (!leads.led.empty() || !led.empty() ||
      (handed != nullptr && (!leads.arguments.empty() || !leads.constants.empty()))) {
    led.insert(led.begin(), leads.led.begin(), leads.led.end());
    add_handed_literals(led, leads, source, prefixes, builders, handed);
  }
  if (prefixes.size() != before)
    std::stable_sort(prefixes.begin(), prefixes.end(),
                     [](const DynamicNamePrefix& a, const DynamicNamePrefix& b) { return a.byte < b.byte; });
}

void order_dynamic_uses(std::vector<DynamicUse>& out) {
  std::stable_sort(out.begin(), out.end(), [](const DynamicUse& a, const DynamicUse& b) {
    return a.byte != b.byte ? a.byte < b.byte : a.name < b.name;
  });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const DynamicUse& a, const DynamicUse& b) {
                          return a.byte == b.byte && a.name == b.name;
                        }),
            out.end());
}

}  // namespace vux
