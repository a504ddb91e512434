// The `Graph` class: one finished analysis, its lazily built Python views,
// its queries and its renderers.
#pragma once

#include "py/common.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/graph.h"
#include "py/classes.h"

namespace vux::py {

PyTypeObject* graph_type();

extern PyMethodDef kReplaceFileDef;  // private: the command line's text outputs

// A new `Graph` that takes over `graph`. Null with a Python error set on
// failure. May throw std::bad_alloc.
PyObject* new_graph_object(std::shared_ptr<const Graph> graph, std::vector<std::string> notices,
                           const MetricsRecord& metrics, uint64_t jobs);

}  // namespace vux::py
