#include "resolve/intra_file_rules.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>

#include "resolve/intra_file.h"
#include "resolve/names.h"

namespace vux::intra {

namespace {

using CK = CallableFactKind;

bool one_of(std::string_view text, std::initializer_list<std::string_view> options) {
  return std::find(options.begin(), options.end(), text) != options.end();
}

// Languages whose bare calls cannot reach a method without a receiver.
bool applies_member_rule(std::string_view language) {
  return one_of(language, {"go", "php", "rust", "python", "javascript", "typescript"});
}

// Languages where several callables of one qualified name are overloads or
// clauses of one function, so a call may reach each of them.
bool is_overload_language(std::string_view language) {
  return one_of(language, {"cpp", "java", "scala", "swift", "julia", "erlang", "elixir", "csharp",
                           "kotlin", "groovy", "fsharp", "haskell", "solidity", "typescript"});
}

bool groups_by_arity(std::string_view language) {
  return one_of(language, {"erlang", "elixir", "haskell"});
}

bool is_self_receiver(std::string_view receiver) {
  return one_of(receiver, {"self", "Self", "this", "cls"});
}

// A span that can hold something: start <= end. Inverted spans come only
// from broken facts; they hold nothing.
struct Span {
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t pos = 0;
};

// Orders holders the way both the enclosing callable and the definition
// scope choose: smallest span first, then the earlier position.
uint64_t holder_key(uint32_t start, uint32_t end, uint32_t pos) {
  return (static_cast<uint64_t>(end - start) << 32) | pos;
}
uint64_t holder_key(const Span& s) { return holder_key(s.start, s.end, s.pos); }

constexpr uint64_t kNoHolder = std::numeric_limits<uint64_t>::max();

// Visits the points in ascending byte order (ties by index) with the set of
// spans that hold each point (start <= byte < end), keyed by holder_key.
// Each span enters and leaves the set once: O((spans + points) log spans)
// for any overlap pattern, nested or not.
template <class Visit>
void sweep_holders(std::vector<Span> spans, std::vector<std::pair<uint32_t, uint32_t>> points,
                   Visit&& visit) {
  std::erase_if(spans, [](const Span& s) { return s.start >= s.end; });
  std::vector<Span> by_end = spans;
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  std::sort(by_end.begin(), by_end.end(), [](const Span& a, const Span& b) { return a.end < b.end; });
  std::sort(points.begin(), points.end());
  std::set<uint64_t> active;
  size_t added = 0, removed = 0;
  for (const auto& [byte, index] : points) {
    for (; added < spans.size() && spans[added].start <= byte; ++added) active.insert(holder_key(spans[added]));
    // Every span ending here started no later, so it is in the set already.
    for (; removed < by_end.size() && by_end[removed].end <= byte; ++removed)
      active.erase(holder_key(by_end[removed]));
    visit(index, active);
  }
}

}  // namespace

bool is_member_kind(uint8_t kind) {
  switch (static_cast<CK>(kind)) {
    case CK::InherentMethod:
    case CK::TraitMethod:
    case CK::TraitDefaultMethod:
    case CK::Constructor:
    case CK::Destructor:
    case CK::StaticMethod:
    case CK::ClassMethod:
    case CK::Property:
      return true;
    default:
      return false;
  }
}

bool is_closure_kind(uint8_t kind) {
  return kind == static_cast<uint8_t>(CK::NamedClosure) || kind == static_cast<uint8_t>(CK::NamedLambda);
}

std::vector<uint32_t> enclosing_callables(const std::vector<CallableFact>& callables,
                                          const std::vector<CallSite>& calls) {
  std::vector<uint32_t> result(calls.size(), kNoCallable);
  if (callables.empty()) return result;
  std::vector<Span> spans;
  spans.reserve(callables.size());
  for (size_t i = 0; i < callables.size(); ++i)
    spans.push_back({callables[i].start_byte, callables[i].end_byte, static_cast<uint32_t>(i)});
  std::vector<std::pair<uint32_t, uint32_t>> points;
  points.reserve(calls.size());
  for (size_t i = 0; i < calls.size(); ++i) points.emplace_back(calls[i].site_byte, static_cast<uint32_t>(i));
  sweep_holders(std::move(spans), std::move(points), [&](uint32_t index, const std::set<uint64_t>& active) {
    if (!active.empty()) result[index] = static_cast<uint32_t>(*active.begin());
  });
  return result;
}

std::vector<uint32_t> definition_scopes(const std::vector<CallableFact>& callables) {
  // A holder H of callable C has H.start <= C.start and H.end >= C.end, and
  // not both equal. Sweeping by start, with a suffix-minimum tree over the
  // end bytes, answers each C in O(log n): the holders that start before C
  // may end exactly at C.end, those that start with C must end after it.
  const size_t n = callables.size();
  std::vector<uint32_t> result(n, kNoCallable);
  if (n < 2) return result;

  std::vector<uint32_t> ends;
  ends.reserve(n);
  for (const auto& c : callables)
    if (c.start_byte <= c.end_byte) ends.push_back(c.end_byte);
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  const size_t m = ends.size();
  auto end_index = [&](uint32_t end) {
    return static_cast<size_t>(std::lower_bound(ends.begin(), ends.end(), end) - ends.begin());
  };

  // Fenwick tree of minima over the end indexes taken in reverse, so a
  // prefix of the tree is a suffix of the ends.
  std::vector<uint64_t> tree(m + 1, kNoHolder);
  std::vector<uint64_t> at_end(m, kNoHolder);
  auto insert = [&](size_t idx, uint64_t key) {
    at_end[idx] = std::min(at_end[idx], key);
    for (size_t i = m - idx; i <= m; i += i & (~i + 1)) tree[i] = std::min(tree[i], key);
  };
  auto min_from = [&](size_t idx) {  // minimum over end indexes >= idx
    uint64_t best = kNoHolder;
    for (size_t i = m - std::min(idx, m); i > 0; i -= i & (~i + 1)) best = std::min(best, tree[i]);
    return best;
  };

  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return callables[a].start_byte < callables[b].start_byte;
  });

  std::vector<uint64_t> before(n, kNoHolder);
  for (size_t g = 0; g < n;) {
    size_t g_end = g;
    const uint32_t start = callables[order[g]].start_byte;
    while (g_end < n && callables[order[g_end]].start_byte == start) ++g_end;
    // Holders that start earlier and end exactly where the callable ends.
    for (size_t k = g; k < g_end; ++k) {
      uint32_t end = callables[order[k]].end_byte;
      size_t idx = end_index(end);
      if (idx < m && ends[idx] == end) before[order[k]] = at_end[idx];
    }
    for (size_t k = g; k < g_end; ++k) {
      const auto& c = callables[order[k]];
      if (c.start_byte <= c.end_byte) insert(end_index(c.end_byte), holder_key(c.start_byte, c.end_byte, order[k]));
    }
    // Holders that start no later and end after it.
    for (size_t k = g; k < g_end; ++k) {
      uint32_t end = callables[order[k]].end_byte;
      size_t idx = end_index(end);
      if (idx < m && ends[idx] == end) ++idx;
      uint64_t best = std::min(before[order[k]], min_from(idx));
      if (best != kNoHolder) result[order[k]] = static_cast<uint32_t>(best);
    }
    g = g_end;
  }
  return result;
}

size_t CandidateRules::NamePairHash::operator()(const NamePair& p) const noexcept {
  size_t a = std::hash<std::string_view>{}(p.first);
  size_t b = std::hash<std::string_view>{}(p.second);
  return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

CandidateRules::CandidateRules(const FileFacts& facts)
    : facts_(facts), callables_(facts.callables), language_(facts.language) {
  member_rule_ = applies_member_rule(language_);
  python_ = language_ == "python";
  cpp_ = language_ == "cpp";
  const size_t n = callables_.size();
  bare_owner_.resize(n);
  has_owner_.resize(n, false);
  by_name_.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const CallableFact& c = callables_[i];
    const auto pos = static_cast<uint32_t>(i);
    auto [it, inserted] = by_name_.try_emplace(c.simple_name, 0);
    if (inserted) it->second = new_list();
    lists_[it->second].positions.push_back(pos);
    if (auto owner = owner_of(c.qualified_name)) {
      std::string_view bare = strip_type_args(*owner);
      if (!bare.empty()) {
        bare_owner_[i] = bare;
        has_owner_[i] = true;
        auto [oit, oinserted] = by_name_owner_.try_emplace(NamePair{c.simple_name, bare}, 0);
        if (oinserted) oit->second = new_list();
        lists_[oit->second].positions.push_back(pos);
      }
    }
  }
  if (member_rule_) build_member_split();
  if (python_) build_python_scopes();
}

uint32_t CandidateRules::new_list() {
  lists_.emplace_back();
  return static_cast<uint32_t>(lists_.size() - 1);
}

uint32_t CandidateRules::list_for(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? kNoCallable : it->second;
}

const Positions* CandidateRules::named(std::string_view name) const {
  uint32_t list = list_for(name);
  return list == kNoCallable ? nullptr : &lists_[list].positions;
}

void CandidateRules::build_member_split() {
  // The name lists are all in place; the lists added here are not walked.
  const size_t name_lists = lists_.size();
  for (uint32_t list = 0; list < name_lists; ++list) {
    uint32_t members = 0;
    for (uint32_t pos : lists_[list].positions) members += is_member_kind(callables_[pos].kind) ? 1 : 0;
    if (members == 0) {
      nonmember_.emplace(list, std::pair{list, 0u});
      continue;
    }
    uint32_t kept = new_list();
    for (uint32_t pos : lists_[list].positions)
      if (!is_member_kind(callables_[pos].kind)) lists_[kept].positions.push_back(pos);
    nonmember_.emplace(list, std::pair{kept, members});
  }
}

void CandidateRules::build_pieces() {
  if (pieces_built_) return;
  pieces_built_ = true;
  auto add = [&](std::string_view name, std::string_view piece, uint32_t pos) {
    // A receiver is never empty, so empty pieces can never match.
    if (piece.empty()) return;
    auto [it, inserted] = by_name_piece_.try_emplace(NamePair{name, piece}, 0);
    if (inserted) it->second = new_list();
    Positions& list = lists_[it->second].positions;
    if (list.empty() || list.back() != pos) list.push_back(pos);
  };
  for (size_t i = 0; i < callables_.size(); ++i) {
    const CallableFact& c = callables_[i];
    const auto pos = static_cast<uint32_t>(i);
    std::string_view q = c.qualified_name;
    for (size_t start = 0;;) {
      size_t cut = q.find("::", start);
      add(c.simple_name, q.substr(start, cut == std::string_view::npos ? q.npos : cut - start), pos);
      if (cut == std::string_view::npos) break;
      start = cut + 2;
    }
    for (size_t start = 0;;) {
      size_t cut = q.find('.', start);
      add(c.simple_name, q.substr(start, cut == std::string_view::npos ? q.npos : cut - start), pos);
      if (cut == std::string_view::npos) break;
      start = cut + 1;
    }
  }
}

namespace {
uint64_t scope_list_key(uint32_t list, uint32_t scope) { return (static_cast<uint64_t>(list) << 32) | scope; }
}  // namespace

void CandidateRules::build_python_scopes() {
  // Which bare sites reach the scope rule depends only on their name, so
  // the rule is decided for all of them here, one sweep per name over the
  // definition scopes of that name's candidates.
  const auto& calls = facts_.calls;
  scope_of_site_.assign(calls.size(), ScopeHit{});
  std::unordered_map<uint32_t, std::vector<uint32_t>> sites_by_list;
  for (size_t i = 0; i < calls.size(); ++i) {
    const CallSite& site = calls[i];
    if (!site.receiver.empty()) continue;
    uint32_t all = list_for(site.name);
    if (all == kNoCallable) continue;
    uint32_t kept = nonmember_.at(all).first;
    if (lists_[kept].positions.size() < 2) continue;
    sites_by_list[kept].push_back(static_cast<uint32_t>(i));
  }
  if (sites_by_list.empty()) return;

  const std::vector<uint32_t> scopes = definition_scopes(callables_);
  for (const auto& [list, sites] : sites_by_list) {
    std::vector<Span> scope_spans;
    for (uint32_t pos : lists_[list].positions) {
      uint32_t scope = scopes[pos];
      auto [it, inserted] = scope_lists_.try_emplace(scope_list_key(list, scope), 0);
      if (inserted) {
        it->second = new_list();
        if (scope != kNoCallable)
          scope_spans.push_back({callables_[scope].start_byte, callables_[scope].end_byte, scope});
      }
      lists_[it->second].positions.push_back(pos);
    }
    std::vector<std::pair<uint32_t, uint32_t>> points;
    points.reserve(sites.size());
    for (uint32_t i : sites) points.emplace_back(calls[i].site_byte, i);
    sweep_holders(std::move(scope_spans), std::move(points),
                  [&](uint32_t index, const std::set<uint64_t>& active) {
                    ScopeHit hit;
                    hit.applies = true;
                    hit.begin = static_cast<uint32_t>(scope_hits_.size());
                    if (!active.empty()) {
                      const uint64_t nearest = *active.begin() >> 32;
                      for (uint64_t key : active) {
                        if ((key >> 32) != nearest) break;
                        scope_hits_.push_back(static_cast<uint32_t>(key));
                      }
                    }
                    hit.end = static_cast<uint32_t>(scope_hits_.size());
                    scope_of_site_[index] = hit;
                  });
  }
}

void CandidateRules::python_scope_rule(size_t site_index, uint32_t nonmember_list, Selection& sel) {
  auto use = [&](uint32_t list) {
    sel.list = &lists_[list].positions;
    sel.list_index = list;
  };
  const ScopeHit& hit = scope_of_site_[site_index];
  if (hit.begin == hit.end) {
    // No definition inside a callable around the site is visible: the
    // module-level ones remain, or the list stays when there are none.
    auto it = scope_lists_.find(scope_list_key(nonmember_list, kNoCallable));
    use(it == scope_lists_.end() ? nonmember_list : it->second);
    return;
  }
  if (hit.end - hit.begin == 1) {
    use(scope_lists_.at(scope_list_key(nonmember_list, scope_hits_[hit.begin])));
    return;
  }
  // Several distinct scopes of one size hold the site: only overlapping,
  // non-nested spans can do that.
  scratch_.clear();
  for (uint32_t k = hit.begin; k < hit.end; ++k) {
    const Positions& part = lists_[scope_lists_.at(scope_list_key(nonmember_list, scope_hits_[k]))].positions;
    scratch_.insert(scratch_.end(), part.begin(), part.end());
  }
  std::sort(scratch_.begin(), scratch_.end());
  sel.list = &scratch_;
  sel.list_index = kNoCallable;
}

Selection CandidateRules::select(size_t site_index, uint32_t enclosing) {
  static const Positions kEmpty;
  const CallSite& site = facts_.calls[site_index];
  Selection sel;
  sel.list = &kEmpty;
  const uint32_t all = list_for(site.name);
  if (all == kNoCallable) return sel;
  sel.list = &lists_[all].positions;
  sel.list_index = all;

  if (site.receiver.empty()) {
    uint32_t current = all;
    if (member_rule_) {
      const auto& [kept, dropped] = nonmember_.at(all);
      current = kept;
      sel.dropped_members = dropped;
      sel.list = &lists_[current].positions;
      sel.list_index = current;
    }
    if (python_ && sel.list->size() >= 2) {
      python_scope_rule(site_index, current, sel);
      return sel;
    }
    if (cpp_ && sel.list->size() >= 2 && enclosing != kNoCallable && has_owner_[enclosing]) {
      auto it = by_name_owner_.find(NamePair{site.name, bare_owner_[enclosing]});
      if (it != by_name_owner_.end()) {
        sel.list = &lists_[it->second].positions;
        sel.list_index = it->second;
      }
    }
    return sel;
  }

  if (is_self_receiver(site.receiver)) {
    if (enclosing != kNoCallable && has_owner_[enclosing]) {
      auto it = by_name_owner_.find(NamePair{site.name, bare_owner_[enclosing]});
      if (it != by_name_owner_.end()) {
        sel.list = &lists_[it->second].positions;
        sel.list_index = it->second;
      }
    }
    return sel;
  }

  if (auto it = by_name_owner_.find(NamePair{site.name, site.receiver}); it != by_name_owner_.end()) {
    sel.list = &lists_[it->second].positions;
    sel.list_index = it->second;
    return sel;
  }
  build_pieces();
  if (auto it = by_name_piece_.find(NamePair{site.name, site.receiver}); it != by_name_piece_.end()) {
    sel.list = &lists_[it->second].positions;
    sel.list_index = it->second;
    return sel;
  }
  sel.list = &kEmpty;
  sel.list_index = kNoCallable;
  return sel;
}

bool CandidateRules::one_qualified_name(uint32_t list) {
  ListInfo& info = lists_[list];
  if (info.one_qualified_name < 0) {
    bool same = true;
    for (uint32_t pos : info.positions)
      same = same && callables_[pos].qualified_name == callables_[info.positions.front()].qualified_name;
    info.one_qualified_name = same ? 1 : 0;
  }
  return info.one_qualified_name == 1;
}

SeveralOutcome CandidateRules::several(const Selection& selection, const CallSite& site) {
  SeveralOutcome outcome;
  if (!is_overload_language(language_)) return outcome;
  const Positions& cands = *selection.list;
  bool same = true;
  if (selection.list_index != kNoCallable) {
    same = one_qualified_name(selection.list_index);
  } else {
    for (uint32_t pos : cands) same = same && callables_[pos].qualified_name == callables_[cands.front()].qualified_name;
  }
  if (!same) return outcome;
  if (groups_by_arity(language_)) return arity_groups(selection, site);
  outcome.kind = SeveralOutcome::Kind::Fanout;
  outcome.fanout = &cands;
  return outcome;
}

SeveralOutcome CandidateRules::arity_groups(const Selection& selection, const CallSite& site) {
  // The outcome depends only on the list and the site's arity; clause-heavy
  // files call the same function many times.
  const bool memo = selection.list_index != kNoCallable;
  const uint64_t key = (static_cast<uint64_t>(selection.list_index) << 33) |
                       (site.arity ? (uint64_t{1} << 32) | *site.arity : 0);
  if (memo) {
    if (auto it = arity_memo_.find(key); it != arity_memo_.end()) return it->second;
  }
  if (arity_of_.empty()) arity_of_.assign(callables_.size(), kArityUnknown);
  auto arity = [&](uint32_t pos) {
    if (arity_of_[pos] == kArityUnknown) {
      auto a = signature_arity(language_, callables_[pos]);
      arity_of_[pos] = a ? static_cast<int64_t>(*a) : kArityNone;
    }
    return arity_of_[pos];
  };

  const Positions& cands = *selection.list;
  Positions kept;
  if (site.arity) {
    for (uint32_t pos : cands)
      if (arity(pos) == static_cast<int64_t>(*site.arity)) kept.push_back(pos);
  }
  if (kept.empty()) kept = cands;

  // Groups in the order of their first candidate; each keeps the candidate
  // that starts first (the earlier one on equal starts).
  std::vector<std::pair<int64_t, uint32_t>> groups;
  std::unordered_map<int64_t, size_t> group_of;
  for (uint32_t pos : kept) {
    auto [it, inserted] = group_of.try_emplace(arity(pos), groups.size());
    if (inserted) {
      groups.emplace_back(arity(pos), pos);
    } else if (callables_[pos].start_byte < callables_[groups[it->second].second].start_byte) {
      groups[it->second].second = pos;
    }
  }

  SeveralOutcome outcome;
  if (groups.size() == 1) {
    outcome.kind = SeveralOutcome::Kind::ArityGroup;
    outcome.single = groups.front().second;
  } else {
    Positions reps;
    reps.reserve(groups.size());
    for (const auto& g : groups) reps.push_back(g.second);
    std::stable_sort(reps.begin(), reps.end(), [&](uint32_t a, uint32_t b) {
      return callables_[a].start_byte < callables_[b].start_byte;
    });
    outcome.kind = SeveralOutcome::Kind::Fanout;
    arity_lists_.push_back(std::move(reps));
    outcome.fanout = &arity_lists_.back();
  }
  if (memo) arity_memo_.emplace(key, outcome);
  return outcome;
}

}  // namespace vux::intra

namespace vux {

bool has_path_segment(std::string_view name, const CallableFact& callable) {
  std::string_view q = callable.qualified_name;
  for (size_t start = 0;;) {
    size_t cut = q.find("::", start);
    if (q.substr(start, cut == std::string_view::npos ? q.npos : cut - start) == name) return true;
    if (cut == std::string_view::npos) break;
    start = cut + 2;
  }
  for (size_t start = 0;;) {
    size_t cut = q.find('.', start);
    if (q.substr(start, cut == std::string_view::npos ? q.npos : cut - start) == name) return true;
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  return false;
}

namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The character that ends just before byte `at`.
char32_t char_before(std::string_view s, size_t at) {
  size_t i = at - 1;
  for (int k = 0; k < 3 && i > 0 && is_continuation_byte(s[i]); ++k) --i;
  return decode_utf8(s, i);
}

bool is_word_char_before(char32_t c) {
  return c == '!' || c == '?' || c == '_' || is_alphanumeric_char(c);
}
bool is_word_char_after(char32_t c) { return c == '_' || is_alphanumeric_char(c); }

}  // namespace

std::optional<uint32_t> signature_arity(std::string_view language, const CallableFact& callable) {
  if (language == "haskell") return 0u;
  std::string_view hint = callable.signature_hint;
  std::string_view name = callable.simple_name;
  size_t at = std::string_view::npos;
  for (size_t from = 0; from <= hint.size();) {
    size_t found = hint.find(name, from);
    if (found == std::string_view::npos) break;
    bool whole = !(found < hint.size() && is_continuation_byte(hint[found]));
    if (whole && found > 0) whole = !is_word_char_before(char_before(hint, found));
    if (whole && found + name.size() < hint.size()) {
      size_t next = found + name.size();
      whole = !is_word_char_after(decode_utf8(hint, next));
    }
    if (whole) {
      at = found;
      break;
    }
    from = found + 1;
  }
  if (at == std::string_view::npos) return std::nullopt;
  size_t i = at + name.size();
  if (i >= hint.size() || hint[i] != '(') return 0u;
  ++i;
  uint32_t depth = 1, commas = 0;
  bool content = false;
  while (i < hint.size()) {
    char32_t c = decode_utf8(hint, i);
    switch (c) {
      case '(':
      case '[':
      case '{':
        ++depth;
        break;
      case ')':
      case ']':
      case '}':
        if (--depth == 0) return content ? commas + 1 : 0u;
        break;
      case ',':
        if (depth == 1) {
          ++commas;
        } else {
          content = true;
        }
        break;
      default:
        if (!is_white_space_char(c)) content = true;
    }
  }
  return std::nullopt;
}

}  // namespace vux
