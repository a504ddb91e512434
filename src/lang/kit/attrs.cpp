#include "lang/kit/attrs.h"

#include <algorithm>
#include <array>

#include "core/facts.h"
#include "lang/kit/pass_kinds.h"
#include "lang/kit/tree_walk.h"
#include "lang/node_text.h"

namespace vux {

namespace {

using Kinds = std::span<const std::string_view>;

constexpr std::string_view kBaseFields[] = {"superclass", "interfaces", "bases", "superclasses",
                                            "type"};
constexpr std::string_view kClauseKeywords[] = {"extends", "implements", "public",
                                                "private", "protected", "virtual"};
// Keywords that also separate bases inside one clause text, as in a
// heritage clause read whole: "Base implements I1, I2".
constexpr std::string_view kSeparatingKeywords[] = {"extends", "implements"};
constexpr std::string_view kNeverBaseNames[] = {"class", "where", "object", "Object",
                                                "struct", "extends", "implements"};

constexpr size_t kMaxAttributeBytes = 512;
constexpr size_t kMaxBaseBytes = 128;

bool in(Kinds kinds, std::string_view kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

bool is_attribute(TSNode n) { return plays(n, kAttributeRole); }
bool is_container(TSNode n) { return plays(n, kAttributeHolderRole); }

void push_unique(std::vector<std::string>& out, std::string_view text) {
  if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
}

void push_attribute_children(TSNode container, std::string_view source,
                             std::vector<std::string>& out, bool whole_list_fallback) {
  bool any = false;
  for (TSNode c : ChildLister::list(container, true)) {
    if (!is_attribute(c)) continue;
    any = true;
    push_attribute_text(c, source, out);
  }
  // An attribute list whose parts are no attribute nodes (csharp) counts whole.
  if (!any && whole_list_fallback && plays(container, kAttributeListRole))
    push_attribute_text(container, source, out);
}

void push_own_attributes(TSNode declaration, std::string_view source,
                         std::vector<std::string>& out) {
  for (TSNode c : ChildLister::list(declaration, true)) {
    if (is_container(c)) push_attribute_children(c, source, out, true);
    else if (is_attribute(c)) push_attribute_text(c, source, out);
  }
}

void push_sibling(TSNode sibling, std::string_view source, std::vector<std::string>& out) {
  if (is_attribute(sibling)) push_attribute_text(sibling, source, out);
  else push_attribute_children(sibling, source, out, false);
}

bool is_word_char(char32_t c) { return c == '_' || is_alphanumeric_char(c); }

// True when `text` starts with `word` as a whole word.
bool starts_with_word(std::string_view text, std::string_view word) {
  if (!text.starts_with(word)) return false;
  if (text.size() == word.size()) return true;
  size_t i = word.size();
  return !is_word_char(decode_utf8(text, i));
}

// A '>' that ends an arrow ("->", "=>": a function type among type
// arguments) closes no bracket.
bool closes_bracket(std::string_view text, size_t i) {
  const char c = text[i];
  if (c == ')' || c == ']') return true;
  return c == '>' && !(i > 0 && (text[i - 1] == '-' || text[i - 1] == '='));
}

bool is_base_char(char32_t c) {
  switch (c) {
    case ' ': case ',': case '.': case ':': case '<': case '>': case '[': case '\\': case ']': case '_':
      return true;
    default:
      return is_alphanumeric_char(c);
  }
}

// The characters of a base outside its type arguments must read as a type
// name; inside them any text is taken, so that a wildcard ("? extends T",
// Kotlin's "*"), a nullable C# argument ("int?"), a function type
// ("A => B") or an argument split over lines keeps the base it belongs to.
// A '(' outside the arguments is no type name (a call written as a base).
// A ')' inside the arguments must close a '(' opened there.
bool base_chars_fit(std::string_view part) {
  int depth = 0;
  int parens = 0;
  for (size_t i = 0; i < part.size();) {
    const size_t at = i;
    char32_t c = decode_utf8(part, i);
    if (c == '<' || c == '[') {
      ++depth;
    } else if ((c == '>' || c == ']') && closes_bracket(part, at)) {
      --depth;
    } else if (depth <= 0) {
      if (c == '=' || !is_base_char(c)) return false;
    } else if (c == '(') {
      ++parens;
    } else if (c == ')' && parens-- == 0) {
      return false;
    }
  }
  return true;
}

bool acceptable_base(std::string_view part) {
  if (part.empty() || part.size() > kMaxBaseBytes) return false;
  if (part.front() == '*') return false;
  if (part.substr(0, part.find_first_of("[<")).find(' ') != std::string_view::npos) return false;
  if (in(kNeverBaseNames, part)) return false;
  size_t i = 0;
  char32_t first = decode_utf8(part, i);
  if (!(first == '_' || is_alphabetic_char(first))) return false;
  return base_chars_fit(part);
}

void add_base_part(std::string_view part, std::vector<std::string>& out) {
  part = strip_base_clause_keywords(part);
  // A name qualified from the global namespace (C++'s "::testing::Test")
  // is the same base as the one written without the leading "::".
  if (part.starts_with("::")) part.remove_prefix(2);
  if (acceptable_base(part)) push_unique(out, part);
}

}  // namespace

void push_attribute_text(TSNode node, std::string_view source, std::vector<std::string>& out) {
  std::string_view text = trim_unicode(node_text(source, node));
  if (text.empty() || text.size() > kMaxAttributeBytes) return;
  push_unique(out, text);
}

std::vector<std::string> extract_attributes(TSNode declaration, std::string_view source,
                                            bool preceding_siblings) {
  std::vector<std::string> out;
  push_own_attributes(declaration, source, out);
  if (!preceding_siblings) return out;
  std::vector<TSNode> run;  // nearest first
  for (TSNode s = ts_node_prev_named_sibling(declaration);
       !ts_node_is_null(s) && (is_attribute(s) || is_container(s)); s = ts_node_prev_named_sibling(s))
    run.push_back(s);
  for (auto it = run.rbegin(); it != run.rend(); ++it) push_sibling(*it, source, out);
  return out;
}

std::vector<std::string> extract_attributes(TSNode declaration, std::string_view source,
                                            std::span<const TSNode> before) {
  std::vector<std::string> out;
  push_own_attributes(declaration, source, out);
  size_t start = before.size();
  while (start > 0 && (is_attribute(before[start - 1]) || is_container(before[start - 1]))) --start;
  for (size_t i = start; i < before.size(); ++i) push_sibling(before[i], source, out);
  return out;
}

std::string_view strip_base_clause_keywords(std::string_view text) {
  text = trim_unicode(text);
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (std::string_view word : kClauseKeywords) {
      if (starts_with_word(text, word)) {
        text = trim_unicode_start(text.substr(word.size()));
        stripped = true;
        break;
      }
    }
  }
  return text;
}

void parse_base_clause(std::string_view text, std::vector<std::string>& out) {
  text = trim_unicode(text);
  while (!text.empty() && (text.front() == '(' || text.front() == ':' || text.front() == '<' ||
                           text.front() == '['))
    text.remove_prefix(1);
  text = trim_unicode(text);

  // More closing brackets than opening ones, of any kind.
  auto closes_outnumber_opens = [](std::string_view s) {
    ptrdiff_t balance = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      const char c = s[i];
      if (c == '(' || c == '<' || c == '[') ++balance;
      else if (closes_bracket(s, i)) --balance;
    }
    return balance < 0;
  };
  while (!text.empty() && (text.back() == ')' || text.back() == '>' || text.back() == ']') &&
         closes_outnumber_opens(text)) {
    text.remove_suffix(1);
    text = trim_unicode(text);
  }
  text = strip_base_clause_keywords(text);

  // Split at top-level commas, and at a top-level "extends" or "implements"
  // that follows white space, so that a clause read whole still yields each
  // of its bases.
  int depth = 0;
  size_t part_start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '(' || c == '<' || c == '[') {
      ++depth;
    } else if (closes_bracket(text, i)) {
      --depth;
    } else if (depth <= 0 && c == ',') {
      add_base_part(trim_unicode(text.substr(part_start, i - part_start)), out);
      part_start = i + 1;
    } else if (depth <= 0 && i > part_start && (c == 'e' || c == 'i') &&
               (text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '\n' ||
                text[i - 1] == '\r')) {
      for (std::string_view word : kSeparatingKeywords) {
        if (starts_with_word(text.substr(i), word)) {
          add_base_part(trim_unicode(text.substr(part_start, i - part_start)), out);
          part_start = i + word.size();
          i = part_start - 1;
          break;
        }
      }
    }
  }
  add_base_part(trim_unicode(text.substr(part_start)), out);
}

void parse_base_clause_text(TSNode node, std::string_view source, std::vector<std::string>& out) {
  std::string_view text = node_text(source, node);
  if (text.empty()) return;
  parse_base_clause(text, out);
}

namespace {

// The ids of the base fields in one grammar, looked up once per thread and
// grammar: a lookup by name scans the grammar's field names every time.
const std::array<TSFieldId, std::size(kBaseFields)>& base_field_ids(const TSLanguage* language) {
  thread_local const TSLanguage* cached = nullptr;
  thread_local std::array<TSFieldId, std::size(kBaseFields)> ids{};
  if (language != cached) {
    for (size_t i = 0; i < ids.size(); ++i)
      ids[i] = ts_language_field_id_for_name(language, kBaseFields[i].data(),
                                             static_cast<uint32_t>(kBaseFields[i].size()));
    cached = language;
  }
  return ids;
}

}  // namespace

std::vector<std::string> extract_base_types(TSNode node, std::string_view source) {
  std::vector<std::string> out;
  // A clause read through its field adds nothing when met again among the
  // children (python's bases are both): every base it yields is in already.
  std::array<TSNode, std::size(kBaseFields)> read{};
  size_t read_count = 0;
  for (TSFieldId id : base_field_ids(ts_node_language(node))) {
    if (id == 0) continue;  // the grammar has no such field
    TSNode child = ts_node_child_by_field_id(node, id);
    if (ts_node_is_null(child)) continue;
    parse_base_clause_text(child, source, out);
    read[read_count++] = child;
  }
  auto already_read = [&](TSNode child) {
    for (size_t i = 0; i < read_count; ++i)
      if (ts_node_eq(read[i], child)) return true;
    return false;
  };
  for (TSNode c : ChildLister::list(node, true))
    if (plays(c, kBaseClauseRole) && !already_read(c)) parse_base_clause_text(c, source, out);
  return out;
}

}  // namespace vux
