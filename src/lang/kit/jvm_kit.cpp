#include "lang/kit/jvm_kit.h"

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
  if (words.is_public) return Visibility::Public;
  if (words.is_protected) return Visibility::Protected;
  if (words.is_private) return Visibility::Private;
  if (words.is_internal) return Visibility::Internal;
  return fallback;
}

std::string_view after_last_dot(std::string_view text) {
  size_t dot = text.rfind('.');
  return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

std::optional<uint32_t> listed_arguments(TSNode list) {
  if (ts_node_is_null(list)) return std::nullopt;
  uint32_t count = 0;
  const uint32_t named = ts_node_named_child_count(list);
  for (uint32_t i = 0; i < named; ++i)
    if (!ts_node_is_extra(ts_node_named_child(list, i))) ++count;
  return count;
}

}  // namespace vux
