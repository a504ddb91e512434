#include "resolve/frameworks/matchers.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/append.h"
#include "core/names.h"
#include "core/profile.h"
#include "resolve/frameworks/registrations.h"

namespace vux {

namespace {

// Maximum depth of the walk from a class to the bases of its bases.
constexpr int kMaxBaseLevels = 8;

// A rule's names, compared ignoring ASCII case with no copy per look-up.
class CaselessNames {
 public:
  explicit CaselessNames(const std::vector<std::string>& names) {
    for (const std::string& n : names) names_.insert(lower(n));
  }
  bool contains(std::string_view text) const {
    buffer_.assign(text);
    lower_in_place(buffer_);
    return names_.contains(buffer_);
  }
  bool empty() const { return names_.empty(); }

 private:
  static void lower_in_place(std::string& s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static std::string lower(std::string s) {
    lower_in_place(s);
    return s;
  }
  std::unordered_set<std::string> names_;
  mutable std::string buffer_;
};

void match_attributes(const LanguageIndex& ix, const FrameworkRule& rule, std::vector<FrameworkEntry>& out) {
  if (rule.attributes.empty()) return;
  PhaseSpan span = phase_span("frameworks::match-attributes");
  CaselessNames wanted(rule.attributes);
  for (const CallableNode* c : ix.callables) {
    for (const std::string& a : c->attributes) {
      std::string_view n = normalize_attribute(a);
      std::string_view s = after_last_of(n, ".:");
      // `s` ends `n`: of one size they are one text.
      if (!wanted.contains(n) && (s.size() == n.size() || !wanted.contains(s))) continue;
      FrameworkEntry e = entry_for(rule, *c);
      if (auto arg = first_string_argument(a)) e.label = std::string(s) + "(\"" + *arg + "\")";
      e.evidence = std::string(trim_unicode(a));
      e.line = c->start_line;
      e.evidence_kind = MatchEvidence::Attribute;
      out.push_back(std::move(e));
    }
  }
}

// Whether a base text names one of `wanted`: as written, without its
// generic arguments, or by its last segment.
bool names_wanted_base(std::string_view base, const CaselessNames& wanted) {
  std::string_view t = trim_unicode(base);
  if (wanted.contains(t)) return true;
  std::string_view u = trim_unicode(before_generic_args(t));
  return wanted.contains(u) || wanted.contains(after_last_of(u, ".:\\"));
}

constexpr uint32_t kNoText = UINT32_MAX;

// The walk of matching_base, with its working lists kept from walk to walk.
struct BaseWalk {
  std::vector<uint32_t> level, next;
  std::vector<uint32_t> seen;  // per text, the last walk that met it
  uint32_t walk = 0;
};

// The first base, breadth first from the callable's own class, that names
// a wanted type (`wanted` per text); the bases of a base are known when its
// own methods were recorded with them. The number of the base text, or
// kNoText.
uint32_t matching_base(const LanguageIndex& ix, uint32_t list, const std::vector<uint8_t>& wanted, BaseWalk& w) {
  ++w.walk;
  w.level = ix.base_list_texts[list];
  for (int depth = 0; depth < kMaxBaseLevels && !w.level.empty(); ++depth) {
    w.next.clear();
    for (uint32_t t : w.level) {
      if (w.seen[t] == w.walk) continue;
      w.seen[t] = w.walk;
      if (wanted[t]) return t;
      if (uint32_t up = ix.text_owner_list[t]; up != LanguageIndex::kNoBaseList)
        w.next.insert(w.next.end(), ix.owner_base_texts[up].begin(), ix.owner_base_texts[up].end());
    }
    w.level.swap(w.next);
  }
  return kNoText;
}

// Base texts and base lists per task of the base-type matcher, and
// callables per task of its entries.
constexpr size_t kBaseTextChunk = 1024;
constexpr size_t kBaseListChunk = 512;
constexpr size_t kBaseTypeChunk = 4096;

void match_base_types(const MatchContext& context, const LanguageIndex& ix, const FrameworkRule& rule,
                      std::vector<FrameworkEntry>& out) {
  if (rule.base_types.empty() || ix.owner_bases_at.empty()) return;
  PhaseSpan span = phase_span("frameworks::match-base-types");
  // Each distinct base text tested once, then each distinct base list
  // walked once, side by side; then the callables in chunks side by side,
  // the chunks' entries joined in order.
  std::vector<uint8_t> wanted(ix.base_texts.size());
  for_each_range(ix.base_texts.size(), kBaseTextChunk, context.for_each(), [&](size_t begin, size_t end) {
    CaselessNames names(rule.base_types);
    for (size_t t = begin; t < end; ++t) wanted[t] = names_wanted_base(*ix.base_texts[t], names);
  });
  std::vector<uint32_t> matched(ix.base_lists.size());
  for_each_range(ix.base_lists.size(), kBaseListChunk, context.for_each(), [&](size_t begin, size_t end) {
    BaseWalk walk;
    walk.seen.assign(ix.base_texts.size(), 0);
    for (size_t l = begin; l < end; ++l) matched[l] = matching_base(ix, static_cast<uint32_t>(l), wanted, walk);
  });
  // One evidence text per matched base list.
  std::vector<std::string> evidence(ix.base_lists.size());
  for (size_t l = 0; l < matched.size(); ++l)
    if (matched[l] != kNoText) evidence[l] = "declares `" + *ix.base_texts[matched[l]] + "`";
  const size_t chunks = (ix.callables.size() + kBaseTypeChunk - 1) / kBaseTypeChunk;
  std::vector<std::vector<FrameworkEntry>> found(chunks);
  context.for_each()(chunks, [&](size_t k) {
    CaselessNames methods(rule.methods);
    const size_t end = std::min(ix.callables.size(), (k + 1) * kBaseTypeChunk);
    std::vector<uint32_t> bound;
    for (size_t i = k * kBaseTypeChunk; i < end; ++i) {
      const uint32_t list = ix.callable_base_list[i];
      if (list == LanguageIndex::kNoBaseList || matched[list] == kNoText) continue;
      if (!methods.empty() && !methods.contains(ix.callables[i]->simple_name)) continue;
      bound.push_back(static_cast<uint32_t>(i));
    }
    found[k].reserve(bound.size());
    for (uint32_t i : bound) {
      const CallableNode* c = ix.callables[i];
      FrameworkEntry& e = found[k].emplace_back();
      fill_entry(e, rule, *c);
      e.evidence = evidence[ix.callable_base_list[i]];
      e.line = c->start_line;
      e.evidence_kind = MatchEvidence::BaseType;
    }
  });
  size_t total = out.size();
  for (const auto& list : found) total += list.size();
  out.reserve(total);
  for (auto& list : found) out.insert(out.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
}

void match_methods(const LanguageIndex& ix, const FrameworkRule& rule, std::vector<FrameworkEntry>& out) {
  if (rule.methods.empty() || !rule.base_types.empty()) return;
  PhaseSpan span = phase_span("frameworks::match-methods");
  CaselessNames methods(rule.methods);
  for (const CallableNode* c : ix.callables) {
    if (!methods.contains(c->simple_name)) continue;
    FrameworkEntry e = entry_for(rule, *c);
    e.evidence = "`" + c->simple_name + "` satisfies an implicitly-implemented " + rule.id + " interface";
    e.line = c->start_line;
    e.evidence_kind = MatchEvidence::BaseType;
    out.push_back(std::move(e));
  }
}

// The import of a file that makes it use the rule's framework: equal to a
// marker, or a marker followed by '/'.
const ImportRecord* worker_import(const FileFacts& f, const FrameworkRule& rule) {
  for (const ImportRecord& imp : f.imports)
    for (const std::string& m : rule.detect)
      if (imp.target == m || (imp.target.size() > m.size() && imp.target.starts_with(m) && imp.target[m.size()] == '/'))
        return &imp;
  return nullptr;
}

// What a worker module reads to talk to the thread that loaded it.
std::optional<std::string_view> worker_word(const FileFacts& f) {
  for (const CallSite& s : f.calls) {
    for (std::string_view word : {"parentPort", "workerData"}) {
      if (s.receiver == word || s.name == word) return word;
    }
  }
  return std::nullopt;
}

void match_self_modules(const MatchContext& context, const FrameworkRule& rule, std::vector<FrameworkEntry>& out) {
  if (!is_worker_threads_rule(rule.id, rule.language) || rule.detect.empty()) return;
  PhaseSpan span = phase_span("frameworks::match-self-modules");
  for (const FileFacts& f : context.facts()) {
    if (f.language != rule.language) continue;
    const ImportRecord* imp = worker_import(f, rule);
    if (!imp) continue;
    std::optional<std::string_view> word = worker_word(f);
    if (!word) continue;
    std::string module(file_stem(f.path).value_or("worker"));
    const FileId file{f.file_key};
    for (const CallableNode* c : context.callables_of(file)) {
      if (c->synthetic || !is_worker_module_function(*c, context, file)) continue;
      FrameworkEntry e = entry_for(rule, *c);
      e.label = "module(\"" + module + "\")";
      e.evidence = "worker module: imports " + imp->target + " and uses `" + std::string(*word) + "`";
      e.file = file;
      e.line = 1;
      e.evidence_kind = MatchEvidence::ModulePath;
      out.push_back(std::move(e));
    }
  }
}

void match_visibility(const LanguageIndex& ix, const FrameworkRule& rule, std::vector<FrameworkEntry>& out) {
  if (!is_solidity_public_rule(rule.id, rule.language)) return;
  PhaseSpan span = phase_span("frameworks::match-visibility");
  for (const CallableNode* c : ix.callables) {
    if (!equals_ignore_ascii_case(c->visibility, "public") && !equals_ignore_ascii_case(c->visibility, "external"))
      continue;
    FrameworkEntry e = entry_for(rule, *c);
    e.label = c->simple_name;
    e.evidence = "`" + c->visibility + "` visibility";
    e.line = c->start_line;
    e.evidence_kind = MatchEvidence::Attribute;
    out.push_back(std::move(e));
  }
}

void match_observers(const MatchContext& context, const LanguageIndex& ix, const FrameworkRule& rule,
                     std::vector<FrameworkEntry>& out) {
  if (rule.observer_types.empty()) return;
  PhaseSpan span = phase_span("frameworks::match-observers");
  // on_<property> → the scopes that declare such a property.
  std::unordered_set<std::string_view> types(rule.observer_types.begin(), rule.observer_types.end());
  std::unordered_map<std::string, std::unordered_set<std::string_view>> scopes_of_handler;
  for (const FileFacts& f : context.facts()) {
    if (f.language != rule.language) continue;
    for (const InitBinding& b : f.init_bindings)
      if (types.contains(b.callee)) scopes_of_handler["on_" + b.name].insert(b.scope);
  }
  if (scopes_of_handler.empty() || context.graph().callables.empty()) return;
  for (const CallableNode* c : ix.callables) {
    if (!c->simple_name.starts_with("on_")) continue;
    auto scopes = scopes_of_handler.find(c->simple_name);
    if (scopes == scopes_of_handler.end()) continue;
    std::string_view owner = bare_owner(c->qualified_name).value_or(std::string_view{});
    bool declared = false;
    for (std::string_view scope : scopes->second) {
      size_t dot = scope.rfind('.');
      if (owner == scope || owner == (dot == std::string_view::npos ? scope : scope.substr(dot + 1))) {
        declared = true;
        break;
      }
    }
    if (!declared) continue;
    FrameworkEntry e = entry_for(rule, *c);
    e.evidence = "`" + c->simple_name + "` is an observer callback for a declared property";
    e.line = c->start_line;
    e.evidence_kind = MatchEvidence::Attribute;
    out.push_back(std::move(e));
  }
}

}  // namespace

std::vector<FrameworkEntry> match_framework_rule(const MatchContext& context, const FrameworkRule& rule) {
  std::vector<FrameworkEntry> out;
  const LanguageIndex* ix = context.index(rule.language);
  if (!ix) return out;
  match_attributes(*ix, rule, out);
  match_base_types(context, *ix, rule, out);
  match_methods(*ix, rule, out);
  {
    PhaseSpan span = phase_span("frameworks::match-registrars");
    match_registrations(context, *ix, rule, out);
  }
  match_self_modules(context, rule, out);
  match_visibility(*ix, rule, out);
  match_observers(context, *ix, rule, out);
  return out;
}

}  // namespace vux
