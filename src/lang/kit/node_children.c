// The children of a node, listed in one pass over the runtime's own arrays
// of subtrees.
//
// The runtime's public API fetches a child by its number, restarting from
// the first child each time, so listing n children costs n(n+1)/2 steps,
// and its cursor pays a stack push, a pop and a fresh iterator for every
// step. Walkers list children at nearly every node; this file lists them
// as the runtime's own child iterator meets them, a step per child. It is
// compiled against the runtime's private headers (the version pinned in
// deps/grammars.tsv) and repeats its iterator step by step: what it hands
// out is, node for node, what fetching children 0 .. count-1 by number
// hands out (a unit test holds it to that on trees of every grammar).
#include "lang/kit/node_children.h"

#include "language.h"
#include "subtree.h"
#include "tree.h"

// Hidden nodes (a repetition, a rule whose name starts with '_') are
// descended into in place; repetitions are kept balanced by the runtime, so
// a few levels suffice. Past this depth a level falls back to fetching its
// children by number, which is slow but exact.
#define VUX_HIDDEN_DEPTH 48

// One node whose children are being read: the one asked about, or a hidden
// node inside it. The level being read lives in locals; the ones it was
// entered from wait here.
typedef struct {
  const Subtree *children;
  uint32_t child_count, child_index, structural_index;
  const TSSymbol *alias_sequence;
  Length position;  // where the next child's padding starts
  uint32_t quota;   // what the level still owes the list
} Level;

static inline TSNode null_node(void) {
  TSNode node = {{0, 0, 0, 0}, NULL, NULL};
  return node;
}

uint32_t vux_node_children(TSNode node, bool named_only, uint32_t count, TSNode *out) {
  if (count == 0 || node.id == NULL) return 0;
  const TSTree *tree = node.tree;
  const TSLanguage *language = tree->language;
  Subtree self = *(const Subtree *)node.id;
  uint32_t written = 0;
  if (ts_subtree_child_count(self) == 0) {
    for (; written < count; ++written) out[written] = null_node();
    return count;
  }

  Level stack[VUX_HIDDEN_DEPTH];
  uint32_t depth = 0;
  const Subtree *children = ts_subtree_children(self);
  uint32_t child_count = self.ptr->child_count, child_index = 0, structural_index = 0;
  const TSSymbol *alias_sequence = ts_language_alias_sequence(language, self.ptr->production_id);
  Length position = {node.context[0], {node.context[1], node.context[2]}};
  uint32_t quota = count;

  for (;;) {
    if (quota == 0 || child_index == child_count) {
      // A level that ran out of children before its count: fetching by
      // number answers a null node there.
      for (; quota > 0; --quota) out[written++] = null_node();
      if (depth == 0) break;
      const Level *up = &stack[--depth];
      children = up->children;
      child_count = up->child_count;
      child_index = up->child_index;
      structural_index = up->structural_index;
      alias_sequence = up->alias_sequence;
      position = up->position;
      quota = up->quota;
      continue;
    }
    Subtree child = children[child_index];
    TSSymbol alias = 0;
    if (!ts_subtree_extra(child)) {
      if (alias_sequence) alias = alias_sequence[structural_index];
      ++structural_index;
    }
    if (child_index > 0) position = length_add(position, ts_subtree_padding(child));
    Length start = position;
    position = length_add(position, ts_subtree_size(child));
    ++child_index;

    // Whether the runtime counts the child itself or descends into it.
    bool relevant;
    if (!named_only) {
      relevant = alias || ts_subtree_visible(child);
    } else if (alias) {
      relevant = ts_language_symbol_metadata(language, alias).named;
    } else {
      relevant = ts_subtree_visible(child) && ts_subtree_named(child);
    }
    TSNode child_node = {{start.bytes, start.extent.row, start.extent.column, alias},
                         &children[child_index - 1], tree};
    if (relevant) {
      out[written++] = child_node;
      --quota;
      continue;
    }
    if (ts_subtree_child_count(child) == 0) continue;
    uint32_t inner = named_only ? child.ptr->named_child_count : child.ptr->visible_child_count;
    if (inner == 0) continue;
    uint32_t take = inner < quota ? inner : quota;
    quota -= take;
    if (depth == VUX_HIDDEN_DEPTH) {
      for (uint32_t i = 0; i < take; ++i)
        out[written++] = named_only ? ts_node_named_child(child_node, i) : ts_node_child(child_node, i);
      continue;
    }
    Level *up = &stack[depth++];
    up->children = children;
    up->child_count = child_count;
    up->child_index = child_index;
    up->structural_index = structural_index;
    up->alias_sequence = alias_sequence;
    up->position = position;
    up->quota = quota;
    children = ts_subtree_children(child);
    child_count = child.ptr->child_count;
    child_index = 0;
    structural_index = 0;
    alias_sequence = ts_language_alias_sequence(language, child.ptr->production_id);
    position = start;
    quota = take;
  }
  return written;
}
