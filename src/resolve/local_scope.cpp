#include "resolve/local_scope.h"

#include <algorithm>

#include "core/receivers.h"
#include "resolve/intra_file_rules.h"
#include "resolve/type_hints.h"
#include "resolve/type_text.h"

namespace vux {

namespace {

// How many scopes of one name a question climbs through: scopes nest as
// deep as the source does, and hostile source is never read without end.
constexpr size_t kMaxClimb = 256;

}  // namespace

namespace {

bool ends_in_segments(std::string_view qualified_name, std::string_view target) {
  if (!qualified_name.ends_with(target)) return false;
  const size_t before = qualified_name.size() - target.size();
  return before == 0 || (before >= 2 && qualified_name.substr(before - 2, 2) == "::");
}

}  // namespace

bool names_using_target(std::string_view qualified_name, std::string_view target) {
  if (ends_in_segments(qualified_name, target)) return true;
  // A class's constructor, `E::E` of a declaration that names the class E.
  const size_t cut = target.rfind("::");
  const std::string_view last = cut == std::string_view::npos ? target : target.substr(cut + 2);
  if (last.empty() || qualified_name.size() < last.size() + 2 || !qualified_name.ends_with(last)) return false;
  const std::string_view owner = qualified_name.substr(0, qualified_name.size() - last.size());
  return owner.ends_with("::") && ends_in_segments(owner.substr(0, owner.size() - 2), target);
}

LocalScope::LocalScope(const FileFacts& facts)
    : facts_(facts), spec_(spec_or_default(facts.language)), choices_(spec_.intra_file) {}

void LocalScope::link(std::vector<Entry>& entries) {
  std::sort(entries.begin(), entries.end());
  // Spans of one name nest or lie apart: a stack of the open ones gives
  // each its nearest holder.
  std::vector<uint32_t> open;
  for (uint32_t i = 0; i < entries.size(); ++i) {
    Entry& e = entries[i];
    if (i == 0 || entries[i - 1].name != e.name) open.clear();
    while (!open.empty() && entries[open.back()].end <= e.start) open.pop_back();
    e.parent = open.empty() ? kNone : open.back();
    // A span that overlaps the open one without nesting in it is kept
    // apart from it; the climb then stops at the first span that fails.
    if (!open.empty() && entries[open.back()].end < e.end) e.parent = kNone;
    open.push_back(i);
  }
}

const LocalScope::Entry* LocalScope::innermost(const std::vector<Entry>& entries, uint32_t byte,
                                               std::string_view name) {
  if (entries.empty()) return nullptr;
  // The last binding of the name that starts at or before the byte, then
  // out through the ones around it.
  auto it = std::upper_bound(entries.begin(), entries.end(), byte, [&](uint32_t b, const Entry& e) {
    if (name != e.name) return name < e.name;
    return b < e.start;
  });
  if (it == entries.begin()) return nullptr;
  auto i = static_cast<uint32_t>(it - entries.begin() - 1);
  for (size_t climbed = 0; i != kNone && climbed < kMaxClimb; ++climbed) {
    const Entry& e = entries[i];
    if (e.name != name) return nullptr;
    if (e.start <= byte && byte < e.end) return &e;
    // A sibling that ended before the byte: its holder may hold the byte,
    // and so may an earlier sibling's; the holder chain covers both.
    i = e.parent;
  }
  return nullptr;
}

namespace {

bool is_name_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || c == '_' || c == '$' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

// Whether a parenthesis may open before the callable's own list: one
// stands before the first mention of its name, or the name is not written.
// (Most hints name the callable first, and their first list is its own.)
bool list_before_name(std::string_view hint, std::string_view name) {
  const size_t paren = hint.find('(');
  if (paren == std::string_view::npos) return false;
  const size_t at = name.empty() ? std::string_view::npos : hint.find(name);
  return at == std::string_view::npos || paren < at;
}

}  // namespace

// The parameters of the arrows an arrow returns, written in its hint after
// its own (`(s) => (self) => ...`): each list or name right after an `=>`
// outside brackets. The innermost arrow is no callable of its own, and its
// parameters are values of the body as the outer one's are.
void LocalScope::append_curried_parameters(std::string_view hint, bool name_first,
                                           std::vector<std::string_view>& names) {
  size_t depth = 0;
  for (size_t i = 0; i + 1 < hint.size(); ++i) {
    const char c = hint[i];
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
    if (depth != 0 || c != '=' || hint[i + 1] != '>') continue;
    size_t at = i + 2;
    while (at < hint.size() && (hint[at] == ' ' || hint[at] == '\t' || hint[at] == '\n')) ++at;
    if (at >= hint.size()) break;
    if (hint[at] == '(') {
      if (std::optional<std::string_view> list = parenthesized_at(hint, at)) append_parameter_names(*list, name_first, names);
      continue;
    }
    size_t end = at;
    while (end < hint.size() && is_name_byte(hint[end])) ++end;
    size_t after = end;
    while (after < hint.size() && hint[after] == ' ') ++after;
    if (end > at && hint.substr(after).starts_with("=>")) names.push_back(hint.substr(at, end - at));
  }
}

void LocalScope::index_callables() {
  callables_indexed_ = true;
  const auto& callables = facts_.callables;
  for (uint32_t pos = 0; pos < callables.size(); ++pos)
    if (callables[pos].start_byte < callables[pos].end_byte) by_start_.push_back(pos);
  std::sort(by_start_.begin(), by_start_.end(), [&](uint32_t a, uint32_t b) {
    const CallableFact &x = callables[a], &y = callables[b];
    if (x.start_byte != y.start_byte) return x.start_byte < y.start_byte;
    if (x.end_byte != y.end_byte) return x.end_byte > y.end_byte;
    return a < b;
  });
  holder_.assign(by_start_.size(), kNone);
  // Callables nest or lie apart: a stack of the open ones gives each its
  // nearest holder. One that overlaps the open one without nesting in it
  // is given none, and a climb stops there.
  std::vector<uint32_t> open;
  size_t deepest = 0;
  for (uint32_t i = 0; i < by_start_.size(); ++i) {
    const CallableFact& c = callables[by_start_[i]];
    while (!open.empty() && callables[by_start_[open.back()]].end_byte <= c.start_byte) open.pop_back();
    if (!open.empty() && callables[by_start_[open.back()]].end_byte >= c.end_byte) holder_[i] = open.back();
    open.push_back(i);
    deepest = std::max(deepest, open.size());
  }
  names_.resize(callables.size());
  names_read_.assign(callables.size(), false);
  last_asked_.resize(callables.size());
  last_declared_.assign(callables.size(), false);
  if (deepest <= kMaxClimb) return;
  // Callables nested deeper than a climb goes (made by a generator, or
  // hostile): every parameter is read at once, and a question climbs
  // through the callables that declare its name alone.
  for (uint32_t pos : by_start_) {
    const CallableFact& c = callables[pos];
    for (std::string_view n : parameter_names_of(pos)) parameters_.push_back(Entry{n, c.start_byte, c.end_byte, kNone, {}, pos});
  }
  link(parameters_);
  every_parameter_read_ = true;
}

const std::vector<std::string_view>& LocalScope::parameter_names_of(uint32_t pos) {
  std::vector<std::string_view>& names = names_[pos];
  if (names_read_[pos]) return names;
  names_read_[pos] = true;
  const CallableFact& c = facts_.callables[pos];
  const bool name_first = choices_.parameters == ParameterNames::First;
  std::optional<std::string_view> list = intra::lambda_parameter_list(c.signature_hint, choices_);
  const bool lambda = list.has_value();
  if (!list) list = lasting_parameter_list(c.signature_hint, scratch_, stripped_, c.simple_name);
  if (!list) return names;
  append_parameter_names(*list, name_first, names);
  if (lambda && choices_.arrow_functions) append_curried_parameters(c.signature_hint, name_first, names);
  if (!lambda && list_before_name(c.signature_hint, c.simple_name)) {
    // A list written before the callable's own (a Go method's receiver,
    // `func (f HandlerFunc) ServeHTTP(w, r) { f(w, r) }`) names variables of
    // the body too.
    const std::optional<std::string_view> first = lasting_parameter_list(c.signature_hint, scratch_, stripped_);
    if (first && *first != *list) append_parameter_names(*first, name_first, names);
  }
  return names;
}

std::optional<uint32_t> LocalScope::declaring_callable(uint32_t byte, std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (!callables_indexed_) index_callables();
  if (every_parameter_read_) {
    const Entry* e = innermost(parameters_, byte, name);
    if (!e) return std::nullopt;
    return e->callable;
  }
  const auto& callables = facts_.callables;
  // The last callable that starts at or before the byte, then out through
  // the ones around it. A byte a little past the last one asked about is
  // found by stepping on from there, any other by a search.
  constexpr size_t kSteps = 8;
  size_t started = started_;
  if (byte >= last_byte_) {
    for (size_t steps = 0; started < by_start_.size() && callables[by_start_[started]].start_byte <= byte; ++started)
      if (++steps > kSteps) {
        started = by_start_.size();
        break;
      }
  }
  if (byte < last_byte_ || started == by_start_.size())
    started = static_cast<size_t>(
        std::upper_bound(by_start_.begin(), by_start_.end(), byte,
                         [&](uint32_t b, uint32_t pos) { return b < callables[pos].start_byte; }) -
        by_start_.begin());
  last_byte_ = byte;
  started_ = started;
  if (started == 0) return std::nullopt;
  auto i = static_cast<uint32_t>(started - 1);
  for (size_t climbed = 0; i != kNone && climbed < kMaxClimb; ++climbed, i = holder_[i]) {
    const uint32_t pos = by_start_[i];
    const CallableFact& c = callables[pos];
    // A sibling that ended before the byte: its holders may hold the byte.
    if (byte >= c.end_byte) continue;
    if (last_asked_[pos] == name) {
      if (last_declared_[pos]) return pos;
      continue;
    }
    // Every parameter name is written in the signature: one that does not
    // hold the name declares no parameter of it, unread.
    bool declared = false;
    if (c.signature_hint.find(name) != std::string_view::npos) {
      const std::vector<std::string_view>& names = parameter_names_of(pos);
      declared = std::find(names.begin(), names.end(), name) != names.end();
    }
    last_asked_[pos].assign(name);
    last_declared_[pos] = declared;
    if (declared) return pos;
  }
  return std::nullopt;
}

void LocalScope::build_scoped() {
  scoped_built_ = true;
  for (const ScopedName& s : facts_.scoped_names) {
    if (s.start_byte >= s.end_byte && s.kind != ScopedName::Kind::ScopeCall) continue;
    switch (s.kind) {
      case ScopedName::Kind::Alias:
        if (!s.name.empty() && !s.target.empty()) aliases_.push_back(Entry{s.name, s.start_byte, s.end_byte, kNone, s.target});
        break;
      case ScopedName::Kind::Value:
        if (!s.name.empty()) values_.push_back(Entry{s.name, s.start_byte, s.end_byte, kNone, s.target});
        break;
      case ScopedName::Kind::ScopeCall:
        scope_calls_.emplace_back(s.byte, s.name);
        if (!s.target.empty() && s.start_byte < s.end_byte)
          lambdas_.push_back(Entry{{}, s.start_byte, s.end_byte, kNone, s.target});
        break;
      case ScopedName::Kind::Receiver:
        // Bare calls inside run on that object, as in a lambda's body.
        if (!s.target.empty()) lambdas_.push_back(Entry{{}, s.start_byte, s.end_byte, kNone, s.target});
        break;
    }
  }
  link(aliases_);
  link(values_);
  link(lambdas_);
  std::sort(scope_calls_.begin(), scope_calls_.end());
}

std::string_view LocalScope::parameter_type(uint32_t callable, std::string_view name) {
  if (types_read_.empty()) {
    types_read_.assign(facts_.callables.size(), false);
    types_.resize(facts_.callables.size());
  }
  if (!types_read_[callable]) {
    types_read_[callable] = true;
    for (ParamDeclaration& d : param_declarations(facts_.callables[callable], spec_.types.declarator_types))
      types_[callable].emplace_back(std::move(d.name), std::move(d.type_text));
  }
  for (const auto& [declared, type] : types_[callable])
    if (declared == name) return is_primitive_type(type) ? std::string_view() : std::string_view(type);
  return {};
}

bool LocalScope::parameter_called(uint32_t byte, std::string_view name) {
  if (choices_.parameters == ParameterNames::Apart) return false;
  return declaring_callable(byte, name).has_value();
}

std::optional<LocalScope::Value> LocalScope::value(uint32_t byte, std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (!scoped_built_) build_scoped();
  const std::optional<uint32_t> param = declaring_callable(byte, name);
  const Entry* bound = innermost(values_, byte, name);
  // The nearer of the two: the one whose span is the smaller.
  if (bound) {
    if (!param) return Value{bound->type, false, true};
    const CallableFact& c = facts_.callables[*param];
    if (bound->end - bound->start <= c.end_byte - c.start_byte) return Value{bound->type, false, true};
  }
  if (!param) return std::nullopt;
  return Value{parameter_type(*param, name), intra::is_member_kind(facts_.callables[*param].kind)};
}

bool LocalScope::type_parameter(uint32_t byte, std::string_view name) {
  if (name.empty()) return false;
  if (!callables_indexed_) index_callables();
  const auto& callables = facts_.callables;
  auto it = std::upper_bound(by_start_.begin(), by_start_.end(), byte,
                             [&](uint32_t b, uint32_t pos) { return b < callables[pos].start_byte; });
  if (it == by_start_.begin()) return false;
  auto i = static_cast<uint32_t>(it - by_start_.begin() - 1);
  for (size_t climbed = 0; i != kNone && climbed < kMaxClimb; ++climbed, i = holder_[i]) {
    const CallableFact& c = callables[by_start_[i]];
    if (byte >= c.end_byte) continue;
    if (declares_type_parameter(c.signature_hint, name)) return true;
  }
  return false;
}

std::optional<LocalScope::Value> LocalScope::self_word_value(uint32_t byte, std::string_view word) {
  if (!is_self_qualifier(word)) return std::nullopt;
  // Where methods declare their object, the language's own word for it is
  // that object; another language's (`this` in Rust) is a name like any
  // other, a value wherever a parameter declares it.
  if (choices_.self_is_a_parameter) {
    if (is_self_receiver(spec_, word)) return std::nullopt;
    return value(byte, word);
  }
  std::optional<Value> v = value(byte, word);
  if (!v || v->of_member) return std::nullopt;
  return v;
}

std::optional<std::string_view> LocalScope::alias(uint32_t byte, std::string_view name) {
  if (facts_.scoped_names.empty()) return std::nullopt;
  if (!scoped_built_) build_scoped();
  const Entry* e = innermost(aliases_, byte, name);
  if (!e) return std::nullopt;
  return e->type;
}

bool LocalScope::scope_call(uint32_t byte, std::string_view name) {
  if (facts_.scoped_names.empty()) return false;
  if (!scoped_built_) build_scoped();
  return std::binary_search(scope_calls_.begin(), scope_calls_.end(), std::pair<uint32_t, std::string_view>{byte, name});
}

std::optional<std::string_view> LocalScope::lambda_receiver(uint32_t byte) {
  if (facts_.scoped_names.empty()) return std::nullopt;
  if (!scoped_built_) build_scoped();
  const Entry* e = innermost(lambdas_, byte, {});
  if (!e) return std::nullopt;
  return e->type;
}

}  // namespace vux
