#include "resolve/ffi_links.h"

#include <algorithm>
#include <optional>
#include <queue>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "core/names.h"
#include "lang/language.h"
#include "resolve/cross_file_index.h"
#include "resolve/ffi_exports.h"

namespace vux {

void FoldedTextSet::insert(std::string_view text) {
  exact_.emplace(text);
  folded_.insert(ascii_lowercase(text));
}

bool contains_ignore_case(const FoldedTextSet& set, std::string_view text) {
  if (set.exact_.empty()) return false;
  if (set.exact_.contains(text)) return true;
  // Lowering A-Z keeps the byte length, so equal folds are the members of
  // the same length that match up to ASCII case.
  return set.folded_.contains(ascii_lowercase(text));
}

namespace {

constexpr std::string_view kResolver = "ffi-linker";

bool is_c_family(const LanguageSpec& language) { return language.family == LanguageFamily::C; }

bool is_member_kind(CallableKind kind) {
  return kind == CallableKind::Method || kind == CallableKind::Constructor || kind == CallableKind::Destructor ||
         kind == CallableKind::Property;
}

std::string_view without_leading_underscores(std::string_view name) {
  size_t first = name.find_first_not_of('_');
  return first == std::string_view::npos ? std::string_view{} : name.substr(first);
}

std::string_view after_last_dot(std::string_view text) {
  size_t dot = text.rfind('.');
  return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

std::string_view before_first_dot(std::string_view text) {
  size_t dot = text.find('.');
  return dot == std::string_view::npos ? text : text.substr(0, dot);
}

const CallableNode& node_at(const Graph& graph, uint32_t position) {
  return (graph.callables.begin() + position)->second;
}

struct NameEntry {
  CallableId id;
  std::string_view language;
  const LanguageSpec* spec = nullptr;
  uint32_t position = 0;
};

struct SiteLink {
  uint64_t src = 0;
  uint64_t dst = 0;
  uint32_t byte = 0;
  friend bool operator==(const SiteLink&, const SiteLink&) = default;
};

struct SiteLinkHash {
  size_t operator()(const SiteLink& k) const noexcept {
    IdHash h;
    return h(k.src) ^ (h(k.dst) * 31) ^ h(static_cast<uint64_t>(k.byte) * 0x9e3779b97f4a7c15ULL);
  }
};

struct PairHash {
  size_t operator()(const std::pair<uint64_t, uint64_t>& k) const noexcept {
    IdHash h;
    return h(k.first) ^ (h(k.second) * 31);
  }
};

// The callable that encloses a call site: the smallest span of the file
// that holds the site, the earliest in graph order on equal spans.
//
// Both ends of a span count as inside here, although spans are half-open
// everywhere else: assembly labels and kv rules can come with an empty span
// (start == end), and a site recorded at that one byte still belongs to
// them. Nothing is lost the other way: in the linked languages a separator
// stands right after a callable's text, so no call site of the code that
// follows starts on its end byte.
//
// Sites are answered per file in one sweep in byte order rather than by a
// scan over every callable per site, which large generated files would turn
// quadratic.
class EnclosingIndex {
 public:
  explicit EnclosingIndex(const Graph& graph) {
    uint32_t position = 0;
    for (const auto& [id, node] : graph.callables) {
      by_file_[node.file].push_back(Span{node.start_byte, node.end_byte, position, id});
      ++position;
    }
    for (auto& [file, spans] : by_file_)
      std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  }

  // One answer per site byte, in the order given.
  std::vector<std::optional<CallableId>> find(FileId file, const std::vector<uint32_t>& bytes) const {
    std::vector<std::optional<CallableId>> out(bytes.size());
    auto it = by_file_.find(file);
    if (it == by_file_.end()) return out;
    const std::vector<Span>& spans = it->second;

    std::vector<uint32_t> order(bytes.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return bytes[a] < bytes[b]; });

    // Open spans, smallest (then earliest) on top. A span whose end falls
    // behind the sweep can never hold a later site, so it leaves once it
    // reaches the top.
    using Open = std::tuple<uint64_t, uint32_t, uint32_t, uint64_t>;  // width, position, end, id
    std::priority_queue<Open, std::vector<Open>, std::greater<Open>> open;
    size_t next = 0;
    for (uint32_t i : order) {
      uint32_t at = bytes[i];
      for (; next < spans.size() && spans[next].start <= at; ++next) {
        const Span& s = spans[next];
        uint64_t width = s.end >= s.start ? s.end - s.start : 0;
        open.emplace(width, s.position, s.end, s.id.value);
      }
      while (!open.empty() && std::get<2>(open.top()) < at) open.pop();
      if (!open.empty()) out[i] = CallableId{std::get<3>(open.top())};
    }
    return out;
  }

 private:
  struct Span {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t position = 0;
    CallableId id;
  };
  std::unordered_map<FileId, std::vector<Span>, IdHash> by_file_;
};

// A Python initializer binding `name = Callee(...)` inside `scope`.
struct InitKey {
  std::string_view scope;
  std::string_view name;
  friend bool operator==(const InitKey&, const InitKey&) = default;
};
struct InitKeyHash {
  size_t operator()(const InitKey& k) const noexcept {
    std::hash<std::string_view> h;
    return h(k.scope) ^ (h(k.name) * 31);
  }
};

struct KvBinding {
  std::string_view scope;
  std::string_view callee;
};

class FfiLinker {
 public:
  FfiLinker(const Graph& graph, const std::vector<FileFacts>& files, uint32_t fanout_cap, FfiSurvey survey)
      : graph_(graph), files_(files), fanout_cap_(fanout_cap), survey_(std::move(survey)) {}

  LinkResult run() {
    if (!needs_name_index()) return {};
    build_name_index();
    link_asm_and_c();
    link_kv();
    link_bindings();
    return std::move(result_);
  }

 private:
  bool needs_name_index() const {
    return !survey_.exporters.empty() || survey_.any_asm_or_kv_file ||
           (survey_.any_c_file && survey_.any_asm_callable);
  }

  void build_name_index() {
    uint32_t position = 0;
    for (const auto& [id, node] : graph_.callables) {
      const LanguageSpec& spec = spec_of_(node.language);
      names_[node.simple_name].push_back(NameEntry{id, node.language, &spec, position});
      if (spec.foreign_role == ForeignRole::Assembly) asm_names_.emplace(node.simple_name);
      ++position;
    }
  }

  const std::vector<NameEntry>* named(std::string_view name) const {
    auto it = names_.find(name);
    return it == names_.end() ? nullptr : &it->second;
  }

  const EnclosingIndex& enclosing_index() {
    if (!enclosing_) enclosing_.emplace(graph_);
    return *enclosing_;
  }

  CallEdge ffi_edge(CallableId src, CallableId dst, uint32_t line, uint32_t byte, Confidence confidence,
                    std::string_view family) const {
    return CallEdge{src, dst, line, byte, confidence, Via::of(Via::Kind::Ffi, std::string(family)),
                    std::string(kResolver), 1};
  }

  // A per-site link is made once per (source, target, site byte), and never
  // over an edge that already stands there.
  void link_at_site(CallableId src, CallableId dst, const CallSite& site, Confidence confidence,
                    std::string_view family) {
    if (!link_set_) {
      link_set_.emplace();
      link_set_->reserve(graph_.edges.size());
      for (const CallEdge& e : graph_.edges) link_set_->insert(SiteLink{e.src.value, e.dst.value, e.site_byte});
    }
    if (!link_set_->insert(SiteLink{src.value, dst.value, site.site_byte}).second) return;
    result_.edges.push_back(ffi_edge(src, dst, site.site_line, site.site_byte, confidence, family));
  }

  void record(const FileFacts& file, const CallSite& site, std::optional<CallableId> src, UnresolvedReason reason) {
    AuditUnresolvedCall u;
    u.src = src;
    u.file = FileId{file.file_key};
    u.site_line = site.site_line;
    u.site_byte = site.site_byte;
    u.name = site.name;
    u.receiver_hint = site.receiver;
    u.reason = std::move(reason);
    result_.unresolved.push_back(std::move(u));
  }

  // --- assembly and C ---

  // The assembly callables a C-family call may reach, by its name and then
  // by its name without leading underscores.
  std::vector<CallableId> asm_targets_of(std::string_view name, std::string_view stripped) const {
    std::vector<CallableId> out;
    for (std::string_view n : {name, stripped}) {
      if (!asm_names_.contains(n)) continue;
      if (const auto* entries = named(n))
        for (const NameEntry& e : *entries)
          if (e.spec->foreign_role == ForeignRole::Assembly) out.push_back(e.id);
    }
    return out;
  }

  std::vector<CallableId> c_targets_of(std::string_view name, std::string_view stripped) const {
    std::vector<CallableId> out;
    for (std::string_view n : {name, stripped})
      if (const auto* entries = named(n))
        for (const NameEntry& e : *entries)
          if (is_c_family(*e.spec)) out.push_back(e.id);
    return out;
  }

  void link_asm_and_c() {
    for (const FileFacts& file : files_) {
      const LanguageSpec& spec = spec_of_(file.language);
      bool from_asm = spec.foreign_role == ForeignRole::Assembly;
      if (!from_asm && !(is_c_family(spec) && !asm_names_.empty())) continue;
      std::vector<const CallSite*> sites;
      std::vector<uint32_t> bytes;
      std::vector<std::vector<CallableId>> targets;
      for (const CallSite& site : file.calls) {
        std::string_view name = site.name;
        std::string_view stripped = without_leading_underscores(name);
        auto found = from_asm ? c_targets_of(name, stripped) : asm_targets_of(name, stripped);
        if (found.empty()) continue;
        sites.push_back(&site);
        bytes.push_back(site.site_byte);
        targets.push_back(std::move(found));
      }
      if (sites.empty()) continue;
      auto enclosing = enclosing_index().find(FileId{file.file_key}, bytes);
      for (size_t i = 0; i < sites.size(); ++i) {
        if (!enclosing[i]) continue;
        for (CallableId target : targets[i])
          if (target != *enclosing[i])
            link_at_site(*enclosing[i], target, *sites[i], Confidence::Medium, from_asm ? "asm-c" : "c-asm");
      }
    }
  }

  // --- kv rules to Python ---

  bool kv_host(std::string_view language) { return spec_of_(language).foreign_role == ForeignRole::KvHost; }

  // The classes of Python apps (a class whose `build` sits in a subclass of
  // App) and the widgets those builds create as their roots.
  void collect_app_classes() {
    for (const FileFacts& file : files_) {
      if (!kv_host(file.language)) continue;
      for (const CallableFact& fact : file.callables) {
        if (fact.simple_name != "build") continue;
        for (const std::string& base : fact.owner_bases) {
          if (!equals_ignore_ascii_case(after_last_dot(base), "app")) continue;
          if (auto owner = bare_owner(fact.qualified_name)) app_classes_.insert(*owner);
          for (const CallSite& site : file.calls) {
            std::string_view name = site.name;
            if (site.site_byte >= fact.start_byte && site.site_byte < fact.end_byte && site.receiver.empty() &&
                !name.empty() && name[0] >= 'A' && name[0] <= 'Z')
              root_widgets_.insert(name);
          }
          break;
        }
      }
    }
    if (graph_.callables.empty() || !root_widgets_.empty() || app_classes_.empty()) return;

    // No build names its root by a bare constructor call: take the classes
    // whose constructors the builds were resolved to call.
    std::unordered_set<uint64_t> builds;
    for (const auto& [id, node] : graph_.callables) {
      if (node.simple_name != "build" || !kv_host(node.language)) continue;
      auto owner = bare_owner(node.qualified_name);
      if (owner && contains_ignore_case(app_classes_, *owner)) builds.insert(id.value);
    }
    if (builds.empty()) return;
    for (const CallEdge& e : graph_.edges) {
      if (!builds.contains(e.src.value)) continue;
      auto dst = graph_.callables.find(e.dst);
      if (dst == graph_.callables.end()) continue;
      const CallableNode& callee = dst->second;
      if (callee.simple_name == "__init__" || callee.kind == CallableKind::Constructor)
        if (auto owner = bare_owner(callee.qualified_name)) root_widgets_.insert(*owner);
    }
  }

  // Python initializer bindings by (scope, name), a later binding replacing
  // the callee of an earlier one; then the same entries by name, in the
  // order their keys were first met (file order, then binding order), so
  // that the fallback owner hint never depends on hash order.
  void collect_bindings() {
    OrderedMap<InitKey, std::string_view, InitKeyHash> map;
    for (const FileFacts& file : files_) {
      if (!kv_host(file.language)) continue;
      for (const InitBinding& b : file.init_bindings) map[InitKey{b.scope, b.name}] = b.callee;
    }
    for (const auto& [key, callee] : map) bindings_by_name_[key.name].push_back(KvBinding{key.scope, callee});
  }

  // The class a kv call is addressed to, refined through the binding of the
  // receiver's last piece: `root.player.jump()` with `player = Hero()`
  // addresses Hero.
  std::string_view owner_hint(const CallSite& site) const {
    std::string_view hint = site.registrar;
    std::string_view receiver = site.receiver;
    if (bindings_by_name_.empty() || receiver.empty() || hint.empty()) return hint;
    size_t last_dot = receiver.rfind('.');
    if (last_dot == std::string_view::npos) return hint;  // a single piece
    std::string_view last = receiver.substr(last_dot + 1);
    if (last == "root" || last == "self" || last == "app" || last == "ids" || last == "parent") return hint;
    auto it = bindings_by_name_.find(last);
    if (it == bindings_by_name_.end()) return hint;
    const KvBinding* remembered = nullptr;
    for (const KvBinding& b : it->second) {
      if (b.callee.ends_with("Property")) continue;
      if (after_last_dot(b.scope) == hint) return b.callee;
      if (!remembered) remembered = &b;
    }
    return remembered ? remembered->callee : hint;
  }

  int score(std::string_view hint, std::string_view owner) const {
    if (hint == "App") {
      if (contains_ignore_case(app_classes_, owner)) return 4;
      return owner.ends_with("App") ? 2 : 0;
    }
    if (hint == "app.root") return contains_ignore_case(root_widgets_, owner) ? 4 : 0;
    if (owner == hint) return 4;
    return equals_ignore_ascii_case(owner, hint) ? 3 : 0;
  }

  void link_kv_site(const FileFacts& file, const CallSite& site, std::optional<CallableId> enclosing) {
    std::vector<const NameEntry*> candidates;
    if (const auto* entries = named(site.name))
      for (const NameEntry& e : *entries)
        if (e.spec->foreign_role == ForeignRole::KvHost) candidates.push_back(&e);
    size_t n = candidates.size();
    if (n == 0) {
      record(file, site, enclosing, UnresolvedReason::of(UnresolvedReason::Kind::NoCandidateCrossFile));
      return;
    }
    if (!enclosing) {
      record(file, site, std::nullopt, UnresolvedReason::of(UnresolvedReason::Kind::NoEnclosingCallable));
      return;
    }
    CallableId from = *enclosing;

    std::string_view hint = owner_hint(site);
    int best = 0;
    std::vector<std::pair<const NameEntry*, int>> scored;
    if (!hint.empty()) {
      for (const NameEntry* c : candidates) {
        if (c->id == from) continue;
        auto owner = bare_owner(node_at(graph_, c->position).qualified_name);
        if (!owner) continue;
        int s = score(hint, *owner);
        if (s == 0) continue;
        scored.emplace_back(c, s);
        best = std::max(best, s);
      }
    }

    if (!scored.empty()) {
      std::vector<CallableId> winners;
      for (const auto& [c, s] : scored)
        if (s == best) winners.push_back(c->id);
      if (winners.size() > fanout_cap_) {
        record(file, site, from,
               UnresolvedReason::with_count(UnresolvedReason::Kind::FanoutCapExceeded,
                                            static_cast<uint32_t>(winners.size())));
        return;
      }
      Confidence confidence = winners.size() == 1 && best >= 3 ? Confidence::High : Confidence::Medium;
      for (CallableId w : winners) link_at_site(from, w, site, confidence, "kv-python");
      return;
    }

    // Nothing matched the owner: one lone candidate still links when the
    // call is made on the rule's own objects.
    std::string_view receiver = site.receiver;
    std::string_view head = before_first_dot(receiver);
    bool eligible = head.empty() || head == "app" || head == "App" || head == "root" || head == "self";
    Confidence confidence = receiver.find('.') != std::string_view::npos ? Confidence::Low : Confidence::Medium;
    if (n == 1 && eligible && candidates[0]->id != from && !node_at(graph_, candidates[0]->position).test_role) {
      link_at_site(from, candidates[0]->id, site, confidence, "kv-python");
      return;
    }
    record(file, site, from, UnresolvedReason::other(fmt::format("kv-python: {} candidates, no owner match", n)));
  }

  void link_kv() {
    auto kv_rules = [&](const FileFacts& f) { return spec_of_(f.language).foreign_role == ForeignRole::KvRules; };
    if (std::none_of(files_.begin(), files_.end(), kv_rules)) return;
    collect_app_classes();
    collect_bindings();
    for (const FileFacts& file : files_) {
      if (!kv_rules(file)) continue;
      std::vector<const CallSite*> sites;
      std::vector<uint32_t> bytes;
      for (const CallSite& site : file.calls) {
        if (site.name.empty()) continue;
        sites.push_back(&site);
        bytes.push_back(site.site_byte);
      }
      if (sites.empty()) continue;
      auto enclosing = enclosing_index().find(FileId{file.file_key}, bytes);
      for (size_t i = 0; i < sites.size(); ++i) link_kv_site(file, *sites[i], enclosing[i]);
    }
  }

  // --- binding layers ---

  void link_bindings() {
    if (survey_.exporters.empty()) return;
    for (const auto& [position, family] : survey_.exporters) {
      const CallableNode& x = node_at(graph_, position);
      const auto* peers = named(x.simple_name);
      if (!peers) continue;
      std::optional<std::string_view> x_owner;
      if (is_member_kind(x.kind)) x_owner = bare_owner(x.qualified_name);
      for (const NameEntry& p : *peers) {
        if (p.language == x.language || p.id == x.id) continue;
        if (!binding_reaches(family, *p.spec)) continue;
        const CallableNode& peer = node_at(graph_, p.position);
        if (x_owner && is_member_kind(peer.kind)) {
          auto p_owner = bare_owner(peer.qualified_name);
          if (p_owner && *p_owner != *x_owner) continue;
        }
        if (!joined(p.id, x.id)) {
          result_.edges.push_back(ffi_edge(p.id, x.id, 0, 0, Confidence::Medium, family));
        }
      }
    }
  }

  // Whether an edge src → dst stands in the graph or was made by this
  // phase; marks the pair as joined either way.
  bool joined(CallableId src, CallableId dst) {
    if (!pairs_) {
      pairs_.emplace();
      pairs_->reserve(graph_.edges.size() + result_.edges.size());
      for (const CallEdge& e : graph_.edges) pairs_->emplace(e.src.value, e.dst.value);
      for (const CallEdge& e : result_.edges) pairs_->emplace(e.src.value, e.dst.value);
    }
    return !pairs_->emplace(src.value, dst.value).second;
  }

  const Graph& graph_;
  const std::vector<FileFacts>& files_;
  uint32_t fanout_cap_;

  FfiSurvey survey_;
  SpecCache spec_of_;

  std::unordered_map<std::string_view, std::vector<NameEntry>> names_;
  std::unordered_set<std::string_view> asm_names_;
  std::optional<EnclosingIndex> enclosing_;
  std::optional<std::unordered_set<SiteLink, SiteLinkHash>> link_set_;
  std::optional<std::unordered_set<std::pair<uint64_t, uint64_t>, PairHash>> pairs_;

  FoldedTextSet app_classes_;
  FoldedTextSet root_widgets_;
  std::unordered_map<std::string_view, std::vector<KvBinding>> bindings_by_name_;

  LinkResult result_;
};

}  // namespace

// One pass over the callables: the exporters, and whether any assembly
// callable exists for the C side to reach; one over the files.
FfiSurvey survey_ffi(const Graph& graph, const std::vector<FileFacts>& files) {
  FfiSurvey survey;
  SpecCache spec_of;
  uint32_t position = 0;
  for (const auto& [id, node] : graph.callables) {
    if (spec_of(node.language).foreign_role == ForeignRole::Assembly) survey.any_asm_callable = true;
    if (!node.attributes.empty()) {
      auto binding = read_ffi_exports(node.attributes);
      if (binding && binding->direction == FfiDirection::Export) survey.exporters.push_back({position, binding->family});
    }
    ++position;
  }
  for (const FileFacts& f : files) {
    const LanguageSpec& spec = spec_of(f.language);
    if (spec.foreign_role == ForeignRole::Assembly || spec.foreign_role == ForeignRole::KvRules)
      survey.any_asm_or_kv_file = true;
    if (is_c_family(spec)) survey.any_c_file = true;
  }
  return survey;
}

LinkResult resolve_ffi(const Graph& graph, const std::vector<FileFacts>& files, uint32_t fanout_cap) {
  return resolve_ffi(graph, files, fanout_cap, survey_ffi(graph, files));
}

LinkResult resolve_ffi(const Graph& graph, const std::vector<FileFacts>& files, uint32_t fanout_cap,
                       FfiSurvey survey) {
  return FfiLinker(graph, files, fanout_cap, std::move(survey)).run();
}

}  // namespace vux
