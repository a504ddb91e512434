// A callable's signature as its declaration's syntax tree writes it: the
// parameters (each with its name, declared type, kind and whether it has a
// default), the type parameters with their bounds, the return type and the
// receiver type, recorded in `CallableFact::signature` for resolution to
// read. Resolution never parses the one-line `signature_hint` again: what
// the walker had in the tree (brackets, strings, annotations, defaults
// that hold `<`) it tells here, exactly.
//
// A language says in one small table, `rules::SignatureRules`, which node
// kinds stand in its parameter lists and type-parameter lists and where
// each one's name, type, default and bounds stand; `SignatureReader`
// resolves the table once per grammar and reads a list node into the
// signature. The rule walker reads the lists a row's `Define` points at
// (lang/kit/rule_walk.h: `parameters`, `type_parameters`, `returns`,
// `receiver`); a hand-written walker finds the list node itself and calls
// `read_parameters` / `read_type_parameters`. What a table cannot say, a
// hook on the row does (a parameter's kind decided by a word before it).
//
// Reading a list:
//   - Each child of the list, named or not, whose kind has a row, is one
//     parameter, in order; other children (punctuation, comments, an error
//     node) are passed over. A row marked `marker` records nothing and
//     makes every later positional parameter keyword-only (python's bare
//     `*`); with `SignatureRules::variadic_ends_positionals` a variadic
//     parameter does the same.
//   - The name stands where the row's `name` path reaches (the parameter's
//     own node when the path has no steps); from there the `names` steps
//     are followed (a C declarator around its identifier, python's `*args`),
//     one of which may also say what kind of parameter it is. A name whose
//     node is no name kind is none (`int` alone in a prototype).
//   - The type is the text its path reaches, or, for a declarator language
//     (`type_around_name`), the parameter's text with its name and default
//     taken out (`const Item&` of `const Item& item = {}`); white space is
//     collapsed either way.
//   - A default: a node at the row's `value` path, or a row that is
//     `optional` (`x?: T`).
//   - A list whose only parameter is unnamed and typed by `void_type`
//     (C's `(void)`) declares none.
// A list that holds a syntax error still gives what it holds, but marks
// nothing as read: what a call may pass is then not known.
//
// Nothing here fails or recurses over the tree; every climb is bounded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "core/facts.h"
#include "lang/kit/tree_walk.h"

namespace vux {

class SignatureReader;

namespace rules {

// A path of up to two steps from a node: each to the child in a field, to
// the first (or last) named child of a kind, or to its first named child.
// `set` without steps is the node itself; unset is nowhere.
struct Path {
  enum class Step : uint8_t { Field, Kind, LastKind, Named };
  struct Hop {
    Step step = Step::Field;
    std::string_view what{};
  };
  bool set = false;
  Hop hops[2]{};
  uint8_t count = 0;

  constexpr Path then_field(std::string_view field) const {
    Path out = *this;
    out.set = true;
    if (out.count < 2) out.hops[out.count++] = {Step::Field, field};
    return out;
  }
  constexpr Path then_kind(std::string_view kind) const {
    Path out = *this;
    out.set = true;
    if (out.count < 2) out.hops[out.count++] = {Step::Kind, kind};
    return out;
  }
  constexpr Path then_named() const {
    Path out = *this;
    out.set = true;
    if (out.count < 2) out.hops[out.count++] = {Step::Named, {}};
    return out;
  }
  constexpr Path then_last_kind(std::string_view kind) const {
    Path out = *this;
    out.set = true;
    if (out.count < 2) out.hops[out.count++] = {Step::LastKind, kind};
    return out;
  }
};
constexpr Path at_node() { return Path{.set = true}; }
constexpr Path in_field(std::string_view field) { return Path{}.then_field(field); }
constexpr Path in_child(std::string_view kind) { return Path{}.then_kind(kind); }

// Sets what a row cannot on a parameter just read from `node` (its kind by
// a modifier word, say); may clear the name to drop the parameter.
using ParameterHook = void (*)(const SignatureReader& reader, const SourceText& text, TSNode node,
                               ParameterFact& parameter);

// One kind of node that is a parameter in a list.
struct ParameterRow {
  std::string_view kind;  // named, or an anonymous token ("...")
  ParameterKind as = ParameterKind::Positional;
  Path name = at_node();  // then through `SignatureRules::names`
  Path type{};            // unset: none written (or `type_around_name`)
  Path value{};           // a default value stands here
  bool optional = false;  // it may be left out without a default written (`x?: T`)
  bool marker = false;    // records nothing; the positionals after it are keyword-only
  // Every child in the field the `name` path steps to is the name of one
  // parameter of the same type and default (go's `a, b int`); the path is
  // that one field step.
  bool each_name = false;
  ParameterHook finish = nullptr;
};

// A node on the way from where a parameter's name stands to the name: the
// name itself (`is_name`), or a wrapper to go through, to the child in
// `field` or else to its first named child. A wrapper may say what the
// parameter is (`*args` is variadic).
struct NameStep {
  std::string_view kind;
  bool is_name = false;
  std::string_view field{};
  std::optional<ParameterKind> as{};
};

// One kind of node that declares a type parameter.
struct TypeParameterRow {
  std::string_view kind;
  Path name = at_node();  // then through `SignatureRules::names`
  // Where its bounds stand: the node there is one bound, or with
  // `bounds_each` each of its named children is one.
  Path bounds{};
  bool bounds_each = false;
  // As `ParameterRow::each_name`: one type parameter per name in the field
  // (go's `[K, V comparable]`).
  bool each_name = false;
  // Each named child after the name is one bound (`T : Comparable<T>`,
  // where the bound may be of any type's kind); `bounds` is then not read.
  bool bounds_follow_name = false;
};

struct SignatureRules {
  std::span<const ParameterRow> parameters{};
  std::span<const NameStep> names{};
  std::span<const TypeParameterRow> type_parameters{};
  // The type is the parameter's text with its name and default taken out
  // (declarators wrap the name: `char *argv[]` is of type `char *[]`).
  bool type_around_name = false;
  // A list of one unnamed parameter of this type takes no argument.
  std::string_view void_type{};
  // Parameters after a variadic one are passed by name only.
  bool variadic_ends_positionals = false;
};

}  // namespace rules

// A language's signature rules over one grammar, resolved once.
class SignatureReader {
 public:
  SignatureReader(const rules::SignatureRules& rules, const TSLanguage* language);
  SignatureReader(const SignatureReader&) = delete;
  SignatureReader& operator=(const SignatureReader&) = delete;

  const rules::SignatureRules& rules() const { return rules_; }
  const TSLanguage* language() const { return language_; }

  // Appends the parameters the list node declares, in order, and marks the
  // parameters read unless the list holds a syntax error. A null node reads
  // nothing. `list` numbers the list among the callable's (a curried
  // function's later lists; 0 for its own).
  void read_parameters(const SourceText& text, TSNode list, CallableSignature& out, uint8_t list_number = 0) const;
  // Appends the type parameters the list node declares, `of_owner` for
  // those of the type or namespace around the callable.
  void read_type_parameters(const SourceText& text, TSNode list, CallableSignature& out, bool of_owner) const;

  // The node a path reaches from `node`; a null node when a step finds
  // nothing.
  TSNode reach(const rules::Path& path, TSNode node) const;
  // The name node a parameter's or type parameter's name node leads to
  // through the name steps, and the kind a wrapper on the way gives.
  TSNode name_node(TSNode node, std::optional<ParameterKind>& as) const;
  // Whether the node is of a kind the rules name (as a row, a name step or
  // in a path); false for any other kind.
  bool is(TSNode node, std::string_view kind) const;

 private:
  struct Hop {
    rules::Path::Step step = rules::Path::Step::Field;
    uint16_t id = 0;  // the field id or the kind's symbol
  };
  struct ResolvedPath {
    bool set = false;
    Hop hops[2]{};
    uint8_t count = 0;
  };
  struct ParameterInfo {
    ResolvedPath name, type, value;
    TSFieldId each_name = 0;
  };
  struct TypeParameterInfo {
    ResolvedPath name, bounds;
    TSFieldId each_name = 0;
  };
  // Per symbol: its row among the parameters, type parameters and name
  // steps (1-based; 0: none).
  struct SymbolInfo {
    uint16_t parameter = 0;
    uint16_t type_parameter = 0;
    uint16_t name_step = 0;
  };

  ResolvedPath resolve(const rules::Path& path);
  // The field of a row's `each_name` path; 0 where the row has none.
  TSFieldId each_name_field(bool each_name, const rules::Path& name) const;
  TSNode reach(const ResolvedPath& path, TSNode node) const;
  uint16_t kind_symbol(std::string_view kind);
  void read_parameter(const SourceText& text, TSNode node, const rules::ParameterRow& row,
                      const ParameterInfo& info, CallableSignature& out) const;

  const rules::SignatureRules& rules_;
  const TSLanguage* language_;
  std::vector<SymbolInfo> symbols_;
  std::vector<ParameterInfo> parameters_;
  std::vector<TypeParameterInfo> type_parameters_;
  std::vector<TSFieldId> name_step_fields_;
};

// The reader of `rules` over `language`, built on first use and kept for the
// process; `rules` must live as long (a namespace-scope `constexpr`).
const SignatureReader& signature_reader_for(const rules::SignatureRules& rules, const TSLanguage* language);

// A bound for the type parameter `name` written apart from its list (a
// `where` clause), appended to the one the signature holds; a type
// parameter of that name is added when it holds none.
void add_type_parameter_bound(CallableSignature& signature, std::string_view name, std::string_view bound,
                              bool of_owner = false);

}  // namespace vux
