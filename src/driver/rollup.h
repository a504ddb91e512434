// The rollup: fold a graph's callables into group nodes (by type, module,
// file, package, directory or language) until its rendering fits a token
// budget. Works on any `Graph`, an analysed one or one read back from JSON.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/graph.h"
#include "core/ids.h"
#include "driver/options.h"

namespace vux {

// The used ids of one rollup, shared by every candidate it builds, so that
// ids stay stable across the candidates of one step.
struct RollupIdSets {
  UsedIdSet files;
  UsedIdSet callables;
};

// max(5·words/2, 5·bytes/9), words split at Unicode White_Space.
uint64_t estimate_tokens(std::string_view text);

// The split at the later of the last "." and the last "::" outside angle
// brackets: (qualifier, last segment); nullopt without a separator.
std::optional<std::pair<std::string_view, std::string_view>> split_qualified_tail(std::string_view name);
std::string type_group_name(std::string_view qualified_name);
// The module a callable belongs to: a function's qualifier, a method's
// qualifier without its type, written with the name's own separators, so
// that the functions and the methods of one module share a key.
std::string module_group_name(std::string_view qualified_name, CallableKind kind);

bool has_package_marker(const std::string& dir);
// Directory → nearest marked directory at or above it (or none).
using PackageRootMemo = std::unordered_map<std::string, std::optional<std::string>>;
std::optional<std::string> package_root_of(const std::string& dir, PackageRootMemo& memo);

// The names each file declares: its callables' qualified names and the
// types that own its methods, as (file, name); they borrow from the graph.
struct DeclaredName {
  uint64_t file = 0;
  std::string_view name;
  bool operator==(const DeclaredName&) const = default;
};
struct DeclaredNameHash {
  size_t operator()(const DeclaredName& d) const noexcept {
    return std::hash<std::string_view>{}(d.name) ^ (d.file * 0x9e3779b97f4a7c15ULL);
  }
};
using DeclaredNames = std::unordered_set<DeclaredName, DeclaredNameHash>;
DeclaredNames declared_names(const Graph& graph);

// The group key of `node` at `level` (never callable). With `declared`, a
// callable nested in a callable or a type of its own file (a def inside a
// def, a method of a nested class) takes the module of the outermost one.
std::string group_key(const CallableNode& node, std::string_view path, RollupBy level,
                      const InputRoots& roots, PackageRootMemo& memo,
                      const DeclaredNames* declared = nullptr);

// The rolled-up form of `graph` at one level; `graph` is left as it was.
Graph build_rollup_graph(const Graph& graph, RollupBy level, RollupIdSets& ids,
                         const InputRoots& roots);

struct RollupAttempt {
  uint64_t node_count = 0;
  uint64_t edge_count = 0;
  uint64_t estimate = 0;
  RollupBy level;
};

struct RollupFit {
  Graph graph;
  std::vector<RollupAttempt> attempts;  // never empty
  RollupBy level;                       // callable: the un-rolled copy
  bool over_budget = false;
};

using RollupRenderer = std::function<std::string(const Graph&)>;

// The first candidate that fits `budget`, else the smallest; with no budget
// the grouping at `level`. Never called with both absent.
RollupFit fit_rollup(const Graph& graph, const RollupRenderer& render, std::optional<uint64_t> budget,
                     std::optional<RollupBy> level, RollupIdSets& ids, const InputRoots& roots);

}  // namespace vux
