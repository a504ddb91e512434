#include "resolve/frameworks/match_index.h"

#include <algorithm>
#include <array>
#include <functional>

#include "core/append.h"
#include "core/fork_guard.h"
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

// The lower-cased last segments of the wanted registrar keys, filed by
// their last byte. A site is wanted when its registrar, in any ASCII case,
// ends in one of them right after a separator (or is one of them): most
// registrars end in another byte, or in another name, and are passed over
// without finding their last segment or making a lower-cased copy.
struct WantedEnds {
  std::array<std::vector<std::string>, 256> by_last_byte;
  bool empty_end = false;  // a key that ends in a separator

  void add(std::string_view end) {
    if (end.empty()) {
      empty_end = true;
      return;
    }
    auto& list = by_last_byte[static_cast<unsigned char>(end.back())];
    if (std::find(list.begin(), list.end(), end) == list.end()) list.emplace_back(end);
  }
  // Whether after_last_of(registrar, separators), lower-cased, is a wanted end.
  bool holds(std::string_view registrar) const {
    if (registrar.empty()) return false;
    const char last = ascii_lower(registrar.back());
    if (is_separator(last)) return empty_end;
    for (const std::string& end : by_last_byte[static_cast<unsigned char>(last)]) {
      if (end.size() > registrar.size()) continue;
      const size_t from = registrar.size() - end.size();
      if (from > 0 && !is_separator(registrar[from - 1])) continue;
      bool same = true;
      for (size_t i = end.size() - 1; same && i-- > 0;) same = ascii_lower(registrar[from + i]) == end[i];
      if (same) return true;
    }
    return false;
  }

 private:
  static char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
  // The separators of for_each_registrar_key's first key.
  static bool is_separator(char c) { return c == '.' || c == ':' || c == '-' || c == '>'; }
};

// bare_owner of qualified names that mostly come in runs of one owner (the
// methods of a class, between which the functions nested in them come):
// the owner depends only on the text before the last segment, so a name
// whose qualifier is one of the last two met reuses its answer, as a view
// into its own text.
class BareOwners {
 public:
  std::optional<std::string_view> operator()(std::string_view qualified_name) {
    Known* hit = nullptr;
    for (Known& k : known_)
      if (k.set && has_qualifier(qualified_name, k.qualifier)) hit = &k;
    if (!hit) {
      auto split = split_last_segment(qualified_name);
      if (!split) return std::nullopt;
      for (Known& k : known_)
        if (k.set && split->first == k.qualifier) hit = &k;
      if (!hit) {
        hit = &known_[last_ == 0 ? 1 : 0];  // the one used least lately
        hit->set = true;
        hit->qualifier = split->first;
        hit->found = bare_owner(qualified_name);
        if (hit->found) hit->offset = static_cast<size_t>(hit->found->data() - qualified_name.data());
      }
    }
    last_ = static_cast<size_t>(hit - known_.data());
    if (!hit->found) return std::nullopt;
    return qualified_name.substr(hit->offset, hit->found->size());
  }

 private:
  struct Known {
    bool set = false;
    std::string_view qualifier;
    std::optional<std::string_view> found;
    size_t offset = 0;
  };
  std::array<Known, 2> known_;
  size_t last_ = 0;

  // Whether split_last_segment(name) surely splits `name` after
  // `qualifier`: `name` is `qualifier`, a '.' or "::", and a segment
  // without '.' or ':'. A false answer only means "split to know".
  static bool has_qualifier(std::string_view name, std::string_view qualifier) {
    if (name.size() <= qualifier.size() + 1 || !name.starts_with(qualifier)) return false;
    std::string_view rest = name.substr(qualifier.size());
    if (rest.front() == '.') rest.remove_prefix(1);
    else if (rest.starts_with("::")) rest.remove_prefix(2);
    else return false;
    return !rest.empty() && rest.find('.') == std::string_view::npos && rest.find(':') == std::string_view::npos;
  }
};

void scan_file(const FileFacts& f, const IndexNeeds* needs, const WantedEnds& wanted_ends, bool bases,
               bool registrations, FileScan& out) {
  size_t longest = std::string_view::npos;
  if (needs) {
    longest = 0;
    for (const std::string& key : needs->registrar_keys) longest = std::max(longest, key.size());
  }
  if (bases) {
    BareOwners owner_of_fact;
    for (const CallableFact& c : f.callables) {
      if (c.owner_bases.empty()) continue;
      out.bases_at.emplace_back(c.start_byte, &c.owner_bases);
      std::optional<std::string_view> found = owner_of_fact(c.qualified_name);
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
    if (registrar.empty() || (needs && !wanted_ends.holds(registrar))) return;
    if (!s.is_value_ref() && !s.is_string_ref()) return;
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
    // Callables come grouped by file, and the methods of a class in a row
    // with lists of the same texts: the file's lists are found once per
    // run, and a list equal to the previous one takes its number unhashed.
    // A file's callables mostly come in the order of its facts' start
    // bytes: the place after the last one found is tried before a search.
    std::optional<FileId> file;
    const std::vector<std::pair<uint32_t, const std::vector<std::string>*>>* at_bytes = nullptr;
    size_t next = 0;
    const std::vector<std::string>* previous = nullptr;
    uint32_t previous_number = 0;
    const size_t end = std::min(n, (k + 1) * kCallableChunk);
    for (size_t i = k * kCallableChunk; i < end; ++i) {
      const CallableNode& c = *ix.callables[i];
      if (!file || *file != c.file) {
        file = c.file;
        auto it = ix.owner_bases_at.find(c.file.value);
        at_bytes = it == ix.owner_bases_at.end() ? nullptr : &it->second;
        next = 0;
      }
      if (!at_bytes) continue;
      const auto& list = *at_bytes;
      // The first place whose start byte is not below the callable's.
      size_t at = next;
      if (!((at == list.size() || list[at].first >= c.start_byte) && (at == 0 || list[at - 1].first < c.start_byte)))
        at = static_cast<size_t>(std::lower_bound(list.begin(), list.end(), c.start_byte,
                                                  [](const auto& x, uint32_t b) { return x.first < b; }) -
                                 list.begin());
      next = at;
      if (at == list.size() || list[at].first != c.start_byte) continue;
      next = at + 1;
      const std::vector<std::string>* own = list[at].second;
      if (!previous || (own != previous && *own != *previous)) {
        auto [it, fresh] = local.try_emplace(own, static_cast<uint32_t>(met[k].size()));
        if (fresh) met[k].push_back(own);
        previous = own;
        previous_number = it->second;
      }
      ix.callable_base_list[i] = previous_number;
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

// Fills base_texts, base_list_texts, text_owner_list and owner_base_texts
// from base_lists and bases_of_owner.
void number_base_texts(LanguageIndex& ix) {
  std::unordered_map<std::string_view, uint32_t> numbers;
  auto number = [&](const std::string& text) {
    auto [it, fresh] = numbers.try_emplace(text, static_cast<uint32_t>(ix.base_texts.size()));
    if (fresh) ix.base_texts.push_back(&text);
    return it->second;
  };
  ix.base_list_texts.reserve(ix.base_lists.size());
  for (const std::vector<std::string>* list : ix.base_lists) {
    std::vector<uint32_t> texts;
    texts.reserve(list->size());
    for (const std::string& text : *list) texts.push_back(number(text));
    ix.base_list_texts.push_back(std::move(texts));
  }
  // The texts met grow the list being walked: every text reached is numbered.
  std::unordered_map<const std::vector<std::string>*, uint32_t> owner_lists;
  for (size_t t = 0; t < ix.base_texts.size(); ++t) {
    auto up = ix.bases_of_owner.find(base_type_key(*ix.base_texts[t]));
    if (up == ix.bases_of_owner.end()) {
      ix.text_owner_list.push_back(LanguageIndex::kNoBaseList);
      continue;
    }
    auto [it, fresh] = owner_lists.try_emplace(up->second, static_cast<uint32_t>(ix.owner_base_texts.size()));
    if (fresh) {
      std::vector<uint32_t> texts;
      texts.reserve(up->second->size());
      for (const std::string& text : *up->second) texts.push_back(number(text));
      ix.owner_base_texts.push_back(std::move(texts));
    }
    ix.text_owner_list.push_back(it->second);
  }
}

}  // namespace

std::string_view before_generic_args(std::string_view text) {
  return text.substr(0, std::min(text.find_first_of("[<"), text.size()));
}

std::string_view base_type_key(std::string_view base) { return after_last_of(before_generic_args(base), ".:\\"); }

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
    BareOwners owner_of;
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
      rows[k].push_back(Row{id, &node, owner_of(node.qualified_name), stem});
    }
  });
  size_t total = 0;
  for (const auto& list : listed) total += list.size();
  ix.callables.reserve(total);
  for (const auto& list : listed) ix.callables.insert(ix.callables.end(), list.begin(), list.end());
  listed.clear();
  if (!ix.owner_bases_at.empty()) {
    number_base_lists(ix, for_each);
    number_base_texts(ix);
  }

  // The name tables in graph order, one task per table.
  std::array<std::function<void()>, 3> tables = {
      [&] {
        for (const auto& chunk : rows)
          for (const Row& r : chunk) ix.by_simple_name[r.node->simple_name].emplace_back(r.node->file, r.id);
      },
      [&] {
        // Owners come in runs (the methods of a class): the last segment is
        // found once per run.
        std::string_view run_owner;
        size_t run_last_segment = 0;
        for (const auto& chunk : rows)
          for (const Row& r : chunk) {
            if (!r.owner) continue;
            auto [it, fresh] = ix.by_owner_and_name.try_emplace(TextPair{*r.owner, r.node->simple_name});
            it->second.push_back(r.id);
            if (!fresh) continue;
            const std::string_view owner = *r.owner;
            if (owner != run_owner) {
              run_owner = owner;
              run_last_segment = after_last_of(owner, ":.\\").size();
            }
            // Map nodes stay put when the map grows: the list can be pointed at.
            ix.owners_by_name[r.node->simple_name].push_back(LanguageIndex::NamedOwner{
                owner, owner.substr(owner.size() - run_last_segment), &it->second});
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
    return empty_value<std::unordered_set<CallableId, IdHash>>();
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
