// The registrar names of the built-in framework rules (core/framework_rules.h):
// the names of the calls that hand a handler to a framework. Registration
// capture builds its lookup sets from these; nothing here knows how capture
// matches them.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace vux {

// One built-in rule's language id and its registrar names, as written.
struct BuiltinRegistrarRow {
  std::string_view language;
  std::span<const std::string_view> registrars;
};

// Every built-in rule that lists registrars, in rule-table order. Built once
// on first use and only read afterwards; the texts are static.
std::span<const BuiltinRegistrarRow> builtin_registrar_rows();

// The registrar names of all built-in rules as one list, sorted by their
// ASCII-lowercased bytes (a proper prefix first), keeping only the first of
// each run of names that differ only in ASCII case. Built once on first use.
const std::vector<std::string_view>& registration_call_names();

// The collapsing behind registration_call_names, over any list of names.
std::vector<std::string_view> collapse_registrar_names(std::vector<std::string_view> names);

// Orders two texts by their ASCII-lowercased bytes, a proper prefix first.
bool compare_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace vux
