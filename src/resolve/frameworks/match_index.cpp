#include "resolve/frameworks/match_index.h"

#include <algorithm>
#include <array>
#include <functional>

#include "core/append.h"
#include "core/ids.h"
#include "core/names.h"

namespace vux {

namespace {

// Graph callables per task of the index build.
constexpr size_t kCallableChunk = 4096;

void lower_ascii(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// The keys a registration site is filed under, in order: the part after
// the last '.', ':', '-' or '>'; the rest after every '.' or ':' that is
// longer than that and does not begin with ':'; the whole text when it is
// longer. All are views into `registrar`. Keys longer than `longest` are
// passed over (no look-up could ask for them), so that a long chain of
// calls costs its length once, not once per segment.
template <class Fn>
void for_each_registrar_key(std::string_view registrar, size_t longest, Fn&& fn) {
  std::string_view first = after_last_of(registrar, ".:->");
  if (first.size() <= longest) fn(first);
  for (size_t i = registrar.size() > longest ? registrar.size() - longest - 1 : 0; i < registrar.size(); ++i) {
    if (registrar[i] != '.' && registrar[i] != ':') continue;
    std::string_view rest = registrar.substr(i + 1);
    if (rest.size() > first.size() && (rest.empty() || rest.front() != ':')) fn(rest);
  }
  if (registrar.size() > first.size() && registrar.size() <= longest) fn(registrar);
}

// The simple names the registration matcher can look up for a site: its
// name, and, for a string, every method a string target can name (the
// parts after '#', '@' and "::", after the last '.' of its last path
// segment, and the whole text), all as views of the site's name.
void add_asked_names(const CallSite& s, std::vector<std::string_view>& asked) {
  std::string_view name = s.name;
  asked.push_back(name);
  if (!s.is_string_ref()) return;
  std::string_view t = trim_unicode(name);
  asked.push_back(t);
  for (std::string_view sep : {"#", "@", "::"})
    if (size_t at = t.find(sep); at != std::string_view::npos) asked.push_back(t.substr(at + sep.size()));
  std::string_view last = after_last_of(t, "/");
  if (size_t dot = last.rfind('.'); dot != std::string_view::npos) asked.push_back(last.substr(dot + 1));
}

}  // namespace

std::optional<std::string_view> file_stem(std::string_view path) {
  // The final component, as a path library sees it: trailing separators and
  // "." components do not count.
  for (;;) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path == ".") return std::nullopt;
    if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

void IndexNeeds::add(const FrameworkRule& rule) {
  for (const std::string& name : rule.registrars) {
    std::string key = name;
    lower_ascii(key);
    registrar_keys.insert(std::move(key));
  }
  if (!rule.registrars.empty()) handler_methods.insert(rule.methods.begin(), rule.methods.end());
  base_types = base_types || !rule.base_types.empty();
}

namespace {

// What one file adds to its language's index, worked out on its own.
struct FileScan {
  std::vector<std::pair<uint32_t, const std::vector<std::string>*>> bases_at;
  std::vector<std::pair<std::string_view, const std::vector<std::string>*>> owners;  // in fact order
  std::vector<std::pair<std::string, const CallSite*>> sites;  // lowered key, in site order
  std::vector<std::string_view> asked;
};

// The lower-cased last segments of the wanted registrar keys, and their
// lengths: most sites' registrars end in a segment of another length, and
// are passed over without a lower-cased copy.
struct WantedEnds {
  std::unordered_set<std::string> ends;
  uint64_t lengths = 0;  // bit n: an end of n bytes, n < 64
  bool long_ends = false;

  void add(std::string_view end) {
    if (end.size() < 64) lengths |= uint64_t{1} << end.size();
    else long_ends = true;
    ends.emplace(end);
  }
  bool may_hold(size_t size) const { return size < 64 ? ((lengths >> size) & 1) != 0 : long_ends; }
};

void scan_file(const FileFacts& f, const IndexNeeds* needs, const WantedEnds& wanted_ends, bool bases,
               bool registrations, FileScan& out) {
  size_t longest = std::string_view::npos;
  if (needs) {
    longest = 0;
    for (const std::string& key : needs->registrar_keys) longest = std::max(longest, key.size());
  }
  if (bases) {
    for (const CallableFact& c : f.callables) {
      if (c.owner_bases.empty()) continue;
      out.bases_at.emplace_back(c.start_byte, &c.owner_bases);
      std::optional<std::string_view> found = bare_owner(c.qualified_name);
      if (!found) continue;
      std::string_view owner = *found;
      // Of the facts of one owner in a row only the last counts.
      if (!out.owners.empty() && out.owners.back().first == owner) out.owners.back().second = &c.owner_bases;
      else out.owners.emplace_back(owner, &c.owner_bases);
    }
    // By start byte; of facts at one byte the later stays.
    std::stable_sort(out.bases_at.begin(), out.bases_at.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    auto last_of_run = [&] {
      std::vector<std::pair<uint32_t, const std::vector<std::string>*>> kept;
      for (const auto& e : out.bases_at) {
        if (!kept.empty() && kept.back().first == e.first) kept.back() = e;
        else kept.push_back(e);
      }
      return kept;
    };
    out.bases_at = last_of_run();
  }
  if (!registrations) return;
  std::string lowered;
  auto lower = [&](std::string_view text) -> const std::string& {
    lowered.assign(text);
    lower_ascii(lowered);
    return lowered;
  };
  // Only the sites with a registrar count: when the walk listed them, the
  // others are never read.
  auto scan_site = [&](const CallSite& s) {
    std::string_view registrar = s.registrar;
    if (registrar.empty() || (!s.is_value_ref() && !s.is_string_ref())) return;
    if (needs) {
      std::string_view end = after_last_of(registrar, ".:->");
      if (!wanted_ends.may_hold(end.size()) || !wanted_ends.ends.contains(lower(end))) return;
    }
    bool kept = false;
    for_each_registrar_key(registrar, longest, [&](std::string_view key) {
      const std::string& k = lower(key);
      if (needs && !needs->registrar_keys.contains(k)) return;
      out.sites.emplace_back(k, &s);
      kept = true;
    });
    if (kept) add_asked_names(s, out.asked);
  };
  if (f.registrar_sites) {
    for (uint32_t i : *f.registrar_sites)
      if (i < f.calls.size()) scan_site(f.calls[i]);
  } else {
    for (const CallSite& s : f.calls) scan_site(s);
  }
}

// A list of base names as a hash key, compared by its texts.
struct SameTexts {
  size_t operator()(const std::vector<std::string>* list) const {
    size_t h = list->size();
    for (const std::string& t : *list)
      h ^= std::hash<std::string>{}(t) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
  bool operator()(const std::vector<std::string>* a, const std::vector<std::string>* b) const { return *a == *b; }
};

using ListNumbers = std::unordered_map<const std::vector<std::string>*, uint32_t, SameTexts, SameTexts>;

// Fills base_lists and callable_base_list: each chunk of callables numbers
// the lists it meets on its own, then the chunks' lists are numbered in
// chunk order, so the numbers are those of one pass in graph order.
void number_base_lists(LanguageIndex& ix, const ForEachIndex& for_each) {
  const size_t n = ix.callables.size();
  const size_t chunks = (n + kCallableChunk - 1) / kCallableChunk;
  std::vector<std::vector<const std::vector<std::string>*>> met(chunks);
  ix.callable_base_list.assign(n, LanguageIndex::kNoBaseList);
  for_each(chunks, [&](size_t k) {
    ListNumbers local;
    const size_t end = std::min(n, (k + 1) * kCallableChunk);
    for (size_t i = k * kCallableChunk; i < end; ++i) {
      const std::vector<std::string>* own = owner_bases(ix, ix.callables[i]->file, ix.callables[i]->start_byte);
      if (!own) continue;
      auto [it, fresh] = local.try_emplace(own, static_cast<uint32_t>(met[k].size()));
      if (fresh) met[k].push_back(own);
      ix.callable_base_list[i] = it->second;
    }
  });
  std::vector<std::vector<uint32_t>> renumber(chunks);
  ListNumbers all;
  for (size_t k = 0; k < chunks; ++k)
    for (const std::vector<std::string>* list : met[k]) {
      auto [it, fresh] = all.try_emplace(list, static_cast<uint32_t>(ix.base_lists.size()));
      if (fresh) ix.base_lists.push_back(list);
      renumber[k].push_back(it->second);
    }
  for (size_t k = 0; k < chunks; ++k) {
    if (met[k].empty()) continue;
    const size_t end = std::min(n, (k + 1) * kCallableChunk);
    for (size_t i = k * kCallableChunk; i < end; ++i)
      if (uint32_t& at = ix.callable_base_list[i]; at != LanguageIndex::kNoBaseList) at = renumber[k][at];
  }
}

}  // namespace

LanguageIndex build_language_index(const Graph& graph, const std::vector<FileFacts>& facts,
                                   std::string_view language, const IndexNeeds* needs,
                                   const ForEachIndex& for_each) {
  LanguageIndex ix;
  ix.language = std::string(language);
  const bool registrations = !needs || !needs->registrar_keys.empty();
  const bool bases = !needs || needs->base_types;

  // A site's keys all end in its first key (after the last '.', ':', '-' or
  // '>'), so a site whose first key ends no wanted key is passed over with
  // one look-up.
  WantedEnds wanted_ends;
  if (needs)
    for (const std::string& key : needs->registrar_keys) wanted_ends.add(after_last_of(key, ".:->"));

  std::vector<const FileFacts*> files;
  for (const FileFacts& f : facts)
    if (f.language == language) files.push_back(&f);
  std::vector<FileScan> scans(files.size());
  if (bases || registrations)
    for_each(files.size(), [&](size_t i) { scan_file(*files[i], needs, wanted_ends, bases, registrations, scans[i]); });

  // The files' parts joined in file order, one task per table.
  std::unordered_set<std::string_view> asked;
  std::array<std::function<void()>, 4> joins = {
      [&] {
        for (size_t i = 0; i < files.size(); ++i) {
          FileScan& scan = scans[i];
          if (scan.bases_at.empty()) continue;
          auto& list = ix.owner_bases_at[files[i]->file_key];
          if (list.empty()) {
            list = std::move(scan.bases_at);
            continue;
          }
          // Two records of one file: the later's facts win at equal bytes.
          for (const auto& e : scan.bases_at) {
            auto at = std::lower_bound(list.begin(), list.end(), e.first,
                                       [](const auto& x, uint32_t b) { return x.first < b; });
            if (at != list.end() && at->first == e.first) at->second = e.second;
            else list.insert(at, e);
          }
        }
      },
      [&] {
        for (const FileScan& scan : scans)
          for (const auto& [owner, list] : scan.owners) ix.bases_of_owner[owner] = list;
      },
      [&] {
        for (size_t i = 0; i < files.size(); ++i)
          for (auto& [key, site] : scans[i].sites) ix.registrar_sites[key].push_back(RegistrarSite{files[i], site});
      },
      [&] {
        // The simple names a registration can ask for.
        if (needs) asked.insert(needs->handler_methods.begin(), needs->handler_methods.end());
        for (const FileScan& scan : scans) asked.insert(scan.asked.begin(), scan.asked.end());
      },
  };
  for_each(joins.size(), [&](size_t t) { joins[t](); });
  scans.clear();

  // The callables of the language in chunks side by side: the matchers'
  // list, and the rows the name tables file, with what each row is filed
  // under.
  struct Row {
    CallableId id;
    const CallableNode* node;
    std::optional<std::string_view> owner, stem;
  };
  const auto& nodes = graph.callables.values_container();
  const size_t chunks = (nodes.size() + kCallableChunk - 1) / kCallableChunk;
  std::vector<std::vector<const CallableNode*>> listed(chunks);
  std::vector<std::vector<Row>> rows(chunks);
  for_each(chunks, [&](size_t k) {
    // Callables come grouped by file: the stem is found once per file.
    std::optional<FileId> stem_file;
    std::optional<std::string_view> stem;
    const size_t end = std::min(nodes.size(), (k + 1) * kCallableChunk);
    for (size_t i = k * kCallableChunk; i < end; ++i) {
      const auto& [id, node] = nodes[i];
      if (node.language != language) continue;
      if (!node.synthetic) listed[k].push_back(&node);
      if (!registrations) continue;
      if (!node.qualified_name.empty() && node.qualified_name.front() == '<') continue;
      if (needs && !asked.contains(node.simple_name)) continue;
      if (!stem_file || *stem_file != node.file) {
        stem_file = node.file;
        stem.reset();
        if (auto file = graph.files.find(node.file); file != graph.files.end()) {
          stem = file_stem(file->second.path);
          if (stem && !is_valid_utf8(*stem)) stem.reset();
        }
      }
      rows[k].push_back(Row{id, &node, bare_owner(node.qualified_name), stem});
    }
  });
  size_t total = 0;
  for (const auto& list : listed) total += list.size();
  ix.callables.reserve(total);
  for (const auto& list : listed) ix.callables.insert(ix.callables.end(), list.begin(), list.end());
  listed.clear();
  if (!ix.owner_bases_at.empty()) number_base_lists(ix, for_each);

  // The name tables in graph order, one task per table.
  std::array<std::function<void()>, 3> tables = {
      [&] {
        for (const auto& chunk : rows)
          for (const Row& r : chunk) ix.by_simple_name[r.node->simple_name].emplace_back(r.node->file, r.id);
      },
      [&] {
        for (const auto& chunk : rows)
          for (const Row& r : chunk) {
            if (!r.owner) continue;
            auto [it, fresh] = ix.by_owner_and_name.try_emplace(TextPair{*r.owner, r.node->simple_name});
            it->second.push_back(r.id);
            // Map nodes stay put when the map grows: the list can be pointed at.
            if (fresh) ix.owners_by_name[r.node->simple_name].emplace_back(*r.owner, &it->second);
          }
      },
      [&] {
        for (const auto& chunk : rows)
          for (const Row& r : chunk)
            if (r.stem) ix.by_module_and_name[TextPair{*r.stem, r.node->simple_name}].push_back(r.id);
      },
  };
  for_each(tables.size(), [&](size_t t) { tables[t](); });
  return ix;
}

const std::vector<std::string>* owner_bases(const LanguageIndex& index, FileId file, uint32_t start_byte) {
  auto it = index.owner_bases_at.find(file.value);
  if (it == index.owner_bases_at.end()) return nullptr;
  const auto& list = it->second;
  auto at = std::lower_bound(list.begin(), list.end(), start_byte,
                             [](const auto& x, uint32_t b) { return x.first < b; });
  return at != list.end() && at->first == start_byte ? at->second : nullptr;
}

std::unordered_set<CallableId, IdHash> build_same_file_callees(const Graph& graph) {
  std::unordered_set<CallableId, IdHash> out;
  for (const CallEdge& e : graph.edges) {
    if (e.src == e.dst) continue;
    auto src = graph.callables.find(e.src);
    if (src == graph.callables.end()) continue;
    auto dst = graph.callables.find(e.dst);
    if (dst == graph.callables.end()) continue;
    if (src->second.file == dst->second.file) out.insert(e.dst);
  }
  return out;
}

MatchContext::MatchContext(const Graph& graph, const std::vector<FileFacts>& facts,
                           std::vector<LanguageIndex> indexes, ForEachIndex for_each, bool edges_final)
    : graph_(graph),
      facts_(facts),
      indexes_(std::move(indexes)),
      for_each_(std::move(for_each)),
      edges_final_(edges_final) {
  facts_by_key_.reserve(facts.size());
  // The first record of a key wins, as a scan in facts order would find it.
  for (const FileFacts& f : facts) facts_by_key_.emplace(f.file_key, &f);
}

const LanguageIndex* MatchContext::index(std::string_view language) const {
  for (const auto& ix : indexes_)
    if (ix.language == language) return &ix;
  return nullptr;
}

const FileFacts* MatchContext::facts_of(uint64_t file_key) const {
  auto it = facts_by_key_.find(file_key);
  return it == facts_by_key_.end() ? nullptr : it->second;
}

const std::unordered_set<CallableId, IdHash>& MatchContext::same_file_callees() const {
  if (!edges_final_) {
    edges_wanted_.store(true, std::memory_order_release);
    static const std::unordered_set<CallableId, IdHash> kNone;
    return kNone;
  }
  std::call_once(same_file_once_, [&] { same_file_callees_ = build_same_file_callees(graph_); });
  return same_file_callees_;
}

std::span<const CallableNode* const> MatchContext::callables_of(FileId file) const {
  std::call_once(by_file_once_, [&] {
    for (const auto& [id, node] : graph_.callables) callables_by_file_[node.file.value].push_back(&node);
  });
  auto it = callables_by_file_.find(file.value);
  if (it == callables_by_file_.end()) return {};
  return it->second;
}

std::optional<std::pair<size_t, FileId>> MatchContext::file_at(std::string_view path) const {
  std::call_once(by_path_once_, [&] {
    size_t position = 0;
    for (const auto& [id, file] : graph_.files) files_by_path_.try_emplace(component_path(file.path), position++, id);
  });
  auto it = files_by_path_.find(component_path(path));
  if (it == files_by_path_.end()) return std::nullopt;
  return it->second;
}

std::string component_path(std::string_view path) {
  std::string out;
  if (!path.empty() && path.front() == '/') out += '/';
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = std::min(path.find('/', i), path.size());
    std::string_view part = path.substr(i, j - i);
    if (!part.empty() && part != ".") {
      if (!out.empty() && out.back() != '/') out += '/';
      out.append(part);
    }
    i = j + 1;
  }
  return out;
}

std::string_view normalize_attribute(std::string_view text) {
  std::string_view t = trim_unicode(text);
  if (t.size() >= 2 && t.substr(0, 2) == "#[") t.remove_prefix(2);
  if (!t.empty() && t.front() == '[') t.remove_prefix(1);
  if (!t.empty() && t.front() == '@') t.remove_prefix(1);
  if (!t.empty() && t.back() == ']') t.remove_suffix(1);
  t = t.substr(0, std::min(t.find('('), t.size()));
  t = t.substr(0, std::min(t.find('='), t.size()));
  return trim_unicode(t);
}

std::optional<std::string> first_string_argument(std::string_view text) {
  size_t open = text.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  size_t q = text.find_first_of("\"'", open + 1);
  if (q == std::string_view::npos) return std::nullopt;
  const char quote = text[q];
  for (size_t i = q + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;  // the escaped byte is never the closing quote
      continue;
    }
    if (text[i] == quote) return std::string(text.substr(q + 1, i - q - 1));
  }
  return std::nullopt;
}

bool is_worker_module_function(const CallableNode& callable, const MatchContext& context, FileId module) {
  if (callable.kind != CallableKind::Function) return false;
  if (const FileFacts* f = context.facts_of(module.value); f && !f->exports.empty()) {
    return std::any_of(f->exports.begin(), f->exports.end(),
                       [&](const ExportRecord& e) { return e.name == callable.simple_name; });
  }
  return !context.same_file_callees().contains(callable.id);
}

}  // namespace vux
