// Names a module passes on from another: `from .schema import Column` in a
// package's initialiser, `export { f } from './f'`, `export * from './x'`.
// An imported name is followed through each module that binds it by import
// to the module that defines it, where the language says its imports
// re-export (LanguageSpec::imports_follow_reexports).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "core/ids.h"
#include "resolve/cross_file_index.h"

namespace vux {

// Where a re-exported name is defined.
struct ReexportEnd {
  // The definition's qualified name (a function's, or a class's).
  std::string qualified_name;
  // What a call of the name reaches there: the function, or the class's
  // constructor; empty for a class that defines none.
  std::vector<CallableId> callables;
  // The modules passed through: 0 when the module the import names defines
  // the name itself.
  unsigned hops = 0;
};

// Follows `name` as the module `module` (written in `from`, relative or
// not) binds it: through the imports of each module that binds the name
// without defining it, eight modules deep at most, each (module, name)
// once. None when the chain ends nowhere: a module of no file of the tree,
// a name bound by no import and no definition, a cycle, a chain too long.
std::optional<ReexportEnd> follow_reexport(const CrossFileIndex& index, const FileFacts& from,
                                           std::string_view module, std::string_view name);

}  // namespace vux
