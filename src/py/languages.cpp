/*
 * Builds a new Python list on each call from the ids `list_languages()` returns, sorted by byte
 * value so that the order doesn't depend on the registry.
 */
#include "py/analyze.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "lang/plugin.h"

namespace vux::py {

namespace {

PyObject* py_languages(PyObject*, PyObject*) {
  return guarded(
      [&]() -> PyObject* {
        std::vector<std::string_view> ids = list_languages();
        std::sort(ids.begin(), ids.end());
        Ref list(PyList_New(static_cast<Py_ssize_t>(ids.size())));
        if (!list) return nullptr;
        for (size_t i = 0; i < ids.size(); ++i) {
          PyObject* s = text_to_py(ids[i]);
          // PyList_SetItem takes over the reference to `s` even when it fails, so nothing here
          // releases it.
          if (!s || PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), s) < 0) return nullptr;
        }
        return list.release();
      },
      static_cast<PyObject*>(nullptr));
}

}  // namespace

PyMethodDef kLanguagesDef = {
    "languages", py_languages, METH_NOARGS,
    "languages()\n--\n\nThe language ids vux can analyze, sorted. Read off the registry."};

}  // namespace vux::py
