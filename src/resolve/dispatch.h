// Dispatch edges, added when dynamic dispatch is on: what a call through a
// trait or a base class may reach at run time.
//
// Both passes read the finished graph (and, for inheritance, the per-file
// facts), never its edges, and return new edges with via dynamic,
// confidence low. Neither can fail.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "core/graph.h"

namespace vux {

// From each trait method declaration to every implementation of it in the
// same language ('geo::Shape::area' → '<Circle as Shape>::area'), resolver
// "dispatch:fanout". Grouped by (language, trait, method) in byte order,
// within a group in graph order.
std::vector<CallEdge> dispatch_fanout(const Graph& graph);

// In the languages whose overrides follow the class bases of their facts
// (python): from each base-class method to each override in a direct or
// indirect subclass, up to eight levels of bases, resolver
// "dispatch:inheritance". Sorted by source id, then target id.
std::vector<CallEdge> dispatch_inheritance(const Graph& graph, const std::vector<FileFacts>& files);

// Whether a base class named so can carry overridable behaviour: an
// upper-case name (after leading '_') that is not one of the typing and
// exception roots every class list mentions (ABC, Generic, Exception, ...).
bool is_dispatch_base(std::string_view name);

// The key of one base as written: its last segment without generic
// arguments ('pkg.models.Base' → 'Base', 'Generic[T]' → 'Generic',
// ' Mapping [str, int]' → 'Mapping'), when is_dispatch_base accepts it. The
// key views into `base_text`.
std::optional<std::string_view> base_key(std::string_view base_text);

// The base keys of one class header, in the order written, added to `keys`
// unless there: each base's last segment without generic arguments
// ('pkg.models.Base' → 'Base', 'Generic[T]' → 'Generic'), when
// is_dispatch_base accepts it. The keys view into `bases`.
void add_base_keys(std::vector<std::string_view>& keys, const std::vector<std::string>& bases);

// The trait of a trait implementation's method as written, from its
// qualified name (`crate::<Wrap as fst::Automaton>::f` → `fst::Automaton`);
// empty when the name holds none.
std::string_view impl_trait_text(std::string_view qualified_name);

// Whether a trait written so in an implementation (`fst::Automaton`,
// `crate::geo::Shape`, `Shape<T>`) may be the trait declared at the path
// `declared` (`crate::geo::Shape`): a bare name may be any trait of that
// name; a path, less a leading `crate`, `self` or `super`, must end the
// declared path.
bool trait_path_may_name(std::string_view written, std::string_view declared);

}  // namespace vux
