/*
 * Reads the parameters and type parameters of a callable out of a tree-sitter tree, steered by a
 * table of rules for the language. The constructor turns the kind and field names of the rules
 * into ids and a row lookup per grammar symbol, so reading a node costs an index and not string
 * compares. The list readers look up the row of each child, follow that row's paths to the name,
 * type, value or bounds, and append facts to the caller's CallableSignature. Bounds stated apart
 * from the list can be added by name afterwards. Readers are shared between threads through one
 * locked list, and their reading methods are const.
 */
#include "lang/kit/signature.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

namespace vux {

namespace {

// How many wrappers a name is looked for through: declarators nest as deep
// as the source writes them, and hostile source is never followed far.
constexpr int kMaxNameSteps = 32;

// The text between two byte offsets with white space collapsed; empty when
// it is no valid text.
std::string collapsed(const SourceText& text, uint32_t start, uint32_t end) {
  if (start >= end) return {};
  return collapse_white_space(text.text(start, end));
}

// Calls `visit` with each child of the node in the field, in order.
template <class Visit>
void for_each_in_field(TSNode node, TSFieldId field, Visit&& visit) {
  // A cursor is needed because ts_node_child_by_field_id gives only the first child of a field,
  // while a field such as the names in `a, b int` holds several. The cursor owns memory, so it
  // must reach the delete below on every path.
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      if (ts_tree_cursor_current_field_id(&cursor) == field) visit(ts_tree_cursor_current_node(&cursor));
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
}

}  // namespace

// The per-row vectors are filled in the order of the rule tables, so one index serves both the
// rule and its resolved ids. Keep the two in step when adding rows or skipping any.
SignatureReader::SignatureReader(const rules::SignatureRules& rules, const TSLanguage* language)
    : rules_(rules), language_(language) {
  symbols_.resize(ts_language_symbol_count(language));
  // Every symbol that shows a kind's name is that kind (aliases, and the
  // anonymous token of the same text, included).
  auto each_symbol = [&](std::string_view kind, auto&& set) {
    for (uint32_t s = 0; s < symbols_.size(); ++s) {
      const char* name = ts_language_symbol_name(language, static_cast<TSSymbol>(s));
      if (name != nullptr && kind == name) set(symbols_[s]);
    }
  };
  for (size_t i = 0; i < rules.parameters.size(); ++i) {
    const rules::ParameterRow& row = rules.parameters[i];
    each_symbol(row.kind, [&](SymbolInfo& info) {
      // Rows are stored as index + 1, so 0 means that the symbol has no row: the row at index 0 is
      // stored as 1 and read back as `row - 1`. When two rows give the same kind, the earlier one
      // wins.
      if (info.parameter == 0) info.parameter = static_cast<uint16_t>(i + 1);
    });
    parameters_.push_back(
        {resolve(row.name), resolve(row.type), resolve(row.value), each_name_field(row.each_name, row.name)});
  }
  for (size_t i = 0; i < rules.type_parameters.size(); ++i) {
    const rules::TypeParameterRow& row = rules.type_parameters[i];
    each_symbol(row.kind, [&](SymbolInfo& info) {
      if (info.type_parameter == 0) info.type_parameter = static_cast<uint16_t>(i + 1);
    });
    type_parameters_.push_back({resolve(row.name), resolve(row.bounds), each_name_field(row.each_name, row.name)});
  }
  for (size_t i = 0; i < rules.names.size(); ++i) {
    const rules::NameStep& step = rules.names[i];
    each_symbol(step.kind, [&](SymbolInfo& info) {
      if (info.name_step == 0) info.name_step = static_cast<uint16_t>(i + 1);
    });
    // Field ids of tree-sitter start at 1, so 0 is free to say that the step names no field, and
    // name_node then searches the children instead.
    name_step_fields_.push_back(step.field.empty() ? TSFieldId{0} : field_id(language, step.field));
  }
}

// Gives a field only when the name's path is exactly one field hop, since the further names are
// found by walking that same field of the same node. 0 switches the per-name loops off.
TSFieldId SignatureReader::each_name_field(bool each_name, const rules::Path& name) const {
  if (!each_name || name.count != 1 || name.hops[0].step != rules::Path::Step::Field) return 0;
  return field_id(language_, name.hops[0].what);
}

// Gives 0 when neither lookup knows the kind, which makes the resolved path lead nowhere.
uint16_t SignatureReader::kind_symbol(std::string_view kind) {
  // Named first: a kind in a path is a node of the grammar's, never a token.
  TSSymbol s = ts_language_symbol_for_name(language_, kind.data(), static_cast<uint32_t>(kind.size()), true);
  if (s == 0) s = ts_language_symbol_for_name(language_, kind.data(), static_cast<uint32_t>(kind.size()), false);
  return s;
}

SignatureReader::ResolvedPath SignatureReader::resolve(const rules::Path& path) {
  ResolvedPath out;
  out.set = path.set;
  out.count = path.count;
  for (uint8_t i = 0; i < path.count && i < 2; ++i) {
    const rules::Path::Hop& hop = path.hops[i];
    out.hops[i].step = hop.step;
    // The 1 of a Named hop is no id: that hop needs none, but reach gives up at id 0, so it must
    // hold something else.
    out.hops[i].id = hop.step == rules::Path::Step::Field  ? field_id(language_, hop.what)
                     : hop.step == rules::Path::Step::Named ? uint16_t{1}
                                                             : kind_symbol(hop.what);
  }
  return out;
}

bool SignatureReader::is(TSNode node, std::string_view kind) const {
  if (ts_node_is_null(node)) return false;
  const char* type = ts_node_type(node);
  return type != nullptr && kind == type;
}

// Works from the names in the rule itself, where the other overload compares resolved ids. An
// unset path leads to a null node, while a set path without hops leads to the node it started
// from.
TSNode SignatureReader::reach(const rules::Path& path, TSNode node) const {
  if (!path.set || ts_node_is_null(node)) return TSNode{};
  for (uint8_t i = 0; i < path.count && i < 2; ++i) {
    const rules::Path::Hop& hop = path.hops[i];
    if (hop.step == rules::Path::Step::Field) {
      node = ts_node_child_by_field_name(node, hop.what.data(), static_cast<uint32_t>(hop.what.size()));
    } else if (hop.step == rules::Path::Step::Named) {
      node = ts_node_named_child_count(node) > 0 ? ts_node_named_child(node, 0) : TSNode{};
    } else {
      // LastKind lets the walk go on after a match, so a later match replaces the earlier one; the
      // other kind step stops at its first.
      const bool last = hop.step == rules::Path::Step::LastKind;
      TSNode found{};
      for_each_child(node, [&](TSNode child) {
        if (!ts_node_is_named(child) || !is(child, hop.what)) return true;
        found = child;
        return last;
      });
      node = found;
    }
    if (ts_node_is_null(node)) return node;
  }
  return node;
}

// Walks down from a declarator to the node that is the name, through kinds that have a name step.
// A kind without one ends the walk with a null node. `as` takes the kind of each step that sets
// one, so the innermost wins, and it stays set even when no name is found.
TSNode SignatureReader::name_node(TSNode node, std::optional<ParameterKind>& as) const {
  // With steps for pointer declarators and identifiers, `**p` takes three rounds: two wrappers,
  // then the name. The limit counts the name as well, so it is found under 31 wrappers but not
  // under 32.
  for (int steps = 0; !ts_node_is_null(node) && steps < kMaxNameSteps; ++steps) {
    const TSSymbol symbol = ts_node_symbol(node);
    const uint16_t row = symbol < symbols_.size() ? symbols_[symbol].name_step : 0;
    if (row == 0) return TSNode{};
    const rules::NameStep& step = rules_.names[row - 1];
    if (step.as) as = step.as;
    if (step.is_name) return node;
    TSNode next{};
    if (const TSFieldId field = name_step_fields_[row - 1]; field != 0) next = ts_node_child_by_field_id(node, field);
    // Reached when the step has no field, and also when it has one that this node leaves out.
    if (ts_node_is_null(next))
      for (uint32_t i = 0, n = ts_node_named_child_count(node); i < n; ++i) {
        TSNode child = ts_node_named_child(node, i);
        const TSSymbol s = ts_node_symbol(child);
        // The first child the steps know: a declarator's attributes and
        // qualifiers are none of its name.
        if (s < symbols_.size() && symbols_[s].name_step != 0) {
          next = child;
          break;
        }
      }
    node = next;
  }
  return TSNode{};
}

TSNode SignatureReader::reach(const ResolvedPath& path, TSNode node) const {
  if (!path.set || ts_node_is_null(node)) return TSNode{};
  for (uint8_t i = 0; i < path.count && i < 2; ++i) {
    const Hop& hop = path.hops[i];
    // The grammar has no such field or kind, so no node can match.
    if (hop.id == 0) return TSNode{};
    if (hop.step == rules::Path::Step::Field) {
      node = ts_node_child_by_field_id(node, hop.id);
    } else if (hop.step == rules::Path::Step::Named) {
      node = ts_node_named_child_count(node) > 0 ? ts_node_named_child(node, 0) : TSNode{};
    } else {
      const bool last = hop.step == rules::Path::Step::LastKind;
      TSNode found{};
      for_each_child(node, [&](TSNode child) {
        if (ts_node_symbol(child) != hop.id || !ts_node_is_named(child)) return true;
        found = child;
        return last;
      });
      node = found;
    }
    if (ts_node_is_null(node)) return node;
  }
  return node;
}

// Appends at least one parameter whatever it finds, even one without a name or type;
// read_parameters relies on this when it takes the last element.
void SignatureReader::read_parameter(const SourceText& text, TSNode node, const rules::ParameterRow& row,
                                     const ParameterInfo& info, CallableSignature& out) const {
  ParameterFact p;
  p.kind = row.as;
  std::optional<ParameterKind> as;
  TSNode name = name_node(reach(info.name, node), as);
  // A kind found on the way to the name is more specific than the row's own and replaces it.
  if (as) p.kind = *as;
  if (!ts_node_is_null(name)) p.name = collapse_white_space(text.text(name));
  TSNode value = reach(info.value, node);
  p.has_default = row.optional || !ts_node_is_null(value);
  if (row.type.set) {
    TSNode type = reach(info.type, node);
    if (!ts_node_is_null(type)) p.type_text = collapse_white_space(text.text(type));
  } else if (rules_.type_around_name) {
    // The parameter's text up to its default, with its name taken out.
    uint32_t start = ts_node_start_byte(node), end = ts_node_end_byte(node);
    if (!ts_node_is_null(value)) {
      // The value node starts after the `=`, so the sign has to be cut off too. In `int n = 4` the
      // value starts at offset 8 and the last `=` before it is at 6, which leaves `int n `.
      // Without a sign the text ends where the value starts.
      end = ts_node_start_byte(value);
      const std::string_view before = text.text(start, end);
      const size_t sign = before.rfind('=');
      if (sign != std::string_view::npos) end = start + static_cast<uint32_t>(sign);
    }
    // A parameter without a name, or whose name lies outside the range left, takes the whole range
    // as its type.
    if (!ts_node_is_null(name) && ts_node_start_byte(name) >= start && ts_node_end_byte(name) <= end) {
      std::string around = collapsed(text, start, ts_node_start_byte(name));
      const std::string after = collapsed(text, ts_node_end_byte(name), end);
      if (!after.empty()) {
        // No space goes before `[` or `)`, so `char *argv[]` gives `char *[]` and `void
        // (*cb)(int)` gives `void (*)(int)`.
        if (!around.empty() && !after.starts_with('[') && !after.starts_with(')')) around += ' ';
        around += after;
      }
      p.type_text = collapse_white_space(around);
    } else {
      p.type_text = collapsed(text, start, end);
    }
  }
  // Runs before the copies per name are made, so what it changes in `p` carries over to each of
  // them.
  if (row.finish) row.finish(*this, text, node, p);
  if (info.each_name != 0 && !p.name.empty()) {
    // `a, b int`: the first name's parameter, then one like it per name.
    const size_t first = out.parameters.size();
    for_each_in_field(node, info.each_name, [&](TSNode child) {
      std::optional<ParameterKind> ignored;
      TSNode each = name_node(child, ignored);
      if (ts_node_is_null(each)) return;
      ParameterFact& q = out.parameters.emplace_back(p);
      q.name = collapse_white_space(text.text(each));
    });
    // Here `p` served only as the pattern for the copies: `a, b int` gives two parameters, not
    // three. It is appended itself only when no child of the field led to a name.
    if (out.parameters.size() > first) return;
  }
  out.parameters.push_back(std::move(p));
}

void SignatureReader::read_parameters(const SourceText& text, TSNode list, CallableSignature& out,
                                      uint8_t list_number) const {
  if (ts_node_is_null(list)) return;
  const size_t first = out.parameters.size();
  bool keyword_only = false;
  for_each_child(list, [&](TSNode child) {
    const TSSymbol symbol = ts_node_symbol(child);
    const uint16_t row = symbol < symbols_.size() ? symbols_[symbol].parameter : 0;
    if (row == 0) return true;
    const rules::ParameterRow& r = rules_.parameters[row - 1];
    // A marker adds no parameter but changes those after it: where a bare `*` is a marker, `a, *,
    // b` leaves `a` positional and makes `b` keyword-only.
    if (r.marker) {
      keyword_only = true;
      return true;
    }
    read_parameter(text, child, r, parameters_[row - 1], out);
    ParameterFact& p = out.parameters.back();
    p.list = list_number;
    if (keyword_only && p.kind == ParameterKind::Positional) p.kind = ParameterKind::KeywordOnly;
    // Set after the check above, so the variadic parameter does not affect itself, only what
    // follows it.
    if (p.kind == ParameterKind::Variadic && rules_.variadic_ends_positionals) keyword_only = true;
    return true;
  });
  // `(void)`: one parameter with a type and no name, which takes nothing.
  if (!rules_.void_type.empty() && out.parameters.size() == first + 1) {
    // Counting from `first` keeps parameters of earlier lists out of the test. `(void *p)` stays,
    // because it has a name.
    const ParameterFact& only = out.parameters.back();
    if (only.name.empty() && only.type_text == rules_.void_type && only.kind == ParameterKind::Positional)
      out.parameters.pop_back();
  }
  // Lets a callable known to take nothing be told from one whose list was missing or broken: an
  // empty list without errors sets the flag too. Only list 0 decides it.
  if (!ts_node_has_error(list) && list_number == 0) out.parameters_read = true;
}

// Unlike a parameter, a type parameter whose name is not found is dropped.
void SignatureReader::read_type_parameters(const SourceText& text, TSNode list, CallableSignature& out,
                                           bool of_owner) const {
  if (ts_node_is_null(list)) return;
  for_each_child(list, [&](TSNode child) {
    const TSSymbol symbol = ts_node_symbol(child);
    const uint16_t row = symbol < symbols_.size() ? symbols_[symbol].type_parameter : 0;
    if (row == 0) return true;
    const rules::TypeParameterRow& r = rules_.type_parameters[row - 1];
    const TypeParameterInfo& info = type_parameters_[row - 1];
    std::optional<ParameterKind> as;
    TSNode name = name_node(reach(info.name, child), as);
    if (ts_node_is_null(name)) return true;
    const size_t first = out.type_parameters.size();
    // The reference holds only until the next emplace_back, which may move the elements. The
    // copies for further names are therefore made from `like`, not from `t`.
    TypeParameterFact& t = out.type_parameters.emplace_back();
    t.name = collapse_white_space(text.text(name));
    t.of_owner = of_owner;
    if (r.bounds_follow_name) {
      const uint32_t after = ts_node_end_byte(name);
      // Each named child that starts at or after the end of the name is a bound of its own;
      // extras, such as comments, are passed over.
      for (uint32_t i = 0, n = ts_node_named_child_count(child); i < n; ++i) {
        const TSNode bound = ts_node_named_child(child, i);
        if (ts_node_start_byte(bound) < after || ts_node_is_extra(bound)) continue;
        if (std::string b = collapse_white_space(text.text(bound)); !b.empty()) t.bounds.push_back(std::move(b));
      }
      return true;
    }
    TSNode bounds = reach(info.bounds, child);
    // Without `bounds_each` the whole node is one bound, `A + B`; with it, each named child is
    // one, `A` and `B`.
    if (!ts_node_is_null(bounds) && !r.bounds_each) {
      if (std::string b = collapse_white_space(text.text(bounds)); !b.empty()) t.bounds.push_back(std::move(b));
    } else if (!ts_node_is_null(bounds)) {
      for (uint32_t i = 0, n = ts_node_named_child_count(bounds); i < n; ++i)
        if (std::string b = collapse_white_space(text.text(ts_node_named_child(bounds, i))); !b.empty())
          t.bounds.push_back(std::move(b));
    }
    if (info.each_name == 0) return true;
    // `[K, V comparable]`: one like the first per further name.
    const TypeParameterFact like = out.type_parameters[first];
    bool first_name = true;
    for_each_in_field(child, info.each_name, [&](TSNode each) {
      std::optional<ParameterKind> ignored;
      TSNode n = name_node(each, ignored);
      if (ts_node_is_null(n)) return;
      // The first name already has its entry from above. For `[K, V comparable]` the loop skips
      // `K` and adds `V` with the same bounds.
      if (first_name) {
        first_name = false;
        return;
      }
      TypeParameterFact& more = out.type_parameters.emplace_back(like);
      more.name = collapse_white_space(text.text(n));
    });
    return true;
  });
}

// Makes one reader per pair of rules and grammar and never drops it, so the reference stays good
// until static objects are destroyed at exit. Rules are matched by address, not content: a table
// must stay in place as long as readers are asked for.
const SignatureReader& signature_reader_for(const rules::SignatureRules& rules, const TSLanguage* language) {
  // Few languages, each read by many threads: a short list under a lock,
  // after a look without one at the last reader this thread used.
  thread_local const SignatureReader* last = nullptr;
  if (last != nullptr && &last->rules() == &rules && last->language() == language) return *last;
  static std::mutex mutex;
  // Held by pointer so that growth of the vector does not move the readers that callers and each
  // thread's `last` point to.
  static std::vector<std::unique_ptr<SignatureReader>> readers;
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& r : readers)
    if (&r->rules() == &rules && r->language() == language) return *(last = r.get());
  last = readers.emplace_back(std::make_unique<SignatureReader>(rules, language)).get();
  return *last;
}

// Adds a bound to the first type parameter of that name, creating the parameter if there is none.
// `of_owner` counts only for a new one; an existing entry keeps its flag. An empty bound still
// creates the parameter, and a repeated bound is added again.
void add_type_parameter_bound(CallableSignature& signature, std::string_view name, std::string_view bound,
                              bool of_owner) {
  if (name.empty()) return;
  auto it = std::find_if(signature.type_parameters.begin(), signature.type_parameters.end(),
                         [&](const TypeParameterFact& t) { return t.name == name; });
  if (it == signature.type_parameters.end()) {
    TypeParameterFact& t = signature.type_parameters.emplace_back();
    t.name.assign(name);
    t.of_owner = of_owner;
    // The emplace_back may have invalidated `it`, so it is set anew before the bound is added
    // through it.
    it = signature.type_parameters.end() - 1;
  }
  const std::string text = collapse_white_space(bound);
  if (!text.empty()) it->bounds.push_back(text);
}

}  // namespace vux
