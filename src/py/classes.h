// The small read-only classes of the module: `Callable`, `Edge`, `File`,
// `Metrics` and `RollupInfo`. Each object owns a copy of what it shows and
// keeps no reference to the graph it came from.
#pragma once

#include "py/common.h"

#include <cstdint>
#include <string>

#include "core/graph.h"

namespace vux::py {

// The run counters a `Metrics` object shows, in field order.
struct MetricsRecord {
  uint64_t files_discovered = 0;
  uint64_t files_analyzed = 0;
  uint64_t files_skipped = 0;
  uint64_t files_errored = 0;
  uint64_t callables = 0;
  uint64_t edges = 0;
  uint64_t cross_file_edges = 0;
  uint64_t unresolved_calls = 0;
  uint64_t stdlib_calls = 0;
  uint64_t external_calls = 0;
  uint64_t bytes_processed = 0;
  double wall_ms = 0.0;
};

// The counters of a whole run, with the run's count of cross-file edges.
MetricsRecord metrics_record(const RunMetrics& run, uint64_t cross_file_edges);

// The type objects, created from their specs on first use and kept for the
// life of the process. Null with a Python error set when creation fails.
PyTypeObject* callable_type();
PyTypeObject* edge_type();
PyTypeObject* file_type();
PyTypeObject* metrics_type();
PyTypeObject* rollup_info_type();

// The two exceptions of a refused option value, each an instance of the
// class callers of the first releases caught (`ValueError`) and of the one
// the module documents for that failure, so that both kinds of caller catch
// it: `OptionError`, a `VuxError`, for a pattern that does not compile and
// a replay refused before it starts; `OptionRangeError`, an
// `OverflowError`, for an int outside its keyword's range. Made once per
// process; null with a Python error set when they cannot be.
PyObject* option_error_type();
PyObject* option_range_error_type();

// Raise them with `message`; false, so that a check can return the call.
bool raise_option_error(const std::string& message);
bool raise_option_range_error(PyObject* message /* a str */);

// New objects holding copies of a record. Null with a Python error set
// when the interpreter cannot allocate. May throw std::bad_alloc.
PyObject* new_callable_object(const CallableNode& node);
PyObject* new_edge_object(const CallEdge& edge);
PyObject* new_file_object(const FileRecord& file);
PyObject* new_metrics_object(const MetricsRecord& metrics);
PyObject* new_rollup_info_object(const RollupMeta& meta);

// The id of a `Callable` object; false when `obj` is not one.
bool callable_object_id(PyObject* obj, uint64_t* id);

// Shared by every class: the allocation and release of an object whose
// body is a C++ value, built in place after the Python header.
template <class T>
struct Boxed {
  PyObject_HEAD
  T value;
};

template <class T>
PyObject* new_boxed(PyTypeObject* type, T&& value) {
  if (!type) return nullptr;
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* obj = alloc ? alloc(type, 0) : nullptr;
  if (!obj) return nullptr;
  // Moving the prepared value cannot throw, so the object is never left
  // half built.
  new (&reinterpret_cast<Boxed<T>*>(obj)->value) T(std::move(value));
  return obj;
}

template <class T>
void release_boxed(PyObject* obj) {
  PyTypeObject* type = Py_TYPE(obj);
  reinterpret_cast<Boxed<T>*>(obj)->value.~T();
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_fn(obj);
  Py_DECREF(type);  // instances of heap types own a reference to their type
}

template <class T>
T& unbox(PyObject* obj) {
  return reinterpret_cast<Boxed<T>*>(obj)->value;
}

// Creates a heap type from `spec` once, with the flags every class of the
// module shares (immutable, not instantiable from Python).
PyTypeObject* make_type(PyType_Spec* spec);

}  // namespace vux::py
