// Framework detection: which rules apply to the analysed code at all.
//
// Every analysed file is looked at once; for each rule of the file's
// language, the file's imports, its path, the names it calls and the
// attributes of its callables decide whether the file uses the rule's
// framework. A rule detected in one file is matched against every file of
// its language: detection says whether a framework is in use, not where its
// handlers are.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/facts.h"
#include "core/framework_rules.h"
#include "core/graph.h"
#include "core/ids.h"

namespace vux {

struct FrameworkDetection {
  // (rule id, rule language) → files in which a rule of that pair was
  // detected; a user rule and a built-in rule of one pair share the count.
  std::map<std::pair<std::string, std::string>, uint32_t> detected;
  // language → analysed files of that language (with or without rules).
  std::map<std::string, uint32_t> files_per_language;
};

// Never fails. `rules` is the full rule list, user rules first. The path
// markers read each file's key below its input root (key_in_tree),
// so that the directories holding the tree detect nothing: a checkout under
// ~/app/controllers is no Rails application. With no roots, a file's path
// is read whole.
FrameworkDetection detect_frameworks(const Graph& graph, const std::vector<FileFacts>& facts,
                                     const std::vector<FrameworkRule>& rules, const InputRoots& roots);

bool is_rule_detected(const FrameworkDetection& detection, std::string_view id, std::string_view language);

// The texts under which an import target is looked up: the target (trimmed
// of white space and of quotes at either end), then its prefixes before
// every '.', '/', ':' or '\' and before every '@' that is not the first
// character. 'a.b/c' gives 'a.b/c', 'a', 'a.b'.
// Candidates longer than `longest` are left out: no marker could equal them,
// and a long target of many separators would otherwise be hashed once per
// separator.
std::vector<std::string_view> import_marker_candidates(std::string_view target,
                                                       size_t longest = std::string_view::npos);

// Whether the detect path `fragment` matches `path` (a '/'-separated text):
// a file fragment must end the path, a directory fragment (ending in '/')
// may occur anywhere, and both must start at a segment boundary. Only the
// first occurrence is examined.
bool detect_path_matches(std::string_view fragment, std::string_view path);

}  // namespace vux
