#include "resolve/links.h"

namespace vux {

// The cross-language linker has not landed; it contributes nothing until it does.
LinkResult resolve_ffi(const Graph&, const std::vector<FileFacts>&, uint32_t) { return {}; }

}  // namespace vux
