#include "resolve/intra_file_rules.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>

#include "core/fork_guard.h"
#include "core/ids.h"
#include "lang/language.h"
#include "resolve/class_paths.h"
#include "resolve/cross_file_index.h"
#include "resolve/import_table.h"
#include "resolve/local_definitions.h"
#include "resolve/intra_file.h"
#include "resolve/overloads.h"
#include "resolve/rust_paths.h"
#include "resolve/type_text.h"
#include "core/names.h"

namespace vux::intra {

IntraFileChoices choices_for(std::string_view language) {
  const LanguageSpec* spec = language_spec(language);
  return spec ? spec->intra_file : IntraFileChoices{};
}

namespace {

using CK = CallableFactKind;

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

namespace {

// Whether `text` opens a parameter list, after blanks.
bool opens_parameters(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n')) text.remove_prefix(1);
  return text.starts_with('(');
}

// The type an extension function is written on, as its signature shows it
// before its name (`fun ProxyBuilder.http(`, `fun <T> Box<T>?.http(`):
// the bare name of a type, or none when the head writes no such receiver.
std::optional<std::string_view> extension_receiver(const CallableFact& c) {
  const std::string_view hint = c.signature_hint;
  std::string_view head = hint.substr(0, hint.find('('));
  head = trim_unicode(head);
  const std::string_view name = c.simple_name;
  if (name.empty() || !head.ends_with(name) || head.size() <= name.size() + 1) return std::nullopt;
  head.remove_suffix(name.size());
  if (head.back() != '.') return std::nullopt;
  head.remove_suffix(1);
  if (!head.empty() && head.back() == '?') head.remove_suffix(1);
  const std::optional<std::string_view> bare = without_trailing_type_arguments(head);
  if (!bare) return std::nullopt;
  const size_t cut = bare->find_last_of(" .>");
  const std::string_view receiver = cut == std::string_view::npos ? *bare : bare->substr(cut + 1);
  if (!starts_with_uppercase(receiver)) return std::nullopt;
  return receiver;
}

}  // namespace

bool reads_as_free_function(const CallableFact& fact) {
  const std::string_view name = fact.simple_name;
  std::string_view hint = fact.signature_hint;
  while (!hint.empty() && (hint.front() == ' ' || hint.front() == '\t' || hint.front() == '\n')) hint.remove_prefix(1);
  if (name.empty()) return true;
  if (hint.starts_with(name) && opens_parameters(hint.substr(name.size()))) return false;
  // Defined out of its owner's body under the owner's name (`void
  // object::test<1> ()`, `int Store::size() const`): a member.
  for (size_t at = hint.find(name); at != std::string_view::npos; at = hint.find(name, at + 1))
    if (at >= 2 && hint.substr(at - 2, 2) == "::" && opens_parameters(hint.substr(at + name.size()))) return false;
  return true;
}

bool is_member_kind(CallableFactKind kind) {
  switch (kind) {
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

bool is_closure_kind(CallableFactKind kind) {
  return kind == CK::NamedClosure || kind == CK::NamedLambda;
}

namespace {

// Sorts points packed as byte << 32 | index. Walkers list sites mostly in
// byte order, with a few out of place (an outer call listed before the
// calls in its arguments, say), and a comparison sort of the whole list
// was a good share of the sweep. The points that keep the order are kept
// where they are; only the others are sorted and merged in. Never slower
// than sorting everything by more than one linear pass.
void sort_points(std::vector<uint64_t>& points) {
  std::vector<uint64_t> stragglers;
  size_t kept = 0;
  for (const uint64_t p : points) {
    if (kept == 0 || p > points[kept - 1]) points[kept++] = p;
    else stragglers.push_back(p);
  }
  points.resize(kept);
  std::sort(stragglers.begin(), stragglers.end());
  const auto middle = static_cast<std::ptrdiff_t>(kept);
  points.insert(points.end(), stragglers.begin(), stragglers.end());
  std::inplace_merge(points.begin(), points.begin() + middle, points.end());
}

}  // namespace

std::vector<uint32_t> enclosing_callables(const std::vector<CallableFact>& callables,
                                          const std::vector<CallSite>& calls) {
  std::vector<uint32_t> result(calls.size(), kNoCallable);
  if (callables.empty() || calls.empty()) return result;
  // Only the innermost holder of each site is wanted, so the sweep keeps a
  // min-heap of the spans started so far instead of an ordered set of the
  // open ones: a span the sweep has passed the end of holds no later site
  // either, and is dropped once it comes to the top. Every file's three
  // resolution stages ask for this, and the set cost a node per span.
  std::vector<Span> spans;
  spans.reserve(callables.size());
  for (size_t i = 0; i < callables.size(); ++i)
    if (callables[i].start_byte < callables[i].end_byte)
      spans.push_back({callables[i].start_byte, callables[i].end_byte, static_cast<uint32_t>(i)});
  if (spans.empty()) return result;
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  // Each point is its byte and its site index in one word, so the sort
  // compares one integer; walkers mostly list sites in source order, and
  // then the points are in order already.
  std::vector<uint64_t> points;
  points.reserve(calls.size());
  for (size_t i = 0; i < calls.size(); ++i) points.push_back((static_cast<uint64_t>(calls[i].site_byte) << 32) | i);
  if (!std::is_sorted(points.begin(), points.end())) sort_points(points);

  struct Open {
    uint64_t key;
    uint32_t end;
  };
  auto later = [](const Open& a, const Open& b) { return a.key > b.key; };
  std::vector<Open> open;
  open.reserve(spans.size());
  size_t added = 0;
  for (const uint64_t point : points) {
    const auto byte = static_cast<uint32_t>(point >> 32);
    const auto index = static_cast<uint32_t>(point);
    for (; added < spans.size() && spans[added].start <= byte; ++added) {
      open.push_back({holder_key(spans[added]), spans[added].end});
      std::push_heap(open.begin(), open.end(), later);
    }
    while (!open.empty() && open.front().end <= byte) {
      std::pop_heap(open.begin(), open.end(), later);
      open.pop_back();
    }
    if (!open.empty()) result[index] = static_cast<uint32_t>(open.front().key);
  }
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

namespace {

// Below this length a name list is scanned for each site that filters it;
// a longer one is indexed once, so that a file with thousands of namesakes
// does not pay for all of them at every site.
constexpr size_t kScanLimit = 16;

// The pieces of a qualified name cut at every "::", then at every '.' (the
// two cuts made separately, as has_path_segment reads them).
template <class Emit>
void for_each_path_piece(std::string_view q, Emit&& emit) {
  for (size_t start = 0;;) {
    size_t cut = q.find("::", start);
    emit(q.substr(start, cut == std::string_view::npos ? q.npos : cut - start));
    if (cut == std::string_view::npos) break;
    start = cut + 2;
  }
  for (size_t start = 0;;) {
    size_t cut = q.find('.', start);
    emit(q.substr(start, cut == std::string_view::npos ? q.npos : cut - start));
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
}

// Whether `piece` names a scope the callable stands in: a piece of its
// qualified name other than the last (its own name), cut as above.
bool names_own_scope(std::string_view piece, const CallableFact& callable) {
  const std::string_view q = callable.qualified_name;
  for (std::string_view sep : {std::string_view("::"), std::string_view(".")}) {
    for (size_t start = 0;;) {
      const size_t cut = q.find(sep, start);
      if (cut == std::string_view::npos) break;
      if (q.substr(start, cut - start) == piece) return true;
      start = cut + sep.size();
    }
  }
  return false;
}

}  // namespace

size_t CandidateRules::SpanKeyHash::operator()(const SpanKey& k) const noexcept {
  uint64_t h = reinterpret_cast<uintptr_t>(k.data);
  h = h * 0x9e3779b97f4a7c15ULL + k.size;
  h = h * 0x9e3779b97f4a7c15ULL + k.arity;
  return IdHash{}(h);
}

PositionSpan CandidateRules::KeyIndex::find(std::string_view key) const {
  auto [lo, hi] = std::equal_range(keys.begin(), keys.end(), key);
  return PositionSpan(positions).subspan(static_cast<size_t>(lo - keys.begin()), static_cast<size_t>(hi - lo));
}

CandidateRules::CandidateRules(const FileFacts& facts, const std::vector<uint32_t>& enclosing)
    : facts_(facts),
      callables_(facts.callables),
      enclosing_(enclosing),
      language_(facts.language),
      spec_(spec_or_default(language_)),
      choices_(spec_.intra_file),
      local_(facts) {
  member_rule_ = choices_.member_rule;
  python_ = choices_.bare_call_scope == BareCallScope::NearestScope;
  cpp_ = choices_.bare_call_scope == BareCallScope::EnclosingOwner ||
         choices_.bare_call_scope == BareCallScope::SameOwner;
  ownerless_too_ = choices_.bare_call_scope == BareCallScope::SameOwner;
  build_names();
  if (member_rule_) build_member_split();
  if (python_) {
    build_python_scopes();
    build_local_imports();
  }
  if (choices_.imports_bind_scope) build_scope_imports();
}

std::vector<uint32_t> CandidateRules::import_holders() const {
  const auto& imports = facts_.imports;
  std::vector<CallSite> places(imports.size());
  for (size_t i = 0; i < imports.size(); ++i) places[i].site_byte = imports[i].byte;
  return enclosing_callables(callables_, places);
}

void CandidateRules::build_scope_imports() {
  const auto& imports = facts_.imports;
  if (imports.empty() || callables_.empty()) return;
  const std::vector<uint32_t> holders = import_holders();
  for (size_t i = 0; i < imports.size(); ++i) {
    const ImportRecord& imp = imports[i];
    // `const x = require('m')` and `import * as x` bind x; a from-import
    // (`import d, { a as b }`, `const { a } = require('m')`) each local
    // name it lists. An import of nothing (`import 'm'`) binds none.
    if (imp.kind != ImportKind::Import && imp.kind != ImportKind::FromImport) continue;
    for_each_listed_import(imp.alias, [&](std::string_view, std::string_view local) {
      if (local.empty() || local == "*") return;
      if (const uint32_t* id = name_ids_.find(local)) scope_imports_.emplace_back(*id, holders[i]);
    });
  }
  if (scope_imports_.empty()) return;
  std::sort(scope_imports_.begin(), scope_imports_.end());
  scope_imports_.erase(std::unique(scope_imports_.begin(), scope_imports_.end()), scope_imports_.end());
  if (definition_scope_.empty()) definition_scope_ = definition_scopes(callables_);
}

Selection CandidateRules::past_scope_imports(uint32_t name, uint32_t byte, const Selection& sel) {
  auto first = std::lower_bound(scope_imports_.begin(), scope_imports_.end(), std::pair<uint32_t, uint32_t>{name, 0});
  bool bound = false;
  uint64_t reach = kNoHolder;  // the span of the nearest scope whose import binds the name; the top: all
  for (auto it = first; it != scope_imports_.end() && it->first == name; ++it) {
    if (it->second == kNoCallable) {
      bound = true;
      continue;
    }
    const CallableFact& h = callables_[it->second];
    if (h.start_byte <= byte && byte < h.end_byte) {
      bound = true;
      reach = std::min<uint64_t>(reach, h.end_byte - h.start_byte);
    }
  }
  if (!bound) return sel;
  // A declaration in the import's own scope does not hide it: the import's
  // assignment runs after the declaration is hoisted.
  scratch_.clear();
  for (uint32_t pos : sel.list) {
    const CallableFact& c = callables_[pos];
    if (choices_.binds_own_name && !choices_.binds_own_name(c.simple_name, c.signature_hint)) continue;
    const uint32_t scope = definition_scope_[pos];
    if (scope == kNoCallable) continue;
    const CallableFact& s = callables_[scope];
    if (s.start_byte <= byte && byte < s.end_byte && uint64_t{s.end_byte - s.start_byte} < reach)
      scratch_.push_back(pos);
  }
  return Selection{scratch_, false, sel.dropped_members};
}

void CandidateRules::build_local_imports() {
  const auto& imports = facts_.imports;
  if (imports.empty() || callables_.empty()) return;
  const std::vector<uint32_t> holders = import_holders();
  auto bind = [&](std::string_view local, uint32_t holder) {
    if (local.empty() || local == "*") return;
    if (const uint32_t* id = name_ids_.find(local)) local_imports_.emplace_back(*id, holder);
  };
  for (size_t i = 0; i < imports.size(); ++i) {
    const uint32_t holder = holders[i];
    if (holder == kNoCallable) continue;
    const ImportRecord& imp = imports[i];
    if (imp.kind == ImportKind::FromImport) {
      for_each_listed_import(imp.alias, [&](std::string_view name, std::string_view local) {
        if (name != "*") bind(local, holder);
      });
    } else if (imp.kind == ImportKind::Import) {
      // `import a.b as c` binds c; `import a.b` binds a.
      if (!trim_unicode(imp.alias).empty()) {
        for_each_listed_import(imp.alias, [&](std::string_view, std::string_view local) { bind(local, holder); });
      } else {
        for_each_listed_import(imp.target, [&](std::string_view name, std::string_view local) {
          bind(local == name ? name.substr(0, name.find('.')) : local, holder);
        });
      }
    }
  }
  if (local_imports_.empty()) return;
  std::sort(local_imports_.begin(), local_imports_.end());
  local_imports_.erase(std::unique(local_imports_.begin(), local_imports_.end()), local_imports_.end());
  definition_scope_ = definition_scopes(callables_);
}

bool CandidateRules::imported_around(uint32_t name, uint32_t byte) {
  auto first = std::lower_bound(local_imports_.begin(), local_imports_.end(), std::pair<uint32_t, uint32_t>{name, 0});
  uint64_t nearest = kNoHolder;
  for (auto it = first; it != local_imports_.end() && it->first == name; ++it) {
    const CallableFact& h = callables_[it->second];
    if (h.start_byte <= byte && byte < h.end_byte) nearest = std::min(nearest, holder_key(h.start_byte, h.end_byte, it->second));
  }
  if (nearest == kNoHolder) return false;
  // A definition of the name in the same callable or one nearer the site
  // stands; Python's order of the two in one body is not told here.
  const uint64_t span = nearest >> 32;
  for (uint32_t pos : names_[name]) {
    const uint32_t scope = definition_scope_[pos];
    if (scope == kNoCallable) continue;
    const CallableFact& s = callables_[scope];
    if (s.start_byte <= byte && byte < s.end_byte && uint64_t{s.end_byte - s.start_byte} <= span) return false;
  }
  return true;
}

void CandidateRules::build_names() {
  const size_t n = callables_.size();
  std::vector<uint32_t> name_of(n);
  std::vector<uint32_t> counts;
  name_ids_.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    auto [id, inserted] =
        name_ids_.try_emplace(callables_[i].simple_name, static_cast<uint32_t>(counts.size()));
    if (inserted) counts.push_back(0);
    name_of[i] = *id;
    ++counts[*id];
  }
  // A counting sort by name keeps each name's positions in list order.
  names_.starts.resize(counts.size() + 1);
  for (size_t k = 0; k < counts.size(); ++k) names_.starts[k + 1] = names_.starts[k] + counts[k];
  names_.items.resize(n);
  std::vector<uint32_t> next(names_.starts.begin(), names_.starts.end() - 1);
  for (size_t i = 0; i < n; ++i) names_.items[next[name_of[i]]++] = static_cast<uint32_t>(i);

  // Each site's name is looked up once, here; the rules and the value
  // reference rule read the answer. A value reference outside any callable
  // makes nothing, whatever its name.
  const auto& calls = facts_.calls;
  site_name_.assign(calls.size(), kNoCallable);
  if (n == 0) return;
  for (size_t i = 0; i < calls.size(); ++i) {
    const CallSite& site = calls[i];
    if (site.is_reference() && (site.is_string_ref() || enclosing_[i] == kNoCallable)) continue;
    if (const uint32_t* id = name_ids_.find(site.name)) site_name_[i] = *id;
  }
}

PositionSpan CandidateRules::named(size_t site_index) const {
  const uint32_t name = site_name_[site_index];
  return name == kNoCallable ? PositionSpan{} : names_[name];
}

bool CandidateRules::names_a_value(size_t site_index) {
  const CallSite& site = facts_.calls[site_index];
  return local_.value(site.site_byte, site.name.view()).has_value();
}

void CandidateRules::build_member_split() {
  const auto names = static_cast<uint32_t>(names_.starts.size() - 1);
  dropped_.assign(names, 0);
  nonmember_.starts.reserve(names + 1);
  nonmember_.items.reserve(names_.items.size());
  for (uint32_t k = 0; k < names; ++k) {
    for (uint32_t pos : names_[k]) {
      if (is_member_kind(callables_[pos].kind)) {
        ++dropped_[k];
      } else {
        nonmember_.items.push_back(pos);
      }
    }
    nonmember_.close_list();
  }
}

std::optional<std::string_view> CandidateRules::bare_owner(uint32_t pos) {
  if (owner_state_.empty()) {
    owner_state_.assign(callables_.size(), 0);
    owner_.resize(callables_.size());
  }
  if (owner_state_[pos] == 0) {
    owner_state_[pos] = 1;
    if (auto owner = owner_of(callables_[pos].qualified_name)) {
      std::string_view bare = strip_type_args(*owner);
      if (!bare.empty()) {
        owner_[pos] = bare;
        owner_state_[pos] = 2;
      }
    }
  }
  return owner_state_[pos] == 2 ? std::optional<std::string_view>(owner_[pos]) : std::nullopt;
}

namespace {

bool is_word_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || c == '_' || c == '$' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

}  // namespace

std::optional<std::string_view> lambda_parameter_list(std::string_view hint, const IntraFileChoices& choices) {
  const std::string_view keyword = choices.lambda_keyword;
  if (keyword.empty() && !choices.arrow_functions) return std::nullopt;
  size_t depth = 0;
  size_t first_parenthesis = std::string_view::npos;  // the first one outside brackets
  size_t after_keyword = std::string_view::npos;
  for (size_t i = 0; i < hint.size(); ++i) {
    const char c = hint[i];
    if (c == '(' || c == '[' || c == '{') {
      if (depth == 0 && c == '(' && first_parenthesis == std::string_view::npos) first_parenthesis = i;
      ++depth;
      continue;
    }
    if (c == ')' || c == ']' || c == '}') {
      if (depth > 0) --depth;
      continue;
    }
    if (depth != 0) continue;
    if (after_keyword != std::string_view::npos) {
      if (c == ':') return hint.substr(after_keyword, i - after_keyword);
      continue;
    }
    if (!keyword.empty() && first_parenthesis == std::string_view::npos && hint.substr(i).starts_with(keyword) &&
        (i == 0 || !is_word_byte(hint[i - 1])) &&
        (i + keyword.size() == hint.size() || !is_word_byte(hint[i + keyword.size()]))) {
      after_keyword = i + keyword.size();
      i = after_keyword - 1;
      continue;
    }
    if (choices.arrow_functions && c == '=' && i + 1 < hint.size() && hint[i + 1] == '>') {
      const std::string_view before = hint.substr(0, i);
      // `(x, y) => ...`: the first list in parentheses before the arrow,
      // which a return type may follow (`(x): number => ...`).
      if (first_parenthesis != std::string_view::npos) return parenthesized_at(before, first_parenthesis);
      // `x => ...`: the one name right before the arrow.
      size_t end = before.size();
      while (end > 0 && (before[end - 1] == ' ' || before[end - 1] == '\t')) --end;
      size_t begin = end;
      while (begin > 0 && is_word_byte(before[begin - 1])) --begin;
      return before.substr(begin, end - begin);
    }
  }
  return std::nullopt;
}

void CandidateRules::build_python_scopes() {
  // Which bare sites reach the scope rule depends only on their name, so
  // the rule is decided for all of them here, one sweep per name over the
  // definition scopes of that name's candidates.
  const auto& calls = facts_.calls;
  std::vector<std::pair<uint32_t, uint32_t>> sites;  // (name, site index)
  for (size_t i = 0; i < calls.size(); ++i) {
    const uint32_t name = site_name_[i];
    if (name == kNoCallable || !calls[i].receiver.empty() || nonmember_[name].size() < 2) continue;
    sites.emplace_back(name, static_cast<uint32_t>(i));
  }
  if (sites.empty()) return;
  std::sort(sites.begin(), sites.end());

  const auto names = static_cast<uint32_t>(names_.starts.size() - 1);
  scope_of_site_.assign(calls.size(), ScopeHit{});
  module_level_.assign(names, kNoCallable);
  const std::vector<uint32_t> scopes = definition_scopes(callables_);
  std::vector<std::pair<uint32_t, uint32_t>> by_scope;     // (scope, position)
  std::vector<std::pair<uint32_t, uint32_t>> scope_group;  // (scope, its group), by scope
  for (size_t g = 0; g < sites.size();) {
    const uint32_t name = sites[g].first;
    size_t g_end = g;
    while (g_end < sites.size() && sites[g_end].first == name) ++g_end;

    // The name's candidates grouped by definition scope, each group in list
    // order; module level (kNoCallable) sorts last.
    by_scope.clear();
    for (uint32_t pos : nonmember_[name]) by_scope.emplace_back(scopes[pos], pos);
    std::sort(by_scope.begin(), by_scope.end());
    scope_group.clear();
    std::vector<Span> scope_spans;
    for (size_t k = 0; k < by_scope.size();) {
      const uint32_t scope = by_scope[k].first;
      for (; k < by_scope.size() && by_scope[k].first == scope; ++k) scope_lists_.items.push_back(by_scope[k].second);
      const uint32_t group = scope_lists_.close_list();
      if (scope == kNoCallable) {
        module_level_[name] = group;
      } else {
        scope_group.emplace_back(scope, group);
        scope_spans.push_back({callables_[scope].start_byte, callables_[scope].end_byte, scope});
      }
    }

    std::vector<std::pair<uint32_t, uint32_t>> points;
    points.reserve(g_end - g);
    for (size_t k = g; k < g_end; ++k) points.emplace_back(calls[sites[k].second].site_byte, sites[k].second);
    sweep_holders(std::move(scope_spans), std::move(points),
                  [&](uint32_t index, const std::set<uint64_t>& active) {
                    ScopeHit hit;
                    hit.begin = static_cast<uint32_t>(scope_hits_.size());
                    if (!active.empty()) {
                      const uint64_t nearest = *active.begin() >> 32;
                      for (uint64_t key : active) {
                        if ((key >> 32) != nearest) break;
                        const auto scope = static_cast<uint32_t>(key);
                        auto it = std::lower_bound(scope_group.begin(), scope_group.end(),
                                                   std::pair<uint32_t, uint32_t>{scope, 0});
                        scope_hits_.push_back(it->second);
                      }
                    }
                    hit.end = static_cast<uint32_t>(scope_hits_.size());
                    scope_of_site_[index] = hit;
                  });
    g = g_end;
  }
}

void CandidateRules::python_scope_rule(size_t site_index, uint32_t name, Selection& sel) {
  const ScopeHit& hit = scope_of_site_[site_index];
  if (hit.begin == hit.end) {
    // No definition inside a callable around the site is visible: the
    // module-level ones remain, or the list stays when there are none.
    if (module_level_[name] != kNoCallable) sel.list = scope_lists_[module_level_[name]];
    return;
  }
  if (hit.end - hit.begin == 1) {
    sel.list = scope_lists_[scope_hits_[hit.begin]];
    return;
  }
  // Several distinct scopes of one size hold the site: only overlapping,
  // non-nested spans can do that.
  scratch_.clear();
  for (uint32_t k = hit.begin; k < hit.end; ++k) {
    PositionSpan part = scope_lists_[scope_hits_[k]];
    scratch_.insert(scratch_.end(), part.begin(), part.end());
  }
  std::sort(scratch_.begin(), scratch_.end());
  sel.list = scratch_;
  sel.stable = false;
}

Selection CandidateRules::within_reach(const Selection& sel, size_t site_index) {
  const LocalDefinitions rule = spec_.local_definitions;
  if (rule == LocalDefinitions::Visible || sel.size() == 0) return sel;
  const CallSite& site = facts_.calls[site_index];
  if (!site.receiver.empty()) {
    if (rule == LocalDefinitions::BareCalls) return sel;
    if (!receiver_names_class_or_module(trim_unicode(site.receiver.view()), [](std::string_view) { return false; }))
      return sel;
    // A receiver type propagation wrote is a value of the class it names.
    if (propagated_bytes_.empty() && !facts_.propagated_types.empty()) {
      for (const PropagatedType& p : facts_.propagated_types) propagated_bytes_.push_back(p.site_byte);
      std::sort(propagated_bytes_.begin(), propagated_bytes_.end());
    }
    if (std::binary_search(propagated_bytes_.begin(), propagated_bytes_.end(), site.site_byte)) return sel;
  }
  if (definition_scope_.empty()) definition_scope_ = definition_scopes(callables_);
  reach_kept_.clear();
  for (uint32_t pos : sel.list) {
    const uint32_t scope = definition_scope_[pos];
    // Outside the callable that defines it, a bare call may still name a
    // function nested directly in it (returned, bound to a name of its
    // own), never a member of a class defined there.
    if (scope != kNoCallable &&
        (site.site_byte < callables_[scope].start_byte || site.site_byte >= callables_[scope].end_byte) &&
        (!site.receiver.empty() ||
         defined_through_class(callables_[pos].qualified_name, callables_[scope].qualified_name)))
      continue;
    reach_kept_.push_back(pos);
  }
  if (reach_kept_.size() == sel.size()) return sel;
  return Selection{reach_kept_, false, sel.dropped_members};
}

template <class Keep, class Keys>
Selection CandidateRules::filtered(uint32_t name, std::unordered_map<uint32_t, KeyIndex>& indexes,
                                   std::string_view key, Keep&& keep, Keys&& keys) {
  const PositionSpan list = names_[name];
  if (list.size() <= kScanLimit) {
    scratch_.clear();
    for (uint32_t pos : list)
      if (keep(pos)) scratch_.push_back(pos);
    return Selection{scratch_, false, 0};
  }
  auto [it, inserted] = indexes.try_emplace(name);
  KeyIndex& index = it->second;
  if (inserted) {
    std::vector<std::pair<std::string_view, uint32_t>> entries;
    for (uint32_t pos : list) keys(pos, [&](std::string_view k) { entries.emplace_back(k, pos); });
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    index.keys.reserve(entries.size());
    index.positions.reserve(entries.size());
    for (const auto& [k, pos] : entries) {
      index.keys.push_back(k);
      index.positions.push_back(pos);
    }
  }
  return Selection{index.find(key), true, 0};
}

bool CandidateRules::of_type_parameter(uint32_t pos, std::string_view type) const {
  const CallableFact& c = callables_[pos];
  return names_type_parameter(c.qualified_name, c.signature_hint, c.simple_name, type);
}

bool CandidateRules::any_takes(const Selection& sel, const CallSite& site) const {
  return std::any_of(sel.list.begin(), sel.list.end(), [&](uint32_t pos) {
    const CallableFact& c = callables_[pos];
    return may_take(spec_, site.arity, c.simple_name, c.signature_hint, site.trailing_block);
  });
}

Selection CandidateRules::with_owner(uint32_t name, std::string_view owner) {
  return filtered(
      name, owner_index_, owner,
      [&](uint32_t pos) {
        auto own = bare_owner(pos);
        return own && *own == owner;
      },
      [&](uint32_t pos, auto&& emit) {
        if (auto own = bare_owner(pos)) emit(*own);
      });
}

Selection CandidateRules::without_owner(uint32_t name, const Selection& sel) {
  auto [memo, fresh] = ownerless_memo_.try_emplace(name);
  if (fresh) {
    Positions kept;
    for (uint32_t pos : sel.list)
      if (!bare_owner(pos)) kept.push_back(pos);
    memo->second = kin_lists_.emplace_back(std::move(kept));
  }
  return Selection{memo->second, true, 0};
}

Selection CandidateRules::with_piece(uint32_t name, std::string_view piece) {
  return filtered(
      name, piece_index_, piece, [&](uint32_t pos) { return has_path_segment(piece, callables_[pos]); },
      [&](uint32_t pos, auto&& emit) {
        // A receiver is never empty, so empty pieces can never match.
        for_each_path_piece(callables_[pos].qualified_name, [&](std::string_view p) {
          if (!p.empty()) emit(p);
        });
      });
}

std::optional<Selection> CandidateRules::own_type_methods(uint32_t name, uint32_t caller) {
  // In a trait's own method, self is any type of the trait: its methods
  // are the trait's, as a class's are.
  if (callables_[caller].kind == CallableFactKind::TraitDefaultMethod) return std::nullopt;
  const std::optional<std::string_view> type = rust_self_type(callables_[caller].qualified_name);
  if (!type) return std::nullopt;
  const Selection all = filtered(
      name, self_type_index_, *type,
      [&](uint32_t pos) { return rust_self_type(callables_[pos].qualified_name) == type; },
      [&](uint32_t pos, auto&& emit) {
        if (auto t = rust_self_type(callables_[pos].qualified_name)) emit(*t);
      });
  inherent_.clear();
  bool trait_impls = false;
  for (uint32_t pos : all.list) {
    const CallableFact& c = callables_[pos];
    // A trait of the type's name declares methods of its own, no type's.
    if (c.kind == CallableFactKind::TraitDefaultMethod) continue;
    if (is_rust_trait_impl(c.qualified_name)) trait_impls = true;
    else inherent_.push_back(pos);
  }
  if (inherent_.empty() && !trait_impls) return std::nullopt;
  return Selection{inherent_, false, 0};
}

bool CandidateRules::imported_explicitly(std::string_view name) {
  if (explicit_imports_.empty()) {
    explicit_imports_.emplace_back();
    const std::string_view package = facts_.module_path;
    for (const ImportRecord& imp : facts_.imports) {
      const std::string_view target = imp.target, alias = imp.alias;
      if (imp.kind != ImportKind::Import || alias.empty() || alias == "*" || target.ends_with('*')) continue;
      // `import p.f` in a file of package p names the package's own f.
      if (!package.empty() && target.size() == package.size() + 1 + alias.size() && target.starts_with(package) &&
          target[package.size()] == '.' && target.ends_with(alias))
        continue;
      explicit_imports_.push_back(alias);
    }
    std::sort(explicit_imports_.begin() + 1, explicit_imports_.end());
  }
  return !name.empty() && std::binary_search(explicit_imports_.begin() + 1, explicit_imports_.end(), name);
}

bool CandidateRules::top_level(uint32_t pos) const {
  const CallableFact& c = callables_[pos];
  // A member of an object written in an expression is named as the
  // functions around it are; its walker knows it for a member.
  if (spec_.records_signatures && c.signature.owner_kind != OwnerKind::None) return false;
  const std::string_view q = c.qualified_name, package = facts_.module_path;
  if (package.empty()) return q == c.simple_name;
  return q.size() == package.size() + 1 + c.simple_name.size() && q.starts_with(package) &&
         q[package.size()] == '.' && q.ends_with(c.simple_name);
}

Selection CandidateRules::past_explicit_import(size_t site_index, const Selection& sel) {
  const CallSite& site = facts_.calls[site_index];
  if (!choices_.explicit_imports_first || !site.receiver.empty() || sel.size() == 0 ||
      !imported_explicitly(site.name.view()))
    return sel;
  if (definition_scope_.empty()) definition_scope_ = definition_scopes(callables_);
  const uint32_t caller = enclosing_[site_index];
  const std::optional<std::string_view> callers_owner =
      caller == kNoCallable ? std::nullopt : bare_owner(caller);
  past_import_.clear();
  for (uint32_t pos : sel.list) {
    if (top_level(pos)) continue;
    // A member stands before the import only where the call runs on an
    // object of its class: in a body its class's declaration holds, or in
    // another member of its class (an object's).
    const uint32_t scope = definition_scope_[pos];
    const bool inside = scope != kNoCallable && callables_[scope].start_byte <= site.site_byte &&
                        site.site_byte < callables_[scope].end_byte;
    if (inside || (callers_owner && bare_owner(pos) == callers_owner)) past_import_.push_back(pos);
  }
  if (past_import_.size() == sel.size()) return sel;
  return Selection{past_import_, false, sel.dropped_members};
}

Selection CandidateRules::select(size_t site_index) {
  return past_explicit_import(site_index, select_in_file(site_index));
}

Selection CandidateRules::select_in_file(size_t site_index) {
  const uint32_t name = site_name_[site_index];
  if (name == kNoCallable) return {};
  const CallSite& site = facts_.calls[site_index];
  const uint32_t enclosing = enclosing_[site_index];
  Selection sel{names_[name], true, 0};
  // A library scope function called with its lambda (`run { ... }`,
  // `x.let { ... }`) is the library's, whatever the file's classes define
  // of its name; a function of the file's own package comes first, where
  // the language calls its package's functions bare.
  if (local_.scope_call(site.site_byte, site.name.view()) &&
      !(choices_.explicit_imports_first &&
        std::any_of(sel.list.begin(), sel.list.end(), [&](uint32_t pos) { return top_level(pos); })))
    return {};

  if (site.receiver.empty()) {
    // A parameter of the calling callable, or of one it is nested in, hides
    // every callable of its name: the call is of whatever was handed over.
    if (enclosing != kNoCallable && local_.parameter_called(site.site_byte, site.name.view())) return {};
    // A `using` declaration of the scope names the callee.
    if (std::optional<std::string_view> target = local_.alias(site.site_byte, site.name.view()))
      return with_qualified_name(name, *target);
    // Inside a lambda that runs on an object of a known class, a bare call
    // is first a call of that class's method.
    if (std::optional<std::string_view> object = local_.lambda_receiver(site.site_byte)) {
      std::string_view type = starts_with_uppercase(*object) ? *object : std::string_view();
      if (std::optional<LocalScope::Value> v = local_.value(site.site_byte, *object); v && starts_with_uppercase(v->type))
        type = v->type;
      if (!type.empty()) {
        if (Selection own = with_owner(name, strip_type_args(type)); own.size() != 0) return own;
        // A class in another file may have the method: unless a class
        // around the call (another object the lambda may call on) has
        // one, the call is settled across files, where the file's own
        // callables stay the fallback.
        if (!member_around(sel, site.site_byte)) return {};
      }
    }
    // Inside an extension function a bare call is first a call on its
    // receiver, and a member of the receiver's type wins over any function
    // written on it: the extension itself among them. Only where the type
    // has no member of the name that takes the arguments is the call
    // another extension, or the function's own recursion.
    if (enclosing != kNoCallable && !site.name.view().empty() &&
        site.name.view() == callables_[enclosing].simple_name)
      if (std::optional<std::string_view> type = extension_receiver(callables_[enclosing]))
        if (Selection own = with_owner(name, *type); own.size() != 0 && any_takes(own, site)) return own;
    // So does a name a function imports for itself: the call is of what
    // the import names, found across files.
    if (!local_imports_.empty() && enclosing != kNoCallable && imported_around(name, site.site_byte)) return {};
    if (member_rule_) {
      sel.list = nonmember_[name];
      sel.dropped_members = dropped_[name];
    }
    if (!scope_imports_.empty() && sel.size() != 0) sel = past_scope_imports(name, site.site_byte, sel);
    // A member function needs an object: a function that belongs to no
    // class or namespace never calls a class's method bare.
    bool filtered_members = false;
    if (spec_.types.class_scope_lookup && enclosing != kNoCallable && of_no_class(enclosing)) {
      const size_t before = sel.size();
      sel = without_class_members(sel, enclosing);
      filtered_members = sel.size() != before;
    }
    if (python_ && sel.size() >= 2) {
      python_scope_rule(site_index, name, sel);
      return sel;
    }
    if (cpp_ && sel.size() >= 2 && enclosing != kNoCallable) {
      if (auto owner = bare_owner(enclosing)) {
        if (!filtered_members) {
          // Where overloads are told apart by their arguments, the class's
          // own methods hide none of its bases' (an anonymous class's
          // `minSize()` calling the inherited `minSize(set)`): they answer
          // the call only when one of them takes its arguments.
          if (Selection own = with_owner(name, *owner); own.size() != 0 && any_takes(own, site)) return own;
        } else {
          // The owner rule over what the member filter kept.
          owner_kept_.clear();
          for (uint32_t pos : sel.list)
            if (bare_owner(pos) == owner) owner_kept_.push_back(pos);
          if (!owner_kept_.empty()) return Selection{owner_kept_, false, sel.dropped_members};
        }
      } else if (ownerless_too_) {
        if (Selection own = without_owner(name, sel); own.size() != 0) return own;
      }
    }
    return sel;
  }

  if (enclosing != kNoCallable) {
    const std::string_view word = receiver_name(spec_, site.receiver);
    // A self word that a function which is no method declares as its
    // parameter is a value handed over, not the caller's object.
    if (std::optional<LocalScope::Value> v = local_.self_word_value(site.site_byte, word))
      return on_receiver(name, v->type.empty() ? site.receiver.view() : v->type);
    // A receiver that names a parameter or a property of a declared class
    // type is an object of that type, whatever else bears its name.
    if (!is_self_qualifier(word) && word.find_first_of(".:") == std::string_view::npos)
      if (std::optional<LocalScope::Value> v = local_.value(site.site_byte, word); v && !v->type.empty()) {
        // A declared template instance is the template's object, or (called
        // through `->`) its argument's.
        std::string_view type = v->type;
        if (spec_.types.declarator_types) type = member_call_class(type, site.access == MemberAccess::Arrow).value_or("");
        // A type parameter of the caller (`less_than: F` in `fn f<F: Less>`)
        // names no type of its own: whatever type of its spelling the file
        // has is a namesake.
        if (starts_with_uppercase(type) && !of_type_parameter(enclosing, type))
          if (Selection own = with_owner(name, strip_type_args(type)); own.size() != 0) return own;
      }
  }

  const bool self_receiver = is_self_receiver(spec_, site.receiver);
  if (self_receiver || is_self_qualifier(receiver_name(spec_, site.receiver))) {
    if (enclosing != kNoCallable && spec_.types.inherent_methods_first)
      if (std::optional<Selection> own = own_type_methods(name, enclosing)) return *own;
    if (enclosing != kNoCallable) {
      if (auto owner = bare_owner(enclosing)) {
        if (Selection own = with_owner(name, *owner); own.size() != 0) return own;
        // A class that derives from others inherits the method: a namesake
        // of an unrelated class of the file is not it. A base outside the
        // file is found across files. (A function nested in a method is
        // named after the method, not the class, and keeps the file's
        // candidates.)
        // Where the walker records no class without methods, the file's
        // classes may not show the whole chain: with no kin in the file the
        // call keeps the file's candidates (an extension method).
        const CallableFact& caller = callables_[enclosing];
        if (self_receiver && is_member_kind(caller.kind) && !caller.owner_bases.empty()) {
          Selection kin = kin_of(name, *owner, sel);
          if (kin.size() != 0 || spec_.records_class_headers) return kin;
          const std::string_view word = receiver_name(spec_, site.receiver);
          if (std::find(spec_.self_receivers.begin(), spec_.self_receivers.end(), word) == spec_.self_receivers.end())
            return kin;
        }
      }
    }
    return sel;
  }

  // A member reached on an object whose variable no declaration typed
  // (`tri->validate()` in `tri::TriList::validate`): a scope that merely
  // shares the variable's name does not make the object one of the caller's
  // class, so the caller is no candidate of it; that takes a declaration.
  if (site.access != MemberAccess::None && enclosing != kNoCallable && is_identifier(site.receiver.view()) &&
      !starts_with_uppercase(site.receiver.view())) {
    if (Selection own = with_owner(name, site.receiver); own.size() != 0) return own;
    const Selection by_piece = with_piece(name, site.receiver);
    if (std::find(by_piece.list.begin(), by_piece.list.end(), enclosing) == by_piece.list.end()) return by_piece;
    owner_kept_.clear();
    for (uint32_t pos : by_piece.list)
      if (pos != enclosing) owner_kept_.push_back(pos);
    return Selection{owner_kept_, false, by_piece.dropped_members};
  }
  // A path through a type parameter (`F::right(x)` in an impl over `F`),
  // or a value of one, reaches whatever type the caller is given, through
  // the traits that bound it: a method written for a type of the
  // parameter's spelling (a blanket implementation's `impl<F: Fn()> Merge
  // for F`) is one of the bound's implementations at most, and those may
  // lie in any file. The call is settled across files. In an
  // implementation written for the parameter itself, it is the caller's
  // own type (`Self`).
  if (enclosing != kNoCallable && site.type_parameter_receiver &&
      rust_self_type(callables_[enclosing].qualified_name) != site.receiver.view() &&
      with_owner(name, site.receiver).size() != 0)
    return {};
  if (!spec_.types.class_new_method.empty())
    if (std::optional<std::string_view> path = constant_path(site.receiver.view()))
      return on_class_path(name, *path, site.typed_receiver);
  const Selection reached = on_receiver(name, site.receiver);
  // A receiver spelt as the caller's own name names a module or a value,
  // not the caller nor a namesake of it: `tools::tools(x)` in a method
  // `tools` is the module's function, `answer.answer(call)` in `answer` a
  // call on the value. Only a scope of that name around a candidate (a
  // module, a class) keeps it.
  if (enclosing == kNoCallable || site.receiver.view() != callables_[enclosing].simple_name) return reached;
  owner_kept_.clear();
  for (uint32_t pos : reached.list)
    if (names_own_scope(site.receiver.view(), callables_[pos])) owner_kept_.push_back(pos);
  if (owner_kept_.size() == reached.size()) return reached;
  return Selection{owner_kept_, false, reached.dropped_members};
}

Selection CandidateRules::on_receiver(uint32_t name, std::string_view receiver) {
  if (Selection own = with_owner(name, receiver); own.size() != 0) return own;
  return with_piece(name, receiver);
}

Selection CandidateRules::on_class_path(uint32_t name, std::string_view path, bool objects) {
  const Selection owned = with_owner(name, last_scoped_segment(path));
  owner_kept_.assign(owned.list.begin(), owned.list.end());
  keep_class_path_methods(
      owner_kept_, path, objects, [&](uint32_t pos) { return std::string_view(callables_[pos].qualified_name); },
      [&](uint32_t pos) { return callables_[pos].kind; });
  if (!owner_kept_.empty()) return Selection{owner_kept_, false, 0};
  // A value typed by its name's likeness to a class or module (`uri` as
  // URI) may be an object of any class inside it, as before.
  if (objects) return on_receiver(name, path);
  // A module reaches what the modules it extends write, which may be
  // written right inside it (`module I18n; module Base; def config; end;
  // end; extend Base; end`): where it writes no method of the name, the
  // instance methods of the modules right inside it answer. A class inside
  // it never does: its methods are its objects'.
  for (uint32_t pos : names_[name]) {
    const CallableFact& c = callables_[pos];
    if (c.signature.owner_kind == OwnerKind::Module && !on_class_itself(c.kind) &&
        owned_right_inside_path(c.qualified_name, path))
      owner_kept_.push_back(pos);
  }
  return Selection{owner_kept_, false, 0};
}

void CandidateRules::read_class_owners() {
  if (class_owners_.empty()) {
    class_owners_.emplace_back();  // marks the set as built
    for (uint32_t pos = 0; pos < callables_.size(); ++pos) {
      const CallableFact& c = callables_[pos];
      const std::optional<std::string_view> owner = bare_owner(pos);
      if (!owner) continue;
      const bool member_of_class = c.kind == CallableFactKind::Constructor || c.kind == CallableFactKind::Destructor ||
                                   !c.owner_bases.empty() ||
                                   c.signature_hint.find(std::string(*owner) + "::" + c.simple_name + "(") !=
                                       std::string::npos;
      if (member_of_class) class_owners_.emplace_back(*owner);
    }
    for (const FieldTypeRecord& f : facts_.field_types) class_owners_.push_back(f.owner);
    std::sort(class_owners_.begin() + 1, class_owners_.end());
  }
}

bool CandidateRules::of_no_class(uint32_t pos) {
  const CallableFactKind kind = callables_[pos].kind;
  if (!reads_as_free_function(callables_[pos])) return false;
  if (kind == CallableFactKind::FreeFunction) return true;
  // A function of a namespace: its owner is no class the file shows.
  if (kind != CallableFactKind::InherentMethod) return false;
  const std::optional<std::string_view> owner = bare_owner(pos);
  if (!owner) return false;
  read_class_owners();
  return !std::binary_search(class_owners_.begin() + 1, class_owners_.end(), *owner);
}

Selection CandidateRules::without_class_members(const Selection& sel, uint32_t caller) {
  read_class_owners();
  // The scopes the caller is named under: a member of one of them stays,
  // as that owner may be a class the file does not show.
  std::string_view around = callables_[caller].qualified_name;
  around = around.substr(0, around.rfind("::") == std::string_view::npos ? 0 : around.rfind("::"));
  auto named_around = [&](std::string_view owner) {
    for (std::string_view rest = around; !rest.empty();) {
      const size_t cut = rest.rfind("::");
      if ((cut == std::string_view::npos ? rest : rest.substr(cut + 2)) == owner) return true;
      rest = cut == std::string_view::npos ? std::string_view() : rest.substr(0, cut);
    }
    return false;
  };
  scratch_.clear();
  for (uint32_t pos : sel.list) {
    const std::optional<std::string_view> owner = bare_owner(pos);
    // A class's name called bare is its constructor, called from anywhere.
    const CallableFactKind kind = callables_[pos].kind;
    const bool of_class = owner && is_member_kind(kind) && kind != CallableFactKind::Constructor &&
                          std::binary_search(class_owners_.begin() + 1, class_owners_.end(), *owner) &&
                          !named_around(*owner);
    if (!of_class) scratch_.push_back(pos);
  }
  if (scratch_.size() == sel.size()) return sel;
  return Selection{scratch_, false, sel.dropped_members};
}

bool CandidateRules::member_around(const Selection& sel, uint32_t byte) {
  if (definition_scope_.empty()) definition_scope_ = definition_scopes(callables_);
  for (uint32_t pos : sel.list) {
    const uint32_t scope = definition_scope_[pos];
    if (scope == kNoCallable) continue;
    const CallableFact& s = callables_[scope];
    if (s.start_byte <= byte && byte < s.end_byte) return true;
  }
  return false;
}

Selection CandidateRules::with_qualified_name(uint32_t name, std::string_view target) {
  scratch_.clear();
  for (uint32_t pos : names_[name])
    if (names_using_target(callables_[pos].qualified_name, target)) scratch_.push_back(pos);
  return Selection{scratch_, false, 0};
}

const std::unordered_map<std::string_view, uint32_t>& CandidateRules::ancestors(std::string_view cls) {
  if (!file_bases_built_) {
    file_bases_built_ = true;
    auto add = [&](std::string_view cls_key, const std::vector<std::string>& bases) {
      if (cls_key.empty()) return;
      std::vector<std::string_view>& keys = file_bases_[cls_key];
      for (const std::string& b : bases)
        if (std::string_view k = class_key(b); !k.empty() && std::find(keys.begin(), keys.end(), k) == keys.end())
          keys.push_back(k);
    };
    for (const ClassBases& cb : facts_.class_bases) add(class_key(cb.class_name), cb.bases);
    for (uint32_t pos = 0; pos < callables_.size(); ++pos)
      if (is_member_kind(callables_[pos].kind) && !callables_[pos].owner_bases.empty())
        if (auto owner = bare_owner(pos)) add(*owner, callables_[pos].owner_bases);
  }
  auto [it, fresh] = ancestors_.try_emplace(cls);
  if (!fresh) return it->second;
  std::unordered_map<std::string_view, uint32_t>& found = it->second;
  constexpr uint32_t kBaseLevels = 8;
  std::vector<std::string_view> level{cls}, next;
  found.emplace(cls, 0);
  for (uint32_t distance = 1; distance < kBaseLevels && !level.empty(); ++distance) {
    next.clear();
    for (std::string_view x : level) {
      auto bases = file_bases_.find(x);
      if (bases == file_bases_.end()) continue;
      for (std::string_view b : bases->second)
        if (found.try_emplace(b, distance).second) next.push_back(b);
    }
    level.swap(next);
  }
  return found;
}

const std::vector<std::string_view>& CandidateRules::descendants(std::string_view cls) {
  if (!descendants_built_) {
    descendants_built_ = true;
    ancestors(cls);  // builds the base lists
    std::vector<std::string_view> classes;
    classes.reserve(file_bases_.size());
    for (const auto& [c, bases] : file_bases_) classes.push_back(c);
    for (std::string_view c : classes)
      for (const auto& [a, distance] : ancestors(c))
        if (distance != 0) descendants_[a].push_back(c);
  }
  const auto& kNone = empty_value<std::vector<std::string_view>>();
  auto it = descendants_.find(cls);
  return it == descendants_.end() ? kNone : it->second;
}

Selection CandidateRules::kin_of(uint32_t name, std::string_view owner, const Selection& sel) {
  if (sel.size() == 0) return sel;
  auto [memo, fresh] = kin_memo_.try_emplace(std::pair{name, owner});
  if (fresh) {
    Positions nearest, beside;
    uint32_t best = std::numeric_limits<uint32_t>::max();
    const auto& above = ancestors(owner);
    for (uint32_t pos : sel.list) {
      const std::optional<std::string_view> own = bare_owner(pos);
      if (!own || *own == owner) continue;
      if (auto d = above.find(*own); d != above.end()) {
        if (d->second < best) {
          best = d->second;
          nearest.clear();
        }
        if (d->second == best) nearest.push_back(pos);
        continue;
      }
      if (!nearest.empty()) continue;
      for (std::string_view below : descendants(owner)) {
        if (ancestors(below).contains(*own)) {
          beside.push_back(pos);
          break;
        }
      }
    }
    memo->second = kin_lists_.emplace_back(nearest.empty() ? std::move(beside) : std::move(nearest));
  }
  return Selection{memo->second, true, 0};
}

bool CandidateRules::one_qualified_name(const Selection& selection) {
  auto all_same = [&] {
    const std::string& first = callables_[selection.list.front()].qualified_name;
    for (uint32_t pos : selection.list)
      if (callables_[pos].qualified_name != first) return false;
    return true;
  };
  if (!selection.stable) return all_same();
  auto [it, inserted] = one_name_memo_.try_emplace(SpanKey{selection.list.data(), selection.list.size()}, false);
  if (inserted) it->second = all_same();
  return it->second;
}

SeveralOutcome CandidateRules::several(const Selection& selection, const CallSite& site) {
  SeveralOutcome outcome;
  if (!choices_.overloads) return outcome;
  if (!one_qualified_name(selection)) return outcome;
  if (choices_.arity_groups) return arity_groups(selection, site);
  outcome.kind = SeveralOutcome::Kind::Fanout;
  outcome.fanout = selection.list;
  return outcome;
}

SeveralOutcome CandidateRules::arity_groups(const Selection& selection, const CallSite& site) {
  // The outcome depends only on the list and the site's arity; clause-heavy
  // files call the same function many times.
  const SpanKey key{selection.list.data(), selection.list.size(), site.arity ? uint64_t{*site.arity} + 1 : 0};
  if (selection.stable) {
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

  const PositionSpan cands = selection.list;
  Positions kept;
  if (site.arity) {
    for (uint32_t pos : cands)
      if (arity(pos) == static_cast<int64_t>(*site.arity)) kept.push_back(pos);
  }
  if (kept.empty()) kept.assign(cands.begin(), cands.end());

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
    outcome.fanout = arity_lists_.back();
  }
  if (selection.stable) arity_memo_.emplace(key, outcome);
  return outcome;
}

}  // namespace vux::intra

namespace vux {

bool has_path_segment(std::string_view name, const CallableFact& callable) {
  bool found = false;
  intra::for_each_path_piece(callable.qualified_name, [&](std::string_view piece) { found = found || piece == name; });
  return found;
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
  if (!intra::choices_for(language).arity_from_signature) return 0u;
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
