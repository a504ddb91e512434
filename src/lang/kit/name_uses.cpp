#include "lang/kit/name_uses.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include <re2/re2.h>

#include "core/name_table.h"
#include "lang/kit/dynuse.h"

namespace vux {

namespace {

enum NameKind : uint8_t {
  kNoName = 0,
  kNameLeaf = 1,  // the leaf's text is one name
  kNameText = 2,  // a leaf of raw text (a macro body): each word in it is a name
  kStringText = 3,  // a string, or a piece of one: a name when that is all it holds
  kCommentText = 4,  // a comment: read for what it says calls the code it documents
};

// Kinds that hold a name in grammars that do not call them identifiers.
constexpr std::string_view kNameKinds[] = {"name", "constant", "atom", "simple_symbol", "word"};
constexpr std::string_view kRawTextKinds[] = {"preproc_arg"};

uint8_t name_kind(std::string_view kind) {
  if (kind.find("identifier") != std::string_view::npos) return kNameLeaf;
  // A string that holds a name is no call, but deleting the callable would
  // leave it naming nothing: a look-up by name through a helper of the
  // project (`getNamedFunction("constructorMethod", type)`), a table of
  // handler names.
  if (kind.find("string") != std::string_view::npos) return kStringText;
  if (kind.find("comment") != std::string_view::npos) return kCommentText;
  if (std::find(std::begin(kNameKinds), std::end(kNameKinds), kind) != std::end(kNameKinds)) return kNameLeaf;
  if (std::find(std::begin(kRawTextKinds), std::end(kRawTextKinds), kind) != std::end(kRawTextKinds))
    return kNameText;
  return kNoName;
}

// Each grammar's table, by symbol, made once for the process.
const std::vector<uint8_t>& name_kinds_of(const TSLanguage* grammar) {
  struct Entry {
    const TSLanguage* grammar;
    std::vector<uint8_t> kinds;
  };
  static std::mutex lock;
  static std::vector<std::unique_ptr<Entry>> tables;
  std::lock_guard guard(lock);
  for (const auto& e : tables)
    if (e->grammar == grammar) return e->kinds;
  auto entry = std::make_unique<Entry>(Entry{grammar, {}});
  const uint32_t count = ts_language_symbol_count(grammar);
  entry->kinds.resize(count);
  for (uint32_t s = 0; s < count; ++s) {
    const auto symbol = static_cast<TSSymbol>(s);
    if (ts_language_symbol_type(grammar, symbol) != TSSymbolTypeRegular) continue;
    if (const char* name = ts_language_symbol_name(grammar, symbol)) entry->kinds[s] = name_kind(name);
  }
  return tables.emplace_back(std::move(entry))->kinds;
}

// A runtime that calls into the code it hosts, as comments name it.
constexpr std::string_view kRuntime =
    "(?:(?:vm|jvm|hotspot|native(?:\\s+(?:code|launcher))?|jni|launcher|interpreter|runtime)\\b|c\\+\\+)";

std::string pattern(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view p : pieces) out += p;
  return out;
}

// Whether a comment may say a runtime calls something: each phrase below
// names a runtime or an up-call, and most comments name neither, so one
// scan spares them the three.
const RE2& mentions_runtime() {
  static const RE2 words(pattern({"(?i)\\b(?:", kRuntime, "|up-?call)"}));
  return words;
}

// What a comment says when a runtime calls the code it documents: "Called
// by the VM", "Invoked in the VM", "upcall from the JVM", "Called from
// native code", "Called from C++", "for use by the VM", "The VM invokes
// this method", "It will make an up-call to this method". A caller of the
// project ("called by Parser.run") is no such thing: the tree shows it.
const RE2& runtime_caller_phrase() {
  static const RE2 phrase(pattern({
      "(?i)\\b(?:called|invoked|used|up-?call(?:ed)?|for\\s+use)\\b[^.;:]{0,40}?\\b(?:by|from|in)\\s+(?:the\\s+)?", kRuntime,
      "|\\b", kRuntime, "\\s+(?:will\\s+|may\\s+)?(?:calls?|invokes?|up-?calls?)\\s+this\\b",
      "|\\bup-?calls?\\s+(?:to|into)\\s+this\\b"}));
  return phrase;
}

// A comment anywhere in the file that says a runtime calls a callable by
// name: "The VM will invoke the initPhase1 method".
const RE2& runtime_calls_named() {
  static const RE2 phrase(pattern({"(?i)\\b", kRuntime, "\\s+(?:will\\s+|may\\s+)?(?:calls?|invokes?)\\s+(?:the\\s+)?",
                                   "([A-Za-z_$][A-Za-z0-9_$]*)(?:\\s+method\\b|\\s*\\()"}));
  return phrase;
}

// A file's leading comment that says a runtime calls the functions the
// file holds: "helper methods that the native launcher uses", "a place
// where NativeCrypto can call back up to do Java language calls ... from
// native code".
const RE2& runtime_calls_all() {
  static const RE2 phrase(pattern({"(?i)(?:\\b(?:methods|functions)\\b[^.;:]{0,40}?\\b(?:(?:that|which)\\s+(?:the\\s+)?",
                                   kRuntime, "\\s+(?:uses|calls|invokes)|(?:called|invoked|used)\\s+(?:by|from)\\s+(?:the\\s+)?",
                                   kRuntime, ")|\\b(?:up-?calls|calls|call\\s+back|callbacks)\\b[^.;:]{0,40}?\\bfrom\\s+(?:the\\s+)?",
                                   kRuntime, ")"}));
  return phrase;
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

bool word_byte(unsigned char c) { return c == '_' || c == '$' || c >= 0x80 || std::isalnum(c); }

}  // namespace

NameUseCollector::NameUseCollector(std::span<const CallableFact> callables, std::string_view source)
    : callables_(callables), source_(source), defined_(callables.size(), 0), own_(callables.size()) {
  // One look-up per leaf: the callables' names are entries from the start.
  names_.reserve(std::min<size_t>(source.size() / 16 + callables.size(), size_t{1} << 16));
  for (uint32_t i = 0; i < callables.size(); ++i)
    if (!callables[i].simple_name.empty()) names_[callables[i].simple_name].callables.push_back(i);
  for (auto& [text, name] : names_)
    std::stable_sort(name.callables.begin(), name.callables.end(),
                     [&](uint32_t a, uint32_t b) { return callables[a].start_byte < callables[b].start_byte; });
}

void NameUseCollector::visit(TSNode node) {
  const TSLanguage* grammar = ts_node_language(node);
  if (grammar != grammar_) {
    grammar_ = grammar;
    kinds_ = &name_kinds_of(grammar);
  }
  const TSSymbol symbol = ts_node_symbol(node);
  const uint8_t kind = symbol < kinds_->size() ? (*kinds_)[symbol] : uint8_t{kNoName};
  if (kind == kNoName) return;
  const uint32_t start = ts_node_start_byte(node), end = ts_node_end_byte(node);
  if (kind == kCommentText) {
    // A comment is read whole, pieces and all (a doc comment's marker and
    // text); the walk meets it before its pieces.
    if (!comment_spans_.empty() && start < comment_spans_.back().end) return;
    if (end > source_.size() || start >= end) return;
    comment_spans_.push_back({start, end});
    comment(node, start, end);
    return;
  }
  if (ts_node_child_count(node) != 0) return;
  if (end > source_.size() || start >= end) return;
  const uint32_t line = ts_node_start_point(node).row + 1;
  if (kind == kNameLeaf) {
    use(source_.substr(start, end - start), start, line);
    return;
  }
  if (kind == kStringText) {
    string_name(source_.substr(start, end - start), start, line);
    return;
  }
  // Lines inside raw text are not counted: the first use's line is the
  // text's own, close enough to find it.
  for (uint32_t i = start; i < end;) {
    if (!word_byte(static_cast<unsigned char>(source_[i]))) {
      ++i;
      continue;
    }
    uint32_t j = i;
    while (j < end && word_byte(static_cast<unsigned char>(source_[j]))) ++j;
    if (!std::isdigit(static_cast<unsigned char>(source_[i]))) use(source_.substr(i, j - i), i, line);
    i = j;
  }
}

// The name a string's text holds, when it holds nothing else, read as a
// look-up reads a literal: a dotted path by its last part. A piece of a
// string with space around the word (`"linkCallSite " + caller`) is text.
void NameUseCollector::string_name(std::string_view text, uint32_t byte, uint32_t line) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) ||
      std::isspace(static_cast<unsigned char>(text.back())))
    return;
  const std::string_view name = leading_name_part(text, true, false);
  if (!name.empty()) use(name, byte + static_cast<uint32_t>(name.data() - text.data()), line);
}

namespace {

// The first match of `phrase` in `input` from `at` on whose runtime is no
// qualifier: "Invoked by Runtime.exit" names a caller the tree holds.
bool find_phrase(const RE2& phrase, re2::StringPiece input, size_t at, re2::StringPiece* found, int groups) {
  while (at < input.size() && phrase.Match(input, at, input.size(), RE2::UNANCHORED, found, groups)) {
    const auto end = static_cast<size_t>(found[0].data() + found[0].size() - input.data());
    if (end + 1 >= input.size() || input[end] != '.' || !word_byte(static_cast<unsigned char>(input[end + 1])))
      return true;
    at = end;
  }
  return false;
}

}  // namespace

void NameUseCollector::comment(TSNode node, uint32_t start, uint32_t end) {
  const std::string_view text = source_.substr(start, end - start);
  const re2::StringPiece input(text.data(), text.size());
  const uint32_t line = ts_node_start_point(node).row + 1;
  if (!RE2::PartialMatch(input, mentions_runtime())) return;
  re2::StringPiece found[2];
  auto note = [&](NoteReach reach, std::string_view name = {}) {
    notes_.push_back({start, end, line, reach, std::string_view(found[0].data(), std::min(found[0].size(), kMaxPhrase)),
                      name});
  };
  if (find_phrase(runtime_calls_all(), input, 0, found, 1))
    note(NoteReach::kFile);
  else if (find_phrase(runtime_caller_phrase(), input, 0, found, 1))
    note(NoteReach::kDocumented);
  for (size_t at = 0; find_phrase(runtime_calls_named(), input, at, found, 2);
       at = static_cast<size_t>(found[0].data() + found[0].size() - input.data()))
    note(NoteReach::kNamed, std::string_view(found[1].data(), found[1].size()));
}

// Each note goes where it says: to the callables of the name it gives; for
// a comment on the functions of the file that leads the file (and does not
// stand over its first callable), to every callable of the file; else to
// the callable it stands over (the next one to start, with nothing but
// attributes, blank lines or comments between), or to those whose body it
// opens.
void NameUseCollector::attach_notes(FileFacts& facts) const {
  if (notes_.empty() || callables_.empty()) return;
  std::vector<uint32_t> order(callables_.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return callables_[a].start_byte < callables_[b].start_byte; });
  // A callable keeps the first note that reaches it; a name, or the whole
  // file, is reached once, however many comments say it again.
  std::vector<uint8_t> noted(callables_.size(), 0);
  std::unordered_set<std::string_view> names_noted;
  bool file_noted = false;
  const uint32_t first = callables_[order.front()].start_byte;
  auto add = [&](uint32_t i, const Note& n) {
    if (noted[i]) return;
    noted[i] = 1;
    facts.runtime_caller_notes.push_back({callables_[i].start_byte, std::string(n.phrase)});
  };
  for (const Note& n : notes_) {
    if (n.reach == NoteReach::kNamed) {
      if (!names_noted.insert(n.name).second) continue;
      if (auto named = names_.find(n.name); named != names_.end())
        for (uint32_t i : named->second.callables) add(i, n);
      continue;
    }
    if (n.reach == NoteReach::kFile && n.end_byte <= first && !stands_over(n.end_byte, first)) {
      if (!file_noted)
        for (uint32_t i : order) add(i, n);
      file_noted = true;
      continue;
    }
    auto next = std::lower_bound(order.begin(), order.end(), n.end_byte,
                                 [&](uint32_t i, uint32_t byte) { return callables_[i].start_byte < byte; });
    bool attached = false;
    if (next != order.end()) {
      const uint32_t at = callables_[*next].start_byte;
      if (stands_over(n.end_byte, at)) {
        for (auto it = next; it != order.end() && callables_[*it].start_byte == at; ++it) add(*it, n);
        attached = true;
      }
    }
    if (attached) continue;
    size_t looked = 0;
    for (auto it = next; it != order.begin() && looked < kNoteOpeners; ++looked) {
      const CallableFact& c = callables_[*--it];
      if (c.start_line + 2 < n.start_line) break;
      if (n.start_byte < c.end_byte && c.start_line < n.start_line) add(*it, n);
    }
  }
}

// Whether a comment that ends at `from` documents what starts at `to`:
// between them only blank lines, attributes and other comments, and no
// more than `kNoteReach` line breaks besides those that end the comments.
bool NameUseCollector::stands_over(uint32_t from, uint32_t to) const {
  auto comment = std::upper_bound(comment_spans_.begin(), comment_spans_.end(), from,
                                  [](uint32_t byte, const Span& s) { return byte < s.start; });
  uint32_t breaks = 0, comments = 0;
  for (uint32_t at = from; at < to;) {
    const bool in_gap = comment != comment_spans_.end() && comment->start < to;
    if (in_gap && comments == kNoteComments) return false;
    const uint32_t stop = in_gap ? comment->start : to;
    const std::string_view gap = source_.substr(at, stop - at);
    if (gap.find_first_of("{};") != std::string_view::npos) return false;
    breaks += static_cast<uint32_t>(std::count(gap.begin(), gap.end(), '\n'));
    if (!in_gap) break;
    ++comments;
    at = std::min(comment->end, to);
    ++comment;
  }
  return breaks <= kNoteReach + comments;
}

void NameUseCollector::use(std::string_view text, uint32_t byte, uint32_t line) {
  Name& name = names_[text];
  if (!name.callables.empty()) {
    // The innermost callable of the name around the use, if any. Uses come
    // in source order, so the callables of the name open and close around
    // them as a stack, and a file of namesakes costs no square.
    while (name.next < name.callables.size() && callables_[name.callables[name.next]].start_byte <= byte)
      name.open.push_back(name.callables[name.next++]);
    while (!name.open.empty() && callables_[name.open.back()].end_byte <= byte) name.open.pop_back();
    if (!name.open.empty()) {
      const size_t i = name.open.back();
      if (!defined_[i]) {
        defined_[i] = 1;
        return;
      }
      Own& own = own_[i];
      if (own.count++ == 0) own.first_line = line;
      return;
    }
    name.outside.push_back({byte, line});
  }
  if (name.count++ == 0) {
    name.first_line = line;
    name.first_byte = byte;
  }
}

void NameUseCollector::finish(NameTable& names, FileFacts& facts) {
  // A callable whose span does not hold its name is named by the last use
  // of the name before it (`const run = () => ...`, `run = lambda: ...`).
  for (size_t i = 0; i < callables_.size(); ++i) {
    if (defined_[i] || callables_[i].simple_name.empty()) continue;
    Name& name = names_[callables_[i].simple_name];
    std::vector<Place>& places = name.outside;
    auto after = std::upper_bound(places.begin(), places.end(), callables_[i].start_byte,
                                  [](uint32_t byte, const Place& p) { return byte < p.byte; });
    if (after == places.begin()) continue;
    const auto gone = std::prev(after);
    --name.count;
    const bool was_first = gone->byte == name.first_byte;
    places.erase(gone);
    if (was_first && !places.empty()) {
      name.first_byte = places.front().byte;
      name.first_line = places.front().line;
    }
  }
  attach_notes(facts);
  facts.name_uses.reserve(names_.size());
  for (const auto& [text, name] : names_)
    if (name.count != 0) facts.name_uses.push_back({names.intern(text), name.count, name.first_line});
  for (size_t i = 0; i < callables_.size(); ++i)
    if (own_[i].count != 0)
      facts.own_name_uses.push_back(
          {names.intern(callables_[i].simple_name), callables_[i].start_byte, own_[i].count, own_[i].first_line});
}

}  // namespace vux
