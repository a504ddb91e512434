#include "py/common.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "core/error.h"
#include "core/out_of_memory.h"

namespace vux::py {

namespace {
PyObject* g_vux_error = nullptr;  // one per process, never released

// Raises "out of memory, building …" with the address-space limit when
// there is one. The words are put together on the stack: the allocator
// that just failed is no place to ask for them.
void raise_out_of_memory_building(const char* building) noexcept {
  char text[512];
  struct rlimit rl {};
  const bool capped = ::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY;
  std::snprintf(text, sizeof text, "out of memory%s%s", building ? ", " : "", building ? building : "");
  if (capped) {
    const size_t used = std::strlen(text);
    std::snprintf(text + used, sizeof text - used, " under the address-space limit of %llu bytes",
                  static_cast<unsigned long long>(rl.rlim_cur));
  }
  if (PyObject* type = vux_error_type()) PyErr_SetString(type, text);
}

void raise_out_of_memory(const std::bad_alloc& failure) noexcept {
  const auto* building = dynamic_cast<const OutOfMemoryBuilding*>(&failure);
  raise_out_of_memory_building(building ? building->what() : nullptr);
}
}  // namespace

bool memory_error_to_vux(const char* building) noexcept {
  if (!PyErr_Occurred() || !PyErr_ExceptionMatches(PyExc_MemoryError)) return false;
  PyErr_Clear();
  raise_out_of_memory_building(building);
  return true;
}

PyObject* vux_error_type() {
  if (!g_vux_error) {
    g_vux_error = PyErr_NewExceptionWithDoc("_vux.VuxError", "Raised when a vux analysis fails.",
                                            nullptr, nullptr);
    if (!g_vux_error) {
      PyErr_Clear();
      PyErr_SetString(PyExc_SystemError, "Failed to initialize new exception type.");
    }
  }
  return g_vux_error;
}

void raise_vux_error(std::string_view message) {
  PyObject* type = vux_error_type();
  if (!type) return;
  Ref text(text_to_py(message));
  if (!text) return;
  PyErr_SetObject(type, text.get());
}

void raise_from_current_exception() noexcept {
  try {
    try {
      throw;
    } catch (const std::bad_alloc& failure) {
      // The module's own failure, said as every failure of vux is: Python's
      // bare MemoryError would name neither what was built nor the limit.
      raise_out_of_memory(failure);
    } catch (const Panic& p) {
      raise_vux_error("internal error: " + p.message);
    } catch (const std::exception& e) {
      raise_vux_error(std::string("internal error: ") + e.what());
    } catch (...) {
      raise_vux_error("internal error");
    }
  } catch (...) {
    // Too little memory for the words of another failure.
    raise_out_of_memory(std::bad_alloc());
  }
}

PyObject* text_to_py(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

std::string type_name_of(PyObject* obj) {
  Ref name(PyType_GetName(Py_TYPE(obj)));
  if (!name) {
    PyErr_Clear();
    return "object";
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(name.get(), &size);
  if (!utf8) {
    PyErr_Clear();
    return "object";
  }
  return std::string(utf8, static_cast<size_t>(size));
}

void add_parameter_note(const char* parameter) {
  if (!PyErr_Occurred()) return;
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value && traceback) PyException_SetTraceback(value, traceback);
  if (value) {
    std::string note = std::string("while processing '") + parameter + "'";
    Ref result(PyObject_CallMethod(value, "add_note", "s", note.c_str()));
    if (!result) PyErr_Clear();  // the original exception matters more than its note
  }
  PyErr_Restore(type, value, traceback);
}

}  // namespace vux::py
