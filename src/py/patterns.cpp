#include "py/patterns.h"

#include <string>
#include <string_view>
#include <vector>

#include "driver/name_pattern.h"
#include "py/convert.h"

namespace vux::py {
namespace {

// The first pattern of `texts` that the run would refuse, as the run words
// it; empty when all compile. `kind` picks the compiler of the flag.
Expected<std::string> first_pattern_error(std::string_view kind, const std::vector<std::string>& texts) {
  auto message = [](const auto& compiled) { return compiled ? std::string() : compiled.error().message(); };
  if (kind == "filter") return message(compile_filter_patterns(texts));
  if (kind == "exclude_glob") return message(compile_exclude_globs(texts));
  if (kind == "exclude_regex") return message(compile_exclude_regexes(texts));
  if (kind == "name") {
    for (const std::string& text : texts)
      if (auto compiled = compile_name_pattern(text); !compiled) return compiled.error().message();
    return std::string();
  }
  return Error("unknown pattern kind");
}

// `_check_patterns(kind, texts)`: None when every text compiles as the run
// will compile it, else the run's message for the first that does not. The
// command line asks before the analysis, so that a pattern typed wrong is a
// usage error at once instead of a failure after the whole run.
PyObject* py_check_patterns(PyObject*, PyObject* args) {
  return guarded(
      [&]() -> PyObject* {
        const char* kind = nullptr;
        PyObject* texts_obj = nullptr;
        if (!PyArg_ParseTuple(args, "sO:_check_patterns", &kind, &texts_obj)) return nullptr;
        std::vector<std::string> texts;
        if (!convert_str_list(texts_obj, "texts", &texts)) return nullptr;
        Expected<std::string> error = first_pattern_error(kind, texts);
        if (!error) {
          PyErr_SetString(PyExc_ValueError, error.error().message().c_str());
          return nullptr;
        }
        if (error->empty()) Py_RETURN_NONE;
        return text_to_py(*error);
      },
      static_cast<PyObject*>(nullptr));
}

}  // namespace

PyMethodDef kCheckPatternsDef = {
    "_check_patterns", py_check_patterns, METH_VARARGS,
    "The command line's check of a flag's patterns before the run. Not a public interface."};

}  // namespace vux::py
