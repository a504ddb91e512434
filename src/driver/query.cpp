#include "driver/query.h"

#include <deque>
#include <unordered_map>

#include "driver/name_pattern.h"
#include "driver/subgraph.h"

namespace vux {

namespace {

// Callables and edge ends as dense indexes: the walks below touch every
// one of them, and vectors beat hashing on each step.
struct DenseGraph {
  std::vector<CallableId> ids;
  std::unordered_map<CallableId, uint32_t, IdHash> index;
  std::vector<std::vector<uint32_t>> callees;
  std::vector<std::vector<uint32_t>> callers;
  std::vector<uint32_t> in_degree;
  size_t callable_count = 0;

  uint32_t slot(CallableId id) {
    auto [it, added] = index.emplace(id, static_cast<uint32_t>(ids.size()));
    if (added) ids.push_back(id);
    return it->second;
  }
};

DenseGraph dense_of(const Graph& graph) {
  DenseGraph d;
  d.index.reserve(graph.callables.size());
  d.ids.reserve(graph.callables.size());
  for (const auto& [id, node] : graph.callables) d.slot(id);
  d.callable_count = d.ids.size();
  std::vector<std::pair<uint32_t, uint32_t>> ends;
  ends.reserve(graph.edges.size());
  for (const CallEdge& e : graph.edges) {
    uint32_t s = d.slot(e.src);
    ends.emplace_back(s, d.slot(e.dst));
  }
  d.callees.resize(d.ids.size());
  d.in_degree.assign(d.ids.size(), 0);
  d.callers.resize(d.ids.size());
  for (const auto& [s, t] : ends) {
    d.callees[s].push_back(t);
    ++d.in_degree[t];
    d.callers[t].push_back(s);
  }
  return d;
}

std::vector<char> neighbourhood(const DenseGraph& d, const std::vector<char>& seed, uint32_t radius) {
  std::vector<char> kept = seed;
  std::deque<std::pair<uint32_t, uint32_t>> queue;
  for (uint32_t i = 0; i < seed.size(); ++i)
    if (seed[i]) queue.emplace_back(i, 0);
  while (!queue.empty()) {
    auto [node, distance] = queue.front();
    queue.pop_front();
    if (distance >= radius) continue;
    for (const auto* list : {&d.callees[node], &d.callers[node]}) {
      for (uint32_t next : *list) {
        if (kept[next]) continue;
        kept[next] = 1;
        queue.emplace_back(next, distance + 1);
      }
    }
  }
  return kept;
}

// The callables from which a seed can be reached (the seeds among them):
// one search over the callers, from every seed at once.
std::vector<char> reaching_seeds(const DenseGraph& d, const std::vector<char>& seed) {
  std::vector<char> reach = seed;
  std::vector<uint32_t> stack;
  for (uint32_t i = 0; i < seed.size(); ++i)
    if (seed[i]) stack.push_back(i);
  while (!stack.empty()) {
    uint32_t node = stack.back();
    stack.pop_back();
    for (uint32_t caller : d.callers[node]) {
      if (reach[caller]) continue;
      reach[caller] = 1;
      stack.push_back(caller);
    }
  }
  return reach;
}

struct PathWalk {
  const DenseGraph& d;
  const std::vector<char>& seed;
  // Until a seed is on the path, only a callee that can reach one can lead
  // to a kept path: the others are not walked (they once made the walk
  // exponential in graphs where no path could be kept).
  std::vector<char> reaches_seed;
  uint32_t max_paths;
  std::vector<char> kept;
  uint32_t paths_kept = 0;
  bool stopped = false;

  std::vector<uint32_t> path;
  std::vector<char> on_path;
  uint32_t seeds_on_path = 0;
  const std::atomic<bool>* cancel = nullptr;
  bool cancelled = false;
  uint32_t steps = 0;
  // The frames of the depth-first walk: the node at the same depth of
  // `path` and the next of its callees to visit. Kept on the heap, so a
  // chain of any length costs no stack.
  std::vector<size_t> next_callee;

  PathWalk(const DenseGraph& graph, const std::vector<char>& seeds, uint32_t limit)
      : d(graph),
        seed(seeds),
        reaches_seed(reaching_seeds(graph, seeds)),
        max_paths(limit),
        kept(graph.ids.size(), 0),
        on_path(graph.ids.size(), 0) {}

  // Enter `node` at `depth`: true when it now heads a frame whose callees
  // are still to be walked.
  bool enter(uint32_t node, size_t depth) {
    if (paths_kept >= max_paths || depth > kMaxPathDepth) {
      stopped = true;
      return false;
    }
    if (on_path[node]) return false;
    if (seeds_on_path == 0 && !reaches_seed[node]) return false;
    on_path[node] = 1;
    path.push_back(node);
    if (seed[node]) ++seeds_on_path;
    if (d.callees[node].empty()) {
      if (seeds_on_path > 0) {
        for (uint32_t n : path) kept[n] = 1;
        ++paths_kept;
      }
      leave();
      return false;
    }
    next_callee.push_back(0);
    return true;
  }

  void leave() {
    uint32_t node = path.back();
    path.pop_back();
    on_path[node] = 0;
    if (seed[node]) --seeds_on_path;
  }

  void walk(uint32_t root) {
    if (!enter(root, 0)) return;
    while (!next_callee.empty()) {
      // A walk can take minutes; the flag is read every few thousand steps.
      if (cancel && (++steps & 4095) == 0 && cancel->load(std::memory_order_relaxed)) {
        cancelled = true;
        return;
      }
      // Once the count is reached every further visit only sets `stopped`
      // again; nothing can be kept any more, so the walk may end here.
      if (stopped && paths_kept >= max_paths) {
        while (!next_callee.empty()) {
          next_callee.pop_back();
          leave();
        }
        return;
      }
      uint32_t node = path.back();
      size_t& i = next_callee.back();
      const auto& callees = d.callees[node];
      if (i < callees.size()) {
        uint32_t callee = callees[i++];
        enter(callee, path.size());
      } else {
        next_callee.pop_back();
        leave();
      }
    }
  }
};

}  // namespace

Expected<FilterOutcome> apply_filter(const Graph& graph, const std::vector<std::string>& filter,
                                     int32_t hops, uint32_t max_paths, const std::atomic<bool>* cancel) {
  FilterOutcome out;
  if (filter.empty()) {
    out.graph = copy_graph(graph);
    return out;
  }
  auto patterns = compile_filter_patterns(filter);
  if (!patterns) return std::move(patterns).error();

  DenseGraph d = dense_of(graph);
  std::vector<char> seed(d.ids.size(), 0);
  bool any_seed = false;
  size_t i = 0;
  for (const auto& [id, node] : graph.callables) {
    for (const NamePattern& p : *patterns) {
      if (p.matches(node.qualified_name)) {
        seed[i] = 1;
        any_seed = true;
        break;
      }
    }
    ++i;
  }
  if (!any_seed) return out;  // an empty graph with zeroed metrics

  std::vector<char> kept;
  if (hops != 0) {
    kept = neighbourhood(d, seed, hops < 0 ? 1u : static_cast<uint32_t>(hops));
  } else {
    PathWalk walk(d, seed, max_paths);
    walk.cancel = cancel;
    for (uint32_t n = 0; n < d.callable_count; ++n) {
      if (d.in_degree[n] != 0) continue;
      if (walk.paths_kept >= max_paths) {
        walk.stopped = true;
        break;
      }
      walk.walk(n);
      if (walk.cancelled) return Error("analysis cancelled");
    }
    kept = std::move(walk.kept);
    out.paths_kept = walk.paths_kept;
    out.stopped = walk.stopped;
  }
  CallableIdSet kept_ids;
  for (uint32_t n = 0; n < kept.size(); ++n)
    if (kept[n]) kept_ids.insert(d.ids[n]);
  out.graph = extract_subgraph(graph, kept_ids);
  return out;
}

}  // namespace vux
