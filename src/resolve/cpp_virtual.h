// Override links of C++ virtual calls: a call that resolves to a virtual
// method may reach, at run time, any override of it in a derived class, and
// a call through a pointer to member reaches whatever methods the pointer
// was initialised with. This pass adds those edges as guesses: via dynamic,
// confidence low, resolver "cross-file:cpp-virtual".
//
// Only the files, callables and nodes of languages with virtual overrides
// (C++) take part, each such language on its own. A class is known by its
// bare name (no namespace), so two classes of one name count as one.
// Parameter lists are not compared: every same-named method of a derived
// class counts as an override. Both hierarchy searches stop after eight
// generations.
#pragma once

#include <atomic>
#include <span>
#include <string>
#include <vector>

#include "core/facts.h"
#include "core/graph.h"
#include "resolve/cross_file_index.h"

namespace vux {

// How large the override links grew: the call sites that reached a virtual
// method, the most overrides one of them reached, and the edges made.
struct VirtualLinkSize {
  size_t sites = 0;
  size_t most_overrides = 0;
  size_t edges = 0;
};

// "linking 20000 virtual call site(s) to up to 20000 override(s) each
// (400000000 edge(s) made)", for a step that runs out of memory on them.
std::string virtual_link_words(const VirtualLinkSize& size);

// The new edges, sorted by (src, dst, site_byte) within each language, the
// languages in registry order; never one that the graph or the stage's
// edges (in one or more lists) already have at the same site. Reads
// `methods_by_owner` of the index; changes nothing it is given. Once
// `cancel` (when given) is raised it stops soon, with a partial list that
// the cancelled run never reads.
std::vector<CallEdge> link_cpp_virtual_overrides(const Graph& graph, const std::vector<FileFacts>& files,
                                                 std::span<const std::vector<CallEdge>> stage_edge_parts,
                                                 const CrossFileIndex& index,
                                                 const std::atomic<bool>* cancel = nullptr,
                                                 VirtualLinkSize* size = nullptr);

}  // namespace vux
