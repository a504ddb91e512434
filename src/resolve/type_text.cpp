#include "resolve/type_text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include <array>
#include <cctype>
#include <functional>
#include <vector>

#include "core/facts.h"

namespace vux {

namespace {

// The primitive words of the languages whose type texts reach the type
// code, grouped by length so a look-up compares a handful of words at most.
constexpr std::array<std::string_view, 2> kPrimitive2 = {"u8", "i8"};
constexpr std::array<std::string_view, 12> kPrimitive3 = {"int", "i32", "i64", "u32", "u64", "f32",
                                                          "f64", "str", "u16", "i16", "any", "Int"};
constexpr std::array<std::string_view, 8> kPrimitive4 = {"bool", "void", "char", "byte",
                                                         "long", "Long", "Unit", "Void"};
constexpr std::array<std::string_view, 5> kPrimitive5 = {"short", "float", "usize", "isize", "Float"};
constexpr std::array<std::string_view, 6> kPrimitive6 = {"String", "string", "double",
                                                         "number", "object", "Double"};
constexpr std::array<std::string_view, 3> kPrimitive7 = {"boolean", "Boolean", "Nothing"};

template <size_t N>
bool one_of(std::string_view text, const std::array<std::string_view, N>& words) {
  for (std::string_view w : words)
    if (w == text) return true;
  return false;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view strip_refs_and_pointers(std::string_view s) {
  while (!s.empty() && (s.front() == '&' || s.front() == '*')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '&' || s.back() == '*')) s.remove_suffix(1);
  return s;
}

// Generic arguments nest this deep at most in any real type; past it the
// innermost level looked at stands for its own arguments. Each level scans
// what is left of the text, so without a bound a hostile text nested
// n deep would cost n² steps.
constexpr size_t kMaxGenericLevels = 64;

// The container name of one level: the piece up to its first '<'.
std::optional<std::string_view> container_of(std::string_view piece) {
  std::string_view head = piece.substr(0, piece.find('<'));
  head = strip_refs_and_pointers(trim_unicode(head));
  if (head.empty() || !starts_with_uppercase(head)) return std::nullopt;
  return head;
}

// Characters of a name in the parameter list, in any script.
bool is_name_start(char c) {
  return is_ascii_letter(c) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

// The end (one past the closing bracket) of the group that opens at `at`,
// quoted text passed over; npos when it never closes.
size_t group_end(std::string_view s, size_t at, char open, char close) {
  size_t depth = 0;
  for (size_t i = at; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      for (++i; i < s.size() && s[i] != c; ++i)
        if (s[i] == '\\') ++i;
      if (i >= s.size()) return std::string_view::npos;
    } else if (c == open) {
      ++depth;
    } else if (c == close && depth > 0 && --depth == 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The end of the annotation whose '@' is at `at`: its dotted name, a use-site
// target (`@param:Named`) and the arguments that follow the name at once.
// Once an argument list has run to the end of the text without closing,
// `args_close` turns false and later annotations are read without theirs:
// the search would run to the end again for each of them.
size_t annotation_end(std::string_view s, size_t at, bool& args_close) {
  size_t i = at + 1;
  while (i < s.size()) {
    if (is_name_char(s[i])) {
      ++i;
    } else if ((s[i] == '.' || s[i] == ':') && i + 1 < s.size() && is_name_start(s[i + 1])) {
      ++i;
    } else {
      break;
    }
  }
  if (args_close && i < s.size() && s[i] == '(') {
    if (size_t end = group_end(s, i, '(', ')'); end != std::string_view::npos) return end;
    args_close = false;
  }
  return i;
}

// The hint without its annotations and leading attribute sections, each
// replaced by one blank so that the words around it stay apart.
void strip_annotations(std::string_view hint, std::string& out) {
  out.clear();
  out.reserve(hint.size());
  bool at_start = true;  // before the declaration, or right after '(' or ','
  bool args_close = true;
  // A bracket before this position lies in a group already searched for
  // its end: it is not searched again, so that every byte is searched a
  // bounded number of times, however the brackets nest.
  size_t sections_from = 0;
  size_t i = 0;
  while (i < hint.size()) {
    const char c = hint[i];
    if (c == '@' && i + 1 < hint.size() && is_name_start(hint[i + 1])) {
      out += ' ';
      i = annotation_end(hint, i, args_close);
      continue;
    }
    const size_t open = c == '#' && i + 1 < hint.size() && hint[i + 1] == '[' ? i + 1 : i;
    if (at_start && hint[open] == '[' && open >= sections_from) {
      // An attribute section goes before something: a bracket that ends the
      // parameter (an optional parameter, a pattern) is part of it.
      const size_t end = group_end(hint, open, '[', ']');
      sections_from = end == std::string_view::npos ? hint.size() : end;
      if (end != std::string_view::npos) {
        size_t next = end;
        while (next < hint.size() && is_ascii_white_space(static_cast<unsigned char>(hint[next]))) ++next;
        if (next < hint.size() && (is_name_start(hint[next]) || hint[next] == '[' || hint[next] == '#' ||
                                   hint[next] == '@')) {
          out += ' ';
          i = end;
          continue;
        }
      }
    }
    out += c;
    if (c == '(' || c == ',') at_start = true;
    else if (!is_ascii_white_space(static_cast<unsigned char>(c))) at_start = false;
    ++i;
  }
}

// The name in one word of a parameter: after the markers that may stand
// before it, up to what may stand after it.
std::optional<std::string_view> name_in_word(std::string_view word) {
  const bool declarator = word.starts_with('(');
  while (!word.empty() && (word.front() == '(' || word.front() == '*' || word.front() == '&' ||
                           word.front() == '^' || word.front() == '.'))
    word.remove_prefix(1);
  if (word.empty() || !is_name_start(word.front())) return std::nullopt;
  size_t end = 1;
  while (end < word.size() && is_name_char(word[end])) ++end;
  std::string_view rest = word.substr(end);
  if (rest.empty() || rest == "?" || (rest.starts_with('[') && rest.ends_with(']')) ||
      (declarator && rest.starts_with(')')))
    return word.substr(0, end);
  return std::nullopt;
}

// The first ':' that is not half of a "::".
size_t single_colon(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != ':') continue;
    if (i + 1 < s.size() && s[i + 1] == ':') {
      ++i;
      continue;
    }
    return i;
  }
  return std::string_view::npos;
}

}  // namespace

bool is_primitive_type(std::string_view text) {
  switch (text.size()) {
    case 2: return one_of(text, kPrimitive2);
    case 3: return one_of(text, kPrimitive3);
    case 4: return one_of(text, kPrimitive4);
    case 5: return one_of(text, kPrimitive5);
    case 6: return one_of(text, kPrimitive6);
    case 7: return one_of(text, kPrimitive7);
    default: return false;
  }
}

bool is_identifier(std::string_view text) {
  if (text.empty()) return false;
  if (!is_ascii_letter(text[0]) && text[0] != '_') return false;
  for (char c : text.substr(1))
    if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
  return true;
}

bool starts_with_uppercase(std::string_view text) {
  if (text.empty()) return false;
  size_t i = 0;
  return is_upper_char(decode_utf8(text, i));
}

std::string_view last_split_piece(std::string_view text, std::string_view separator) {
  if (separator.empty()) return text;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start))
    start = at + separator.size();
  return text.substr(start);
}

std::string_view trim_type_text(std::string_view text) { return trim_unicode(text); }

std::optional<std::string_view> unwrap_type_args(std::string_view text) {
  // The rule reads as a recursion into the first generic argument with the
  // container as fallback on the way out; walked as a loop that remembers
  // each level's piece, so deep nesting costs no stack.
  std::vector<std::string_view> pieces;
  std::string_view current = text;
  for (;;) {
    std::string_view piece = last_split_piece(strip_refs_and_pointers(current), "::");
    pieces.push_back(piece);
    if (pieces.size() >= kMaxGenericLevels) break;
    std::optional<std::string_view> arg = first_generic_arg(piece);
    if (!arg) break;
    current = *arg;
  }
  for (size_t i = pieces.size(); i-- > 0;)
    if (auto name = container_of(pieces[i])) return name;
  return std::nullopt;
}

namespace {

// A C-family type without what does not change the class it names: the
// qualifiers and elaborating keywords before it, a leading global scope,
// the references and `const` after it. Its pointers (and array brackets)
// are taken off too and counted in `pointers`.
std::string_view declared_type_core(std::string_view t, size_t& pointers) {
  static constexpr std::array<std::string_view, 7> kLeading = {"const ",  "volatile ", "typename ", "struct ",
                                                                "class ",  "union ",    "enum "};
  pointers = 0;
  for (bool more = true; more;) {
    t = trim_unicode(t);
    more = false;
    for (std::string_view word : kLeading)
      if (t.starts_with(word)) {
        t.remove_prefix(word.size());
        more = true;
      }
  }
  if (t.starts_with("::")) t.remove_prefix(2);
  for (bool more = true; more;) {
    t = trim_unicode(t);
    more = true;
    if (t.ends_with('&')) t.remove_suffix(1);
    else if (t.ends_with('*')) t.remove_suffix(1), ++pointers;
    else if (t.ends_with("[]")) t.remove_suffix(2), ++pointers;
    else if (t.size() > 5 && t.ends_with("const") && !is_name_char(t[t.size() - 6])) t.remove_suffix(5);
    else more = false;
  }
  return t;
}

// The '<' that opens the type arguments a text ends with; npos when it
// does not end with '>' or they never open.
size_t trailing_arguments_open(std::string_view t) {
  if (!t.ends_with('>')) return std::string_view::npos;
  size_t depth = 0;
  for (size_t i = t.size(); i-- > 0;) {
    if (t[i] == '>') {
      ++depth;
    } else if (t[i] == '<' && --depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The type arguments between `open` and the closing '>' at the end, each
// trimmed, as many as `most` (commas inside brackets of any kind belong to
// their argument).
std::vector<std::string_view> type_arguments(std::string_view t, size_t open, size_t most) {
  std::vector<std::string_view> args;
  const std::string_view inner = t.substr(open + 1, t.size() - open - 2);
  int depth = 0;
  size_t from = 0;
  for (size_t i = 0; i <= inner.size() && args.size() < most; ++i) {
    const char c = i < inner.size() ? inner[i] : ',';
    if (c == '<' || c == '(' || c == '[' || c == '{') ++depth;
    else if ((c == '>' || c == ')' || c == ']' || c == '}') && depth > 0) --depth;
    else if (c == ',' && depth == 0) {
      args.push_back(trim_unicode(inner.substr(from, i - from)));
      from = i + 1;
    }
  }
  return args;
}

// The last name of a scoped name, its scopes written outside brackets.
std::string_view after_last_outer_scope(std::string_view t) {
  size_t cut = std::string_view::npos;
  int depth = 0;
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i] == '<') ++depth;
    else if (t[i] == '>' && depth > 0) --depth;
    else if (depth == 0 && t[i] == ':' && t[i + 1] == ':') cut = i++;
  }
  return cut == std::string_view::npos ? t : t.substr(cut + 2);
}

}  // namespace

std::optional<std::string_view> member_call_class(std::string_view declared, bool arrow) {
  std::string_view t = declared;
  for (size_t level = 0; level < kMaxGenericLevels; ++level) {
    size_t pointers = 0;
    t = declared_type_core(t, pointers);
    if (t.empty()) return std::nullopt;
    const size_t open = trailing_arguments_open(t);
    // A type inside an instance (`Box<T>::iterator`) is its own; so is the
    // class a template's argument names (`geom::Sequence` of
    // `std::unique_ptr<geom::Sequence>`), known by its last name as every
    // class is.
    if (open == std::string_view::npos)
      return level == 0 && t.find('<') == std::string_view::npos ? t : after_last_outer_scope(t);
    if (!arrow || pointers > 0) {
      std::string_view name = after_last_outer_scope(trim_unicode(t.substr(0, open)));
      if (name.empty()) return std::nullopt;
      return name;
    }
    // Through the instance's own `operator->`: the object of its argument.
    std::vector<std::string_view> args = type_arguments(t, open, 1);
    if (args.empty() || args[0].empty()) return std::nullopt;
    t = args[0];
    arrow = false;
  }
  return std::nullopt;
}

std::optional<std::string_view> subscript_element(std::string_view declared) {
  size_t pointers = 0;
  const std::string_view t = declared_type_core(declared, pointers);
  const size_t open = trailing_arguments_open(t);
  if (pointers > 0 || open == std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> args = type_arguments(t, open, 2);
  if (args.size() != 1 || args[0].empty()) return std::nullopt;
  return args[0];
}

std::string unicode_lowercase(std::string_view text) {
  // ASCII needs no case map; nearly every name is ASCII.
  bool ascii = true;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) return ascii_lowercase(text);
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  UErrorCode err = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                            nullptr, err);
  if (U_FAILURE(err)) return ascii_lowercase(text);
  return out;
}

std::string lowercase_first_char(std::string_view text) {
  if (text.empty()) return {};
  size_t i = 0;
  decode_utf8(text, i);
  std::string out = unicode_lowercase(text.substr(0, i));
  out.append(text.substr(i));
  return out;
}

namespace {

// Calls visit(word) for every word of `s`, split at white space of any
// script, in order, until it returns false.
template <class Visit>
void for_each_word(std::string_view s, Visit&& visit) {
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    size_t at = i;
    // Signatures are mostly ASCII: a byte below 0x80 is a character of its
    // own, told apart without decoding.
    const auto byte = static_cast<unsigned char>(s[i]);
    bool space;
    if (byte < 0x80) {
      space = is_ascii_white_space(byte);
      ++i;
    } else {
      space = is_white_space_char(decode_utf8(s, i));
    }
    if (space) {
      if (start != std::string_view::npos && !visit(s.substr(start, at - start))) return;
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) visit(s.substr(start));
}

}  // namespace

std::vector<std::string_view> words_of(std::string_view s) {
  std::vector<std::string_view> words;
  words_into(s, words);
  return words;
}

void words_into(std::string_view s, std::vector<std::string_view>& words) {
  words.clear();
  for_each_word(s, [&](std::string_view w) {
    words.push_back(w);
    return true;
  });
}

namespace {

// The end of the type parameters that open at `at` (`<F: FnMut(u8) -> bool>`,
// `[T any]`): all three kinds of bracket counted together, an arrow's '>'
// not; npos when they never close.
size_t type_parameters_end(std::string_view text, size_t at) {
  size_t depth = 0;
  for (size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<' || c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']' || (c == '>' && !(i > 0 && (text[i - 1] == '-' || text[i - 1] == '=')))) {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string_view::npos;
}

// Where the parameter list opens: at the '(' written right after the first
// whole-word `name` and its type parameters, which passes over a list that
// comes before the name (a Go method's receiver, a C++ `operator()`, a
// return type with parentheses); else, the name written otherwise
// (`f <- function(x)`, `Foo::Foo(`) or not at all, at the first '('.
size_t list_open(std::string_view text, std::string_view name) {
  if (!name.empty()) {
    for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
      size_t after = at + name.size();
      if (at > 0 && is_name_char(text[at - 1])) continue;
      if (after < text.size() && is_name_char(text[after])) continue;
      if (after < text.size() && (text[after] == '<' || text[after] == '[')) after = type_parameters_end(text, after);
      if (after < text.size() && text[after] == '(') return after;
      break;
    }
  }
  return text.find('(');
}

}  // namespace

std::optional<std::string_view> parameter_list(std::string_view hint, std::string& storage, std::string_view name) {
  std::string_view text = hint;
  if (hint.find('@') != std::string_view::npos || hint.find('[') != std::string_view::npos) {
    strip_annotations(hint, storage);
    text = storage;
  }
  // A hint may run on past its parameters (an Erlang clause, an R
  // assignment with its body): the list ends where its own parenthesis
  // closes, not at the hint's last one.
  const size_t open = list_open(text, name);
  if (open == std::string_view::npos) return std::nullopt;
  return parenthesized_at(text, open);
}

std::optional<std::string_view> parenthesized_at(std::string_view text, size_t open) {
  size_t depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '(') {
      ++depth;
    } else if (text[i] == ')' && --depth == 0) {
      return text.substr(open + 1, i - open - 1);
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> lasting_parameter_list(std::string_view hint, std::string& scratch,
                                                      std::deque<std::string>& kept, std::string_view name) {
  std::optional<std::string_view> list = parameter_list(hint, scratch, name);
  if (!list) return list;
  const std::less<const char*> before;
  if (before(list->data(), hint.data()) || before(hint.data() + hint.size(), list->data())) {
    // The list lies in the scratch text, which moves to a place of its own.
    const auto offset = static_cast<size_t>(list->data() - scratch.data());
    const std::string_view text = kept.emplace_back(std::move(scratch));
    scratch = std::string();
    list = text.substr(offset, list->size());
  }
  return list;
}

namespace {

// The first word of `s`, or with `last` its last one, as words_of splits
// them; empty when it has none. Keeps no list.
std::string_view edge_word(std::string_view s, bool last) {
  std::string_view found;
  for_each_word(s, [&](std::string_view w) {
    found = w;
    return last;
  });
  return found;
}

}  // namespace

void append_parameter_names(std::string_view list, bool name_first, std::vector<std::string_view>& names) {
  for (size_t start = 0; start <= list.size();) {
    size_t cut = list.find(',', start);
    if (cut == std::string_view::npos) cut = list.size();
    std::string_view piece = list.substr(start, cut - start);
    start = cut + 1;
    piece = trim_unicode(piece.substr(0, piece.find('=')));
    if (piece.empty()) continue;
    std::string_view word;
    if (size_t colon = single_colon(piece); colon != std::string_view::npos) {
      word = edge_word(piece.substr(0, colon), true);
    } else {
      word = edge_word(piece, !name_first);
    }
    if (auto name = name_in_word(word)) names.push_back(*name);
  }
}

std::vector<std::string_view> parameter_names(std::string_view list, bool name_first) {
  std::vector<std::string_view> names;
  append_parameter_names(list, name_first, names);
  return names;
}

std::optional<std::string_view> without_trailing_type_arguments(std::string_view text) {
  if (text.empty() || text.back() != '>') return text;
  int depth = 0;
  size_t i = text.size();
  while (i > 0) {
    const char c = text[--i];
    if (c == '>') ++depth;
    else if (c == '<' && --depth == 0) return text.substr(0, i);
  }
  return std::nullopt;
}

namespace {

// Whether the angle brackets opening at `open` of `head` declare `name`:
// each entry's leading word, its variance or `reified` dropped.
bool brackets_declare(std::string_view head, size_t open, std::string_view name) {
  auto is_name_byte = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || c == '_' || c == '$' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z');
  };
  size_t at = open;
  size_t depth = 0;
  bool entry = true;  // at the start of an entry at the top level
  for (++at, depth = 1; at < head.size() && depth > 0;) {
    const char c = head[at];
    if (c == '<' || c == '(') ++depth;
    else if ((c == '>' && head[at - 1] != '-') || c == ')') --depth;
    else if (c == ',' && depth == 1) entry = true;
    if (!entry || depth != 1 || !is_name_byte(c)) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < head.size() && is_name_byte(head[end])) ++end;
    const std::string_view word = head.substr(at, end - at);
    at = end;
    if (word == "in" || word == "out" || word == "reified") continue;
    // A word with arguments of its own is a type written there
    // (`Serializer<W, PrettyFormatter<'a>>`), no parameter.
    if (word == name && (at == head.size() || head[at] != '<')) return true;
    entry = false;
  }
  return false;
}

}  // namespace

bool declares_type_parameter(std::string_view hint, std::string_view name) {
  const std::string_view head = hint.substr(0, hint.find('('));
  const size_t open = head.find('<');
  return open != std::string_view::npos && brackets_declare(head, open, name);
}

bool names_type_parameter(std::string_view qualified_name, std::string_view signature, std::string_view simple_name,
                          std::string_view name) {
  if (declares_own_type_parameter(signature, simple_name, name)) return true;
  if (qualified_name.find(" as ") != std::string_view::npos) return false;
  const size_t cut = qualified_name.rfind("::");
  if (cut == std::string_view::npos) return false;
  const std::string_view owner = qualified_name.substr(0, cut);
  const size_t open = owner.find('<', owner.rfind("::") == std::string_view::npos ? 0 : owner.rfind("::") + 2);
  return open != std::string_view::npos && brackets_declare(owner, open, name);
}

namespace {

// Where the angle brackets right after a callable's name open in its
// signature, before its parameter list (a bound may hold parentheses of
// its own: `<F: Fn(u8) -> bool, G>`).
size_t own_list_open(std::string_view hint, std::string_view simple_name) {
  if (simple_name.empty()) return std::string_view::npos;
  const size_t parameters = hint.find('(');
  for (size_t at = hint.find(simple_name); at != std::string_view::npos && at < parameters;
       at = hint.find(simple_name, at + 1)) {
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(hint[at - 1])) || hint[at - 1] == '_')) continue;
    size_t open = at + simple_name.size();
    while (open < hint.size() && hint[open] == ' ') ++open;
    if (open < hint.size() && hint[open] == '<') return open;
  }
  return std::string_view::npos;
}

}  // namespace

bool declares_own_type_parameter(std::string_view hint, std::string_view simple_name, std::string_view name) {
  if (name.empty()) return false;
  const size_t open = own_list_open(hint, simple_name);
  return open != std::string_view::npos && brackets_declare(hint, open, name);
}

namespace {

// `text` cut at each `separator` outside every bracket; a `>` of `->`
// closes none.
template <typename F>
void each_entry(std::string_view text, char separator, F&& take) {
  int depth = 0;
  size_t from = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : separator;
    if (c == '<' || c == '(' || c == '[') ++depth;
    else if ((c == '>' && (i == 0 || text[i - 1] != '-')) || c == ')' || c == ']') --depth;
    else if (c == separator && depth <= 0) {
      take(trim_unicode(text.substr(from, i - from)));
      from = i + 1;
    }
  }
}

// The traits of a bound list (`?Sized + Hash + for<'a> Equivalent<K>`), by
// their bare names; lifetimes and `?Sized` are none.
void add_bounds(std::string_view bounds, std::vector<std::string_view>& out) {
  each_entry(bounds, '+', [&](std::string_view piece) {
    if (piece.starts_with("for<"))
      if (const size_t close = piece.find('>'); close != std::string_view::npos) piece = trim_unicode(piece.substr(close + 1));
    if (piece.starts_with("dyn ")) piece = trim_unicode(piece.substr(4));
    if (piece.empty() || piece.front() == '?' || piece.front() == '\'' || piece.front() == '(') return;
    piece = piece.substr(0, std::min(piece.find('<'), piece.find('(')));
    if (const size_t cut = piece.rfind("::"); cut != std::string_view::npos) piece = piece.substr(cut + 2);
    piece = trim_unicode(piece);
    if (!piece.empty() && std::find(out.begin(), out.end(), piece) == out.end()) out.push_back(piece);
  });
}

// The bounds of `name` in one entry (`T: Parse`, `Q: ?Sized + Hash`).
void entry_bounds(std::string_view entry, std::string_view name, std::vector<std::string_view>& out) {
  if (!entry.starts_with(name)) return;
  std::string_view rest = trim_unicode(entry.substr(name.size()));
  if (!rest.starts_with(':') || rest.starts_with("::")) return;
  rest = rest.substr(1);
  // A default after the bounds (`T: Clone = u8`) is none of them.
  add_bounds(rest.substr(0, rest.find('=')), out);
}

}  // namespace

void add_bound_traits(std::string_view bound, std::vector<std::string_view>& out) { add_bounds(bound, out); }

std::vector<std::string_view> type_parameter_bounds(std::string_view hint, std::string_view simple_name,
                                                    std::string_view name) {
  std::vector<std::string_view> out;
  if (name.empty()) return out;
  // A `where` clause is none of the hint: its first `:` ends the hint.
  const size_t open = own_list_open(hint, simple_name);
  if (open == std::string_view::npos) return out;
  // The list runs to its closing bracket.
  int depth = 0;
  size_t close = open;
  for (; close < hint.size(); ++close) {
    if (hint[close] == '<') ++depth;
    else if (hint[close] == '>' && hint[close - 1] != '-' && --depth == 0) break;
  }
  each_entry(hint.substr(open + 1, close - open - 1), ',', [&](std::string_view entry) { entry_bounds(entry, name, out); });
  return out;
}

}  // namespace vux
