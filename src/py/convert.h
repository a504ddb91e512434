// Converting the keyword arguments of `analyze`. Each converter takes the
// bound argument (null when the keyword was omitted, which keeps the
// default already in `out`), returns false with a Python error set when the
// value has the wrong type or range, and attaches the note naming the
// parameter to that error.
#pragma once

#include "py/common.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vux::py {

// A sequence of str; None gives an empty list; one str gives a one-item list.
bool convert_str_list(PyObject* obj, const char* name, std::vector<std::string>* out);

// An int within the field's range: TypeError for a non-int (None included),
// OptionRangeError (an OverflowError and a ValueError) naming the keyword
// outside the range.
bool convert_i32(PyObject* obj, const char* name, int32_t* out);
bool convert_u32(PyObject* obj, const char* name, uint32_t* out);
// A worker count: 0 (automatic) to the pool's 65,535, the bounds the
// command line's --jobs names too.
bool convert_worker_count(PyObject* obj, const char* name, uint64_t* out);

// A bool; an int is refused.
bool convert_bool(PyObject* obj, const char* name, bool* out);

// A str (None refused).
bool convert_str(PyObject* obj, const char* name, std::string* out);

// A str, or None for absent.
bool convert_optional_str(PyObject* obj, const char* name, std::optional<std::string>* out);

// A token budget: a str such as "100k", or an int, given as its decimal
// text so that both meet the same parser and its messages; None for absent.
bool convert_optional_budget(PyObject* obj, const char* name, std::optional<std::string>* out);

// Whatever os.fspath turns into a str, as file-system bytes; None for
// absent; bytes paths are refused.
bool convert_optional_path(PyObject* obj, const char* name, std::optional<std::string>* out);

// `paths`: one str or path-like object, or a sequence of them. Any failure
// raises ValueError "paths must be a str, an os.PathLike, or an iterable of
// them", whatever the underlying error was.
bool convert_paths(PyObject* obj, std::vector<std::string>* out);

}  // namespace vux::py
