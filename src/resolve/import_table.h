// What one file's imports make known: names made visible under qualified
// names, local names standing for module paths, namespaces opened whole,
// and the callables that whole-module imports bring in. Imports that name
// a file are looked up only among the analysed files of the index; nothing
// here touches the file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/facts.h"
#include "resolve/cross_file_index.h"
#include "resolve/module_paths.h"

namespace vux {

struct LanguageSpec;

struct ImportTable {
  TextKeyMap<std::vector<std::string>> visible;
  TextKeyMap<std::string> aliases;
  std::vector<std::string> namespaces;
  std::unordered_map<uint64_t, uint8_t> reached_files;
  // A name that an import binds to callables of a file of the tree it
  // names, to those callables, without repeats: the local name of a named
  // import whose relative specifier names the file, or the name of a
  // callable of a file that an include, require, source or load reached
  // (for a declaration, the definitions it stands for; none, when its
  // only definition is kept to another file).
  TextKeyMap<std::vector<CallableId>> from_files;
  // A local name that an import binds to a whole file of the tree (`import
  // * as u from "./util"`, `const u = require("./util")`, or a default
  // import, `import u from "./util"`), to that file's top-level callables
  // by simple name: `u.f` is the file's own f.
  TextKeyMap<TextKeyMap<std::vector<CallableId>>> module_files;
  // The path of the file whose table this is (empty when not known).
  std::string_view home;
  // That file's facts, when known.
  const FileFacts* file = nullptr;
  // The files that file includes, at any depth the include walk goes to:
  // its translation unit, as far as the tree shows it. Filled when first
  // asked (include_closure).
  std::optional<std::unordered_set<uint64_t>> included;
  // The names the file calls without a receiver, when known: only those of
  // the names a reached file defines are worth binding (a header declares
  // thousands of functions; a file calls a few of them).
  std::optional<std::unordered_set<std::string_view>> bare_calls;
  // The path forms of the whole-module imports: namespaces and alias
  // values with '.' as '/', lowercased, sorted, without repeats. An import
  // that binds only the names it lists (below) gives none.
  std::vector<std::string> path_forms;
  // The same for the modules that from-imports of '*' open in a language of
  // package initialisers: each matches the module's own file or its
  // package's initialiser only, never the modules below it (`from pkg
  // import *` binds what pkg/__init__ defines, or lists in `__all__`).
  std::vector<std::string> module_forms;
  // Every import of the file binds the names it lists and no other: elixir
  // `alias Foo.Bar` binds Bar, haskell `import qualified M as U` and julia
  // `import M` the module's name, a member import (`import p.q.Helper`,
  // where the language says so) the member's. `Bar.baz` and `U.f` reach the
  // module's names, while a bare call they do not list is no name of an
  // import: the file counts as importing nothing.
  bool lists_its_names_only = false;
  // Where imports hold only in the block they are written in: a name that
  // imports inside callables alone make visible, to the byte spans of
  // those callables. A name some import outside every callable binds is
  // not here.
  TextKeyMap<std::vector<std::pair<uint32_t, uint32_t>>> held_visible;

  // Whether an import makes `name` visible at `byte`.
  bool visible_at(std::string_view name, uint32_t byte) const;
};

ImportTable build_import_table(const FileFacts& file, const CrossFileIndex& index);

// Adds what the analysed file that `spec` names holds, and what the files
// it includes hold, down to `depth` levels: their names to `visible`, their
// callables to `from_files`.
void resolve_module_path(std::string_view spec, const FileFacts& file, const CrossFileIndex& index,
                         ImportTable& table, uint8_t depth);

// Binds in the table's from_files the names of a file's declarations to the
// definitions they stand for (the nearest to the table's file, of several),
// and, with `callables`, the names of its other callables to themselves.
void bind_file_names(const FileFacts& target, const CrossFileIndex& index, ImportTable& table, bool callables);

bool is_system_header(std::string_view target);

// The file of the tree that a relative module specifier written in `file`
// names, by the language's module suffixes; null when none does (or the
// language's imports name no files).
const FileFacts* module_file(std::string_view spec, const FileFacts& file, const CrossFileIndex& index,
                             const LanguageSpec* language);

// The module that a relative from-import names, counted from the module
// of the importing file: one leading dot is the file's package (the module
// without its last segment, so pkg.__init__ counts from pkg too), each
// further dot the package above. None when the dots climb past the top.
std::optional<std::string> absolute_module(std::string_view target, std::string_view module);

// The analysed file an import or include of `file` names (`spec`, trimmed),
// as the include walk finds it; null when none.
const FileFacts* module_target(std::string_view spec, const FileFacts& file, const CrossFileIndex& index);

// Whether a type as `file` writes it (`Cache<K>`, `AST.Refinement`) is one
// of the tree: a class the file defines (`classes`, by class key) or a
// type it declares without a body (`FileFacts::declared_types`), or a
// name or module that an import of a file of the tree binds. A type no
// import binds and the file does not list (a library's, a global) is not.
bool names_type_of_tree(std::string_view type, const FileFacts& file, const TextKeySet& classes,
                        const CrossFileIndex& index);

// Whether `from` includes `file` itself (not through another header), each
// include found as the include walk finds it: a header of `file`'s name in
// the including file's own directory is that header, never `file`.
bool includes_file(const FileFacts& from, const FileFacts& file, const CrossFileIndex& index);

// The keys of the files `file` includes, directly or through the headers it
// includes, as deep as the include walk goes; the table's own file's set is
// kept in the table.
const std::unordered_set<uint64_t>& include_closure(ImportTable& table, const CrossFileIndex& index);

// Each name of an import's list (`a, b as c`, in parentheses or not), with
// the local name it is bound to (the name itself without `as`); a piece
// that names nothing is skipped.
template <class Fn>
void for_each_listed_import(std::string_view list, Fn&& fn) {
  for (size_t start = 0; start <= list.size();) {
    size_t cut = list.find(',', start);
    if (cut == std::string_view::npos) cut = list.size();
    std::string_view piece = trim_chars(trim_unicode(list.substr(start, cut - start)), "()");
    start = cut + 1;
    std::string_view name = piece, local = piece;
    if (size_t as = piece.find(" as "); as != std::string_view::npos) {
      name = trim_unicode(piece.substr(0, as));
      local = trim_unicode(piece.substr(as + 4));
    }
    if (!name.empty()) fn(name, local);
  }
}

// The callables that a file's whole-module imports bring in under one
// simple name, looked up on demand: a table of every name would cost each
// file the size of everything it imports. Answers with the first nine ids
// at most, since a longer list is never taken; the result for a name and
// the match of each file are kept for the rest of the file's job.
class ImportedByName {
 public:
  ImportedByName(const ImportTable& table, const CrossFileIndex& index, std::string_view language);
  const std::vector<CallableId>& find(std::string_view name);
  static constexpr size_t kLimit = 9;

 private:
  bool entry_matches(uint32_t entry);
  const ImportTable& table_;
  const CrossFileIndex& index_;
  std::string_view language_;
  const LanguageTables* tables_ = nullptr;
  // Per entry of the language's files: 0 not yet asked, 1 no match, 2 a
  // match, 3 a match of a module form only.
  std::vector<uint8_t> matched_;
  std::string_view initializer_;
  // The byte pairs of each path form, in the table's order: most paths
  // lack a pair of a form, and are passed over without a search.
  std::vector<BytePairs> form_pairs_;
  // By the index's list of positions for the name (one list per name).
  std::unordered_map<const void*, std::vector<CallableId>> found_;
};

// The same rule read literally: every file of the language scanned in
// order, every callable of a matching file listed, nothing cut short.
// Kept for tests that check the indexed form against it.
TextKeyMap<std::vector<CallableId>> imported_by_name_literal(const ImportTable& table, const CrossFileIndex& index,
                                                             std::string_view language);

}  // namespace vux
