/*
 * Puts the results of an analysis into read-only Python objects and defines the two exception
 * classes for refused options. Each `new_..._object` function copies its record, or the parts of
 * it that are kept, into a box whose Python type is made on first use and then kept in a
 * file-level pointer. Reading an attribute goes through that type's getter table, which unboxes
 * the stored value and builds a fresh Python object from it. The type functions return null when a
 * type cannot be made, and a later call tries again.
 */
#include "py/classes.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/ids.h"
#include "driver/options.h"

namespace vux::py {

namespace {

// The values each object holds. A callable and a file keep the graph's own
// record, so that no field list is copied here; enumerations of the others
// are kept as the static texts of their fixed tables.
using CallableValue = CallableNode;
using FileValue = FileRecord;

// The two views own nothing, so they may only point at text that outlives every Edge object. A
// string built at run time would dangle here as soon as its owner was gone. `new_edge_object`
// fills the struct by position, so the order of the members matters.
struct EdgeValue {
  uint64_t src;
  uint64_t dst;
  uint32_t site_line;
  uint32_t site_byte;
  std::string_view confidence;
  std::string_view via;
  uint32_t weight;
};

// Builds a new list on every call, so Python code that changes the list it got does not change the
// stored record. An empty vector gives an empty list, not `None`.
PyObject* str_list(const std::vector<std::string>& items) {
  Ref list(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < items.size(); ++i) {
    PyObject* s = text_to_py(items[i]);
    if (!s) return nullptr;
    // The reference to `s` is given up even when the call fails, so releasing it here would free
    // it twice. On an early return `list` drops the partly filled list; slots not yet set are
    // null, which the list's deallocation accepts.
    if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), s) < 0) return nullptr;  // steals s
  }
  return list.release();
}

// Only a missing value becomes `None`; an empty text that is present stays a string.
PyObject* optional_text(const std::optional<std::string_view>& text) {
  if (!text) Py_RETURN_NONE;
  return text_to_py(*text);
}

// Getter bodies. Each getter is wrapped so that no C++ exception leaves it.
template <class T, PyObject* (*Body)(const T&)>
PyObject* getter(PyObject* self, void*) {
  // The body is a template argument, so each attribute gets a function of its own and the closure
  // pointer is not needed. `T` must be the type the object was boxed with, since it decides how
  // `unbox` reads the memory.
  return guarded([&] { return Body(unbox<T>(self)); }, static_cast<PyObject*>(nullptr));
}

// `#name` makes the attribute's name and `expr` reads the value through `v`; `VUX_GET(EdgeValue,
// src, u64(v.src))` gives a row named "src". The null after the getter is the missing setter,
// which makes assignment raise AttributeError. `expr` must yield a new reference, because the
// getter hands it to the caller, and a comma outside parentheses would split it into further macro
// arguments.
#define VUX_GET(T, name, expr)                                                    \
  {#name, getter<T, [](const T& v) -> PyObject* { return expr; }>, nullptr, \
   nullptr, nullptr}
// The same row with the fourth field filled, which Python shows as the attribute's `__doc__`.
#define VUX_GET_DOC(T, name, expr, doc)                                           \
  {#name, getter<T, [](const T& v) -> PyObject* { return expr; }>, nullptr, \
   const_cast<char*>(doc), nullptr}

// Also takes the 32-bit fields, which widen without loss. The unsigned conversion keeps values
// from 2^63 up positive.
PyObject* u64(uint64_t v) { return PyLong_FromUnsignedLongLong(v); }
PyObject* text(std::string_view s) { return text_to_py(s); }
PyObject* flag(bool b) { return PyBool_FromLong(b ? 1 : 0); }

// ---- Callable ----------------------------------------------------------------------------

PyObject* callable_repr(PyObject* self) {
  return guarded(
      [&]() -> PyObject* {
        const auto& v = unbox<CallableValue>(self);
        std::string s = fmt::format("Callable(id={}, qualified_name={}, language={}, lines={}-{})", v.id.value,
                                    debug_quote(v.qualified_name), debug_quote(v.language), v.start_line,
                                    v.end_line);
        return text_to_py(s);
      },
      static_cast<PyObject*>(nullptr));
}

std::optional<std::string_view> callable_unreferenced(const CallableValue& v) {
  if (!v.unreferenced) return std::nullopt;
  return to_text(*v.unreferenced);
}

// A node that was not rolled up gives `None`. Otherwise each read copies the metadata into a
// RollupInfo again, so two reads give equal contents but not the same object.
PyObject* callable_rollup(const CallableValue& v) {
  if (!v.rollup) Py_RETURN_NONE;
  return new_rollup_info_object(*v.rollup);
}

// The type's descriptors keep pointing into this table, so it must live as long as the type does.
// The all-null row ends it; without that row Python would read past the array. `file` gives the
// number of a file id, not a File object.
PyGetSetDef kCallableGetset[] = {
    VUX_GET(CallableValue, id, u64(v.id.value)),
    VUX_GET(CallableValue, qualified_name, text(v.qualified_name)),
    VUX_GET(CallableValue, simple_name, text(v.simple_name)),
    VUX_GET(CallableValue, kind, text(to_text(v.kind))),
    VUX_GET(CallableValue, language, text(v.language)),
    VUX_GET(CallableValue, file, u64(v.file.value)),
    VUX_GET(CallableValue, start_line, u64(v.start_line)),
    VUX_GET(CallableValue, end_line, u64(v.end_line)),
    VUX_GET(CallableValue, signature_hint, text(v.signature_hint)),
    VUX_GET(CallableValue, visibility, text(v.visibility)),
    VUX_GET(CallableValue, attributes, str_list(v.attributes)),
    VUX_GET_DOC(CallableValue, synthetic, flag(v.synthetic),
                "True for nodes vux minted rather than found in source: framework\n"
                "entries, external/stdlib exit nodes, derives."),
    VUX_GET_DOC(CallableValue, unreferenced, optional_text(callable_unreferenced(v)),
                "Confidence band if vux found no caller, else `None`.\n\n"
                "BEST EFFORT: a hypothesis, not a proof. It means vux could not find\n"
                "a caller, which is not the same as there being none."),
    VUX_GET(CallableValue, rollup, callable_rollup(v)),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The deallocator has to be instantiated with the same type as the getters and the size in the
// spec, so that the value destroyed is the one that was constructed. The zero slot ends the list.
PyType_Slot kCallableSlots[] = {
    {Py_tp_doc, const_cast<char*>("A callable \xE2\x80\x94 function, method, closure, or a synthesized entry/exit\nnode.")},
    {Py_tp_getset, kCallableGetset},
    {Py_tp_repr, reinterpret_cast<void*>(callable_repr)},
    {Py_tp_dealloc, reinterpret_cast<void*>(release_boxed<CallableValue>)},
    {0, nullptr},
};

// The part before the dot becomes the class's `__module__`. The flags are 0 here because
// `make_type` writes them before the spec is used.
PyType_Spec kCallableSpec = {"vux.Callable", sizeof(Boxed<CallableValue>), 0, 0, kCallableSlots};

// ---- Edge --------------------------------------------------------------------------------

PyObject* edge_repr(PyObject* self) {
  return guarded(
      [&]() -> PyObject* {
        const auto& v = unbox<EdgeValue>(self);
        return text_to_py(fmt::format("Edge(src={}, dst={}, via={}, confidence={}, line={})", v.src, v.dst,
                                      debug_quote(v.via), debug_quote(v.confidence), v.site_line));
      },
      static_cast<PyObject*>(nullptr));
}

PyGetSetDef kEdgeGetset[] = {
    VUX_GET(EdgeValue, src, u64(v.src)),
    VUX_GET(EdgeValue, dst, u64(v.dst)),
    VUX_GET(EdgeValue, site_line, u64(v.site_line)),
    VUX_GET(EdgeValue, site_byte, u64(v.site_byte)),
    VUX_GET_DOC(EdgeValue, confidence, text(v.confidence), "`\"high\"`, `\"medium\"` or `\"low\"`."),
    VUX_GET_DOC(EdgeValue, via, text(v.via),
                "How the edge was established \xE2\x80\x94 `\"direct\"`, `\"dynamic\"`,\n"
                "`\"reference\"`, `\"external\"`, `\"stdlib\"`, `\"ffi\"`, `\"descriptor\"`,\n"
                "`\"framework_entry\"`. Filter on this to keep only edges you trust."),
    VUX_GET_DOC(EdgeValue, weight, u64(v.weight),
                "How many call sites this edge stands for. Always `1` unless the\n"
                "graph was rolled up, where one group-to-group edge folds many."),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kEdgeSlots[] = {
    {Py_tp_doc, const_cast<char*>("A call edge between two callables.")},
    {Py_tp_getset, kEdgeGetset},
    {Py_tp_repr, reinterpret_cast<void*>(edge_repr)},
    {Py_tp_dealloc, reinterpret_cast<void*>(release_boxed<EdgeValue>)},
    {0, nullptr},
};

PyType_Spec kEdgeSpec = {"vux.Edge", sizeof(Boxed<EdgeValue>), 0, 0, kEdgeSlots};

// ---- File --------------------------------------------------------------------------------

// A new pathlib.Path: from the text when the stored bytes are UTF-8, else
// decoded the way the interpreter decodes file names.
PyObject* file_path(const FileValue& v) {
  // Valid UTF-8 is decoded as such even where the interpreter's file system encoding is another
  // one. For other bytes the file system decoder is used: on a POSIX system set to UTF-8, the byte
  // 0xE9 becomes the surrogate U+DCE9, which `os.fsencode` turns back into the same byte.
  Ref str(is_valid_utf8(v.path)
              ? PyUnicode_DecodeUTF8(v.path.data(), static_cast<Py_ssize_t>(v.path.size()), nullptr)
              : PyUnicode_DecodeFSDefaultAndSize(v.path.data(), static_cast<Py_ssize_t>(v.path.size())));
  if (!str) return nullptr;
  // Runs on each read of `path`, but after the first import Python finds the module in
  // `sys.modules`.
  Ref pathlib(PyImport_ImportModule("pathlib"));
  if (!pathlib) return nullptr;
  Ref path_class(PyObject_GetAttrString(pathlib.get(), "Path"));
  if (!path_class) return nullptr;
  // The null ends the argument list. If the call fails, its Python error is passed on with the
  // null result.
  return PyObject_CallFunctionObjArgs(path_class.get(), str.get(), nullptr);
}

// Prints the stored path directly rather than through `file_path`, so a repr needs no import of
// `pathlib`.
PyObject* file_repr(PyObject* self) {
  return guarded(
      [&]() -> PyObject* {
        const auto& v = unbox<FileValue>(self);
        return text_to_py(fmt::format("File(id={}, path={}, language={}, lines={})", v.id.value, debug_quote(v.path),
                                      debug_quote(v.language), v.lines));
      },
      static_cast<PyObject*>(nullptr));
}

PyGetSetDef kFileGetset[] = {
    VUX_GET(FileValue, id, u64(v.id.value)),
    VUX_GET(FileValue, path, file_path(v)),
    VUX_GET(FileValue, language, text(v.language)),
    VUX_GET_DOC(FileValue, detected_via, text(v.detected_via),
                "How the language was decided: extension, file name, shebang, or header."),
    VUX_GET(FileValue, blake3, text(v.blake3)),
    VUX_GET(FileValue, size_bytes, u64(v.size_bytes)),
    VUX_GET(FileValue, lines, u64(v.lines)),
    VUX_GET_DOC(FileValue, parse_status, text(v.parse_status),
                "`\"ok\"` or `\"error\"`. `\"error\"` means tree-sitter recovered from a\n"
                "syntax error; the file still contributes what could be parsed."),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kFileSlots[] = {
    {Py_tp_doc, const_cast<char*>("An analyzed source file.")},
    {Py_tp_getset, kFileGetset},
    {Py_tp_repr, reinterpret_cast<void*>(file_repr)},
    {Py_tp_dealloc, reinterpret_cast<void*>(release_boxed<FileValue>)},
    {0, nullptr},
};

PyType_Spec kFileSpec = {"vux.File", sizeof(Boxed<FileValue>), 0, 0, kFileSlots};

// ---- Metrics -----------------------------------------------------------------------------

// One decimal, as the wall time is written everywhere else ("NaN" rather
// than "nan" for a clock that never produced a number).
std::string one_decimal(double v) {
  // Tested before formatting, since fmt would write its own spelling. Ordinary values get exactly
  // one decimal: 12.34 gives "12.3" and 0 gives "0.0".
  if (std::isnan(v)) return "NaN";
  return fmt::format("{:.1f}", v);
}

// Shows four of the counters. The time is rounded here only; the `wall_ms` attribute returns the
// full double.
PyObject* metrics_repr(PyObject* self) {
  return guarded(
      [&]() -> PyObject* {
        const auto& v = unbox<MetricsRecord>(self);
        return text_to_py(fmt::format("Metrics(files_analyzed={}, callables={}, edges={}, wall_ms={})",
                                      v.files_analyzed, v.callables, v.edges, one_decimal(v.wall_ms)));
      },
      static_cast<PyObject*>(nullptr));
}

PyGetSetDef kMetricsGetset[] = {
    VUX_GET(MetricsRecord, files_discovered, u64(v.files_discovered)),
    VUX_GET(MetricsRecord, files_analyzed, u64(v.files_analyzed)),
    VUX_GET(MetricsRecord, files_skipped, u64(v.files_skipped)),
    VUX_GET(MetricsRecord, files_errored, u64(v.files_errored)),
    VUX_GET(MetricsRecord, callables, u64(v.callables)),
    VUX_GET(MetricsRecord, edges, u64(v.edges)),
    VUX_GET(MetricsRecord, cross_file_edges, u64(v.cross_file_edges)),
    VUX_GET(MetricsRecord, unresolved_calls, u64(v.unresolved_calls)),
    VUX_GET(MetricsRecord, stdlib_calls, u64(v.stdlib_calls)),
    VUX_GET(MetricsRecord, external_calls, u64(v.external_calls)),
    VUX_GET(MetricsRecord, bytes_processed, u64(v.bytes_processed)),
    VUX_GET(MetricsRecord, wall_ms, PyFloat_FromDouble(v.wall_ms)),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kMetricsSlots[] = {
    {Py_tp_doc, const_cast<char*>("Run-level counters.\n\n"
                                  "These describe the **whole analysis**, not the graph you got back, so\n"
                                  "on a filtered run `callables` legitimately exceeds\n"
                                  "`len(graph.callables)`.")},
    {Py_tp_getset, kMetricsGetset},
    {Py_tp_repr, reinterpret_cast<void*>(metrics_repr)},
    {Py_tp_dealloc, reinterpret_cast<void*>(release_boxed<MetricsRecord>)},
    {0, nullptr},
};

PyType_Spec kMetricsSpec = {"vux.Metrics", sizeof(Boxed<MetricsRecord>), 0, 0, kMetricsSlots};

// ---- RollupInfo --------------------------------------------------------------------------

PyObject* rollup_repr(PyObject* self) {
  return guarded(
      [&]() -> PyObject* {
        const auto& v = unbox<RollupMeta>(self);
        return text_to_py(
            fmt::format("RollupInfo(level={}, members={}, files={})", debug_quote(v.level), v.members, v.files));
      },
      static_cast<PyObject*>(nullptr));
}

PyGetSetDef kRollupGetset[] = {
    VUX_GET_DOC(RollupMeta, level, text(v.level), "`\"file\"`, `\"module\"`, `\"dir:2\"`, ..."),
    VUX_GET_DOC(RollupMeta, members, u64(v.members), "Callables folded into this node."),
    VUX_GET_DOC(RollupMeta, files, u64(v.files), "Distinct source files they came from."),
    VUX_GET(RollupMeta, languages, str_list(v.languages)),
    VUX_GET_DOC(RollupMeta, internal_calls, u64(v.internal_calls),
                "Calls between two members, dropped rather than drawn as a\nself-loop."),
    VUX_GET(RollupMeta, unreferenced_members, u64(v.unreferenced_members)),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kRollupSlots[] = {
    {Py_tp_doc, const_cast<char*>("What a rolled-up group node stands for. See `Callable.rollup`.")},
    {Py_tp_getset, kRollupGetset},
    {Py_tp_repr, reinterpret_cast<void*>(rollup_repr)},
    {Py_tp_dealloc, reinterpret_cast<void*>(release_boxed<RollupMeta>)},
    {0, nullptr},
};

PyType_Spec kRollupSpec = {"vux.RollupInfo", sizeof(Boxed<RollupMeta>), 0, 0, kRollupSlots};

#undef VUX_GET
#undef VUX_GET_DOC

// `slot` is a reference to one of the pointers below, so the type made here is seen by later
// calls. A failed attempt leaves it null and the next call tries again. Callers get a borrowed
// pointer and must hold the GIL.
PyTypeObject* once(PyTypeObject*& slot, PyType_Spec* spec) {
  if (!slot) slot = make_type(spec);
  return slot;
}

// Null until the matching type function is first called; from then on each holds the one reference
// that keeps its type alive.
PyTypeObject* g_callable = nullptr;
PyTypeObject* g_edge = nullptr;
PyTypeObject* g_file = nullptr;
PyTypeObject* g_metrics = nullptr;
PyTypeObject* g_rollup = nullptr;

PyObject* g_option_error = nullptr;        // one per process, never released
PyObject* g_option_range_error = nullptr;  // the same

// An exception class with two bases, made on first use.
PyObject* two_based_exception(PyObject*& slot, const char* name, const char* doc, PyObject* first,
                              PyObject* second) {
  // A null `first` means the base class could not be made. `slot` is still null in that case, so
  // null is returned and nothing is stored.
  if (slot || !first) return slot;
  // The tuple takes its own references to both bases. Their order is the order in which Python
  // looks up inherited attributes.
  Ref bases(PyTuple_Pack(2, first, second));
  if (!bases) return nullptr;
  slot = PyErr_NewExceptionWithDoc(name, doc, bases.get(), nullptr);
  return slot;
}

// Returns false in every case, so a caller can raise and report failure in one return statement.
// With a null `type`, the error left by the failed class creation stands instead.
bool raise_with(PyObject* type, PyObject* message) {
  if (type) PyErr_SetObject(type, message);
  return false;
}

}  // namespace

// Code can catch this either as the package's own error or as a plain ValueError.
PyObject* option_error_type() {
  return two_based_exception(
      g_option_error, "_vux.OptionError",
      "A VuxError that is also a ValueError: `analyze` refused a pattern that\n"
      "does not compile, or a `from_graph` replay given paths or an option it\n"
      "cannot honour, before the analysis started. The message names the\n"
      "keyword.",
      vux_error_type(), PyExc_ValueError);
}

PyObject* option_range_error_type() {
  return two_based_exception(g_option_range_error, "_vux.OptionRangeError",
                             "An OverflowError that is also a ValueError: an int keyword of `analyze`\n"
                             "outside its range. The message names the keyword and the range.",
                             PyExc_OverflowError, PyExc_ValueError);
}

// If the message cannot be turned into a Python string, the error from that conversion stays set,
// and the result is still false.
bool raise_option_error(const std::string& message) {
  Ref text(text_to_py(message));
  return text ? raise_with(option_error_type(), text.get()) : false;
}

// `message` stays the caller's: setting the error takes a reference of its own.
bool raise_option_range_error(PyObject* message) { return raise_with(option_range_error_type(), message); }

PyTypeObject* make_type(PyType_Spec* spec) {
  // Refusing instantiation means Python code cannot create an object whose C++ value was never
  // constructed. Without the base type flag the class cannot be subclassed either, and the
  // immutable flag blocks assignment to its attributes. The flags go into the spec itself, so it
  // has to be writable and this must come before `PyType_FromSpec`.
  spec->flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION;
  return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(spec));
}

PyTypeObject* callable_type() { return once(g_callable, &kCallableSpec); }
PyTypeObject* edge_type() { return once(g_edge, &kEdgeSpec); }
PyTypeObject* file_type() { return once(g_file, &kFileSpec); }
PyTypeObject* metrics_type() { return once(g_metrics, &kMetricsSpec); }
PyTypeObject* rollup_info_type() { return once(g_rollup, &kRollupSpec); }

// `cross_file_edges` comes in as an argument; every other counter is copied from `run` unchanged.
MetricsRecord metrics_record(const RunMetrics& run, uint64_t cross_file_edges) {
  MetricsRecord m;
  m.files_discovered = run.files_discovered;
  m.files_analyzed = run.files_analyzed;
  m.files_skipped = run.files_skipped;
  m.files_errored = run.files_errored;
  m.callables = run.callables;
  m.edges = run.edges;
  m.cross_file_edges = cross_file_edges;
  m.unresolved_calls = run.unresolved_calls;
  m.stdlib_calls = run.stdlib_calls;
  m.external_calls = run.external_calls;
  m.bytes_processed = run.bytes_processed;
  m.wall_ms = run.wall_ms;
  return m;
}

// The copy makes the object independent of `node`, which may go away afterwards. Copying strings
// and vectors can throw and nothing here catches it, so callers need a guard such as the one
// `getter` provides.
PyObject* new_callable_object(const CallableNode& node) {
  CallableValue copy = node;
  return new_boxed(callable_type(), std::move(copy));
}

// Ids are reduced to their numbers, and of `via` only the text of its kind is kept. The order here
// must follow the members of `EdgeValue`.
PyObject* new_edge_object(const CallEdge& edge) {
  EdgeValue v{edge.src.value, edge.dst.value,         edge.site_line,  edge.site_byte,
              to_text(edge.confidence), to_text(edge.via.kind), edge.weight};
  return new_boxed(edge_type(), std::move(v));
}

PyObject* new_file_object(const FileRecord& file) {
  FileValue copy = file;
  return new_boxed(file_type(), std::move(copy));
}

PyObject* new_metrics_object(const MetricsRecord& metrics) {
  MetricsRecord copy = metrics;
  return new_boxed(metrics_type(), std::move(copy));
}

// Also called from `callable_rollup` each time `Callable.rollup` is read, where the getter's guard
// covers the copy.
PyObject* new_rollup_info_object(const RollupMeta& meta) {
  RollupMeta copy = meta;
  return new_boxed(rollup_info_type(), std::move(copy));
}

// Reports whether `obj` is a Callable and, if so, stores its id. On false `*id` is left untouched.
bool callable_object_id(PyObject* obj, uint64_t* id) {
  PyTypeObject* type = callable_type();
  if (!type) {
    // A type that could not be made counts as "not a Callable". The error is cleared because a
    // plain false with an exception still pending would surface in some later, unrelated call.
    PyErr_Clear();
    return false;
  }
  // Must come before `unbox`, which would otherwise read another object's memory as a
  // `CallableValue`.
  if (!PyObject_TypeCheck(obj, type)) return false;
  *id = unbox<CallableValue>(obj).id.value;
  return true;
}

}  // namespace vux::py
