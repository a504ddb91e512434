#include "py/graph_object.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "core/facts.h"
#include "core/file_replace.h"
#include "driver/emit.h"
#include "driver/host.h"
#include "format/renderer.h"

namespace vux::py {

namespace {

// Qualified name to callable; when two callables share a name the later
// one in graph order wins.
using NameIndex = std::unordered_map<std::string, CallableId>;

// Edge lists per callable, in edge order, repeats kept.
struct CallAdjacency {
  std::unordered_map<CallableId, std::vector<CallableId>, IdHash> callers;  // callee -> sources
  std::unordered_map<CallableId, std::vector<CallableId>, IdHash> callees;  // caller -> destinations
};

struct GraphState {
  std::shared_ptr<const Graph> graph;  // shared with renderers running without the lock
  std::vector<std::string> notices;
  MetricsRecord metrics;
  uint64_t jobs = 0;
  // Filled at most once each, under the interpreter lock.
  Ref callables;
  Ref edges;
  Ref files;
  std::unique_ptr<NameIndex> name_index;
  std::unique_ptr<CallAdjacency> adjacency;
};

GraphState& state(PyObject* self) { return unbox<GraphState>(self); }

const NameIndex& name_index(GraphState& s) {
  if (!s.name_index) {
    auto index = std::make_unique<NameIndex>();
    index->reserve(s.graph->callables.size());
    for (const auto& [id, node] : s.graph->callables) (*index)[node.qualified_name] = id;
    s.name_index = std::move(index);
  }
  return *s.name_index;
}

const CallAdjacency& adjacency(GraphState& s) {
  if (!s.adjacency) {
    auto adj = std::make_unique<CallAdjacency>();
    for (const CallEdge& e : s.graph->edges) {
      adj->callees[e.src].push_back(e.dst);
      adj->callers[e.dst].push_back(e.src);
    }
    s.adjacency = std::move(adj);
  }
  return *s.adjacency;
}

// Builds one of the three tuples on first access and keeps it. A failure
// drops the partial tuple and leaves the cache empty; if another thread
// stored a tuple meanwhile, that one stays and this caller gets its own.
// The interpreter's MemoryError is VuxError naming the limit, as every
// failure for memory of the module is.
template <class MakeItem>
PyObject* cached_tuple(Ref& cache, size_t count, MakeItem make_item) {
  if (cache) return Py_NewRef(cache.get());
  constexpr const char* kWords = "making the graph's Python objects";
  Ref tuple(PyTuple_New(static_cast<Py_ssize_t>(count)));
  if (!tuple) {
    memory_error_to_vux(kWords);
    return nullptr;
  }
  for (size_t i = 0; i < count; ++i) {
    PyObject* item = make_item(i);
    if (!item) {
      memory_error_to_vux(kWords);
      return nullptr;
    }
    if (PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), item) < 0) return nullptr;  // steals
  }
  if (!cache) cache = Ref(Py_NewRef(tuple.get()));
  return tuple.release();
}

PyObject* get_callables(PyObject* self, void*) {
  return guarded(
      [&]() -> PyObject* {
        GraphState& s = state(self);
        const auto& values = s.graph->callables.values_container();
        return cached_tuple(s.callables, values.size(),
                            [&](size_t i) { return new_callable_object(values[i].second); });
      },
      static_cast<PyObject*>(nullptr));
}

PyObject* get_edges(PyObject* self, void*) {
  return guarded(
      [&]() -> PyObject* {
        GraphState& s = state(self);
        const auto& edges = s.graph->edges;
        return cached_tuple(s.edges, edges.size(), [&](size_t i) { return new_edge_object(edges[i]); });
      },
      static_cast<PyObject*>(nullptr));
}

PyObject* get_files(PyObject* self, void*) {
  return guarded(
      [&]() -> PyObject* {
        GraphState& s = state(self);
        const auto& values = s.graph->files.values_container();
        return cached_tuple(s.files, values.size(),
                            [&](size_t i) { return new_file_object(values[i].second); });
      },
      static_cast<PyObject*>(nullptr));
}

PyObject* get_metrics(PyObject* self, void*) {
  return guarded([&] { return new_metrics_object(state(self).metrics); }, static_cast<PyObject*>(nullptr));
}

PyObject* get_notices(PyObject* self, void*) {
  return guarded(
      [&]() -> PyObject* {
        const auto& notices = state(self).notices;
        Ref list(PyList_New(static_cast<Py_ssize_t>(notices.size())));
        if (!list) return nullptr;
        for (size_t i = 0; i < notices.size(); ++i) {
          PyObject* s = text_to_py(notices[i]);
          if (!s || PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), s) < 0) return nullptr;
        }
        return list.release();
      },
      static_cast<PyObject*>(nullptr));
}

PyObject* get_jobs(PyObject* self, void*) {
  return PyLong_FromUnsignedLongLong(state(self).jobs);
}

// ---- queries -----------------------------------------------------------------------------

// The id `target` names: a `Callable` object from any graph gives its own
// id; a str is looked up by qualified name. False with ValueError set for
// anything else; true with an empty result for an unknown name.
bool resolve_target(GraphState& s, PyObject* target, std::optional<CallableId>* out) {
  uint64_t id = 0;
  if (callable_object_id(target, &id)) {
    *out = CallableId{id};
    return true;
  }
  if (!PyUnicode_Check(target)) {
    PyErr_SetString(PyExc_ValueError, "expected a Callable or a qualified name");
    return false;
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(target, &size);
  if (!utf8) {
    // A str that cannot be UTF-8 (lone surrogates) names no callable.
    PyErr_Clear();
    *out = std::nullopt;
    return true;
  }
  const NameIndex& index = name_index(s);
  auto it = index.find(std::string(utf8, static_cast<size_t>(size)));
  *out = it == index.end() ? std::nullopt : std::optional<CallableId>(it->second);
  return true;
}

// Each related callable once, in analysis order; ids that are not callables
// of this graph are left out.
PyObject* collect_related_callables(const Graph& graph, const std::vector<CallableId>& related) {
  std::vector<CallableId> ids = related;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (ids.size() > 1) {
    auto order = [&](CallableId id) {
      return callable_position(graph, id).value_or(std::numeric_limits<size_t>::max());
    };
    std::stable_sort(ids.begin(), ids.end(), [&](CallableId a, CallableId b) { return order(a) < order(b); });
  }
  Ref list(PyList_New(0));
  if (!list) return nullptr;
  for (CallableId id : ids) {
    auto it = graph.callables.find(id);
    if (it == graph.callables.end()) continue;
    Ref obj(new_callable_object(it->second));
    if (!obj || PyList_Append(list.get(), obj.get()) < 0) return nullptr;
  }
  return list.release();
}

template <bool Callers>
PyObject* related(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        static const char* kw[] = {"target", nullptr};
        PyObject* target = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, Callers ? "O:callers_of" : "O:callees_of",
                                         const_cast<char**>(kw), &target)) {
          return nullptr;
        }
        GraphState& s = state(self);
        std::optional<CallableId> id;
        if (!resolve_target(s, target, &id)) return nullptr;
        if (!id) return PyList_New(0);
        const CallAdjacency& adj = adjacency(s);
        const auto& map = Callers ? adj.callers : adj.callees;
        auto it = map.find(*id);
        if (it == map.end()) return PyList_New(0);
        return collect_related_callables(*s.graph, it->second);
      },
      static_cast<PyObject*>(nullptr));
}

PyObject* graph_callable(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        static const char* kw[] = {"qualified_name", nullptr};
        PyObject* name = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:callable", const_cast<char**>(kw), &name)) {
          return nullptr;
        }
        if (!PyUnicode_Check(name)) {
          PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'str'", type_name_of(name).c_str());
          add_parameter_note("qualified_name");
          return nullptr;
        }
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(name, &size);
        if (!utf8) {
          add_parameter_note("qualified_name");
          return nullptr;
        }
        GraphState& s = state(self);
        const NameIndex& index = name_index(s);
        auto found = index.find(std::string(utf8, static_cast<size_t>(size)));
        if (found == index.end()) Py_RETURN_NONE;
        auto it = s.graph->callables.find(found->second);
        if (it == s.graph->callables.end()) Py_RETURN_NONE;
        return new_callable_object(it->second);
      },
      static_cast<PyObject*>(nullptr));
}

// ---- rendering ---------------------------------------------------------------------------

// The renderings under way, which the interpreter's exit waits for: one on
// a daemon thread would otherwise go on beside the finalisation (a file of
// `write` left half written in its temporary file, the lock asked for by a
// thread the interpreter no longer knows).
struct Renderings {
  std::mutex mu;
  std::condition_variable cv;
  size_t under_way = 0;  // guarded by mu
  std::atomic<bool> closed{false};
};

// Never destroyed: a rendering may end while the process exits. A child of
// fork() has none of its parent's threads, so none of the renderings its
// copy counts would ever end: it starts with a record of its own.
Renderings*& renderings_record() {
  static Renderings* record = [] {
    pthread_atfork(nullptr, nullptr, [] { renderings_record() = new Renderings; });
    return new Renderings;
  }();
  return record;
}
Renderings& renderings() { return *renderings_record(); }

bool renderings_closed() { return renderings().closed.load(std::memory_order_acquire); }

// One rendering's place among those under way, taken and given back with
// the interpreter lock held, so that the exit's wait is over only once the
// rendering has no more work to do without the lock.
class RenderingTurn {
 public:
  RenderingTurn() = default;
  RenderingTurn(const RenderingTurn&) = delete;
  RenderingTurn& operator=(const RenderingTurn&) = delete;
  ~RenderingTurn() {
    if (!entered_) return;
    Renderings& r = renderings();
    {
      std::lock_guard lock(r.mu);
      --r.under_way;
    }
    r.cv.notify_all();
  }
  // False, with VuxError set, once the interpreter exits.
  bool enter() {
    Renderings& r = renderings();
    {
      std::lock_guard lock(r.mu);
      if (!r.closed.load(std::memory_order_relaxed)) {
        ++r.under_way;
        entered_ = true;
        return true;
      }
    }
    raise_vux_error(kRenderingCancelled);
    return false;
  }
  static constexpr const char* kRenderingCancelled = "rendering cancelled: the interpreter is exiting";

 private:
  bool entered_ = false;
};

}  // namespace

void close_renderings() {
  Renderings& r = renderings();
  std::unique_lock lock(r.mu);
  r.closed.store(true, std::memory_order_release);
  // Each stops at its next piece, drops what it wrote and gives its place
  // back once it holds the interpreter lock again.
  r.cv.wait(lock, [&] { return r.under_way == 0; });
}

namespace {

// What a rendering that ran out of memory was building, in its error.
const char* rendering_words(OutputFormat format) {
  switch (format) {
    case OutputFormat::Mermaid: return "rendering the graph as Mermaid";
    case OutputFormat::Json: return "rendering the graph as JSON";
    case OutputFormat::Dot: return "rendering the graph as DOT";
    case OutputFormat::Graphml: return "rendering the graph as GraphML";
  }
  return "rendering the graph";
}

// A rendering reaches Python in pieces of this size, each made a string as
// soon as it is written: no buffer ever holds the whole text beside the
// string made of it.
constexpr size_t kPieceBytes = size_t{8} << 20;

PyObject* render_text(GraphState& s, OutputFormat format, NodeIdScheme scheme, bool locations,
                      const std::atomic<bool>& stop) {
  std::shared_ptr<const Graph> graph = s.graph;
  Ref pieces(PyList_New(0));
  if (!pieces) return nullptr;
  bool python_failed = false;
  bool cancelled = false;
  bool short_of_memory = false;
  std::optional<Status> status;
  std::exception_ptr failure;
  PyThreadState* released = PyEval_SaveThread();
  try {
    auto take = [&](std::string& piece) -> Status {
      // The interpreter exits: the lock is not asked for again until the
      // exit's wait lets it go, and then only to return.
      if (renderings_closed() || stop.load(std::memory_order_relaxed)) {
        cancelled = true;
        return Error(RenderingTurn::kRenderingCancelled);
      }
      PyEval_RestoreThread(released);
      Ref text(PyUnicode_DecodeUTF8(piece.data(), static_cast<Py_ssize_t>(piece.size()), "strict"));
      const bool added = text && PyList_Append(pieces.get(), text.get()) == 0;
      text = Ref();
      released = PyEval_SaveThread();
      if (added) return ok();
      python_failed = true;
      return Error("a piece of the rendering could not become a string");
    };
    status.emplace(emit_graph_in_pieces(*graph, format, scheme, locations, kPieceBytes, take));
  } catch (abi::__forced_unwind&) {
    throw;  // the interpreter ends this thread as it exits (see guarded)
  } catch (const std::bad_alloc&) {
    short_of_memory = true;
  } catch (...) {
    failure = std::current_exception();
  }
  PyEval_RestoreThread(released);
  if (failure) std::rethrow_exception(failure);
  if (short_of_memory) {
    pieces = Ref();
    PyErr_NoMemory();
    return nullptr;  // said with the limit by `render`
  }
  if (python_failed) return nullptr;  // the Python error stands
  if (cancelled) {
    raise_vux_error(RenderingTurn::kRenderingCancelled);
    return nullptr;
  }
  if (!*status) {
    raise_vux_error(status->error().message());
    return nullptr;
  }
  const Py_ssize_t n = PyList_Size(pieces.get());
  if (n == 0) return PyUnicode_FromStringAndSize("", 0);
  if (n == 1) {
    PyObject* only = PyList_GetItem(pieces.get(), 0);
    Py_INCREF(only);
    return only;
  }
  Ref empty(PyUnicode_FromStringAndSize("", 0));
  if (!empty) return nullptr;
  return PyUnicode_Join(empty.get(), pieces.get());
}

// Waits, with the interpreter lock released, for a rendering's turn among
// the analyses and renderings of the process; false with an exception set
// once the interpreter exits or a signal handler raises (Ctrl-C).
bool wait_for_rendering_turn(RunTurns::Turn& turn, const TurnRequest& request) {
  bool raised = false;
  PyThreadState* saved = PyEval_SaveThread();
  auto stop = [&] {
    // No thread asks for the lock once the exit has begun.
    if (analyses_closed() || renderings_closed()) return true;
    PyEval_RestoreThread(saved);
    raised = PyErr_CheckSignals() != 0;
    saved = PyEval_SaveThread();
    return raised;
  };
  RunTurns::Outcome outcome = RunTurns::Outcome::Stopped;
  try {
    outcome = turn.wait(request, stop, std::chrono::milliseconds(50));
  } catch (...) {
    PyEval_RestoreThread(saved);
    throw;
  }
  PyEval_RestoreThread(saved);
  if (outcome == RunTurns::Outcome::Granted) return true;
  if (!raised) raise_vux_error(RenderingTurn::kRenderingCancelled);
  return false;
}

// Runs `once(stop)`, a rendering that returns null with an exception set
// when it fails, in its turn among the analyses and renderings of the
// process. One that ran short of memory while another was under way waits
// until none is and runs again alone, so that it fails only where it would
// fail alone; that failure is VuxError naming the limit. `stop` is raised
// when the interpreter exits meanwhile.
template <class Once>
PyObject* in_rendering_turn(OutputFormat format, Once once) {
  RenderingTurn exiting;
  if (!exiting.enter()) return nullptr;
  TurnRequest request;
  request.walk = false;
  request.starts_threads = false;
  std::atomic<bool> stop{false};
  RunTurns::Turn turn(RunTurns::process(), &stop);
  for (;;) {
    if (!wait_for_rendering_turn(turn, request)) return nullptr;
    PyObject* result = once(stop);
    turn.end();
    if (result == nullptr && !request.alone && PyErr_ExceptionMatches(PyExc_MemoryError) && turn.had_rival()) {
      PyErr_Clear();
      request.alone = true;
      continue;
    }
    if (result == nullptr) memory_error_to_vux(rendering_words(format));
    return result;
  }
}

// Renders without the interpreter lock, which is taken back only to turn
// each piece into a string; the shared handle keeps the graph alive and
// unchanged whatever other threads do meanwhile. The pieces are joined once
// at the end, into a string of the width its widest character needs. Memory
// that ran short, ours or the interpreter's, is VuxError naming the limit.
PyObject* render(GraphState& s, OutputFormat format, NodeIdScheme scheme, bool locations) {
  return in_rendering_turn(format, [&](const std::atomic<bool>& stop) {
    return render_text(s, format, scheme, locations, stop);
  });
}

// `locations`: a bool, or omitted (false).
bool locations_arg(PyObject* obj, bool* out) {
  if (!obj) {
    *out = false;
    return true;
  }
  if (!PyBool_Check(obj)) {
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'bool'", type_name_of(obj).c_str());
    add_parameter_note("locations");
    return false;
  }
  *out = obj == Py_True;
  return true;
}

// A str argument, or omitted / None (nullopt); false with TypeError set
// otherwise.
bool optional_text_arg(PyObject* obj, const char* name, std::optional<std::string>* out) {
  if (!obj || obj == Py_None) return true;
  if (!PyUnicode_Check(obj)) {
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'str'", type_name_of(obj).c_str());
    add_parameter_note(name);
    return false;
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(obj, &size);
  if (!utf8) {
    add_parameter_note(name);
    return false;
  }
  out->emplace(utf8, static_cast<size_t>(size));
  return true;
}

// The scheme a node_ids text names; ValueError for an unknown one.
bool node_ids_scheme(const std::optional<std::string>& text, NodeIdScheme* scheme) {
  if (!text) return true;
  Expected<NodeIdScheme> parsed = parse_node_id_scheme(*text);
  if (!parsed) {
    PyErr_SetString(PyExc_ValueError, parsed.error().message().c_str());
    return false;
  }
  *scheme = *parsed;
  return true;
}

PyObject* to_mermaid(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        static const char* kw[] = {"node_ids", "locations", nullptr};
        PyObject* node_ids = nullptr;
        PyObject* locations_obj = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OO:to_mermaid", const_cast<char**>(kw), &node_ids,
                                         &locations_obj)) {
          return nullptr;
        }
        std::optional<std::string> scheme_text;
        if (!optional_text_arg(node_ids, "node_ids", &scheme_text)) return nullptr;
        bool locations = false;
        if (!locations_arg(locations_obj, &locations)) return nullptr;
        NodeIdScheme scheme = NodeIdScheme::Short;
        if (!node_ids_scheme(scheme_text, &scheme)) return nullptr;
        return render(state(self), OutputFormat::Mermaid, scheme, locations);
      },
      static_cast<PyObject*>(nullptr));
}

template <OutputFormat Format>
PyObject* to_drawing(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        static const char* kw[] = {"locations", nullptr};
        PyObject* locations_obj = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, Format == OutputFormat::Dot ? "|O:to_dot" : "|O:to_graphml",
                                         const_cast<char**>(kw), &locations_obj)) {
          return nullptr;
        }
        bool locations = false;
        if (!locations_arg(locations_obj, &locations)) return nullptr;
        return render(state(self), Format, NodeIdScheme::Hash, locations);
      },
      static_cast<PyObject*>(nullptr));
}

PyObject* to_json(PyObject* self, PyObject*) {
  return guarded([&] { return render(state(self), OutputFormat::Json, NodeIdScheme::Hash, false); },
                 static_cast<PyObject*>(nullptr));
}

// An overwrite is said before anything is rendered: a caller who turns
// warnings into errors keeps the earlier file as it is.
bool warn_written_in_place(const FileReplacement& file, PyObject* shown) {
  if (file.way() != FileReplacement::Way::Overwrite) return true;
  return PyErr_WarnFormat(PyExc_RuntimeWarning, 1, "writing %S in place: its directory refuses a temporary file (%s)",
                          shown, std::strerror(file.temp_refused())) == 0;
}

// Opens the target with the interpreter lock released (`released`), and
// takes the lock back only to warn when the file is to be overwritten in
// place. False when the warning raised (warnings turned into errors): the
// file is then not touched.
bool open_output(FileReplacement& file, const std::string& target, PyObject* shown, PyThreadState*& released,
                 int& os_error, std::exception_ptr& failure) {
  try {
    os_error = file.open(target);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure || os_error || file.way() != FileReplacement::Way::Overwrite) return true;
  PyEval_RestoreThread(released);
  const bool warned = warn_written_in_place(file, shown);
  released = PyEval_SaveThread();
  return warned;
}

// The OSError of a failed write, naming the path as the caller gave it.
// After a failed overwrite it says what became of the earlier file.
PyObject* raise_write_error(int os_error, const FileReplacement& file, bool committed, PyObject* shown) {
  if (!committed || file.way() != FileReplacement::Way::Overwrite) {
    errno = os_error;
    return PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, shown);
  }
  const std::string text = std::string(std::strerror(os_error)) +
                           (file.earlier_lost() ? "; written in place, the earlier file is lost"
                                                : "; written in place, the earlier file is as it was");
  Ref error(PyObject_CallFunction(PyExc_OSError, "isO", os_error, text.c_str(), shown));
  if (error) PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.get())), error.get());
  return nullptr;
}

// The rendering goes to the file piece by piece, with the interpreter lock
// released; it is taken back between pieces only to let a signal handler
// run, so Ctrl-C stops a long write too. No buffer holds more than a piece,
// unless the file is overwritten in place: the whole document is rendered
// then before the file is touched.
PyObject* write_rendering_once(GraphState& s, PyObject* path, OutputFormat format, NodeIdScheme scheme,
                               bool locations, const std::atomic<bool>& stop) {
  Ref fs_path;
  {
    PyObject* converted = nullptr;
    if (!PyUnicode_FSConverter(path, &converted)) return nullptr;
    fs_path = Ref(converted);
  }
  Ref shown(PyOS_FSPath(path));  // what an OSError names
  if (!shown) return nullptr;
  const std::string target(PyBytes_AsString(fs_path.get()), static_cast<size_t>(PyBytes_Size(fs_path.get())));
  std::shared_ptr<const Graph> graph = s.graph;

  int os_error = 0;
  bool python_failed = false;
  bool committed = false;
  bool cancelled = false;
  bool short_of_memory = false;
  std::optional<Status> status;
  std::exception_ptr failure;
  PyThreadState* released = PyEval_SaveThread();
  // The document replaces the file only once it is complete: a failure
  // part way through leaves an earlier file as it was.
  FileReplacement file;
  python_failed = !open_output(file, target, shown.get(), released, os_error, failure);
  if (!failure && !os_error && !python_failed) {
    try {
      auto take = [&](std::string& piece) -> Status {
        if (int error = file.write(piece)) {
          os_error = error;
          return Error("writing the rendering failed");
        }
        // The interpreter exits: the document is dropped, its temporary
        // file with it, before the exit's wait is over.
        if (renderings_closed() || stop.load(std::memory_order_relaxed)) {
          cancelled = true;
          return Error(RenderingTurn::kRenderingCancelled);
        }
        PyEval_RestoreThread(released);
        python_failed = PyErr_CheckSignals() != 0;
        released = PyEval_SaveThread();
        if (python_failed) return Error("interrupted");
        return ok();
      };
      status.emplace(emit_graph_in_pieces(*graph, format, scheme, locations, kPieceBytes, take));
    } catch (abi::__forced_unwind&) {
      throw;  // the interpreter ends this thread as it exits (see guarded)
    } catch (const std::bad_alloc&) {
      short_of_memory = true;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!os_error && !failure && !short_of_memory && !python_failed && status && *status) {
      committed = true;
      os_error = file.commit();
    }
  }
  if (!committed) file.abandon();
  PyEval_RestoreThread(released);
  if (failure) std::rethrow_exception(failure);
  if (short_of_memory) {
    PyErr_NoMemory();  // said with the limit by `in_rendering_turn`
    return nullptr;
  }
  if (cancelled) {
    raise_vux_error(RenderingTurn::kRenderingCancelled);
    return nullptr;
  }
  if (python_failed) return nullptr;
  if (os_error) return raise_write_error(os_error, file, committed, shown.get());
  if (!*status) {
    raise_vux_error(status->error().message());
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject* write_rendering(GraphState& s, PyObject* path, OutputFormat format, NodeIdScheme scheme, bool locations) {
  return in_rendering_turn(format, [&](const std::atomic<bool>& stop) {
    return write_rendering_once(s, path, format, scheme, locations, stop);
  });
}

// _replace_file(path, data): the command line's own text outputs (its
// answers in place of a graph) replace their file whole, as a rendering does.
PyObject* replace_file(PyObject*, PyObject* args) {
  return guarded(
      [&]() -> PyObject* {
        PyObject* path = nullptr;
        PyObject* data = nullptr;
        if (!PyArg_ParseTuple(args, "OO!:_replace_file", &path, &PyBytes_Type, &data)) return nullptr;
        Ref fs_path;
        {
          PyObject* converted = nullptr;
          if (!PyUnicode_FSConverter(path, &converted)) return nullptr;
          fs_path = Ref(converted);
        }
        const std::string target(PyBytes_AsString(fs_path.get()), static_cast<size_t>(PyBytes_Size(fs_path.get())));
        const std::string_view bytes(PyBytes_AsString(data), static_cast<size_t>(PyBytes_Size(data)));
        bool committed = false;
        int os_error = 0;
        std::exception_ptr failure;
        PyThreadState* released = PyEval_SaveThread();
        FileReplacement file;
        const bool warned = open_output(file, target, path, released, os_error, failure);
        if (!failure && !os_error && warned) os_error = file.write(bytes);
        if (!failure && !os_error && warned) {
          committed = true;
          os_error = file.commit();
        }
        if (!committed) file.abandon();
        PyEval_RestoreThread(released);
        if (failure) std::rethrow_exception(failure);
        if (!warned) return nullptr;
        if (os_error) return raise_write_error(os_error, file, committed, path);
        Py_RETURN_NONE;
      },
      static_cast<PyObject*>(nullptr));
}

PyObject* graph_write(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        static const char* kw[] = {"path", "format", "node_ids", "locations", nullptr};
        PyObject* path = nullptr;
        PyObject* format_obj = nullptr;
        PyObject* node_ids = nullptr;
        PyObject* locations_obj = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OOO:write", const_cast<char**>(kw), &path, &format_obj,
                                         &node_ids, &locations_obj)) {
          return nullptr;
        }
        std::optional<std::string> format_text;
        if (format_obj == Py_None) {
          PyErr_SetString(PyExc_TypeError, "'NoneType' object cannot be converted to 'str'");
          add_parameter_note("format");
          return nullptr;
        }
        if (!optional_text_arg(format_obj, "format", &format_text)) return nullptr;
        std::optional<std::string> scheme_text;
        if (!optional_text_arg(node_ids, "node_ids", &scheme_text)) return nullptr;
        bool locations = false;
        if (!locations_arg(locations_obj, &locations)) return nullptr;

        const std::string format_name = format_text.value_or("mermaid");
        OutputFormat format = OutputFormat::Mermaid;
        if (format_name == "mermaid") {
          format = OutputFormat::Mermaid;
        } else if (format_name == "json") {
          format = OutputFormat::Json;
        } else if (format_name == "dot") {
          format = OutputFormat::Dot;
        } else if (format_name == "graphml") {
          format = OutputFormat::Graphml;
        } else {
          PyErr_SetString(PyExc_ValueError, ("format must be 'mermaid', 'json', 'dot' or 'graphml', got " +
                                             debug_quote(format_name)).c_str());
          return nullptr;
        }
        // The same settings, and the same defaults, as the to_<format>() methods.
        if (scheme_text && format != OutputFormat::Mermaid) {
          PyErr_SetString(PyExc_ValueError, "node_ids applies to format='mermaid' only");
          return nullptr;
        }
        if (locations && format == OutputFormat::Json) {
          PyErr_SetString(PyExc_ValueError, "locations does not apply to format='json'");
          return nullptr;
        }
        NodeIdScheme scheme = format == OutputFormat::Mermaid ? NodeIdScheme::Short : NodeIdScheme::Hash;
        if (!node_ids_scheme(scheme_text, &scheme)) return nullptr;
        return write_rendering(state(self), path, format, scheme, locations);
      },
      static_cast<PyObject*>(nullptr));
}

PyObject* to_dict(PyObject* self, PyObject*) {
  return guarded(
      [&]() -> PyObject* {
        Ref text(render(state(self), OutputFormat::Json, NodeIdScheme::Hash, false));
        if (!text) return nullptr;
        Ref json(PyImport_ImportModule("json"));
        if (!json) return nullptr;
        Ref loads(PyObject_GetAttrString(json.get(), "loads"));
        if (!loads) return nullptr;
        PyObject* dict = PyObject_CallFunctionObjArgs(loads.get(), text.get(), nullptr);
        if (dict == nullptr) memory_error_to_vux("reading the graph's JSON into a dict");
        return dict;
      },
      static_cast<PyObject*>(nullptr));
}

// ---- the type ----------------------------------------------------------------------------

Py_ssize_t graph_len(PyObject* self) {
  return static_cast<Py_ssize_t>(state(self).graph->callables.size());
}

PyObject* graph_repr(PyObject* self) {
  return guarded(
      [&]() -> PyObject* {
        const Graph& g = *state(self).graph;
        return text_to_py(fmt::format("<vux.Graph {} callables, {} edges, {} files>", g.callables.size(),
                                      g.edges.size(), g.files.size()));
      },
      static_cast<PyObject*>(nullptr));
}

PyGetSetDef kGraphGetset[] = {
    {"callables", get_callables, nullptr, const_cast<char*>("Every callable, in analysis order."), nullptr},
    {"edges", get_edges, nullptr, const_cast<char*>("Every edge, in analysis order."), nullptr},
    {"files", get_files, nullptr, const_cast<char*>("Every analyzed file."), nullptr},
    {"metrics", get_metrics, nullptr, nullptr, nullptr},
    {"notices", get_notices, nullptr,
     const_cast<char*>("The diagnostics the CLI would have written to stderr, in order,\n"
                       "without their trailing newlines."),
     nullptr},
    {"jobs", get_jobs, nullptr, const_cast<char*>("Worker threads the analysis actually ran on."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

#define VUX_KW_METHOD(fn) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn))

PyMethodDef kGraphMethods[] = {
    {"to_mermaid", VUX_KW_METHOD(to_mermaid), METH_VARARGS | METH_KEYWORDS,
     "to_mermaid($self, node_ids=None, locations=False)\n--\n\n"
     "Mermaid `flowchart`. The default, and what agents read.\n\n"
     "Nodes are numbered `N0`, `N1`, \xE2\x80\xA6 \xE2\x80\x94 the same default the CLI\n"
     "applies, because a mermaid id repeats on every edge that touches\n"
     "its node and this output is usually paying for context-window\n"
     "tokens. Pass `node_ids=\"hash\"` for the content-derived base36 ids\n"
     "that `to_json()` carries, which is what you want if you are\n"
     "correlating the two or diffing diagrams across revisions.\n\n"
     "`locations=True` labels each arrow with the caller's file and\n"
     "every call's line (`src/lib.rs:42,88`). Off by default, so the\n"
     "string matches `vux -t mermaid` with no extra flag. A rolled-up\n"
     "arrow keeps its `Nx` count: it has no single site."},
    {"to_json", to_json, METH_NOARGS,
     "to_json($self)\n--\n\nThe full graph as JSON \xE2\x80\x94 byte-identical to `vux -t json`."},
    {"write", VUX_KW_METHOD(graph_write), METH_VARARGS | METH_KEYWORDS,
     "write($self, path, format=\"mermaid\", node_ids=None, locations=False)\n--\n\n"
     "Write the rendering straight to the file `path`, piece by piece.\n\n"
     "The file holds exactly what `to_<format>()` returns, but no string of\n"
     "the whole document is ever built: use it for large graphs (a JSON\n"
     "document of a big tree runs to gigabytes). `node_ids` applies to\n"
     "mermaid, `locations` to every format but json, as on the `to_*`\n"
     "methods. Raises `OSError` naming the path when the file cannot be\n"
     "opened or written, `VuxError` when the document cannot be rendered;\n"
     "either way an earlier file at `path` stays as it was: the pieces go\n"
     "to a temporary file beside it, flushed to the disk and renamed over\n"
     "it once complete. Where the directory refuses a temporary file, the\n"
     "whole document is rendered first and written over the file in place,\n"
     "with a `RuntimeWarning` that says so; the `OSError` of a failed\n"
     "overwrite says whether the earlier file is lost."},
    {"to_dot", VUX_KW_METHOD(to_drawing<OutputFormat::Dot>), METH_VARARGS | METH_KEYWORDS,
     "to_dot($self, locations=False)\n--\n\n"
     "Graphviz DOT.\n\n"
     "`locations=True` labels each edge with the caller's file and the\n"
     "line of every call, the same text `--locations` puts on `-t dot`."},
    {"to_graphml", VUX_KW_METHOD(to_drawing<OutputFormat::Graphml>), METH_VARARGS | METH_KEYWORDS,
     "to_graphml($self, locations=False)\n--\n\n"
     "GraphML, for Gephi / yEd / networkx.\n\n"
     "`locations=True` adds `site_file` and `site_line` on each edge\n"
     "that is one call in a real source file."},
    {"to_dict", to_dict, METH_NOARGS,
     "to_dict($self)\n--\n\n"
     "The graph as a plain `dict` \xE2\x80\x94 the escape hatch for anything the\n"
     "typed attributes omit. Goes through JSON rather than a hand-written\n"
     "converter so it cannot disagree with `to_json()`."},
    {"callable", VUX_KW_METHOD(graph_callable), METH_VARARGS | METH_KEYWORDS,
     "callable($self, qualified_name)\n--\n\nThe callable with this exact qualified name, or `None`."},
    {"callers_of", VUX_KW_METHOD(related<true>), METH_VARARGS | METH_KEYWORDS,
     "callers_of($self, target)\n--\n\n"
     "Callables that call `target`, a qualified name or a `Callable`.\n\n"
     "`[]` for an unknown name \xE2\x80\x94 which is also what a real callable with\n"
     "no callers gives, so use `callable()` to tell them apart."},
    {"callees_of", VUX_KW_METHOD(related<false>), METH_VARARGS | METH_KEYWORDS,
     "callees_of($self, target)\n--\n\nCallables that `target` calls. Same conventions as `callers_of`."},
    {nullptr, nullptr, 0, nullptr},
};

#undef VUX_KW_METHOD

PyType_Slot kGraphSlots[] = {
    {Py_tp_doc, const_cast<char*>("The result of an analysis.\n\n"
                                  "Attribute access materializes Python objects on first use and caches\n"
                                  "them; the renderers materialize nothing.")},
    {Py_tp_getset, kGraphGetset},
    {Py_tp_methods, kGraphMethods},
    {Py_tp_repr, reinterpret_cast<void*>(graph_repr)},
    {Py_mp_length, reinterpret_cast<void*>(graph_len)},
    {Py_tp_dealloc, reinterpret_cast<void*>(release_boxed<GraphState>)},
    {0, nullptr},
};

PyType_Spec kGraphSpec = {"vux.Graph", sizeof(Boxed<GraphState>), 0, 0, kGraphSlots};

PyTypeObject* g_graph = nullptr;

}  // namespace

PyMethodDef kReplaceFileDef = {
    "_replace_file", replace_file, METH_VARARGS,
    "The command line's writer of its own text outputs, whole or not at all. Not a public interface."};

PyTypeObject* graph_type() {
  if (!g_graph) g_graph = make_type(&kGraphSpec);
  return g_graph;
}

PyObject* new_graph_object(std::shared_ptr<const Graph> graph, std::vector<std::string> notices,
                           const MetricsRecord& metrics, uint64_t jobs) {
  GraphState s;
  s.graph = std::move(graph);
  s.notices = std::move(notices);
  s.metrics = metrics;
  s.jobs = jobs;
  return new_boxed(graph_type(), std::move(s));
}

}  // namespace vux::py
