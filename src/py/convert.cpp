/*
 * Checks Python argument values and copies them into C++ strings, numbers and optionals, so the
 * results hold no reference to the Python objects. The converters share a few helpers: one copies
 * UTF-8 text, one runs os.fspath and encodes for the file system, and the failure helpers set the
 * error first and then attach the note. Integer converters go through the interpreter's index
 * protocol and then a range check. Results are assigned to the output only after the checks pass,
 * so a failed call leaves it as it was. The code calls the Python API throughout and needs the
 * interpreter lock.
 */
#include "py/convert.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "driver/pool.h"
#include "py/classes.h"

namespace vux::py {

namespace {

constexpr const char kPathsMessage[] = "paths must be a str, an os.PathLike, or an iterable of them";

// A sequence's advertised length is only a capacity hint; a hostile
// __len__ must not make us reserve gigabytes up front.
constexpr Py_ssize_t kMaxReserve = 1 << 16;

// Returns false in every case, so a caller can note the pending error and leave in one statement.
// An error must already be set, since add_parameter_note does nothing without one.
bool fail_with_note(const char* name) {
  add_parameter_note(name);
  return false;
}

bool wrong_type(PyObject* obj, const char* expected, const char* name) {
  PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to '%s'", type_name_of(obj).c_str(), expected);
  return fail_with_note(name);
}

// The UTF-8 text of a str; false with UnicodeEncodeError set for a str
// holding lone surrogates.
bool utf8_of(PyObject* str, std::string* out) {
  // The buffer belongs to the str object, so it is copied. Copying by size keeps embedded NUL
  // characters.
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(str, &size);
  if (!utf8) return false;
  out->assign(utf8, static_cast<size_t>(size));
  return true;
}

// Kept apart because the callers treat them differently: convert_optional_path keeps a pending
// Python error, while convert_paths folds NotText and Failed into one message and reports only
// NulByte separately.
enum class PathResult { Ok, NotText, Failed, NulByte };

// os.fspath(obj) as file-system bytes. NotText: os.fspath failed or gave
// bytes (an error may be pending). Failed: the text cannot be encoded (an
// error is pending). NulByte: no file can have that name.
PathResult fs_path_bytes(PyObject* obj, std::string* out) {
  Ref fspath(PyOS_FSPath(obj));
  if (!fspath || !PyUnicode_Check(fspath.get())) return PathResult::NotText;
  Ref encoded(PyUnicode_EncodeFSDefault(fspath.get()));
  if (!encoded) return PathResult::Failed;
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(encoded.get(), &data, &size) < 0) return PathResult::Failed;
  // Given a size pointer, PyBytes_AsStringAndSize accepts embedded NULs, so they are looked for
  // here; a C path would end at the first one.
  if (std::memchr(data, '\0', static_cast<size_t>(size))) return PathResult::NulByte;
  out->assign(data, static_cast<size_t>(size));
  return PathResult::Ok;
}

// Out of the field's range: OptionRangeError, an OverflowError as the
// interpreter's own conversions raise and a ValueError as earlier releases
// did, naming the keyword and the value (a value of many digits only by its
// sign).
bool out_of_range(PyObject* value, const char* range, const char* name) {
  // Converting a huge int to text can itself fail, which takes the same branch as a long text.
  // 2147483648 has 10 characters and is shown whole; 10**40 has 41 and is reported only as a
  // positive number of many digits.
  Ref text(PyObject_Str(value));
  Ref message;
  if (!text || PyUnicode_GetLength(text.get()) > 40) {
    PyErr_Clear();
    const bool negative = PyObject_RichCompareBool(value, Ref(PyLong_FromLong(0)).get(), Py_LT) == 1;
    PyErr_Clear();
    message = Ref(PyUnicode_FromFormat("%s must be an integer from %s, got a %s number of many digits", name,
                                       range, negative ? "negative" : "positive"));
  } else {
    message = Ref(PyUnicode_FromFormat("%s must be an integer from %s, got %U", name, range, text.get()));
  }
  // If the message could not be built, the error from building it is pending and gets the note
  // instead.
  if (message) raise_option_range_error(message.get());
  return fail_with_note(name);
}

}  // namespace

bool convert_str_list(PyObject* obj, const char* name, std::vector<std::string>* out) {
  if (!obj) return true;
  if (obj == Py_None) {
    out->clear();
    return true;
  }
  // One str is the one-item list a caller means by `lang="python"`, never
  // the list of its characters.
  if (PyUnicode_Check(obj)) {
    std::string text;
    if (!utf8_of(obj, &text)) return fail_with_note(name);
    out->assign(1, std::move(text));
    return true;
  }
  if (!PySequence_Check(obj)) return wrong_type(obj, "Sequence", name);
  Py_ssize_t hint = PySequence_Size(obj);
  // An object can pass PySequence_Check without a usable length, so this failure is dropped and
  // iteration decides.
  if (hint < 0) {
    PyErr_Clear();
    hint = 0;
  }
  std::vector<std::string> items;
  items.reserve(static_cast<size_t>(std::min(hint, kMaxReserve)));
  Ref iter(PyObject_GetIter(obj));
  if (!iter) return fail_with_note(name);
  // PyIter_Next gives null both at the end and on an error; the PyErr_Occurred check after the
  // loop tells them apart.
  while (Ref item{PyIter_Next(iter.get())}) {
    if (!PyUnicode_Check(item.get())) return wrong_type(item.get(), "str", name);
    std::string text;
    if (!utf8_of(item.get(), &text)) return fail_with_note(name);
    items.push_back(std::move(text));
  }
  if (PyErr_Occurred()) return fail_with_note(name);
  *out = std::move(items);
  return true;
}

// PyNumber_Index takes ints and objects with __index__, so True converts to 1, while a float or
// None raises TypeError.
bool convert_i32(PyObject* obj, const char* name, int32_t* out) {
  if (!obj) return true;
  Ref index(PyNumber_Index(obj));
  if (!index) return fail_with_note(name);
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  // -1 is a valid value as well as the failure mark. Beyond long long the call also returns -1,
  // but with overflow set and no exception, so that case passes here and is caught by the range
  // check.
  if (v == -1 && PyErr_Occurred()) return fail_with_note(name);
  if (overflow != 0 || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    return out_of_range(index.get(), "-2147483648 to 2147483647", name);
  }
  *out = static_cast<int32_t>(v);
  return true;
}

namespace {

// The shared path of the unsigned converters, which handle a null obj before calling. With max
// 65535, 70000 fits the C type and fails the comparison with max, while -1 already fails in the
// interpreter's conversion; both end in the same range error.
bool convert_unsigned(PyObject* obj, const char* name, unsigned long long max, const char* range,
                      unsigned long long* out) {
  Ref index(PyNumber_Index(obj));
  if (!index) return fail_with_note(name);
  unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    // Negative and too large ints raise OverflowError, which is replaced by the error naming the
    // keyword and range. Another exception is kept.
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return fail_with_note(name);
    PyErr_Clear();
    return out_of_range(index.get(), range, name);
  }
  if (v > max) return out_of_range(index.get(), range, name);
  *out = v;
  return true;
}

}  // namespace

bool convert_u32(PyObject* obj, const char* name, uint32_t* out) {
  if (!obj) return true;
  unsigned long long v = 0;
  if (!convert_unsigned(obj, name, std::numeric_limits<uint32_t>::max(), "0 to 4294967295", &v)) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

bool convert_worker_count(PyObject* obj, const char* name, uint64_t* out) {
  static_assert(kMaxWorkers == 65'535, "the range text names the pool's bound");
  if (!obj) return true;
  unsigned long long v = 0;
  if (!convert_unsigned(obj, name, kMaxWorkers, "0 to 65535", &v)) return false;
  *out = static_cast<uint64_t>(v);
  return true;
}

bool convert_bool(PyObject* obj, const char* name, bool* out) {
  if (!obj) return true;
  // bool cannot be subclassed and has just two instances, so comparing with Py_True is enough once
  // this check passes.
  if (!PyBool_Check(obj)) return wrong_type(obj, "bool", name);
  *out = obj == Py_True;
  return true;
}

bool convert_str(PyObject* obj, const char* name, std::string* out) {
  if (!obj) return true;
  if (!PyUnicode_Check(obj)) return wrong_type(obj, "str", name);
  if (!utf8_of(obj, out)) return fail_with_note(name);
  return true;
}

bool convert_optional_str(PyObject* obj, const char* name, std::optional<std::string>* out) {
  if (!obj) return true;
  if (obj == Py_None) {
    out->reset();
    return true;
  }
  std::string text;
  if (!convert_str(obj, name, &text)) return false;
  *out = std::move(text);
  return true;
}

bool convert_optional_budget(PyObject* obj, const char* name, std::optional<std::string>* out) {
  if (!obj) return true;
  // A bool is an int to Python, yet `rollup=True` asks for no budget in
  // particular: refused rather than read as a budget of one token.
  if (PyLong_Check(obj) && !PyBool_Check(obj)) {
    // Only the text is taken here and no range is checked: 100000 becomes "100000" and -5 becomes
    // "-5".
    Ref text(PyObject_Str(obj));
    if (!text) return fail_with_note(name);
    std::string digits;
    if (!utf8_of(text.get(), &digits)) return fail_with_note(name);
    *out = std::move(digits);
    return true;
  }
  // Checked before delegating so that the error names both accepted types; convert_str would name
  // only str. A bool ends up here too.
  if (obj != Py_None && !PyUnicode_Check(obj)) return wrong_type(obj, "str or int", name);
  return convert_optional_str(obj, name, out);
}

bool convert_optional_path(PyObject* obj, const char* name, std::optional<std::string>* out) {
  if (!obj) return true;
  if (obj == Py_None) {
    out->reset();
    return true;
  }
  std::string path;
  switch (fs_path_bytes(obj, &path)) {
    case PathResult::Ok:
      *out = std::move(path);
      return true;
    case PathResult::NotText:
      // A failed os.fspath has left its own error, which is kept. A bytes path fails without one,
      // so a TypeError is made; the note needs a pending error.
      if (!PyErr_Occurred()) {
        PyErr_Format(PyExc_TypeError, "expected str or os.PathLike object giving str, not '%s'",
                     type_name_of(obj).c_str());
      }
      return fail_with_note(name);
    case PathResult::Failed:
      return fail_with_note(name);
    case PathResult::NulByte:
      PyErr_Format(PyExc_ValueError, "%s: embedded null byte", name);
      return fail_with_note(name);
  }
  return false;
}

// The value is tried as a single path first, so a str is one path and not a sequence of
// characters. Unlike the other converters this one has no null check, so obj must be given. An
// empty list succeeds with no paths.
bool convert_paths(PyObject* obj, std::vector<std::string>* out) {
  std::string path;
  PathResult single = fs_path_bytes(obj, &path);
  if (single == PathResult::Ok) {
    out->assign(1, std::move(path));
    return true;
  }
  bool nul_byte = single == PathResult::NulByte;
  PyErr_Clear();
  // A str that failed as a path must not be retried as a sequence of its characters. bytes do get
  // in: b"ab" yields the int 97, which is no path, and ends in the general message.
  if (!nul_byte && !PyUnicode_Check(obj) && PySequence_Check(obj)) {
    Py_ssize_t hint = PySequence_Size(obj);
    if (hint < 0) {
      PyErr_Clear();  // the length is only a capacity hint
      hint = 0;
    }
    std::vector<std::string> paths;
    paths.reserve(static_cast<size_t>(std::min(hint, kMaxReserve)));
    Ref iter(PyObject_GetIter(obj));
    bool ok = static_cast<bool>(iter);
    while (ok) {
      Ref item(PyIter_Next(iter.get()));
      if (!item) {
        // A null item without an error is the normal end; with one, the paths gathered so far are
        // dropped.
        ok = !PyErr_Occurred();
        break;
      }
      PathResult r = fs_path_bytes(item.get(), &path);
      if (r != PathResult::Ok) {
        nul_byte = r == PathResult::NulByte;
        ok = false;
        break;
      }
      // The moved-from string can be reused, because fs_path_bytes assigns its whole content
      // before returning Ok.
      paths.push_back(std::move(path));
    }
    if (ok) {
      *out = std::move(paths);
      return true;
    }
  }
  // An error raised by the iterator or an item may still be pending, and is replaced by the
  // ValueError. No note is added, as both messages already name paths.
  PyErr_Clear();
  PyErr_SetString(PyExc_ValueError, nul_byte ? "paths: embedded null byte" : kPathsMessage);
  return false;
}

}  // namespace vux::py
