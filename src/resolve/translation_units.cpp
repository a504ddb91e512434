#include "resolve/translation_units.h"

#include <algorithm>
#include <limits>

namespace vux {

TranslationUnits::TranslationUnits(const std::vector<uint64_t>& files, const IncludesOf& includes, uint8_t depth) {
  const size_t n = files.size();
  slot_.reserve(n);
  for (size_t i = 0; i < n; ++i) slot_.try_emplace(files[i], static_cast<uint32_t>(i));
  std::vector<std::vector<uint32_t>> edges(n);
  std::vector<bool> included(n, false);
  for (size_t i = 0; i < n; ++i) {
    std::vector<uint32_t>& out = edges[i];
    includes(i, out);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    std::erase_if(out, [&](uint32_t j) { return j == i || j >= n; });
    for (uint32_t j : out) included[j] = true;
  }
  units_.assign(n, {});
  // Each unit is walked breadth first from the file it is compiled from,
  // each file once per unit (the stamp names the unit that saw it last).
  constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  std::vector<uint32_t> stamp(n, kNone);
  std::vector<uint32_t> level, next;
  auto walk = [&](uint32_t root) {
    stamp[root] = root;
    units_[root].push_back(root);
    level.assign(1, root);
    for (uint8_t d = 0; d < depth && !level.empty(); ++d) {
      next.clear();
      for (uint32_t x : level)
        for (uint32_t y : edges[x])
          if (stamp[y] != root) {
            stamp[y] = root;
            units_[y].push_back(root);
            next.push_back(y);
          }
      level.swap(next);
    }
  };
  for (uint32_t i = 0; i < n; ++i)
    if (!included[i]) walk(i);
  // Files that only include each other, or that lie deeper than the walk
  // goes below every file that includes them, are compiled from themselves.
  for (uint32_t i = 0; i < n; ++i)
    if (units_[i].empty()) walk(i);
  for (std::vector<uint32_t>& u : units_) std::sort(u.begin(), u.end());
}

bool TranslationUnits::shared(uint64_t a, uint64_t b) const {
  if (a == b) return true;
  const auto sa = slot_.find(a), sb = slot_.find(b);
  if (sa == slot_.end() || sb == slot_.end()) return false;
  const std::vector<uint32_t>* small = &units_[sa->second];
  const std::vector<uint32_t>* large = &units_[sb->second];
  if (small->size() > large->size()) std::swap(small, large);
  return std::any_of(small->begin(), small->end(),
                     [&](uint32_t u) { return std::binary_search(large->begin(), large->end(), u); });
}

size_t TranslationUnits::units_of(uint64_t file) const {
  const auto s = slot_.find(file);
  return s == slot_.end() ? 0 : units_[s->second].size();
}

bool TranslationUnits::joined(uint64_t file) const {
  const auto s = slot_.find(file);
  if (s == slot_.end()) return false;
  const std::vector<uint32_t>& u = units_[s->second];
  return u.size() > 1 || (u.size() == 1 && u.front() != s->second);
}

}  // namespace vux
