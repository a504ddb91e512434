// One compiled ignore file of gitignore syntax.
//
// Paths are matched relative to the directory that the file's patterns are
// relative to, with "/" between components and no leading "/". The last
// pattern that matches decides; a negated ("!") pattern that decides
// re-includes the path.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ordered_map.h"
#include "walk/glob.h"
#include "walk/literal_sieve.h"

namespace vux {

enum class IgnoreMatch : uint8_t {
  None,       // no pattern of this file speaks about the path
  Ignore,     // the deciding pattern excludes it
  Whitelist,  // the deciding pattern is negated and re-includes it
};

// The patterns this thread's ignore files have tried on a path (those the
// literal index could not rule out): the work of deciding a path, kept so
// that tests can tell it from a pass over every pattern without a clock.
uint64_t ignore_patterns_tried();

class IgnoreFile {
 public:
  // Compiles the lines of one file. Blank lines and "#" comments are
  // skipped; a line whose glob is malformed is skipped too and described in
  // `problems` ("line {}: {}") when that is given.
  static IgnoreFile parse(std::string_view text, std::vector<std::string>* problems = nullptr);

  bool empty() const { return patterns_.empty(); }
  size_t size() const { return patterns_.size(); }

  // `anchored_ok` false: the path's position relative to the file's
  // directory is unknown, so only patterns without a "/" (which match the
  // final name at any depth) can apply.
  IgnoreMatch matched(std::string_view relative_path, bool is_dir, bool anchored_ok = true) const;

 private:
  struct Pattern {
    Glob glob;
    bool negated;
    bool dir_only;
    bool anchored;  // matched against the whole relative path, else the final name
  };

  bool applies(const Pattern& p, std::string_view path, std::string_view name, bool is_dir,
               bool anchored_ok) const;
  // The highest index among `candidates` whose pattern applies, or -1.
  int64_t best_literal(const std::vector<uint32_t>* candidates, bool is_dir) const;

  std::vector<Pattern> patterns_;
  // Wildcard-free patterns are found by hash lookup (final name for
  // unanchored ones, whole path for anchored ones); the rest are scanned.
  using LiteralIndex = std::unordered_map<std::string, std::vector<uint32_t>, StringHash, StringEq>;
  LiteralIndex name_literals_;
  LiteralIndex path_literals_;
  // Patterns with wildcards, per target (final name or whole path). Each is
  // filed in the sieve under its longest literal run, so that a path is
  // tried only against the patterns whose run it holds; patterns without
  // any literal text are tried always.
  struct ScanIndex {
    LiteralSieve sieve;
    std::vector<uint32_t> always;  // ascending
    void add(const Glob& glob, uint32_t index);
  };
  ScanIndex name_scan_;
  ScanIndex path_scan_;
};

}  // namespace vux
