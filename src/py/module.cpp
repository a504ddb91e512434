// The `_vux` extension module: one execution step fills the namespace.
#include "py/common.h"

#include "core/version.h"
#include "driver/host.h"
#include "py/analyze.h"
#include "py/classes.h"
#include "py/graph_object.h"
#include "py/patterns.h"

namespace vux::py {
namespace {

constexpr const char kModuleName[] = "_vux";

// Appends `name` to `__all__` (creating it on first use) and sets the attribute.
int add_public(PyObject* module, const char* name, PyObject* value /* stolen */) {
  Ref owned(value);
  if (!owned) return -1;
  Ref all(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    all = Ref(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return -1;
  }
  Ref key(PyUnicode_FromString(name));
  if (!key || PyList_Append(all.get(), key.get()) < 0) return -1;
  return PyObject_SetAttrString(module, name, owned.get());
}

// A type object is shared by every module object of the process.
int add_type(PyObject* module, const char* name, PyTypeObject* type) {
  if (!type) return -1;
  return add_public(module, name, Py_NewRef(reinterpret_cast<PyObject*>(type)));
}

// An exception class is shared like a type object.
int add_exception(PyObject* module, const char* name, PyObject* type) {
  if (!type) return -1;
  return add_public(module, name, Py_NewRef(type));
}

// Builds a function bound to the module. Its __module__ is the extension's
// own name, "_vux", however the package imported it.
PyObject* new_module_function(PyObject* module, PyMethodDef* def) {
  Ref modname(PyUnicode_FromString(kModuleName));
  if (!modname) return nullptr;
  return PyCFunction_NewEx(def, module, modname.get());
}

int add_function(PyObject* module, PyMethodDef* def) {
  return add_public(module, def->ml_name, new_module_function(module, def));
}

// The same, for a function that stays out of `__all__`.
int add_private_function(PyObject* module, PyMethodDef* def) {
  Ref fn(new_module_function(module, def));
  return fn ? PyObject_SetAttrString(module, def->ml_name, fn.get()) : -1;
}

// `atexit` calls this before the interpreter finalises: the analyses and
// renderings still under way (on daemon threads) are cancelled and waited
// for with the lock released, so that none of their threads outlives the
// module's state, none of their callers asks for the lock once finalisation
// has begun, and no rendering leaves its temporary file behind.
PyObject* close_analyses_at_exit(PyObject*, PyObject*) {
  PyThreadState* saved = PyEval_SaveThread();
  close_analyses();
  close_renderings();
  PyEval_RestoreThread(saved);
  Py_RETURN_NONE;
}

PyMethodDef kCloseAnalysesDef = {"_close_analyses", close_analyses_at_exit, METH_NOARGS,
                                 "Cancels the analyses under way and waits for them; for the interpreter's exit."};

// Once per process, whatever the number of imports.
int register_exit_hook(PyObject* module) {
  static bool registered = false;
  if (registered) return 0;
  Ref hook(new_module_function(module, &kCloseAnalysesDef));
  if (!hook) return -1;
  Ref atexit(PyImport_ImportModule("atexit"));
  if (!atexit) return -1;
  Ref done(PyObject_CallMethod(atexit.get(), "register", "O", hook.get()));
  if (!done) return -1;
  registered = true;
  return 0;
}

int exec_module(PyObject* module) {
  try {
    if (!PyModule_Check(module)) {
      PyErr_SetString(PyExc_TypeError, "expected a module object");
      return -1;
    }
    PyObject* version = PyUnicode_FromStringAndSize(vux::kVuxVersion.data(),
                                                    static_cast<Py_ssize_t>(vux::kVuxVersion.size()));
    if (add_public(module, "__version__", version) < 0) return -1;
    PyObject* error = vux_error_type();
    if (!error || add_public(module, "VuxError", Py_NewRef(error)) < 0) return -1;
    if (add_exception(module, "OptionError", option_error_type()) < 0) return -1;
    if (add_exception(module, "OptionRangeError", option_range_error_type()) < 0) return -1;
    if (add_type(module, "Graph", graph_type()) < 0) return -1;
    if (add_type(module, "Callable", callable_type()) < 0) return -1;
    if (add_type(module, "Edge", edge_type()) < 0) return -1;
    if (add_type(module, "RollupInfo", rollup_info_type()) < 0) return -1;
    if (add_type(module, "File", file_type()) < 0) return -1;
    if (add_type(module, "Metrics", metrics_type()) < 0) return -1;
    if (add_function(module, analyze_def()) < 0) return -1;
    if (add_function(module, &kLanguagesDef) < 0) return -1;
    if (add_private_function(module, &kAnalyzeCliDef) < 0) return -1;
    if (add_private_function(module, &kCheckPatternsDef) < 0) return -1;
    if (add_private_function(module, &kReplaceFileDef) < 0) return -1;
    if (register_exit_hook(module) < 0) return -1;
    return 0;
  } catch (...) {
    raise_from_current_exception();
    return -1;
  }
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
#ifdef Py_mod_multiple_interpreters
    // The type objects and the exception are per process, so a second
    // interpreter would share them; refuse to be imported there.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
    {0, nullptr},
};

PyModuleDef kModuleDef = {
    PyModuleDef_HEAD_INIT,
    kModuleName,
    "",
    0,
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace vux::py

PyMODINIT_FUNC PyInit__vux(void) { return PyModuleDef_Init(&vux::py::kModuleDef); }
