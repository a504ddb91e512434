/*
 * Adds guessed edges for calls whose run-time target the call text does not settle. For each
 * language with virtual overrides, a linker gathers class facts from all its files, inverts the
 * base lists, and records the edges that already exist. It then resolves calls through pointers to
 * members, and after that expands each edge that lands on a virtual method to the same-named
 * methods of derived classes. The order matters: the hierarchy searches cache their answers, so
 * the class tables must be complete before the first search. One set of known edges, shared by
 * both steps, keeps duplicates out.
 */
#include "resolve/cpp_virtual.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/out_of_memory.h"
#include "core/profile.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kVirtual = "virtual";
constexpr std::string_view kMemberPointerCall = "->*";
constexpr std::string_view kResolver = "cross-file:cpp-virtual";
// The upward search counts the class itself as generation 1, so it reads at most seven levels of
// ancestors; the downward one starts at the direct subclasses and reads eight levels.
constexpr int kMaxGenerations = 8;

// The part of an edge that the override step needs, copied out because that step appends to
// `out_`, and growth could move the edges it would be reading.
struct EdgeSite {
  CallableId src;
  CallableId dst;
  uint32_t site_line = 0;
  uint32_t site_byte = 0;
};

// Serves one language and one run: the tables only grow, and a finished run moves the edges out.
// The graph, files, stage edges and index are held by reference and must outlive it.
class VirtualLinker {
 public:
  VirtualLinker(const Graph& graph, const std::vector<FileFacts>& files,
                std::span<const std::vector<CallEdge>> stage_edges,
                const CrossFileIndex& index, std::string_view language, const std::atomic<bool>* cancel)
      : graph_(graph),
        files_(files),
        stage_edges_(stage_edges),
        index_(index),
        language_(language),
        cancel_(cancel) {}

  std::vector<CallEdge> run() {
    try {
      return link();
    } catch (const OutOfMemoryBuilding&) {
      // Must stand before the `bad_alloc` handler, so that an error that already carries its own
      // words passes through unchanged.
      throw;
    } catch (const std::bad_alloc&) {
      // Every site can reach every override of its target: say how many,
      // with what was made given back first so that the words fit.
      VirtualLinkSize reached = size();
      // `size()` has to be read before this, since the swap empties `out_`. Swapping with a
      // temporary frees the storage, where `clear()` would keep the vector's capacity.
      std::vector<CallEdge>().swap(out_);
      std::unordered_set<EdgeKey, CrossKeyHash>().swap(known_);
      throw OutOfMemoryBuilding(virtual_link_words(reached));
    }
  }

  // The edge count covers only what `out_` still holds: it is right for a run that failed midway,
  // but 0 once `link()` has moved the list out.
  VirtualLinkSize size() const { return {virtual_sites_, most_overrides_, out_.size()}; }

 private:
  std::vector<CallEdge> link() {
    collect_classes();
    if (virtual_methods_.empty() && member_pointer_targets_.empty()) return {};
    // Waits for every file, because a base and its derived classes may be in different ones.
    build_derived();
    // The site is part of the key, so one caller reaching one target at two places gives two
    // edges.
    for (const CallEdge& e : graph_.edges) known_.insert(EdgeKey{e.src.value, e.dst.value, e.site_byte});
    for (const auto& part : stage_edges_)
      for (const CallEdge& e : part) known_.insert(EdgeKey{e.src.value, e.dst.value, e.site_byte});
    // Runs before `overrides()`, which also reads the edges made here and expands those that land
    // on a virtual method.
    member_pointer_calls();
    overrides();
    // A cancelled pass may have stopped partway, so this language yields an empty list.
    if (cancelled()) return {};
    // `known_` lets each (src, dst, site_byte) in once, so no two edges tie and the order does not
    // depend on how they were found.
    std::stable_sort(out_.begin(), out_.end(), [](const CallEdge& a, const CallEdge& b) {
      if (a.src != b.src) return a.src < b.src;
      if (a.dst != b.dst) return a.dst < b.dst;
      return a.site_byte < b.site_byte;
    });
    return std::move(out_);
  }

  // Virtual methods, base lists and member-pointer initialisers of every
  // file of the language, in file order.
  void collect_classes() {
    for (const FileFacts& file : files_) {
      if (file.language != language_) continue;
      for (const CallableFact& fact : file.callables) {
        std::optional<std::string_view> owner = bare_owner(fact.qualified_name);
        if (!owner) continue;
        if (std::find(fact.attributes.begin(), fact.attributes.end(), kVirtual) != fact.attributes.end())
          virtual_methods_.insert(owner_key(*owner, fact.simple_name));
        // Base lists come from the callables alone, so a class adds its bases only through a
        // method that carries them.
        if (!fact.owner_bases.empty()) {
          std::vector<std::string>& keys = bases_[std::string(*owner)];
          for (const std::string& base : fact.owner_bases) class_key_of(keys, base);
        }
      }
      for (const MemberPointer& mp : file.member_pointers) {
        // Keyed by the variable's name alone: if one file initialises `handler` with `&A::f` and
        // another with `&B::g`, a call through either `handler` reaches both.
        auto& targets = member_pointer_targets_[mp.variable];
        std::pair<std::string, std::string> pair{mp.owner, mp.member};
        if (std::find(targets.begin(), targets.end(), pair) == targets.end()) targets.push_back(std::move(pair));
      }
    }
  }

  void build_derived() {
    for (const auto& [cls, keys] : bases_)
      for (const std::string& base : keys) derived_[base].push_back(cls);
    // Fixes the order of subclasses whatever order `bases_` is walked in, and with it the order of
    // the targets found.
    for (auto& [base, classes] : derived_) std::sort(classes.begin(), classes.end());
  }

  // Whether the method is declared virtual in the class or an ancestor.
  bool declared_virtual(std::string_view cls, std::string_view method) {
    // Searches upward breadth first, so an override written without the keyword still counts when
    // an ancestor declares the method virtual. Negative answers are cached too.
    std::string key = owner_key(cls, method);
    if (auto it = declared_cache_.find(key); it != declared_cache_.end()) return it->second;
    bool found = false;
    // These views point into `cls` and the strings of `bases_`, which must not change during the
    // search.
    std::vector<std::string_view> frontier{cls}, next;
    std::unordered_set<std::string_view> visited;
    for (int generation = 1; !found; ++generation) {
      next.clear();
      for (std::string_view c : frontier) {
        if (!visited.insert(c).second) continue;
        if (virtual_methods_.contains(owner_key(c, method))) {
          found = true;
          break;
        }
        if (auto it = bases_.find(c); it != bases_.end())
          next.insert(next.end(), it->second.begin(), it->second.end());
      }
      if (found || next.empty() || generation >= kMaxGenerations) break;
      std::swap(frontier, next);
    }
    declared_cache_.emplace(std::move(key), found);
    return found;
  }

  // The methods of that name in the classes derived from the class, at most
  // eight generations below it, without repeats.
  const std::vector<CallableId>& override_targets(std::string_view cls, std::string_view method) {
    std::string key = owner_key(cls, method);
    if (auto it = targets_cache_.find(key); it != targets_cache_.end()) return it->second;
    std::vector<CallableId> result;
    std::unordered_set<uint64_t> seen;
    // Starting with the class itself keeps its own methods out, even if the recorded bases form a
    // cycle.
    std::unordered_set<std::string_view> visited{cls};
    std::vector<std::string_view> frontier, next;
    if (auto it = derived_.find(cls); it != derived_.end()) frontier.assign(it->second.begin(), it->second.end());
    for (int generation = 1; !frontier.empty(); ++generation) {
      next.clear();
      for (std::string_view c : frontier) {
        // A class reached by two paths, as in a diamond, is read once.
        if (!visited.insert(c).second) continue;
        if (const std::vector<CallableId>* ids = index_.methods_by_owner(language_, c, method))
          for (CallableId id : *ids)
            if (seen.insert(id.value).second) result.push_back(id);
        // Followed even when the class has no such method, since a class further down may override
        // it.
        if (auto it = derived_.find(c); it != derived_.end())
          next.insert(next.end(), it->second.begin(), it->second.end());
      }
      if (generation >= kMaxGenerations) break;
      std::swap(frontier, next);
    }
    // The reference points into the cache; both callers finish reading it before they search
    // again.
    return targets_cache_.emplace(std::move(key), std::move(result)).first->second;
  }

  // Does not check for duplicates: callers insert the key into `known_` first.
  void add_edge(CallableId src, CallableId dst, uint32_t site_line, uint32_t site_byte) {
    CallEdge& e = out_.emplace_back();
    e.src = src;
    e.dst = dst;
    e.site_line = site_line;
    e.site_byte = site_byte;
    e.confidence = Confidence::Low;
    e.via = Via::of(Via::Kind::Dynamic);
    e.resolver = std::string(kResolver);
    e.weight = 1;
  }

  // The innermost graph callable of a file around a byte: the smallest
  // span, the first in graph order among equal spans.
  std::optional<CallableId> caller_at(uint64_t file, uint32_t byte) {
    // The per-file lists are built on the first question only, so a run without such calls never
    // pays for them.
    if (!spans_built_) {
      spans_built_ = true;
      for (const auto& [id, node] : graph_.callables)
        if (node.language == language_) spans_by_file_[node.file.value].push_back(&node);
    }
    auto it = spans_by_file_.find(file);
    if (it == spans_by_file_.end()) return std::nullopt;
    const CallableNode* best = nullptr;
    for (const CallableNode* node : it->second) {
      // The end is exclusive. With an outer function at 100 to 500 and a lambda at 200 to 260,
      // byte 210 belongs to the lambda (60 bytes against 400) and byte 260 to the outer function.
      if (node->start_byte > byte || byte >= node->end_byte) continue;
      if (!best || node->end_byte - node->start_byte < best->end_byte - best->start_byte) best = node;
    }
    if (!best) return std::nullopt;
    return best->id;
  }

  void member_pointer_calls() {
    if (member_pointer_targets_.empty() || graph_.callables.empty()) return;
    std::vector<CallableId> ids;
    std::unordered_set<uint64_t> seen;
    for (const FileFacts& file : files_) {
      if (file.language != language_) continue;
      for (const CallSite& site : file.calls) {
        if (site.name != kMemberPointerCall) continue;
        std::optional<CallableId> caller = caller_at(file.file_key, site.site_byte);
        if (!caller) continue;
        // The site's receiver text is the pointer variable; one with no recorded initialiser adds
        // nothing.
        auto targets = member_pointer_targets_.find(std::string_view(site.receiver));
        if (targets == member_pointer_targets_.end()) continue;
        ids.clear();
        seen.clear();
        auto keep = [&](CallableId id) {
          if (seen.insert(id.value).second) ids.push_back(id);
        };
        for (const auto& [cls, member] : targets->second) {
          if (const std::vector<CallableId>* own = index_.methods_by_owner(language_, cls, member))
            for (CallableId id : *own) keep(id);
          // The named method is a target in any case; its overrides join only when it is virtual.
          if (declared_virtual(cls, member))
            for (CallableId id : override_targets(cls, member)) keep(id);
        }
        for (CallableId id : ids) {
          if (id == *caller) continue;
          if (!known_.insert(EdgeKey{caller->value, id.value, site.site_byte}).second) continue;
          add_edge(*caller, id, site.site_line, site.site_byte);
        }
      }
    }
  }

  void overrides() {
    // A snapshot taken before any edge is added here, so new edges are not expanded again; they
    // need not be, as the search already covers the deeper generations.
    std::vector<EdgeSite> sites;
    size_t stage_edge_count = 0;
    for (const auto& part : stage_edges_) stage_edge_count += part.size();
    sites.reserve(graph_.edges.size() + stage_edge_count + out_.size());
    for (const CallEdge& e : graph_.edges) sites.push_back({e.src, e.dst, e.site_line, e.site_byte});
    for (const auto& part : stage_edges_)
      for (const CallEdge& e : part) sites.push_back({e.src, e.dst, e.site_line, e.site_byte});
    for (const CallEdge& e : out_) sites.push_back({e.src, e.dst, e.site_line, e.site_byte});
    // Counts sites so that the cancel flag is polled at the 64th, the 128th and so on.
    size_t seen = 0;
    for (const EdgeSite& edge : sites) {
      // Each site can add thousands of edges (every override of its target).
      if ((++seen & 63) == 0 && cancelled()) return;
      auto it = graph_.callables.find(edge.dst);
      if (it == graph_.callables.end()) continue;
      const CallableNode& target = it->second;
      // Destructors are left out here, and constructors below, where the method bears its owner's
      // name.
      if (target.language != language_ || target.simple_name.starts_with('~')) continue;
      std::optional<std::string_view> owner = bare_owner(target.qualified_name);
      if (!owner || *owner == target.simple_name) continue;
      if (!declared_virtual(*owner, target.simple_name)) continue;
      const std::vector<CallableId>& targets = override_targets(*owner, target.simple_name);
      // Counts every site that reaches a virtual method, even one without overrides.
      ++virtual_sites_;
      most_overrides_ = std::max(most_overrides_, targets.size());
      for (CallableId id : targets) {
        // When `Derived::draw` calls `Base::draw`, the search finds `Derived::draw` as an
        // override; skipping the source keeps that from becoming a call to itself.
        if (id == edge.dst || id == edge.src) continue;
        if (!known_.insert(EdgeKey{edge.src.value, id.value, edge.site_byte}).second) continue;
        add_edge(edge.src, id, edge.site_line, edge.site_byte);
      }
    }
  }

  bool cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }

  const Graph& graph_;
  const std::vector<FileFacts>& files_;
  std::span<const std::vector<CallEdge>> stage_edges_;
  const CrossFileIndex& index_;
  std::string_view language_;
  const std::atomic<bool>* cancel_;

  TextKeySet virtual_methods_;                       // owner '\0' method
  TextKeyMap<std::vector<std::string>> bases_;       // class → base keys, first seen first
  TextKeyMap<std::vector<std::string>> derived_;     // base → classes naming it, sorted
  TextKeyMap<std::vector<std::pair<std::string, std::string>>> member_pointer_targets_;
  std::unordered_set<EdgeKey, CrossKeyHash> known_;
  // The two hierarchy searches answer the same (class, method) again and
  // again over a large graph's edges.
  TextKeyMap<bool> declared_cache_;
  TextKeyMap<std::vector<CallableId>> targets_cache_;
  bool spans_built_ = false;
  std::unordered_map<uint64_t, std::vector<const CallableNode*>> spans_by_file_;
  std::vector<CallEdge> out_;
  // How far the override links got: for the words of a failure.
  size_t virtual_sites_ = 0;
  size_t most_overrides_ = 0;
};

}  // namespace

std::string virtual_link_words(const VirtualLinkSize& size) {
  return "linking " + std::to_string(size.sites) + " virtual call site(s) to up to " +
         std::to_string(size.most_overrides) + " override(s) each (" + std::to_string(size.edges) + " edge(s) made)";
}

std::vector<CallEdge> link_cpp_virtual_overrides(const Graph& graph, const std::vector<FileFacts>& files,
                                                 std::span<const std::vector<CallEdge>> stage_edge_parts,
                                                 const CrossFileIndex& index, const std::atomic<bool>* cancel,
                                                 VirtualLinkSize* size) {
  PhaseSpan span = phase_span("xfile::cpp-virtual");
  std::vector<CallEdge> out;
  for (const LanguageSpec* spec : language_specs()) {
    if (!spec->types.virtual_overrides) continue;
    // A fresh linker for each language keeps same-named classes of two languages apart.
    VirtualLinker linker(graph, files, stage_edge_parts, index, spec->id, cancel);
    std::vector<CallEdge> more = linker.run();
    if (size) {
      VirtualLinkSize reached = linker.size();
      // Adds to what the caller passed in, so the counts should start at zero.
      size->sites += reached.sites;
      size->most_overrides = std::max(size->most_overrides, reached.most_overrides);
      // Taken from the returned list, because the linker's own count is 0 after the move.
      size->edges += more.size();
    }
    if (out.empty()) out = std::move(more);
    else out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

}  // namespace vux
