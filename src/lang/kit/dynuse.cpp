#include "lang/kit/dynuse.h"

#include <algorithm>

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

// The called function's name, or empty when the node is no call. A call
// names its callee in the "function" field, or, in the grammars that say so
// (Java's method invocations), in the "name" field.
std::string_view called_name(TSNode node, uint32_t roles, std::string_view source) {
  TSNode callee;
  if (roles & kCallRole) {
    callee = child_by_field(node, "function");
  } else if (roles & kNamedCallRole) {
    callee = child_by_field(node, "name");
  } else {
    return {};
  }
  if (ts_node_is_null(callee)) return {};
  return trim_unicode(last_segment(node_text(source, callee)));
}

// The identifier-like value of a string argument, or empty.
std::string_view literal_value(std::string_view text) {
  text = trim_unicode(text);
  while (!text.empty() && (text.front() == '"' || text.front() == '\'' || text.front() == ':'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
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

bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }

// The name part a built name starts with, from the literal `text` that
// begins it: string prefix letters (f, r, b) and opening quotes dropped,
// closing quotes too when the literal is whole, cut at the first '%' of a
// %-format, then after its last '.'. Empty unless what is left starts like
// a name and holds only name characters.
std::string_view leading_name_part(std::string_view text, bool whole, bool percent) {
  text = trim_unicode(text);
  size_t quote = 0;
  while (quote < text.size() && quote < 3 && ((text[quote] | 0x20) >= 'a' && (text[quote] | 0x20) <= 'z')) ++quote;
  if (quote < text.size() && is_quote(text[quote])) text.remove_prefix(quote);
  while (!text.empty() && is_quote(text.front())) text.remove_prefix(1);
  if (whole)
    while (!text.empty() && is_quote(text.back())) text.remove_suffix(1);
  if (percent) text = text.substr(0, std::min(text.find('%'), text.size()));
  if (text.size() > kMaxValueBytes) return {};
  for (size_t i = 0; i < text.size();) {
    char32_t c = decode_utf8(text, i);
    if (!(c == '_' || c == '.' || is_alphanumeric_char(c))) return {};
  }
  text = text.substr(text.rfind('.') == std::string_view::npos ? 0 : text.rfind('.') + 1);
  if (text.empty()) return {};
  size_t i = 0;
  char32_t first = decode_utf8(text, i);
  return first == '_' || is_alphabetic_char(first) ? text : std::string_view();
}

// The literal a name built at run time starts with: the leftmost operand
// of a chain of '+' (or a '%' format), or the text of an interpolated
// string before its first spliced value. Empty for anything else, a whole
// literal included.
std::string_view built_name_prefix(TSNode arg, std::string_view source) {
  bool joined = false, percent = false;
  while (plays(arg, kJoinedNameRole)) {
    std::string_view op = trim_unicode(node_text(source, child_by_field(arg, "operator")));
    if (op != "+" && op != "%") return {};
    percent = op == "%";
    joined = true;
    arg = child_by_field(arg, "left");
    if (ts_node_is_null(arg)) return {};
  }
  if (!plays(arg, kDynamicArgumentRole)) return {};
  for (TSNode part : ChildLister::list(arg, true)) {
    if (!plays(part, kInterpolationRole)) continue;
    const uint32_t start = ts_node_start_byte(arg), cut = ts_node_start_byte(part);
    if (cut < start || cut > source.size()) return {};
    return leading_name_part(source.substr(start, cut - start), false, percent);
  }
  return joined ? leading_name_part(node_text(source, arg), true, percent) : std::string_view();
}

void scan_call(TSNode call, std::string_view source, std::string_view function,
               std::vector<DynamicUse>& out, std::vector<DynamicNamePrefix>* prefixes) {
  TSNode args = child_by_field(call, "arguments");
  if (ts_node_is_null(args)) return;
  TSNode before{};  // the named argument before the one at hand
  for (TSNode c : ChildLister::list(args, false)) {
    TSNode previous = before;
    if (ts_node_is_named(c)) before = c;
    if (prefixes != nullptr && ts_node_is_named(c)) {
      if (std::string_view prefix = built_name_prefix(c, source); !prefix.empty()) {
        DynamicNamePrefix p;
        p.prefix = std::string(prefix);
        p.function = std::string(function);
        if (!ts_node_is_null(previous)) p.receiver = std::string(trim_unicode(node_text(source, previous)));
        p.line = node_line(c);
        p.byte = ts_node_start_byte(c);
        prefixes->push_back(std::move(p));
        continue;
      }
    }
    if (!plays(c, kDynamicArgumentRole)) continue;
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

void append_dynamic_uses(TSNode node, uint32_t roles, std::string_view source,
                         std::span<const std::string_view> functions, std::vector<DynamicUse>& out,
                         std::vector<DynamicNamePrefix>* prefixes) {
  if (!(roles & (kCallRole | kNamedCallRole))) return;
  std::string_view name = called_name(node, roles, source);
  if (name.empty()) return;
  auto hit = std::find(functions.begin(), functions.end(), name);
  if (hit != functions.end()) scan_call(node, source, *hit, out, prefixes);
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
