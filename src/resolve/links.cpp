#include "resolve/links.h"

namespace vux {

// The cross-language, descriptor and dispatch linkers have not landed; each
// contributes nothing until it does.
LinkResult resolve_ffi(const Graph&, const std::vector<FileFacts>&, uint32_t) { return {}; }
std::vector<CallEdge> resolve_descriptors(const Graph&) { return {}; }
std::vector<CallEdge> dispatch_fanout(const Graph&) { return {}; }
std::vector<CallEdge> dispatch_inheritance(const Graph&, const std::vector<FileFacts>&) { return {}; }

}  // namespace vux
