#include "resolve/type_hints.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <deque>
#include <unordered_set>

#include "core/names.h"
#include "core/profile.h"
#include "core/text_table.h"
#include "core/word_hash.h"
#include "lang/language.h"
#include "resolve/class_paths.h"
#include "resolve/cross_file_index.h"
#include "resolve/intra_file_rules.h"
#include "resolve/type_text.h"

namespace vux {

namespace {

constexpr std::string_view kSelfPrefix = "self.";

// A type names a class only when short chains end; these bound every walk
// over macros, member chains and aliases.
constexpr uint32_t kMaxChainDepth = 8;
constexpr uint32_t kMaxAliasSteps = 8;
// A class names few bases; a list past this many is read no further.
constexpr size_t kMaxBasesPerClass = 64;

// The bare-call table of the return-type guess is built once a file has
// asked this many times; before that a scan of the sites is cheaper.
constexpr uint32_t kScanCandidates = 8;

std::string_view trim(std::string_view s) { return trim_unicode(s); }

std::string_view cut_at_any(std::string_view s, std::string_view stops) {
  size_t at = s.find_first_of(stops);
  return at == std::string_view::npos ? s : s.substr(0, at);
}

// The first place of `pattern` (a few bytes) in `s`: each place of its
// first byte found with memchr, the rest compared there. Every callable's
// hint is searched this way, twice.
template <size_t N>
size_t find_short(std::string_view s, const char (&pattern)[N]) {
  constexpr size_t n = N - 1;
  static_assert(n >= 1);
  if (s.size() < n) return std::string_view::npos;
  const char* const begin = s.data();
  const char* const last = begin + (s.size() - n);  // the last place the pattern can start
  for (const char* p = begin; p <= last;) {
    const void* hit = std::memchr(p, pattern[0], static_cast<size_t>(last - p) + 1);
    if (hit == nullptr) break;
    const char* at = static_cast<const char*>(hit);
    if (std::memcmp(at + 1, pattern + 1, n - 1) == 0) return static_cast<size_t>(at - begin);
    p = at + 1;
  }
  return std::string_view::npos;
}

std::string_view drop_leading(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  return s;
}

std::string_view drop_leading_mut(std::string_view s) {
  while (s.starts_with("mut ")) s.remove_prefix(4);
  return s;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// contains(s, "::") || contains(s, "."), in one pass over a text that is
// mostly a short receiver.
bool has_scope_or_dot(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '.') return true;
    if (s[i] == ':' && i + 1 < s.size() && s[i + 1] == ':') return true;
  }
  return false;
}

// Splits at every occurrence of the separator, left to right.
std::vector<std::string_view> split_all(std::string_view s, std::string_view separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t at = s.find(separator); at != std::string_view::npos; at = s.find(separator, start)) {
    pieces.push_back(s.substr(start, at - start));
    start = at + separator.size();
  }
  pieces.push_back(s.substr(start));
  return pieces;
}

bool is_lowercase_start(std::string_view s) {
  if (s.empty()) return false;
  size_t i = 0;
  char32_t c = decode_utf8(s, i);
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

// Identifier in the wider sense alias targets allow: letters of any script.
bool is_unicode_identifier(std::string_view s) {
  if (s.empty()) return false;
  size_t i = 0;
  char32_t first = decode_utf8(s, i);
  if (first != '_' && !is_alphabetic_char(first)) return false;
  while (i < s.size()) {
    char32_t c = decode_utf8(s, i);
    if (c != '_' && !is_alphanumeric_char(c)) return false;
  }
  return true;
}

template <class V>
const V* find_in(const TypeTable<V>& table, std::string_view key) {
  auto it = table.find(key);
  return it == table.end() ? nullptr : &it->second;
}

const std::string* field_type(const FieldsByOwner& fields, std::string_view owner, std::string_view field) {
  const TypeTable<std::string>* of_owner = find_in(fields, owner);
  return of_owner ? find_in(*of_owner, field) : nullptr;
}

// Walks the pieces after the head of a member chain over the field types;
// with `bases`, a class's fields include those of its bases.
std::optional<std::string> follow_fields(std::string current, const std::vector<std::string_view>& pieces,
                                         const FieldsByOwner& fields, const BasesByClass* bases = nullptr) {
  for (size_t i = 1; i < pieces.size(); ++i) {
    std::string_view piece = trim(pieces[i]);
    if (!is_identifier(piece)) return std::nullopt;
    const std::string* next = member_field_type(fields, bases, current, piece);
    if (!next) return std::nullopt;
    current = *next;
  }
  if (!starts_with_uppercase(current)) return std::nullopt;
  return current;
}

}  // namespace

// --- Indexes over all files ---

std::optional<std::string_view> return_type_of_hint(std::string_view hint) {
  auto accept = [](std::string_view candidate) { return !candidate.empty() && starts_with_uppercase(candidate); };
  std::optional<std::string_view> candidate;
  if (size_t arrow = find_short(hint, "->"); arrow != std::string_view::npos) {
    std::string_view t = trim(hint.substr(arrow + 2));
    t = trim(drop_leading_mut(drop_leading(t, '&')));
    t = trim(cut_at_any(t, ",<{ "));
    if (accept(t)) candidate = t;
  }
  if (!candidate) {
    if (size_t colon = find_short(hint, "): "); colon != std::string_view::npos) {
      std::string_view t = trim(cut_at_any(trim(hint.substr(colon + 3)), "<?{ "));
      if (accept(t)) candidate = t;
    }
  }
  if (!candidate) {
    size_t close = hint.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view t = drop_leading(trim(hint.substr(close + 1)), '*');
    t = trim(cut_at_any(t, " {,"));
    if (!accept(t)) return std::nullopt;
    candidate = t;
  }
  if (is_primitive_type(*candidate)) return std::nullopt;
  return candidate;
}

ReturnTypeIndex collect_type_hints(const std::vector<FileFacts>& files,
                                   const std::function<void(size_t, const std::function<void(size_t)>&)>& loop) {
  // The files in chunks side by side, each keeping the first hint of every
  // name it meets; the chunks are then filed in order, so the first hint of
  // a name over all files wins, as in one pass.
  constexpr size_t kFilesPerChunk = 16;
  const size_t chunks = (files.size() + kFilesPerChunk - 1) / kFilesPerChunk;
  std::vector<std::vector<std::pair<std::string_view, std::string_view>>> found(chunks);
  loop(chunks, [&](size_t k) {
    TextTable<bool, WordHash> seen;
    const size_t end = std::min(files.size(), (k + 1) * kFilesPerChunk);
    for (size_t f = k * kFilesPerChunk; f < end; ++f)
      for (const CallableFact& callable : files[f].callables) {
        if (seen.contains(callable.simple_name)) continue;
        if (auto type = return_type_of_hint(callable.signature_hint)) {
          seen.try_emplace(callable.simple_name, true);
          found[k].emplace_back(callable.simple_name, *type);
        }
      }
  });
  ReturnTypeIndex index;
  for (const auto& chunk : found)
    for (const auto& [name, type] : chunk)
      if (!index.contains(name)) index.emplace(name, type);
  return index;
}

std::pair<TypeTable<std::vector<ReturnTypePair>>, bool> group_by_return_type(const ReturnTypeIndex& index) {
  TypeTable<std::vector<ReturnTypePair>> grouped;
  for (const auto& [name, type] : index) grouped[unicode_lowercase(type)].push_back({name, type});
  // The index holds one entry per name, so the order by name is total.
  for (auto& [key, list] : grouped)
    if (list.size() > 1)
      std::sort(list.begin(), list.end(),
                [](const ReturnTypePair& a, const ReturnTypePair& b) { return a.name < b.name; });
  return {std::move(grouped), index.empty()};
}

FieldsByOwner index_field_types(const std::vector<FileFacts>& files) {
  FieldsByOwner fields;
  for (const FileFacts& file : files)
    for (const FieldTypeRecord& record : file.field_types)
      fields[record.owner].try_emplace(record.field, record.type_text);
  return fields;
}

TypeTable<bool> index_lowercase_classes(const std::vector<FileFacts>& files) {
  TypeTable<bool> classes;
  auto add = [&](std::string_view cls) {
    if (!cls.empty() && !starts_with_uppercase(cls) && !is_primitive_type(cls) && is_identifier(cls))
      classes.try_emplace(std::string(cls), true);
  };
  for (const FileFacts& file : files) {
    if (!spec_or_default(file.language).types.declarator_types) continue;
    for (const CallableFact& c : file.callables)
      if (intra::is_member_kind(c.kind))
        if (const std::optional<std::string_view> owner = owner_of(c.qualified_name)) add(class_key(*owner));
    for (const FieldTypeRecord& record : file.field_types) add(class_key(record.owner));
  }
  return classes;
}

BasesByClass index_class_bases(const std::vector<FileFacts>& files) {
  BasesByClass bases;
  for (const FileFacts& file : files) {
    if (!spec_or_default(file.language).types.class_scope_lookup) continue;
    // A class's methods repeat its bases one after another.
    const std::vector<std::string>* last = nullptr;
    for (const CallableFact& c : file.callables) {
      if (c.owner_bases.empty() || (last && *last == c.owner_bases)) continue;
      last = &c.owner_bases;
      const std::optional<std::string_view> owner = owner_of(c.qualified_name);
      const std::string_view cls = owner ? class_key(*owner) : std::string_view();
      if (cls.empty()) continue;
      std::vector<std::string>& known = bases[std::string(cls)];
      for (const std::string& b : c.owner_bases) {
        if (known.size() >= kMaxBasesPerClass) break;
        const std::string_view key = class_key(b);
        if (!key.empty() && key != cls && std::find(known.begin(), known.end(), key) == known.end())
          known.emplace_back(key);
      }
    }
  }
  return bases;
}

const std::string* member_field_type(const FieldsByOwner& fields, const BasesByClass* bases, std::string_view cls,
                                     std::string_view field) {
  if (const std::string* own = field_type(fields, cls, field)) return own;
  if (!bases || bases->empty()) return nullptr;
  // Nearest bases first; a class met twice (a diamond, a cycle) is read
  // once. Hierarchies are small: the classes met are kept in a list until
  // they are many.
  std::vector<std::string_view> seen{cls}, level{cls}, next;
  std::unordered_set<std::string_view> seen_many;
  auto first_visit = [&](std::string_view c) {
    if (!seen_many.empty()) return seen_many.insert(c).second;
    if (std::find(seen.begin(), seen.end(), c) != seen.end()) return false;
    seen.push_back(c);
    if (seen.size() > 16) seen_many.insert(seen.begin(), seen.end());
    return true;
  };
  for (uint32_t depth = 1; depth < kMaxChainDepth && !level.empty(); ++depth) {
    next.clear();
    for (std::string_view c : level) {
      const std::vector<std::string>* of = find_in(*bases, c);
      if (!of) continue;
      for (const std::string& b : *of) {
        if (!first_visit(b)) continue;
        if (const std::string* t = field_type(fields, b, field)) return t;
        next.push_back(b);
      }
    }
    level.swap(next);
  }
  return nullptr;
}

MacroExpansions index_macro_aliases(const std::vector<FileFacts>& files) {
  MacroExpansions expansions;
  for (const FileFacts& file : files)
    for (const MacroAlias& alias : file.macro_aliases) expansions.try_emplace(alias.name, alias.expansion);
  return expansions;
}

TypeTable<std::string> resolve_macro_types(const MacroExpansions& expansions, const FieldsByOwner& fields) {
  TypeTable<std::string> types;
  for (const auto& [name, expansion] : expansions)
    if (auto type = resolve_type_chain(name, expansions, fields, 0)) types.emplace(name, std::move(*type));
  return types;
}

std::optional<std::string> resolve_type_chain(std::string_view text, const MacroExpansions& expansions,
                                              const FieldsByOwner& fields, uint32_t depth) {
  // Recursion only enters the head of a chain, one level deeper each time,
  // so it is at most kMaxChainDepth calls deep.
  if (depth >= kMaxChainDepth) return std::nullopt;
  std::string_view t = trim(text);
  if (t.empty()) return std::nullopt;
  for (const std::string* expansion = find_in(expansions, t); expansion; expansion = find_in(expansions, t)) {
    if (++depth >= kMaxChainDepth) return std::nullopt;
    t = trim(*expansion);
    if (t.empty()) return std::nullopt;
  }

  std::string_view separator;
  if (contains(t, "->")) separator = "->";
  else if (contains(t, ".") && !contains(t, "::")) separator = ".";
  if (!separator.empty()) {
    std::vector<std::string_view> pieces = split_all(t, separator);
    std::optional<std::string> head = resolve_type_chain(trim(pieces[0]), expansions, fields, depth + 1);
    if (!head) return std::nullopt;
    return follow_fields(std::move(*head), pieces, fields);
  }

  size_t sep = t.rfind("::");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string_view member = trim(t.substr(sep + 2));
  std::string_view owner = trim(last_split_piece(t.substr(0, sep), "::"));
  if (!is_identifier(owner) || !is_identifier(member)) return std::nullopt;
  const std::string* type = field_type(fields, owner, member);
  if (!type || !starts_with_uppercase(*type)) return std::nullopt;
  return *type;
}

TypeTable<std::string> index_type_aliases(const std::vector<FileFacts>& files) {
  static constexpr std::array<std::string_view, 6> kSkipped = {"enum", "const", "class",
                                                               "struct", "volatile", "typename"};
  TypeTable<std::string> direct;
  for (const FileFacts& file : files) {
    if (!spec_or_default(file.language).types.declarator_types) continue;
    for (const TypeAlias& alias : file.type_aliases) {
      std::string_view target = std::string_view(alias.target).substr(0, alias.target.find('<'));
      std::vector<std::string_view> words = words_of(target);
      std::string_view word;
      for (size_t i = words.size(); i-- > 0;) {
        if (std::find(kSkipped.begin(), kSkipped.end(), words[i]) == kSkipped.end()) {
          word = words[i];
          break;
        }
      }
      if (word.empty()) continue;
      while (!word.empty() && (word.back() == '*' || word.back() == '&')) word.remove_suffix(1);
      std::string_view cleaned = trim(last_split_piece(word, "::"));
      if (cleaned.empty() || !is_unicode_identifier(cleaned)) continue;
      if (is_primitive_type(cleaned) || is_lowercase_start(cleaned)) continue;
      direct.try_emplace(alias.alias, std::string(cleaned));
    }
  }

  // Chains are followed in the direct map, so no entry depends on the
  // order the aliases were met; a cycle stops at its start or after the
  // step bound.
  TypeTable<std::string> targets;
  for (const auto& [alias, first] : direct) {
    const std::string* v = &first;
    for (uint32_t steps = 0; steps < kMaxAliasSteps; ++steps) {
      const std::string* next = find_in(direct, *v);
      if (!next || *next == alias) break;
      v = next;
    }
    if (*v != alias) targets.emplace(alias, *v);
  }
  return targets;
}

// --- Per-file tables ---

uint32_t innermost_callable(const std::vector<CallableFact>& callables, uint32_t position) {
  uint32_t best = kNoEnclosing;
  for (size_t i = 0; i < callables.size(); ++i) {
    const CallableFact& c = callables[i];
    if (c.start_byte > position || position >= c.end_byte) continue;
    if (best == kNoEnclosing ||
        c.end_byte - c.start_byte < callables[best].end_byte - callables[best].start_byte)
      best = static_cast<uint32_t>(i);
  }
  return best;
}

namespace {

// Calls produce(name, type) for every typed parameter the list declares,
// in order; both view the list.
template <class Produce>
void for_each_param_declaration(std::string_view list, bool is_cpp, Produce&& produce) {
  static constexpr std::array<std::string_view, 15> kCppQualifiers = {
      "var",    "val",    "final",   "const",   "signed",   "static",   "extern",  "inline",
      "mutable", "virtual", "volatile", "unsigned", "register", "typename", "explicit"};
  std::vector<std::string_view> words;
  // Parameters end at commas outside brackets: Map<K, V> m is one.
  auto next_comma = [&](size_t from) {
    int depth = 0;
    for (size_t i = from; i < list.size(); ++i) {
      const char c = list[i];
      if (c == '<' || c == '(' || c == '[' || c == '{') ++depth;
      else if ((c == '>' && (i == 0 || list[i - 1] != '-')) || c == ')' || c == ']' || c == '}') depth = std::max(depth - 1, 0);
      else if (c == ',' && depth == 0) return i;
    }
    return std::string_view::npos;
  };
  for (size_t from = 0, next = 0; from != std::string_view::npos; from = next) {
    const size_t comma = next_comma(from);
    next = comma == std::string_view::npos ? comma : comma + 1;
    std::string_view piece = trim(list.substr(from, comma == std::string_view::npos ? comma : comma - from));
    if (piece.empty()) continue;

    // `name: Type`; a C++ colon is a scope's (`util::Builder& b`).
    if (size_t colon = is_cpp ? std::string_view::npos : piece.find(':'); colon != std::string_view::npos) {
      std::string_view name = trim(drop_leading_mut(trim(piece.substr(0, colon))));
      if (size_t blank = name.rfind(' '); blank != std::string_view::npos) name = name.substr(blank + 1);
      std::string_view type = trim(piece.substr(colon + 1));
      type = drop_leading(drop_leading_mut(drop_leading(type, '&')), '*');
      type = trim(cut_at_any(trim(type), ",<[)"));
      if (!name.empty() && !type.empty() && !is_primitive_type(type)) {
        produce(name, type);
        continue;
      }
    }

    if (is_cpp) {
      int depth = 0;
      size_t cut = piece.size();
      for (size_t i = 0; i < piece.size(); ++i) {
        char c = piece[i];
        if (c == '(' || c == '<' || c == '[') ++depth;
        else if (c == ')' || c == '>' || c == ']') --depth;
        else if (c == '=' && depth == 0) {
          cut = i;
          break;
        }
      }
      words_into(trim(piece.substr(0, cut)), words);
      size_t w = 0;
      while (w < words.size() &&
             std::find(kCppQualifiers.begin(), kCppQualifiers.end(), words[w]) != kCppQualifiers.end())
        ++w;
      if (w + 1 >= words.size()) continue;
      std::string_view name = words.back();
      while (!name.empty() && (name.front() == '&' || name.front() == '*')) name.remove_prefix(1);
      while (!name.empty() && (name.back() == '&' || name.back() == '*')) name.remove_suffix(1);
      if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
          }))
        continue;
      // The type as written runs from its first word up to the name, the
      // declarator's pointers and references with it (`std::vector<Node*> *v`).
      const size_t type_start = static_cast<size_t>(words[w].data() - piece.data());
      const size_t name_start = static_cast<size_t>(name.data() - piece.data());
      const std::string_view written = trim(piece.substr(type_start, name_start - type_start));
      std::optional<std::string_view> type = unwrap_type_args(words[w]);
      // An instance of a template, or a type that names no class, is given
      // as written: what a call on it reaches depends on how it is called
      // (see member_call_class), and a declared variable is no class its
      // name resembles.
      if (!type || written.find('<') != std::string_view::npos) type = written;
      const std::optional<std::string_view> core = member_call_class(*type, false);
      if (!core || is_primitive_type(*core)) continue;
      produce(name, *type);
      continue;
    }

    words_into(piece, words);
    // The modifiers go first; the name is the last word, since a generic
    // type written with blanks (`final Future<V, A> f`) spans several words.
    size_t first = 0;
    while (first < words.size() &&
           (words[first] == "var" || words[first] == "val" || words[first] == "final" || words[first] == "const"))
      ++first;
    if (words.size() < first + 2) continue;
    std::string_view type_word = words[first], name = words.back();
    type_word = type_word.substr(0, std::min(type_word.find('<'), type_word.size()));
    if (type_word.empty() || !starts_with_uppercase(type_word) || is_primitive_type(type_word)) continue;
    produce(name, type_word);
  }
}

}  // namespace

std::vector<ParamDeclaration> param_declarations(const CallableFact& callable, bool is_cpp) {
  std::vector<ParamDeclaration> out;
  std::string storage;
  const std::optional<std::string_view> list = parameter_list(callable.signature_hint, storage, callable.simple_name);
  if (!list) return out;
  for_each_param_declaration(*list, is_cpp, [&](std::string_view name, std::string_view type) {
    out.push_back({std::string(name), callable.start_byte, std::string(type)});
  });
  return out;
}

PositionNameTable build_param_types(const std::vector<CallableFact>& callables, bool is_cpp) {
  PositionNameTable types;
  for (const CallableFact& callable : callables)
    for (ParamDeclaration& d : param_declarations(callable, is_cpp))
      types.insert_or_assign(PositionNameKey{d.callable_start, std::move(d.name)}, std::move(d.type_text));
  return types;
}

TypeTable<std::string> build_class_names(const std::vector<CallableFact>& callables) {
  std::vector<std::string_view> segments;
  auto add_piece = [&](std::string_view piece) {
    if (piece.empty()) return;
    const auto first = static_cast<unsigned char>(piece.front());
    if (first < 0x80 ? first >= 'A' && first <= 'Z' : starts_with_uppercase(piece)) segments.push_back(piece);
  };
  auto add_pieces = [&](std::string_view q) {
    size_t start = 0;
    for (size_t i = 0; i <= q.size(); ++i) {
      if (i < q.size() && q[i] != ':' && q[i] != '.') continue;
      add_piece(q.substr(start, i - start));
      start = i + 1;
    }
  };
  // The pieces are those cut at every ':' and '.': those of the part before
  // the last such byte and the one after it. A class's methods share the
  // first part, so it is cut up only when it changes (the set is what
  // counts), and the last piece is found from the end.
  std::string_view last_qualifier;
  bool any_qualifier = false;
  for (const CallableFact& callable : callables) {
    const std::string_view q = callable.qualified_name;
    size_t cut = q.size();
    while (cut > 0 && q[cut - 1] != ':' && q[cut - 1] != '.') --cut;
    add_piece(q.substr(cut));
    if (cut == 0) continue;
    const std::string_view qualifier = q.substr(0, cut - 1);
    if (!any_qualifier || qualifier != last_qualifier) {
      add_pieces(qualifier);
      last_qualifier = qualifier;
      any_qualifier = true;
    }
  }
  std::sort(segments.begin(), segments.end());
  segments.erase(std::unique(segments.begin(), segments.end()), segments.end());
  TypeTable<std::string> names;
  for (std::string_view segment : segments) {
    names.insert_or_assign(lowercase_first_char(segment), std::string(segment));
    names.insert_or_assign(unicode_lowercase(segment), std::string(segment));
  }
  return names;
}

BindingTables build_binding_tables(const std::vector<TypeBinding>& bindings) {
  BindingTables tables;
  for (const TypeBinding& b : bindings) {
    if (b.name.starts_with(kSelfPrefix))
      tables.self_binding_types.insert_or_assign(PositionNameKey{b.byte, b.name}, b.type_text);
    else
      tables.binding_types.insert_or_assign(b.name, b.type_text);
  }
  return tables;
}

TypeBindingLookup::TypeBindingLookup(const FileFacts& facts) : facts_(facts) {
  // The callables' spans merged into disjoint runs answer "inside any
  // callable" by one binary search.
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  for (const CallableFact& c : facts.callables)
    if (c.start_byte < c.end_byte) runs.emplace_back(c.start_byte, c.end_byte);
  std::sort(runs.begin(), runs.end());
  std::vector<std::pair<uint32_t, uint32_t>> merged;
  for (const auto& run : runs) {
    if (!merged.empty() && run.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, run.second);
    else
      merged.push_back(run);
  }
  auto inside_any = [&](uint32_t p) {
    auto it = std::upper_bound(merged.begin(), merged.end(), p,
                               [](uint32_t v, const std::pair<uint32_t, uint32_t>& r) { return v < r.first; });
    return it != merged.begin() && p < std::prev(it)->second;
  };
  for (const TypeBinding& b : facts.type_bindings) {
    all_[b.name].push_back({b.byte, &b.type_text});
    if (!inside_any(b.byte)) top_level_[b.name].push_back({b.byte, &b.type_text});
  }
  auto by_position = [](const Entry& a, const Entry& b) { return a.position < b.position; };
  for (auto& [name, list] : all_) std::stable_sort(list.begin(), list.end(), by_position);
  for (auto& [name, list] : top_level_) std::stable_sort(list.begin(), list.end(), by_position);
}

namespace {

// The last entry at or before the position has the greatest position,
// and is the later binding among equal ones.
template <class Entry>
const Entry* last_at_or_before(const TypeTable<std::vector<Entry>>& table, std::string_view name, uint32_t position) {
  const std::vector<Entry>* list = find_in(table, name);
  if (!list) return nullptr;
  auto it = std::upper_bound(list->begin(), list->end(), position,
                             [](uint32_t p, const Entry& e) { return p < e.position; });
  return it == list->begin() ? nullptr : &*std::prev(it);
}

}  // namespace

std::optional<std::string_view> TypeBindingLookup::find_local(uint32_t position, std::string_view name,
                                                              uint32_t enclosing) const {
  // Every binding between the enclosing callable's start and the position
  // lies inside its span, since the position does.
  if (enclosing >= facts_.callables.size()) return std::nullopt;
  const Entry* local = last_at_or_before(all_, name, position);
  if (local && local->position >= facts_.callables[enclosing].start_byte) return *local->type_text;
  return std::nullopt;
}

std::optional<std::string_view> TypeBindingLookup::find_outside(std::string_view name) const {
  const std::vector<Entry>* list = find_in(top_level_, name);
  if (!list || list->empty()) return std::nullopt;
  return *list->back().type_text;
}

std::optional<std::string_view> TypeBindingLookup::find_in_scope(uint32_t position, std::string_view name,
                                                                 uint32_t enclosing) const {
  if (auto local = find_local(position, name, enclosing)) return local;
  return find_outside(name);
}

std::optional<std::string_view> TypeBindingLookup::find_top_level(uint32_t position, std::string_view name) const {
  if (const Entry* top = last_at_or_before(top_level_, name, position)) return *top->type_text;
  return std::nullopt;
}

std::optional<std::string_view> TypeBindingLookup::find(uint32_t position, std::string_view name,
                                                        uint32_t enclosing) const {
  if (auto local = find_local(position, name, enclosing)) return local;
  return find_top_level(position, name);
}

ScopedBindingLookup::ScopedBindingLookup(const FileFacts& facts, std::string_view prefix) : facts_(facts) {
  if (prefix.empty()) return;
  std::vector<std::pair<std::string_view, Entry>> entries;
  for (const TypeBinding& b : facts.type_bindings)
    if (b.name.size() > prefix.size() && std::string_view(b.name).starts_with(prefix))
      entries.push_back({std::string_view(b.name).substr(prefix.size()), Entry{b.byte, kNoEnclosing, &b.type_text}});
  if (entries.empty()) return;
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.second.position < b.second.position; });

  // One sweep over the callables by start, outer before inner among equal
  // starts, keeps the callables open at each point on a stack (spans nest
  // or lie apart): its top is the innermost one, as innermost_callable
  // gives it (the earlier of two equal spans).
  const std::vector<CallableFact>& callables = facts.callables;
  std::vector<uint32_t> order(callables.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const CallableFact &x = callables[a], &y = callables[b];
    if (x.start_byte != y.start_byte) return x.start_byte < y.start_byte;
    if (x.end_byte != y.end_byte) return x.end_byte > y.end_byte;
    return a > b;
  });
  parent_.assign(callables.size(), kNoEnclosing);
  std::vector<uint32_t> open;
  auto close_before = [&](uint32_t at) {
    while (!open.empty() && callables[open.back()].end_byte <= at) open.pop_back();
  };
  size_t next = 0;
  auto open_up_to = [&](uint32_t at) {
    for (; next < order.size() && callables[order[next]].start_byte <= at; ++next) {
      const uint32_t c = order[next];
      close_before(callables[c].start_byte);
      parent_[c] = open.empty() ? kNoEnclosing : open.back();
      if (callables[c].start_byte < callables[c].end_byte) open.push_back(c);
    }
  };
  for (auto& [name, entry] : entries) {
    open_up_to(entry.position);
    close_before(entry.position);
    entry.callable = open.empty() ? kNoEnclosing : open.back();
    by_name_[std::string(name)].push_back(entry);
  }
  open_up_to(UINT32_MAX);
}

// Whether a site in one callable sees the bindings of another: its own,
// and those of the callables around it as far as closures reach.
bool ScopedBindingLookup::sees(uint32_t site_callable, uint32_t binding_callable) const {
  uint32_t c = site_callable;
  for (size_t depth = 0; depth < 64; ++depth) {
    if (c == binding_callable) return true;
    if (c >= parent_.size() || !intra::is_closure_kind(facts_.callables[c].kind)) return false;
    c = parent_[c];
  }
  return false;
}

std::optional<std::string_view> ScopedBindingLookup::find(uint32_t position, std::string_view name,
                                                          uint32_t enclosing) const {
  const std::vector<Entry>* list = find_in(by_name_, name);
  if (!list) return std::nullopt;
  auto it = std::upper_bound(list->begin(), list->end(), position,
                             [](uint32_t p, const Entry& e) { return p < e.position; });
  // Back from the position, past the bindings of callables the site does
  // not see; a few looks are enough for the ways source nests functions.
  constexpr size_t kLooks = 16;
  for (size_t k = 0; k < kLooks && it != list->begin(); ++k) {
    --it;
    if (sees(enclosing, it->callable)) return *it->type_text;
  }
  return std::nullopt;
}

TypeTable<uint32_t> build_first_site_by_name(const std::vector<CallSite>& calls) {
  TypeTable<uint32_t> first;
  for (const CallSite& site : calls) {
    if (!site.receiver.empty()) continue;
    auto [it, fresh] = first.try_emplace(std::string(site.name.view()), site.site_byte);
    if (!fresh) it->second = std::min(it->second, site.site_byte);
  }
  return first;
}

// --- Propagation ---

namespace {

// Whether a receiver is a fixed text: compared in line, since every site's
// receiver is tested here.
bool is_text(std::string_view r, std::string_view text) {
  return r.size() == text.size() && std::memcmp(r.data(), text.data(), text.size()) == 0;
}

bool starts_with_text(std::string_view r, std::string_view prefix) {
  return r.size() >= prefix.size() && std::memcmp(r.data(), prefix.data(), prefix.size()) == 0;
}

// The type of a receiver written ((Type) value) or ((Type<A, B>) value):
// the last segment of a class type (an upper-case first letter), without
// its type arguments. Arrays, primitives and anything else give nothing.
std::optional<std::string_view> cast_type(std::string_view r) {
  if (r.size() < 6 || !r.starts_with("((") || r.back() != ')') return std::nullopt;
  // The first parenthesis closes at the end: ((A) a) + ((B) b) is no cast.
  int depth = 0;
  for (size_t i = 0; i + 1 < r.size(); ++i) {
    depth += r[i] == '(' ? 1 : r[i] == ')' ? -1 : 0;
    if (depth == 0) return std::nullopt;
  }
  const std::string_view inner = r.substr(2);
  size_t close = 0;
  int angles = 0;
  for (; close < inner.size(); ++close) {
    const char c = inner[close];
    if (c == '<') ++angles;
    else if (c == '>') --angles;
    else if (c == ')' && angles == 0) break;
    else if (c == '(' || c == '[' || angles < 0) return std::nullopt;
  }
  if (close >= inner.size() || trim(inner.substr(close + 1, inner.size() - close - 2)).empty()) return std::nullopt;
  std::string_view type = trim(inner.substr(0, close));
  type = type.substr(0, std::min(type.find('<'), type.size()));
  type = trim(type);
  if (size_t dot = type.rfind('.'); dot != std::string_view::npos) type.remove_prefix(dot + 1);
  if (type.empty() || !starts_with_uppercase(type)) return std::nullopt;
  for (char c : type)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80))
      return std::nullopt;
  return type;
}

// The object itself, its class, or its base class: none of them is a
// variable whose type could be found, and a super call is answered by the
// super rule of cross-file resolution, which needs the receiver as written.
bool skipped_receiver(std::string_view r) {
  return r.empty() || is_self_or_super_word(r) || is_text(r, kValueRefMarker);
}

// With timing on, a file's per-site spans and counts are summed here and
// added to the process-wide slots once the file is done: every worker
// adding to the same few slots at every site made them the most contended
// cache lines of the pass, and the pass itself slower to measure than to
// run. The totals are those the sites would have added one by one.
class SiteTally {
 public:
  enum Span : size_t { kEnclosingDef, kStrategy4, kSpans };
  enum Count : size_t { kEnclosingSteps, kS4Entered, kS4Steps, kCounts };

  SiteTally() : on_(phase_timing_enabled.load(std::memory_order_relaxed)) {}

  uint64_t start() const { return on_ ? monotonic_ns() : 0; }
  void end(Span k, uint64_t start_ns) {
    if (!on_) return;
    const uint64_t now = monotonic_ns();
    spans_[k].ns += now >= start_ns ? now - start_ns : 0;
    ++spans_[k].count;
  }
  void count(Count k, uint64_t n) {
    if (!on_) return;
    counts_[k].n += n;
    counts_[k].touched = true;
  }

  void flush(const TypeCounterNames& names) {
    if (!on_) return;
    static constexpr std::array<std::string_view, kSpans> kSpanNames = {"types::enclosing-def", "types::strategy4"};
    for (size_t k = 0; k < kSpans; ++k) {
      if (spans_[k].count == 0) continue;
      PhaseSlot& slot = default_phase_slot(kSpanNames[k]);
      slot.total_ns.fetch_add(spans_[k].ns);
      slot.count.fetch_add(spans_[k].count);
    }
    const std::array<std::string_view, kCounts> count_names = {names.enclosing_steps, names.s4_entered,
                                                               names.s4_steps};
    for (size_t k = 0; k < kCounts; ++k)
      if (counts_[k].touched) phase_count(count_names[k], counts_[k].n);
  }

 private:
  bool on_;
  struct {
    uint64_t ns = 0, count = 0;
  } spans_[kSpans];
  struct {
    uint64_t n = 0;
    bool touched = false;
  } counts_[kCounts];
};

// One file's propagation pass. The tables are built when a site first
// needs them: most files have few receivers worth typing.
class Propagation {
 public:
  Propagation(FileFacts& file, const TypeHintIndexes& indexes, const std::vector<uint32_t>* enclosing)
      : file_(file),
        ix_(indexes),
        given_enclosing_(enclosing),
        spec_(spec_or_default(file.language)),
        declarator_types_(spec_.types.declarator_types),
        macro_receivers_(spec_.types.macro_receivers),
        class_scope_(spec_.types.class_scope_lookup),
        marks_typed_values_(!spec_.types.default_imports.empty()),
        marks_local_reach_(spec_.local_definitions == LocalDefinitions::NamedCalls),
        crate_paths_(spec_.crate_module_paths),
        counters_(spec_.type_counters) {}

  void run() {
    phase_count(counters_.refs, file_.calls.size());
    phase_count(counters_.defs, file_.callables.size());
    PhaseSpan pass = phase_span("types::pass3");
    std::vector<std::pair<size_t, std::string>> found;
    for (size_t i = 0; i < file_.calls.size(); ++i)
      if (auto t = type_of(i)) found.emplace_back(i, std::move(*t));
    for (auto& [i, t] : found) {
      CallSite& site = file_.calls[i];
      if (declarator_types_)
        if (const std::string* target = find_in(ix_.alias_targets, t)) t = *target;
      if (site.receiver.view() != t) site.typed_receiver = true;
      if (declarator_types_ && site.receiver.view() != t)
        file_.propagated_types.push_back({std::string(site.name.view()), site.site_byte,
                                          std::string(site.receiver.view())});
      // Where library types are read, a value typed here is marked as one
      // (its receiver is a type now): the mark alone, no text.
      else if ((marks_typed_values_ || marks_local_reach_) && site.receiver.view() != t)
        file_.propagated_types.push_back({std::string(site.name.view()), site.site_byte, {}});
      // A value of a type parameter where it is written (`less: F` in `fn
      // f<F: Less>`, a field `read: R` in `Deserializer<R>::peek`) is of
      // whatever type the callable is given: its receiver is marked as one,
      // where callables are named with the parameters of the type they are
      // written for and paths reach their traits' methods.
      if (crate_paths_ && site.receiver.view() != t)
        if (const uint32_t e = enclosing_of(i); e != kNoEnclosing) {
          const CallableFact& c = file_.callables[e];
          site.type_parameter_receiver = names_type_parameter(c.qualified_name, c.signature_hint, c.simple_name, t);
        }
      site.receiver = t;
    }
    tally_.flush(counters_);
  }

 private:
  std::optional<std::string> type_of(size_t i) {
    const CallSite& site = file_.calls[i];
    const std::string_view r = site.receiver.view();
    if (skipped_receiver(r)) return std::nullopt;
    if (spec_.types.cast_receivers)
      if (auto t = cast_type(r)) return std::string(*t);
    if (declarator_types_ && (contains(r, "->") || contains(r, "."))) return member_chain(i, r);
    if (starts_with_text(r, kSelfPrefix)) {
      uint32_t enclosing = enclosing_of(i);
      if (enclosing == kNoEnclosing) return std::nullopt;
      const BindingTables& b = bindings();
      auto it = b.self_binding_types.find(PositionNameView{file_.callables[enclosing].start_byte, r});
      if (it == b.self_binding_types.end()) return std::nullopt;
      return it->second;
    }
    // Macros and aliases come from C and C++ sources only; a receiver of
    // another language that happens to share a typedef's name is no alias.
    if (macro_receivers_) {
      if (const std::string* t = find_in(ix_.macro_types, r)) return *t;
      if (const std::string* t = find_in(ix_.alias_targets, r)) return *t;
    }
    if (auto made = constructed_class(spec_, r)) return std::string(*made);
    if (starts_with_uppercase(r)) {
      // A type's name, unless the file declares a variable of that name
      // (a constant: static final Var AFTER_THIS = ...).
      if (declarator_types_) return std::nullopt;
      if (has_scope_or_dot(r)) return field_chain(i, r);
      if (auto bound = binding_lookup().find_in_scope(site.site_byte, r, enclosing_of(i))) return std::string(*bound);
      return std::nullopt;
    }
    if (has_scope_or_dot(r)) {
      // A walker may bind a member path as written (a field as this.core).
      if (declarator_types_) return std::nullopt;
      if (const std::string* t = find_in(bindings().binding_types, r)) return *t;
      return field_chain(i, r);
    }

    // Counted as the scan of the callables that the per-file sweep
    // replaces, so the figure stays comparable across versions.
    tally_.count(SiteTally::kEnclosingSteps, file_.callables.size());
    const uint64_t enclosing_start = tally_.start();
    const uint32_t enclosing = enclosing_of(i);
    tally_.end(SiteTally::kEnclosingDef, enclosing_start);
    // A value a test narrowed where the site stands (`if (x is T)`) is of
    // that type there, whatever it was declared as: the receiver is left as
    // written, for resolution to read through the narrowing (and, where the
    // narrowed type has no such method, an extension's, as any value).
    if (narrowed(site.site_byte, r)) return std::nullopt;
    // A scoped binding in force shadows the parameter and every other
    // binding of the name.
    if (auto t = scoped_type(site.site_byte, r, enclosing, site.name.view())) return std::string(*t);
    if (enclosing != kNoEnclosing)
      if (auto t = param_type(enclosing, r)) return declarator_types_ ? called_class(*t, site) : std::string(*t);
    if (auto t = own_receiver_type(site.site_byte, r, enclosing)) return std::string(*t);

    if (declarator_types_) {
      if (auto t = declared_in_scope(site.site_byte, r, enclosing)) return called_class(*t, site);
      if (auto t = subscripted_element(site.site_byte, r, enclosing)) return called_class(*t, site);
    } else if (auto bound = binding_lookup().find_in_scope(site.site_byte, r, enclosing_of(i))) {
      return std::string(*bound);
    } else if (const std::string* t = find_in(bindings().binding_types, r)) {
      return *t;
    }

    if (!ix_.no_return_types)
      if (auto t = return_type_guess(site)) return t;

    if (const std::string* t = find_in(class_names(), r)) return *t;
    return std::nullopt;
  }

  // The named type a method's own receiver declares (`c` of `func (c
  // *Cmd) Run()`), through a pointer, in the method and the closures
  // written in it, where no local of the name hides it. Only a receiver of
  // the type the method is named under: an extension's (`this Shape s` in a
  // static class) may call the extensions of its type, which a call typed
  // by it would not reach. None for a generic or qualified type (its
  // methods are named apart) or a receiver that writes no type.
  std::optional<std::string_view> own_receiver_type(uint32_t position, std::string_view name, uint32_t enclosing) {
    if (!receivers_built_) {
      receivers_built_ = true;
      for (const CallableFact& c : file_.callables) {
        if (c.signature.parameters.empty()) continue;
        const ParameterFact& p = c.signature.parameters.front();
        if (p.kind != ParameterKind::Receiver || p.name.empty()) continue;
        std::string_view type = trim(p.type_text);
        while (type.starts_with('*')) type = trim(type.substr(1));
        if (!is_identifier(type)) continue;
        const std::optional<std::string_view> owner = owner_of(c.qualified_name);
        if (!owner || last_segment(*owner) != type) continue;
        receivers_.push_back(OwnReceiver{c.start_byte, c.end_byte, p.name, type});
      }
      std::stable_sort(receivers_.begin(), receivers_.end(),
                       [](const OwnReceiver& a, const OwnReceiver& b) { return a.start < b.start; });
    }
    if (receivers_.empty()) return std::nullopt;
    // Methods hold no methods: the last to start at or before the position
    // is the only one that may hold it.
    auto it = std::upper_bound(receivers_.begin(), receivers_.end(), position,
                               [](uint32_t p, const OwnReceiver& e) { return p < e.start; });
    if (it == receivers_.begin()) return std::nullopt;
    --it;
    if (position >= it->end || it->name != name) return std::nullopt;
    if (binding_lookup().find_local(position, name, enclosing)) return std::nullopt;
    // A local of the receiver's name where the site stands is another value.
    for (const ScopedName& s : file_.scoped_names)
      if (s.kind == ScopedName::Kind::Value && s.name == name && s.start_byte <= position && position < s.end_byte)
        return std::nullopt;
    return it->type;
  }

  // Whether the walker bound a value of `name` with a type over a span
  // holding `position` (a narrowing test's body).
  bool narrowed(uint32_t position, std::string_view name) {
    if (!narrowed_built_) {
      narrowed_built_ = true;
      for (const ScopedName& s : file_.scoped_names)
        if (s.kind == ScopedName::Kind::Value && !s.target.empty() && s.start_byte < s.end_byte)
          narrowed_.push_back(Narrowed{s.name, s.start_byte, s.end_byte});
      std::sort(narrowed_.begin(), narrowed_.end(), [](const Narrowed& a, const Narrowed& b) {
        return a.name != b.name ? a.name < b.name : a.start < b.start;
      });
    }
    if (narrowed_.empty()) return false;
    auto it = std::upper_bound(narrowed_.begin(), narrowed_.end(), std::pair(name, position),
                               [](const std::pair<std::string_view, uint32_t>& key, const Narrowed& e) {
                                 return key.first != e.name ? key.first < e.name : key.second < e.start;
                               });
    // Spans of one name nest or lie apart: the latest start at or before
    // the position that still holds it is the innermost. A few looks back
    // are enough for the ways source nests tests.
    constexpr size_t kLooks = 16;
    for (size_t k = 0; k < kLooks && it != narrowed_.begin(); ++k) {
      --it;
      if (it->name != name) break;
      if (it->start <= position && position < it->end) return true;
    }
    return false;
  }

  // The class a call reaches on a value declared of type `declared`, as the
  // call is written (see member_call_class); none where that names no class
  // of the run's kind (a library's template, a type written in lower case
  // that no class of the run is named).
  // A receiver whose declaration says so is left as written: its name is
  // no hint at its class then.
  std::optional<std::string> called_class(std::string_view declared, const CallSite& site) const {
    const std::optional<std::string_view> cls = member_call_class(declared, site.access == MemberAccess::Arrow);
    if (!cls || !(starts_with_uppercase(*cls) || find_in(ix_.lowercase_classes, *cls))) return std::nullopt;
    return std::string(*cls);
  }

  // What `name[index]` is, for a variable in scope declared as an instance
  // of a template of one argument (`kids[i]` of `std::vector<Node*> kids`).
  std::optional<std::string_view> subscripted_element(uint32_t position, std::string_view r, uint32_t enclosing) {
    const size_t open = r.find('[');
    if (open == std::string_view::npos || !r.ends_with(']') || r.find(']') != r.size() - 1) return std::nullopt;
    const std::string_view head = trim(r.substr(0, open));
    if (!is_identifier(head)) return std::nullopt;
    std::optional<std::string_view> declared = enclosing != kNoEnclosing ? param_type(enclosing, head) : std::nullopt;
    if (!declared) declared = declared_in_scope(position, head, enclosing);
    if (!declared) return std::nullopt;
    return subscript_element(*declared);
  }

  // A declarator language's variable in scope at the position: a local of
  // the callable around it, else (where names are looked up in the class)
  // a field of the callable's class or of a base, else a variable declared
  // outside every callable before it.
  std::optional<std::string_view> declared_in_scope(uint32_t position, std::string_view name, uint32_t enclosing) {
    if (auto local = binding_lookup().find_local(position, name, enclosing)) return local;
    if (class_scope_) {
      // The class by its scopes first: classes of one name nest in many
      // (every table's `accelerator_t`), each with fields of its own.
      if (const std::string* t = scoped_field_type(enclosing, name)) return *t;
      if (std::optional<std::string_view> cls = enclosing_class(enclosing))
        if (const std::string* t = member_field_type(ix_.fields_by_owner, &ix_.bases_by_class, *cls, name))
          return *t;
    }
    return binding_lookup().find_top_level(position, name);
  }

  // The declared type of a field of the class of the callable at
  // `enclosing`, that class named with the scopes around it as the walker
  // keys it (`::OT::SVG::accelerator_t`); null when it declares none.
  const std::string* scoped_field_type(uint32_t enclosing, std::string_view field) {
    if (enclosing == kNoEnclosing) return nullptr;
    const auto split = split_last_segment(file_.callables[enclosing].qualified_name);
    if (!split || split->first.find("::") == std::string_view::npos || split->first.find('<') != std::string_view::npos)
      return nullptr;
    scoped_owner_.assign("::");
    scoped_owner_.append(split->first.starts_with("::") ? split->first.substr(2) : split->first);
    const std::string* type = field_type(ix_.fields_by_owner, scoped_owner_, field);
    // The type as the class's scopes write it (`impl::SolverImpl`) may name
    // its class by a path the bare reading shortens: only one that reads as
    // a class of the run answers here.
    if (!type) return nullptr;
    const std::optional<std::string_view> cls = member_call_class(*type, false);
    if (!cls || !(starts_with_uppercase(*cls) || find_in(ix_.lowercase_classes, *cls))) return nullptr;
    return type;
  }
  std::string scoped_owner_;

  // The class of the callable at `enclosing`, its type arguments dropped.
  std::optional<std::string_view> enclosing_class(uint32_t enclosing) const {
    if (enclosing == kNoEnclosing) return std::nullopt;
    std::optional<std::string_view> owner = owner_of(file_.callables[enclosing].qualified_name);
    if (!owner) return std::nullopt;
    std::string_view bare = strip_type_args(*owner);
    if (bare.empty()) return std::nullopt;
    return bare;
  }

  // a.b.c typed through the declared types of fields, from a head typed as
  // a parameter, a variable, this, or a class of the project whose static
  // field the chain reads (Config.INSTANCE.load()).
  std::optional<std::string> field_chain(size_t i, std::string_view r) {
    if (ix_.fields_by_owner.empty() || contains(r, "::") || contains(r, "->")) return std::nullopt;
    std::vector<std::string_view> pieces = split_all(r, ".");
    if (pieces.size() < 2) return std::nullopt;
    const std::string_view head = trim(pieces[0]);
    if (!is_identifier(head)) return std::nullopt;
    const uint32_t enclosing = enclosing_of(i);
    std::string base;
    if (head == "this") {
      std::optional<std::string_view> own = enclosing_class(enclosing);
      if (!own) return std::nullopt;
      base = last_segment(*own);
    } else if (auto scoped = scoped_type(file_.calls[i].site_byte, head, enclosing, {})) {
      base = *scoped;
    } else if (auto p = enclosing != kNoEnclosing ? param_type(enclosing, head) : std::nullopt) {
      base = *p;
    } else if (auto bound = binding_lookup().find_in_scope(file_.calls[i].site_byte, head, enclosing)) {
      base = *bound;
    } else if (starts_with_uppercase(head) && find_in(ix_.fields_by_owner, head)) {
      base = head;
    } else {
      return std::nullopt;
    }
    if (base.empty()) return std::nullopt;
    return follow_fields(std::move(base), pieces, ix_.fields_by_owner);
  }

  // a->b->c (or a.b.c) typed through the declared types of the fields, each
  // step read as it is written: through `->` or `.` (see member_call_class).
  std::optional<std::string> member_chain(size_t i, std::string_view r) {
    const bool arrows = contains(r, "->");
    std::vector<std::string_view> pieces = split_all(r, arrows ? "->" : ".");
    const std::string_view head = trim(pieces[0]);
    const uint32_t enclosing = enclosing_of(i);
    std::string current;
    if (head == "this") {
      std::optional<std::string_view> own = enclosing_class(enclosing);
      if (!own) return std::nullopt;
      current = *own;
    } else if (auto p = enclosing != kNoEnclosing ? param_type(enclosing, head) : std::nullopt) {
      current = *p;
    } else if (auto bound = declared_in_scope(file_.calls[i].site_byte, head, enclosing)) {
      current = *bound;
    } else if (const std::string* m = find_in(ix_.macro_types, head)) {
      current = *m;
    } else {
      return std::nullopt;
    }
    const BasesByClass* bases = class_scope_ ? &ix_.bases_by_class : nullptr;
    for (size_t k = 1; k < pieces.size(); ++k) {
      const std::string_view piece = trim(pieces[k]);
      if (!is_identifier(piece)) return std::nullopt;
      const std::optional<std::string_view> cls = member_call_class(current, arrows);
      if (!cls) return std::nullopt;
      const std::string* next = member_field_type(ix_.fields_by_owner, bases, *cls, piece);
      if (!next) return std::nullopt;
      current = *next;
    }
    return called_class(current, file_.calls[i]);
  }

  std::optional<std::string> return_type_guess(const CallSite& site) {
    const uint64_t start = tally_.start();
    struct SpanEnd {
      SiteTally& tally;
      uint64_t start;
      ~SpanEnd() { tally.end(SiteTally::kStrategy4, start); }
    } span_end{tally_, start};
    tally_.count(SiteTally::kS4Entered, 1);
    auto try_list = [&](const std::vector<ReturnTypePair>* list) -> std::optional<std::string> {
      if (!list) return std::nullopt;
      for (const ReturnTypePair& candidate : *list) {
        tally_.count(SiteTally::kS4Steps, 1);
        if (called_bare_before(candidate.name, site.site_byte)) return candidate.type_text;
      }
      return std::nullopt;
    };
    const ReturnLists lists = return_lists(site.receiver.view());
    if (auto t = try_list(lists.exact)) return t;
    // A plural variable name holds things of the singular's type.
    return try_list(lists.singular);
  }

  // The callables by the return type a receiver's lower-cased text names,
  // and by the singular of a plural: looked up once per receiver text of the
  // file (its sites name the same variables over and over).
  struct ReturnLists {
    const std::vector<ReturnTypePair>* exact = nullptr;
    const std::vector<ReturnTypePair>* singular = nullptr;
  };
  ReturnLists return_lists(std::string_view receiver) {
    auto [lists, fresh] = return_lists_.try_emplace(receiver, ReturnLists{});
    if (fresh) {
      const std::string lower = unicode_lowercase(receiver);
      lists->exact = find_in(ix_.returns_by_type, lower);
      if (lower.ends_with('s'))
        lists->singular = find_in(ix_.returns_by_type, std::string_view(lower).substr(0, lower.size() - 1));
    }
    return *lists;
  }

  bool called_bare_before(std::string_view name, uint32_t byte) {
    if (candidates_examined_ < kScanCandidates && !first_site_) {
      ++candidates_examined_;
      for (const CallSite& other : file_.calls)
        if (other.receiver.empty() && other.name.view() == name && other.site_byte < byte) return true;
      return false;
    }
    if (candidates_examined_ < UINT32_MAX) ++candidates_examined_;
    if (!first_site_) first_site_ = build_first_site_by_name(file_.calls);
    const uint32_t* first = find_in(*first_site_, name);
    return first && *first < byte;
  }

  // The parameters of the callables that start where the enclosing one
  // does, as build_param_types gives them, read only for the starts asked
  // about: most files ask about few of their callables, and reading every
  // signature was most of the stage's work on them.
  std::optional<std::string_view> param_type(uint32_t enclosing, std::string_view name) {
    const uint32_t start = file_.callables[enclosing].start_byte;
    if (by_start_.empty()) {
      by_start_.reserve(file_.callables.size());
      for (uint32_t p = 0; p < file_.callables.size(); ++p) by_start_.emplace_back(file_.callables[p].start_byte, p);
      std::sort(by_start_.begin(), by_start_.end());
      start_read_.assign(by_start_.size(), false);
    }
    auto first = std::lower_bound(by_start_.begin(), by_start_.end(), std::pair<uint32_t, uint32_t>{start, 0});
    const auto group = static_cast<size_t>(first - by_start_.begin());
    if (!start_read_[group]) {
      start_read_[group] = true;
      // In list order, so that a later callable with the same start wins.
      for (auto it = first; it != by_start_.end() && it->first == start; ++it) {
        const CallableFact& callable = file_.callables[it->second];
        const std::optional<std::string_view> list =
            lasting_parameter_list(callable.signature_hint, scratch_, stripped_, callable.simple_name);
        if (!list) continue;
        for_each_param_declaration(*list, declarator_types_, [&](std::string_view n, std::string_view type) {
          param_types_.insert_or_assign(PositionNameView{start, n}, type);
        });
      }
    }
    if (param_types_.empty()) return std::nullopt;
    auto it = param_types_.find(PositionNameView{start, name});
    if (it == param_types_.end()) return std::nullopt;
    return it->second;
  }

  uint32_t enclosing_of(size_t site_index) {
    // One sweep over the file gives every site's innermost callable, the
    // same answer a scan of the callables per site would give.
    if (!enclosing_) enclosing_ = &intra::given_or_worked_out(given_enclosing_, file_, own_enclosing_);
    uint32_t e = (*enclosing_)[site_index];
    return e == intra::kNoCallable ? kNoEnclosing : e;
  }

  const BindingTables& bindings() {
    if (!bindings_) bindings_ = build_binding_tables(file_.type_bindings);
    return *bindings_;
  }

  const TypeBindingLookup& binding_lookup() {
    if (!binding_lookup_) binding_lookup_.emplace(file_);
    return *binding_lookup_;
  }

  // The type of the language's scoped binding of the name in force at the
  // position; none where none is, or where an untyped one ended it. Where a
  // type's own methods come before its traits', a call of `method` keeps
  // its receiver when the file implements a trait's `method` for the type:
  // resolution inside the file would take that one, while the type's own
  // namesake may be written in another file.
  std::optional<std::string_view> scoped_type(uint32_t position, std::string_view name, uint32_t enclosing,
                                              std::string_view method) {
    if (spec_.types.scoped_binding_prefix.empty()) return std::nullopt;
    if (!scoped_lookup_) scoped_lookup_.emplace(file_, spec_.types.scoped_binding_prefix);
    if (scoped_lookup_->empty()) return std::nullopt;
    std::optional<std::string_view> t = scoped_lookup_->find(position, name, enclosing);
    if (!t || t->empty()) return std::nullopt;
    if (!method.empty() && spec_.types.inherent_methods_first && implements_trait_method(*t, method))
      return std::nullopt;
    return t;
  }

  // Whether a callable of the file is `method` of an implementation of a
  // trait for `type` (its owner written `<type as Trait>`, type arguments
  // aside).
  bool implements_trait_method(std::string_view type, std::string_view method) {
    if (!trait_methods_built_) {
      trait_methods_built_ = true;
      for (const CallableFact& c : file_.callables) {
        std::string_view q = c.qualified_name;
        const size_t as = q.find(" as ");
        if (as == std::string_view::npos) continue;
        size_t open = q.rfind("::<", as);
        open = open == std::string_view::npos ? (q.starts_with('<') ? 0 : q.size()) : open + 2;
        if (open >= as) continue;
        std::string_view owner = q.substr(open + 1, as - open - 1);
        owner = last_segment(owner.substr(0, std::min(owner.find('<'), owner.size())));
        std::string key(owner);
        key.push_back('\0');
        key.append(c.simple_name);
        trait_methods_.insert(std::move(key));
      }
    }
    if (trait_methods_.empty()) return false;
    std::string key(type);
    key.push_back('\0');
    key.append(method);
    return trait_methods_.contains(key);
  }

  const TypeTable<std::string>& class_names() {
    if (!class_names_) class_names_ = build_class_names(file_.callables);
    return *class_names_;
  }

  FileFacts& file_;
  const TypeHintIndexes& ix_;
  struct Narrowed {
    std::string_view name;
    uint32_t start = 0, end = 0;
  };
  bool narrowed_built_ = false;
  std::vector<Narrowed> narrowed_;
  struct OwnReceiver {
    uint32_t start = 0, end = 0;
    std::string_view name, type;
  };
  bool receivers_built_ = false;
  std::vector<OwnReceiver> receivers_;  // by start
  const std::vector<uint32_t>* given_enclosing_;
  const LanguageSpec& spec_;
  const bool declarator_types_;
  const bool macro_receivers_;
  const bool class_scope_;
  const bool marks_typed_values_;
  // Where a class defined in a function is out of reach of a call through
  // its name, a value typed here is marked too: its receiver names the
  // value's class, not a class written at the call.
  const bool marks_local_reach_;
  const bool crate_paths_;
  const TypeCounterNames& counters_;
  SiteTally tally_;
  uint32_t candidates_examined_ = 0;
  std::vector<uint32_t> own_enclosing_;              // filled only when none fitting is given
  const std::vector<uint32_t>* enclosing_ = nullptr;  // set on first use
  // (callable start, parameter name) → declared type, as build_param_types
  // gives them; the texts view the hints or stripped_.
  std::unordered_map<PositionNameView, std::string_view, PositionNameHash, PositionNameEq> param_types_;
  std::deque<std::string> stripped_;
  std::string scratch_;
  std::vector<std::pair<uint32_t, uint32_t>> by_start_;  // (start byte, position), sorted
  std::vector<bool> start_read_;                         // by the first index of a start in by_start_
  std::optional<BindingTables> bindings_;
  std::optional<TypeBindingLookup> binding_lookup_;
  std::optional<ScopedBindingLookup> scoped_lookup_;
  bool trait_methods_built_ = false;
  std::unordered_set<std::string> trait_methods_;  // type, NUL, method
  std::optional<TypeTable<std::string>> class_names_;
  std::optional<TypeTable<uint32_t>> first_site_;
  // By receiver text; the keys view the sites' receivers, which are rewritten
  // only once every site is typed.
  TextTable<ReturnLists, WordHash> return_lists_;
};

}  // namespace

void propagate_types(FileFacts& file, const TypeHintIndexes& indexes, const std::vector<uint32_t>* enclosing) {
  Propagation(file, indexes, enclosing).run();
}

}  // namespace vux
