/*
 * Matches C-family declarations to their definitions by two strings, a qualified name without
 * template arguments and a canonical signature, and moves what only the declaration knew onto the
 * definition. The helpers reduce a raw signature hint to canonical text by dropping comments,
 * defaults, parameter names and spacing differences. The linking pass gathers the declared keys,
 * files the definitions by key, looks up each declaration, and only then edits the callables. Its
 * records refer to callables by file and index, so attributes and bases must be written before
 * paired declarations are erased and the indexes shift.
 */
#include "driver/declaration_pairing.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kMacroAttribute = "macro";
constexpr std::string_view kVirtualAttribute = "virtual";
constexpr std::string_view kAnonymousScope = "(anonymous)";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_space(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool pairs_declarations(std::string_view language) { return spec_or_default(language).pairs_declarations; }

bool has_attribute(const CallableFact& fact, std::string_view attribute) {
  return std::find(fact.attributes.begin(), fact.attributes.end(), attribute) != fact.attributes.end();
}

// Every comment replaced by one blank; one left open runs to the end.
std::string without_comments(std::string_view text) {
  // The blank keeps the words on either side apart; without it a type and a name parted only by a
  // comment would fuse into one word. A line comment takes its newline with it.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      size_t end = text.find('\n', i + 2);
      i = end == std::string_view::npos ? text.size() : end + 1;
      out += ' ';
    } else if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
      out += ' ';
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Nesting change for one character, so that a comma or `=` inside brackets is not taken for a
// separator: in `map<int, long> m` the comma sits at depth 1. Braces do not count.
int depth_step(char c) {
  if (c == '(' || c == '<' || c == '[') return 1;
  if (c == ')' || c == '>' || c == ']') return -1;
  return 0;
}

// The words of a parameter, split at blanks; a name written with its array
// bounds (buf[16]) keeps only the bounds.
std::vector<std::string_view> parameter_words(std::string_view text) {
  // The words are views into `text`, so the caller must keep that string alive and unchanged while
  // it uses them.
  std::vector<std::string_view> words;
  size_t start = 0;
  while (start <= text.size()) {
    size_t cut = text.find(' ', start);
    if (cut == std::string_view::npos) cut = text.size();
    std::string_view word = text.substr(start, cut - start);
    start = cut + 1;
    if (word.empty()) continue;
    size_t bracket = word.find('[');
    if (bracket != std::string_view::npos && bracket > 0 && is_cpp_plain_name(word.substr(0, bracket)))
      word = word.substr(bracket);
    words.push_back(word);
  }
  return words;
}

// After one of these words the last word names the type, not the parameter: `struct Node` and
// `const Widget` stay whole, whereas `Widget w` loses its `w`.
constexpr std::array<std::string_view, 7> kWordsBeforeKeptName = {
    "enum", "class", "union", "const", "struct", "typename", "volatile"};

// One parameter in its canonical form: type only, one way of spacing.
std::string canonical_parameter(std::string_view piece) {
  // The default value goes.
  int depth = 0;
  // Only an `=` outside brackets starts a default, so `int a = 3` is cut to `int a` while a
  // comparison inside template arguments stays.
  for (size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] == '=' && depth == 0) {
      piece = piece.substr(0, i);
      break;
    }
    depth += depth_step(piece[i]);
  }
  piece = trim_space(piece);
  // Tabs, newlines and runs of blanks become one blank, because parameter_words splits at the
  // blank character alone.
  std::string collapsed;
  collapsed.reserve(piece.size());
  for (char c : piece) {
    if (is_space(c)) {
      if (collapsed.empty() || collapsed.back() != ' ') collapsed += ' ';
    } else {
      collapsed += c;
    }
  }
  std::vector<std::string_view> words = parameter_words(collapsed);
  if (!words.empty()) {
    std::string_view last = words.back();
    // A name glued to its symbols leaves just those: for `&name` the run is 1 and `&` remains. A
    // separate last word goes only if it is a plain name with another word before it, so `unsigned
    // int` and a lone `Widget` are kept.
    size_t run = last.find_first_not_of("*&");
    if (run != std::string_view::npos && run > 0 && is_cpp_plain_name(last.substr(run))) {
      words.back() = last.substr(0, run);
    } else if (words.size() >= 2 && is_cpp_plain_name(last) &&
               std::find(kWordsBeforeKeptName.begin(), kWordsBeforeKeptName.end(), words[words.size() - 2]) ==
                   kWordsBeforeKeptName.end()) {
      words.pop_back();
    }
  }
  std::string joined;
  for (std::string_view word : words) {
    if (!joined.empty()) joined += ' ';
    joined.append(word);
  }
  std::string tight;
  tight.reserve(joined.size());
  // Blanks beside `*` and `&` go, so that `char *p`, `char* p` and `char * p` end alike as
  // `char*`.
  for (size_t i = 0; i < joined.size(); ++i) {
    char c = joined[i];
    if (c == ' ') {
      bool next_binds = i + 1 < joined.size() && (joined[i + 1] == '*' || joined[i + 1] == '&');
      bool last_binds = !tight.empty() && (tight.back() == '*' || tight.back() == '&');
      if (next_binds || last_binds) continue;
    }
    tight += c;
  }
  std::string out;
  out.reserve(tight.size());
  // Dropping `std::` lets a header that writes `std::string` meet a source file that writes
  // `string`.
  for (size_t i = 0; i < tight.size();) {
    if (tight.compare(i, 2, " [") == 0) {
      out += '[';
      i += 2;
    } else if (tight.compare(i, 5, "std::") == 0) {
      i += 5;
    } else {
      out += tight[i++];
    }
  }
  // The language adjusts an array parameter to a pointer, so its bound must not tell two
  // signatures apart: `int buf[16]` is `int[16]` at this point and leaves as `int*`, the same as
  // `int *buf`.
  if (!out.empty() && out.back() == ']') {
    size_t bracket = out.find('[');
    if (bracket != std::string::npos) {
      std::string_view before = out;
      before = before.substr(0, bracket);
      while (!before.empty() && is_space(before.back())) before.remove_suffix(1);
      out = std::string(before) + "*";
    }
  }
  return out;
}

// What one pass over the definitions and declarations decided.
struct Update {
  // Indexes into `files` and into that file's `callables`; they hold only until the paired
  // declarations are removed.
  size_t file = 0;
  size_t callable = 0;
  bool add_virtual = false;
  std::vector<std::string> bases;
};

// A link held back until matching is over: `file` is the declaring file, `target` the qualified
// name the link leads to.
struct PendingLink {
  std::string name;
  size_t file = 0;
  std::string target;
};

// A definition that declarations may pair with. Its signature is computed once here and then
// compared with that of each declaration looked up under its key.
struct Candidate {
  std::string signature;
  size_t file = 0;
  size_t callable = 0;
};

// File in the high 32 bits, callable in the low 32: file 2, callable 5 gives 8589934597. Keys are
// distinct as long as both indexes fit in 32 bits.
uint64_t position_key(size_t file, size_t callable) {
  return (static_cast<uint64_t>(file) << 32) | static_cast<uint64_t>(callable & 0xFFFFFFFFu);
}

}  // namespace

// Type words are refused because canonical_parameter drops a trailing plain name as the
// parameter's name; accepting `int` would shorten `unsigned int` to `unsigned`.
bool is_cpp_plain_name(std::string_view text) {
  static constexpr std::array<std::string_view, 18> kTypeWords = {
      "int",    "void",   "char",    "bool",    "long",     "auto",     "float",    "short",    "const",
      "double", "signed", "size_t",  "wchar_t", "char8_t",  "unsigned", "volatile", "char16_t", "char32_t"};
  if (text.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(text.front())) return false;
  for (char c : text)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return std::find(kTypeWords.begin(), kTypeWords.end(), text) == kTypeWords.end();
}

std::string drop_template_args(std::string_view qualified_name) {
  std::string out;
  out.reserve(qualified_name.size());
  // Counting depth removes nested arguments whole: `Map<K, Box<V>>::get` gives `Map::get`. A `>`
  // at depth 0 is copied, which keeps `operator->` intact.
  size_t depth = 0;
  for (char c : qualified_name) {
    if (c == '<') {
      ++depth;
    } else if (c == '>' && depth > 0) {
      --depth;
    } else if (depth == 0) {
      out += c;
    }
  }
  return out;
}

std::string strip_paren_clause(std::string_view text, std::string_view keyword) {
  // An empty keyword would be found at position 0, so it is treated as absent.
  size_t at = keyword.empty() ? std::string_view::npos : text.find(keyword);
  if (at == std::string_view::npos) return std::string(text);
  size_t i = at + keyword.size();
  while (i < text.size() && is_space(text[i])) ++i;
  if (i >= text.size() || text[i] != '(') return std::string(text);
  // The scan starts on the opening parenthesis just checked, so the depth is 1 before the first
  // decrement and cannot wrap below zero.
  size_t depth = 0;
  for (; i < text.size(); ++i) {
    if (text[i] == '(') {
      ++depth;
    } else if (text[i] == ')' && --depth == 0) {
      return std::string(text.substr(0, at)) + std::string(text.substr(i + 1));
    }
  }
  return std::string(text);
}

// For example `void f(int a, std::map<int, long> b) const;` gives `const|int|map<int, long>`, and
// both `f()` and `f(void)` give a lone `|`.
std::optional<std::string> canonical_cpp_signature(std::string_view hint) {
  std::string text = without_comments(hint);
  size_t open = text.find('(');
  if (open == std::string::npos) return std::nullopt;
  size_t close = std::string::npos;
  size_t parens = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '(') {
      ++parens;
    } else if (text[i] == ')' && --parens == 0) {
      close = i;
      break;
    }
  }
  if (close == std::string::npos) return std::nullopt;

  std::string_view inside = std::string_view(text).substr(open + 1, close - open - 1);
  std::vector<std::string> parameters;
  int depth = 0;
  size_t start = 0;
  // Closes the parameter that ends at `end` and steps over the comma. The call after the loop
  // takes the last parameter; empty pieces are skipped, so `()` yields none.
  auto take = [&](size_t end) {
    std::string_view piece = trim_space(inside.substr(start, end - start));
    if (!piece.empty()) parameters.push_back(canonical_parameter(piece));
    start = end + 1;
  };
  for (size_t i = 0; i < inside.size(); ++i) {
    if (inside[i] == ',' && depth == 0) take(i);
    else depth += depth_step(inside[i]);
  }
  take(inside.size());
  if (parameters.size() == 1 && parameters[0] == "void") parameters.clear();

  std::string_view rest = std::string_view(text).substr(close + 1);
  // Cutting at the body or the semicolon keeps a `const` or `&` in the function's code from
  // counting as a qualifier. With neither present the minimum is npos and the text stays whole.
  rest = rest.substr(0, std::min(rest.find(';'), rest.find('{')));
  // These clauses go before the search below, since `noexcept(a && b)` would otherwise read as an
  // `&&` qualifier.
  std::string tail = strip_paren_clause(strip_paren_clause(rest, "noexcept"), "throw");
  tail = tail.substr(0, tail.find('='));

  std::string out;
  auto qualifier = [&](std::string_view word) {
    if (!out.empty()) out += ' ';
    out.append(word);
  };
  // The order is fixed here, whatever order the source uses. `&&` is tested before `&` because it
  // contains one.
  if (tail.find("const") != std::string::npos) qualifier("const");
  if (tail.find("volatile") != std::string::npos) qualifier("volatile");
  if (tail.find("&&") != std::string::npos) qualifier("&&");
  else if (tail.find('&') != std::string::npos) qualifier("&");
  out += '|';
  for (size_t i = 0; i < parameters.size(); ++i) {
    if (i > 0) out += '|';
    out += parameters[i];
  }
  return out;
}

std::vector<size_t> link_cpp_declarations(std::vector<FileFacts*>& files) {
  // Only a definition that some declaration could name is worth a
  // canonical signature; most definitions have none.
  std::unordered_set<std::string> declared;
  for (const FileFacts* file : files) {
    if (!pairs_declarations(file->language)) continue;
    for (const CallableFact& fact : file->callables)
      if (fact.is_declaration && !has_attribute(fact, kMacroAttribute))
        declared.insert(drop_template_args(fact.qualified_name));
  }
  if (declared.empty()) return {};

  // Definitions by pairing key, in the order found. A member definition
  // whose key no declaration has is kept by the member's key without its
  // leading namespaces (`Shape::area` for `geo::Shape::area`) where a
  // declaration has that key, else by its own key: where the grammar lost
  // the namespaces around a declaration or a definition (a namespace opened
  // by a macro), the two still meet by class and name.
  std::unordered_map<std::string, std::vector<Candidate>> index, by_member_key, undeclared;
  for (size_t fi = 0; fi < files.size(); ++fi) {
    const FileFacts& file = *files[fi];
    if (!pairs_declarations(file.language)) continue;
    for (size_t ci = 0; ci < file.callables.size(); ++ci) {
      const CallableFact& fact = file.callables[ci];
      // A function-like macro is no definition, whatever a walker says.
      if (fact.is_declaration || has_attribute(fact, kMacroAttribute)) continue;
      std::string key = drop_template_args(fact.qualified_name);
      std::string member_key;
      if (!declared.contains(key)) {
        // The shortest such key that is declared: the class and the name.
        for (size_t at = key.find("::"); at != std::string::npos; at = key.find("::", at + 2)) {
          // For `a::geo::Shape::area` the tails tried are `geo::Shape::area`, then `Shape::area`;
          // a later declared tail overwrites an earlier one. The bare `area` ends the loop, as a
          // method name alone would join unrelated classes.
          const std::string_view rest = std::string_view(key).substr(at + 2);
          if (rest.find("::") == std::string_view::npos) break;
          if (declared.contains(std::string(rest))) member_key.assign(rest);
        }
      }
      // Member lookups only try keys that contain `::`, so an undeclared plain name can never be
      // found and is skipped before its signature is computed.
      if (!declared.contains(key) && member_key.empty() && key.find("::") == std::string::npos) continue;
      std::optional<std::string> signature = canonical_cpp_signature(fact.signature_hint);
      if (!signature) continue;
      Candidate candidate{std::move(*signature), fi, ci};
      if (declared.contains(key)) index[std::move(key)].push_back(std::move(candidate));
      else if (!member_key.empty()) by_member_key[std::move(member_key)].push_back(std::move(candidate));
      else undeclared[std::move(key)].push_back(std::move(candidate));
    }
  }
  if (index.empty() && by_member_key.empty() && undeclared.empty()) return {};

  // Matching only records its results. The maps no longer change from here on, so `list` and
  // `chosen` can point into them.
  std::vector<Update> updates;
  std::vector<PendingLink> links;
  std::unordered_set<uint64_t> paired;
  std::vector<const Candidate*> chosen;
  std::vector<size_t> other_files;
  for (size_t fi = 0; fi < files.size(); ++fi) {
    const FileFacts& file = *files[fi];
    if (!pairs_declarations(file.language)) continue;
    for (size_t ci = 0; ci < file.callables.size(); ++ci) {
      const CallableFact& decl = file.callables[ci];
      if (!decl.is_declaration || has_attribute(decl, kMacroAttribute)) continue;
      const std::string key = drop_template_args(decl.qualified_name);
      const std::vector<Candidate>* list = nullptr;
      if (auto it = index.find(key); it != index.end()) list = &it->second;
      // Only where no definition has the declaration's own key.
      const bool by_member = list == nullptr;
      if (by_member) {
        if (auto it = by_member_key.find(key); it != by_member_key.end()) list = &it->second;
        // Or the declaration keeps namespaces its definition lost: the
        // longest of its keys without leading namespaces that a member
        // definition has.
        for (size_t at = key.find("::"); !list && at != std::string::npos; at = key.find("::", at + 2)) {
          // The first hit ends this loop, so a declaration `a::geo::Shape::area` prefers a
          // definition `geo::Shape::area` to `Shape::area`.
          const std::string_view rest = std::string_view(key).substr(at + 2);
          if (rest.find("::") == std::string_view::npos) break;
          if (auto it = undeclared.find(std::string(rest)); it != undeclared.end()) list = &it->second;
        }
      }
      if (!list) continue;
      std::optional<std::string> signature = canonical_cpp_signature(decl.signature_hint);
      if (!signature) continue;
      // A name in an anonymous namespace is its own file's alone.
      bool own_file_only = decl.qualified_name.find(kAnonymousScope) != std::string::npos;
      chosen.clear();
      other_files.clear();
      bool in_own_file = false;
      for (const Candidate& c : *list) {
        // Overloads share a key, so the signature tells them apart. More than one definition may
        // match, and each of them then receives the update.
        if (c.signature != *signature || (own_file_only && c.file != fi)) continue;
        chosen.push_back(&c);
        if (c.file == fi) in_own_file = true;
        else if (std::find(other_files.begin(), other_files.end(), c.file) == other_files.end())
          other_files.push_back(c.file);
      }
      if (chosen.empty()) continue;
      // A member key stands for one qualified name: of two namespaces'
      // classes of one name, neither is the one.
      std::string_view defined_as;
      if (by_member) {
        defined_as = files[chosen.front()->file]->callables[chosen.front()->callable].qualified_name;
        // Names are compared without template arguments, so definitions that differ only in those
        // still count as one.
        const bool one_name = std::all_of(chosen.begin(), chosen.end(), [&](const Candidate* c) {
          return drop_template_args(files[c->file]->callables[c->callable].qualified_name) ==
                 drop_template_args(defined_as);
        });
        if (!one_name) continue;
      }
      // One prototype of a free function defined in several other files
      // cannot tell which of them it announces.
      if (other_files.size() >= 2 && !in_own_file && decl.kind == CallableFactKind::FreeFunction) continue;
      // A declaration with nothing to hand over records no update: a name
      // declared and defined in thousands of files costs no copies.
      bool add_virtual = has_attribute(decl, kVirtualAttribute);
      if (add_virtual || !decl.owner_bases.empty())
        for (const Candidate* c : chosen) updates.push_back({c->file, c->callable, add_virtual, decl.owner_bases});
      // One match in another file is enough for a link, even if this file has a definition too.
      // After a member-key match the target is the definition's name, because the declaration's
      // own differs from it.
      if (!other_files.empty())
        links.push_back({decl.simple_name, fi, by_member ? std::string(defined_as) : decl.qualified_name});
      paired.insert(position_key(fi, ci));
    }
  }

  std::vector<bool> changed(files.size(), false);
  // This must run before the removal below, while the recorded indexes still hold. Several
  // declarations can feed one definition, so "virtual" and each base are added only when absent.
  for (const Update& u : updates) {
    CallableFact& def = files[u.file]->callables[u.callable];
    if (u.add_virtual && !has_attribute(def, kVirtualAttribute)) {
      def.attributes.emplace_back(kVirtualAttribute);
      changed[u.file] = true;
    }
    for (const std::string& base : u.bases) {
      if (std::find(def.owner_bases.begin(), def.owner_bases.end(), base) != def.owner_bases.end()) continue;
      def.owner_bases.push_back(base);
      changed[u.file] = true;
    }
  }
  // `changed` is not set here: a file that gains a link also loses the paired declaration below,
  // and that marks it.
  for (PendingLink& link : links) {
    std::vector<DeclarationLink>& list = files[link.file]->declaration_links;
    bool present = std::any_of(list.begin(), list.end(), [&](const DeclarationLink& l) {
      return l.name == link.name && l.target == link.target;
    });
    if (!present) list.push_back({std::move(link.name), std::move(link.target)});
  }
  for (size_t fi = 0; fi < files.size(); ++fi) {
    if (!pairs_declarations(files[fi]->language)) continue;
    std::vector<CallableFact>& callables = files[fi]->callables;
    // Survivors slide down in their original order: if slot 1 of 3 is a paired declaration, slot 2
    // moves to slot 1 and the list shrinks to 2. The `kept != ci` test avoids moving an element
    // onto itself.
    size_t kept = 0;
    for (size_t ci = 0; ci < callables.size(); ++ci) {
      if (paired.contains(position_key(fi, ci))) continue;
      if (kept != ci) callables[kept] = std::move(callables[ci]);
      ++kept;
    }
    if (kept != callables.size()) {
      callables.resize(kept);
      changed[fi] = true;
    }
  }
  std::vector<size_t> out;
  for (size_t fi = 0; fi < files.size(); ++fi)
    if (changed[fi]) out.push_back(fi);
  return out;
}

}  // namespace vux
