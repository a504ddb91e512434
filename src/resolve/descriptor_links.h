// Links from interface descriptions to their implementations: an rpc of a
// proto service, a smithy operation or a graphql field, to every callable of
// another language that is named like it and whose owner names the service
// ('Greeter.SayHello' → 'GreeterServicer.say_hello' does not match, but
// 'GreeterServicer.SayHello' does).
//
// Nothing in the analysed code calls such an implementation; a framework or
// a generated stub does. The edges (via descriptor, confidence low,
// resolver "descriptor-linker") make it reachable from its declaration.
#pragma once

#include <vector>

#include "core/graph.h"

namespace vux {

// Sorted by the graph positions of source, then target. Never fails.
std::vector<CallEdge> resolve_descriptors(const Graph& graph);

}  // namespace vux
