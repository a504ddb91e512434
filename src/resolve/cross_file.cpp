#include "resolve/cross_file.h"

namespace vux {

// Cross-file resolution has not landed: it contributes nothing.
LinkResult resolve_cross_file(const Graph& /*graph*/, const std::vector<FileFacts>& /*files*/,
                              uint32_t /*fanout_cap*/, bool /*dynamic_dispatch*/) {
  return {};
}

}  // namespace vux
