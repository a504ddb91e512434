#include "lang/kit/name_uses.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "core/fork_guard.h"
#include "core/word_hash.h"
#include "lang/kit/dynuse.h"
#include "lang/node_text.h"

namespace vux {

namespace {

enum NameKind : uint8_t {
  kNoName = 0,
  kNameLeaf = 1,  // the leaf's text is one name
  kVariableLeaf = 2,  // a name that may stand for a variable, as a parameter's is
  // The same, where the grammar's language names functions apart from
  // values: a bare call (`count()`) reaches a function even with a value
  // `count` in scope, so it stands for no parameter.
  kApartVariableLeaf = 3,
  kNameText = 4,  // a leaf of raw text (a macro body): each word in it is a name
  kStringText = 5,  // a string, or a piece of one: a name when that is all it holds
  kCommentText = 6,  // a comment: read for what it says calls the code it documents
  kParameterList = 7,  // a list of parameters
  kParameter = 8,      // one parameter of a list
  // A parameter that its callable may hold with no list around it (a
  // method's `:(int)count`, Swift's `(_ count: Int)`), so one alone is read
  // as a list of one.
  kLooseParameter = 9,
  kLambda = 10,  // a function written as a value: its parameters stand in it alone
};
static_assert(kNameLeaf < kVariableLeaf && kVariableLeaf < kApartVariableLeaf && kApartVariableLeaf < kNameText,
              "the leaves that hold one name come first, the variables last of them");
static_assert(kParameterList > kCommentText && kLambda > kLooseParameter, "the kinds read apart come last");

bool is_variable(uint8_t kind) { return kind == kVariableLeaf || kind == kApartVariableLeaf; }

// Kinds that hold a name in grammars that do not call them identifiers.
constexpr std::string_view kNameKinds[] = {"name", "constant", "atom", "simple_symbol", "word"};
constexpr std::string_view kRawTextKinds[] = {"preproc_arg"};
// The plain name of grammars that keep `identifier` for another use or none
// (`simple_identifier` beside `type_identifier`): it may stand for a value.
// Those grammars' languages may name functions apart from values.
constexpr std::string_view kVariableKinds[] = {"identifier"};
constexpr std::string_view kApartVariableKinds[] = {"simple_identifier"};
// A variable declared inside a parameter list is a parameter (a lambda's
// `{ count -> ... }`).
constexpr std::string_view kListedDeclarationKinds[] = {"variable_declaration"};
// Functions written as values, beside the kinds named lambdas.
constexpr std::string_view kLambdaKinds[] = {"anonymous_function", "arrow_function", "function_expression",
                                             "closure_expression", "func_literal"};

bool contains(std::string_view kind, std::string_view part) { return kind.find(part) != std::string_view::npos; }

uint8_t name_kind(std::string_view kind) {
  if (std::find(std::begin(kVariableKinds), std::end(kVariableKinds), kind) != std::end(kVariableKinds))
    return kVariableLeaf;
  if (std::find(std::begin(kApartVariableKinds), std::end(kApartVariableKinds), kind) != std::end(kApartVariableKinds))
    return kApartVariableLeaf;
  if (contains(kind, "identifier")) return kNameLeaf;
  // A type's parameters are no values.
  if (contains(kind, "parameter") && !contains(kind, "type_parameter")) {
    if (kind.ends_with("parameters") || kind.ends_with("parameter_list")) return kParameterList;
    // A caught exception's name holds only in its handler, which the
    // callable does not tell. A method's parameter alone is left to count
    // where its grammar writes a message's selector as a plain name beside
    // the receiver (`[self frame]` in a method taking `frame`), which no
    // look at the bytes tells from the parameter.
    const bool alone = kind.ends_with("parameter") && !contains(kind, "catch") && kind != "method_parameter";
    return alone ? kLooseParameter : kParameter;
  }
  if (std::find(std::begin(kListedDeclarationKinds), std::end(kListedDeclarationKinds), kind) !=
      std::end(kListedDeclarationKinds))
    return kParameter;
  // A lambda's parts (its type, its captures) are no lambda.
  if ((contains(kind, "lambda") && !contains(kind, "type") && !contains(kind, "capture")) ||
      std::find(std::begin(kLambdaKinds), std::end(kLambdaKinds), kind) != std::end(kLambdaKinds))
    return kLambda;
  // A string that holds a name is no call, but deleting the callable would
  // leave it naming nothing: a look-up by name through a helper of the
  // project (`getNamedFunction("constructorMethod", type)`), a table of
  // handler names.
  if (contains(kind, "string")) return kStringText;
  if (contains(kind, "comment")) return kCommentText;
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
  static std::vector<std::unique_ptr<Entry>>* tables = nullptr;
  ProcessTableLock lock;
  if (tables == nullptr) tables = new std::vector<std::unique_ptr<Entry>>();
  for (const auto& e : *tables)
    if (e->grammar == grammar) return e->kinds;
  auto entry = std::make_unique<Entry>(Entry{grammar, {}});
  const uint32_t count = ts_language_symbol_count(grammar);
  entry->kinds.resize(count);
  for (uint32_t s = 0; s < count; ++s) {
    const auto symbol = static_cast<TSSymbol>(s);
    if (ts_language_symbol_type(grammar, symbol) != TSSymbolTypeRegular) continue;
    if (const char* name = ts_language_symbol_name(grammar, symbol)) entry->kinds[s] = name_kind(name);
  }
  return tables->emplace_back(std::move(entry))->kinds;
}

bool word_byte(unsigned char c) {
  return c == '_' || c == '$' || c >= 0x80 || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// Calls `fn(begin, end)` for each run of word bytes in `text`, in order.
template <typename Fn>
void for_each_word(std::string_view text, Fn&& fn) {
  for (size_t i = 0; i < text.size();) {
    if (!word_byte(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && word_byte(static_cast<unsigned char>(text[j]))) ++j;
    fn(i, j);
    i = j;
  }
}

}  // namespace

NameUseCollector::NameUseCollector(std::span<const CallableFact> callables, std::string_view source,
                                   const RuntimeCallers& runtime)
    : callables_(callables),
      source_(source),
      defined_(callables.size(), 0),
      own_(callables.size()),
      notes_(runtime, callables, source) {
  // One look-up per leaf: the callables' names are entries from the start.
  size_t slots = 64;
  const size_t expected = std::min<size_t>(source.size() / 64 + callables.size(), size_t{1} << 16);
  while (slots < 2 * expected) slots *= 2;
  slots_.resize(slots);
  entries_.reserve(slots / 4);
  for (uint32_t i = 0; i < callables.size(); ++i) {
    if (callables[i].simple_name.empty()) continue;
    Name& name = entry(callables[i].simple_name);
    if (name.namesakes == kNoNamesakes) {
      name.namesakes = static_cast<uint32_t>(namesakes_.size());
      namesakes_.emplace_back();
    }
    namesakes_[name.namesakes].callables.push_back(i);
  }
  for (Namesakes& same : namesakes_)
    std::stable_sort(same.callables.begin(), same.callables.end(),
                     [&](uint32_t a, uint32_t b) { return callables[a].start_byte < callables[b].start_byte; });
  by_start_.reserve(callables.size());
  for (uint32_t i = 0; i < callables.size(); ++i)
    if (callables[i].start_byte < callables[i].end_byte) by_start_.push_back(i);
  std::stable_sort(by_start_.begin(), by_start_.end(), [&](uint32_t a, uint32_t b) {
    return callables[a].start_byte != callables[b].start_byte ? callables[a].start_byte < callables[b].start_byte
                                                              : callables[a].end_byte > callables[b].end_byte;
  });
}

void NameUseCollector::use_grammar(const TSLanguage* grammar) {
  grammar_ = grammar;
  kinds_ = name_kinds_of(grammar);
  if (notes_.reads()) notes_.use_grammar(grammar);
}

void NameUseCollector::read(TSNode node, uint32_t depth, uint8_t kind) {
  if (kind >= kParameterList) {
    if (kind == kLambda) {
      lambda_ = {ts_node_start_byte(node), ts_node_end_byte(node)};
      return;
    }
    parameter_part(node, depth, kind);
    return;
  }
  const uint32_t start = ts_node_start_byte(node), end = ts_node_end_byte(node);
  if (kind == kCommentText) {
    if (notes_.reads()) notes_.comment(node, start, end);
    return;
  }
  if (ts_node_child_count(node) != 0) {
    if (kind == kStringText && notes_.reads()) notes_.string(node, start, end);
    return;
  }
  if (end > source_.size() || start >= end) return;
  const uint32_t line = ts_node_start_point(node).row + 1;
  // A plain name right in the list is a parameter's, unless it is a
  // default value written there (`x: Int = count`).
  if (list_depth_ != 0 &&
      (start == declared_ || (depth == named_depth_ && (kind == kVariableLeaf ||
                                                        (kind == kApartVariableLeaf && !follows(start, '=')))))) {
    // A parameter's declared name: the value's, from here to the end of
    // its callable.
    Name& name = entry(source_.substr(start, end - start));
    if (name.parameters == kNoNamesakes) {
      name.parameters = static_cast<uint32_t>(parameters_.size());
      parameters_.emplace_back();
    }
    std::vector<Span>& spans = parameters_[name.parameters];
    while (!spans.empty() && spans.back().end <= start) spans.pop_back();
    spans.push_back(body_);
    return;
  }
  if (kind <= kApartVariableLeaf) {
    use(source_.substr(start, end - start), start, line, kind);
    return;
  }
  if (kind == kStringText) {
    string_name(source_.substr(start, end - start), start, line);
    return;
  }
  // Lines inside raw text are not counted: the first use's line is the
  // text's own, close enough to find it.
  const std::string_view text = source_.substr(start, end - start);
  for_each_word(text, [&](size_t i, size_t j) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) use(text.substr(i, j - i), start + static_cast<uint32_t>(i), line);
  });
}

// The name a string's text holds, when it holds nothing else, read as a
// look-up reads a literal: a dotted path by its last part. A piece of a
// string with space around the word (`"linkCallSite " + caller`) is text.
void NameUseCollector::string_name(std::string_view text, uint32_t byte, uint32_t line) {
  if (text.empty()) return;
  if (!std::isspace(static_cast<unsigned char>(text.front())) && !std::isspace(static_cast<unsigned char>(text.back()))) {
    const std::string_view name = leading_name_part(text, true, false);
    if (!name.empty()) {
      use(name, byte + static_cast<uint32_t>(name.data() - text.data()), line);
      return;
    }
  }
  string_calls(text, byte, line);
}

// A program that writes code for itself (a template compiler, a code
// generator) names what that code calls in its strings:
// "__M_writer = context._pop_buffer_and_writer()". A word of three bytes or
// more written right before '(' is read as such a call; shorter ones are
// too often text ("f(x)" in a message).
void NameUseCollector::string_calls(std::string_view text, uint32_t byte, uint32_t line) {
  constexpr size_t kLeastCalledName = 3;
  // Only the words right before a '(' are read, from the '(' back: a long
  // text (a docstring) with a few calls costs a search, not a look at each
  // of its words. '(' is no word byte, so no byte is looked at twice.
  for (size_t j = text.find('('); j != std::string_view::npos; j = text.find('(', j + 1)) {
    size_t i = j;
    while (i > 0 && word_byte(static_cast<unsigned char>(text[i - 1]))) --i;
    if (j - i >= kLeastCalledName && !std::isdigit(static_cast<unsigned char>(text[i])))
      use(text.substr(i, j - i), byte + static_cast<uint32_t>(i), line);
  }
}

size_t NameUseCollector::slot_of(std::string_view text, uint64_t hash) const {
  const uint64_t tag = hash >> 32;
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint64_t slot = slots_[i];
    if (slot == 0) return i;
    if ((slot >> 32) == tag) {
      const Entry& e = entries_[(slot & 0xffffffffu) - 1];
      if (std::string_view(e.data, e.size) == text) return i;
    }
  }
}

NameUseCollector::Name& NameUseCollector::entry(std::string_view text) {
  const uint64_t hash = word_hash(text);
  size_t i = slot_of(text, hash);
  if (slots_[i] != 0) return entries_[(slots_[i] & 0xffffffffu) - 1].name;
  if (2 * (entries_.size() + 1) > slots_.size()) {
    grow();
    i = slot_of(text, hash);
  }
  entries_.push_back({text.data(), static_cast<uint32_t>(text.size()), {}});
  slots_[i] = (hash >> 32 << 32) | entries_.size();
  return entries_.back().name;
}

NameUseCollector::Name* NameUseCollector::lookup(std::string_view text) {
  if (text.empty()) return nullptr;
  const uint64_t slot = slots_[slot_of(text, word_hash(text))];
  return slot == 0 ? nullptr : &entries_[(slot & 0xffffffffu) - 1].name;
}

void NameUseCollector::grow() {
  slots_.assign(slots_.size() * 2, 0);
  for (size_t k = 0; k < entries_.size(); ++k) {
    const std::string_view text(entries_[k].data, entries_[k].size);
    const uint64_t hash = word_hash(text);
    slots_[slot_of(text, hash)] = (hash >> 32 << 32) | (k + 1);
  }
}

bool NameUseCollector::open_list(uint32_t start, uint32_t end) {
  // The innermost callable around it; a lambda inside that callable, the
  // last met and still open, bounds it closer (the walk meets a lambda
  // before its parameters, and a callable needs not be one).
  const CallableFact* callable = callable_around(start);
  uint32_t body_end = callable != nullptr ? callable->end_byte : 0;
  if (lambda_.end > end && (callable == nullptr || lambda_.start >= callable->start_byte)) body_end = lambda_.end;
  if (body_end <= end) return false;
  body_ = {end, body_end};
  declared_ = UINT32_MAX;
  return true;
}

void NameUseCollector::parameter_part(TSNode node, uint32_t depth, uint8_t kind) {
  if (kind == kParameterList) {
    if (ts_node_child_count(node) == 0) return;
    // Its parameters stand for their values from the list's end to the
    // body's.
    if (!open_list(ts_node_start_byte(node), ts_node_end_byte(node))) return;
    list_depth_ = depth;
    named_depth_ = depth + 1;
    return;
  }
  if (list_depth_ == 0 && kind == kLooseParameter) {
    // A parameter with no list around it is a list of one.
    if (!open_list(ts_node_start_byte(node), ts_node_end_byte(node))) return;
    list_depth_ = depth;
    named_depth_ = 0;
    declared_ = declared_name(node, true);
    return;
  }
  if (list_depth_ == 0 || depth != list_depth_ + 1) return;
  declared_ = declared_name(node, false);
}

uint32_t NameUseCollector::declared_name(TSNode node, bool loose) const {
  auto is_name = [&](TSNode n, bool wrapped) {
    const TSSymbol symbol = ts_node_symbol(n);
    if (symbol >= kinds_.size()) return false;
    return wrapped ? kinds_[symbol] == kNameLeaf : is_variable(kinds_[symbol]);
  };
  // The name its "name" or "pattern" field holds (`Type name` writes the
  // type first), or the one name that field wraps behind a sigil (`$name`).
  for (std::string_view field : {"name", "pattern", "declarator"}) {
    TSNode named = child_by_field(node, field);
    if (ts_node_is_null(named)) continue;
    if (is_name(named, false)) return ts_node_start_byte(named);
    if (ts_node_named_child_count(named) == 1) {
      TSNode inner = ts_node_named_child(named, 0);
      if (is_name(inner, true)) return ts_node_start_byte(inner);
    }
    return UINT32_MAX;
  }
  // Else its first plain name; one alone may be only a type.
  const uint32_t count = ts_node_named_child_count(node);
  for (uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_named_child(node, i);
    if (!is_name(child, false)) continue;
    if (loose && ts_node_eq(child, child_by_field(node, "type"))) return UINT32_MAX;
    return ts_node_start_byte(child);
  }
  return UINT32_MAX;
}

const CallableFact* NameUseCollector::callable_around(uint32_t byte) {
  auto ended = [&](uint32_t at) {
    while (!around_.empty() && callables_[around_.back()].end_byte <= at) around_.pop_back();
  };
  while (next_callable_ < by_start_.size() && callables_[by_start_[next_callable_]].start_byte <= byte) {
    const uint32_t i = by_start_[next_callable_++];
    ended(callables_[i].start_byte);
    around_.push_back(i);
  }
  ended(byte);
  return around_.empty() ? nullptr : &callables_[around_.back()];
}

bool NameUseCollector::after_member_access(uint32_t byte) const {
  const size_t at = std::min<size_t>(byte, source_.size());
  size_t i = at;
  while (i > 0 && (source_[i - 1] == ' ' || source_[i - 1] == '\t')) --i;
  if (i == 0) return false;
  const char c = source_[i - 1];
  if (c == '.') return true;
  if (i < 2) return false;
  if (c == ':') return source_[i - 2] == ':';
  // `p->next`, but not a lambda's arrow before its body (`{ x -> x }`).
  return c == '>' && source_[i - 2] == '-' && i == at;
}

bool NameUseCollector::stands_for_variable(uint32_t byte, uint32_t size, uint8_t kind) const {
  // A bare name that follows no member access; where functions and values
  // are named apart, one not called either: `count()` calls the function
  // whatever value a parameter `count` holds. Or a variable's name after
  // the sigil of one (`$count`).
  if (kind == kVariableLeaf) return !after_member_access(byte);  // `use` asks this one itself
  if (kind == kApartVariableLeaf) return !after_member_access(byte) && !called(byte + size);
  return kind == kNameLeaf && byte > 0 && byte <= source_.size() && source_[byte - 1] == '$';
}

bool NameUseCollector::follows(uint32_t byte, char c) const {
  size_t i = std::min<size_t>(byte, source_.size());
  while (i > 0 && (source_[i - 1] == ' ' || source_[i - 1] == '\t')) --i;
  return i > 0 && source_[i - 1] == c;
}

bool NameUseCollector::called(uint32_t end) const {
  size_t i = end;
  while (i < source_.size() && (source_[i] == ' ' || source_[i] == '\t')) ++i;
  return i < source_.size() && source_[i] == '(';
}

bool NameUseCollector::names_parameter(Name& name, uint32_t byte) {
  std::vector<Span>& spans = parameters_[name.parameters];
  while (!spans.empty() && spans.back().end <= byte) spans.pop_back();
  // The innermost body around the byte; one whose list is still being read
  // (a default value) is passed over. A few levels suffice: a name missed
  // counts as a use, as it did before.
  constexpr size_t kMaxLevels = 8;
  for (size_t i = spans.size(), seen = 0; i-- > 0 && seen < kMaxLevels; ++seen)
    if (spans[i].start <= byte && byte < spans[i].end) return true;
  return false;
}

void NameUseCollector::use(std::string_view text, uint32_t byte, uint32_t line, uint8_t kind) {
  Name& name = entry(text);
  // A bare name in the body of a callable with a parameter of that name
  // stands for the parameter's value.
  if (name.parameters != kNoNamesakes &&
      (kind == kVariableLeaf ? !after_member_access(byte)
                             : stands_for_variable(byte, static_cast<uint32_t>(text.size()), kind)) &&
      names_parameter(name, byte))
    return;
  if (name.namesakes != kNoNamesakes) {
    // The innermost callable of the name around the use, if any. Uses come
    // in source order, so the callables of the name open and close around
    // them as a stack, and a file of namesakes costs no square.
    Namesakes& same = namesakes_[name.namesakes];
    while (same.next < same.callables.size() && callables_[same.callables[same.next]].start_byte <= byte)
      same.open.push_back(same.callables[same.next++]);
    while (!same.open.empty() && callables_[same.open.back()].end_byte <= byte) same.open.pop_back();
    if (!same.open.empty()) {
      const size_t i = same.open.back();
      if (!defined_[i]) {
        defined_[i] = 1;
        return;
      }
      Own& own = own_[i];
      if (own.count++ == 0) own.first_line = line;
      return;
    }
    same.outside.push_back({byte, line});
  }
  if (name.count++ == 0) {
    name.first_line = line;
    name.first_byte = byte;
  }
}

void NameUseCollector::finish(FileFacts& facts) {
  // A callable whose span does not hold its name is named by the last use
  // of the name before it (`const run = () => ...`, `run = lambda: ...`)
  // that names no other. One pass per name, with its callables and uses in
  // source order: the uses met so far wait on a stack, and each such
  // callable takes the latest.
  std::vector<uint32_t> waiting;
  std::vector<uint8_t> gone;
  for (Namesakes& same : namesakes_) {
    std::vector<Place>& places = same.outside;
    waiting.clear();
    gone.assign(places.size(), 0);
    size_t next = 0, taken = 0;
    for (const uint32_t i : same.callables) {
      const uint32_t start = callables_[i].start_byte;
      while (next < places.size() && places[next].byte <= start) waiting.push_back(static_cast<uint32_t>(next++));
      if (defined_[i] || waiting.empty()) continue;
      gone[waiting.back()] = 1;
      waiting.pop_back();
      ++taken;
    }
    if (taken == 0) continue;
    Name& name = entry(callables_[same.callables.front()].simple_name);
    name.count -= static_cast<uint32_t>(taken);
    size_t kept = 0;
    for (size_t k = 0; k < places.size(); ++k)
      if (!gone[k]) places[kept++] = places[k];
    places.resize(kept);
    if (!places.empty()) {
      name.first_byte = places.front().byte;
      name.first_line = places.front().line;
    }
  }
  bool names_foreign = false;
  for (std::string_view foreign : notes_.foreign_names())
    if (const Name* name = lookup(foreign); name != nullptr && name->count != 0) names_foreign = true;
  notes_.attach(
      facts,
      [&](std::string_view text) -> std::span<const uint32_t> {
        const Name* name = lookup(text);
        if (name == nullptr || name->namesakes == kNoNamesakes) return {};
        return namesakes_[name->namesakes].callables;
      },
      names_foreign);
  size_t used = 0;
  for (const Entry& e : entries_) used += e.name.count != 0;
  facts.name_uses.reserve(used);
  for (const Entry& e : entries_)
    if (e.name.count != 0)
      facts.name_uses.push_back({name_use_hash(std::string_view(e.data, e.size)), e.name.count, e.name.first_line});
  for (size_t i = 0; i < callables_.size(); ++i)
    if (own_[i].count != 0)
      facts.own_name_uses.push_back(
          {name_use_hash(callables_[i].simple_name), callables_[i].start_byte, own_[i].count, own_[i].first_line});
}

}  // namespace vux
