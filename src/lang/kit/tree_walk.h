// The walker kit: the scaffolding every language walker shares, so that a
// walker's own file holds only what its language decides (which node kinds
// define what, what a call looks like, how scopes nest).
//
// What it holds:
//   - `TreeWalk`: a pre-order traversal over an explicit path of the nodes
//     being visited, calling the walker's `enter` on the way down and
//     `leave` on the way up. Its depth costs heap, not stack: a tree
//     thousands of levels deep walks on any thread.
//   - `SymbolTable` and `grammar_tables_for`: what a walker reads from node
//     kinds and field names, resolved once per grammar (kind name → what the
//     walker makes of the symbol, field name → `TSFieldId`), so that no
//     node's kind is compared as text during the walk.
//   - `SourceText`: node text that is always valid UTF-8 (or empty), with
//     no validation at all when the whole source is valid.
//   - `ChildLister` (the one way to list a node's children, into a reused
//     vector), `for_each_child` (the children until a look ends) and
//     `for_each_node` (a plain pre-order visit of a subtree), all without
//     recursion.
//   - `OffsetIndex` (its `marks_below` is the prune rule) and
//     `only_leaves_below`: cheap tests that let a walker skip a subtree
//     that cannot hold anything it records.
//   - `push_callable`, `push_call`, `push_value_ref`: records appended in
//     place with the fields every walker fills the same way; the walker sets
//     what its language decides (kind, visibility, test role, ...).
//
// What it promises: no function here recurses over the tree or fails, and
// none throws but the extraction watch's stop (lang/parse_arena.h), which
// every walk and every listing of a wide node meets per node or child;
// text outside the source or not valid UTF-8 reads as empty, never as a
// partial character. The hot pieces are inline, so a
// walker built on the kit costs what the same code written by hand costs.
//
// Writing a walker: start from the rule walker (lang/kit/rule_walk.h),
// whose worked example is src/lang/plugins/go.cpp: a table of node rows
// over the pieces here, with hooks for what rows cannot say. A walker
// that the rows cannot express keeps a `TreeWalk<Frame>` whose `Frame`
// holds the node and what leaving it must undo, a table built by
// `grammar_tables_for`, a `SourceText` and, for qualified names, the
// kit's `ScopeStack` (lang/kit/scope_stack.h); it implements `enter(index)`
// (record the node's facts, say whether its children are worth a visit),
// `leave(index)` (close what `enter` opened) and `leaf(node)`.
// tests/corpus/<language>/ holds the cases that pin a walker's output.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "core/facts.h"
#include "core/fork_guard.h"
#include "core/ids.h"
#include "lang/kit/walkers.h"
#include "lang/parse_arena.h"

namespace vux {

// --- Grammar tables ---

// Whether `text` is one of the texts of `set` (kind-name lists are small
// constant arrays).
template <size_t N>
bool one_of(const std::string_view (&set)[N], std::string_view text) {
  return std::find(std::begin(set), std::end(set), text) != std::end(set);
}

// The id of a field name in a grammar; 0 (no field) when the grammar has no
// such field, which matches no child.
inline TSFieldId field_id(const TSLanguage* language, std::string_view name) {
  return ts_language_field_id_for_name(language, name.data(), static_cast<uint32_t>(name.size()));
}

// What a walker makes of each symbol of one grammar, indexed by symbol.
// `classify(kind_name)` is asked once per symbol (aliases included, so that
// every symbol that shows a kind name is classified by that name); a symbol
// outside the grammar reads as a default `Info`.
template <class Info>
class SymbolTable {
 public:
  SymbolTable() = default;
  template <class Classify>
  SymbolTable(const TSLanguage* language, Classify&& classify) {
    uint32_t count = ts_language_symbol_count(language);
    infos_.resize(count);
    for (uint32_t s = 0; s < count; ++s) {
      const char* name = ts_language_symbol_name(language, static_cast<TSSymbol>(s));
      if (name != nullptr) infos_[s] = classify(std::string_view(name));
    }
  }

  // Classified by a table of kind names; a name the table does not hold
  // reads as a default `Info`, as a symbol outside the grammar does.
  template <size_t N>
  SymbolTable(const TSLanguage* language, const std::pair<std::string_view, Info> (&table)[N])
      : SymbolTable(language, [&](std::string_view name) {
          for (const auto& [text, info] : table)
            if (name == text) return info;
          return Info{};
        }) {}

  const Info& operator[](TSSymbol symbol) const {
    return symbol < infos_.size() ? infos_[symbol] : unknown_;
  }
  const Info& of(TSNode node) const { return (*this)[ts_node_symbol(node)]; }
  // Every symbol's, by symbol.
  std::span<const Info> by_symbol() const { return infos_; }

 private:
  std::vector<Info> infos_;
  Info unknown_{};
};

// A walker's resolved tables: built from a grammar, and naming it.
template <class T>
concept GrammarTables = requires(const TSLanguage* language, const T& tables) {
  T(language);
  { tables.language } -> std::convertible_to<const TSLanguage*>;
};

// The walker's tables for `language`, built on first use. The first grammar
// seen is built once for the whole process (a walker nearly always serves
// one grammar); each other one (a walker shared by several grammars) is
// built once per thread that walks its trees, and kept for that thread's
// life, so alternating grammars never rebuilds.
template <GrammarTables Tables>
const Tables& grammar_tables_for(const TSLanguage* language) {
  static BuiltOnce<const Tables> built;
  const Tables& first = built.get([language] { return Tables(language); });
  if (first.language == language) return first;
  thread_local std::vector<std::unique_ptr<Tables>> others;
  for (const auto& tables : others)
    if (tables->language == language) return *tables;
  return *others.emplace_back(std::make_unique<Tables>(language));
}

// --- Source text ---

// True when the whole text is valid UTF-8; pure ASCII is settled eight
// bytes at a time.
bool source_is_utf8(std::string_view text);

// The source a tree was parsed from, read node by node.
class SourceText {
 public:
  explicit SourceText(std::string_view source) : source_(source), utf8_(source_is_utf8(source)) {}

  std::string_view source() const { return source_; }
  size_t size() const { return source_.size(); }
  bool is_utf8() const { return utf8_; }

  // The node's bytes as they are; empty when its span lies outside the
  // source (a tree from another text).
  std::string_view bytes(TSNode node) const {
    uint32_t start = ts_node_start_byte(node), end = ts_node_end_byte(node);
    if (start > end || end > source_.size()) return {};
    return source_.substr(start, end - start);
  }

  // The node's text when it is valid UTF-8, else empty.
  std::string_view text(TSNode node) const { return text(ts_node_start_byte(node), ts_node_end_byte(node)); }

  // The text of the bytes [start, end) by the same rule, for a walker that
  // found a node's span without the node.
  std::string_view text(uint32_t start, uint32_t end) const {
    if (start > end || end > source_.size()) return {};
    std::string_view slice = source_.substr(start, end - start);
    // Inside valid UTF-8, a slice between two character boundaries is valid.
    if (utf8_ && boundary(start) && boundary(end)) return slice;
    return is_valid_utf8(slice) ? slice : std::string_view{};
  }

 private:
  bool boundary(uint32_t at) const {
    return at == source_.size() || (static_cast<unsigned char>(source_[at]) & 0xC0) != 0x80;
  }

  std::string_view source_;
  bool utf8_;
};

// Every offset at which one of a few needles starts in a text, ascending
// (overlapping occurrences included, each offset once), so that "does this
// node's text hold a needle" is a binary search instead of a scan that
// nested nodes would repeat at every level. Each needle is found on its own
// (a byte by the C library's vectorised search, a longer needle by testing
// sixteen offsets at once for its first and last bytes) and the sorted lists
// merged: one pass that compares every needle at each byte that starts one
// costs twice as much on sources where those bytes are common letters.
//
// The walkers' prune rule sits here too: `marks_below` says whether what
// lies below a node may hold a record, for needles (the marks) that every
// recorded construct holds.
class OffsetIndex {
 public:
  OffsetIndex() = default;
  OffsetIndex(std::string_view text, std::string_view needle) : OffsetIndex(text, {needle}) {}
  OffsetIndex(std::string_view text, std::initializer_list<std::string_view> needles)
      : OffsetIndex(text, std::span<const std::string_view>(needles.begin(), needles.size())) {}
  OffsetIndex(std::string_view text, std::span<const std::string_view> needles);

  // Whether an occurrence starts in [begin, end).
  bool any_in(uint32_t begin, uint32_t end) const {
    auto it = std::lower_bound(at_.begin(), at_.end(), begin);
    return it != at_.end() && *it < end;
  }
  bool empty() const { return at_.empty(); }
  size_t size() const { return at_.size(); }

  // Whether the subtree of `node`, parsed from a text of `text_size` bytes,
  // may hold what the marks announce. Error recovery can put any node
  // anywhere and a span outside the text proves nothing, so both count as
  // holding a mark. `skip_first`: the node opens with a token of its own
  // (an argument list's '(') that belongs to nothing below it.
  bool marks_below(TSNode node, size_t text_size, bool skip_first = false) const {
    if (ts_node_has_error(node)) return true;
    uint32_t begin = ts_node_start_byte(node), end = ts_node_end_byte(node);
    if (end > text_size || end <= begin) return true;
    if (skip_first) {
      TSNode first = ts_node_child(node, 0);
      if (!ts_node_is_null(first) && ts_node_child_count(first) == 0) begin = ts_node_end_byte(first);
    }
    return any_in(begin, end);
  }

 private:
  std::vector<uint32_t> at_;
};

// --- Children ---

// Children up to this many are fetched by index: the runtime finds a child
// by skipping whole hidden subtrees (the nodes that hold a repetition), which
// costs less than a cursor's step-by-step climb through them. A node with
// more children (an error node may hold thousands side by side, where a
// search by index would cost the square of the count) is listed by a cursor.
inline constexpr uint32_t kChildrenByIndex = 16;

// True when every child of the node is a leaf: its visible descendants are
// its visible children, and a walk below it would meet only tokens.
inline bool only_leaves_below(TSNode node) {
  return ts_node_descendant_count(node) <= ts_node_child_count(node) + 1;
}

// A tree cursor freed on every way out of its scope.
class ScopedCursor {
 public:
  explicit ScopedCursor(TSNode node) : cursor_(ts_tree_cursor_new(node)) {}
  ScopedCursor(const ScopedCursor&) = delete;
  ScopedCursor& operator=(const ScopedCursor&) = delete;
  ~ScopedCursor() { ts_tree_cursor_delete(&cursor_); }
  TSTreeCursor* get() { return &cursor_; }

 private:
  TSTreeCursor cursor_;
};

// Lists children into a vector the caller reuses: the kit's one way to list
// a node's children. A node with many children is listed by one cursor
// kept for the lister's life (a cursor is an allocation; a walker lists
// children at nearly every node), made on the first such node, so a lister
// made for one look costs nothing when the node is narrow.
class ChildLister {
 public:
  ChildLister() = default;
  ChildLister(const ChildLister&) = delete;
  ChildLister& operator=(const ChildLister&) = delete;

  // The children of `node` in order, all of them or the named ones.
  void children(TSNode node, bool named_only, std::vector<TSNode>& out) {
    out.clear();
    append(node, named_only, out);
  }

  // The same, appended to what `out` holds.
  void append(TSNode node, bool named_only, std::vector<TSNode>& out) {
    append_if(node, out, [named_only](TSNode child) { return !named_only || ts_node_is_named(child); });
  }

  // The children without the anonymous ones that have no children of their
  // own (tokens such as "(" or ";"), appended to what `out` holds.
  void append_without_tokens(TSNode node, std::vector<TSNode>& out) {
    append_if(node, out, [](TSNode child) { return ts_node_is_named(child) || ts_node_child_count(child) > 0; });
  }

  // The named children as the runtime numbers them, appended to what `out`
  // holds: a narrow node's are fetched by their own numbers, so the tokens
  // between them are stepped over, not fetched. Where an anonymous child
  // has children of its own, the runtime would show its named children in
  // its place: for grammars without such nodes.
  void append_named(TSNode node, std::vector<TSNode>& out) {
    uint32_t count = ts_node_named_child_count(node);
    if (count <= kChildrenByIndex) {
      // When every child is named (a block of statements), the runtime's
      // plain numbering finds the same nodes with less work.
      if (count == ts_node_child_count(node)) {
        for (uint32_t i = 0; i < count; ++i) out.push_back(ts_node_child(node, i));
        return;
      }
      for (uint32_t i = 0; i < count; ++i) out.push_back(ts_node_named_child(node, i));
      return;
    }
    append(node, true, out);
  }

  // The children of `node` for a one-off look, by a lister of its own.
  static std::vector<TSNode> list(TSNode node, bool named_only) {
    std::vector<TSNode> out;
    ChildLister().append(node, named_only, out);
    return out;
  }

  // The named children; most argument lists, statements and containers
  // hold one or none, and those need no cursor.
  void named_children(TSNode node, std::vector<TSNode>& out) {
    uint32_t count = ts_node_named_child_count(node);
    if (count > 1) {
      children(node, true, out);
      return;
    }
    out.clear();
    if (count == 1) out.push_back(ts_node_named_child(node, 0));
  }

 private:
  template <class Keep>
  void append_if(TSNode node, std::vector<TSNode>& out, Keep keep) {
    uint32_t count = ts_node_child_count(node);
    if (count <= kChildrenByIndex) {
      for (uint32_t i = 0; i < count; ++i) {
        TSNode child = ts_node_child(node, i);
        if (keep(child)) out.push_back(child);
      }
      return;
    }
    TSTreeCursor* cursor = cursor_for(node);
    if (!ts_tree_cursor_goto_first_child(cursor)) return;
    do {
      extract_checkpoint();
      TSNode child = ts_tree_cursor_current_node(cursor);
      if (keep(child)) out.push_back(child);
    } while (ts_tree_cursor_goto_next_sibling(cursor));
  }

  TSTreeCursor* cursor_for(TSNode node);

  std::optional<ScopedCursor> cursor_;
};

// Calls `visit(child)` for the children of `node` in order until it returns
// false; the children after that one are never fetched. For a look that
// stops early (the first child of a kind, the parts that lead a
// declaration): listing the whole node would fetch its tail for nothing. A
// wide node is stepped through by a cursor of its own, so `visit` may list
// or look at other nodes by any means, this one included.
template <class Visit>
void for_each_child(TSNode node, Visit&& visit) {
  uint32_t count = ts_node_child_count(node);
  if (count <= kChildrenByIndex) {
    for (uint32_t i = 0; i < count; ++i)
      if (!visit(ts_node_child(node, i))) return;
    return;
  }
  ScopedCursor scoped(node);
  TSTreeCursor* cursor = scoped.get();
  if (!ts_tree_cursor_goto_first_child(cursor)) return;
  do {
    extract_checkpoint();
    if (!visit(ts_tree_cursor_current_node(cursor))) return;
  } while (ts_tree_cursor_goto_next_sibling(cursor));
}

// Calls `enter(node, depth)` for every node below `root`, in pre-order
// (the root's children are at depth 1), and `leave(depth)` as the walk
// leaves each node, the root last, at depth 0. The cursor is never asked
// for the first child of a leaf nor for a sibling after the last child: it
// would look through the hidden nodes around before it said there is none.
// An `enter` that also takes the cursor (`enter(node, depth, cursor)`) may
// ask it for the field of the node it stands on, and for nothing else.
template <class Enter, class Leave>
void walk_below(TSNode root, Enter&& enter, Leave&& leave) {
  ScopedCursor scoped(root);
  TSTreeCursor* cursor = scoped.get();
  std::vector<uint32_t> ahead{0};  // per depth: the siblings after the node there
  TSNode node = root;
  auto enter_node = [&] {
    if constexpr (std::is_invocable_v<Enter&, TSNode, uint32_t, const TSTreeCursor*>)
      enter(node, static_cast<uint32_t>(ahead.size() - 1), static_cast<const TSTreeCursor*>(cursor));
    else
      enter(node, static_cast<uint32_t>(ahead.size() - 1));
  };
  for (;;) {
    extract_checkpoint();
    const uint32_t children = ts_node_child_count(node);
    if (children != 0 && ts_tree_cursor_goto_first_child(cursor)) {
      ahead.push_back(children - 1);
      node = ts_tree_cursor_current_node(cursor);
      enter_node();
      continue;
    }
    for (;;) {
      leave(static_cast<uint32_t>(ahead.size() - 1));
      if (ahead.back() != 0 && ts_tree_cursor_goto_next_sibling(cursor)) {
        --ahead.back();
        node = ts_tree_cursor_current_node(cursor);
        enter_node();
        break;
      }
      ahead.pop_back();
      if (ahead.empty() || !ts_tree_cursor_goto_parent(cursor)) return;
    }
  }
}

// Calls `visit(node)` for `root` and every node below it, in pre-order.
template <class Visit>
void for_each_node(TSNode root, Visit&& visit) {
  visit(root);
  walk_below(root, [&](TSNode node, uint32_t) { visit(node); }, [](uint32_t) {});
}

// --- The walk ---

// What `TreeWalk::run` calls. `enter(index)` and `leave(index)` get the
// position of the node on the walk's path (0 is the root); `leaf(node)`
// gets a node without children.
template <class V>
concept TreeVisitor = requires(V& visitor, size_t index, TSNode node) {
  { visitor.enter(index) } -> std::convertible_to<bool>;
  visitor.leave(index);
  visitor.leaf(node);
};

// A pre-order enter/leave traversal. `Frame` is the walker's record of one
// node on the path, an aggregate whose first member is `TSNode node`, with
// room for whatever leaving the node must undo.
//
// The contract, for `run(root, visitor)`:
//   - Every node with children is entered once, before any node below it,
//     and left once, after every node below it; siblings go in source order.
//   - A node without children is never entered, left or put on the path:
//     it is handed to `leaf` in its place (tokens are most of a tree).
//   - `enter` returns whether to walk the node's children; when false, the
//     node is left right away and nothing below it is seen.
//   - During `enter(i)` and `leave(i)`, `(*this)[0..i]` is the path from the
//     root to the node, and `(*this)[i - 1]` its parent's frame; during
//     `leaf`, `back()` is the leaf's parent. Frames stay put while the
//     visitor runs (the path does not grow under it), so references to them
//     are safe until it returns.
//   - The root is entered and left like any node with children, even when
//     it has none.
//   - During `enter(i)`, `visit_children` may name the children to walk in
//     place of all of them; the walk then lists none of its own.
//   - After `skip_tokens()`, anonymous nodes without children (tokens
//     such as "(" or ";") are not handed to `leaf`: for a visitor whose
//     `leaf` does nothing with them, the walk need not keep them.
// The path, and the children still to visit of each node on it, live on the
// heap: depth costs memory, never stack.
template <class Frame>
class TreeWalk {
 public:
  Frame& operator[](size_t index) { return path_[index]; }
  const Frame& operator[](size_t index) const { return path_[index]; }
  Frame& back() { return path_.back(); }
  size_t depth() const { return path_.size(); }

  // The nodes the walk visits below the node at `index` of the path (its
  // children as listed, or those `enter` chose), for a node above the one
  // being entered or left: a walker that needs a parent's children again
  // reads them here instead of listing them a second time.
  std::span<const TSNode> visited_below(size_t index) const {
    const Link& link = links_[index];
    return {pending_.data() + link.begin, link.end - link.begin};
  }

  // Called during `enter` of the node on top of the path: when `enter`
  // answers true, the walk visits these nodes below it, in this order, and
  // not the node's children as the runtime lists them. For a walker that
  // holds a node's parts already and knows that the ones left out (tokens,
  // mostly) would record nothing: listing a node's children costs more than
  // most of what a walker does with them. The nodes need not be children
  // of the node; an empty list visits nothing.
  void visit_children(std::initializer_list<TSNode> children) {
    chosen_.assign(children.begin(), children.end());
    has_chosen_ = true;
  }
  template <class Nodes>
  void visit_children(const Nodes& children) {
    chosen_.assign(std::begin(children), std::end(children));
    has_chosen_ = true;
  }

  // Leaves anonymous tokens out of every walk from now on (see above).
  void skip_tokens() { skip_tokens_ = true; }
  // The same, for a grammar whose anonymous nodes never have children:
  // the walk then fetches the named children alone, skipping the tokens
  // between them without a fetch of their own.
  void named_children_only() { skip_tokens_ = named_only_ = true; }

  template <TreeVisitor Visitor>
  void run(TSNode root, Visitor& visitor) {
    path_.clear();
    links_.clear();
    pending_.clear();
    has_chosen_ = false;
    path_.push_back(Frame{root});
    if (!visitor.enter(0) || !open(root)) {
      has_chosen_ = false;
      visitor.leave(0);
      path_.clear();
      return;
    }
    // links_.back() holds the children of path_.back() still to visit.
    for (;;) {
      extract_checkpoint();
      Link& link = links_.back();
      if (link.next == link.end) {
        pending_.resize(link.begin);
        links_.pop_back();
        visitor.leave(path_.size() - 1);
        if (path_.size() == 1) break;
        path_.pop_back();
        continue;
      }
      TSNode node = pending_[link.next++];
      if (ts_node_child_count(node) == 0) {
        visitor.leaf(node);
        continue;
      }
      path_.push_back(Frame{node});
      if (visitor.enter(path_.size() - 1) && open(node)) continue;
      has_chosen_ = false;
      visitor.leave(path_.size() - 1);
      path_.pop_back();
    }
    path_.clear();
  }

 private:
  // Where the children of one node on the path lie in `pending_`.
  struct Link {
    size_t begin, next, end;
  };

  // Lists the node's children for the walk (or those `enter` chose); false
  // when there are none.
  bool open(TSNode node) {
    if (has_chosen_) {
      has_chosen_ = false;
      if (chosen_.empty()) return false;
      size_t begin = pending_.size();
      pending_.insert(pending_.end(), chosen_.begin(), chosen_.end());
      links_.push_back({begin, begin, pending_.size()});
      return true;
    }
    if (ts_node_child_count(node) == 0) return false;
    size_t begin = pending_.size();
    if (named_only_) lister_.append_named(node, pending_);
    else if (skip_tokens_) lister_.append_without_tokens(node, pending_);
    else lister_.append(node, false, pending_);
    links_.push_back({begin, begin, pending_.size()});
    return true;
  }

  std::vector<Frame> path_;
  std::vector<Link> links_;
  std::vector<TSNode> pending_;  // the children of every node on the path, outermost first
  std::vector<TSNode> chosen_;   // what `enter` chose to visit below the node on top
  bool has_chosen_ = false;
  bool skip_tokens_ = false, named_only_ = false;
  ChildLister lister_;
};

// --- Records ---

// The extraction context a walker consults: the frame's, or, for a walker
// run without one, no fallback registrars and not dead-code mode.
inline ExtractContext walker_context(const WalkerInput& input) {
  return input.context ? *input.context : ExtractContext{nullptr, input.language, false};
}

// Appends a callable defined by `node`: its simple and qualified names, its
// first and last lines and bytes, and the one-line signature hint of
// `signature_text` (usually the node's text). Kind, visibility, test role,
// attributes and owner bases stay at their defaults for the walker to set.
CallableFact& push_callable(FileFacts& facts, TSNode node, std::string_view name,
                            std::string qualified_name, std::string_view signature_text);

// What the receivers of one file's calls (and the registrar texts of its
// value references, which hold a receiver too) may hold in all. Each link of a
// call chain has the whole chain before it as its receiver, so receivers
// grow with the square of a chain's length: a few hundred kilobytes of
// chains held gigabytes. Real files hold a small multiple of their own size
// in receivers; once a file's budget is spent, a longer receiver is cut to
// `kCutReceiverBytes` (at a character boundary), which keeps a file's
// receivers within about 80 times its size. The extract frame opens a
// budget per file on the thread that walks it; without one nothing is cut.
inline constexpr size_t kReceiverBudgetPerSourceByte = 64;
inline constexpr size_t kReceiverBudgetBase = size_t{1} << 20;
inline constexpr size_t kCutReceiverBytes = 64;

inline thread_local size_t tl_receiver_budget = SIZE_MAX;

class ReceiverBudgetScope {
 public:
  explicit ReceiverBudgetScope(size_t source_bytes) : previous_(tl_receiver_budget) {
    tl_receiver_budget = kReceiverBudgetBase + source_bytes * kReceiverBudgetPerSourceByte;
  }
  ~ReceiverBudgetScope() { tl_receiver_budget = previous_; }
  ReceiverBudgetScope(const ReceiverBudgetScope&) = delete;
  ReceiverBudgetScope& operator=(const ReceiverBudgetScope&) = delete;

 private:
  size_t previous_;
};

inline std::string_view budgeted_receiver(std::string_view receiver) {
  if (receiver.size() <= kCutReceiverBytes) return receiver;
  size_t& budget = tl_receiver_budget;
  if (receiver.size() <= budget) {
    if (budget != SIZE_MAX) budget -= receiver.size();
    return receiver;
  }
  size_t cut = kCutReceiverBytes;
  while (cut > 0 && (static_cast<unsigned char>(receiver[cut]) & 0xC0) == 0x80) --cut;
  return receiver.substr(0, cut);
}

// Appends a call of `name` on `receiver` (empty for a bare call) made by
// `node`: at its first line and byte.
inline CallSite& push_call(FileFacts& facts, std::string_view name, std::string_view receiver,
                           TSNode node) {
  CallSite& site = facts.calls.emplace_back();
  site.name.assign(name);
  site.receiver.assign(budgeted_receiver(receiver));
  site.site_line = ts_node_start_point(node).row + 1;
  site.site_byte = ts_node_start_byte(node);
  return site;
}

// Appends an import of `target` made by `node`: at its first line and byte,
// without an alias.
inline ImportRecord& push_import(FileFacts& facts, ImportKind kind, std::string_view target, TSNode node) {
  ImportRecord& record = facts.imports.emplace_back();
  record.kind = kind;
  record.target.assign(target);
  record.line = ts_node_start_point(node).row + 1;
  record.byte = ts_node_start_byte(node);
  return record;
}

// Appends a reference to `name` as a value (a function passed, stored or
// registered without being called) by the node `node`, counted at `line`
// (the line of the argument or assignment it stands in, which may come
// before the node's own); `registrar` names the call it was passed to, if any.
inline CallSite& push_value_ref(FileFacts& facts, std::string_view name, std::string_view registrar,
                                uint32_t line, TSNode node) {
  CallSite& site = facts.calls.emplace_back();
  site.name.assign(name);
  site.receiver.assign(kValueRefMarker);
  site.registrar.assign(budgeted_receiver(registrar));
  site.site_line = line;
  site.site_byte = ts_node_start_byte(node);
  return site;
}

}  // namespace vux
