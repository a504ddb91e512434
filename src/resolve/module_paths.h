// How an import's module path names files of the tree. A module path is
// matched against a file's key below the input root, lowercased
// (lowered_key_in_tree), in its path form: '/' between its pieces,
// lowercased. The form's pieces must be whole components of the key, in a
// row; what follows them says how the key stands to the module: nothing or
// an extension, the module's own file; '/' and a name, a file in its
// directory; more components, a file further below.
#pragma once

#include <string>
#include <string_view>

namespace vux {

// A module path written with '.' between its pieces as a path form
// (`os.path` is os/path).
std::string dotted_form(std::string_view module);

// The same for a module path written with '.', "::" or '\' between its
// pieces (`a::b`, a PHP namespace), without a leading separator.
std::string module_form(std::string_view module);

// Calls `fn` with what follows `form` in `key`, at each place where the
// form starts a component of the key, from the first on, until `fn`
// returns true; `anchored`: at the key's start only. True when `fn` did.
template <class Fn>
bool any_form_place(std::string_view key, std::string_view form, bool anchored, Fn&& fn) {
  for (size_t at = key.find(form); at != std::string_view::npos; at = key.find(form, at + 1)) {
    if (anchored && at != 0) break;
    if (at != 0 && key[at - 1] != '/') continue;
    if (fn(key.substr(at + form.size()))) return true;
  }
  return false;
}

// Whether what follows a form in a key is no more than the extension of the
// file the form names: a '.' and no further '.' or '/'.
inline bool only_an_extension(std::string_view after) {
  return !after.empty() && after.front() == '.' && after.find_first_of("./", 1) == std::string_view::npos;
}

// Whether a whole-module import's path form names the file whose key is
// `key`: the module's own file, or any file below its directory. So io
// names io.py and io/x.py, never _pyio.py, radio/x.py or versions/x.py.
bool path_form_matches(std::string_view key, std::string_view form);

// Whether a module form names the file whose key is `key` as a module,
// never a module below it: the module's own file (the form and an
// extension) or, with an initialiser stem, the package's initialiser (the
// form, '/', the stem and an extension).
bool module_form_matches(std::string_view key, std::string_view form, std::string_view initializer);

// How a file key stands to a module form: 2 the module's own file (form and
// extension), or a file directly inside the form's directory; 1 a file
// deeper below it; 0 neither. An anchored form matches from the key's start
// only, and the empty anchored form is the root, whose own files are at 2.
int module_form_level(std::string_view key, std::string_view form, bool anchored);

}  // namespace vux
