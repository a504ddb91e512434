// The read-only index that every file's cross-file job reads: callables by
// name, qualified name, owner and span, the analysed files by path, name,
// key and language, the base types of every class, the abstract methods,
// the rust re-exports and the edges made before the phase.
//
// Built once per run from the graph and the facts, both of which must
// outlive it; never changed afterwards (but for each callable's keyword
// names, read on first use under a mark of their own), so any number of
// jobs read it at once. Keys that pair a language with a text are kept in
// one table per language: a job mostly asks about its own file's language.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/facts.h"
#include "resolve/class_scope.h"
#include "core/graph.h"
#include "core/ids.h"
#include "core/names.h"
#include "core/ordered_map.h"
#include "core/path_name.h"
#include "lang/language.h"
#include "resolve/overloads.h"
#include "resolve/translation_units.h"

namespace vux {

template <class V>
using TextKeyMap = std::unordered_map<std::string, V, StringHash, StringEq>;
using TextKeySet = std::unordered_set<std::string, StringHash, StringEq>;

// The hash of a text in the index's tables, read eight bytes at a time. A
// caller that asks several tables about the same text hashes it once.
uint64_t text_hash(std::string_view s) noexcept;

// A method's key in the owner tables: its owner's text and its simple name.
struct OwnerName {
  std::string_view owner, name;
  friend bool operator==(const OwnerName&, const OwnerName&) = default;
};
// The hash of a pair from the hashes of its two parts, in order.
inline uint64_t combine_hashes(uint64_t first, uint64_t second) noexcept {
  const uint64_t h = (first ^ (second + 0x9e3779b97f4a7c15ULL + (first << 6))) * 0xff51afd7ed558ccdULL;
  return h ^ (h >> 31);
}
inline uint64_t key_hash(std::string_view key) noexcept { return text_hash(key); }
inline uint64_t key_hash(uint64_t key) noexcept {
  key = (key ^ (key >> 33)) * 0xff51afd7ed558ccdULL;
  key = (key ^ (key >> 33)) * 0xc4ceb9fe1a85ec53ULL;
  return key ^ (key >> 33);
}

struct CallableSpanKey {
  uint64_t file = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  friend bool operator==(const CallableSpanKey&, const CallableSpanKey&) = default;
};
inline uint64_t key_hash(const CallableSpanKey& key) noexcept {
  return key_hash(key.file ^ key_hash((static_cast<uint64_t>(key.start) << 32) | key.end));
}
inline uint64_t key_hash(const OwnerName& key) noexcept {
  return combine_hashes(text_hash(key.owner), text_hash(key.name));
}

// A table built once and then only read, by keys that borrow their texts
// from the graph or the facts (which outlive it). Most questions a job asks
// find nothing: the slots are one power-of-two array of eight-byte words
// (part of the key's hash and the place of its entry), probed in order, so
// a miss reads a cache line or two and never a key; the entries lie side by
// side in the order they were first inserted. Pointers to values stay
// valid until the next insertion.
template <class Key, class Value>
class FlatTable {
 public:
  void reserve(size_t count) {
    entries_.reserve(count);
    size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    if (slots > slots_.size()) rehash(slots);
  }

  // The value under `key`, inserted value-initialised when it is new.
  Value& operator[](const Key& key) { return slot_for(key, key_hash(key)); }
  Value& insert_or_assign(const Key& key, Value value) { return slot_for(key, key_hash(key)) = std::move(value); }
  // Inserts `value` under `key` unless the key is there already.
  void try_emplace(const Key& key, Value value) {
    const size_t before = entries_.size();
    Value& slot = slot_for(key, key_hash(key));
    if (entries_.size() != before) slot = std::move(value);
  }

  const Value* find(const Key& key) const { return find(key, key_hash(key)); }
  // The same with the key's hash (key_hash) worked out beforehand.
  const Value* find(const Key& key, uint64_t hash) const {
    if (entries_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    const uint64_t tag = hash >> 32;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const uint64_t word = slots_[i];
      if (word == 0) return nullptr;
      if ((word >> 32) == tag) {
        const auto& e = entries_[(word & 0xffffffffULL) - 1];
        if (e.first == key) return &e.second;
      }
    }
  }
  bool contains(const Key& key) const { return find(key) != nullptr; }
  // The entries, in the order of first insertion; their values may change.
  std::span<std::pair<Key, Value>> entries() { return entries_; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void swap(FlatTable& other) noexcept {
    slots_.swap(other.slots_);
    entries_.swap(other.entries_);
  }

 private:
  Value& slot_for(const Key& key, uint64_t hash) {
    if (2 * (entries_.size() + 1) > slots_.size()) rehash(std::max<size_t>(16, 2 * slots_.size()));
    const size_t mask = slots_.size() - 1;
    const uint64_t tag = hash >> 32;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const uint64_t word = slots_[i];
      if (word == 0) {
        entries_.emplace_back(key, Value{});
        slots_[i] = (tag << 32) | entries_.size();
        return entries_.back().second;
      }
      if ((word >> 32) == tag) {
        auto& e = entries_[(word & 0xffffffffULL) - 1];
        if (e.first == key) return e.second;
      }
    }
  }
  void rehash(size_t slots) {
    slots_.assign(slots, 0);
    const size_t mask = slots - 1;
    for (size_t n = 0; n < entries_.size(); ++n) {
      const uint64_t hash = key_hash(entries_[n].first);
      size_t i = hash & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = ((hash >> 32) << 32) | (n + 1);
    }
  }

  std::vector<uint64_t> slots_;
  std::vector<std::pair<Key, Value>> entries_;
};

template <class Value>
using TextTableOf = FlatTable<std::string_view, Value>;
template <class Value>
using OwnerTable = FlatTable<OwnerName, Value>;

// Runs fn(i) for every i in [0, n), in any order and on any thread. The
// driver hands in its pool's loop; the default runs in order here.
using ForEachIndex = std::function<void(size_t, const std::function<void(size_t)>&)>;
void for_each_in_order(size_t n, const std::function<void(size_t)>& fn);

// The pairs of adjacent bytes of a text, as a set of 256 bits (a pair may
// share its bit with others): a text that holds another holds all of the
// other's pairs, so a text whose set lacks one of them cannot hold it.
struct BytePairs {
  std::array<uint64_t, 4> bits{};
  static BytePairs of(std::string_view text) noexcept {
    BytePairs p;
    for (size_t i = 1; i < text.size(); ++i) {
      const auto a = static_cast<unsigned char>(text[i - 1]), b = static_cast<unsigned char>(text[i]);
      const unsigned bit = (a * 31u + b * 151u + (a >> 4)) & 0xffu;
      p.bits[bit >> 6] |= uint64_t{1} << (bit & 63u);
    }
    return p;
  }
  // False only when a text of `other`'s pairs cannot lie inside one of these.
  bool may_hold(const BytePairs& other) const noexcept {
    return ((other.bits[0] & ~bits[0]) | (other.bits[1] & ~bits[1]) | (other.bits[2] & ~bits[2]) |
            (other.bits[3] & ~bits[3])) == 0;
  }
};

// One analysed file of a language, as whole-module imports match it.
struct LanguageFileEntry {
  uint64_t file_key = 0;
  // The file's key below its input root as module paths are matched
  // against it (lowered_key_in_tree): the directories above the input are
  // no part of what the tree imports.
  std::string path_text;
  const FileFacts* facts = nullptr;  // files_by_key of the key
  BytePairs path_pairs{};            // of path_text
};

// A callable fact of a language by its position: the entry of its file
// and its place in that file's callables.
struct FactPosition {
  uint32_t entry = 0;
  uint32_t callable = 0;
};

// One class of a file, with its bases as that file names them.
struct ClassPlace {
  uint64_t file = 0;
  uint32_t entry = 0;  // of the file, in LanguageTables::files
  std::vector<BaseTarget> bases;
  // Where the language scopes nested classes: the path of what the class
  // sits in, as its methods' qualified names write it (the package, or the
  // path of the class around it). Empty elsewhere.
  std::string enclosing;
  // The class is known only by the members assigned to it (a function
  // constructor): what it inherits is written nowhere the walk reads.
  bool open_bases = false;
  // Its file holds another class of its name, nested elsewhere: its methods
  // are those whose qualified names sit in it.
  bool shared_name = false;
};

// A definition that only some files see, and which.
struct KeptDefinition {
  CallableId id;
  DefinitionReach reach = DefinitionReach::OwnFile;
};

// The keys of the tables below are texts of the graph's callables and the
// facts' callables and classes.
struct LanguageTables {
  TextTableOf<CallableId> callable_by_qualified_name;
  // The texts of the keys above that no callable holds: a package
  // initialiser's names, also keyed as the package's own (pkg.f for
  // pkg.__init__.f). A deque, so that the keys stay where they are.
  std::deque<std::string> package_names;
  // Set by the build when no key above holds "::": a name that does is then
  // known to be missing without a look (most languages join with '.', and a
  // job asks for both forms).
  bool no_scoped_names = false;
  TextTableOf<std::vector<CallableId>> callables_by_name;
  // Per name: how many of callables_by_name are abstract methods, so the
  // fan-out knows the size of its first filter without walking the list.
  TextTableOf<uint32_t> abstract_count_by_name;
  OwnerTable<std::vector<CallableId>> methods_by_owner;
  OwnerTable<std::vector<CallableId>> methods_by_owner_type;
  // Rust trait implementations for a generic type of their own crate
  // (`<IndexMap<K, V, S> as Clone>::clone`), whose owner is the type as the
  // header writes it, under the bare type (`IndexMap`) and their name.
  OwnerTable<std::vector<CallableId>> rust_generic_impls;
  TextKeyMap<std::string> rust_reexports;  // crate "::" name → target
  TextTableOf<std::vector<std::string>> bases_by_class;
  // A class whose base is written as a member of another type
  // (`OutgoingContent.NoContent`): by class, the types written before the
  // base's own name.
  TextTableOf<std::vector<std::string>> base_outers_by_class;
  // The methods of class bodies without a name (anonymous classes, object
  // expressions), named after what is around them: by their file's key
  // and start byte, the base keys of the innermost body that holds them.
  std::map<std::pair<uint64_t, uint32_t>, std::vector<std::string>> unnamed_bases_by_method;
  // Every type some class of the run may be below: each base key of the
  // three tables above and each type written before a base's name. A type
  // not listed has no class of the run below it.
  TextTableOf<bool> below_types;
  // Every class of the language by name, one place per file that defines
  // it; empty in a language whose classes are known by name alone (crate
  // paths, C-family declarators: a method may be defined away from its
  // class).
  TextTableOf<std::vector<ClassPlace>> class_places;
  TextTableOf<bool> method_owners;
  std::vector<LanguageFileEntry> files;  // files_by_language, in file order
  // The module paths (packages) the files above declare, and the types
  // they declare without a body (aliases, interfaces of some languages).
  TextTableOf<bool> module_paths;
  TextTableOf<bool> declared_types;
  // Where modules are dotted paths of package initialisers: the files of
  // each module path (`pkg.schema`; an initialiser also under its package,
  // `pkg`), code before stubs.
  TextKeyMap<std::vector<const FileFacts*>> files_by_module;
  // Where library types are read (a language with default imports): what
  // each type alias of the run names, as written; empty where aliases of
  // one name name different types.
  TextTableOf<std::string> alias_targets;
  // Every callable fact of the language's files by simple name, in entry
  // and callable order: whole-module imports ask by name, not by file.
  TextTableOf<std::vector<FactPosition>> facts_by_name;
  // Where a declaration stands for a definition elsewhere (C and its kin):
  // by qualified name, the definitions another file reaches through a
  // declaration of that name, in graph order. No prototype, and nothing
  // that its own file keeps to itself (`static`, an anonymous namespace).
  TextTableOf<std::vector<CallableId>> linked_definitions;
  // The other definitions of such languages, kept to some files: what a
  // declaration stands for where nothing another file may link to is, and
  // the declaring file sees the definition.
  TextTableOf<std::vector<KeptDefinition>> kept_definitions;
  // The keys of the two tables above that no callable holds: a template's
  // definition without the arguments of its scopes (linkage_key). A deque,
  // so that the keys stay where they are.
  std::deque<std::string> linkage_keys;
  // Of those, the ones kept to their own file (and the headers it
  // includes), by callable id: no other source file calls them by name.
  std::unordered_set<uint64_t> kept_to_own_file;
};

struct EdgeKey {
  uint64_t src = 0;
  uint64_t dst = 0;
  uint32_t site_byte = 0;
  friend bool operator==(const EdgeKey&, const EdgeKey&) = default;
};
struct SiteNameKey {
  uint64_t src = 0;
  uint32_t site_byte = 0;
  std::string_view name;  // a simple name inside the graph
  friend bool operator==(const SiteNameKey&, const SiteNameKey&) = default;
};
struct CrossKeyHash {
  size_t operator()(const CallableSpanKey& k) const noexcept;
  size_t operator()(const EdgeKey& k) const noexcept;
  size_t operator()(const SiteNameKey& k) const;  // hashes a text: not noexcept (see StringHash)
};

// An edge made before the phase, as its source file's jobs look for it.
struct SiteEdge {
  uint32_t site_byte = 0;
  bool dst_known = false;  // dst is a callable of the graph; dst_name is its simple name
  uint64_t src = 0;
  uint64_t dst = 0;
  std::string_view dst_name;
};

// The edges whose source callable lies in one file, by site byte. A job asks
// only about its own file's callables, so it searches these few entries
// instead of one table of every edge, whose look-ups miss the cache.
struct FileSiteEdges {
  std::vector<SiteEdge> by_site;  // sorted by site_byte
  bool existing_edge(uint64_t src, uint64_t dst, uint32_t site_byte) const;
  // An edge from src at site_byte to a callable of simple name `name`.
  bool resolved_site_name(uint64_t src, uint32_t site_byte, std::string_view name) const;
  // The entries at site_byte.
  std::span<const SiteEdge> at(uint32_t site_byte) const;
  // The same, for a job that asks about its sites in turn. `from` is where
  // the search starts and is left at the first entry not before site_byte:
  // a job asks about its sites in byte order, so each search goes on a few
  // steps from the last one. Any order of questions gets the right entries.
  std::span<const SiteEdge> at(uint32_t site_byte, size_t& from) const;
};

// Among the entries of one site: an edge from src to dst; an edge from src
// to a callable of simple name `name`.
bool has_edge_to(std::span<const SiteEdge> site, uint64_t src, uint64_t dst);
bool has_edge_named(std::span<const SiteEdge> site, uint64_t src, std::string_view name);

class CrossFileIndex {
 public:
  const Graph& graph;
  uint32_t fanout_cap = 0;
  CompactText resolver_tag = CompactText::shared(kCrossFileResolver);

  explicit CrossFileIndex(const Graph& g) : graph(g) {}

  const LanguageTables* language(std::string_view lang) const {
    auto it = languages_.find(lang);
    return it == languages_.end() ? nullptr : &it->second;
  }

  std::optional<CallableId> callable_by_qualified_name(std::string_view lang, std::string_view qn) const;
  const std::vector<CallableId>* callables_by_name(std::string_view lang, std::string_view name) const;
  const std::vector<CallableId>* methods_by_owner(std::string_view lang, std::string_view owner,
                                                  std::string_view name) const;
  const std::vector<CallableId>* methods_by_owner_type(std::string_view lang, std::string_view owner,
                                                       std::string_view name) const;
  const std::string* rust_reexport(std::string_view lang, std::string_view path) const;
  const std::vector<std::string>* bases_by_class(std::string_view lang, std::string_view cls) const;
  bool method_owner(std::string_view lang, std::string_view owner) const;

  const FileFacts* file_by_path(std::string_view path) const;
  const std::vector<const FileFacts*>* files_by_name(std::string_view name) const;
  // The file's key below its input root (key_in_tree, kept per file), which
  // is what an import's module path may name: the directories above the
  // input are no part of the tree.
  std::string_view path_in_tree(const FileFacts& file) const;
  const FileFacts* file_by_key(uint64_t key) const;
  std::optional<CallableId> callable_by_span(uint64_t file, uint32_t start, uint32_t end) const;
  // The same with the callable's qualified name (a text of the graph).
  struct SpanCallable {
    CallableId id;
    std::string_view qualified_name;
  };
  const SpanCallable* callable_at_span(uint64_t file, uint32_t start, uint32_t end) const {
    return callable_by_span_.find(CallableSpanKey{file, start, end});
  }
  bool existing_edge(uint64_t src, uint64_t dst, uint32_t site_byte) const;
  bool resolved_site_name(uint64_t src, uint32_t site_byte, std::string_view name) const;
  // The edges made before the phase out of one file's callables (never null).
  const FileSiteEdges& site_edges(uint64_t file) const;
  bool abstract_method(CallableId id) const { return abstract_methods_.contains(id.value); }
  // The names a keyword argument may give a callable, sorted; none when it
  // takes any keyword (see keyword_parameter_names). Safe to ask from any
  // number of jobs at once; the span stays valid while the index lives, or,
  // when another job was reading the same names, until this thread asks again.
  std::optional<std::span<const std::string_view>> keyword_names(CallableId id) const;
  // Whether a call with `arguments` arguments (the last a block after the
  // parentheses where `trailing_block`) may reach the callable `id`
  // (its node `node`), as may_take in overloads.h tells. Each callable's
  // count is read once for the run, by the first job to ask under the same
  // parameter syntax; safe to ask from any number of jobs at once.
  bool may_take(const LanguageSpec& spec, std::optional<uint32_t> arguments, CallableId id,
                const CallableNode& node, bool trailing_block = false) const;
  const CallableNode* node(CallableId id) const;
  // The functions of the package a file is of, by simple name, for a
  // language whose directory is one package (LanguageSpec::file_package):
  // those of the files of the file's directory that name its package and
  // that a build reads. Null for a file no build reads, or of another
  // language.
  using PackageFunctions = TextKeyMap<std::vector<CallableId>>;
  const PackageFunctions* package_functions(uint64_t file) const {
    auto it = package_of_file_.find(file);
    return it == package_of_file_.end() ? nullptr : it->second;
  }
  // Whether two files of the C family are compiled in one translation unit
  // (see translation_units.h): a file that includes both, directly or
  // through the headers it includes, as deep as the include walk goes. The
  // units are worked out once for the run, by the first job to ask; safe
  // to ask from any number of jobs at once.
  bool shares_unit(uint64_t a, uint64_t b) const;
  // Whether a unit compiled from another file holds the file: where none
  // does, the file shares units only with the files it includes.
  bool unit_joined(uint64_t file) const;
  bool rust_crate_root(std::string_view s) const { return rust_crate_roots_.contains(s); }
  bool rust_method_owner(std::string_view s) const { return rust_method_owners_.contains(s); }
  // Whether a crate writes inherent methods (or a trait's own) for an
  // owner of the name: only the crate that defines a type may.
  bool rust_crate_owns(std::string_view crate, std::string_view owner) const;

  // Empties every table, the large ones side by side on for_each: freeing
  // the index is a good share of the phase when done on one thread.
  void release(const ForEachIndex& for_each);
  // The same work as tasks that may run in any order and side by side, for
  // a caller that lets idle workers free the index while it goes on. The
  // tasks borrow the index, which must outlive them; they read nothing else
  // (the graph and the facts may change or go meanwhile).
  std::vector<std::function<void()>> release_parts();

 private:
  friend CrossFileIndex build_cross_file_index(const Graph&, const std::vector<FileFacts>&, uint32_t,
                                               const ForEachIndex&);
  friend class CrossFileIndexBuild;
  TextKeyMap<LanguageTables> languages_;
  TextKeyMap<const FileFacts*> files_by_path_;
  TextKeyMap<std::vector<const FileFacts*>> files_by_name_;
  std::unordered_map<uint64_t, std::string> paths_in_tree_;  // key_in_tree by file key
  std::unordered_map<uint64_t, const FileFacts*> files_by_key_;
  FlatTable<CallableSpanKey, SpanCallable> callable_by_span_;
  std::unordered_map<uint64_t, FileSiteEdges> site_edges_by_file_;
  FileSiteEdges edges_from_outside_;  // edges whose source is no callable of the graph
  std::unordered_set<uint64_t> abstract_methods_;
  // Each callable's parameter names, read once for every keyword filter of
  // the run (a job asking again for each file read the same signatures over
  // and over), and only when first asked: most callables never are. The
  // first job to ask reads them into the entry; a job that asks while
  // another reads reads them for itself.
  struct KeywordNameEntry {
    std::atomic<uint8_t> state{0};  // 0 not read, 1 being read, 2 read
    bool any = false;               // the callable takes any keyword
    std::vector<std::string_view> names;
  };
  // By callable id: the callables whose signature hint has a parameter list.
  FlatTable<uint64_t, uint32_t> keyword_entry_of_;
  std::vector<std::string_view> keyword_signatures_;
  std::unique_ptr<KeywordNameEntry[]> keyword_entries_;
  // Beside each keyword entry, the callable's parameter count: most calls
  // of a run ask of the same few overloads, from file after file. A job
  // that asks while another reads, or under another syntax, reads it for
  // itself.
  struct CountEntry {
    std::atomic<uint8_t> state{0};  // 0 not read, 1 being read, 2 read
    const ParameterSyntax* syntax = nullptr;
    std::optional<ParameterCount> count;
  };
  std::unique_ptr<CountEntry[]> count_entries_;
  TextKeySet rust_crate_roots_;
  TextKeySet rust_method_owners_;
  TextKeySet rust_crate_owners_;  // owner_key(crate, owner)
  // The translation units, made when first asked for from the files of
  // the run (which outlive the index).
  struct LazyUnits {
    explicit LazyUnits(const std::vector<FileFacts>& f) : files(f) {}
    const std::vector<FileFacts>& files;
    std::once_flag once;
    TranslationUnits units;
  };
  std::unique_ptr<LazyUnits> units_;
  const TranslationUnits* units() const;
  TextKeyMap<PackageFunctions> packages_;  // by directory '\0' package
  std::unordered_map<uint64_t, const PackageFunctions*> package_of_file_;
};

// The index in steps, for a caller with other work to overlap: the early
// parts read only the graph's callables and the facts' callables, class
// bases, imports and paths (never the call sites), and may run, in any
// order and side by side, while edges are still being added and receivers
// rewritten; the edge part reads the graph's edges, once they are all in.
// `finish` puts the tables in place once every part has run.
class CrossFileIndexBuild {
 public:
  // `roots`, when given, are the run's input roots: a file is matched by
  // whole-module imports through its key below them, never through the
  // directories above the input; without them, through its path as given.
  CrossFileIndexBuild(const Graph& graph, const std::vector<FileFacts>& files, const InputRoots* roots = nullptr);
  ~CrossFileIndexBuild();
  CrossFileIndexBuild(const CrossFileIndexBuild&) = delete;
  CrossFileIndexBuild& operator=(const CrossFileIndexBuild&) = delete;

  size_t early_parts() const;
  void run_early_part(size_t i);
  void run_edge_part();
  CrossFileIndex finish(uint32_t fanout_cap);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The tables are independent of each other and are built side by side on
// for_each; the result does not depend on the order the parts run in.
CrossFileIndex build_cross_file_index(const Graph& graph, const std::vector<FileFacts>& files,
                                      uint32_t fanout_cap, const ForEachIndex& for_each = for_each_in_order,
                                      const InputRoots* roots = nullptr);

// Appends to `names` the parameter names of a signature hint that a keyword
// argument may give (after the first '(' up to its closing ')'); false, with
// `names` left in any state past its old end, when the callable takes any
// keyword: no parameter list, a "**" parameter, or no names.
bool keyword_parameter_names(std::string_view signature_hint, std::vector<std::string_view>& names);

// The class key of a base-type text: its class name without type
// arguments or module path (`pkg.Base[T]` is Base); empty when none.
std::string_view class_key(std::string_view text);
// Appends the class key of a base-type text unless it is empty or listed.
void class_key_of(std::vector<std::string>& keys, std::string_view text);

// Whether a callable of a language whose declarations pair with their
// definitions is a definition that other files may link to: not a
// prototype nor a macro, and not kept to its own file by the language's
// reading of its text.
bool links_across_files(const CallableNode& callable, const LanguageSpec& spec, std::string_view path);
// The part of that test that does not read linkage: not a prototype, not a macro.
bool is_definition_to_link(const CallableNode& callable);
// The key under which such definitions are found by a declaration's
// qualified name: without the template arguments of its scopes, so that
// `Box<T>::get`, defined out of its class template, is what `Box::get`
// declares. An operator's own name is left as written (`operator<`).
std::string linkage_key(std::string_view qualified_name);

// The rust standard types whose trait implementations are left out of
// methods_by_owner unless the code has inherent methods on the same owner.
bool is_standard_type_name(std::string_view name);

// "owner" '\0' "name": a key of owner and name in one text.
std::string owner_key(std::string_view owner, std::string_view name);

// The list under owner and name in one of the owner tables.
inline const std::vector<CallableId>* find_owner_methods(const OwnerTable<std::vector<CallableId>>& table,
                                                         std::string_view owner, std::string_view name) {
  return table.find(OwnerName{owner, name});
}

// The bare owner of a qualified name: strip_type_args of owner_of, when not empty.
std::optional<std::string_view> bare_owner(std::string_view qualified_name);

// Whether `ancestor` is among the bases of `cls` in `bases_by_class`, up to
// eight levels up and through 64 classes at most, each base written as
// `key_of` reads it.
template <class KeyOf>
bool derives_from(const TextTableOf<std::vector<std::string>>& bases_by_class, std::string_view cls,
                  std::string_view ancestor, KeyOf&& key_of) {
  constexpr size_t kLevels = 8, kClasses = 64;
  // Most classes have no bases: nothing to walk.
  if (!bases_by_class.find(cls)) return false;
  std::vector<std::string_view> level{cls}, next, seen{cls};
  for (size_t depth = 0; depth < kLevels && !level.empty(); ++depth) {
    next.clear();
    for (std::string_view c : level)
      if (const auto* bases = bases_by_class.find(c))
        for (const std::string& b : *bases) {
          const std::string_view base = key_of(b);
          if (base == ancestor) return true;
          if (seen.size() < kClasses && std::find(seen.begin(), seen.end(), base) == seen.end()) {
            seen.push_back(base);
            next.push_back(base);
          }
        }
    level.swap(next);
  }
  return false;
}

// Calls `fn(owner)` with the bare owners of a file's callables, once per run
// of callables of one owner. An owner is its qualifier's: the callables of
// a class come together, and one whose qualifier is the one before's is not
// read again.
template <class Fn>
void for_each_callable_owner(std::span<const CallableFact> callables, Fn&& fn) {
  std::string_view last;
  std::optional<std::string_view> last_qualifier;
  for (const CallableFact& c : callables) {
    const auto split = split_last_segment(c.qualified_name);
    if (!split) continue;
    if (last_qualifier && split->first == *last_qualifier) continue;
    last_qualifier = split->first;
    if (auto owner = bare_owner(c.qualified_name); owner && *owner != last) {
      fn(*owner);
      last = *owner;
    }
  }
}

}  // namespace vux
