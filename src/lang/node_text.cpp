/*
 * Turns syntax tree nodes and raw signature text into clean strings that can be stored and
 * compared. The node helpers slice the source by byte range through node_text, which yields an
 * empty view instead of bad bytes, and the owned and trimmed variants copy its result. Another
 * group judges names by language rules, and normalize_signature reduces a declaration to its head
 * on one line with single spaces. SignaturePieces::next then suits such text, as it splits on the
 * space character alone. The one state kept between calls outside objects is a per-thread cache of
 * field ids.
 */
#include "lang/node_text.h"

#include <algorithm>
#include <array>

#include "core/facts.h"
#include "core/ids.h"
#include "core/word_hash.h"

namespace vux {

namespace {

// Sets next to the offset just past the character at i, whether or not it is white space, so
// callers can step on without decoding again. The caller must ensure i < s.size().
bool is_space_at(std::string_view s, size_t i, size_t& next) {
  // Signatures are nearly all ASCII, read here without decoding.
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    next = i + 1;
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
  }
  next = i;
  return is_white_space_char(decode_utf8(s, next));
}

}  // namespace

// The view points into source and lives no longer than that buffer. An empty result can mean an
// empty node, a range outside source or invalid UTF-8.
std::string_view node_text(std::string_view source, TSNode node) {
  uint32_t start = ts_node_start_byte(node), end = ts_node_end_byte(node);
  // Tested before substr, which would throw for a start past the end, and before end - start,
  // which would wrap round if start were larger.
  if (start > end || end > source.size()) return {};
  std::string_view text = source.substr(start, end - start);
  return is_valid_utf8(text) ? text : std::string_view{};
}

std::string node_text_owned(std::string_view source, TSNode node) {
  return std::string(node_text(source, node));
}

std::string node_text_trimmed(std::string_view source, TSNode node) {
  return std::string(trim_unicode(node_text(source, node)));
}

std::string node_text_unquoted(std::string_view source, TSNode node) {
  return std::string(trim_chars(node_text(source, node), "'\""));
}

std::string node_text_trim_dquote(std::string_view source, TSNode node) {
  return std::string(trim_chars(node_text(source, node), "\""));
}

// Single quotes go first and double quotes second, in separate passes, unlike node_text_unquoted,
// which hands over both characters at once.
std::string node_text_trim_quotes(std::string_view source, TSNode node) {
  return std::string(trim_chars(trim_chars(node_text(source, node), "'"), "\""));
}

std::string unknown_name() { return "<unknown>"; }
std::string string_from_str(std::string_view text) { return std::string(text); }

// Tree-sitter rows count from 0, so both get 1 added. The end point lies just past the node, so a
// node ending in a newline reports the following line as its last.
std::pair<uint32_t, uint32_t> node_line_span(TSNode node) {
  return {ts_node_start_point(node).row + 1, ts_node_end_point(node).row + 1};
}

// Looks the field id up once per language and name, then reuses it from a small direct-mapped
// table. Two keys that fall on one slot simply overwrite each other, costing a new lookup but
// never a wrong id.
TSNode child_by_field(TSNode node, std::string_view field) {
  struct Known {
    const TSLanguage* language = nullptr;
    uint8_t size = 0;
    char text[23] = {};
    TSFieldId id = 0;
  };
  const TSLanguage* language = ts_node_language(node);
  // Names over 23 bytes don't fit a slot and bypass the cache; this also keeps the copy below
  // within text.
  if (field.size() > sizeof(Known::text))
    return ts_node_child_by_field_name(node, field.data(), static_cast<uint32_t>(field.size()));
  // One table per thread, so slots are read and rewritten without locking.
  thread_local std::array<Known, 64> known;
  const uint64_t key = word_hash(field, reinterpret_cast<uintptr_t>(language));
  Known& k = known[key % known.size()];
  // The hash only picks the slot; language and full name are compared because different keys can
  // share it. A fresh slot has a null language and so doesn't match.
  if (k.language != language || std::string_view(k.text, k.size) != field) {
    k.language = language;
    k.size = static_cast<uint8_t>(field.size());
    std::copy(field.begin(), field.end(), k.text);
    k.id = ts_language_field_id_for_name(language, field.data(), static_cast<uint32_t>(field.size()));
  }
  return ts_node_child_by_field_id(node, k.id);
}

std::optional<size_t> find_first_path_separator(std::string_view text) {
  size_t p = text.find("::");
  if (p == std::string_view::npos) return std::nullopt;
  return p;
}

// Gives the byte offset of the separator's first colon: 4 for "a::b::c", where
// find_first_path_separator gives 1.
std::optional<size_t> find_last_path_separator(std::string_view text) {
  size_t p = text.rfind("::");
  if (p == std::string_view::npos) return std::nullopt;
  return p;
}

bool starts_uppercase(std::string_view text) {
  if (text.empty()) return false;
  size_t i = 0;
  return is_upper_char(decode_utf8(text, i));
}

// The double underscore test must come first: "__init__" is public, though its leading underscore
// would otherwise make it private, as happens with "__x".
Visibility python_name_visibility(std::string_view name) {
  if (name.size() >= 2 && name.starts_with("__") && name.ends_with("__")) return Visibility::Public;
  if (name.starts_with("_")) return Visibility::Private;
  return Visibility::Public;
}

// For an attribute such as a.b.Foo only the final component, "Foo", is considered. Other node
// kinds, invalid UTF-8 and names failing the upper-case test give nullopt.
std::optional<std::string> python_dotted_name(TSNode node, std::string_view source) {
  std::string_view text;
  auto k = node_kind(node);
  if (k == "identifier") {
    if (!is_valid_utf8(source.substr(ts_node_start_byte(node),
                                     ts_node_end_byte(node) - ts_node_start_byte(node))))
      return std::nullopt;
    text = node_text(source, node);
  } else if (k == "attribute") {
    TSNode attr = child_by_field(node, "attribute");
    if (ts_node_is_null(attr)) return std::nullopt;
    std::string_view raw = source.substr(ts_node_start_byte(attr),
                                         ts_node_end_byte(attr) - ts_node_start_byte(attr));
    if (!is_valid_utf8(raw)) return std::nullopt;
    text = raw;
  } else {
    return std::nullopt;
  }
  if (!starts_upper_after_underscores(text)) return std::nullopt;
  return std::string(text);
}

// The limit of 100 counts bytes, not characters. The first character must be an ASCII lower-case
// letter or underscore, while later ones may be any alphanumeric code point, '!', '?' or '_'.
// "ok?" passes; "_" fails for want of an alphanumeric.
bool elixir_name_valid(std::string_view text) {
  if (text.empty() || text.size() > 100) return false;
  char first = text[0];
  if (!((first >= 'a' && first <= 'z') || first == '_')) return false;
  bool any_alnum = false;
  size_t i = 0;
  while (i < text.size()) {
    char32_t c = decode_utf8(text, i);
    if (is_alphanumeric_char(c)) {
      any_alnum = true;
    } else if (c != '!' && c != '?' && c != '_') {
      return false;
    }
  }
  return any_alnum;
}

std::tuple<std::string, std::string, CallableFactKind> callable_name_and_kind(std::string_view name,
                                                                               CallableFactKind kind) {
  return {std::string(name), std::string(name), kind};
}

std::optional<std::string> smithy_namespace(TSNode root, std::string_view source) {
  // Preorder search, children in order, without recursion.
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  std::optional<std::string> found;
  for (;;) {
    TSNode n = ts_tree_cursor_current_node(&cursor);
    if (node_kind(n) == "namespace_statement") {
      uint32_t count = ts_node_child_count(n);
      for (uint32_t i = 0; i < count; ++i) {
        TSNode c = ts_node_child(n, i);
        // The named test matters because a keyword token can have the same kind string as the rule
        // node; only the named node carries the wanted text.
        if (ts_node_is_named(c) && node_kind(c) == "namespace") {
          found = node_text_owned(source, c);
          break;
        }
      }
      if (found) break;
    }
    if (ts_tree_cursor_goto_first_child(&cursor)) continue;
    bool moved = false;
    // Climbs until some ancestor has a next sibling. Failing to reach a parent means the root is
    // done, which ends the search.
    while (!moved) {
      if (ts_tree_cursor_goto_next_sibling(&cursor)) moved = true;
      else if (!ts_tree_cursor_goto_parent(&cursor)) break;
    }
    if (!moved) break;
  }
  // The cursor owns heap memory, so every way out of the loop must break to here rather than
  // return.
  ts_tree_cursor_delete(&cursor);
  return found;
}

bool is_cpp_primitive_type(std::string_view w) {
  static constexpr std::array<std::string_view, 16> kPrimitive = {
      "void", "char", "bool", "short", "int", "long", "float", "double",
      "signed", "unsigned", "auto", "size_t", "wchar_t", "char8_t", "char16_t", "char32_t"};
  for (auto p : kPrimitive)
    if (p == w) return true;
  return false;
}

// Empty pieces from repeated spaces are skipped. A primitive element type is dropped from an array
// piece, so "int[4]" yields "[4]" while "Foo[4]" stays whole. Once the last piece is taken, done_
// makes further calls return nullopt.
std::optional<std::string_view> SignaturePieces::next() {
  while (!done_) {
    size_t sp = rest_.find(' ');
    std::string_view piece = rest_.substr(0, sp);
    if (sp == std::string_view::npos) {
      done_ = true;
      rest_ = {};
    } else {
      rest_.remove_prefix(sp + 1);
    }
    if (piece.empty()) continue;
    size_t c = piece.find('[');
    if (c != std::string_view::npos && c > 0 && is_cpp_primitive_type(piece.substr(0, c)))
      return piece.substr(c);
    return piece;
  }
  return std::nullopt;
}

std::string normalize_signature(std::string_view text) {
  // 1. The cut position. Most bytes of a signature are none of the few
  // that step 1 acts on; a table passes over them.
  static constexpr std::array<bool, 256> kActs = [] {
    std::array<bool, 256> acts{};
    for (char c : std::string_view("(<[)>]{:")) acts[static_cast<unsigned char>(c)] = true;
    return acts;
  }();
  size_t cut = text.size();
  int depth = 0;
  size_t opens = 0, closes = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!kActs[static_cast<unsigned char>(c)]) continue;
    if (c == '(' || c == '<' || c == '[') {
      ++depth;
      if (c == '(') ++opens;
    } else if (c == ')' || c == '>' || c == ']') {
      // Depth stops at zero so that the '>' of an "->" outside brackets can't push it negative and
      // hide a later '{' or ':'.
      if (depth > 0) --depth;
      if (c == ')') ++closes;
    } else if (c == '{' && depth == 0) {
      cut = i;
      break;
    } else if (c == ':' && depth == 0 && i > 0) {
      std::string_view after = text.substr(i + 1);
      bool candidate = false;
      if (after.starts_with("\n") || after.starts_with("\r\n")) {
        candidate = true;
      } else if (!after.empty()) {
        size_t j = 0, next;
        bool any_space = false;
        while (j < after.size() && is_space_at(after, j, next)) {
          any_space = true;
          j = next;
        }
        // Space must follow the colon and then something other than a colon, so the "::" in
        // "Foo::Foo(int a) : a_(a)" is passed over.
        candidate = any_space && j < after.size() && after[j] != ':';
      }
      // A colon ends the head only after a complete parameter list. In the example above, opens
      // and closes are both 1 at the lone colon, leaving "Foo::Foo(int a)".
      if (candidate && opens > 0 && opens == closes) {
        cut = i;
        break;
      }
    }
  }
  // 2. Collapse white space runs: each word is copied whole.
  std::string_view head = text.substr(0, cut);
  std::string out;
  out.reserve(head.size());
  const char* bytes = head.data();
  const size_t size = head.size();
  size_t i = 0;
  while (i < size) {
    size_t next;
    if (is_space_at(head, i, next)) {
      i = next;
      continue;
    }
    size_t start = i;
    i = next;
    while (i < size) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c < 0x80) {
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) break;
        ++i;
      } else if (is_space_at(head, i, next)) {
        break;
      } else {
        i = next;
      }
    }
    if (!out.empty()) out += ' ';
    out.append(bytes + start, i - start);
  }
  // 3. Trailing '{', then ':', then '='.
  for (char t : {'{', ':', '='})
    while (!out.empty() && out.back() == t) out.pop_back();
  // 4. Trim; the runs were collapsed already, so the text is nearly always
  // kept as it is.
  std::string_view trimmed = trim_unicode(out);
  if (trimmed.size() == out.size()) return out;
  return std::string(trimmed);
}

}  // namespace vux
