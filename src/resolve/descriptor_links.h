// Links from interface descriptions to their implementations: each callable
// of a language with a descriptor family (proto, smithy, graphql: an rpc, an
// operation, a field) to every callable of a language without one that has
// the same name up to ASCII case and whose owner contains the service's name
// ('Greeter.SayHello' reaches 'GreeterServicer.sayhello' and
// 'MyGreeterImpl.SayHello', never 'Greeter.say_hello' or 'Server.SayHello').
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
