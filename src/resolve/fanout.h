// Which callables of the whole run one call site may reach: exact
// qualified names from the imports and the receiver first, then the
// receiver read as a type with its base classes, and last every callable
// of the language with the called name, bounded by the fan-out cap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/external.h"
#include "core/facts.h"
#include "resolve/cross_file_index.h"
#include "resolve/import_table.h"

namespace vux {

struct LanguageSpec;
struct StdlibNames;

using CandidateList = std::vector<CallableId>;

// Which callables lie inside another callable of their file (a helper
// nested in a test function): worked out once for each file asked about.
class NestedCallables {
 public:
  bool nested(const CrossFileIndex& index, CallableId id);

 private:
  // Per file, the spans (start << 32 | end) of its nested callables.
  std::unordered_map<uint64_t, std::unordered_set<uint64_t>> by_file_;
};

// What the self receiver of a calling method stands for: the objects of
// its class (a prototype method's or an instance method's `this`), the
// class itself (a static method's), or either, when the caller says
// nothing of it.
enum class SelfSide : uint8_t { Either, Instances, Type };

// The functions the files of the run install in their classes by
// assignment (`Base.prototype.run = run`), each as the installing file
// names it: members of the class there as those written in its body are.
class InstalledMembers {
 public:
  // The callables that `file` installs as `member` of its class `owner`:
  // those on the side asked for, else those on the other side (a call the
  // objects do not answer may still be the type's); both, in the order
  // installed, for Either.
  const CandidateList* find(uint64_t file, std::string_view owner, std::string_view member,
                            SelfSide side = SelfSide::Either) const;
  // Those on one side alone; null when that side has none.
  const CandidateList* on_side(uint64_t file, std::string_view owner, std::string_view member, SelfSide side) const;
  void add(uint64_t file, std::string_view owner, std::string_view member, CallableId id, bool on_instances);
  bool empty() const { return by_file_.empty(); }

 private:
  struct Sides {
    CandidateList all, instances, type;
  };
  const Sides* sides(uint64_t file, std::string_view owner, std::string_view member) const;
  std::unordered_map<uint64_t, TextKeyMap<TextKeyMap<Sides>>> by_file_;
};

// The per-file tables a fan-out reads.
struct FanoutContext {
  std::string_view language;
  FileId file;
  const ImportTable& imports;
  ImportedByName& imported_by_name;
  const TextKeyMap<std::string>& local_types;
  const CrossFileIndex& index;
  // The language's tables, when the caller has found them already.
  const LanguageTables* tables = nullptr;
  // The language's standard-library names, when the caller has found them
  // already (a null inside: the language has none).
  std::optional<const StdlibNames*> stdlib;
  // The language's spec, when the caller has found it already.
  const LanguageSpec* spec = nullptr;
  // The file's modules by the local names its imports bind them to, the
  // targets as written (the call classification's table); null: none is
  // known.
  const TextMap* module_imports = nullptr;
  // The classes the file defines (their names without module path); null:
  // not known, and a base is any class of its name.
  const TextKeySet* file_classes = nullptr;
  // Kept for the file's fan-outs; null: each fan-out works it out anew.
  NestedCallables* nested = nullptr;
  // Null: no class has members installed from outside its body.
  const InstalledMembers* installed = nullptr;
  // The file's facts, where the caller has them (a caller's signature).
  const FileFacts* facts = nullptr;
};

struct FanoutOut {
  uint32_t overcap = 0;
  bool class_no_init = false;
  // The answer is every callable of the name, where the file's imports
  // name the callee in a place that does not define it: no certain edge.
  bool namesake = false;
  // The answer is what an import names by the called name, reached from a
  // receiver that names no import (an imported extension function called
  // on the self receiver): as certain as a bare call of the name.
  bool by_import = false;
  // The answer is what Rust finds first for a call on the caller's self:
  // certain when it is one, and it may be the caller itself (a trait
  // method calling itself).
  bool own_type = false;
  // The answer is the calling method's class's own method of the name, or
  // its nearest base's, found by that class rather than by the name alone.
  bool class_member = false;
  // The answer is what is written for the type of a literal receiver: the
  // one method of the name that type has in the run. Certain only where it
  // is written in the caller's file: elsewhere the trait that brings it may
  // not be in scope, and the type's own method of the name, outside the run,
  // comes first.
  bool literal_type = false;
};

// `side`: what the caller's self receiver stands for, where its class
// installs members on both sides. `receiver_is_value`: the receiver's head
// names a value where the site stands (a parameter, a property), so no
// import, module or package of its name is the receiver.
// `receiver_is_type`: the receiver is the type the file declares for the
// value the call is made on (type propagation put it there), so it is read
// as a type whatever its spelling (`hb_buffer_t`), and the type's methods
// and its bases' answer before any namesake.
std::optional<CandidateList> fan_out_reference(const FanoutContext& ctx, const CallSite& site,
                                               std::optional<std::string_view> caller, FanoutOut& out,
                                               SelfSide side = SelfSide::Either, bool receiver_is_value = false,
                                               bool receiver_is_type = false);

// The implementations, in the classes below the caller's, of a method
// without a body that a call of the caller reaches (settled within the
// declaration's own file); none when it has a body, when none is found or
// when they are more than the fan-out cap.
CandidateList implementations_below_caller(const FanoutContext& ctx, const CallSite& site, std::string_view caller,
                                          CallableId reached);

// One exact name, following rust re-exports (eight probes at most) and,
// for a language of a family, the other languages of the family.
std::optional<CallableId> lookup_qualified(const CrossFileIndex& index, std::string_view language,
                                           std::string_view name);
// The same with the language's tables (null: it has none) and spec found beforehand.
std::optional<CallableId> lookup_qualified_in(const CrossFileIndex& index, const LanguageTables* tables,
                                              const LanguageSpec& language, std::string_view name);

// The methods named `method` of the nearest base of `type` that has any,
// breadth first, eight levels at most; never the type's own.
std::optional<CandidateList> walk_bases(const CrossFileIndex& index, std::string_view language,
                                        std::string_view type, std::string_view method);

// True when a path that starts with `segment` leads outside the analysed crates.
bool is_external_root(std::string_view segment, const ImportTable& imports, const CrossFileIndex& index);

bool is_candidate_visible(const CrossFileIndex& index, CallableId candidate, FileId file,
                          std::optional<std::string_view> caller, const ImportTable& imports);

CandidateList visible_candidates(const CrossFileIndex& index, const CandidateList& ids, FileId file,
                                 std::optional<std::string_view> caller, const ImportTable& imports);

// The keyword test of one candidate against the keyword arguments of a
// site, over the names the index read from its signature.
bool accepts_keyword_args(const CrossFileIndex& index, CallableId candidate, const CallSite& site);

// Trait names of the candidates that are trait implementation methods.
std::vector<std::string> impl_trait_names(const CrossFileIndex& index, const CandidateList& ids);

// The candidates without the trait declarations whose implementations are listed.
CandidateList drop_trait_methods(const CrossFileIndex& index, const CandidateList& ids,
                                 const std::vector<std::string>& traits);

}  // namespace vux
