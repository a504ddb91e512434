#include "resolve/intra_file.h"

#include <algorithm>
#include <utility>

#include "core/error.h"
#include "core/external.h"
#include "core/word_hash.h"
#include "lang/language.h"
#include "resolve/intra_file_rules.h"
#include "resolve/overloads.h"

namespace vux {

namespace {

using intra::kNoCallable;
using Reason = UnresolvedReason::Kind;

// Where the records of unresolved calls go: all into one list, or, for the
// per-file job, sorted by the call classification as each is made, so that
// a record is built once, in place, in the list it ends in.
struct RecordLists {
  std::vector<AuditUnresolvedCall>* unresolved = nullptr;
  std::vector<AuditUnresolvedCall>* stdlib = nullptr;
  std::vector<AuditUnresolvedCall>* external = nullptr;
  const CallClassifier* classifier = nullptr;  // nullptr: everything stays unresolved
};

// The class of every distinct (name, receiver) of one file, decided once: a
// file calls the same few methods on the same receivers over and over, and
// a call's class depends on nothing else of its site. The views borrow the
// file's sites.
class ClassMemo {
 public:
  explicit ClassMemo(const CallClassifier& classifier) : classifier_(classifier) {}

  CallClass classify(std::string_view name, std::string_view receiver) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    const uint64_t hash = word_hash(receiver, word_hash(name));
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (!slot.used) {
        slot = Slot{hash, name, receiver, classifier_.classify(name, receiver), true};
        ++used_;
        return slot.cls;
      }
      if (slot.hash == hash && slot.name == name && slot.receiver == receiver) return slot.cls;
    }
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    std::string_view name;
    std::string_view receiver;
    CallClass cls = CallClass::Unresolved;
    bool used = false;
  };

  void grow() {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::max<size_t>(64, 2 * slots_.size())));
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (!slot.used) continue;
      size_t i = slot.hash & mask;
      while (slots_[i].used) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  const CallClassifier& classifier_;
  std::vector<Slot> slots_;
  size_t used_ = 0;
};

class FileResolver {
 public:
  // `enclosing`: the sites' enclosing callables if already worked out
  // (intra::enclosing_callables); nullptr: the resolver works them out.
  FileResolver(const FileFacts& facts, const CallableIdMap& ids, uint32_t cap,
               std::vector<CallEdge>& edges, RecordLists records,
               const std::vector<uint32_t>* enclosing = nullptr)
      : facts_(facts),
        ids_(ids),
        cap_(cap),
        file_{facts.file_key},
        enclosing_(intra::given_or_worked_out(enclosing, facts, own_enclosing_)),
        rules_(facts, enclosing_),
        id_cache_(facts.callables.size()),
        edges_(edges),
        records_(records) {
    if (records_.classifier) memo_.emplace(*records_.classifier);
  }

  void run() {
    const auto& calls = facts_.calls;
    for (size_t i = 0; i < calls.size(); ++i) {
      const CallSite& site = calls[i];
      const uint32_t holder = enclosing_[i];
      const std::optional<CallableId> src =
          holder == kNoCallable ? std::nullopt : std::optional<CallableId>(id_of(holder));
      if (site.is_value_ref()) {
        value_reference(i, site, src);
        continue;
      }
      // A string literal recorded as a possible reference names nothing that
      // a call could reach here.
      if (site.is_string_ref()) continue;
      call_site(i, site, src);
    }
    build_records();
  }

 private:
  // Most sites of a file sit in a few callables, so each id is looked up in
  // the run-wide map once per file.
  CallableId id_of(uint32_t position) {
    std::optional<CallableId>& cached = id_cache_[position];
    if (!cached) {
      cached = ids_.find(FilePositionKey{file_, position});
      if (!cached) panic("no callable id for position " + std::to_string(position) + " of " + facts_.path);
    }
    return *cached;
  }

  void edge(const CallSite& site, CallableId src, uint32_t dst, Via via, Confidence confidence) {
    CallEdge& e = edges_.emplace_back();
    e.src = src;
    e.dst = id_of(dst);
    e.site_line = site.site_line;
    e.site_byte = site.site_byte;
    e.confidence = confidence;
    e.via = std::move(via);
    e.resolver = CompactText::shared(kIntraFileResolver);
    e.weight = 1;
  }

  void unresolved(size_t index, std::optional<CallableId> src, UnresolvedReason reason,
                  uint32_t file_local = 0) {
    const CallSite& site = facts_.calls[index];
    const CallClass cls = memo_ ? memo_->classify(site.name.view(), site.receiver.view()) : CallClass::Unresolved;
    pending_.push_back(Pending{src, static_cast<uint32_t>(index), reason.count, file_local, reason.kind, cls});
  }

  // The records are large, so they are built once the length of each list
  // is known: growing the lists record by record moved each several times.
  void build_records() {
    size_t lengths[3] = {0, 0, 0};
    for (const Pending& p : pending_) ++lengths[static_cast<size_t>(p.cls)];
    std::vector<AuditUnresolvedCall>* lists[3] = {records_.unresolved, records_.stdlib, records_.external};
    for (size_t k = 0; k < 3; ++k)
      if (lengths[k] != 0) lists[k]->reserve(lists[k]->size() + lengths[k]);
    for (const Pending& p : pending_) {
      const CallSite& site = facts_.calls[p.site];
      AuditUnresolvedCall& u = lists[static_cast<size_t>(p.cls)]->emplace_back();
      u.src = p.src;
      u.file = file_;
      u.site_line = site.site_line;
      u.site_byte = site.site_byte;
      u.name = site.name;
      u.receiver_hint = site.receiver;
      u.reason = UnresolvedReason::with_count(p.reason, p.count);
      u.candidates.file_local = p.file_local;
      u.name_screen_applied = screen_text(p.cls);
    }
  }

  // A function used as a value is linked only when it is unmistakable: one
  // callable of that name, not a closure, and a callable to link from.
  void value_reference(size_t index, const CallSite& site, std::optional<CallableId> src) {
    if (!src || facts_.callables.empty()) return;
    const intra::PositionSpan named = rules_.named(index);
    if (named.size() != 1) return;
    // A parameter passed on is the value it was handed, never a callable
    // of its name.
    if (rules_.names_a_value(index)) return;
    const uint32_t target = named.front();
    if (intra::is_closure_kind(facts_.callables[target].kind)) return;
    edge(site, *src, target, Via::of(Via::Kind::Reference), Confidence::Medium);
  }

  // Of a site's candidates, those that take its number of arguments, where
  // the language tells overloads apart by it. None left: the call reaches a
  // callable of another file (a base's overload) or outside the tree, never
  // one of these.
  intra::Selection taking_arguments(intra::Selection sel, const CallSite& site, size_t index) {
    if (!counts_arguments_ && spec_.argument_range) return fitting_ranges(sel, site, index);
    if (!counts_arguments_ || !site.arity || sel.size() == 0) return sel;
    if (takes_.empty()) takes_.assign(facts_.callables.size(), kNotRead);
    auto takes = [&](uint32_t pos) {
      const uint64_t key = site.arity_key();
      if (takes_[pos].first != key) {
        const CallableFact& c = facts_.callables[pos];
        takes_[pos] = {key, may_take(spec_, site.arity, c.simple_name, c.signature_hint, site.trailing_block)};
      }
      return takes_[pos].second;
    };
    if (std::all_of(sel.list.begin(), sel.list.end(), takes)) return sel;
    taking_.clear();
    for (uint32_t pos : sel.list)
      if (takes(pos)) taking_.push_back(pos);
    sel.list = taking_;
    sel.stable = false;
    return sel;
  }

  // A call whose one candidate here is its own caller, with arguments the
  // parameters the caller writes do not take: only the run's files
  // together tell which overload it means.
  bool other_overload_meant(size_t index, const CallSite& site, uint32_t pos) const {
    if (pos != enclosing_[index]) return false;
    const CallableFact& c = facts_.callables[pos];
    return misses_callers_parameters(spec_, site, c.simple_name, c.signature_hint);
  }

  // Where the language reads argument ranges off signatures: of several
  // candidates, those whose parameters may take the call's arguments (a
  // definition outside its class through defaults its declaration gives);
  // all when none may (a call through a macro). Of those, the caller
  // itself is left out where its written parameters do not take them and
  // an overload remains: that overload is meant.
  intra::Selection fitting_ranges(intra::Selection sel, const CallSite& site, size_t index) {
    if (!site.arity || sel.size() < 2) return sel;
    if (takes_.empty()) takes_.assign(facts_.callables.size(), kNotRead);
    auto takes = [&](uint32_t pos) {
      const uint64_t key = site.arity_key();
      if (takes_[pos].first != key) {
        const CallableFact& c = facts_.callables[pos];
        std::optional<ArgumentRange> range = spec_.argument_range(c.signature_hint, c.simple_name);
        if (range && defaults_written_elsewhere(c.simple_name, c.signature_hint)) range->least = 0;
        takes_[pos] = {key, !range || range->fits(*site.arity)};
      }
      return takes_[pos].second;
    };
    const uint32_t caller = enclosing_[index];
    const bool drop_caller =
        caller != kNoCallable && other_overload_meant(index, site, caller) &&
        std::find(sel.list.begin(), sel.list.end(), caller) != sel.list.end();
    const bool some_fit = std::any_of(sel.list.begin(), sel.list.end(), takes);
    taking_.clear();
    for (uint32_t pos : sel.list)
      if ((!some_fit || takes(pos)) && !(drop_caller && pos == caller)) taking_.push_back(pos);
    if (taking_.empty() || taking_.size() == sel.size()) return sel;
    sel.list = taking_;
    sel.stable = false;
    return sel;
  }

  void call_site(size_t index, const CallSite& site, std::optional<CallableId> src) {
    const intra::Selection sel = taking_arguments(rules_.within_reach(rules_.select(index), index), site, index);
    const size_t n = sel.size();
    if (n == 0) {
      if (sel.dropped_members != 0) {
        unresolved(index, src, UnresolvedReason::with_count(Reason::NotInScopeForBareCall, sel.dropped_members));
      } else {
        unresolved(index, src, UnresolvedReason::of(Reason::NoCandidateInFile));
      }
      return;
    }
    const auto count = static_cast<uint32_t>(n);
    if (n == 1 && other_overload_meant(index, site, sel.list.front())) {
      unresolved(index, src, UnresolvedReason::of(Reason::NoCandidateInFile));
      return;
    }
    if (n == 1) {
      if (src) {
        edge(site, *src, sel.list.front(), Via::direct(), Confidence::High);
      } else {
        unresolved(index, std::nullopt, UnresolvedReason::of(Reason::NoEnclosingCallable));
      }
      return;
    }
    if (!src) {
      unresolved(index, std::nullopt, UnresolvedReason::of(Reason::AmbiguousInFile), count);
      return;
    }
    const intra::SeveralOutcome outcome = rules_.several(sel, site);
    switch (outcome.kind) {
      case intra::SeveralOutcome::Kind::Ambiguous:
        unresolved(index, src, UnresolvedReason::of(Reason::AmbiguousInFile), count);
        return;
      case intra::SeveralOutcome::Kind::ArityGroup:
        edge(site, *src, outcome.single, Via::direct(), Confidence::High);
        return;
      case intra::SeveralOutcome::Kind::Fanout: {
        const auto members = static_cast<uint32_t>(outcome.fanout.size());
        if (members > cap_) {
          unresolved(index, src, UnresolvedReason::with_count(Reason::FanoutCapExceeded, members));
          return;
        }
        for (uint32_t pos : outcome.fanout) edge(site, *src, pos, Via::direct(), Confidence::Medium);
        return;
      }
    }
  }

  const FileFacts& facts_;
  const LanguageSpec& spec_ = spec_or_default(facts_.language);
  const bool counts_arguments_ = spec_.parameters.counts_arguments;
  // Per callable: the last arity asked about (1 + arity; 0 none) and
  // whether the callable takes it.
  static constexpr std::pair<uint64_t, bool> kNotRead{0, false};
  std::vector<std::pair<uint64_t, bool>> takes_;
  intra::Positions taking_;
  const CallableIdMap& ids_;
  uint32_t cap_;
  FileId file_;
  std::vector<uint32_t> own_enclosing_;     // filled only when none fitting is given
  const std::vector<uint32_t>& enclosing_;  // per call site; kNoCallable: none
  intra::CandidateRules rules_;
  std::vector<std::optional<CallableId>> id_cache_;
  std::vector<CallEdge>& edges_;
  RecordLists records_;
  std::optional<ClassMemo> memo_;  // with a classifier only
  // An unresolved call as decided, before its record is built.
  struct Pending {
    std::optional<CallableId> src;
    uint32_t site;
    uint32_t count;
    uint32_t file_local;
    UnresolvedReason::Kind reason;
    CallClass cls;
  };
  std::vector<Pending> pending_;
};

}  // namespace

IntraFileResolution resolve_intra_file(const FileFacts& facts, const CallableIdMap& ids,
                                       uint32_t fanout_cap) {
  IntraFileResolution out;
  if (facts.calls.empty()) return out;
  FileResolver(facts, ids, fanout_cap, out.edges, RecordLists{&out.unresolved}).run();
  return out;
}

IntraFileOutcome resolve_file_intra_job(const FileFacts& facts, const CallableIdMap& ids,
                                        uint32_t fanout_cap, KnownNameView class_like,
                                        const std::vector<uint32_t>* enclosing) {
  IntraFileOutcome out;
  out.language = facts.language;
  out.file = FileId{facts.file_key};
  if (facts.calls.empty()) return out;
  // Every record of this file carries the file's key, so the file's own
  // import tables are the only ones the classification can look up.
  ImportAliases aliases = build_import_aliases(facts);
  // A module named with the library's scheme (`node:fs`) is the library
  // module of that name.
  const LanguageSpec& spec = spec_or_default(facts.language);
  if (!spec.stdlib_module_scheme.empty()) {
    for (TextMap* table : {&aliases.module_aliases, &aliases.imported_names})
      for (auto& [name, module] : *table) module.erase(0, module.size() - library_module_name(spec, module).size());
  }
  const CallClassifier classifier(class_like, stdlib_names_for(facts.language), &aliases, spec.self_receivers);
  FileResolver resolver(facts, ids, fanout_cap, out.edges,
                        RecordLists{&out.unresolved, &out.stdlib, &out.external, &classifier}, enclosing);
  resolver.run();
  return out;
}

}  // namespace vux
