// The candidate rules of intra-file resolution and the per-file tables they
// read. The tables are built once per file so that each call site costs a
// hash look-up plus the size of its own candidate list (a search in an
// index when that list is long), never a scan of all callables: generated
// files hold thousands of callables and call sites.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/facts.h"
#include "core/text_table.h"
#include "core/word_hash.h"
#include "lang/language.h"
#include "resolve/local_scope.h"

namespace vux::intra {

inline constexpr uint32_t kNoCallable = 0xffffffffu;

bool is_member_kind(CallableFactKind kind);
bool is_closure_kind(CallableFactKind kind);

// Whether a function of no class names no class of its own (see
// of_no_class): one written with a return type and its name unqualified.
// A body written after its name alone (`TEST_F(Fixture, Case) {`) is a
// macro's, which may make it a method of a class the macro declares; one
// written under an owner's name (`void object::test<1>()`) is a member of
// that owner, a class its file may know only by a typedef.
bool reads_as_free_function(const CallableFact& fact);

// For every call site, the position of its enclosing callable: the callable
// whose span holds the site byte (start <= byte < end) with the smallest
// span, the first listed among equal spans; kNoCallable when none holds it.
std::vector<uint32_t> enclosing_callables(const std::vector<CallableFact>& callables,
                                          const std::vector<CallSite>& calls);

// `given`, when it is a list of enclosing callables for the file's sites
// (one per site); nullptr when it is none or for other sites, and the
// caller works them out itself.
inline const std::vector<uint32_t>* fitting_enclosing(const std::vector<uint32_t>* given, const FileFacts& facts) {
  return given && given->size() == facts.calls.size() ? given : nullptr;
}

// The enclosing callables of the file's sites: `given` when it fits them,
// else worked out into `storage`, which must outlive the reference.
inline const std::vector<uint32_t>& given_or_worked_out(const std::vector<uint32_t>* given, const FileFacts& facts,
                                                        std::vector<uint32_t>& storage) {
  if (const std::vector<uint32_t>* fit = fitting_enclosing(given, facts)) return *fit;
  storage = enclosing_callables(facts.callables, facts.calls);
  return storage;
}

// For every callable, the position of its definition scope: the callable
// with the smallest span that holds its span without having the very same
// span, the first listed among equal spans; kNoCallable at module level.
std::vector<uint32_t> definition_scopes(const std::vector<CallableFact>& callables);

// The parameter list of a lambda or an arrow function as its hint writes
// it, under the language's choices: after the lambda keyword up to the colon
// (`lambda x, y: ...`), or before an arrow (`x => ...`, `(x, y) => ...`).
// None when the hint is no such function; the keyword and the arrow count
// only outside brackets, and the keyword only before the first '('.
std::optional<std::string_view> lambda_parameter_list(std::string_view hint, const IntraFileChoices& choices);

// Candidate positions, in the order of the file's callables list unless a
// rule says otherwise.
using Positions = std::vector<uint32_t>;
using PositionSpan = std::span<const uint32_t>;

// The candidates of one site and the number of member candidates the
// bare-call member rule dropped. `list` stays valid until the next call of
// `select`; when `stable` it lies in tables that stay fixed while the rules
// live, so what is worked out from it may be remembered by its address.
// The intra-file choices of a plugin id; the defaults for an unknown one.
IntraFileChoices choices_for(std::string_view language);

struct Selection {
  PositionSpan list;
  bool stable = false;
  uint32_t dropped_members = 0;
  size_t size() const { return list.size(); }
};

// What the several-candidates rule makes of two or more candidates.
struct SeveralOutcome {
  enum class Kind : uint8_t { Ambiguous, ArityGroup, Fanout };
  Kind kind = Kind::Ambiguous;
  uint32_t single = kNoCallable;  // ArityGroup: the group's representative
  PositionSpan fanout;            // Fanout: the members, in edge order
};

class CandidateRules {
 public:
  // `enclosing` holds the enclosing callable of every call site of `facts`
  // (see enclosing_callables); both must outlive the rules.
  CandidateRules(const FileFacts& facts, const std::vector<uint32_t>& enclosing);
  CandidateRules(const CandidateRules&) = delete;
  CandidateRules& operator=(const CandidateRules&) = delete;

  // Candidate selection for the call site at `site_index` (not a reference
  // site).
  Selection select(size_t site_index);

  // Of `sel`, what the site at `site_index` may name where definitions
  // inside a callable are local to it (LanguageSpec::local_definitions):
  // nothing defined in a callable that does not hold the site.
  Selection within_reach(const Selection& sel, size_t site_index);

  // The several-candidates rule for a selection of two or more candidates.
  SeveralOutcome several(const Selection& selection, const CallSite& site);

  // Every callable whose simple name is the name of the site at
  // `site_index`, whatever its kind. Known for every site except string
  // references and value references without an enclosing callable.
  PositionSpan named(size_t site_index) const;

  // Whether the name of the site at `site_index` stands for a value there
  // (a parameter, a bound variable): a reference of it names no callable.
  bool names_a_value(size_t site_index);

 private:
  // Lists of positions stored back to back: list k is items[starts[k],
  // starts[k + 1]). Once built they do not change, so spans into them stay
  // valid.
  struct FlatLists {
    std::vector<uint32_t> starts{0};
    std::vector<uint32_t> items;
    PositionSpan operator[](uint32_t k) const {
      return PositionSpan(items).subspan(starts[k], starts[k + 1] - starts[k]);
    }
    uint32_t close_list() {
      starts.push_back(static_cast<uint32_t>(items.size()));
      return static_cast<uint32_t>(starts.size() - 2);
    }
  };
  // The positions of one name list grouped by a text key (a bare owner or a
  // path piece): keys sorted, positions aligned with them and ascending
  // within one key.
  struct KeyIndex {
    std::vector<std::string_view> keys;
    std::vector<uint32_t> positions;
    PositionSpan find(std::string_view key) const;
  };
  struct ScopeHit {
    uint32_t begin = 0, end = 0;  // range of scope lists in scope_hits_
  };
  // A stable candidate list by its address, and for the arity memo the
  // site's arity (0: none, else 1 + arity).
  struct SpanKey {
    const uint32_t* data = nullptr;
    size_t size = 0;
    uint64_t arity = 0;
    friend bool operator==(const SpanKey&, const SpanKey&) = default;
  };
  struct SpanKeyHash {
    size_t operator()(const SpanKey& k) const noexcept;
  };

  // The selection of `select` before the explicit imports have their say.
  Selection select_in_file(size_t site_index);
  // Whether an explicit import of the file (no wildcard) binds `name` to
  // what is not the file's own package's function of that name.
  bool imported_explicitly(std::string_view name);
  // Whether the callable at `pos` is a function at the top of the file:
  // named in the file's package directly, of no class around it (nor of an
  // object written in an expression, where the walker records owners).
  bool top_level(uint32_t pos) const;
  // Of a bare call's candidates, those an explicit import of its name
  // leaves standing: the members of a class the call runs in, none of the
  // file's top-level functions.
  Selection past_explicit_import(size_t site_index, const Selection& sel);
  std::optional<std::string_view> bare_owner(uint32_t pos);
  void build_names();
  void build_member_split();
  void build_python_scopes();
  void python_scope_rule(size_t site_index, uint32_t name, Selection& sel);
  void build_local_imports();
  // The callable around each import of the file, as enclosing_callables gives it.
  std::vector<uint32_t> import_holders() const;
  void build_scope_imports();
  // Of a bare site's candidates, those an import binding the name in a
  // scope around the site leaves standing: the ones written in a callable
  // nearer the site than the import that bind their name; `sel` whole
  // when no import around the site binds it.
  Selection past_scope_imports(uint32_t name, uint32_t byte, const Selection& sel);
  // Whether an import inside a callable around the site binds the site's
  // name nearer to it than any definition of that name.
  bool imported_around(uint32_t name, uint32_t byte);
  // The positions of name list `name` whose bare owner is `owner`, or for
  // which has_path_segment(`piece`, ...) holds.
  Selection with_owner(uint32_t name, std::string_view owner);
  // Whether a candidate of `sel` may take the site's arguments.
  bool any_takes(const Selection& sel, const CallSite& site) const;
  // Whether `type` is a type parameter where the callable at `pos` is
  // written (names_type_parameter).
  bool of_type_parameter(uint32_t pos, std::string_view type) const;
  // The positions of name list `name` whose qualified name is `target`.
  Selection with_qualified_name(uint32_t name, std::string_view target);
  // Of `sel`, the candidates that are no method of a class the file shows
  // (by a constructor, a destructor, bases, fields, or a member defined
  // under the class's name).
  // A member of a scope the caller at `caller` is named under stays.
  Selection without_class_members(const Selection& sel, uint32_t caller);
  // Whether the callable at `pos` belongs to no class: a function outside
  // every class and namespace, or one of a namespace (an owner the file
  // shows no class of).
  bool of_no_class(uint32_t pos);
  void read_class_owners();
  // The bare owners the file shows to be classes, sorted after a first
  // empty entry that marks them as read.
  std::vector<std::string> class_owners_;
  Positions owner_kept_;
  // Whether one of `sel` is defined inside a callable (a class's body)
  // that holds the byte.
  bool member_around(const Selection& sel, uint32_t byte);
  // The rules for a call on a receiver other than the caller's own object.
  Selection on_receiver(uint32_t name, std::string_view receiver);
  // A call on a class or module written by its path (see class_paths.h):
  // its own methods, on the side the receiver stands for; failing them,
  // for the class or module itself the instance methods of the modules
  // inside it, and for a value typed as the path what on_receiver gives.
  Selection on_class_path(uint32_t name, std::string_view path, bool objects);
  // Of a bare call's candidates, those of no type.
  Selection without_owner(uint32_t name, const Selection& sel);
  Selection with_piece(uint32_t name, std::string_view piece);
  // For a call on the caller's self where the type's own methods come
  // before its traits': the caller's type's inherent methods of the name;
  // an empty selection when only trait implementations of the type have
  // it (an inherent method may lie in another file); none when the type
  // has no method of the name (a trait of the type's name declares none of
  // its own), or the caller is a trait's own method.
  std::optional<Selection> own_type_methods(uint32_t name, uint32_t caller);
  // Of `sel`, the methods a class deriving from others may reach on itself
  // when it defines none: those of its nearest base in the file, or else
  // those of the file's classes an instance of it may also be (a class
  // below it, or another base of such a class: a mixin's partner).
  Selection kin_of(uint32_t name, std::string_view owner, const Selection& sel);
  // The file's classes above `cls`, each with its distance, by the base
  // lists the file writes (eight levels at most); worked out once per class.
  const std::unordered_map<std::string_view, uint32_t>& ancestors(std::string_view cls);
  // The file's classes below `cls`, as their ancestors give them.
  const std::vector<std::string_view>& descendants(std::string_view cls);
  template <class Keep, class Keys>
  Selection filtered(uint32_t name, std::unordered_map<uint32_t, KeyIndex>& indexes,
                     std::string_view key, Keep&& keep, Keys&& keys);
  bool one_qualified_name(const Selection& selection);
  SeveralOutcome arity_groups(const Selection& selection, const CallSite& site);

  const FileFacts& facts_;
  const std::vector<CallableFact>& callables_;
  const std::vector<uint32_t>& enclosing_;
  std::string_view language_;
  const LanguageSpec& spec_;
  IntraFileChoices choices_;
  bool member_rule_ = false;
  bool python_ = false;
  bool cpp_ = false;
  bool ownerless_too_ = false;  // a caller of no type prefers candidates of none

  // Simple name → name id; the callables of name k are names_[k]. Every
  // site's name is looked up here once.
  TextTable<uint32_t, WordHash> name_ids_;
  FlatLists names_;
  std::vector<uint32_t> site_name_;  // name id of every site; kNoCallable: none

  // Member rule: name k without its member kinds, and how many that dropped.
  FlatLists nonmember_;
  std::vector<uint32_t> dropped_;

  // What a name is where a site stands, asked before the file's callables.
  LocalScope local_;

  // Bare owners, worked out when first asked: 0 unknown, 1 none, 2 known.
  std::vector<uint8_t> owner_state_;
  std::vector<std::string_view> owner_;
  // Long name lists get an index by owner or by path piece on first use.
  std::unordered_map<uint32_t, KeyIndex> owner_index_;
  std::unordered_map<uint32_t, KeyIndex> piece_index_;
  std::unordered_map<uint32_t, KeyIndex> self_type_index_;
  Positions inherent_;

  // Python scope rule, decided for every bare site up front: the candidates
  // of a name grouped by definition scope, and for each site the nearest
  // groups around it.
  FlatLists scope_lists_;
  std::vector<uint32_t> module_level_;  // per name id: its module-level group or kNoCallable
  std::vector<ScopeHit> scope_of_site_;
  std::vector<uint32_t> scope_hits_;
  // An import inside a callable binds its names there alone: (name id,
  // the innermost callable holding the import), sorted; with the
  // definition scopes of the file's callables, when there is one.
  std::vector<std::pair<uint32_t, uint32_t>> local_imports_;
  std::vector<uint32_t> definition_scope_;
  std::vector<uint32_t> reach_kept_;
  std::vector<uint32_t> propagated_bytes_;  // the sites whose receiver type propagation wrote, sorted
  // Where imports bind their names through the scope they stand in: (name
  // id, the innermost callable holding the import, kNoCallable at the top
  // of the file), sorted.
  std::vector<std::pair<uint32_t, uint32_t>> scope_imports_;
  // The names the file's explicit imports bind, sorted; worked out when
  // first asked (an empty first entry marks them as read).
  std::vector<std::string_view> explicit_imports_;
  Positions past_import_;

  static constexpr int64_t kArityUnknown = -2;
  static constexpr int64_t kArityNone = -1;
  std::vector<int64_t> arity_of_;  // signature_arity per callable, computed on demand
  std::unordered_map<SpanKey, bool, SpanKeyHash> one_name_memo_;
  std::unordered_map<SpanKey, SeveralOutcome, SpanKeyHash> arity_memo_;
  std::deque<Positions> arity_lists_;
  // Class key → the keys of its bases, as the file writes them; built on
  // first use, with the ancestors of each class asked about and the kin
  // selection of each (name, class).
  std::unordered_map<std::string_view, std::vector<std::string_view>> file_bases_;
  bool file_bases_built_ = false;
  std::unordered_map<std::string_view, std::unordered_map<std::string_view, uint32_t>> ancestors_;
  std::unordered_map<std::string_view, std::vector<std::string_view>> descendants_;
  bool descendants_built_ = false;
  std::map<std::pair<uint32_t, std::string_view>, PositionSpan> kin_memo_;
  std::deque<Positions> kin_lists_;
  std::unordered_map<uint32_t, PositionSpan> ownerless_memo_;
  Positions scratch_;
};

}  // namespace vux::intra
