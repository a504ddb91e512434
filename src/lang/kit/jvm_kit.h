// What the Java, Kotlin and C# walkers read alike: the visibility keywords
// of a declaration's modifiers, the last segment of a dotted name, and the
// test that lets a walk pass over a subtree that cannot hold a record.
//
// Visibility comes from the keyword tokens the grammar puts under the
// `modifiers` node, never from the declaration's words: an annotation with
// arguments ahead of the keywords (`@SuppressWarnings("x") public`) must not
// hide them. Nothing here fails or recurses; a null node reads as no words.
#pragma once

#include <cstddef>
#include <string_view>

#include <tree_sitter/api.h>

#include "core/graph.h"
#include "lang/kit/tree_walk.h"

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
// lies below a node: the kit's `OffsetIndex` and its prune rule over
// single-byte marks. In these grammars every call, creation and
// parameterised declaration holds a '(' and every body a '{' (C# adds '#',
// which opens a preprocessor block that may hold declarations), so a
// subtree whose text holds none of them holds no such node, and the nodes
// that need neither (a local variable, a class without a body) stand only
// under a few container kinds, which the walker never asks about.
class OpeningMarks {
 public:
  OpeningMarks(std::string_view source, std::string_view marks);

  // `own_opening`: the node is of a kind that opens with its own bracket
  // (an argument or parameter list, a parenthesised expression) and holds
  // no bracket-free record directly.
  bool none_below(TSNode node, bool own_opening = false) const {
    return !index_.marks_below(node, size_, own_opening);
  }

 private:
  OffsetIndex index_;
  size_t size_;
};

}  // namespace vux
