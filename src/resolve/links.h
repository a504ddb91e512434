// Links across languages and from interface descriptions, and dispatch edges.
#pragma once

#include <vector>

#include "core/facts.h"
#include "core/graph.h"
#include "resolve/cross_file.h"
#include "resolve/descriptor_links.h"
#include "resolve/dispatch.h"

namespace vux {

LinkResult resolve_ffi(const Graph& graph, const std::vector<FileFacts>& files, uint32_t fanout_cap);

}  // namespace vux
