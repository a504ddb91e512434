#include "driver/rollup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "core/fork_guard.h"
#include "core/names.h"

namespace vux {

namespace {

// Length of a White_Space character starting at `i` (0 when none). Only
// these code points count; everything else, invalid bytes included, is
// part of a word.
size_t white_space_at(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20 ? 1 : 0;
  auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  if (c == 0xC2) return at(1) == 0x85 || at(1) == 0xA0 ? 2 : 0;
  if (c == 0xE1) return at(1) == 0x9A && at(2) == 0x80 ? 3 : 0;
  if (c == 0xE2) {
    unsigned char b1 = at(1), b2 = at(2);
    if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
    if (b1 == 0x81 && b2 == 0x9F) return 3;
    return 0;
  }
  if (c == 0xE3) return at(1) == 0x80 && at(2) == 0x80 ? 3 : 0;
  return 0;
}

// D without its last component; a root or an empty path has none, a single
// relative component has the empty path.
std::optional<std::string> lexical_parent(std::string_view dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  if (dir.empty() || dir == "/") return std::nullopt;
  size_t slash = dir.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  std::string_view parent = dir.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return std::string("/");
  return std::string(parent);
}

constexpr std::string_view kPackageMarkers[] = {
    "Cargo.toml",   "package.json",     "go.mod",        "pyproject.toml", "setup.py",
    "pom.xml",      "build.gradle",     "build.gradle.kts", "composer.json", "Gemfile",
    "mix.exs",      "pubspec.yaml",     "CMakeLists.txt", "*.csproj"};

std::string join_path(const std::string& dir, std::string_view name) {
  if (dir.empty() || dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

bool is_method_like(CallableKind k) {
  return k == CallableKind::Method || k == CallableKind::Constructor || k == CallableKind::Destructor ||
         k == CallableKind::Property;
}

uint32_t saturating_add(uint32_t a, uint32_t b) {
  uint64_t sum = uint64_t{a} + b;
  return sum > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                     : static_cast<uint32_t>(sum);
}

}  // namespace

uint64_t estimate_tokens(std::string_view text) {
  uint64_t words = 0;
  bool in_word = false;
  for (size_t i = 0; i < text.size();) {
    size_t ws = white_space_at(text, i);
    if (ws) {
      in_word = false;
      i += ws;
    } else {
      if (!in_word) ++words;
      in_word = true;
      ++i;
    }
  }
  uint64_t bytes = text.size();
  return std::max(5 * words / 2, 5 * bytes / 9);
}

std::optional<std::pair<std::string_view, std::string_view>> split_qualified_tail(std::string_view name) {
  long depth = 0;
  for (size_t k = name.size(); k-- > 0;) {
    char c = name[k];
    if (c == '>') ++depth;
    else if (c == '<') --depth;
    if (depth > 0) continue;
    if (c == '.') return std::make_pair(name.substr(0, k), name.substr(k + 1));
    if (c == ':' && k > 0 && name[k - 1] == ':') return std::make_pair(name.substr(0, k - 1), name.substr(k + 1));
  }
  return std::nullopt;
}

namespace {

// A qualifier H as a key: its last segment, type arguments dropped, under
// the rest of H; joined with `join`, or with H's own separator when `join`
// is empty.
std::string qualifier_key(std::string_view h, std::string_view join) {
  auto split = split_qualified_tail(h);
  if (!split) return std::string(last_scoped_segment(strip_type_args(h)));
  std::string_view owner = last_scoped_segment(strip_type_args(split->second));
  std::string key(split->first);
  if (!owner.empty()) {
    if (join.empty()) {
      size_t at = split->first.size();
      join = h.substr(at, static_cast<size_t>(split->second.data() - h.data()) - at);
    }
    key += join;
    key += owner;
  }
  return key;
}

}  // namespace

std::string type_group_name(std::string_view q) {
  auto first = split_qualified_tail(q);
  if (!first) return std::string(q);
  return qualifier_key(first->first, "::");
}

std::string module_group_name(std::string_view q, CallableKind kind) {
  auto first = split_qualified_tail(q);
  if (!first) return std::string(q);
  if (!is_method_like(kind)) return qualifier_key(first->first, {});
  // A method's module holds its type: the type key without its owner, so
  // that a.b.C.m keys as a.b, as the function a.b.f does.
  std::string t = qualifier_key(first->first, "::");
  auto split = split_qualified_tail(t);
  return split ? std::string(split->first) : t;
}

bool has_package_marker(const std::string& dir) {
  for (std::string_view marker : kPackageMarkers) {
    if (marker.starts_with("*.")) {
      std::string_view ext = marker.substr(2);
      DIR* d = ::opendir(dir.c_str());
      if (!d) continue;
      bool found = false;
      while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        size_t dot = name.rfind('.');
        if (dot == std::string_view::npos || dot == 0) continue;
        if (name.substr(dot + 1) == ext) {
          found = true;
          break;
        }
      }
      ::closedir(d);
      if (found) return true;
    } else {
      struct stat st;
      if (::stat(join_path(dir, marker).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
    }
  }
  return false;
}

std::optional<std::string> package_root_of(const std::string& dir, PackageRootMemo& memo) {
  // Upwards without recursion: the directories passed on the way all get
  // the answer that ends the climb.
  std::vector<std::string> climbed;
  std::optional<std::string> answer;
  std::string d = dir;
  while (true) {
    if (auto it = memo.find(d); it != memo.end()) {
      answer = it->second;
      break;
    }
    climbed.push_back(d);
    if (d.empty()) break;
    if (has_package_marker(d)) {
      answer = d;
      break;
    }
    auto parent = lexical_parent(d);
    if (!parent) break;
    d = std::move(*parent);
  }
  for (auto& c : climbed) memo.emplace(std::move(c), answer);
  return answer;
}

DeclaredNames declared_names(const Graph& graph) {
  DeclaredNames out;
  out.reserve(graph.callables.size());
  for (const auto& [id, node] : graph.callables) {
    out.insert({node.file.value, node.qualified_name});
    if (!is_method_like(node.kind)) continue;
    if (auto split = split_qualified_tail(node.qualified_name)) out.insert({node.file.value, split->first});
  }
  return out;
}

namespace {

// While the module key names something its file declares, the callable is
// nested in it, and the key is that one's module. Every step drops a
// segment, so the climb ends.
std::string outermost_module(std::string key, uint64_t file, const DeclaredNames& declared) {
  while (declared.contains({file, key})) {
    auto split = split_qualified_tail(key);
    if (!split) break;
    key = qualifier_key(split->first, {});
  }
  return key;
}

}  // namespace

std::string group_key(const CallableNode& node, std::string_view path, RollupBy level,
                      const InputRoots& roots, PackageRootMemo& memo, const DeclaredNames* declared) {
  const std::string& q = node.qualified_name;
  if (node.framework_entry) {
    size_t end = 0;
    for (int part = 0; part < 3; ++part) {
      size_t at = q.find("::", end);
      if (at == std::string::npos) return q;
      if (part == 2) return q.substr(0, at);
      end = at + 2;
    }
    return q;
  }
  if (!path.empty() && path[0] == '<' && is_valid_utf8(path)) {
    switch (level.level) {
      case RollupLevel::Type:
      case RollupLevel::Module:
      case RollupLevel::File: {
        auto split = split_qualified_tail(q);
        return split ? std::string(split->first) : q;
      }
      default: return std::string(path);
    }
  }
  switch (level.level) {
    case RollupLevel::Type: return type_group_name(q);
    case RollupLevel::Module: {
      std::string key = module_group_name(q, node.kind);
      return declared ? outermost_module(std::move(key), node.file.value, *declared) : key;
    }
    case RollupLevel::File: return relative_file_key(path, roots);
    case RollupLevel::Package: {
      std::string parent = lexical_parent(path).value_or(std::string());
      if (auto root = package_root_of(parent, memo)) {
        std::string key = relative_file_key(*root, roots);
        return key.empty() ? "." : key;
      }
      std::string key = relative_file_key(path, roots);
      size_t slash = key.find('/');
      return slash == std::string::npos ? key : key.substr(0, slash);
    }
    case RollupLevel::Dir: {
      std::string key = relative_file_key(path, roots);
      size_t parts = 1 + static_cast<size_t>(std::count(key.begin(), key.end(), '/'));
      size_t d = std::min<size_t>(level.depth, parts - 1);
      if (d == 0) return ".";
      size_t at = 0;
      for (size_t k = 0; k < d; ++k) at = key.find('/', at) + 1;
      return key.substr(0, at - 1);
    }
    case RollupLevel::Language: return node.language;
    case RollupLevel::Callable: break;
  }
  panic("callable level is not a grouping");
}

namespace {

void copy_file_record(Graph& out, const Graph& in, FileId id) {
  if (out.files.contains(id)) return;
  if (auto it = in.files.find(id); it != in.files.end()) out.files.emplace(id, it->second);
}

struct MergeKey {
  uint32_t src, dst;
  Via::Kind kind;
  std::string family;
  bool operator==(const MergeKey&) const = default;
};
struct MergeKeyHash {
  size_t operator()(const MergeKey& k) const noexcept {
    size_t h = std::hash<uint64_t>{}((uint64_t{k.src} << 32) | k.dst);
    h ^= std::hash<std::string>{}(k.family) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h ^ static_cast<size_t>(k.kind);
  }
};

}  // namespace

Graph build_rollup_graph(const Graph& graph, RollupBy level, RollupIdSets& ids,
                         const InputRoots& roots) {
  if (level.level == RollupLevel::Callable) panic("callable level is not a grouping");
  const std::string level_text = format_rollup_level(level);

  PackageRootMemo memo;
  DeclaredNames declared;
  if (level.level == RollupLevel::Module) declared = declared_names(graph);
  std::vector<std::string> keys;
  std::vector<std::vector<const CallableNode*>> members;
  std::unordered_map<std::string, uint32_t> group_of_key;
  std::unordered_map<CallableId, uint32_t, IdHash> group_of;
  group_of.reserve(graph.callables.size());
  const auto& kNoPath = empty_value<std::string>();
  for (const auto& [id, node] : graph.callables) {
    auto file = graph.files.find(node.file);
    const std::string& path = file != graph.files.end() ? file->second.path : kNoPath;
    std::string key = group_key(node, path, level, roots, memo, &declared);
    auto [it, added] = group_of_key.try_emplace(key, static_cast<uint32_t>(keys.size()));
    if (added) {
      keys.push_back(std::move(key));
      members.emplace_back();
    }
    group_of.emplace(id, it->second);
    members[it->second].push_back(&node);
  }

  std::vector<uint32_t> internal(keys.size(), 0);
  struct Merged {
    uint32_t src, dst;
    Via via;
    uint32_t weight = 0;
    Confidence confidence = Confidence::Low;
  };
  std::vector<Merged> merged;
  std::unordered_map<MergeKey, size_t, MergeKeyHash> merged_at;
  for (const CallEdge& e : graph.edges) {
    auto s = group_of.find(e.src);
    auto t = group_of.find(e.dst);
    if (s == group_of.end() || t == group_of.end()) continue;
    if (s->second == t->second) {
      internal[s->second] = saturating_add(internal[s->second], e.weight);
      continue;
    }
    MergeKey key{s->second, t->second, e.via.kind, e.via.has_family() ? e.via.family.str() : std::string()};
    auto [it, added] = merged_at.try_emplace(std::move(key), merged.size());
    if (added) merged.push_back(Merged{s->second, t->second, e.via, 0, Confidence::Low});
    Merged& m = merged[it->second];
    m.weight = saturating_add(m.weight, e.weight);
    if (e.confidence < m.confidence) m.confidence = e.confidence;
  }

  Graph out;
  std::vector<CallableId> node_of(keys.size());
  for (size_t g = 0; g < keys.size(); ++g) {
    const auto& group = members[g];
    const CallableNode& first = *group.front();
    if (group.size() == 1 && first.framework_entry) {
      copy_file_record(out, graph, first.file);
      ids.callables.insert(first.id.value);
      node_of[g] = add_callable(out, first);
      continue;
    }
    std::vector<std::string> languages;
    std::vector<FileId> files;
    uint32_t unreferenced_members = 0;
    std::optional<Confidence> weakest;
    for (const CallableNode* m : group) {
      languages.push_back(m->language);
      files.push_back(m->file);
      if (m->unreferenced) {
        ++unreferenced_members;
        if (!weakest || *m->unreferenced > *weakest) weakest = m->unreferenced;
      }
    }
    std::sort(languages.begin(), languages.end());
    languages.erase(std::unique(languages.begin(), languages.end()), languages.end());
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    std::string language = languages.size() == 1 ? languages.front() : "mixed";

    FileId file;
    if (files.size() == 1) {
      file = files.front();
      copy_file_record(out, graph, file);
    } else {
      IdHasher hasher("file");
      hasher.part("<rollup:" + level_text + ">/" + keys[g]);
      file = FileId{allocate_stable_id(hasher, ids.files)};
      if (!out.files.contains(file)) {
        FileRecord record;
        record.id = file;
        record.path = keys[g];
        record.language = language;
        record.detected_via = "rollup:" + level_text;
        record.blake3 = std::string(64, '0');
        record.parse_status = "synthetic";
        add_file(out, std::move(record));
      }
    }

    IdHasher hasher("rollup");
    hasher.part(level_text);
    hasher.part(keys[g]);
    CallableNode node;
    node.id = CallableId{allocate_stable_id(hasher, ids.callables)};
    node.qualified_name = keys[g];
    size_t cut = keys[g].find_last_of("/:.");
    node.simple_name = cut == std::string::npos ? keys[g] : keys[g].substr(cut + 1);
    node.kind = CallableKind::Group;
    node.language = language;
    node.file = file;
    node.synthetic = true;
    node.vis = Visibility::Unknown;
    if (unreferenced_members == group.size()) node.unreferenced = weakest;
    node.rollup = RollupMeta{level_text,
                             static_cast<uint32_t>(group.size()),
                             static_cast<uint32_t>(files.size()),
                             std::move(languages),
                             internal[g],
                             unreferenced_members};
    node.framework_entry = first.framework_entry;
    node_of[g] = add_callable(out, std::move(node));
  }

  out.edges.reserve(merged.size());
  for (Merged& m : merged) {
    CallEdge e;
    e.src = node_of[m.src];
    e.dst = node_of[m.dst];
    e.confidence = m.confidence;
    e.via = std::move(m.via);
    if (!e.via.has_family()) e.via.family = CompactText();
    e.resolver = "rollup";
    e.weight = m.weight;
    out.edges.push_back(std::move(e));
  }
  out.metrics = graph.metrics;
  return out;
}

namespace {

constexpr RollupBy kLadder[] = {
    {RollupLevel::Type, 0},    {RollupLevel::Module, 0}, {RollupLevel::File, 0}, {RollupLevel::Package, 0},
    {RollupLevel::Dir, 3},     {RollupLevel::Dir, 2},    {RollupLevel::Dir, 1},  {RollupLevel::Language, 0}};

RollupAttempt attempt_of(const Graph& g, const std::string& rendering, RollupBy level) {
  return RollupAttempt{g.callables.size(), g.edges.size(), estimate_tokens(rendering), level};
}

}  // namespace

RollupFit fit_rollup(const Graph& graph, const RollupRenderer& render, std::optional<uint64_t> budget,
                     std::optional<RollupBy> level, RollupIdSets& ids, const InputRoots& roots) {
  RollupFit fit;
  bool wants_callable = !level || level->level == RollupLevel::Callable;
  if (!budget) {
    RollupBy at = level.value_or(RollupBy{});
    fit.graph = wants_callable ? graph : build_rollup_graph(graph, at, ids, roots);
    fit.attempts.push_back(attempt_of(fit.graph, render(fit.graph), wants_callable ? RollupBy{} : at));
    fit.level = wants_callable ? RollupBy{} : at;
    return fit;
  }

  if (wants_callable) {
    fit.attempts.push_back(attempt_of(graph, render(graph), RollupBy{}));
    if (fit.attempts.back().estimate <= *budget) {
      fit.graph = graph;
      fit.level = RollupBy{};
      return fit;
    }
  }

  RollupLevel start = wants_callable ? RollupLevel::Type : level->level;
  bool started = false;
  std::optional<Graph> best;
  RollupBy best_level;
  uint64_t best_estimate = 0;
  for (RollupBy rung : kLadder) {
    if (!started) {
      if (rung.level != start) continue;
      started = true;
    }
    if (!wants_callable && level->level == RollupLevel::Dir && rung.level == RollupLevel::Dir &&
        rung.depth < level->depth)
      continue;
    Graph candidate = build_rollup_graph(graph, rung, ids, roots);
    RollupAttempt attempt = attempt_of(candidate, render(candidate), rung);
    fit.attempts.push_back(attempt);
    if (attempt.estimate <= *budget) {
      fit.graph = std::move(candidate);
      fit.level = rung;
      return fit;
    }
    if (!best || attempt.estimate < best_estimate) {
      best = std::move(candidate);
      best_level = rung;
      best_estimate = attempt.estimate;
    }
  }

  fit.over_budget = true;
  if (wants_callable && !(best && best_estimate < fit.attempts.front().estimate)) {
    fit.graph = graph;
    fit.level = RollupBy{};
  } else {
    fit.graph = std::move(*best);
    fit.level = best_level;
  }
  return fit;
}

}  // namespace vux
