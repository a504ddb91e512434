#include "resolve/frameworks/detect.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/ids.h"
#include "core/names.h"
#include "resolve/frameworks/match_index.h"

namespace vux {

namespace {

// What detection needs of one rule, worked out once per call.
struct RuleFacts {
  size_t position;
  const FrameworkRule* rule;
  const std::vector<std::string>* detect_calls;  // the built-in row's, or null
  bool markerless;
};

bool attribute_names(const FrameworkRule& rule, std::string_view attribute) {
  std::string_view n = normalize_attribute(attribute);
  size_t cut = n.find_last_of(".:");
  std::string_view s = cut == std::string_view::npos ? n : n.substr(cut + 1);
  for (const std::string& a : rule.attributes)
    if (equals_ignore_ascii_case(n, a) || equals_ignore_ascii_case(s, a)) return true;
  return false;
}

bool declares_public_function(const FileFacts& f) {
  return std::any_of(f.callables.begin(), f.callables.end(), [](const CallableFact& c) {
    return equals_ignore_ascii_case(c.visibility, "public") || equals_ignore_ascii_case(c.visibility, "external");
  });
}

}  // namespace

std::vector<std::string_view> import_marker_candidates(std::string_view target, size_t longest) {
  std::string_view t = trim_unicode(target);
  while (!t.empty() && (t.front() == '"' || t.front() == '\'')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == '"' || t.back() == '\'')) t.remove_suffix(1);
  std::vector<std::string_view> out;
  if (t.size() <= longest) out.push_back(t);
  // Prefixes only grow: none past the longest marker can be one.
  for (size_t i = 0; i < t.size() && i <= longest; ++i) {
    char c = t[i];
    if (c == '.' || c == '/' || c == ':' || c == '\\' || (c == '@' && i > 0)) out.push_back(t.substr(0, i));
  }
  return out;
}

bool detect_path_matches(std::string_view fragment, std::string_view path) {
  std::string_view q = fragment;
  while (!q.empty() && q.back() == '/') q.remove_suffix(1);
  size_t i = path.find(q);
  if (i == std::string_view::npos) return false;
  const bool at_boundary = i == 0 || path[i - 1] == '/';
  if (i + q.size() == path.size()) return at_boundary;
  return !fragment.empty() && fragment.back() == '/' && at_boundary;
}

FrameworkDetection detect_frameworks(const Graph& graph, const std::vector<FileFacts>& facts,
                                     const std::vector<FrameworkRule>& rules, const InputRoots& roots) {
  FrameworkDetection out;

  // The working indexes: rules by language, (language, marker) → rules, and
  // the attributes of every file that a markerless rule will look at.
  std::unordered_map<std::string_view, std::vector<RuleFacts>> by_language;
  std::unordered_map<TextPair, std::vector<size_t>, TextPairHash> markers;
  std::unordered_set<std::string_view> markerless_languages;
  size_t longest_marker = 0;
  for (size_t pos = 0; pos < rules.size(); ++pos) {
    const FrameworkRule& r = rules[pos];
    const BuiltinFrameworkRule* row = find_builtin_rule(r.id, r.language);
    const std::vector<std::string>* calls = row && !row->detect_calls.empty() ? &row->detect_calls : nullptr;
    const bool markerless = r.detect.empty() && r.detect_paths.empty() && calls == nullptr;
    by_language[r.language].push_back(RuleFacts{pos, &r, calls, markerless});
    if (markerless) markerless_languages.insert(r.language);
    for (const std::string& m : r.detect) {
      markers[TextPair{r.language, m}].push_back(pos);
      longest_marker = std::max(longest_marker, m.size());
    }
  }
  std::unordered_map<uint64_t, std::vector<const std::vector<std::string>*>> attributes_by_file;
  if (!markerless_languages.empty()) {
    for (const auto& [id, node] : graph.callables)
      if (!node.attributes.empty() && markerless_languages.contains(node.language))
        attributes_by_file[node.file.value].push_back(&node.attributes);
  }

  std::unordered_set<uint64_t> keys_with_facts;
  keys_with_facts.reserve(facts.size());
  std::vector<size_t> import_hits;
  std::unordered_set<std::string_view> call_names;
  std::vector<std::string_view> counted_ids;  // of the file's language, so the id is the whole key
  for (const FileFacts& f : facts) {
    keys_with_facts.insert(f.file_key);
    ++out.files_per_language[f.language];
    auto rules_here = by_language.find(f.language);
    if (rules_here == by_language.end()) continue;

    // The path as the path markers see it: the file's key below its input
    // root (valid UTF-8) with '/' separators, made only for a rule that has
    // them.
    std::optional<std::string> path;
    auto marked_path = [&]() -> std::string_view {
      if (!path) {
        path = key_in_tree(f.path, &roots);
        std::replace(path->begin(), path->end(), '\\', '/');
      }
      return *path;
    };

    import_hits.clear();
    for (const ImportRecord& imp : f.imports) {
      for (std::string_view candidate : import_marker_candidates(imp.target, longest_marker)) {
        auto hit = markers.find(TextPair{f.language, candidate});
        if (hit != markers.end()) import_hits.insert(import_hits.end(), hit->second.begin(), hit->second.end());
      }
    }

    // The names the file calls, gathered only for a rule that asks.
    bool have_call_names = false;
    auto calls_any = [&](const std::vector<std::string>& names) {
      if (!have_call_names) {
        call_names.clear();
        for (const CallSite& s : f.calls)
          if (!s.is_value_ref() && !s.is_string_ref()) call_names.insert(s.name);
        have_call_names = true;
      }
      return std::any_of(names.begin(), names.end(),
                         [&](const std::string& n) { return call_names.contains(n); });
    };

    counted_ids.clear();
    for (const RuleFacts& rf : rules_here->second) {
      const FrameworkRule& r = *rf.rule;
      bool applies = std::find(import_hits.begin(), import_hits.end(), rf.position) != import_hits.end();
      if (!applies)
        applies = std::any_of(r.detect_paths.begin(), r.detect_paths.end(),
                              [&](const std::string& p) { return detect_path_matches(p, marked_path()); });
      if (!applies && rf.detect_calls) applies = calls_any(*rf.detect_calls);
      if (!applies && rf.markerless) {
        if (auto attrs = attributes_by_file.find(f.file_key); attrs != attributes_by_file.end()) {
          for (const auto* list : attrs->second) {
            applies = std::any_of(list->begin(), list->end(),
                                  [&](const std::string& a) { return attribute_names(r, a); });
            if (applies) break;
          }
        }
        if (!applies && is_solidity_public_rule(r.id, r.language)) applies = declares_public_function(f);
      }
      // A user rule that repeats a built-in row's id shares its key, and a
      // file counts once under a key however many of its rules apply.
      if (applies && std::find(counted_ids.begin(), counted_ids.end(), r.id) == counted_ids.end()) {
        counted_ids.push_back(r.id);
        ++out.detected[{r.id, r.language}];
      }
    }
  }

  // A file the graph holds without facts still counts for its language;
  // the files the run synthesizes are no analysed language.
  for (const auto& [id, file] : graph.files)
    if (!keys_with_facts.contains(id.value) && file.parse_status != "synthetic")
      ++out.files_per_language[file.language];
  return out;
}

bool is_rule_detected(const FrameworkDetection& detection, std::string_view id, std::string_view language) {
  return detection.detected.contains({std::string(id), std::string(language)});
}

}  // namespace vux
