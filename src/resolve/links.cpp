#include "resolve/links.h"

namespace vux {

// The cross-language and descriptor linkers have not landed; each
// contributes nothing until it does.
LinkResult resolve_ffi(const Graph&, const std::vector<FileFacts>&, uint32_t) { return {}; }
std::vector<CallEdge> resolve_descriptors(const Graph&) { return {}; }

}  // namespace vux
