// The callables that are live by construction: entry points that the
// system, a runtime, a framework or a test runner enters, code exported to
// other languages or packages, handlers that framework matching bound,
// functions called from module top level, and the user's configured roots.
//
// Everything comes from the finished graph, a digest of the per-file facts
// and the marks the caller hands in; nothing is parsed again. Each rule is a
// name, attribute or language-trait test, so the set is built in one scan
// of the callables per pass.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/facts.h"
#include "core/graph.h"
#include "core/ordered_map.h"

namespace vux {

// A callable the caller declares live, with the text that says why.
struct RootMark {
  std::string label;  // "{framework}:{evidence kind}", a configuration pattern, or "root_attributes"
  CallableId callable;
};

enum class RootClass : uint8_t { EntryPoint, TopLevel, Ffi, Test, Framework, Export, Runtime, User };
std::string_view to_text(RootClass c);

struct DeadCodeRoot {
  CallableId callable;
  std::string qualified_name;
  std::string language;
  std::string kind;  // the root kind's label, "builtin:main"
  RootClass root_class = RootClass::EntryPoint;
  std::string reason;
};

struct RootSet {
  std::vector<DeadCodeRoot> roots;   // one per callable, in graph order
  std::vector<uint32_t> main_roots;  // graph positions of the roots outside the test class, ascending
  std::vector<uint32_t> test_roots;  // graph positions of the test-class roots, ascending
  // Language → the distinct kind labels that rooted something there, ascending.
  std::unordered_map<std::string, std::vector<std::string>> kinds_by_language;
};

// A (language, name) pair as one hash key.
std::string language_name_key(std::string_view language, std::string_view name);
// language_name_key(language, name) and the file's key: a callable of the
// name in that file.
std::string top_level_file_key(std::string_view language, std::string_view name, uint64_t file_key);

// Where a call stands: its file's key and the byte it starts at.
using SitePosition = std::pair<uint64_t, uint32_t>;
struct SitePositionHash {
  size_t operator()(const SitePosition& p) const {
    return std::hash<uint64_t>{}(p.first ^ (uint64_t{p.second} * 0x9e3779b97f4a7c15ULL));
  }
};

// Where the project writes one name other than at a definition: how often,
// and the first place in file order outside every callable of the name;
// besides, the first places inside two callables of the name (a callable
// of the name that calls another of the name from its own body), for a
// callable whose name is used nowhere else.
struct NameUseTotals {
  struct Place {
    uint32_t path = 0;  // in `DeadCodeFacts::name_use_paths`
    uint64_t file_key = 0;
    uint32_t line = 0;
    SitePosition inside{UINT64_MAX, 0};  // the callable of the name it stands in
  };
  uint32_t count = 0;
  std::optional<Place> outside;
  std::array<std::optional<Place>, 2> inside;
};

// What the dead-code analysis reads of the per-file facts and audits, kept
// after the run has freed them: export and re-export names, the names of
// string-dispatched uses, and the calls that left the tree.
struct DeadCodeFacts {
  std::unordered_set<std::string, StringHash, StringEq> export_names;
  std::unordered_set<std::string, StringHash, StringEq> reexport_names;
  // language_name_key(language, name)
  std::unordered_set<std::string, StringHash, StringEq> dynamic_uses;
  std::unordered_map<std::string, uint32_t, StringHash, StringEq> external_calls;
  // The sites that lie outside every callable of their file, resolved or
  // not: each runs when its module is loaded. Where the file says what a
  // site reaches (a callable of the file, or one its imports name), the
  // callables of the name in those files alone, by top_level_file_key →
  // the last such site (path, line); `top_level_placed` holds every such
  // site, by (file_key, site byte), those whose import names a module
  // outside the tree included. Elsewhere, by language_name_key(language,
  // name) → the last site of the name that nothing places.
  std::unordered_map<std::string, std::pair<std::string, uint32_t>, StringHash, StringEq> top_level_calls;
  std::unordered_map<std::string, std::pair<std::string, uint32_t>, StringHash, StringEq> top_level_in_files;
  std::unordered_set<SitePosition, SitePositionHash> top_level_placed;
  // file_key → the leading literals of the names its string-dispatch calls
  // build at run time, in source order.
  std::unordered_map<uint64_t, std::vector<std::string>> built_name_prefixes;
  // file_key → the whole names its string-dispatch calls take as literals
  // (findStatic(cls, "eq", type)), in source order. Across the tree a name
  // may be anyone's; in the file that looks it up, a callable of the name
  // is as likely meant as one a built name's literal starts.
  std::unordered_map<uint64_t, std::vector<std::string>> dynamic_names_in_file;
  // The calls on a self-like receiver (`self.x()`, `this.x()`, `cls.x()`),
  // by (file_key, site byte) → language_name_key(language, name). Such a
  // call may reach, through a class that mixes both in, a method of that
  // name besides the one it resolved to.
  std::unordered_map<SitePosition, std::string, SitePositionHash> self_calls;
  // language_name_key(language, prefix) of the literals of built names
  // that are at least kMinPrefixAnywhere bytes long, from every file of
  // the languages whose built names reach every file, and
  // the longest of them: such a literal names its family of names wherever
  // the look-up stands.
  std::unordered_set<std::string, StringHash, StringEq> built_name_prefixes_anywhere;
  size_t longest_built_name_prefix = 0;
  // language_name_key(language, name) → how many of those calls name it.
  std::unordered_map<std::string, uint32_t, StringHash, StringEq> self_call_counts;
  // language_name_key(language, class) of every class that a class with two
  // bases or more inherits, directly or through other bases: where such a
  // class comes before a sibling base, its methods override the sibling's.
  std::unordered_set<std::string, StringHash, StringEq> mixed_in_classes;
  // The methods, by (file_key, start byte), that a call through a base type
  // may reach, in languages whose methods dispatch through their bases →
  // what says so ("overrides `Base.run`", "its class extends `Thread`,
  // outside the project", "`Impl` declares it too").
  std::unordered_map<SitePosition, std::string, SitePositionHash> may_override;
  // The simple name of each callable of the project that some file uses
  // besides at a definition → where (any language: a name written in one
  // language may reach code of another).
  std::unordered_map<std::string, NameUseTotals, StringHash, StringEq> name_uses;
  // The paths of the files those places stand in, each once.
  std::vector<std::string> name_use_paths;
  // A callable, by (file_key, start byte) → the uses of its own name inside it.
  std::unordered_map<SitePosition, uint32_t, SitePositionHash> own_name_uses;
  // A callable, by (file_key, start byte), whose comment says a runtime
  // calls it → the comment's words for it ("Called by the VM").
  std::unordered_map<SitePosition, std::string, SitePositionHash> runtime_caller_notes;
  // The methods of trait implementations that say no visibility, by
  // (file_key, start byte) → the visibility of their trait.
  std::unordered_map<SitePosition, Visibility, SitePositionHash> trait_impl_visibility;
};

// A literal this long that starts a built name counts in every file.
inline constexpr size_t kMinPrefixAnywhere = 3;

// `for_each(n, fn)` calls fn(i) for every i in [0, n), in any order or at
// once: the digest's independent parts run side by side on it; none: one
// after another.
// `roots`, the run's inputs: a file is known by its key below its input
// root, whatever the spelling of the input (none: by its path as given).
DeadCodeFacts digest_deadcode_facts(std::span<const FileFacts> facts, std::span<const AuditFileRecord> audits,
                                    const std::function<void(size_t, const std::function<void(size_t)>&)>& for_each = {},
                                    const InputRoots* roots = nullptr);

// The attribute's own text, trimmed, of the first attribute whose
// normalized form is one of `names`; empty when none is.
std::string_view first_matching_attribute(std::span<const std::string> attributes,
                                          std::span<const std::string_view> names);

// "__x__": at least five bytes, "__" at both ends.
bool is_dunder_name(std::string_view name);

// "_x_": at least three bytes, one '_' at each end.
bool is_sunder_name(std::string_view name);

// The roots of a run, in graph order. User marks and framework marks that
// name no callable of the graph add nothing. Never fails.
RootSet collect_roots(const Graph& graph, const DeadCodeFacts& facts, std::span<const RootMark> user_marks,
                      std::span<const RootMark> framework_marks);

}  // namespace vux
