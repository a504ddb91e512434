// Which class a base written in a file names: the file's own class of that
// name, the class an import binds the name to (through an alias or a
// module attribute), or, where the file says nothing about the name, any
// class of it. A class is known by its name and the file that defines it,
// so a namesake in another module is not the class an import names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/facts.h"
#include "core/ordered_map.h"
#include "resolve/module_paths.h"

namespace vux {

struct LanguageSpec;

// Where the class a base text names lives.
struct BaseTarget {
  enum class Kind : uint8_t {
    Here,      // the class of that name in the file that writes the base
    Modules,   // a class of that name in the first of `forms` that has one
    Anywhere,  // any class of that name (the file does not say which)
  };
  Kind kind = Kind::Anywhere;
  std::string name;  // the class's name, without module path or type arguments
  // Module paths as file keys below the input root: lowercased, '/' between
  // pieces, without extension, in the order tried.
  std::vector<std::string> forms;
  // The first form names a place from the root down (a relative specifier
  // made absolute, the file's own directory), not a tail of some file's key.
  bool anchored = false;
  // No class of the name in any form: any class of the name, since the
  // module may reach it in ways the facts do not show (a package the file
  // opens whole, the file's own package). Without it the base lies outside
  // the analysed tree.
  bool else_anywhere = false;
  // Set where the name is that of a class nested in a class around the one
  // that writes the base, or in one of their bases: the file of that class
  // and the path it sits in, before every rule above.
  uint64_t scope_file = 0;
  std::string scope;
  friend bool operator==(const BaseTarget&, const BaseTarget&) = default;
};

// How one file binds the names of classes: the classes it defines, the
// names its imports bind to a class of a module, the local names of whole
// modules, the modules it opens whole.
class FileClassScope {
 public:
  // `key` is the file's key below the input root, ASCII-lowercased (the
  // index's path text); relative specifiers count from its directory. The
  // scope reads the file's names where its facts hold them: the facts must
  // outlive it.
  FileClassScope(const FileFacts& file, std::string_view key);
  // The class a base text written in this file names, for the class
  // `own_class` of the file (a base that names the class itself is the
  // class the name stood for before it: `class TextWrapper(TextWrapper)`).
  BaseTarget resolve(std::string_view written, std::string_view own_class) const;
  bool defines(std::string_view cls) const { return classes_.contains(cls); }

 private:
  // The texts are the file's own, read from its facts.
  struct Bound {
    std::string_view module;  // as written
    std::string_view name;    // the name in that module
  };
  std::string form_of(std::string_view module, bool& anchored) const;
  std::unordered_set<std::string_view> classes_;
  std::unordered_map<std::string_view, Bound> names_;
  std::unordered_map<std::string_view, std::string_view> modules_;
  std::vector<std::string_view> opened_;
  std::string dir_;  // of the file's key
  bool python_dots_ = false;
};

// The classes of the target's name that it names, out of `all` (every class
// of that name, each with its file key below the root and its file):
// appended to `out` by their place in `all`. Each form is tried as written,
// then, when it is not anchored, without its leading pieces one at a time
// (an input root below the top package leaves them out of the keys); the
// first form and tail that reaches a class wins, the module's own files
// before the files below it. False when the target lies outside the tree:
// its forms reach no class of the name and nothing else may.
template <class Place, class KeyOf, class FileOf>
bool select_places(const BaseTarget& target, const std::vector<Place>& all, KeyOf&& key_of, FileOf&& file_of,
                   uint64_t from_file, std::vector<uint32_t>& out) {
  const size_t before = out.size();
  auto take_all = [&] {
    for (uint32_t i = 0; i < all.size(); ++i) out.push_back(i);
    return true;
  };
  switch (target.kind) {
    case BaseTarget::Kind::Here:
      for (uint32_t i = 0; i < all.size(); ++i)
        if (file_of(all[i]) == from_file) out.push_back(i);
      return true;
    case BaseTarget::Kind::Anywhere:
      return take_all();
    case BaseTarget::Kind::Modules:
      break;
  }
  for (const std::string& form : target.forms) {
    const bool anchored = target.anchored && &form == &target.forms.front();
    std::string_view f = form;
    while (true) {
      for (int level = 2; level >= 1; --level) {
        for (uint32_t i = 0; i < all.size(); ++i)
          if (module_form_level(key_of(all[i]), f, anchored) == level) out.push_back(i);
        if (out.size() != before) return true;
      }
      if (anchored || f.empty()) break;
      const size_t cut = f.find('/');
      if (cut == std::string_view::npos) break;
      f.remove_prefix(cut + 1);
    }
  }
  if (target.else_anywhere) return take_all();
  return false;
}

}  // namespace vux
