#include "core/builtin_registrars.h"

#include <algorithm>

#include "core/fork_guard.h"
#include "core/framework_rules.h"

namespace vux {

namespace {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// The registrar names of every row, as views of the table's own texts
// (which live as long as the process), and the rows over them.
struct RegistrarRows {
  std::vector<std::vector<std::string_view>> names;
  std::vector<BuiltinRegistrarRow> rows;
};

const RegistrarRows& registrar_rows() {
  static BuiltOnce<const RegistrarRows> built;
  return built.get([] {
    RegistrarRows out;
    for (const auto& row : builtin_framework_table()) {
      if (row.rule.registrars.empty()) continue;
      out.names.emplace_back(row.rule.registrars.begin(), row.rule.registrars.end());
    }
    size_t i = 0;
    for (const auto& row : builtin_framework_table()) {
      if (row.rule.registrars.empty()) continue;
      out.rows.push_back({row.rule.language, out.names[i++]});
    }
    return out;
  });
}

}  // namespace

std::span<const BuiltinRegistrarRow> builtin_registrar_rows() { return registrar_rows().rows; }

bool compare_ignore_ascii_case(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char x = ascii_lower(a[i]), y = ascii_lower(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

std::vector<std::string_view> collapse_registrar_names(std::vector<std::string_view> names) {
  // Stable, so that of names equal but for case the one met first in the
  // table is the one kept.
  std::stable_sort(names.begin(), names.end(), compare_ignore_ascii_case);
  std::vector<std::string_view> out;
  for (std::string_view name : names)
    if (out.empty() || !equal_ignore_ascii_case(out.back(), name)) out.push_back(name);
  return out;
}

const std::vector<std::string_view>& registration_call_names() {
  static BuiltOnce<const std::vector<std::string_view>> names;
  return names.get([] {
    std::vector<std::string_view> all;
    for (const auto& row : builtin_registrar_rows())
      all.insert(all.end(), row.registrars.begin(), row.registrars.end());
    return collapse_registrar_names(std::move(all));
  });
}

}  // namespace vux
