// What the Java, Kotlin and C# walkers read alike: the visibility keywords
// of a declaration's modifiers, the last segment of a dotted name, and the
// test that lets a walk pass over a subtree that cannot hold a record.
//
// Visibility comes from the keyword tokens the grammar puts under the
// `modifiers` node, never from the declaration's words: an annotation with
// arguments ahead of the keywords (`@SuppressWarnings("x") public`) must not
// hide them. Nothing here fails or recurses; a null node reads as no words.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "core/graph.h"

namespace vux {

// The visibility keywords written on one declaration.
struct VisibilityWords {
  bool is_public = false;
  bool is_protected = false;
  bool is_private = false;
  bool is_internal = false;
};

// The keywords among the tokens of a `modifiers` node: its own children and
// those of its children (Kotlin wraps each keyword in a `visibility_modifier`).
// Annotations are not looked into, so an annotation argument never counts.
VisibilityWords visibility_words(TSNode modifiers);

// The first of public, protected, private and internal that was written, in
// that order; `fallback` when none was.
Visibility pick_visibility(const VisibilityWords& words, Visibility fallback);

// The part after the last '.', or the whole text when there is none.
std::string_view after_last_dot(std::string_view text);

// Where a file's opening marks stand, and whether the walk may skip what
// lies below a node. In these grammars every call, creation and
// parameterised declaration holds a '(' and every body a '{' (C# adds '#',
// which opens a preprocessor block that may hold declarations), so a
// subtree whose text holds none of them holds no such node, and the nodes
// that need neither (a local variable, a class without a body) stand only
// under a few container kinds, which the walker never asks about. A
// subtree with an error or a missing token proves nothing: tokens may be
// absent or out of place there, so it is always walked.
class OpeningMarks {
 public:
  // `marks`: the mark bytes, each searched for on its own (a few passes of
  // memchr cost less than one pass that tests every byte).
  OpeningMarks(std::string_view source, std::string_view marks);

  // `own_opening`: the node is of a kind that opens with its own bracket
  // (an argument or parameter list, a parenthesised expression) and holds
  // no bracket-free record directly; its first token, when a token, is no
  // part of what lies below, so a mark there proves nothing.
  bool none_below(TSNode node, bool own_opening = false) const {
    if (ts_node_has_error(node)) return false;
    uint32_t begin = ts_node_start_byte(node), end = ts_node_end_byte(node);
    if (own_opening) {
      TSNode first = ts_node_child(node, 0);
      if (!ts_node_is_null(first) && ts_node_child_count(first) == 0) begin = ts_node_end_byte(first);
    }
    auto it = std::lower_bound(at_.begin(), at_.end(), begin);
    return it == at_.end() || *it >= end;
  }

 private:
  std::vector<uint32_t> at_;  // ascending
};

}  // namespace vux
