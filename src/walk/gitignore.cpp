/*
 * Compiles the text of one ignore file into patterns and finds which of them decides a path.
 * `parse` numbers the usable patterns in file order and files each number either in a hash map,
 * for wildcard-free ones, or in a `ScanIndex` under its longest literal run. `matched` takes the
 * best number from the hash maps as a floor, then tries the scanned candidates above it from the
 * highest down. A higher number stands for a later line, and the later line wins.
 */
#include "walk/gitignore.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace vux {

namespace {

// Trailing spaces go unless escaped with a backslash; an escaped character
// of any kind ends the run of spaces before it.
std::string_view trim_trailing_spaces(std::string_view line) {
  size_t keep = line.size();
  bool in_spaces = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ') {
      if (!in_spaces) keep = i;
      in_spaces = true;
    } else if (c == '\\') {
      ++i;
      in_spaces = false;
    } else {
      in_spaces = false;
    }
  }
  return in_spaces ? line.substr(0, keep) : line;
}

}  // namespace

IgnoreFile IgnoreFile::parse(std::string_view text, std::vector<std::string>* problems) {
  IgnoreFile file;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t start = 0;
  uint32_t line_no = 0;
  while (start < text.size()) {
    ++line_no;
    size_t feed = text.find('\n', start);
    size_t end = feed == std::string_view::npos ? text.size() : feed;
    std::string_view line = text.substr(start, end - start);
    start = feed == std::string_view::npos ? text.size() : feed + 1;

    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    line = trim_trailing_spaces(line);

    bool negated = false, dir_only = false, anchored = false;
    if (!line.empty() && line.front() == '!') {
      negated = true;
      line.remove_prefix(1);
    }
    if (!line.empty() && line.back() == '/') {
      dir_only = true;
      line.remove_suffix(1);
    }
    if (!line.empty() && line.front() == '/') {
      anchored = true;
      line.remove_prefix(1);
    } else {
      anchored = line.find('/') != std::string_view::npos;
    }
    if (line.empty()) continue;

    auto glob = Glob::compile(line);
    if (!glob) {
      if (problems)
        problems->push_back("line " + std::to_string(line_no) + ": " + glob.error().message());
      continue;
    }
    Pattern p{std::move(*glob), negated, dir_only, anchored};
    // Counts compiled patterns, not lines. Numbers only grow, so the lists they are appended to
    // are ascending, which `best_literal` and `matched` rely on.
    uint32_t index = static_cast<uint32_t>(file.patterns_.size());
    if (p.glob.is_literal())
      (p.anchored ? file.path_literals_ : file.name_literals_)[p.glob.literal()].push_back(index);
    else
      (p.anchored ? file.path_scan_ : file.name_scan_).add(p.glob, index);
    file.patterns_.push_back(std::move(p));
  }
  file.name_scan_.sieve.seal();
  file.path_scan_.sieve.seal();
  return file;
}

void IgnoreFile::ScanIndex::add(const Glob& glob, uint32_t index) {
  const std::string key = glob.longest_literal();
  // A path without the key cannot match, as with ".o" for "*.o"; "*" has no literal text to look
  // for and goes to `always`.
  if (key.empty())
    always.push_back(index);
  else
    sieve.add(key, index);
}

bool IgnoreFile::applies(const Pattern& p, std::string_view path, std::string_view name, bool is_dir,
                         bool anchored_ok) const {
  if (p.dir_only && !is_dir) return false;
  if (p.anchored) return anchored_ok && p.glob.matches(path);
  return p.glob.matches(name);
}

int64_t IgnoreFile::best_literal(const std::vector<uint32_t>* candidates, bool is_dir) const {
  if (!candidates) return -1;
  // The hash lookup has already matched the text, so only `dir_only` can still rule a pattern out.
  // -1 lies below every index and so loses in std::max.
  for (auto it = candidates->rbegin(); it != candidates->rend(); ++it)
    if (!patterns_[*it].dir_only || is_dir) return *it;
  return -1;
}

namespace {
thread_local uint64_t patterns_tried = 0;
}  // namespace

uint64_t ignore_patterns_tried() { return patterns_tried; }

IgnoreMatch IgnoreFile::matched(std::string_view path, bool is_dir, bool anchored_ok) const {
  if (patterns_.empty()) return IgnoreMatch::None;
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);

  int64_t best = -1;
  if (auto it = name_literals_.find(name); it != name_literals_.end())
    best = std::max(best, best_literal(&it->second, is_dir));
  if (anchored_ok) {
    if (auto it = path_literals_.find(path); it != path_literals_.end())
      best = std::max(best, best_literal(&it->second, is_dir));
  }
  // Later patterns win: the candidates are tried from the highest index
  // down, stopping at the first that applies or once below what a literal
  // decided.
  std::vector<uint32_t> candidates;
  auto gather = [&](const ScanIndex& scan, std::string_view target) {
    for (auto it = scan.always.rbegin(); it != scan.always.rend() && static_cast<int64_t>(*it) > best; ++it)
      candidates.push_back(*it);
    scan.sieve.collect(target, candidates);
  };
  gather(name_scan_, name);
  if (anchored_ok) gather(path_scan_, path);
  // The lists arrive mixed, so they are sorted before the scan. For "keep.log" with 0 "*.log", 1
  // "!keep.log" and 2 "keep.*", the literal sets `best` to 1, then 2 is tried and ignores the
  // path; without pattern 2 the loop stops at 0 and the path is re-included.
  std::sort(candidates.begin(), candidates.end(), std::greater<>());
  for (uint32_t index : candidates) {
    if (static_cast<int64_t>(index) <= best) break;
    ++patterns_tried;
    if (applies(patterns_[index], path, name, is_dir, anchored_ok)) {
      best = index;
      break;
    }
  }
  if (best < 0) return IgnoreMatch::None;
  return patterns_[static_cast<size_t>(best)].negated ? IgnoreMatch::Whitelist : IgnoreMatch::Ignore;
}

}  // namespace vux
