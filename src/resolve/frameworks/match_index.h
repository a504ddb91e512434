// What the framework detector, the matchers and the collection step share:
// the read-only match index built once per analysis for every language of
// the active rules, and the small text and predicate functions of matching.
//
// The index keys are views into the graph and the facts, which outlive it;
// it is dropped before the driver adds entry nodes to the graph.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/facts.h"
#include "core/framework_rules.h"
#include "core/graph.h"
#include "core/ids.h"
#include "core/ordered_map.h"
#include "resolve/cross_file_index.h"

namespace vux {

// A pair of texts as one hash key, looked up without a copy.
struct TextPair {
  std::string_view first, second;
  friend bool operator==(const TextPair&, const TextPair&) = default;
};
struct TextPairHash {
  size_t operator()(const TextPair& p) const {
    size_t a = std::hash<std::string_view>{}(p.first), b = std::hash<std::string_view>{}(p.second);
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

// A registration site: a reference call site and the facts record it lies in.
struct RegistrarSite {
  const FileFacts* facts;
  const CallSite* site;
};

// The lookups of one language. "Graph callables of the language" are those
// whose `language` equals it and whose qualified name does not begin with
// '<'; "facts of the language" the facts records of that language.
struct LanguageIndex {
  std::string language;
  // The callables a rule of the language matches: the graph callables of
  // the language that are not synthetic, in graph order.
  std::vector<const CallableNode*> callables;
  // simple name → (file, callable) of every graph callable of the language.
  std::unordered_map<std::string_view, std::vector<std::pair<FileId, CallableId>>> by_simple_name;
  // (bare owner type, simple name) → callables; callables without an owner are left out.
  std::unordered_map<TextPair, std::vector<CallableId>, TextPairHash> by_owner_and_name;
  // simple name → the owners and callables of every by_owner_and_name key
  // of that name, with the owner's last segment (after its last ':', '.'
  // or backslash).
  struct NamedOwner {
    std::string_view owner, last_segment;
    const std::vector<CallableId>* callables;
  };
  std::unordered_map<std::string_view, std::vector<NamedOwner>> owners_by_name;
  // (file stem, simple name) → callables.
  std::unordered_map<TextPair, std::vector<CallableId>, TextPairHash> by_module_and_name;
  // file key → (start byte, the enclosing type's base names) of the callable
  // facts that have bases, by start byte; of facts at one byte the later.
  // Read through owner_bases.
  std::unordered_map<uint64_t, std::vector<std::pair<uint32_t, const std::vector<std::string>*>>> owner_bases_at;
  // The owner_bases of `callables`, each distinct list of texts once, in
  // the order first met, and beside each callable the place of its list
  // there, or kNoBaseList (filled when the index holds the bases). Every
  // method of a class carries a list of the same texts: a matcher walks a
  // list once, not once per method.
  static constexpr uint32_t kNoBaseList = UINT32_MAX;
  std::vector<const std::vector<std::string>*> base_lists;
  std::vector<uint32_t> callable_base_list;
  // The texts of those lists and of the bases they lead to through
  // bases_of_owner, each distinct text once, in the order first met; each
  // list as the numbers of its texts; beside each text the number of the
  // base list of the type it names (see base_type_key) in owner_base_texts,
  // or kNoBaseList. A matcher tests each text once per rule and walks the
  // bases of bases by number.
  std::vector<const std::string*> base_texts;
  std::vector<std::vector<uint32_t>> base_list_texts;
  std::vector<uint32_t> text_owner_list;
  std::vector<std::vector<uint32_t>> owner_base_texts;
  // bare owner type → the base names its callable facts list (the later fact wins).
  std::unordered_map<std::string_view, const std::vector<std::string>*> bases_of_owner;
  // lower-cased registrar key → registration sites, in facts and site order.
  std::unordered_map<std::string, std::vector<RegistrarSite>, StringHash, StringEq> registrar_sites;
};

// What the active rules of a language will look up, so that an index holds
// only that: the registration sites under the rules' registrar names (and
// the name lookups their handlers are found through), and the bases of
// classes when a rule lists base types.
struct IndexNeeds {
  std::unordered_set<std::string> registrar_keys;  // ASCII-lowercased
  // The method names of the rules with registrars: a handed object's entry
  // methods are looked up by them.
  std::unordered_set<std::string> handler_methods;
  bool base_types = false;

  // Adds what `rule` looks up.
  void add(const FrameworkRule& rule);
};

// The index of `language`; with `needs`, only the parts it asks for (the
// callable list is always there), otherwise every part with every key. The
// name lookups then hold only the callables whose simple name a
// registration site of the index can ask for. The files are read on
// `for_each`, one task per file; the result does not depend on it.
LanguageIndex build_language_index(const Graph& graph, const std::vector<FileFacts>& facts,
                                   std::string_view language, const IndexNeeds* needs = nullptr,
                                   const ForEachIndex& for_each = for_each_in_order);

// A type text without its generic arguments: the part before the first
// '[' or '<'.
std::string_view before_generic_args(std::string_view text);
// The name under which bases_of_owner files the bases of the type a base
// text names: its last segment, without generic arguments.
std::string_view base_type_key(std::string_view base);

// The base names of the type that encloses the callable fact at `start_byte`
// of a file, or null when the walker recorded none.
const std::vector<std::string>* owner_bases(const LanguageIndex& index, FileId file, uint32_t start_byte);

// The callables that some other callable of the same file has an edge to.
std::unordered_set<CallableId, IdHash> build_same_file_callees(const Graph& graph);

// What every matching task reads, shared and read-only while the tasks run.
class MatchContext {
 public:
  // `for_each` spreads a matcher's own loops (see for_each()). Without
  // `edges_final`, the graph's edges may still be changing: no look-up
  // reads them, and a matcher that would need them gets an empty answer
  // and leaves a mark (edges_wanted()), so that its results are thrown
  // away and the matching is made again once the edges are final.
  MatchContext(const Graph& graph, const std::vector<FileFacts>& facts,
               std::vector<LanguageIndex> indexes, ForEachIndex for_each = for_each_in_order,
               bool edges_final = true);

  const Graph& graph() const { return graph_; }
  const std::vector<FileFacts>& facts() const { return facts_; }
  // The loop a matcher spreads its work on; its results are joined in
  // index order, so they do not depend on it.
  const ForEachIndex& for_each() const { return for_each_; }
  // The index of a language of the active rules; null for another language.
  const LanguageIndex* index(std::string_view language) const;
  // The facts record of a file key, or null.
  const FileFacts* facts_of(uint64_t file_key) const;
  // The lookups below are built on first use, once, even when several
  // tasks ask at the same time: only worker modules and module paths need
  // them, and most analyses have neither. The first reads the edges.
  const std::unordered_set<CallableId, IdHash>& same_file_callees() const;
  // Whether a matcher asked for what the edges say while they were not final.
  bool edges_wanted() const { return edges_wanted_.load(std::memory_order_acquire); }
  // The indexes, handed back for a second matching.
  std::vector<LanguageIndex> take_indexes() && { return std::move(indexes_); }
  // The graph callables of a file, in graph order.
  std::span<const CallableNode* const> callables_of(FileId file) const;
  // The first graph file, in graph order, whose path has the components of
  // `path` (see component_path), with its position among the files.
  std::optional<std::pair<size_t, FileId>> file_at(std::string_view path) const;

 private:
  const Graph& graph_;
  const std::vector<FileFacts>& facts_;
  std::vector<LanguageIndex> indexes_;
  ForEachIndex for_each_;
  bool edges_final_;
  mutable std::atomic<bool> edges_wanted_{false};
  std::unordered_map<uint64_t, const FileFacts*> facts_by_key_;
  mutable std::once_flag same_file_once_;
  mutable std::unordered_set<CallableId, IdHash> same_file_callees_;
  mutable std::once_flag by_file_once_;
  mutable std::unordered_map<uint64_t, std::vector<const CallableNode*>> callables_by_file_;
  mutable std::once_flag by_path_once_;
  mutable std::unordered_map<std::string, std::pair<size_t, FileId>, StringHash, StringEq> files_by_path_;
};

// A path as its components joined by '/': empty and "." components dropped,
// a leading '/' kept. "a//b/./c" and "a/b/c" give the same text.
std::string component_path(std::string_view path);

// The bare name of an attribute, decorator or annotation text: trimmed,
// without "#[", "[", "@", a closing ']', arguments ("(...)") or a value
// ("= ..."). '@app.route("/x")' gives 'app.route'. A view into `text`.
std::string_view normalize_attribute(std::string_view text);

// The first quoted argument after the first '(' as written (escapes not
// decoded), or none: '@app.get('/users/{id}')' gives '/users/{id}'.
std::optional<std::string> first_string_argument(std::string_view text);

// A function that a worker-style loader runs: a free function that the
// file exports, or, when the file exports nothing, that no other callable
// of the file calls.
bool is_worker_module_function(const CallableNode& callable, const MatchContext& context, FileId module);

// The stem of a path's final component: "src/a.b.js" gives "a.b", "src/.env"
// gives ".env"; none for a path that ends in ".." or names no component.
std::optional<std::string_view> file_stem(std::string_view path);

}  // namespace vux
