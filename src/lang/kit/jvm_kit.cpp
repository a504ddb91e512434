/*
 * Turns small pieces of a syntax tree or of a written type into plain values, keeping no state
 * between calls. Visibility takes two steps: visibility_words gathers keyword tokens into flags,
 * then pick_visibility ranks them and applies the caller's default. The other functions stand
 * alone, and the names they return are views into the text passed in, so that text must outlive
 * them.
 */
#include "lang/kit/jvm_kit.h"

#include "core/facts.h"
#include "lang/kit/tree_walk.h"

namespace vux {

namespace {

constexpr std::string_view kVisibilityModifier = "visibility_modifier";

void note_word(TSNode token, VisibilityWords& words) {
  if (ts_node_is_named(token)) return;
  std::string_view kind = ts_node_type(token);
  if (kind == "public") words.is_public = true;
  else if (kind == "protected") words.is_protected = true;
  else if (kind == "private") words.is_private = true;
  else if (kind == "internal") words.is_internal = true;
}

}  // namespace

VisibilityWords visibility_words(TSNode modifiers) {
  VisibilityWords words;
  if (ts_node_is_null(modifiers)) return words;
  uint32_t count = ts_node_child_count(modifiers);
  for (uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(modifiers, i);
    if (!ts_node_is_named(child)) {
      note_word(child, words);
    } else if (ts_node_type(child) == kVisibilityModifier) {
      uint32_t inner = ts_node_child_count(child);
      for (uint32_t j = 0; j < inner; ++j) note_word(ts_node_child(child, j), words);
    }
  }
  return words;
}

Visibility pick_visibility(const VisibilityWords& words, Visibility fallback) {
  // The order decides when two keywords are written: `protected internal` and `private protected`
  // both give Protected.
  if (words.is_public) return Visibility::Public;
  if (words.is_protected) return Visibility::Protected;
  if (words.is_private) return Visibility::Private;
  if (words.is_internal) return Visibility::Internal;
  return fallback;
}

std::string_view after_last_dot(std::string_view text) {
  size_t dot = text.rfind('.');
  // A text that ends in a dot gives an empty view.
  return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

void spread_parameter_type(const SignatureReader& reader, const SourceText& text, TSNode node,
                           ParameterFact& parameter) {
  for_each_child(node, [&](TSNode child) {
    // Returning true moves on to the next child; the first one not skipped is taken as the type
    // and ends the walk, so the parameter's name after it cannot overwrite type_text.
    if (!ts_node_is_named(child) || ts_node_is_extra(child) || reader.is(child, "modifiers") ||
        reader.is(child, "annotation") || reader.is(child, "marker_annotation"))
      return true;
    parameter.type_text = collapse_white_space(text.text(child)) + "...";
    return false;
  });
}

std::string_view constructor_name_of(std::string_view type) {
  // Type arguments nest: only a dot outside every bracket parts segments.
  size_t start = 0, end = type.size();
  int depth = 0;
  for (size_t i = 0; i < type.size(); ++i) {
    const char c = type[i];
    if (c == '<' || c == '[') {
      // In `Outer.Base<T>.Inner` the '<' sets end to 10, then the dot at 13 moves start to 14 and
      // end back to 19, leaving `Inner`.
      if (depth++ == 0 && i >= start) end = i;
    } else if ((c == '>' || c == ']') && depth > 0) {
      --depth;
    } else if (depth == 0 && (c == '.' || c == ':')) {
      start = i + 1;
      end = type.size();
    }
  }
  if (end < start) end = start;
  std::string_view name = trim_unicode(type.substr(start, end - start));
  // A nullable type (`Base?`) is called by its plain name.
  while (!name.empty() && name.back() == '?') name.remove_suffix(1);
  // Dropping the '?' of `Base ?` bares a space, hence the second trim.
  return trim_unicode(name);
}

std::optional<uint32_t> listed_arguments(TSNode list, std::string_view source) {
  if (ts_node_is_null(list)) return std::nullopt;
  // The node keeps its count of named children; fetching each child by its
  // index would read the list from its start every time.
  const uint32_t named = ts_node_named_child_count(list);
  const uint32_t start = ts_node_start_byte(list), end = ts_node_end_byte(list);
  // A '/' inside a string or a division only costs the slower count below. The bounds are checked
  // first because substr throws when start lies past the end of the source.
  if (start <= end && end <= source.size() && source.substr(start, end - start).find('/') == std::string_view::npos)
    return named;
  uint32_t count = 0;
  for_each_child(list, [&](TSNode child) {
    if (ts_node_is_named(child) && !ts_node_is_extra(child)) ++count;
    return true;
  });
  return count;
}

}  // namespace vux
