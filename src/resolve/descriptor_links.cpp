/*
 * Builds the edges in two passes over the graph's callables. The first files candidates under
 * their lowercased simple name; the second looks up each descriptor callable there and filters the
 * hits by owner. Both passes count positions in the same iteration order, so a position stored by
 * the first leads the second back to its node and also serves as a sort key.
 */
#include "resolve/descriptor_links.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/facts.h"
#include "core/names.h"
#include "lang/language.h"
#include "resolve/cross_file_index.h"

namespace vux {

namespace {

bool admitted_as_implementation(const CallableNode& node, const LanguageSpec& language) {
  // Rust trait-impl methods ('<Impl as Trait>::f') are reached through the
  // trait, not named by a service.
  return language.descriptor_family.empty() && !node.synthetic && !node.qualified_name.starts_with('<');
}

// The part of the bare owner after its last '.' or ':'; none when that is empty.
std::optional<std::string_view> service_name(std::string_view qualified_name) {
  auto owner = bare_owner(qualified_name);
  if (!owner) return std::nullopt;
  std::string_view service = last_segment(*owner);
  // An empty text is found in every string, so an empty service name would let every owner pass
  // the substring test in resolve_descriptors.
  if (service.empty()) return std::nullopt;
  return service;
}

}  // namespace

std::vector<CallEdge> resolve_descriptors(const Graph& graph) {
  SpecCache spec_of;
  bool any = std::any_of(graph.callables.begin(), graph.callables.end(), [&](const auto& entry) {
    return !spec_of(entry.second.language).descriptor_family.empty();
  });
  // Without a descriptor language there is nothing to link from, and the index of all other
  // callables is not built.
  if (!any) return {};

  struct Candidate {
    CallableId id;
    uint32_t position = 0;
  };
  std::unordered_map<std::string, std::vector<Candidate>, StringHash, StringEq> implementations;
  uint32_t position = 0;
  for (const auto& [id, node] : graph.callables) {
    if (admitted_as_implementation(node, spec_of(node.language)))
      implementations[ascii_lowercase(node.simple_name)].push_back({id, position});
    // Counts the callables not admitted too, so that a position stays the offset from
    // graph.callables.begin().
    ++position;
  }

  struct Sorted {
    uint32_t src = 0;
    uint32_t dst = 0;
    size_t produced = 0;
    CallEdge edge;
  };
  std::vector<Sorted> out;
  position = 0;
  for (const auto& [id, node] : graph.callables) {
    uint32_t src_position = position++;
    std::string_view family = spec_of(node.language).descriptor_family;
    if (family.empty()) continue;
    auto service = service_name(node.qualified_name);
    if (!service) continue;
    std::string lowered_service = ascii_lowercase(*service);
    auto it = implementations.find(ascii_lowercase(node.simple_name));
    if (it == implementations.end()) continue;
    for (const Candidate& c : it->second) {
      auto owner = bare_owner((graph.callables.begin() + c.position)->second.qualified_name);
      if (!owner) continue;
      // Plain containment, not a match of whole words: service 'User' also links to the owner
      // 'SuperUserStore' when the method names agree.
      if (ascii_lowercase(*owner).find(lowered_service) == std::string::npos) continue;
      // No call expression exists, so the descriptor's own start stands as the site.
      CallEdge edge{id,        c.id, node.start_line, node.start_byte, Confidence::Low,
                    Via::of(Via::Kind::Descriptor, std::string(family)), "descriptor-linker", 1};
      out.push_back(Sorted{src_position, c.position, out.size(), std::move(edge)});
    }
  }

  // Made in this order already (descriptors and candidates both in graph
  // order); the sort keeps that true whatever the index does.
  std::sort(out.begin(), out.end(), [](const Sorted& a, const Sorted& b) {
    return std::tie(a.src, a.dst, a.produced) < std::tie(b.src, b.dst, b.produced);
  });
  std::vector<CallEdge> edges;
  edges.reserve(out.size());
  for (Sorted& s : out) edges.push_back(std::move(s.edge));
  return edges;
}

}  // namespace vux
