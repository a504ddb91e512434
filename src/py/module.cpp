// The `_vux` extension module: one execution step fills the namespace.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "lang/plugin.h"

namespace {

constexpr const char kVersion[] = "0.10.1";

PyObject* g_vux_error = nullptr;  // created once per process

PyObject* vux_error_type() {
  if (!g_vux_error) {
    g_vux_error = PyErr_NewExceptionWithDoc("_vux.VuxError", "Raised when a vux analysis fails.",
                                            nullptr, nullptr);
    if (!g_vux_error && !PyErr_Occurred())
      PyErr_SetString(PyExc_RuntimeError, "Failed to initialize new exception type.");
  }
  return g_vux_error;
}

// Turns a C++ exception that escaped an entry point into a Python error.
void raise_from_current_exception() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (...) {
    if (PyObject* t = vux_error_type()) PyErr_SetString(t, "internal error");
  }
}

PyObject* py_languages(PyObject*, PyObject*) {
  try {
    std::vector<std::string_view> ids = vux::list_languages();
    std::sort(ids.begin(), ids.end());
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(ids.size()));
    if (!list) return nullptr;
    for (size_t i = 0; i < ids.size(); ++i) {
      PyObject* s = PyUnicode_FromStringAndSize(ids[i].data(), static_cast<Py_ssize_t>(ids[i].size()));
      if (!s) {
        Py_DECREF(list);
        return nullptr;
      }
      PyList_SetItem(list, static_cast<Py_ssize_t>(i), s);  // steals s
    }
    return list;
  } catch (...) {
    raise_from_current_exception();
    return nullptr;
  }
}

PyMethodDef kLanguagesDef = {
    "languages", py_languages, METH_NOARGS,
    "languages()\n--\n\nThe language ids vux can analyze, sorted. Read off the registry."};

// Appends `name` to `__all__` (creating it on first use) and sets the attribute.
int add_public(PyObject* module, const char* name, PyObject* value /* stolen */) {
  if (!value) return -1;
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (!all) {
    PyErr_Clear();
    all = PyList_New(0);
    if (!all || PyObject_SetAttrString(module, "__all__", all) < 0) {
      Py_XDECREF(all);
      Py_DECREF(value);
      return -1;
    }
  }
  PyObject* key = PyUnicode_FromString(name);
  int rc = key ? PyList_Append(all, key) : -1;
  Py_XDECREF(key);
  Py_DECREF(all);
  if (rc < 0 || PyObject_SetAttrString(module, name, value) < 0) {
    Py_DECREF(value);
    return -1;
  }
  Py_DECREF(value);
  return 0;
}

// Builds a function bound to the module, so that its __module__ is "_vux".
int add_function(PyObject* module, PyMethodDef* def) {
  PyObject* modname = PyModule_GetNameObject(module);
  if (!modname) return -1;
  PyObject* fn = PyCFunction_NewEx(def, module, modname);
  Py_DECREF(modname);
  return add_public(module, def->ml_name, fn);
}

int exec_module(PyObject* module) {
  if (!PyModule_Check(module)) {
    PyErr_SetString(PyExc_TypeError, "expected a module object");
    return -1;
  }
  if (add_public(module, "__version__", PyUnicode_FromString(kVersion)) < 0) return -1;
  PyObject* err = vux_error_type();
  if (!err) return -1;
  Py_INCREF(err);
  if (add_public(module, "VuxError", err) < 0) return -1;
  if (add_function(module, &kLanguagesDef) < 0) return -1;
  return 0;
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef kModuleDef = {
    PyModuleDef_HEAD_INIT,
    "_vux",
    "",
    0,
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__vux(void) { return PyModuleDef_Init(&kModuleDef); }
