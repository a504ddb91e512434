/*
 * Numbers the callables, walks the call edges from the roots and gives each unreached callable a
 * reason. build_adjacency takes a callable's position in graph.callables as its node number and
 * stores the kept edges as offset arrays in both directions, so an adjacency fits only the
 * unchanged graph it was built from. classify_callables marks the roots, computes reach, picks the
 * dead nodes and only then runs dead_components and dead_clusters, which read c.dead and expect
 * c.component and c.cluster filled with kNoNode. cheapest_paths_from is a separate walk over the
 * same arrays that records predecessors, so a path can be traced back to its start.
 */
#include "resolve/deadcode/reach.h"

#include <algorithm>
#include <queue>
#include <tuple>

#include "core/error.h"

namespace vux {

namespace {

struct Triple {
  uint32_t src, dst, edge;
};

// A stable counting sort of the triples by one end into offsets and two
// parallel lists.
void place(const std::vector<Triple>& triples, uint32_t node_count, bool by_source, std::vector<uint32_t>& offsets,
           std::vector<uint32_t>& other_end, std::vector<uint32_t>& edge_positions) {
  // Counts go one place to the right, so the running sum turns them into start offsets. By source,
  // the edges 0→1, 0→2 and 2→1 over three nodes count as {0,2,0,1} and sum to {0,2,2,3}: node 1
  // has an empty range and node 2 owns slot 2.
  offsets.assign(static_cast<size_t>(node_count) + 1, 0);
  for (const Triple& t : triples) ++offsets[(by_source ? t.src : t.dst) + 1];
  for (size_t v = 0; v < node_count; ++v) offsets[v + 1] += offsets[v];
  other_end.resize(triples.size());
  edge_positions.resize(triples.size());
  // A cursor per node, copied so that filling the slots leaves the offsets intact. Triples are
  // taken in order, so a node's edges keep their order in the graph.
  std::vector<uint32_t> next(offsets.begin(), offsets.end() - 1);
  for (const Triple& t : triples) {
    uint32_t slot = next[by_source ? t.src : t.dst]++;
    other_end[slot] = by_source ? t.dst : t.src;
    edge_positions[slot] = t.edge;
  }
}

uint32_t edge_cost(std::span<const CallEdge> edges, uint32_t e) {
  // An edge position beyond the given span costs 1 instead of being read out of bounds.
  if (e >= edges.size()) return 1;
  const CallEdge& edge = edges[e];
  switch (edge.via.kind) {
    case Via::Kind::Direct: return edge.confidence == Confidence::High ? 0 : 1;
    case Via::Kind::Dynamic: return 2;
    default: return 1;
  }
}

// Iterative Tarjan over the dead nodes and their dead successors.
void dead_components(const Adjacency& adj, Classification& c) {
  const uint32_t n = adj.node_count;
  std::vector<uint32_t> index(n, kNoNode), lowlink(n, 0);
  std::vector<uint8_t> on_stack(n, 0);
  std::vector<uint32_t> stack;
  struct Frame {
    uint32_t node, next;
  };
  std::vector<Frame> frames;
  uint32_t counter = 0;
  auto enter = [&](uint32_t v) {
    // The index is the order of discovery and kNoNode means unvisited; lowlink starts there and
    // drops when the node is found to reach an earlier one still on the stack.
    index[v] = lowlink[v] = counter++;
    stack.push_back(v);
    on_stack[v] = 1;
    frames.push_back({v, adj.out_offsets[v]});
  };
  for (uint32_t start = 0; start < n; ++start) {
    if (!c.dead[start] || index[start] != kNoNode) continue;
    enter(start);
    while (!frames.empty()) {
      Frame& f = frames.back();
      const uint32_t v = f.node;
      if (f.next < adj.out_offsets[v + 1]) {
        const uint32_t w = adj.out_targets[f.next++];
        if (!c.dead[w]) continue;
        if (index[w] == kNoNode) enter(w);  // `f` is not used past this point
        else if (on_stack[w]) lowlink[v] = std::min(lowlink[v], index[w]);
        continue;
      }
      frames.pop_back();
      // No earlier open node is reachable from v, so v and all above it on the stack form one
      // component. For 0→1→0, node 1 lowers its lowlink to 0 and stays on the stack; back at node
      // 0, both are popped as {0,1}.
      if (lowlink[v] == index[v]) {
        std::vector<uint32_t> members;
        uint32_t w;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = 0;
          members.push_back(w);
        } while (w != v);
        std::sort(members.begin(), members.end());
        const auto number = static_cast<uint32_t>(c.components.size());
        for (uint32_t m : members) c.component[m] = number;
        c.components.push_back(std::move(members));
      }
      // A finished child hands its lowlink to its parent here, since the parent's edge loop only
      // started the child and moved on.
      if (!frames.empty()) {
        const uint32_t parent = frames.back().node;
        lowlink[parent] = std::min(lowlink[parent], lowlink[v]);
      }
    }
  }
}

// Follows edges both ways among dead nodes. Starts ascend, so a cluster's number is the lowest
// node position in it, not a running count. Nodes are marked when pushed, so none is pushed twice.
void dead_clusters(const Adjacency& adj, Classification& c) {
  std::vector<uint32_t> stack;
  for (uint32_t start = 0; start < adj.node_count; ++start) {
    if (!c.dead[start] || c.cluster[start] != kNoNode) continue;
    c.cluster[start] = start;
    stack.push_back(start);
    while (!stack.empty()) {
      const uint32_t v = stack.back();
      stack.pop_back();
      auto visit = [&](uint32_t w) {
        if (c.dead[w] && c.cluster[w] == kNoNode) {
          c.cluster[w] = start;
          stack.push_back(w);
        }
      };
      for (uint32_t w : adj.targets(v)) visit(w);
      for (uint32_t w : adj.sources(v)) visit(w);
    }
  }
}

}  // namespace

Adjacency build_adjacency(const Graph& graph) {
  Adjacency adj;
  adj.node_count = static_cast<uint32_t>(graph.callables.size());
  std::vector<Triple> triples;
  triples.reserve(graph.edges.size());
  for (size_t e = 0; e < graph.edges.size(); ++e) {
    const CallEdge& edge = graph.edges[e];
    if (edge.via.kind == Via::Kind::External || edge.via.kind == Via::Kind::Stdlib) continue;
    auto src = graph.callables.find(edge.src);
    if (src == graph.callables.end()) continue;
    auto dst = graph.callables.find(edge.dst);
    if (dst == graph.callables.end()) continue;
    // The edge keeps its position in graph.edges, not among the kept triples, so a path step can
    // look up the original edge after others were skipped.
    triples.push_back({static_cast<uint32_t>(src - graph.callables.begin()),
                       static_cast<uint32_t>(dst - graph.callables.begin()), static_cast<uint32_t>(e)});
  }
  place(triples, adj.node_count, true, adj.out_offsets, adj.out_targets, adj.out_edges);
  place(triples, adj.node_count, false, adj.in_offsets, adj.in_sources, adj.in_edges);
  return adj;
}

std::vector<uint8_t> reachable_from(const Adjacency& adj, std::span<const uint32_t> starts) {
  std::vector<uint8_t> flags(adj.node_count, 0);
  std::vector<uint32_t> stack;
  for (uint32_t s : starts) {
    if (s >= adj.node_count || flags[s]) continue;
    // Flagging on push rather than on pop keeps cycles and repeated starts from pushing a node
    // again.
    flags[s] = 1;
    stack.push_back(s);
  }
  while (!stack.empty()) {
    const uint32_t v = stack.back();
    stack.pop_back();
    for (uint32_t w : adj.targets(v)) {
      if (flags[w]) continue;
      flags[w] = 1;
      stack.push_back(w);
    }
  }
  return flags;
}

CheapestPaths cheapest_paths_from(const Adjacency& adj, std::span<const CallEdge> edges,
                                  std::span<const uint32_t> starts) {
  const uint32_t n = adj.node_count;
  CheapestPaths out;
  out.parent.assign(n, kNoNode);
  out.via_edge.assign(n, kNoNode);
  out.settled.assign(n, 0);
  std::vector<uint32_t> cost(n, UINT32_MAX);
  using Entry = std::pair<uint32_t, uint32_t>;  // (cost, node): the smaller pair first
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  for (uint32_t s : starts) {
    if (s >= n || cost[s] != UINT32_MAX) continue;
    cost[s] = 0;
    queue.push({0, s});
  }
  while (!queue.empty()) {
    const auto [c, v] = queue.top();
    queue.pop();
    // A node is pushed again whenever its cost drops, and the older entries stay queued; only the
    // first one popped, the cheapest, counts.
    if (out.settled[v]) continue;
    out.settled[v] = 1;
    for (uint32_t slot = adj.out_offsets[v]; slot < adj.out_offsets[v + 1]; ++slot) {
      const uint32_t t = adj.out_targets[slot], e = adj.out_edges[slot];
      const uint32_t step = edge_cost(edges, e);
      // The sum saturates instead of wrapping to a small cost; a saturated cost is never below
      // cost[t], so it changes nothing.
      const uint32_t next = c > UINT32_MAX - step ? UINT32_MAX : c + step;
      // Starts cost 0 and so never gain a parent, which ends every trace back at a start. If A
      // reaches T by a dynamic edge (2), and also through B by a high-confidence direct edge (0)
      // and a weaker direct one (1), T is first set to 2 and then to 1 with B as parent.
      if (next < cost[t]) {
        cost[t] = next;
        out.parent[t] = v;
        out.via_edge[t] = e;
        queue.push({next, t});
      }
    }
  }
  return out;
}

Classification classify_callables(const Graph& graph, const Adjacency& adj, std::span<const uint32_t> main_roots,
                                  std::span<const uint32_t> test_roots) {
  const uint32_t n = adj.node_count;
  Classification c;
  c.is_root.assign(n, 0);
  for (auto list : {main_roots, test_roots})
    for (uint32_t r : list) {
      // Checked here because reachable_from would silently ignore such a position.
      if (r >= n) panic("dead-code root outside the graph");
      c.is_root[r] = 1;
    }
  c.live = reachable_from(adj, main_roots);
  std::vector<uint32_t> all_roots(main_roots.begin(), main_roots.end());
  all_roots.insert(all_roots.end(), test_roots.begin(), test_roots.end());
  std::sort(all_roots.begin(), all_roots.end());
  c.live_or_test = reachable_from(adj, all_roots);

  c.reason.assign(n, std::nullopt);
  c.dead.assign(n, 0);
  uint32_t v = 0;
  // v advances in step with the map, which makes it the node number used by the adjacency.
  for (auto it = graph.callables.begin(); it != graph.callables.end() && v < n; ++it, ++v) {
    const CallableNode& node = it->second;
    // These keep an empty reason and are not dead, even when nothing reaches them.
    if (node.synthetic || node.kind == CallableKind::Destructor || c.is_root[v]) continue;
    // A self-loop counts as an incoming edge, so a callable that only calls itself does not land
    // here.
    if (!adj.has_incoming(v)) c.reason[v] = FindingReason::NeverReferenced;
    else if (c.live[v]) continue;
    else if (c.live_or_test[v]) c.reason[v] = FindingReason::OnlyUsedByTests;
    else c.reason[v] = FindingReason::UnreachableFromRoots;
    // Callables used only by tests carry a reason but are not dead, so they join no component or
    // cluster.
    c.dead[v] = c.reason[v] == FindingReason::NeverReferenced || c.reason[v] == FindingReason::UnreachableFromRoots;
  }

  c.component.assign(n, kNoNode);
  c.cluster.assign(n, kNoNode);
  dead_components(adj, c);
  dead_clusters(adj, c);

  // Runs last because it needs the components and the complete dead flags. It changes reasons
  // only. A callable stays UnreachableFromRoots when its callers are all unreached but not dead
  // themselves, such as a destructor.
  for (uint32_t w = 0; w < n; ++w) {
    if (c.reason[w] != FindingReason::UnreachableFromRoots) continue;
    if (c.component[w] != kNoNode && c.components[c.component[w]].size() >= 2) {
      c.reason[w] = FindingReason::DeadCycle;
      continue;
    }
    auto sources = adj.sources(w);
    if (std::any_of(sources.begin(), sources.end(), [&](uint32_t s) { return c.dead[s] != 0; }))
      c.reason[w] = FindingReason::ReachableOnlyFromDeadCode;
  }
  return c;
}

std::vector<std::vector<CallableId>> dead_cycles_of(const Graph& graph,
                                                    const std::vector<std::vector<uint32_t>>& components,
                                                    std::span<const uint32_t> component_numbers) {
  std::vector<std::vector<CallableId>> cycles;
  for (uint32_t number : component_numbers) {
    // Skipped numbers leave no empty entry, so the result need not line up with component_numbers.
    if (number >= components.size() || components[number].size() < 2) continue;
    std::vector<CallableId> ids;
    for (uint32_t m : components[number])
      if (m < graph.callables.size()) ids.push_back((graph.callables.begin() + m)->first);
    cycles.push_back(std::move(ids));
  }
  return cycles;
}

}  // namespace vux
