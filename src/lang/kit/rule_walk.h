// The rule walker: a language's walker written as a table of node rules.
//
// A language lists, in its own file, one `NodeRule` per node kind it acts
// on: what the node defines (a callable), whether it opens a scope that
// qualifies what lies inside, what call, import, type binding or value
// reference it makes, under which conditions, and whether its children are
// worth a visit. Kinds and field names are written once, in the rows;
// `rule_walk<Rules>` resolves them once per grammar into the kit's
// `SymbolTable` and walks the tree with the kit's `TreeWalk`, so nothing
// compares kind text during the walk and depth costs heap, not stack.
//
// Writing a walker (src/lang/plugins/go.cpp is the worked example,
// src/lang/plugins/proto.cpp a whole walker in five rows):
//   1. Read the grammar's src/node-types.json (and queries/tags.scm where
//      it has one) for the kinds and fields that define, scope, call and
//      import; write one row per kind, at namespace scope, `constexpr`.
//   2. Say the language's joiner, its prune marks if its files are big,
//      and name `rule_walk<kRules>` as the spec's `.walker`; a package or
//      module name known before the walk comes from a `before_walk` step
//      into `WalkerInput::package`, the prefix of every qualified name.
//   3. Put what rows cannot say in hooks, and say at the top of the file
//      which rows need them and why.
//   3a. Say how the language's parameter lists read (`SignatureRules`,
//      lang/kit/signature.h; src/lang/plugins/c.cpp is a small example),
//      point each callable's row at its lists, and give each scope its
//      owner kind.
//   4. Pin the output with corpus cases (tests/corpus/README.md).
//
// The contract, per node the walk enters (and per named token whose kind
// has a row, when some row of the table reads a node's own text: tokens are
// not looked at otherwise):
//   1. The node's row applies when its `Where` holds: the parent kinds (and
//      grandparent, ...) match, and the open frames are as asked (none, any,
//      or the innermost opened by a row of a given kind). A row that does
//      not apply is as no row. One row per kind: a later row of a kind that
//      has one is never used.
//   2. The parts of the row run in this order: `define` (a callable),
//      `scope`, `call`, `import`, `bind`, `ref`, then the row's `hook`,
//      which gets the row's `walk` and answers the walk to take.
//   3. `Walk::Skip` leaves the children unvisited; `Walk::Always` visits
//      them; `Walk::Inside` visits them unless the language's `Prune` shows
//      that nothing below can be recorded. A node without a row is walked
//      as `Walk::Inside`; the root is always walked into.
//   4. A callable recorded by `define` opens a frame for the walk of the
//      node's children, and so does every `scope` of the default mode; a
//      scope's frame qualifies what is defined inside when its name is not
//      empty, and hands its base names to the callables inside. Leaving the
//      node closes the frame. `ScopeMode::Replace` and `ScopeMode::Extend`
//      change the file's prefix instead (a module header, a package
//      statement) and are not undone.
//   4a. Where the language has `LanguageRules::signature`, a callable also
//      records its signature (lang/kit/signature.h): the parameter list and
//      type-parameter list its `Define` points at, its return and receiver
//      types, and its owner kind, which the innermost frame that says one
//      gives (a `Scope`'s `owner`, or its `owner_of` hook's answer; a
//      callable's own frame says "function"); none at the top. The
//      type-parameter lists of the scopes around it (`Scope::type_parameters`)
//      are its owner's, innermost first, after its own. Its `finish` hook
//      runs after, and may read more (a second parameter list, a `where`
//      clause).
//   5. A qualified name is the prefix (the `package` a before-walk step
//      found, as changed by scopes), the names of the qualifying frames,
//      the definition's owner when it has one, and the name, joined by the
//      language's `joiner` (`package_joiner` after the prefix). Without a
//      prefix and frames it is the bare name.
//   6. Records are appended in pre-order, source order: a callable before
//      what its body records, a call site before the references its
//      registration capture adds and before the calls in its arguments.
// Texts are read as UTF-8 (a node whose bytes are not valid reads as
// empty); a definition, call site or binding whose name reads empty is not
// recorded. Nothing here fails or recurses over the tree, and nothing throws
// but the extraction watch's stop (lang/parse_arena.h). The
// rules are kept by address with the tables resolved from them, so they
// must live as long as the process: namespace-scope `constexpr` objects.
//
// What rows cannot say, hooks do: a `TextHook` computes a name, a
// `DefineHook` sets what the language decides on a callable (visibility,
// test role, ...), a `CallHook` filters a call or turns it into something
// else (an import written as a call), a `BasesHook` collects a scope's base
// names, and a row `hook` does whatever the node needs. Hooks read the tree
// through `RuleWalk`, which resolves the kinds and fields they name once
// per file (`walk.is<"func_literal">(node)`, `walk.field<"left">(node)`),
// and keep what must outlive one node in `walk.state<T>()`.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tree_sitter/api.h>

#include "core/facts.h"
#include "lang/kit/registrar.h"
#include "lang/kit/scope_stack.h"
#include "lang/kit/signature.h"
#include "lang/kit/tree_walk.h"
#include "lang/kit/walkers.h"

namespace vux {

class RuleWalk;

namespace rules {

// --- Texts read from a node ---

// One step from a node to another.
enum class Step : uint8_t {
  Field,         // the child in a field
  Child,         // the first child of a kind, named or anonymous
  NamedChildOf,  // the first named child of a kind (a keyword may share the kind's name)
  LastChild,     // the last child of a kind
  LastNamedChild,  // the last named child, of any kind
  NthChild,      // the child with a number, named or anonymous, counted from 0
  NamedChild,    // the named child with a number, counted from 0
  Up,            // the ancestor that many levels up: from the walk's path as the
                 // first step, else by a climb from the root (slow; avoid)
};

struct NodeStep {
  Step step = Step::Field;
  std::string_view what{};  // the field or kind
  uint8_t number = 0;       // NthChild, NamedChild: the index; Up: the levels
};

// A text computed by a hook from the node a `Name` reached; none: absent.
// It views the source (or storage that outlives the walk).
using TextHook = std::optional<std::string_view> (*)(RuleWalk& walk, TSNode node);

// Where a text comes from: a path of up to three steps from the node the
// rule reads it on, then the text of the node reached (or a hook's answer),
// then the forms below, in their order. A step that finds no node makes the
// text absent, which is not the same as empty: a definition's owner that is
// present but empty still stands in the qualified name.
struct Name {
  bool set = false;
  std::array<NodeStep, 3> path{};
  uint8_t steps = 0;
  TextHook hook = nullptr;
  std::string_view after{};   // keep what follows the last occurrence (the whole text when none)
  std::string_view before{};  // keep what precedes the last occurrence (empty when none)
  bool trim = false;          // remove Unicode white space at both ends
  std::string_view strip{};   // then remove these bytes at both ends

  // This name's path followed by `next`'s (whose hook, if any, reads the
  // node reached).
  constexpr Name then(const Name& next) const {
    Name out = *this;
    for (uint8_t i = 0; i < next.steps && out.steps < out.path.size(); ++i) out.path[out.steps++] = next.path[i];
    out.hook = next.hook;
    return out;
  }
  constexpr Name after_last(std::string_view separator) const {
    Name out = *this;
    out.after = separator;
    return out;
  }
  constexpr Name before_last(std::string_view separator) const {
    Name out = *this;
    out.before = separator;
    return out;
  }
  constexpr Name trimmed() const {
    Name out = *this;
    out.trim = true;
    return out;
  }
  constexpr Name stripped(std::string_view bytes) const {
    Name out = *this;
    out.strip = bytes;
    return out;
  }
  constexpr bool transforms() const { return !after.empty() || !before.empty() || trim || !strip.empty(); }
};

constexpr Name step_name(Step step, std::string_view what, uint8_t number) {
  Name out;
  out.set = true;
  out.path[0] = {step, what, number};
  out.steps = 1;
  return out;
}
// The node's own text.
constexpr Name own_text() {
  Name out;
  out.set = true;
  return out;
}
constexpr Name field(std::string_view name) { return step_name(Step::Field, name, 0); }
constexpr Name child(std::string_view kind) { return step_name(Step::Child, kind, 0); }
constexpr Name named_child_of(std::string_view kind) { return step_name(Step::NamedChildOf, kind, 0); }
constexpr Name last_child(std::string_view kind) { return step_name(Step::LastChild, kind, 0); }
constexpr Name last_named_child() { return step_name(Step::LastNamedChild, {}, 0); }
constexpr Name nth_child(uint8_t index) { return step_name(Step::NthChild, {}, index); }
constexpr Name named_child(uint8_t index) { return step_name(Step::NamedChild, {}, index); }
constexpr Name up(uint8_t levels) { return step_name(Step::Up, {}, levels); }
constexpr Name computed(TextHook hook) {
  Name out;
  out.set = true;
  out.hook = hook;
  return out;
}

// --- Definitions ---

enum class SignatureForm : uint8_t {
  Normalized,  // normalize_signature of the node's text
  Trimmed,     // the node's text, trimmed of white space
  Word,        // "{word} {name}"
  None,
};
struct Signature {
  SignatureForm form = SignatureForm::Normalized;
  std::string_view word{};
};
constexpr Signature word(std::string_view text) { return {SignatureForm::Word, text}; }
constexpr Signature trimmed_text() { return {SignatureForm::Trimmed, {}}; }
constexpr Signature no_signature() { return {SignatureForm::None, {}}; }

// The attribute texts of the declaration (extract_attributes).
enum class Attributes : uint8_t { None, Own, WithPreceding };

// A definition whose name reads empty: its children are walked as usual,
// or not at all.
enum class Unnamed : uint8_t { Walk, Skip };

// Sets what the language decides on a callable just recorded; it appends
// no callable (the fact is a reference into the list).
using DefineHook = void (*)(RuleWalk& walk, TSNode node, CallableFact& fact);

struct Define {
  Name name;
  // Stands between the scopes and the name (a method's receiver type).
  Name owner{};
  CallableFactKind kind = CallableFactKind::FreeFunction;
  // The kind while a qualifying frame is open (a method of a class).
  std::optional<CallableFactKind> kind_in_scope{};
  Signature signature{};
  std::string_view attribute{};  // one fixed attribute text ("macro")
  Attributes attributes = Attributes::None;
  bool declaration = false;
  Unnamed unnamed = Unnamed::Walk;
  // The callable's signature (lang/kit/signature.h), read where the
  // language has `LanguageRules::signature`: the node of its parameter
  // list and of its own type-parameter list, and the texts of its return
  // type and of the type it is called on (an extension's receiver).
  Name parameters{};
  Name type_parameters{};
  Name returns{};
  Name receiver{};
  // Runs after everything else (the signature too).
  DefineHook finish = nullptr;
};

// --- Scopes ---

enum class ScopeMode : uint8_t {
  Nested,   // a frame for the walk of the children
  Replace,  // the name becomes the file's prefix from here on
  Extend,   // the name is joined to the file's prefix from here on
};

// Collects the base names that the callables inside the scope carry.
using BasesHook = void (*)(RuleWalk& walk, TSNode node, std::vector<std::string>& bases);
// What the callables inside a scope are written in, where one node kind
// stands for several (a class or an interface); none: the row's `owner`.
using OwnerHook = std::optional<OwnerKind> (*)(RuleWalk& walk, TSNode node);

struct Scope {
  Name name{};  // unset: the name the row's definition read
  ScopeMode mode = ScopeMode::Nested;
  BasesHook bases = nullptr;
  // What the callables inside are written in (their signature's owner
  // kind); none: the frames around it say. A callable's own frame is a
  // function's.
  std::optional<OwnerKind> owner{};
  // Decides `owner` per node where the kind alone does not.
  OwnerHook owner_of = nullptr;
  // The scope's own type-parameter list (`class Box<T>`): the callables
  // inside record its type parameters as their owner's, those of every
  // scope around them, innermost first.
  Name type_parameters{};
};

// --- Calls ---

// One shape of callee: where its name and receiver stand, for a callee
// node of one kind (every kind when `kind` is empty).
struct Callee {
  std::string_view kind{};
  Name name = own_text();
  Name receiver{};
};

enum class CallAction : uint8_t { Record, Drop };
// Sees a call's name and receiver before its site is recorded; may change
// them, record something else in its place and drop the site.
using CallHook = CallAction (*)(RuleWalk& walk, TSNode call, std::string_view& name,
                                std::string_view& receiver);
// The number of arguments a call writes, for the site's arity; none where
// it cannot be told (an argument spread into several).
using ArityHook = std::optional<uint32_t> (*)(RuleWalk& walk, TSNode call);

struct Call {
  Name callee{};                     // unset: the node is its own callee
  // The first whose kind matches names the site (none matches: no site);
  // none listed: the callee's own text, without a receiver.
  std::span<const Callee> shapes{};
  std::string_view joiner = ".";     // receiver and name in the registration's callee text
  bool registrations = false;        // the shared registration capture
  bool handler_closures = false;     // function literals of registration calls
  CallHook check = nullptr;
  ArityHook arity = nullptr;         // null: the site records no arity
};

// --- Imports, bindings, references ---

// The records of a node stand on these children: each named child of kind
// `item`, and each named child of kind `item` of a named child of kind
// `through` (a parenthesised group of specs).
struct Items {
  std::string_view item{};
  std::string_view through{};
};

struct Import {
  ImportKind kind = ImportKind::Import;
  Name target;
  Name alias{};
  Items each{};  // unset: the node is the one item; line and byte are the item's
  bool keep_empty = false;
};

// A variable's type: the byte is the row's node's start.
struct Bind {
  Name name;
  Name type;
  Items each{};
  bool upper = false;  // only a type that starts with an upper-case letter binds
};

// The node names a callable as a value. The reference stands where its
// name is written: at the node the name's path reaches (the row's node
// when it has no steps), on that node's line. With `shapes`, that node
// names a callable only in one of their forms: the first whose kind
// matches reads the name (its receiver is not read); none matches: no
// reference. A reference that the registration capture of a call has
// recorded already, at the same place and by the same name, is not
// recorded twice.
struct Ref {
  Name name = own_text();
  std::span<const Callee> shapes{};
};

// --- Rows ---

enum class Walk : uint8_t { Inside, Always, Skip };

enum class Within : uint8_t { Any, TopLevel, Frame };

struct Where {
  std::array<std::string_view, 3> parents{};  // parent, grandparent, ...; empty ends the list
  Within within = Within::Any;
  std::string_view frame{};  // the innermost frame was opened by a row of this kind
};

// Does what the parts cannot; gets the row's walk and answers the walk.
using RowHook = Walk (*)(RuleWalk& walk, TSNode node, Walk row_walk);

struct NodeRule {
  std::string_view kind;
  std::optional<Define> define{};
  std::optional<Scope> scope{};
  std::optional<Call> call{};
  std::optional<Import> import{};
  std::optional<Bind> bind{};
  std::optional<Ref> ref{};
  RowHook hook = nullptr;
  Where where{};
  Walk walk = Walk::Inside;
};

// Below a node whose text holds none of the marks nothing is recorded
// (every record needs one: a call's '(', say), so the walk does not go
// there; `leaves`: nor below a node whose children are all tokens. A
// subtree with a syntax error proves nothing and is walked.
struct Prune {
  std::span<const std::string_view> marks{};
  bool leaves = false;
};

struct LanguageRules {
  std::span<const NodeRule> rules;
  std::string_view joiner = ".";
  std::string_view package_joiner{};  // empty: `joiner`
  Prune prune{};
  // The grammar shows no node as anonymous that has children (no alias of
  // a rule to a literal): its anonymous nodes are all tokens, which the
  // walk ignores, so it fetches the named children alone. Set only after
  // reading the grammar.
  bool anonymous_are_tokens = false;
  // How the language's parameter lists read (lang/kit/signature.h). Set:
  // every callable a row defines records its signature, and the owner kind
  // its frames give. Unset: callables record none.
  const SignatureRules* signature = nullptr;
};

// A text as a template argument: `walk.is<"identifier">(node)`.
template <size_t N>
struct FixedText {
  char chars[N]{};
  constexpr FixedText(const char (&text)[N]) {
    for (size_t i = 0; i < N; ++i) chars[i] = text[i];
  }
  constexpr std::string_view view() const { return {chars, N - 1}; }
};

}  // namespace rules

// --- The resolved table ---

// The rules of one language over one grammar: every symbol's kind number
// and row, and every kind and field the rows name, as ids.
class RuleTable {
 public:
  RuleTable(const rules::LanguageRules& rules, const TSLanguage* language);

  struct SymbolInfo {
    uint16_t kind = 0;  // 0: a name no symbol of the grammar has
    uint16_t row = 0;   // 1-based; 0: no row
  };
  struct ResolvedName {
    std::array<uint16_t, 3> ids{};  // per step: the field or kind id
  };
  struct ResolvedCallee {
    uint16_t kind = 0;
    ResolvedName name, receiver;
  };
  struct Row {
    const rules::NodeRule* rule = nullptr;
    uint16_t kind = 0;
    ResolvedName define_name, define_owner, scope_name, callee, import_target, import_alias,
        bind_name, bind_type, ref_name, define_parameters, define_type_parameters, define_returns,
        define_receiver, scope_type_parameters;
    uint16_t import_item = 0, import_through = 0, bind_item = 0, bind_through = 0;
    std::array<uint16_t, 3> parents{};
    uint16_t frame = 0;
    bool conditional = false;  // has a `Where` to test
    std::vector<ResolvedCallee> shapes, ref_shapes;
  };

  const TSLanguage* language;
  const rules::LanguageRules& rules;

  const SymbolInfo& of(TSNode node) const { return symbols_[ts_node_symbol(node)]; }
  // Whether some row can act on a token (reads a node's own text): tokens
  // are not looked at otherwise.
  bool tokens() const { return tokens_; }
  const Row& row(uint16_t number) const { return rows_[number - 1]; }
  // The kind number of a kind name; 0 when the grammar has none.
  uint16_t kind_id(std::string_view kind) const;

 private:
  ResolvedName resolve(const rules::Name& name) const;

  std::unordered_map<std::string_view, uint16_t> by_name_;  // kind name -> number
  SymbolTable<SymbolInfo> symbols_;
  std::vector<Row> rows_;
  bool tokens_ = false;
};

// The table of `rules` for `language`, built on first use and kept.
const RuleTable& rule_table_for(const rules::LanguageRules& rules, const TSLanguage* language);

// A number of its own for each text that hooks name as a template
// argument: where a walk keeps what the text resolved to.
uint32_t next_hook_slot();
template <rules::FixedText Text>
uint32_t hook_text_slot() {
  // An atomic rather than a static initialised by a call: a fork may come
  // while another thread initialises it, and the child must not wait for
  // that thread. Two first callers draw two numbers; one is kept, and the
  // other is never used.
  constexpr uint32_t kNone = UINT32_MAX;
  static std::atomic<uint32_t> slot{kNone};
  uint32_t known = slot.load(std::memory_order_acquire);
  if (known != kNone) return known;
  const uint32_t drawn = next_hook_slot();
  return slot.compare_exchange_strong(known, drawn, std::memory_order_acq_rel) ? drawn : known;
}

// --- The walk ---

// One walk of one tree under one language's rules; what hooks see of it.
class RuleWalk {
 public:
  RuleWalk(const RuleTable& table, const WalkerInput& input, FileFacts& facts);
  RuleWalk(const RuleWalk&) = delete;
  RuleWalk& operator=(const RuleWalk&) = delete;

  void run(TSNode root);

  // --- For hooks ---
  FileFacts& facts() { return facts_; }
  const ExtractContext& context() const { return ctx_; }
  std::string_view source() const { return text_.source(); }
  // The node's text; empty for a null node or bytes that are not UTF-8.
  std::string_view text(TSNode node) const {
    return ts_node_is_null(node) ? std::string_view{} : text_.text(node);
  }
  // The file's prefix as it stands (the package).
  std::string_view prefix() const { return prefix_; }
  // The name of the innermost frame that qualifies; empty when none does.
  std::string_view scope_name() const;
  // What a callable defined here is written in, as the open frames say.
  OwnerKind owner_kind() const;
  // The language's signature reader; null when it records no signatures.
  const SignatureReader* signatures() const { return signatures_; }
  // The source read as the walk reads it (for the signature reader).
  const SourceText& source_text() const { return text_; }
  // What a language's hooks keep for the length of one walk (a module name
  // that later statements replace, a set of bound names): made by `T()` on
  // first use, one per type.
  template <class T>
  T& state() {
    static const char tag = 0;
    for (const HookState& held : states_)
      if (held.tag == &tag) return *static_cast<T*>(held.value.get());
    T* made = new T();
    states_.push_back({&tag, {made, [](void* p) { delete static_cast<T*>(p); }}});
    return *made;
  }
  // The name as a definition here would be named; `owner` between the
  // scopes and the name.
  std::string qualify(std::string_view name) const { return qualify(std::nullopt, name); }
  std::string qualify(std::optional<std::string_view> owner, std::string_view name) const;
  // The ancestor of the node being handled, `levels` up (1: its parent);
  // a null node above the root.
  TSNode ancestor(size_t levels) const;

  template <rules::FixedText Kind>
  bool is(TSNode node) {
    if (ts_node_is_null(node)) return false;
    uint16_t kind = hook_kind(hook_text_slot<Kind>(), Kind.view());
    return kind != 0 && table_.of(node).kind == kind;
  }
  template <rules::FixedText Field>
  TSNode field(TSNode node) {
    if (ts_node_is_null(node)) return node;
    return ts_node_child_by_field_id(node, hook_field(hook_text_slot<Field>(), Field.view()));
  }
  // The first child of a kind, named or anonymous; a null node when none.
  template <rules::FixedText Kind>
  TSNode first_child(TSNode node) {
    return first_child_of(node, hook_kind(hook_text_slot<Kind>(), Kind.view()));
  }
  // The named children, into a list the walk reuses: valid until the next
  // call of this or of another hook.
  const std::vector<TSNode>& named_children(TSNode node);
  // The children, all or the named ones, into a list the hook owns: a
  // wide node (an error node, a long argument list) costs its width, not
  // its square as fetching each child by its number would.
  void children(TSNode node, bool named_only, std::vector<TSNode>& out) {
    out.clear();
    if (!ts_node_is_null(node)) lister_.children(node, named_only, out);
  }

  // Calls `visit(child)` for the node's children in order until it returns
  // false; what follows is never fetched.
  template <class Visit>
  void each_child(TSNode node, Visit&& visit) {
    if (!ts_node_is_null(node)) for_each_child(node, visit);
  }

  // An import of `kind` naming what the call's first argument says (the
  // first named child of its "arguments" field, quotes trimmed): a require
  // or include written as a call. False, recording nothing, when the call
  // has no argument or it reads empty.
  bool import_first_argument(TSNode call, ImportKind kind);

  // The shared registration capture of a call (its callee text being
  // `receiver`, `joiner`, `name`) and, with `handler_closures`, a
  // synthetic callable and its reference for each function literal the
  // call passes; nothing for a call of no registrar.
  void capture(TSNode call, std::string_view name, std::string_view receiver,
               std::string_view joiner, bool handler_closures);

  // --- For the walk (TreeVisitor) ---
  bool enter(size_t index);
  void leave(size_t index);
  void leaf(TSNode node);

 private:
  struct Visit {
    TSNode node;
    bool framed = false;
  };
  struct HookState {
    const char* tag;
    std::unique_ptr<void, void (*)(void*)> value;
  };
  struct Frame {
    uint16_t kind = 0;
    bool qualifies = false;  // its name is on `scopes_`
    bool has_bases = false;
    bool says_owner = false;
    OwnerKind owner = OwnerKind::None;
    TSNode type_parameters{};  // the scope's own list; null when it has none
  };

  using Row = RuleTable::Row;
  using ResolvedName = RuleTable::ResolvedName;

  bool applies(const Row& row);
  rules::Walk apply(const Row& row, TSNode node, Visit* visit);
  TSNode reach(const rules::Name& name, const ResolvedName& ids, TSNode node);
  std::optional<std::string_view> read(const rules::Name& name, const ResolvedName& ids, TSNode node);
  TSNode first_child_of(TSNode node, uint16_t kind);
  TSNode first_named_child_of(TSNode node, uint16_t kind);
  TSNode last_child_of(TSNode node, uint16_t kind);
  bool pruned(TSNode node) const {
    const rules::Prune& prune = rules_.prune;
    if (prune.leaves && only_leaves_below(node)) return true;
    return !prune.marks.empty() && !marks_.marks_below(node, text_.size());
  }

  std::optional<std::string_view> define(const Row& row, TSNode node, bool& recorded);
  void open_frame(Visit* visit, uint16_t kind, std::string_view name, bool qualifies,
                  std::vector<std::string>* bases, std::optional<OwnerKind> owner,
                  TSNode type_parameters = TSNode{});
  void read_signature(const Row& row, TSNode node, CallableFact& fact);
  void change_prefix(rules::ScopeMode mode, std::string_view name);
  void call(const Row& row, TSNode node);
  void import(const Row& row, TSNode node);
  void import_item(const Row& row, TSNode item);
  void bind(const Row& row, TSNode node);
  void bind_item(const Row& row, TSNode item, TSNode node);
  void ref(const Row& row, TSNode node);
  // The first of the shapes whose kind is the node's (one with no kind
  // matches any); their number when none does.
  size_t shape_of(std::span<const rules::Callee> shapes, std::span<const RuleTable::ResolvedCallee> resolved,
                  TSNode node) const;
  template <class Each>
  void for_each_item(TSNode node, uint16_t item, uint16_t through, Each&& each);

  uint16_t hook_kind(uint32_t slot, std::string_view kind);
  TSFieldId hook_field(uint32_t slot, std::string_view field);

  const RuleTable& table_;
  const rules::LanguageRules& rules_;
  const SignatureReader* signatures_ = nullptr;
  SourceText text_;
  ExtractContext ctx_;
  FileFacts& facts_;
  OffsetIndex marks_;
  std::string_view joiner_, package_joiner_;

  std::string prefix_;
  // The prefix and the names of the frames that qualify.
  ScopeStack<> scopes_;
  std::vector<Frame> frames_;
  std::vector<std::vector<std::string>> bases_;  // one per frame that has bases

  TreeWalk<Visit> walk_;
  size_t index_ = 0;     // the node being handled: its place on the path
  bool at_leaf_ = false;  // ... or a token below the top of the path

  ChildLister lister_;
  std::vector<TSNode> items_, inner_, search_, hook_nodes_;
  std::string callee_;
  RegistrarCache registrars_;
  // The value references the registration capture recorded: their byte,
  // and their place in the file's call sites.
  std::unordered_multimap<uint32_t, size_t> captured_refs_;
  std::vector<uint16_t> hook_kinds_;
  std::vector<TSFieldId> hook_fields_;
  std::vector<HookState> states_;
};

// The walker of a language given by its rules: `.walker = rule_walk<kRules>`.
template <const rules::LanguageRules& Rules>
void rule_walk(const WalkerInput& input, TSNode root, FileFacts& facts) {
  RuleWalk walk(rule_table_for(Rules, ts_node_language(root)), input, facts);
  walk.run(root);
}

}  // namespace vux
