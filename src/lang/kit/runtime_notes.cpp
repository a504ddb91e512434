#include "lang/kit/runtime_notes.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <unordered_set>

#include <re2/re2.h>

#include "core/fork_guard.h"

namespace vux {

// A language's patterns, built from its runtime words once for the process.
struct RuntimeNotes::Rules {
  Rules(const std::string& mentions_, const std::string& documented_, const std::string& named_,
        const std::string& purpose_, const RE2::Options& options)
      : mentions(mentions_, options),
        documented(documented_, options),
        named(named_, options),
        purpose(purpose_, options) {}
  RE2 mentions;    // a runtime word anywhere: most comments name none
  RE2 documented;  // a clause about the callable the comment documents; group 1 without its end
  RE2 named;       // a clause about a callable it names; group 1 as documented, 2 the name
  RE2 purpose;     // "for use from <runtime>" wherever it stands in a sentence; group 1 as documented
  // A text each word's every spelling holds, one per word; none when some
  // word has no such text. A text that holds none of them mentions no word.
  std::vector<std::string> needles;

  bool may_mention(std::string_view text) const {
    return needles.empty() || std::any_of(needles.begin(), needles.end(), [&](const std::string& needle) {
             return text.find(needle) != std::string_view::npos;
           });
  }
};

namespace {

// Calls `fn(part)` for each part of a runtime word between its blanks.
template <class Fn>
void for_each_part(std::string_view word, Fn&& fn) {
  for (size_t at = 0; at < word.size();) {
    size_t space = word.find(' ', at);
    if (space == std::string_view::npos) space = word.size();
    if (space > at) fn(word.substr(at, space - at));
    at = space + 1;
  }
}

// One alternation of the words, longest first, each matched in the case
// the language writes it: a capital stays a capital ("C" is no "c"), and
// a word written in lower case may open with a capital, as at the start of
// a sentence or in a title ("Native code"). The spaces inside a word match
// any run of blanks.
std::string alternation(StaticTexts words) {
  std::vector<std::string> pieces;
  for (std::string_view w : words) {
    std::string piece;
    for_each_part(w, [&](std::string_view part) {
      if (!piece.empty()) piece += "\\s+";
      if (part.front() >= 'a' && part.front() <= 'z') {
        piece += '[';
        piece += part.front();
        piece += static_cast<char>(part.front() - 'a' + 'A');
        piece += ']';
        part.remove_prefix(1);
      }
      piece += RE2::QuoteMeta(re2::StringPiece(part.data(), part.size()));
    });
    if (!piece.empty()) pieces.push_back(std::move(piece));
  }
  std::stable_sort(pieces.begin(), pieces.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::string out;
  for (const std::string& p : pieces) out += (out.empty() ? "" : "|") + p;
  return "(?-i:" + out + ")";
}

// For each word, the longest text its every spelling holds: one of its
// parts, without the first letter where that may be written either way.
// Empty when some word holds none.
std::vector<std::string> needles_of(StaticTexts words) {
  std::vector<std::string> out;
  // (Words that share their longest text share one needle.)
  for (std::string_view w : words) {
    std::string_view best;
    for_each_part(w, [&](std::string_view part) {
      if (part.front() >= 'a' && part.front() <= 'z') part.remove_prefix(1);
      if (part.size() > best.size()) best = part;
    });
    if (best.empty()) return {};
    if (std::find(out.begin(), out.end(), best) == out.end()) out.emplace_back(best);
  }
  return out;
}

// The clause forms, each anchored at the start of a sentence. The runtime
// ends its noun phrase: after it comes the end, a stop, or a word that
// goes on with the clause ("via reflection", "at exit"), never another
// noun ("the runtime config loader") or a dot and a name ("Runtime.exit").
// A name may qualify the runtime ("the DynamicLoader native code"). Only
// the present and what is to come count: "was called by" says what no
// longer holds.
std::unique_ptr<RuntimeNotes::Rules> build_rules(StaticTexts words) {
  const std::string w = "(?:" + alternation(words) + ")";
  // The runtime's own code is the runtime too ("JNI code", "VM code").
  const std::string runtime =
      "(?:(?:the|a|an)\\s+)?(?:(?-i:[A-Z][A-Za-z0-9_]*)\\s+){0,2}?" + w + "(?:\\s+" + w + ")*(?:\\s+code)?";
  const std::string end =
      "(?:$|\\s*[,;:!?()\\[\\]]|\\.(?:\\s|$)|\\s+(?:-|via|through|when|whenever|at|on|upon|to|for|after|before|"
      "during|with|without|in|if|once|as|while|and|or|but|so|because|from|by|using|only|directly|itself|here|"
      "again|instead|each|every|first|later|under|since|until|whose|which|that)(?:\\W|$))";
  // "This method is called by", "Functions here are only invoked from",
  // "The Java method that will be called from", "It is called by", or no
  // subject at all: "Called by".
  const std::string subject =
      "(?:(?:(?:this|these|the\\s+following|all(?:\\s+the)?|each|every|the)\\s+)?(?:[\\w-]+\\s+){0,2}?"
      "(?:methods?|functions?|callbacks?|hooks?|constructors?|routines?|handlers?|procedures?|entry\\s+points?)"
      "(?:\\s+(?:here|below|above|in\\s+this\\s+\\w+))?\\s+(?:(?:that|which)\\s+)?|(?:it|this|they)\\s+)?";
  const std::string aux =
      "(?:(?:is|are|gets?|(?:will|may|must|can|should|might)(?:\\s+only)?\\s+be|"
      "(?:is|are)\\s+(?:only\\s+)?(?:intended|meant|designed|expected|supposed)\\s+to\\s+be)\\s+)?";
  const std::string passive = subject + aux +
                              "(?:(?:only|ever|also|just|always)\\s+)?"
                              "(?:called|invoked|used|executed|run|up-?called|triggered|entered)\\s+"
                              "(?:(?:only|directly|reflectively|indirectly|solely)\\s+)?(?:by|from|via|through|in)\\s+" +
                              runtime;
  // "For use by the VM", "This method is designed for use from the
  // DynamicLoader native code".
  const std::string for_use = subject + "(?:(?:is|are)\\s+)?(?:(?:only|solely|intended|meant|reserved|designed)\\s+){0,2}"
                              "for\\s+(?:use|calls?)\\s+(?:only\\s+)?(?:by|from)\\s+" + runtime;
  // A purpose may stand anywhere in its sentence: "Kept for use from
  // native code", "Intended for use from JNI code only".
  const std::string purpose = "\\bfor\\s+(?:use|calls?)\\s+(?:only\\s+)?(?:by|from)\\s+" + runtime;
  const std::string noun = "(?:(?:this|it)\\s+(?:is|implements|handles)\\s+)?(?:(?:an?|the)\\s+)?"
                           "(?:up-?calls?|call-?backs?|entry\\s+points?)\\s+"
                           "(?:(?:(?:called|invoked|used)\\s+)?(?:from|by)|for)\\s+" + runtime;
  const std::string modal = "(?:(?:will|may|can|must|should|then|also|only|directly|reflectively|later)\\s+){0,2}";
  // A runtime that uses "it" may use a value ("The runtime uses it for
  // caching"); one that uses a method says so.
  const std::string callable_noun = "(?:method|function|callback|hook|constructor|routine|handler)";
  const std::string active = runtime + "\\s+" + modal +
                             "(?:(?:calls?|invokes?|up-?calls?|runs?|executes?)\\s+(?:(?:back\\s+)?into\\s+)?"
                             "(?:this|it|them)(?:\\s+" + callable_noun + ")?|uses?\\s+(?:this|these)\\s+" +
                             callable_noun + "s?)";
  const std::string named = "(" + runtime + "\\s+" + modal + "(?:calls?|invokes?)\\s+(?:the\\s+)?([a-z_$][\\w$]*))" +
                            "(?:\\s+(?:method|function)(?:\\W|$)|\\s*\\()";
  RE2::Options options;
  options.set_case_sensitive(false);
  auto rules = std::make_unique<RuntimeNotes::Rules>("(?:^|\\W)" + w + "(?:\\W|$)",
                                                     "((?:" + passive + "|" + for_use + "|" + noun + "|" + active +
                                                         "))" + end,
                                                     named, "(" + purpose + ")" + end, options);
  rules->needles = needles_of(words);
  return rules;
}

const RuntimeNotes::Rules* rules_for(StaticTexts words) {
  if (words.empty()) return nullptr;
  struct Entry {
    const std::string_view* words;
    std::unique_ptr<RuntimeNotes::Rules> rules;
  };
  // Each thread compiles its own: an expression's searches share state
  // under locks of its own, which a child forked in the middle of one
  // would find held by a thread it does not have.
  thread_local std::vector<Entry> table;
  for (const Entry& e : table)
    if (e.words == words.data()) return e.rules.get();
  return table.emplace_back(Entry{words.data(), build_rules(words)}).rules.get();
}

// Lines a comment may stand above the callable it documents: an attribute
// or a blank line between them.
constexpr uint32_t kNoteReach = 3;
// Callables that may open on the lines just above a comment at the top of
// a body; a line packed with more is no body's top.
constexpr size_t kNoteOpeners = 16;
constexpr size_t kMaxPhrase = 80;
// Comments a note may reach its callable through; past them it documents
// something else (and a file of notes costs no square to attach).
constexpr uint32_t kNoteComments = 32;
// How far back a note or a callable's line is looked for its start.
constexpr uint32_t kMaxIndent = 4096;
// How much of a sentence the clause forms read: each is a few words long.
constexpr size_t kClauseWindow = 400;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
// What opens or closes a comment, a doc string or a line of either (a
// bullet, `--`).
bool marker(char c) { return c == '/' || c == '*' || c == '#' || c == '!' || c == '"' || c == '\'' || c == '-'; }
bool stop(char c) { return c == '.' || c == '!' || c == '?' || c == ';' || c == ':'; }
bool upper(char c) { return c >= 'A' && c <= 'Z'; }

// The last character of a comment's text, past its closing marks.
char last_char(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && (blank(text[n - 1]) || text[n - 1] == '\n' || marker(text[n - 1]))) --n;
  return n == 0 ? '\0' : text[n - 1];
}

// A line without its markup tags (`<summary>`, `<p>`, `</code>`).
std::string without_tags(std::string_view line) {
  constexpr size_t kMaxTag = 40;
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '<' && i + 1 < line.size()) {
      const size_t name = line[i + 1] == '/' ? i + 2 : i + 1;
      if (name < line.size() && std::isalpha(static_cast<unsigned char>(line[name]))) {
        const size_t close = line.substr(name, kMaxTag).find_first_of("<>");
        if (close != std::string_view::npos && line[name + close] == '>') {
          i = name + close;
          continue;
        }
      }
    }
    out += line[i];
  }
  const size_t b = out.find_first_not_of(" \t");
  const size_t e = out.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : out.substr(b, e - b + 1);
}

// A comment's text as one line of words, without the marks that open and
// close it or each of its lines, and where its sentences start: at the
// start (unless it goes on with the comment above), after a stop, after a
// blank line, and at a line that starts with a capital.
struct Plain {
  std::string text;
  std::vector<uint32_t> starts;
};

Plain plain_text(std::string_view raw, bool continues) {
  Plain out;
  out.text.reserve(raw.size());
  bool paragraph = false, first = true;
  size_t at = 0;
  while (at <= raw.size()) {
    size_t eol = raw.find('\n', at);
    if (eol == std::string_view::npos) eol = raw.size();
    std::string_view line = raw.substr(at, eol - at);
    at = eol + 1;
    size_t b = 0;
    while (b < line.size() && blank(line[b])) ++b;
    // A string's prefix letters (r"", b'') before its quotes.
    if (first) {
      size_t letters = b;
      while (letters < line.size() && letters - b < 2 && std::strchr("rRbBuUfF", line[letters]) != nullptr) ++letters;
      if (letters > b && letters < line.size() && (line[letters] == '"' || line[letters] == '\'')) b = letters;
    }
    while (b < line.size() && (marker(line[b]) || blank(line[b]))) ++b;
    size_t e = line.size();
    while (e > b && (marker(line[e - 1]) || blank(line[e - 1]))) --e;
    const std::string words = without_tags(line.substr(b, e - b));
    line = words;
    if (line.empty()) {
      paragraph = !out.text.empty();
      first = false;
      continue;
    }
    if (!out.text.empty()) out.text += ' ';
    const auto pos = static_cast<uint32_t>(out.text.size());
    if ((pos == 0 && !continues) || paragraph || upper(line.front())) out.starts.push_back(pos);
    out.text.append(line);
    paragraph = first = false;
    if (eol == raw.size()) break;
  }
  for (size_t i = 0; i + 1 < out.text.size(); ++i)
    if (stop(out.text[i]) && out.text[i + 1] == ' ') out.starts.push_back(static_cast<uint32_t>(i + 2));
  std::sort(out.starts.begin(), out.starts.end());
  out.starts.erase(std::unique(out.starts.begin(), out.starts.end()), out.starts.end());
  return out;
}

// Whether the lines of `gap` hold nothing but attributes (`@Deprecated`,
// `#[no_mangle]`, `[DllImport("c")]`): code there is what a comment above
// documents. A gap that ends at the callable may hold the start of its
// line (modifiers before the name).
bool attributes_only(std::string_view gap, bool ends_at_callable) {
  if (ends_at_callable) {
    const size_t last = gap.rfind('\n');
    gap = last == std::string_view::npos ? std::string_view() : gap.substr(0, last);
  }
  size_t at = 0;
  while (at < gap.size()) {
    size_t eol = gap.find('\n', at);
    if (eol == std::string_view::npos) eol = gap.size();
    size_t b = at;
    while (b < eol && blank(gap[b])) ++b;
    at = eol + 1;
    if (b == eol) continue;
    const std::string_view line = gap.substr(b, eol - b);
    if (!line.starts_with('@') && !line.starts_with("#[") && !line.starts_with("#![") && !line.starts_with('['))
      return false;
  }
  return true;
}

// Whether the sentence that holds a clause, at [from, to) of `text`, takes
// back what the clause says: a note in a task ("TODO: should be called by
// the VM once the fix lands"), one marked unused or obsolete before it, or
// one that says after it that it held only once ("only in old releases;
// now unused"). The sentence runs from the stop before the clause to the
// stop after it, clauses parted by ';' or ':' included.
bool taken_back(std::string_view text, size_t from, size_t to) {
  auto full_stop = [&](size_t i) {
    return (text[i] == '.' || text[i] == '!' || text[i] == '?') && (i + 1 == text.size() || text[i + 1] == ' ');
  };
  size_t start = from, end = to;
  while (start > 0 && from - start < kClauseWindow && !full_stop(start - 1)) --start;
  while (end < text.size() && end - to < kClauseWindow && !full_stop(end)) ++end;
  // Per thread, as the rules are.
  thread_local const RE2 task("\\b(?:TODO|FIXME|XXX)\\b");
  thread_local const RE2 before("(?i)\\b(?:unused|obsolete|no\\s+longer)\\b");
  thread_local const RE2 after(
      "(?i)\\b(?:unused|obsolete|no\\s+longer|any\\s*more|formerly|previously|"
      "(?:old|older|earlier|previous|past|legacy)\\s+(?:releases?|versions?))\\b");
  const re2::StringPiece head(text.data() + start, from - start), tail(text.data() + to, end - to),
      whole(text.data() + start, end - start);
  return RE2::PartialMatch(whole, task) || RE2::PartialMatch(head, before) || RE2::PartialMatch(tail, after);
}

// Whether the words of a sentence before a clause deny it: "Not for use
// from native code", "This is never meant for use by the VM".
bool denied(std::string_view head) {
  thread_local const RE2 negation("(?i)(?:\\b(?:not|never|no|nor|cannot)\\b|n't\\b)");
  return RE2::PartialMatch(re2::StringPiece(head.data(), head.size()), negation);
}

// Whether a clause of `rule` opens `window`, with its groups in `found`.
// Most sentences hold none: the automaton says so before any group is
// worked out.
bool clause_at(const RE2& rule, const re2::StringPiece& window, re2::StringPiece* found, int groups) {
  return rule.Match(window, 0, window.size(), RE2::ANCHOR_START, nullptr, 0) &&
         rule.Match(window, 0, window.size(), RE2::ANCHOR_START, found, groups);
}

}  // namespace

RuntimeNotes::RuntimeNotes(const RuntimeCallers& language, std::span<const CallableFact> callables,
                           std::string_view source)
    : language_(language), rules_(rules_for(language.words)), callables_(callables), source_(source) {}

void RuntimeNotes::comment(TSNode node, uint32_t start, uint32_t end) {
  // A comment is read whole, pieces and all (a doc comment's marker and
  // text); the walk meets it before its pieces.
  if (!comment_spans_.empty() && start < comment_spans_.back().end) return;
  if (end > source_.size() || start >= end) return;
  comment_spans_.push_back({start, end});
  read(start, end, ts_node_start_point(node).row + 1);
}

// A string that is a statement of its own, spanning all of it, is a
// comment (a docstring); only those that name a runtime are read.
void RuntimeNotes::string(TSNode node, uint32_t start, uint32_t end) {
  if (start != statement_start_ || end != statement_end_) return;
  if (end > source_.size() || start >= end) return;
  const std::string_view text = source_.substr(start, end - start);
  if (!rules_->may_mention(text) || !RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), rules_->mentions))
    return;
  comment(node, start, end);
}

namespace {

enum SymbolKind : uint8_t {
  kStatement = 1,  // an expression statement: a string that spans one is a docstring
  kForeign = 2,    // declares a function that runs outside the file
};

// The kinds of a grammar's symbols for a language, made once for the process.
const std::vector<uint8_t>& symbol_kinds_of(const TSLanguage* grammar, const RuntimeCallers& language) {
  struct Entry {
    const TSLanguage* grammar;
    const std::string_view* foreign;
    std::vector<uint8_t> kinds;
  };
  // Kept for the process, made under the lock that a fork waits for.
  static std::vector<std::unique_ptr<Entry>>* tables = nullptr;
  ProcessTableLock lock;
  if (tables == nullptr) tables = new std::vector<std::unique_ptr<Entry>>();
  for (const auto& e : *tables)
    if (e->grammar == grammar && e->foreign == language.foreign_kinds.data()) return e->kinds;
  auto entry = std::make_unique<Entry>(Entry{grammar, language.foreign_kinds.data(), {}});
  entry->kinds.resize(ts_language_symbol_count(grammar));
  auto mark = [&](TSSymbol s, uint8_t kind) {
    if (s != 0 && s < entry->kinds.size() && entry->kinds[s] == 0) entry->kinds[s] = kind;
  };
  constexpr std::string_view kStatementKind = "expression_statement";
  mark(ts_language_symbol_for_name(grammar, kStatementKind.data(), kStatementKind.size(), true), kStatement);
  for (std::string_view kind : language.foreign_kinds)
    for (bool named : {true, false})
      mark(ts_language_symbol_for_name(grammar, kind.data(), static_cast<uint32_t>(kind.size()), named), kForeign);
  return tables->emplace_back(std::move(entry))->kinds;
}

}  // namespace

void RuntimeNotes::use_grammar(const TSLanguage* grammar) { kinds_ = symbol_kinds_of(grammar, language_); }

void RuntimeNotes::kind_node(TSNode node, uint8_t kind) {
  if (kind == kStatement) {
    statement_start_ = ts_node_start_byte(node);
    statement_end_ = ts_node_end_byte(node);
    return;
  }
  declares_foreign_ = true;
}

// Whether the comment at `start` goes on with the one just above it: on the
// next line, and that one ended inside a sentence.
bool RuntimeNotes::continues_sentence(uint32_t start) const {
  if (comment_spans_.size() < 2) return false;
  const Span& above = comment_spans_[comment_spans_.size() - 2];
  const std::string_view gap = source_.substr(above.end, start - above.end);
  if (std::count(gap.begin(), gap.end(), '\n') > 1) return false;
  if (!std::all_of(gap.begin(), gap.end(), [](char c) { return blank(c) || c == '\n'; })) return false;
  const char last = last_char(source_.substr(above.start, above.end - above.start));
  return last != '\0' && !stop(last);
}

void RuntimeNotes::read(uint32_t start, uint32_t end, uint32_t line) {
  const std::string_view raw = source_.substr(start, end - start);
  if (!rules_->may_mention(raw) || !RE2::PartialMatch(re2::StringPiece(raw.data(), raw.size()), rules_->mentions))
    return;
  const Plain plain = plain_text(raw, continues_sentence(start));
  bool documented = false;
  for (size_t sentence = 0; sentence < plain.starts.size(); ++sentence) {
    const uint32_t s = plain.starts[sentence];
    const size_t size = std::min(kClauseWindow, plain.text.size() - s);
    const bool cut = size < plain.text.size() - s;
    const re2::StringPiece window(plain.text.data() + s, size);
    re2::StringPiece found[3];
    // A match that ends where the window was cut may have read the cut as
    // the clause's end.
    auto whole = [&] { return !cut || found[0].data() + found[0].size() != window.data() + window.size(); };
    auto holds = [&] {
      const size_t at = static_cast<size_t>(found[0].data() - plain.text.data());
      return !taken_back(plain.text, at, at + found[0].size());
    };
    if (!documented && clause_at(rules_->documented, window, found, 2) && whole() && holds()) {
      documented = true;
      notes_.push_back({start, end, line, Reach::kDocumented, std::string(found[1].substr(0, kMaxPhrase)), {}});
      continue;
    }
    if (clause_at(rules_->named, window, found, 3) && whole() && holds()) {
      notes_.push_back({start, end, line, Reach::kNamed, std::string(found[1].substr(0, kMaxPhrase)),
                        std::string(found[2].data(), found[2].size())});
      continue;
    }
    // A purpose further on in the sentence, up to where the next starts,
    // unless the words before it deny it.
    if (documented) continue;
    const size_t next = sentence + 1 < plain.starts.size() ? plain.starts[sentence + 1] : plain.text.size();
    if (rules_->purpose.Match(window, 0, window.size(), RE2::UNANCHORED, found, 2) && whole() && holds()) {
      const size_t at = static_cast<size_t>(found[0].data() - plain.text.data());
      if (at < next && !denied(std::string_view(plain.text).substr(s, at - s))) {
        documented = true;
        notes_.push_back({start, end, line, Reach::kDocumented, std::string(found[1].substr(0, kMaxPhrase)), {}});
      }
    }
  }
}

// The indentation of the line that holds `byte`, and whether only blanks
// stand before `byte` on it; a line not found within `kMaxIndent` bytes
// counts as unindented, and starts nothing at `byte`.
uint32_t RuntimeNotes::indent(uint32_t byte, bool* starts_line) const {
  uint32_t at = byte;
  while (at > 0 && source_[at - 1] != '\n' && byte - at < kMaxIndent) --at;
  if (at > 0 && source_[at - 1] != '\n') {
    *starts_line = false;
    return 0;
  }
  uint32_t blanks = at;
  while (blanks < byte && blank(source_[blanks])) ++blanks;
  *starts_line = blanks == byte;
  return blanks - at;
}

void RuntimeNotes::attach(FileFacts& facts,
                          const std::function<std::span<const uint32_t>(std::string_view)>& named,
                          bool names_foreign) const {
  if (notes_.empty() || callables_.empty()) return;
  std::vector<uint32_t> order(callables_.size());
  std::vector<uint32_t> ends(callables_.size());
  for (uint32_t i = 0; i < order.size(); ++i) {
    order[i] = i;
    ends[i] = callables_[i].end_byte;
  }
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return callables_[a].start_byte < callables_[b].start_byte; });
  std::sort(ends.begin(), ends.end());
  std::vector<uint8_t> noted(callables_.size(), 0);
  std::unordered_set<std::string_view> names_noted;
  bool file_noted = false;
  const bool foreign = declares_foreign_ || names_foreign;
  const uint32_t first = callables_[order.front()].start_byte;
  auto add = [&](uint32_t i, const Note& n) {
    if (noted[i]) return;
    noted[i] = 1;
    facts.runtime_caller_notes.push_back({callables_[i].start_byte, n.phrase});
  };
  for (const Note& n : notes_) {
    if (n.reach == Reach::kNamed) {
      if (!names_noted.insert(n.name).second) continue;
      for (uint32_t i : named(n.name)) add(i, n);
      continue;
    }
    if (n.end_byte <= first && !stands_over(n.end_byte, first, ends)) {
      if (foreign && !file_noted)
        for (uint32_t i : order) add(i, n);
      file_noted = true;
      continue;
    }
    auto next = std::lower_bound(order.begin(), order.end(), n.end_byte,
                                 [&](uint32_t i, uint32_t byte) { return callables_[i].start_byte < byte; });
    if (next != order.end()) {
      const uint32_t at = callables_[*next].start_byte;
      // A note that follows code on its line, or is indented deeper than
      // the callable, stands in something else.
      bool note_starts_line = false, callable_starts_line = false;
      if (indent(n.start_byte, &note_starts_line) <= indent(at, &callable_starts_line) && note_starts_line &&
          stands_over(n.end_byte, at, ends)) {
        for (auto it = next; it != order.end() && callables_[*it].start_byte == at; ++it) add(*it, n);
        continue;
      }
    }
    size_t looked = 0;
    for (auto it = next; it != order.begin() && looked < kNoteOpeners; ++looked) {
      const CallableFact& c = callables_[*--it];
      if (c.start_line + 2 < n.start_line) break;
      if (n.start_byte < c.end_byte && c.start_line < n.start_line && opens_body(c.start_byte, n.start_byte))
        add(*it, n);
    }
  }
}

// Whether a note at `note` stands at the top of the body of a callable
// that starts at `callable`, on an earlier line: only blank lines between
// them, or one line where the signature goes on and opens the body.
bool RuntimeNotes::opens_body(uint32_t callable, uint32_t note) const {
  const size_t eol = source_.find('\n', callable);
  if (eol == std::string_view::npos || eol >= note || note - eol > kMaxIndent) return false;
  auto opens = [](std::string_view line) {
    const size_t last = line.find_last_not_of(" \t\r");
    return last != std::string_view::npos && (line[last] == '{' || line[last] == ':');
  };
  bool first_opens = opens(source_.substr(callable, eol - callable));
  size_t at = eol + 1;
  while (at < note) {
    size_t next = source_.find('\n', at);
    if (next == std::string_view::npos || next > note) break;  // the note's own line
    const std::string_view line = source_.substr(at, next - at);
    at = next + 1;
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    if (first_opens || !opens(line)) return false;
    first_opens = true;
  }
  return true;
}

// Whether a comment that ends at `from` documents what starts at `to`:
// between them only blank lines, attributes and other comments, no more
// than `kNoteReach` line breaks besides those that end the comments, and
// no callable's end (the comment was inside a body that closed).
bool RuntimeNotes::stands_over(uint32_t from, uint32_t to, std::span<const uint32_t> ends) const {
  if (auto closed = std::lower_bound(ends.begin(), ends.end(), from); closed != ends.end() && *closed <= to)
    return false;
  auto comment = std::upper_bound(comment_spans_.begin(), comment_spans_.end(), from,
                                  [](uint32_t byte, const Span& s) { return byte < s.start; });
  uint32_t breaks = 0, comments = 0;
  for (uint32_t at = from; at < to;) {
    const bool in_gap = comment != comment_spans_.end() && comment->start < to;
    if (in_gap && comments == kNoteComments) return false;
    const uint32_t stop_at = in_gap ? comment->start : to;
    const std::string_view gap = source_.substr(at, stop_at - at);
    if (gap.find_first_of("{};") != std::string_view::npos || !attributes_only(gap, stop_at == to)) return false;
    breaks += static_cast<uint32_t>(std::count(gap.begin(), gap.end(), '\n'));
    if (!in_gap) break;
    ++comments;
    at = std::min(comment->end, to);
    ++comment;
  }
  return breaks <= kNoteReach + comments;
}

}  // namespace vux
