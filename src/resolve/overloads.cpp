#include "resolve/overloads.h"

#include <array>
#include <string>

namespace vux {

namespace {

bool is_word_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || c == '_' || c == '$' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skip_blanks(std::string_view s, size_t i) {
  while (i < s.size() && is_blank(s[i])) ++i;
  return i;
}

// The end of the quoted text that starts at `i` (one past its closing
// quote), or `i` + 1 when the quote closes nowhere.
size_t skip_quoted(std::string_view s, size_t i) {
  const char quote = s[i];
  for (size_t j = i + 1; j < s.size(); ++j) {
    if (s[j] == '\\') {
      ++j;
      continue;
    }
    if (s[j] == quote) return j + 1;
  }
  return i + 1;
}

// A character literal ('a', '\n') and not an apostrophe of some other use.
bool opens_char_literal(std::string_view s, size_t i) {
  if (i + 2 < s.size() && s[i + 1] != '\\' && s[i + 2] == '\'') return true;
  return i + 3 < s.size() && s[i + 1] == '\\' && s[i + 3] == '\'';
}

// Past the balanced brackets that open at `i` ('<' or '['), or npos.
size_t skip_type_parameters(std::string_view s, size_t i) {
  const char open = s[i], close = open == '<' ? '>' : ']';
  int depth = 0;
  for (size_t j = i; j < s.size(); ++j) {
    if (s[j] == open) ++depth;
    else if (s[j] == close && --depth == 0) return j + 1;
  }
  return std::string_view::npos;
}

// Where the parameter list after the name opens: the first whole-word
// occurrence of the name followed, past type parameters, by '('.
size_t list_after_name(std::string_view hint, std::string_view name) {
  if (name.empty()) return std::string_view::npos;
  for (size_t from = 0;;) {
    const size_t at = hint.find(name, from);
    if (at == std::string_view::npos) return at;
    from = at + 1;
    const size_t end = at + name.size();
    if ((at > 0 && is_word_byte(hint[at - 1])) || (end < hint.size() && is_word_byte(hint[end]))) continue;
    size_t i = skip_blanks(hint, end);
    if (i < hint.size() && (hint[i] == '<' || hint[i] == '[')) {
      i = skip_type_parameters(hint, i);
      if (i == std::string_view::npos) continue;
      i = skip_blanks(hint, i);
    }
    if (i < hint.size() && hint[i] == '(') return i;
  }
}

bool holds_word(std::string_view text, std::string_view word) {
  for (size_t from = 0;;) {
    const size_t at = text.find(word, from);
    if (at == std::string_view::npos) return false;
    from = at + 1;
    const size_t end = at + word.size();
    if ((at == 0 || !is_word_byte(text[at - 1])) && (end == text.size() || !is_word_byte(text[end]))) return true;
  }
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The bytes a parameter list is read by (quotes, brackets, commas and
// '='); most of a list is none of them.
constexpr std::array<bool, 256> kListMarks = [] {
  std::array<bool, 256> marks{};
  for (unsigned char c : std::string_view("\"'()[]{}<>,=")) marks[c] = true;
  return marks;
}();

// Whether the '=' at `i` gives a default, not a comparison or an arrow.
bool is_default_sign(std::string_view s, size_t i) {
  if (i + 1 < s.size() && (s[i + 1] == '>' || s[i + 1] == '=')) return false;
  if (i > 0 && (s[i - 1] == '=' || s[i - 1] == '!' || s[i - 1] == '<' || s[i - 1] == '>')) return false;
  return true;
}

}  // namespace

std::optional<ParameterCount> parameter_count(const ParameterSyntax& syntax, std::string_view simple_name,
                                              std::string_view signature_hint) {
  const std::string_view hint = signature_hint;
  const size_t open = list_after_name(hint, simple_name);
  if (open == std::string_view::npos) return std::nullopt;
  {
    const size_t first = skip_blanks(hint, open + 1);
    size_t end = first;
    while (end < hint.size() && is_word_byte(hint[end])) ++end;
    const std::string_view word = hint.substr(first, end - first);
    for (std::string_view w : syntax.implicit_lists)
      if (word == w) return std::nullopt;
  }
  ParameterCount count;
  std::string open_brackets;
  size_t piece_start = open + 1;
  size_t default_at = std::string_view::npos;  // in the current piece
  auto close_piece = [&](size_t end) {
    std::string_view piece = hint.substr(piece_start, end - piece_start);
    if (trimmed(piece).empty()) return;
    const std::string_view declared =
        trimmed(default_at == std::string_view::npos ? piece : hint.substr(piece_start, default_at - piece_start));
    const bool variadic = (!syntax.variadic_infix.empty() && declared.find(syntax.variadic_infix) != std::string_view::npos) ||
                          (!syntax.variadic_suffix.empty() && declared.ends_with(syntax.variadic_suffix)) ||
                          (!syntax.variadic_word.empty() && holds_word(declared, syntax.variadic_word));
    if (variadic) {
      count.unbounded = true;
      return;
    }
    ++count.most;
    count.last_has_default = default_at != std::string_view::npos;
    if (!count.last_has_default) ++count.least;
  };
  for (size_t i = open + 1; i < hint.size();) {
    const char c = hint[i];
    if (!kListMarks[static_cast<unsigned char>(c)]) {
      ++i;
      continue;
    }
    if (c == '"' || (c == '\'' && opens_char_literal(hint, i))) {
      i = skip_quoted(hint, i);
      continue;
    }
    switch (c) {
      case '(':
      case '[':
      case '{':
        open_brackets.push_back(c);
        break;
      case '<':
        if (syntax.angle_brackets) open_brackets.push_back(c);
        break;
      case '>':
        if (!open_brackets.empty() && open_brackets.back() == '<' && hint[i - 1] != '-' && hint[i - 1] != '=')
          open_brackets.pop_back();
        break;
      case ')':
      case ']':
      case '}': {
        const char match = c == ')' ? '(' : c == ']' ? '[' : '{';
        // An angle bracket left open was a comparison.
        while (!open_brackets.empty() && open_brackets.back() == '<') open_brackets.pop_back();
        if (open_brackets.empty()) {
          if (c != ')') return std::nullopt;
          close_piece(i);
          return count;
        }
        if (open_brackets.back() == match) open_brackets.pop_back();
        break;
      }
      case ',':
        if (open_brackets.empty()) {
          close_piece(i);
          piece_start = i + 1;
          default_at = std::string_view::npos;
        }
        break;
      case '=':
        if (open_brackets.empty() && default_at == std::string_view::npos && is_default_sign(hint, i)) default_at = i;
        break;
      default:
        break;
    }
    ++i;
  }
  // The list never closes: the hint was cut short at a brace inside it,
  // which only a default value holds (`= {}` lost its '=' with the cut).
  // The parameters read before the cut one are known; a variadic one among
  // them, a cut in the first, or one with no parameter text before it (no
  // brace cut it), tells nothing.
  if (count.unbounded || count.most == 0 || trimmed(hint.substr(piece_start)).empty()) return std::nullopt;
  count.cut_short = true;
  return count;
}

bool may_take(const LanguageSpec& spec, std::optional<uint32_t> arguments, std::string_view simple_name,
              std::string_view signature_hint, bool trailing_block) {
  if (!spec.parameters.counts_arguments || !arguments) return true;
  const std::optional<ParameterCount> count = parameter_count(spec.parameters, simple_name, signature_hint);
  return !count || count->takes(*arguments, trailing_block);
}

bool defaults_written_elsewhere(std::string_view simple_name, std::string_view signature_hint) {
  const std::string_view hint = trim_unicode(signature_hint);
  if (hint.ends_with(';') || simple_name.empty()) return false;
  const size_t open = hint.find('(');
  const std::string_view head = trim_unicode(hint.substr(0, open == std::string_view::npos ? hint.size() : open));
  return head.size() > simple_name.size() + 2 && head.ends_with(simple_name) &&
         head.substr(0, head.size() - simple_name.size()).ends_with("::");
}

bool misses_callers_parameters(const LanguageSpec& spec, const CallSite& site, std::string_view caller_name,
                               std::string_view caller_hint) {
  if (!spec.argument_range || !site.arity || site.name.view() != caller_name) return false;
  const std::optional<ArgumentRange> range = spec.argument_range(caller_hint, caller_name);
  return range && !range->fits(*site.arity);
}

}  // namespace vux
