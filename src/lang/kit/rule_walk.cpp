/*
 * Walks a syntax tree once and fills FileFacts by following a language's declarative rules.
 * RuleTable turns the kind and field names in those rules into numbers ahead of time, and
 * rule_table_for shares one table per pair of rules and grammar. RuleWalk then looks up the rule
 * row of each node it enters, tests the row's conditions and runs its parts in a fixed order:
 * definition, scope, call, import, binding, reference, hook. Open scopes live in frames_, scopes_
 * and bases_, which enter pushes and leave pops in step. Calls to registration functions are also
 * handed to the registrar capture, whose records are remembered so that ref does not add them
 * again.
 */
#include "lang/kit/rule_walk.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <utility>

#include "core/fork_guard.h"
#include "lang/kit/attrs.h"
#include "lang/node_text.h"

namespace vux {

using namespace rules;

// --- The resolved table ---

namespace {

// Every distinct kind name of a grammar, numbered from 1 in symbol order.
std::unordered_map<std::string_view, uint16_t> kind_numbers(const TSLanguage* language) {
  std::unordered_map<std::string_view, uint16_t> out;
  uint32_t count = ts_language_symbol_count(language);
  for (uint32_t s = 0; s < count; ++s) {
    const char* name = ts_language_symbol_name(language, static_cast<TSSymbol>(s));
    // A grammar may give several symbols the same name; emplace keeps the first number, so they
    // share it and the numbering has no gaps. Symbols named a, b, b, c get 1, 2, 2, 3. Number 0
    // stays free to mean "no such kind".
    if (name != nullptr) out.emplace(name, static_cast<uint16_t>(out.size() + 1));
  }
  return out;
}

// Whether a part reading this name can act on a token: only by its own text.
bool reads_own_text(const Name& name) { return name.set && name.steps == 0; }

}  // namespace

// Resolves every name in the rules once, so that the walk compares integers instead of strings.
// Rows point into `language_rules`, which therefore has to outlive the table.
RuleTable::RuleTable(const LanguageRules& language_rules, const TSLanguage* lang)
    : language(lang), rules(language_rules), by_name_(kind_numbers(lang)) {
  // The first row of a kind is the kind's row.
  std::vector<uint16_t> row_of_kind(by_name_.size() + 1, 0);
  rows_.reserve(rules.rules.size());
  for (const NodeRule& rule : rules.rules) {
    Row& row = rows_.emplace_back();
    row.rule = &rule;
    row.kind = kind_id(rule.kind);
    // Row numbers start at 1, since the new row is already counted in rows_.size(); 0 means that a
    // kind has no rule. A kind the grammar lacks has id 0 and is left out, so its row can never be
    // selected.
    if (row.kind != 0 && row_of_kind[row.kind] == 0) row_of_kind[row.kind] = static_cast<uint16_t>(rows_.size());
    if (rule.define) {
      row.define_name = resolve(rule.define->name);
      row.define_owner = resolve(rule.define->owner);
      row.define_parameters = resolve(rule.define->parameters);
      row.define_type_parameters = resolve(rule.define->type_parameters);
      row.define_returns = resolve(rule.define->returns);
      row.define_receiver = resolve(rule.define->receiver);
    }
    if (rule.scope) {
      row.scope_name = resolve(rule.scope->name);
      row.scope_type_parameters = resolve(rule.scope->type_parameters);
    }
    if (rule.call) {
      row.callee = resolve(rule.call->callee);
      for (const Callee& shape : rule.call->shapes)
        row.shapes.push_back({kind_id(shape.kind), resolve(shape.name), resolve(shape.receiver)});
    }
    if (rule.import) {
      row.import_target = resolve(rule.import->target);
      row.import_alias = resolve(rule.import->alias);
      row.import_item = kind_id(rule.import->each.item);
      row.import_through = kind_id(rule.import->each.through);
    }
    if (rule.bind) {
      row.bind_name = resolve(rule.bind->name);
      row.bind_type = resolve(rule.bind->type);
      row.bind_item = kind_id(rule.bind->each.item);
      row.bind_through = kind_id(rule.bind->each.through);
    }
    if (rule.ref) {
      row.ref_name = resolve(rule.ref->name);
      for (const Callee& shape : rule.ref->shapes)
        row.ref_shapes.push_back({kind_id(shape.kind), resolve(shape.name), resolve(shape.receiver)});
    }
    const Where& where = rule.where;
    for (size_t i = 0; i < where.parents.size(); ++i) row.parents[i] = kind_id(where.parents[i]);
    row.frame = kind_id(where.frame);
    // Lets applies return at once for the rows that have no conditions.
    row.conditional = !where.parents[0].empty() || where.within != Within::Any || !where.frame.empty();
    // Records whether any rule could act on a token. A token has no children, so a rule qualifies
    // only if it reads the node's own text; a call without a callee path does so too. While this
    // stays false, leaf returns immediately.
    tokens_ |= (rule.define && reads_own_text(rule.define->name)) ||
               (rule.scope && reads_own_text(rule.scope->name)) ||
               (rule.call && (!rule.call->callee.set || reads_own_text(rule.call->callee))) ||
               (rule.import && reads_own_text(rule.import->target)) ||
               (rule.bind && reads_own_text(rule.bind->name)) || (rule.ref && reads_own_text(rule.ref->name));
  }

  // Indexes kind and row by grammar symbol, so one lookup per node gives both. It has to come
  // after the loop, which fills row_of_kind.
  symbols_ = SymbolTable<SymbolInfo>(lang, [&](std::string_view name) {
    uint16_t kind = kind_id(name);
    return SymbolInfo{kind, row_of_kind[kind]};
  });
}

// Returns 0 for an empty name as well as for one the grammar does not have. Code that compares
// kinds has to treat 0 as matching nothing.
uint16_t RuleTable::kind_id(std::string_view kind) const {
  if (kind.empty()) return 0;
  auto it = by_name_.find(kind);
  return it == by_name_.end() ? 0 : it->second;
}

RuleTable::ResolvedName RuleTable::resolve(const Name& name) const {
  ResolvedName out;
  // ids[i] belongs to path[i], and reach relies on that pairing. Steps that go by position or
  // level need no id, and their slots are simply left as they were initialised.
  for (uint8_t i = 0; i < name.steps && i < out.ids.size(); ++i) {
    const NodeStep& step = name.path[i];
    switch (step.step) {
      case Step::Field:
        out.ids[i] = field_id(language, step.what);
        break;
      case Step::Child:
      case Step::NamedChildOf:
      case Step::LastChild:
        out.ids[i] = kind_id(step.what);
        break;
      case Step::LastNamedChild:
      case Step::NthChild:
      case Step::NamedChild:
      case Step::Up:
        break;
    }
  }
  return out;
}

const RuleTable& rule_table_for(const LanguageRules& rules, const TSLanguage* language) {
  // A file asks once; the lock is taken only the first time a thread sees
  // a language.
  thread_local std::vector<const RuleTable*> seen;
  // Tables are identified by the addresses of the rules and the grammar, not by their contents, so
  // callers must pass the same LanguageRules object each time.
  for (const RuleTable* table : seen)
    if (&table->rules == &rules && table->language == language) return *table;
  // Kept for the process (never destroyed: a thread may walk while the
  // process exits), and made under the lock that a fork waits for.
  static std::vector<std::unique_ptr<RuleTable>>* tables = nullptr;
  ProcessTableLock lock;
  if (tables == nullptr) tables = new std::vector<std::unique_ptr<RuleTable>>();
  const RuleTable* found = nullptr;
  for (const auto& table : *tables)
    if (&table->rules == &rules && table->language == language) found = table.get();
  // The vector holds pointers, so the references handed out and the entries in `seen` stay valid
  // when it grows. Search and insertion happen under one lock, which keeps two threads from
  // building the same table.
  if (found == nullptr) found = tables->emplace_back(std::make_unique<RuleTable>(rules, language)).get();
  seen.push_back(found);
  return *found;
}

uint32_t next_hook_slot() {
  static std::atomic<uint32_t> next{0};
  // Callers need distinct numbers and nothing else is published through the counter, so relaxed
  // ordering is enough.
  return next.fetch_add(1, std::memory_order_relaxed);
}

// --- The walk ---

namespace {

// Marks a cache slot that was never looked up. Id 0 cannot serve for this, because it is a real
// answer: the grammar lacks the kind.
constexpr uint16_t kUnresolvedKind = 0xFFFF;
constexpr TSFieldId kUnresolvedField = 0xFFFF;

}  // namespace

// The package joiner falls back to the ordinary joiner when the rules give none. scopes_ is built
// from joiner_ and package_joiner_, so both must be declared before it in the class.
RuleWalk::RuleWalk(const RuleTable& table, const WalkerInput& input, FileFacts& facts)
    : table_(table),
      rules_(table.rules),
      text_(input.source),
      ctx_(walker_context(input)),
      facts_(facts),
      marks_(input.source, table.rules.prune.marks),
      joiner_(table.rules.joiner),
      package_joiner_(table.rules.package_joiner.empty() ? table.rules.joiner : table.rules.package_joiner),
      prefix_(input.package),
      scopes_(joiner_, input.package, package_joiner_) {
  if (table.rules.signature != nullptr) signatures_ = &signature_reader_for(*table.rules.signature, table.language);
  // `leaf` acts on named tokens alone.
  if (table.rules.anonymous_are_tokens) walk_.named_children_only();
  else walk_.skip_tokens();
}

void RuleWalk::run(TSNode root) { walk_.run(root, *this); }

// Applies the node's rule and answers whether its children are to be walked. Skip and Always
// decide that outright, Always even for a node that pruning would drop; Inside leaves it to the
// prune marks, which are never asked about the root.
bool RuleWalk::enter(size_t index) {
  Visit& visit = walk_[index];
  TSNode node = visit.node;
  Walk walk = Walk::Inside;
  const RuleTable::SymbolInfo& info = table_.of(node);
  if (info.row != 0) {
    const Row& row = table_.row(info.row);
    // Set before applies and apply run, because ancestor counts upwards from index_.
    index_ = index;
    at_leaf_ = false;
    if (applies(row)) walk = apply(row, node, &visit);
  }
  switch (walk) {
    case Walk::Skip:
      return false;
    case Walk::Always:
      return true;
    case Walk::Inside:
      break;
  }
  return index == 0 || !pruned(node);
}

void RuleWalk::leave(size_t index) {
  // open_frame sets this flag, so nodes that opened nothing leave the stacks alone. The frame
  // remembers which of scopes_ and bases_ it also pushed to, and only those are popped.
  if (!walk_[index].framed) return;
  Frame& frame = frames_.back();
  if (frame.qualifies) scopes_.pop();
  if (frame.has_bases) bases_.pop_back();
  frames_.pop_back();
}

void RuleWalk::leaf(TSNode node) {
  if (!table_.tokens()) return;
  const RuleTable::SymbolInfo& info = table_.of(node);
  if (info.row == 0 || !ts_node_is_named(node)) return;
  const Row& row = table_.row(info.row);
  at_leaf_ = true;
  // A token has no Visit, so null is passed and no frame can be opened: leave would never be
  // called to close it.
  if (applies(row)) apply(row, node, nullptr);
  at_leaf_ = false;
}

// Reads ancestors from the walk's own path instead of asking tree-sitter. At index 3, one level up
// is walk_[2] and three levels up is the root; level 4 gives a null node. A token is not on the
// path itself, so its count starts from the depth: with 4 open nodes its parent is walk_[3].
TSNode RuleWalk::ancestor(size_t levels) const {
  size_t below = at_leaf_ ? walk_.depth() : index_;
  if (levels == 0) return at_leaf_ ? TSNode{} : walk_[index_].node;
  if (levels > below) return TSNode{};
  return walk_[below - levels].node;
}

bool RuleWalk::applies(const Row& row) {
  if (!row.conditional) return true;
  const Where& where = row.rule->where;
  // Parents are listed from the nearest outwards and the first empty name ends the list. Id 0 is
  // refused explicitly, so a condition on a kind the grammar lacks fails instead of comparing
  // equal to some unnumbered node.
  for (size_t i = 0; i < where.parents.size() && !where.parents[i].empty(); ++i) {
    TSNode parent = ancestor(i + 1);
    if (ts_node_is_null(parent) || row.parents[i] == 0 || table_.of(parent).kind != row.parents[i])
      return false;
  }
  switch (where.within) {
    case Within::Any:
      break;
    case Within::TopLevel:
      if (!frames_.empty()) return false;
      break;
    case Within::Frame:
      if (frames_.empty()) return false;
      break;
  }
  // Only the innermost frame is compared. Nodes that opened no frame are invisible here, however
  // many lie in between.
  if (!where.frame.empty() && (frames_.empty() || row.frame == 0 || frames_.back().kind != row.frame))
    return false;
  return true;
}

// Runs the parts of one rule. The definition comes before the scope so that a callable is
// qualified by the scopes around it and not by its own name: with joiner ".", method b in class A
// is recorded as "A.b", and only then does b's own frame open for what is inside.
Walk RuleWalk::apply(const Row& row, TSNode node, Visit* visit) {
  const NodeRule& rule = *row.rule;
  std::optional<std::string_view> defined;
  bool recorded = false;
  if (rule.define) {
    defined = define(row, node, recorded);
    // A definition that recorded nothing can drop the whole subtree; the remaining parts and the
    // hook do not run then.
    if (!recorded && rule.define->unnamed == Unnamed::Skip) return Walk::Skip;
  }
  if (rule.scope) {
    const Scope& scope = *rule.scope;
    // A scope without a name path of its own reuses the name the definition just read.
    std::optional<std::string_view> name = scope.name.set ? read(scope.name, row.scope_name, node) : defined;
    if (scope.mode != ScopeMode::Nested) {
      // These modes alter the package prefix and open no frame, so nothing is undone when the node
      // is left, and they work for tokens too.
      if (name) change_prefix(scope.mode, *name);
    } else if (visit != nullptr) {
      std::vector<std::string>* bases = nullptr;
      if (scope.bases != nullptr) {
        // Pushed after define has run, so a callable takes its owner bases from an enclosing scope
        // and not from the list being filled here.
        bases = &bases_.emplace_back();
        scope.bases(*this, node, *bases);
      }
      // The rule's own owner kind comes first, then Function if this node recorded a callable,
      // otherwise none. The owner_of hook is asked last and overrides these when it returns a
      // value.
      std::optional<OwnerKind> owner = scope.owner ? scope.owner
                                       : recorded     ? std::optional<OwnerKind>(OwnerKind::Function)
                                                      : std::nullopt;
      if (scope.owner_of != nullptr)
        if (std::optional<OwnerKind> decided = scope.owner_of(*this, node)) owner = decided;
      const TSNode type_parameters = signatures_ != nullptr && scope.type_parameters.set
                                         ? reach(scope.type_parameters, row.scope_type_parameters, node)
                                         : TSNode{};
      // A scope with a missing or empty name still gets a frame, so conditions on frames see it,
      // but it adds nothing to qualified names.
      open_frame(visit, row.kind, name.value_or(std::string_view{}), name && !name->empty(), bases, owner,
                 type_parameters);
    }
  } else if (recorded && visit != nullptr) {
    // A callable without a scope rule gets a nameless frame. Its body then no longer counts as top
    // level and its owner kind is Function, while names inside are qualified as if the frame were
    // absent.
    open_frame(visit, row.kind, {}, false, nullptr, OwnerKind::Function);
  }
  if (rule.call) call(row, node);
  if (rule.import) import(row, node);
  if (rule.bind) bind(row, node);
  if (rule.ref) ref(row, node);
  Walk walk = rule.walk;
  // The hook runs last, sees the facts added above, and its result replaces the rule's walk
  // decision.
  if (rule.hook != nullptr) walk = rule.hook(*this, node, walk);
  return walk;
}

// --- Texts ---

TSNode RuleWalk::first_child_of(TSNode node, uint16_t kind) {
  if (kind == 0 || ts_node_is_null(node)) return TSNode{};
  uint32_t count = ts_node_child_count(node);
  // Fetching a child by index gets slower as the index grows, so long child lists are read in one
  // pass into search_ instead. That buffer is shared by the three child searches and overwritten
  // by each; the result is a copy and unaffected.
  if (count <= kChildrenByIndex) {
    for (uint32_t i = 0; i < count; ++i) {
      TSNode child = ts_node_child(node, i);
      if (table_.of(child).kind == kind) return child;
    }
    return TSNode{};
  }
  lister_.children(node, false, search_);
  for (TSNode child : search_)
    if (table_.of(child).kind == kind) return child;
  return TSNode{};
}

// Unlike first_child_of, this does not see anonymous tokens.
TSNode RuleWalk::first_named_child_of(TSNode node, uint16_t kind) {
  if (kind == 0 || ts_node_is_null(node)) return TSNode{};
  lister_.named_children(node, search_);
  for (TSNode child : search_)
    if (table_.of(child).kind == kind) return child;
  return TSNode{};
}

TSNode RuleWalk::last_child_of(TSNode node, uint16_t kind) {
  if (kind == 0 || ts_node_is_null(node)) return TSNode{};
  lister_.children(node, false, search_);
  for (auto it = search_.rbegin(); it != search_.rend(); ++it)
    if (table_.of(*it).kind == kind) return *it;
  return TSNode{};
}

// Follows the steps one after another and stops at the first that leads nowhere, returning a null
// node. A name with no steps yields the starting node.
TSNode RuleWalk::reach(const Name& name, const ResolvedName& ids, TSNode node) {
  for (uint8_t i = 0; i < name.steps && !ts_node_is_null(node); ++i) {
    const NodeStep& step = name.path[i];
    switch (step.step) {
      case Step::Field:
        node = ts_node_child_by_field_id(node, ids.ids[i]);
        break;
      case Step::Child:
        node = first_child_of(node, ids.ids[i]);
        break;
      case Step::NamedChildOf:
        node = first_named_child_of(node, ids.ids[i]);
        break;
      case Step::NthChild:
        node = step.number < ts_node_child_count(node) ? ts_node_child(node, step.number) : TSNode{};
        break;
      case Step::LastChild:
        node = last_child_of(node, ids.ids[i]);
        break;
      case Step::LastNamedChild: {
        uint32_t count = ts_node_named_child_count(node);
        node = count == 0 ? TSNode{} : ts_node_named_child(node, count - 1);
        break;
      }
      case Step::NamedChild:
        node = step.number < ts_node_named_child_count(node) ? ts_node_named_child(node, step.number)
                                                             : TSNode{};
        break;
      case Step::Up:
        // As a first step, Up uses the recorded path, which spares tree-sitter's search from the
        // root. ancestor counts from the node being visited and does not look at `node`, so such a
        // name has to be read from the visited node. Later steps have left that path and need
        // ts_node_parent.
        if (i == 0) {
          node = ancestor(step.number);
        } else {
          for (uint8_t level = 0; level < step.number && !ts_node_is_null(node); ++level)
            node = ts_node_parent(node);
        }
        break;
    }
  }
  return node;
}

// Nullopt means that the name is unset, its path led nowhere, or its hook declined; an empty view
// means that a node was found but no text remained. Callers treat the two differently, for example
// to keep empty import targets.
std::optional<std::string_view> RuleWalk::read(const Name& name, const ResolvedName& ids, TSNode node) {
  if (!name.set) return std::nullopt;
  // Most names are one field's text, as written.
  if (name.steps == 1 && name.path[0].step == Step::Field && name.hook == nullptr && !name.transforms()) {
    node = ts_node_child_by_field_id(node, ids.ids[0]);
    if (ts_node_is_null(node)) return std::nullopt;
    return text_.text(node);
  }
  node = reach(name, ids, node);
  if (ts_node_is_null(node)) return std::nullopt;
  std::string_view text;
  if (name.hook != nullptr) {
    std::optional<std::string_view> computed = name.hook(*this, node);
    if (!computed) return std::nullopt;
    text = *computed;
  } else {
    text = text_.text(node);
  }
  // The cuts run in a fixed order, each on what the last one left. With after "/" and before ".",
  // "pkg/util.go" loses 4 bytes to become "util.go" and is then cut at index 4 to "util".
  if (!name.after.empty()) {
    size_t at = text.rfind(name.after);
    if (at != std::string_view::npos) text.remove_prefix(at + name.after.size());
  }
  if (!name.before.empty()) {
    size_t at = text.rfind(name.before);
    // A missing `before` marker empties the text, whereas a missing `after` marker leaves it
    // whole.
    text = at == std::string_view::npos ? std::string_view{} : text.substr(0, at);
  }
  if (name.trim) text = trim_unicode(text);
  if (!name.strip.empty()) text = trim_chars(text, name.strip);
  return text;
}

// --- Definitions and scopes ---

std::optional<std::string_view> RuleWalk::define(const Row& row, TSNode node, bool& recorded) {
  const Define& define = *row.rule->define;
  std::optional<std::string_view> name = read(define.name, row.define_name, node);
  // Nothing is recorded and `recorded` stays false; apply then decides by the rule's `unnamed`
  // setting whether to go on.
  if (!name || name->empty()) return name;
  std::optional<std::string_view> owner = read(define.owner, row.define_owner, node);
  // The normalized form is produced by push_callable from the node's text. The other forms pass an
  // empty text here and, except for None, fill the hint in below.
  std::string_view signature_text =
      define.signature.form == SignatureForm::Normalized ? text(node) : std::string_view{};
  CallableFact& fact = push_callable(facts_, node, *name, qualify(owner, *name), signature_text);
  switch (define.signature.form) {
    case SignatureForm::Normalized:
    case SignatureForm::None:
      break;
    case SignatureForm::Trimmed:
      fact.signature_hint.assign(trim_unicode(text(node)));
      break;
    case SignatureForm::Word:
      // Word and name joined by one space: "fn" and "run" reserve 2 + 1 + 3 bytes for "fn run".
      fact.signature_hint.reserve(define.signature.word.size() + 1 + name->size());
      fact.signature_hint.append(define.signature.word);
      fact.signature_hint += ' ';
      fact.signature_hint.append(*name);
      break;
  }
  // The alternative kind applies as soon as at least one named scope is open, whatever kind of
  // scope that is.
  fact.kind = define.kind_in_scope && scopes_.named() > 0 ? *define.kind_in_scope : define.kind;
  if (define.attributes != Attributes::None)
    fact.attributes = extract_attributes(node, text_.source(), define.attributes == Attributes::WithPreceding);
  if (!define.attribute.empty()) fact.attributes.emplace_back(define.attribute);
  fact.is_declaration = define.declaration;
  // Taken from the nearest open scope that collected bases, even if frames without bases lie in
  // between, so a function nested in a method still carries the class's bases.
  if (!bases_.empty()) fact.owner_bases = bases_.back();
  if (signatures_ != nullptr) read_signature(row, node, fact);
  // Runs after all fields are set, so the rule's finish function can override any of them.
  if (define.finish != nullptr) define.finish(*this, node, fact);
  recorded = true;
  return name;
}

std::string_view RuleWalk::scope_name() const { return scopes_.back(); }

OwnerKind RuleWalk::owner_kind() const {
  // Frames that state no owner are passed over, so the nearest one that does decides.
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
    if (it->says_owner) return it->owner;
  return OwnerKind::None;
}

void RuleWalk::read_signature(const Row& row, TSNode node, CallableFact& fact) {
  const Define& define = *row.rule->define;
  // Called before the node's own frame opens, so owner_kind and the loop over frames_ describe the
  // surroundings alone. The callable's own type parameters are read first with `false`, then those
  // of the enclosing frames from the innermost outwards with `true`.
  CallableSignature& s = fact.signature;
  s.owner_kind = owner_kind();
  if (define.parameters.set) signatures_->read_parameters(text_, reach(define.parameters, row.define_parameters, node), s);
  if (define.type_parameters.set)
    signatures_->read_type_parameters(text_, reach(define.type_parameters, row.define_type_parameters, node), s, false);
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
    if (!ts_node_is_null(it->type_parameters)) signatures_->read_type_parameters(text_, it->type_parameters, s, true);
  if (std::optional<std::string_view> returns = read(define.returns, row.define_returns, node))
    s.return_type = collapse_white_space(*returns);
  if (std::optional<std::string_view> receiver = read(define.receiver, row.define_receiver, node))
    s.receiver_type = collapse_white_space(*receiver);
}

std::string RuleWalk::qualify(std::optional<std::string_view> owner, std::string_view name) const {
  // An owner written in the source is joined to the name before the open scopes are added: owner
  // "Server", joiner "." and name "Run" give "Server.Run", which the scopes then prefix.
  if (!owner) return scopes_.qualify(name);
  std::string owned;
  owned.reserve(owner->size() + joiner_.size() + name.size());
  owned.append(*owner);
  owned.append(joiner_);
  owned.append(name);
  return scopes_.qualify(owned);
}

void RuleWalk::open_frame(Visit* visit, uint16_t kind, std::string_view name, bool qualifies,
                          std::vector<std::string>* bases, std::optional<OwnerKind> owner,
                          TSNode type_parameters) {
  // The caller has already pushed the bases, if any; this adds the frame and the scope name and
  // records both facts, so that leave can undo exactly what was done.
  Frame& frame = frames_.emplace_back();
  frame.type_parameters = type_parameters;
  frame.kind = kind;
  frame.qualifies = qualifies;
  frame.has_bases = bases != nullptr;
  frame.says_owner = owner.has_value();
  frame.owner = owner.value_or(OwnerKind::None);
  if (qualifies) scopes_.push(name);
  visit->framed = true;
}

void RuleWalk::change_prefix(ScopeMode mode, std::string_view name) {
  // Replace accepts an empty name and so clears the prefix, while appending ignores one. With
  // prefix "a" and joiner ".", appending "b" gives "a.b". The new prefix holds until the next
  // change, since leaving a node does not restore it.
  if (mode == ScopeMode::Replace) {
    prefix_.assign(name);
  } else {
    if (name.empty()) return;
    if (!prefix_.empty()) prefix_.append(joiner_);
    prefix_.append(name);
  }
  // The frames open now qualify on top of the new prefix.
  scopes_.set_root(prefix_);
}

// --- Calls ---

void RuleWalk::call(const Row& row, TSNode node) {
  const Call& rule = *row.rule->call;
  TSNode callee = rule.callee.set ? reach(rule.callee, row.callee, node) : node;
  if (ts_node_is_null(callee)) return;
  std::optional<std::string_view> name;
  std::string_view receiver;
  // Without shapes the callee's whole text is the name and there is no receiver. With shapes, a
  // callee that fits none of them is not recorded as a call at all.
  if (rule.shapes.empty()) {
    name = text_.text(callee);
  } else {
    size_t i = shape_of(rule.shapes, row.shapes, callee);
    if (i == row.shapes.size()) return;
    const Callee& shape = rule.shapes[i];
    name = read(shape.name, row.shapes[i].name, callee);
    receiver = read(shape.receiver, row.shapes[i].receiver, callee).value_or(std::string_view{});
  }
  if (!name || name->empty()) return;
  std::string_view site_name = *name;
  // Asked before anything is stored, so a dropped call leaves neither a call site nor registration
  // records.
  if (rule.check != nullptr && rule.check(*this, node, site_name, receiver) == CallAction::Drop) return;
  CallSite& site = push_call(facts_, site_name, receiver, node);
  if (rule.arity != nullptr) site.arity = rule.arity(*this, node);
  if (rule.registrations) capture(node, site_name, receiver, rule.joiner, rule.handler_closures);
}

void RuleWalk::capture(TSNode call, std::string_view name, std::string_view receiver,
                       std::string_view joiner, bool handler_closures) {
  // Builds the callee text in a reused buffer. Both the capture and the closure references below
  // read it, so it must stay unchanged until this method returns.
  callee_.clear();
  if (!receiver.empty()) {
    callee_.append(receiver);
    callee_.append(joiner);
  }
  callee_.append(name);
  // The capture answers nothing for a name that is no registrar; asking the
  // cache first spares it the test.
  if (!registrars_.test(ctx_, callee_short_name(callee_))) return;
  std::vector<CallSite> captured = capture_registration(ctx_, call, text_.source(), callee_);
  // Notes the position each value reference is about to have in facts_.calls, so this must run
  // before the insert, which changes the size and moves the records out. With 10 calls stored, the
  // first captured record gets 10. Positions are kept rather than pointers because the list goes
  // on growing.
  for (size_t i = 0; i < captured.size(); ++i)
    if (captured[i].is_value_ref()) captured_refs_.emplace(captured[i].site_byte, facts_.calls.size() + i);
  facts_.calls.insert(facts_.calls.end(), std::make_move_iterator(captured.begin()),
                      std::make_move_iterator(captured.end()));
  if (!handler_closures) return;
  // The closures use the key from string_keyed_closures, which looks only at this call, and not
  // the one the capture found by climbing.
  std::optional<std::string> key = string_keyed_closures(call, text_.source());
  if (!key) return;
  for (TSNode literal : closure_arguments(call)) {
    // Each literal adds a callable under its qualified name and a call record pointing to it by
    // simple name, so the two lists stay matched.
    facts_.callables.push_back(handler_closure_fact(literal, qualify(handler_closure_name(literal)),
                                                    normalize_signature(text(literal))));
    facts_.calls.push_back(handler_closure_ref(literal, callee_, *key));
  }
}

// Returns the index of the first shape that fits, or the number of shapes if none does. An empty
// kind fits any node, so a shape placed after such an entry is never reached. Both spans must have
// the same length and order.
size_t RuleWalk::shape_of(std::span<const Callee> shapes, std::span<const RuleTable::ResolvedCallee> resolved,
                          TSNode node) const {
  uint16_t kind = table_.of(node).kind;
  size_t i = 0;
  while (i < resolved.size() && !shapes[i].kind.empty() && resolved[i].kind != kind) ++i;
  return i;
}

// --- Value references ---

void RuleWalk::ref(const Row& row, TSNode node) {
  const Ref& rule = *row.rule->ref;
  TSNode at = reach(rule.name, row.ref_name, node);
  if (ts_node_is_null(at)) return;
  std::optional<std::string_view> name;
  if (rule.shapes.empty()) {
    name = read(rule.name, row.ref_name, node);
  } else {
    size_t i = shape_of(rule.shapes, row.ref_shapes, at);
    if (i == row.ref_shapes.size()) return;
    name = read(rule.shapes[i].name, row.ref_shapes[i].name, at);
  }
  if (!name || name->empty()) return;
  // A parent is entered before its children, so by the time a name inside a registration call is
  // visited, its captured record exists. Byte and name must both agree: for an argument `a.b` the
  // capture stores "b" at the byte where `a` also starts, and a reference to "a" there is still
  // added.
  const uint32_t byte = ts_node_start_byte(at);
  if (!captured_refs_.empty()) {
    auto [first, last] = captured_refs_.equal_range(byte);
    for (auto it = first; it != last; ++it)
      if (facts_.calls[it->second].name.view() == *name) return;
  }
  push_value_ref(facts_, *name, {}, node_line(at), at);
}

// --- Imports and bindings ---

bool RuleWalk::import_first_argument(TSNode call, ImportKind kind) {
  TSNode arguments = field<"arguments">(call);
  if (ts_node_is_null(arguments) || ts_node_named_child_count(arguments) == 0) return false;
  std::string target = node_text_trim_quotes(text_.source(), ts_node_named_child(arguments, 0));
  if (target.empty()) return false;
  facts_.imports.push_back({kind, std::move(target), {}, node_line(call), ts_node_start_byte(call)});
  return true;
}

// Visits items that are direct children or sit one level down in a `through` node, as a Go
// import_spec may stand alone or inside an import_spec_list. The two levels need separate buffers,
// since items_ is still being iterated while inner_ is filled; `each` must not refill either.
template <class Each>
void RuleWalk::for_each_item(TSNode node, uint16_t item, uint16_t through, Each&& each) {
  lister_.named_children(node, items_);
  for (TSNode child : items_) {
    uint16_t kind = table_.of(child).kind;
    if (kind == item && item != 0) {
      each(child);
    } else if (kind == through && through != 0) {
      lister_.named_children(child, inner_);
      for (TSNode inner : inner_)
        if (table_.of(inner).kind == item) each(inner);
    }
  }
}

void RuleWalk::import(const Row& row, TSNode node) {
  // Without an item kind the node is itself the one import.
  if (row.rule->import->each.item.empty()) {
    import_item(row, node);
    return;
  }
  for_each_item(node, row.import_item, row.import_through, [&](TSNode item) { import_item(row, item); });
}

void RuleWalk::import_item(const Row& row, TSNode item) {
  const Import& rule = *row.rule->import;
  std::optional<std::string_view> target = read(rule.target, row.import_target, item);
  // An empty target is recorded only if the rule asks for it; a target whose path led nowhere
  // never is. A missing alias is stored as empty text.
  if (!target || (target->empty() && !rule.keep_empty)) return;
  std::string_view alias = read(rule.alias, row.import_alias, item).value_or(std::string_view{});
  ImportRecord& record = facts_.imports.emplace_back();
  record.kind = rule.kind;
  record.target.assign(*target);
  record.alias.assign(alias);
  record.line = node_line(item);
  record.byte = ts_node_start_byte(item);
}

void RuleWalk::bind(const Row& row, TSNode node) {
  if (row.rule->bind->each.item.empty()) {
    bind_item(row, node, node);
    return;
  }
  for_each_item(node, row.bind_item, row.bind_through, [&](TSNode item) { bind_item(row, item, node); });
}

// A binding needs both a name and a type. With `upper` set, a type that does not start with an
// uppercase letter is dropped as well.
void RuleWalk::bind_item(const Row& row, TSNode item, TSNode node) {
  const Bind& rule = *row.rule->bind;
  std::optional<std::string_view> name = read(rule.name, row.bind_name, item);
  if (!name || name->empty()) return;
  std::optional<std::string_view> type = read(rule.type, row.bind_type, item);
  if (!type || type->empty() || (rule.upper && !starts_uppercase(*type))) return;
  // The position is that of the whole declaration, not of the item, so several names bound by one
  // node share the same byte.
  facts_.type_bindings.push_back({std::string(*name), std::string(*type), ts_node_start_byte(node)});
}

// --- What hooks name ---

const std::vector<TSNode>& RuleWalk::named_children(TSNode node) {
  // The result refers to a buffer that the next call overwrites, so a hook that needs two lists at
  // once has to copy the first. A null node gives an empty list.
  hook_nodes_.clear();
  if (!ts_node_is_null(node)) lister_.named_children(node, hook_nodes_);
  return hook_nodes_;
}

uint16_t RuleWalk::hook_kind(uint32_t slot, std::string_view kind) {
  // Slots come from next_hook_slot and index this vector directly: slot 5 on an empty cache grows
  // it to 6 entries. After the first lookup `kind` is ignored, so a slot must always be used with
  // the same name.
  if (slot >= hook_kinds_.size()) hook_kinds_.resize(slot + 1, kUnresolvedKind);
  uint16_t& id = hook_kinds_[slot];
  if (id == kUnresolvedKind) id = table_.kind_id(kind);
  return id;
}

// Works like hook_kind but with a cache of its own, so the same slot number may be in use in both.
TSFieldId RuleWalk::hook_field(uint32_t slot, std::string_view name) {
  if (slot >= hook_fields_.size()) hook_fields_.resize(slot + 1, kUnresolvedField);
  TSFieldId& id = hook_fields_[slot];
  if (id == kUnresolvedField) id = field_id(table_.language, name);
  return id;
}

}  // namespace vux
