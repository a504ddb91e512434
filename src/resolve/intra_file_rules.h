// The candidate rules of intra-file resolution and the per-file tables they
// read. Everything here is built once per file so that each call site costs
// hash look-ups plus the size of its own candidate list, never a scan of all
// callables: generated files hold thousands of callables and call sites.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/facts.h"

namespace vux::intra {

inline constexpr uint32_t kNoCallable = 0xffffffffu;

bool is_member_kind(uint8_t kind);
bool is_closure_kind(uint8_t kind);

// For every call site, the position of its enclosing callable: the callable
// whose span holds the site byte (start <= byte < end) with the smallest
// span, the first listed among equal spans; kNoCallable when none holds it.
std::vector<uint32_t> enclosing_callables(const std::vector<CallableFact>& callables,
                                          const std::vector<CallSite>& calls);

// For every callable, the position of its definition scope: the callable
// with the smallest span that holds its span without having the very same
// span, the first listed among equal spans; kNoCallable at module level.
std::vector<uint32_t> definition_scopes(const std::vector<CallableFact>& callables);

// Candidate positions in the order of the file's callables list.
using Positions = std::vector<uint32_t>;

// The candidates of one site and the number of member candidates the
// bare-call member rule dropped. `list` points into the rules' own tables
// (or their scratch list) and stays valid until the next call of `select`.
struct Selection {
  const Positions* list = nullptr;
  uint32_t list_index = kNoCallable;  // the table list behind `list`; kNoCallable for scratch
  uint32_t dropped_members = 0;
  size_t size() const { return list ? list->size() : 0; }
};

// What the several-candidates rule makes of two or more candidates.
struct SeveralOutcome {
  enum class Kind : uint8_t { Ambiguous, ArityGroup, Fanout };
  Kind kind = Kind::Ambiguous;
  uint32_t single = kNoCallable;     // ArityGroup: the group's representative
  const Positions* fanout = nullptr;  // Fanout: the members, in edge order
};

class CandidateRules {
 public:
  explicit CandidateRules(const FileFacts& facts);
  CandidateRules(const CandidateRules&) = delete;
  CandidateRules& operator=(const CandidateRules&) = delete;

  // Candidate selection for the call site at `site_index` (not a reference
  // site), whose enclosing callable is `enclosing` (or kNoCallable).
  Selection select(size_t site_index, uint32_t enclosing);

  // The several-candidates rule for a selection of two or more candidates.
  SeveralOutcome several(const Selection& selection, const CallSite& site);

  // Every callable whose simple name is `name`, whatever its kind; nullptr
  // when there is none.
  const Positions* named(std::string_view name) const;

 private:
  struct ListInfo {
    Positions positions;
    int8_t one_qualified_name = -1;  // unknown until first asked
  };
  using NamePair = std::pair<std::string_view, std::string_view>;
  struct NamePairHash {
    size_t operator()(const NamePair& p) const noexcept;
  };
  struct ScopeHit {
    uint32_t begin = 0, end = 0;  // range of definition scopes in scope_hits_
    bool applies = false;
  };

  uint32_t list_for(std::string_view name) const;  // kNoCallable when none
  uint32_t new_list();
  bool one_qualified_name(uint32_t list);
  void build_member_split();
  void build_pieces();
  void build_python_scopes();
  void python_scope_rule(size_t site_index, uint32_t nonmember_list, Selection& sel);
  SeveralOutcome arity_groups(const Selection& selection, const CallSite& site);

  const FileFacts& facts_;
  const std::vector<CallableFact>& callables_;
  std::string_view language_;
  bool member_rule_ = false;
  bool python_ = false;
  bool cpp_ = false;

  // Every candidate list the rules hand out lives here; indexes stay stable
  // while lists are added.
  std::deque<ListInfo> lists_;
  std::unordered_map<std::string_view, uint32_t> by_name_;
  std::unordered_map<NamePair, uint32_t, NamePairHash> by_name_owner_;
  std::unordered_map<NamePair, uint32_t, NamePairHash> by_name_piece_;
  bool pieces_built_ = false;
  std::vector<std::string_view> bare_owner_;  // empty: none
  std::vector<bool> has_owner_;

  // Member rule: for each name list, the list without member kinds and how
  // many it dropped.
  std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> nonmember_;

  // Python scope rule, decided for every site up front.
  std::vector<ScopeHit> scope_of_site_;
  std::vector<uint32_t> scope_hits_;
  // (name list, definition scope or kNoCallable) → the candidates defined there.
  std::unordered_map<uint64_t, uint32_t> scope_lists_;

  static constexpr int64_t kArityUnknown = -2;
  static constexpr int64_t kArityNone = -1;
  std::vector<int64_t> arity_of_;  // signature_arity per callable, computed on demand
  std::unordered_map<uint64_t, SeveralOutcome> arity_memo_;
  std::deque<Positions> arity_lists_;
  Positions scratch_;
};

}  // namespace vux::intra
