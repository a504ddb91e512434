// What the Java, Kotlin and C# walkers read alike: the visibility keywords
// of a declaration's modifiers and the last segment of a dotted name.
//
// Visibility comes from the keyword tokens the grammar puts under the
// `modifiers` node, never from the declaration's words: an annotation with
// arguments ahead of the keywords (`@SuppressWarnings("x") public`) must not
// hide them. Nothing here fails or recurses; a null node reads as no words.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <tree_sitter/api.h>

#include "core/graph.h"
#include "lang/kit/signature.h"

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

// The arguments a list of them holds: its named children that are no
// comment (extras). None for a null node. `source` is the file's: where the
// list's text holds no '/', it holds no comment, and its children need no
// look.
std::optional<uint32_t> listed_arguments(TSNode list, std::string_view source);

// The part after the last '.', or the whole text when there is none.
std::string_view after_last_dot(std::string_view text);

// The type of a varargs parameter of the Java grammars (`String... xs`) as
// written: the elements' type and the dots, its modifiers and annotations
// apart. A parameter hook of their signature rules.
void spread_parameter_type(const SignatureReader& reader, const SourceText& text, TSNode node,
                           ParameterFact& parameter);

// The name a constructor of a written type is called by: its last segment
// without type arguments (`Base` of `a.b.Base<T>`, of `Outer.Base<T>.Inner`
// `Inner`, of `global::System.Object` `Object`); empty when the text names
// none.
std::string_view constructor_name_of(std::string_view type);

}  // namespace vux
