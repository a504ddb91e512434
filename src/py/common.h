// What every file of the extension module shares: an owning reference,
// the module's exception type, and the one place where C++ exceptions turn
// into Python errors.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cxxabi.h>

#include <string>
#include <string_view>
#include <utility>

namespace vux::py {

// An owned (strong) reference; releases it when it goes out of scope.
class Ref {
 public:
  Ref() = default;
  explicit Ref(PyObject* owned) : p_(owned) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      Py_XDECREF(p_);
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }

  PyObject* get() const { return p_; }
  PyObject* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  PyObject* p_ = nullptr;
};

// `_vux.VuxError`, created on first use and kept for the life of the
// process. Null with a Python error set when it cannot be created.
PyObject* vux_error_type();

// Raises VuxError with `message`.
void raise_vux_error(std::string_view message);

// Turns the C++ exception being handled into a Python error: VuxError, whose
// message for an allocation failure says so ("out of memory", and the
// address-space limit when the process has one). Call only from a catch
// block.
void raise_from_current_exception() noexcept;

// When the pending Python error is a MemoryError (the interpreter could
// not allocate while `building` something of ours: "rendering the graph"),
// replaces it with VuxError "out of memory, {building}" and the
// address-space limit when the process has one. Returns whether it did.
bool memory_error_to_vux(const char* building) noexcept;

// Runs `body` and converts any C++ exception it lets out, so that nothing
// crosses into the interpreter. `fail` is what the entry point returns then.
// A thread that the interpreter ends as it exits (one that asks for the
// lock once finalisation has begun) unwinds through here: that is let
// through, for a handler that swallowed it would abort the process.
template <class F, class R>
R guarded(F&& body, R fail) {
  try {
    return body();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    raise_from_current_exception();
    return fail;
  }
}

// A str from bytes that should be UTF-8; bytes that are not become U+FFFD,
// so that a getter never fails on a stray byte. Null with an error set only
// when the interpreter cannot allocate.
PyObject* text_to_py(std::string_view text);

// The name of an object's type ("int", "NoneType"), for error messages.
std::string type_name_of(PyObject* obj);

// Attaches the note "while processing '{parameter}'" to the pending
// exception (`BaseException.add_note`). Keeps the exception as it is when
// the note cannot be added.
void add_parameter_note(const char* parameter);

}  // namespace vux::py
