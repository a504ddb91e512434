// Receiver types from declared and propagated type hints.
//
// Two phases. Before propagation, once per run and on one thread, the
// builders below derive from all files the tables no single file can
// supply: which callable returns which class, the declared type of each
// field of each class, what a C-family macro or a C++ alias stands for.
// Then `propagate_types` runs once per file, on that file's facts only plus
// the shared read-only `TypeHintIndexes`, and rewrites in place the
// `receiver` of every call site it can type (recording the receiver it
// replaced for cpp sites). Nothing here fails or reports: a text that fits
// no rule simply yields nothing.
//
// Every map is used for look-ups only and the one list-valued map is
// sorted, so no result depends on hash order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/facts.h"
#include "core/ordered_map.h"
#include "core/word_hash.h"

namespace vux {

// Type names are short: they are hashed a word at a time. Not noexcept, so
// that the tables keep the hash codes (see StringHash). Nothing depends on
// the order of a table.
struct TypeTextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return static_cast<size_t>(word_hash(s)); }
};
template <class V>
using TypeTable = std::unordered_map<std::string, V, TypeTextHash, StringEq>;

// Simple name → return type text, at most one per name (the first met).
using ReturnTypeIndex = TypeTable<std::string>;
// Owner type → field name → declared type text.
using FieldsByOwner = TypeTable<TypeTable<std::string>>;
// Class → the classes it derives from, by their names without scope or
// type arguments, in the order written.
using BasesByClass = TypeTable<std::vector<std::string>>;
// Macro name → expansion text.
using MacroExpansions = TypeTable<std::string>;

struct ReturnTypePair {
  std::string name;       // the callable's simple name
  std::string type_text;  // the return type as written
  friend bool operator==(const ReturnTypePair&, const ReturnTypePair&) = default;
};

struct TypeHintIndexes {
  // Lower-cased return type → the callables that return it, by name.
  TypeTable<std::vector<ReturnTypePair>> returns_by_type;
  bool no_return_types = true;
  FieldsByOwner fields_by_owner;
  // The bases of the classes of the languages that look names up in a
  // method's class and its bases; empty for every other language.
  BasesByClass bases_by_class;
  TypeTable<std::string> macro_types;
  TypeTable<std::string> alias_targets;
  // The classes of the languages that type values by their declarators
  // whose names begin in lower case (`hb_buffer_t`): a type so written is
  // a class of the run when it is one of these, as an upper-case one is
  // taken to be.
  TypeTable<bool> lowercase_classes;
};

// --- Indexes over all files, in the order the driver builds them ---

// The return type a signature hint declares, when it names a class.
std::optional<std::string_view> return_type_of_hint(std::string_view signature_hint);

// `loop` (a for_each(n, fn) that calls fn(i) for every i, in any order)
// spreads the reading of the files; the index does not depend on it.
ReturnTypeIndex collect_type_hints(const std::vector<FileFacts>& files,
                                   const std::function<void(size_t, const std::function<void(size_t)>&)>& loop =
                                       [](size_t n, const std::function<void(size_t)>& fn) {
                                         for (size_t i = 0; i < n; ++i) fn(i);
                                       });

std::pair<TypeTable<std::vector<ReturnTypePair>>, bool> group_by_return_type(const ReturnTypeIndex& index);

FieldsByOwner index_field_types(const std::vector<FileFacts>& files);

// The bases the methods of each class repeat, for the languages whose
// methods see the members of their class's bases by name.
BasesByClass index_class_bases(const std::vector<FileFacts>& files);

// The declared type of a field of `cls` or, when it declares none of that
// name, of its nearest base that does (breadth first, eight levels, each
// class once); null when none does. Without bases, the class's own only.
const std::string* member_field_type(const FieldsByOwner& fields, const BasesByClass* bases, std::string_view cls,
                                     std::string_view field);

MacroExpansions index_macro_aliases(const std::vector<FileFacts>& files);

// The classes of declarator languages that the run defines under a name
// beginning in lower case: the owners of their methods (by class key) and
// of their fields.
TypeTable<bool> index_lowercase_classes(const std::vector<FileFacts>& files);

TypeTable<std::string> resolve_macro_types(const MacroExpansions& expansions, const FieldsByOwner& fields);

// The type a macro or member chain ends in; depth counts expansions and
// chain heads already taken, so every chain ends.
std::optional<std::string> resolve_type_chain(std::string_view text, const MacroExpansions& expansions,
                                              const FieldsByOwner& fields, uint32_t depth);

TypeTable<std::string> index_type_aliases(const std::vector<FileFacts>& files);

// --- Per-file tables of one propagation task ---

inline constexpr uint32_t kNoEnclosing = 0xffffffffu;

// The innermost callable whose span holds the position (the smallest span,
// the first listed among equal spans); kNoEnclosing when none does.
uint32_t innermost_callable(const std::vector<CallableFact>& callables, uint32_t position);

struct ParamDeclaration {
  std::string name;
  uint32_t callable_start = 0;
  std::string type_text;
  friend bool operator==(const ParamDeclaration&, const ParamDeclaration&) = default;
};

// The typed parameters a callable's signature hint declares, in order.
std::vector<ParamDeclaration> param_declarations(const CallableFact& callable, bool is_cpp);

// A text keyed by a byte position and a name.
struct PositionNameKey {
  uint32_t position = 0;
  std::string name;
  friend bool operator==(const PositionNameKey&, const PositionNameKey&) = default;
};
// The same key without its own copy of the name: look-ups take it, so a
// site's receiver is not copied into a string to be asked for.
struct PositionNameView {
  uint32_t position = 0;
  std::string_view name;
};
// Not noexcept, so that the tables keep the hash codes (see StringHash).
struct PositionNameHash {
  using is_transparent = void;
  size_t operator()(PositionNameView k) const {
    return static_cast<size_t>(word_hash(k.name, k.position));
  }
  size_t operator()(const PositionNameKey& k) const { return (*this)(PositionNameView{k.position, k.name}); }
};
struct PositionNameEq {
  using is_transparent = void;
  static PositionNameView view(const PositionNameKey& k) { return {k.position, k.name}; }
  static PositionNameView view(PositionNameView k) { return k; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    const PositionNameView x = view(a), y = view(b);
    return x.position == y.position && x.name == y.name;
  }
};
using PositionNameTable = std::unordered_map<PositionNameKey, std::string, PositionNameHash, PositionNameEq>;

// (callable start, parameter name) → declared type; a later declaration
// with the same key wins.
PositionNameTable build_param_types(const std::vector<CallableFact>& callables, bool is_cpp);

// Lower-case forms of the class segments of the file's qualified names
// (first letter lowered, and all lowered) → the segment.
TypeTable<std::string> build_class_names(const std::vector<CallableFact>& callables);

struct BindingTables {
  PositionNameTable self_binding_types;  // names starting with "self."
  TypeTable<std::string> binding_types;  // every other name; the last wins
};
BindingTables build_binding_tables(const std::vector<TypeBinding>& bindings);

// The declared type of a name at a position, by scope: the latest binding
// at or before the position inside the innermost callable around it, else
// the latest one outside every callable. Indexed once per file, so a
// look-up costs a hash probe and two binary searches.
class TypeBindingLookup {
 public:
  explicit TypeBindingLookup(const FileFacts& facts);
  // `enclosing`: the innermost callable around the position, as
  // innermost_callable gives it.
  std::optional<std::string_view> find(uint32_t position, std::string_view name, uint32_t enclosing) const;
  // The first half of `find`: the binding inside the innermost callable only.
  std::optional<std::string_view> find_local(uint32_t position, std::string_view name, uint32_t enclosing) const;
  // The second half: the latest binding at or before the position outside
  // every callable.
  std::optional<std::string_view> find_top_level(uint32_t position, std::string_view name) const;
  // The latest binding outside every callable, wherever it stands (a field
  // declared below the methods that read it).
  std::optional<std::string_view> find_outside(std::string_view name) const;
  // A variable bound in the callable at hand before the position, else one
  // bound outside every callable (a field, a module's variable), never a
  // local of another callable.
  std::optional<std::string_view> find_in_scope(uint32_t position, std::string_view name, uint32_t enclosing) const;

 private:
  struct Entry {
    uint32_t position;
    const std::string* type_text;
  };
  const FileFacts& facts_;
  // Per name, in position order and list order among equal positions.
  TypeTable<std::vector<Entry>> all_;
  TypeTable<std::vector<Entry>> top_level_;
};

// The bindings whose name starts with a language's scoped-binding prefix:
// each holds in the callable around its position and the closures nested
// in it, until the next such binding of the name that the site sees (one
// without a type ends it). The other bindings are not read.
class ScopedBindingLookup {
 public:
  ScopedBindingLookup(const FileFacts& facts, std::string_view prefix);
  // The binding of `name` in force at the position, `enclosing` being the
  // innermost callable around it: its type text, empty where an untyped
  // binding ended it; none where no such binding reaches the position.
  std::optional<std::string_view> find(uint32_t position, std::string_view name, uint32_t enclosing) const;
  bool empty() const { return by_name_.empty(); }

 private:
  struct Entry {
    uint32_t position;
    uint32_t callable;  // the innermost callable around it, or kNoEnclosing
    const std::string* type_text;
  };
  bool sees(uint32_t site_callable, uint32_t binding_callable) const;
  const FileFacts& facts_;
  // Per variable, in position order and list order among equal positions.
  TypeTable<std::vector<Entry>> by_name_;
  // Per callable, the innermost callable its span lies in.
  std::vector<uint32_t> parent_;
};

// Callee name → smallest site byte among the file's calls without receiver.
TypeTable<uint32_t> build_first_site_by_name(const std::vector<CallSite>& calls);

// --- Propagation ---

// `enclosing`, when given, is the innermost callable around each call site
// as intra::enclosing_callables works it out (a list of another length is
// not used).
void propagate_types(FileFacts& facts, const TypeHintIndexes& indexes,
                     const std::vector<uint32_t>* enclosing = nullptr);

}  // namespace vux
