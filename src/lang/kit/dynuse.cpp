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

void scan_call(TSNode call, std::string_view source, std::string_view function,
               std::vector<DynamicUse>& out) {
  TSNode args = child_by_field(call, "arguments");
  if (ts_node_is_null(args)) return;
  for (TSNode c : ChildLister::list(args, false)) {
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
                         std::span<const std::string_view> functions, std::vector<DynamicUse>& out) {
  if (!(roles & (kCallRole | kNamedCallRole))) return;
  std::string_view name = called_name(node, roles, source);
  if (name.empty()) return;
  auto hit = std::find(functions.begin(), functions.end(), name);
  if (hit != functions.end()) scan_call(node, source, *hit, out);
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
