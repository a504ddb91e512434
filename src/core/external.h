// Standard-library names and the sort of a file's unresolved calls into
// still unresolved, standard-library and external calls.
//
// The name tables belong to the languages (each language's spec names its
// list); they are turned into hash sets on first use and afterwards only
// read, so any number of resolution workers may consult them at once.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/facts.h"
#include "core/graph.h"
#include "core/ids.h"
#include "core/ordered_map.h"
#include "core/text_table.h"
#include "core/word_hash.h"

namespace vux {

// Names borrowed from the lists stored in the program; the set never owns
// the text, so building a table copies nothing.
using NameSet = std::unordered_set<std::string_view>;

// One name per line; empty lines are skipped and a carriage return before a
// line feed is not part of the name. Views point into `text`.
NameSet name_set_from_lines(std::string_view text);

// A language's standard-library and builtin names, as a set and as a table
// for the classification's look-ups; both borrow the list texts.
struct StdlibNames {
  NameSet names;
  TextTable<char, WordHash> index;
  // The names of `list` and of `shared` (may be empty), one per line.
  static StdlibNames from_lists(std::string_view list, std::string_view shared);
};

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

// Calls `emit` with every name class_like_names collects from one file, in
// callable order, repeats included: for each callable its simple name, then
// the pieces of its qualified name cut at every "::" and, separately, at
// every '.', that are not empty and start with an uppercase letter.
template <class Emit>
void for_each_class_like_name(const FileFacts& file, Emit&& emit) {
  auto upper_pieces = [&](std::string_view qualified, std::string_view sep) {
    for (size_t start = 0;;) {
      size_t cut = qualified.find(sep, start);
      std::string_view piece = qualified.substr(start, cut == std::string_view::npos ? qualified.npos : cut - start);
      size_t first = 0;
      if (!piece.empty() && is_upper_char(decode_utf8(piece, first))) emit(piece);
      if (cut == std::string_view::npos) break;
      start = cut + sep.size();
    }
  };
  for (const auto& c : file.callables) {
    emit(std::string_view(c.simple_name));
    upper_pieces(c.qualified_name, "::");
    upper_pieces(c.qualified_name, ".");
  }
}

// The names the project defines (class_like_names) in a table built for the
// call classification, which asks it several times for every unresolved
// call on every worker: the names lie back to back in one buffer, indexed
// by an open-addressing table of their hashes, so a look-up touches a slot
// and the text rather than a chain of nodes. The table comes in shards by
// the top bits of the hash, which are filled side by side. Read-only once
// built.
class KnownNames {
 public:
  struct Entry {
    uint64_t hash = 0;
    uint32_t offset = kEmpty;  // into the text; kEmpty marks a free slot
    uint32_t length = 0;
  };
  // One file's names, each once, copied together. Gathering reads callables
  // spread over the whole heap, so it is done per file on the workers; the
  // merge then reads only these compact parts.
  struct Part {
    std::string text;
    std::vector<Entry> names;
  };
  static Part part_of(const FileFacts& file);

  // `for_each(n, fn)` calls fn(i) for every i in [0, n), in any order or at
  // once; none: one after another.
  using ForEach = std::function<void(size_t, const std::function<void(size_t)>&)>;

  KnownNames() = default;
  explicit KnownNames(const std::vector<Part>& parts, const ForEach& for_each = {});
  explicit KnownNames(const std::vector<FileFacts>& files);

  bool contains(std::string_view name) const;
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }

 private:
  static constexpr uint32_t kEmpty = 0xffffffffu;
  static constexpr unsigned kShardBits = 4;
  struct Shard {
    std::string text;
    std::vector<Entry> slots;  // a power of two long, at most half full
    // The slot holding `name`, or the free slot where it would go.
    size_t find_slot(std::string_view name, uint64_t hash) const;
  };
  static size_t shard_of(uint64_t hash) { return static_cast<size_t>(hash >> (64 - kShardBits)); }

  std::vector<Shard> shards_;  // 1 << kShardBits of them once built
  size_t size_ = 0;
};

// The project's names as either the plain set or the look-up table; the
// classification reads them only through this view, which either converts
// to implicitly.
class KnownNameView {
 public:
  KnownNameView(const StringSet& names) : set_(&names) {}
  KnownNameView(const KnownNames& names) : table_(&names) {}
  bool empty() const { return set_ ? set_->empty() : table_->empty(); }
  bool contains(std::string_view name) const;

 private:
  const StringSet* set_ = nullptr;
  const KnownNames* table_ = nullptr;
};

enum class CallClass : uint8_t { Unresolved, Stdlib, External };

// The decision for one call. `stdlib` is the language's table (nullptr when
// it has none), `known` the names the project defines, `aliases` the file's
// import tables (nullptr when there are none).
CallClass classify_call(std::string_view name, std::string_view receiver_hint,
                        KnownNameView known, const NameSet* stdlib, const ImportAliases* aliases);

// The sort of one file's calls with the file's inputs bound once, so that a
// resolver can decide each call as it gives up on it and build the record
// straight into its final list. The decisions are those of classify_call;
// the standard-library names and the file's import tables are read through
// TextTable copies of their keys, built here. Borrows everything it is
// given.
class CallClassifier {
 public:
  // `stdlib`: the file's language's names, nullptr when it has none;
  // `self_receivers`: the language's receivers besides self, Self, this and
  // cls that stand for the calling method's own object or class.
  CallClassifier(KnownNameView known, const StdlibNames* stdlib, const ImportAliases* aliases,
                 std::span<const std::string_view> self_receivers = {});

  CallClass classify(std::string_view name, std::string_view receiver_hint) const;

 private:
  KnownNameView known_;
  const TextTable<char, WordHash>* stdlib_;  // nullptr: the language has no table
  TextTable<std::string_view, WordHash> modules_;
  TextTable<std::string_view, WordHash> imported_;
  std::span<const std::string_view> self_receivers_;
};

// The screen name a record of that class carries ("stdlib", "external"),
// as a text that every record shares and none allocates ("external" is too
// long to sit in place); none for CallClass::Unresolved.
std::optional<CompactText> screen_text(CallClass c);

struct ExternalSplit {
  std::vector<AuditUnresolvedCall> unresolved;
  std::vector<AuditUnresolvedCall> stdlib;    // name_screen_applied = "stdlib"
  std::vector<AuditUnresolvedCall> external;  // name_screen_applied = "external"
};

// Sorts a file's unresolved call records, each list in input order. Each
// record's import tables are looked up under its `file` in `aliases`
// (nullptr: none for any file).
ExternalSplit classify_external_calls(std::vector<AuditUnresolvedCall> records, KnownNameView known,
                                      const StdlibNames* stdlib, const ImportAliasMap* aliases);

}  // namespace vux
