// Standard-library names and the sort of a file's unresolved calls into
// still unresolved, standard-library and external calls.
//
// The name tables are compiled into the program and turned into hash sets
// on first use; afterwards they are only read, so any number of resolution
// workers may consult them at once.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/facts.h"
#include "core/graph.h"
#include "core/ids.h"
#include "core/ordered_map.h"

namespace vux {

// Names borrowed from the lists stored in the program; the set never owns
// the text, so building a table copies nothing.
using NameSet = std::unordered_set<std::string_view>;

// One name per line; empty lines are skipped and a carriage return before a
// line feed is not part of the name. Views point into `text`.
NameSet name_set_from_lines(std::string_view text);

// The standard-library and builtin names of a language (exact plugin id), or
// nullptr for a language without a table. Builds every table on first use.
const NameSet* stdlib_names_for(std::string_view language);

// Exact membership, or else membership of the part before the first '.', so
// that "os.path" counts as in a set that holds "os".
bool in_name_set(std::string_view name, const NameSet& set);

using TextMap = std::unordered_map<std::string, std::string, StringHash, StringEq>;

// What one file's imports say about the names it uses.
struct ImportAliases {
  TextMap module_aliases;  // local name → module path ("import" records)
  TextMap imported_names;  // imported name → its module ("from-import" records)
  friend bool operator==(const ImportAliases&, const ImportAliases&) = default;
};

using ImportAliasMap = std::unordered_map<FileId, ImportAliases, IdHash>;

ImportAliases build_import_aliases(const FileFacts& facts);

enum class CallClass : uint8_t { Unresolved, Stdlib, External };

// The decision for one call. `stdlib` is the language's table (nullptr when
// it has none), `known` the names the project defines, `aliases` the file's
// import tables (nullptr when there are none).
CallClass classify_call(std::string_view name, std::string_view receiver_hint,
                        const StringSet& known, const NameSet* stdlib,
                        const ImportAliases* aliases);

// The sort of one file's calls with the file's inputs bound once, so that a
// resolver can decide each call as it gives up on it and build the record
// straight into its final list. Borrows everything it is given.
class CallClassifier {
 public:
  CallClassifier(const StringSet& known, std::string_view language, const ImportAliases* aliases)
      : known_(known), stdlib_(stdlib_names_for(language)), aliases_(aliases) {}

  CallClass classify(std::string_view name, std::string_view receiver_hint) const {
    return classify_call(name, receiver_hint, known_, stdlib_, aliases_);
  }

 private:
  const StringSet& known_;
  const NameSet* stdlib_;
  const ImportAliases* aliases_;
};

// The screen name a record of that class carries; empty for Unresolved.
std::string_view screen_name(CallClass c);

struct ExternalSplit {
  std::vector<AuditUnresolvedCall> unresolved;
  std::vector<AuditUnresolvedCall> stdlib;    // name_screen_applied = "stdlib"
  std::vector<AuditUnresolvedCall> external;  // name_screen_applied = "external"
};

// Sorts a file's unresolved call records, each list in input order. Each
// record's import tables are looked up under its `file` in `aliases`
// (nullptr: none for any file).
ExternalSplit classify_external_calls(std::vector<AuditUnresolvedCall> records,
                                      const StringSet& known, std::string_view language,
                                      const ImportAliasMap* aliases);

}  // namespace vux
