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

// For the interpreter's exit, with the interpreter lock released: the
// renderings under way stop at their next piece (a file being written is
// dropped, its temporary file with it) and are waited for, until each has
// given its place back; later ones fail with VuxError at once.
void close_renderings();

}  // namespace vux::py
