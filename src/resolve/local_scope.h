// The local-scope step of resolution: what a called or referenced name is
// where its site stands, asked before any import, include or look-up by
// name. A name there may be a parameter of the calling callable or of one
// it is nested in (a value, never a callable of its name), a value the
// file's walker bound in a scope around the site (a local, a property), a
// `using` declaration of the scope (the callee it names), or the call of
// a library scope function with a lambda after it. What this step finds,
// or rules out, holds whatever the later rules would say.
//
// One per file, built from the file's facts when first asked: the
// parameters come from the callables' signature hints, the rest from the
// walker's scoped names. Each question costs a binary search and a climb
// through the scopes around the site; a callable's parameter list is read
// only once a question names a word its signature holds.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "lang/language.h"

namespace vux {

// Whether a qualified name is the callee a `using` declaration names: the
// target as written, or a name that ends in it a whole "::" segment at a
// time (`lib::detail::f` for `detail::f`, written inside lib); for a
// target that names a class, its constructors (`detail::E::E`).
bool names_using_target(std::string_view qualified_name, std::string_view target);

class LocalScope {
 public:
  // `facts` must outlive the scope.
  explicit LocalScope(const FileFacts& facts);
  LocalScope(const LocalScope&) = delete;
  LocalScope& operator=(const LocalScope&) = delete;

  // A value that a name stands for at a byte.
  struct Value {
    // Its type as declared (`Repo` of `model: Repo`); empty when none is
    // written or it is a primitive.
    std::string_view type;
    // Declared as a parameter of a method (a member callable), as a
    // method's own receiver is in the languages that name it as one.
    bool of_member = false;
    // Bound over a span by a type test or a cast (`if (x is File)`), not
    // declared: `type` is what the test says the value is there.
    bool narrowed = false;
  };

  // Whether a bare call of `name` at `byte` calls a parameter, of the
  // caller or of a callable around it: always false in a language where a
  // bare call never names a variable.
  bool parameter_called(uint32_t byte, std::string_view name);

  // The value `name` stands for at `byte`: the innermost parameter or
  // bound value of that name around it.
  std::optional<Value> value(uint32_t byte, std::string_view name);

  // Whether a self word written as a receiver (`self`, `this`) names a
  // plain value there, not the calling method's object: a parameter of a
  // callable that is no method, in a language whose methods do not take
  // their object as a parameter of that name; in one whose methods do, a
  // parameter named by a word that is not the language's own for the
  // object (`this` in Rust). Its type, when declared, comes with it.
  std::optional<Value> self_word_value(uint32_t byte, std::string_view word);

  // Whether `name` is a type parameter of a callable around `byte` (of a
  // generic method, or of a class whose constructor stands for it), listed
  // in the angle brackets its signature writes before its parameters.
  bool type_parameter(uint32_t byte, std::string_view name);

  // The callee a `using` declaration around `byte` names for `name`.
  std::optional<std::string_view> alias(uint32_t byte, std::string_view name);

  // Whether the call of `name` at `byte` is a library scope function's,
  // with its lambda after it.
  bool scope_call(uint32_t byte, std::string_view name);

  // The receiver of the innermost scope lambda around `byte` whose body
  // runs on an object of its own (`x` of `x.apply { f() }`), or the type a
  // narrowed receiver has there; none when there is none or it runs on the
  // caller's own.
  std::optional<std::string_view> lambda_receiver(uint32_t byte);

 private:
  // One binding of a name over a span; `parent` is the nearest binding of
  // the same name whose span holds this one's (kNone: none).
  struct Entry {
    std::string_view name;
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t parent = 0;
    std::string_view type;  // values and aliases: the type or target
    uint32_t callable = 0;  // parameters: the declaring callable's position
    bool operator<(const Entry& o) const {
      if (name != o.name) return name < o.name;
      if (start != o.start) return start < o.start;
      return end > o.end;  // the outer of two that start together first
    }
  };
  static constexpr uint32_t kNone = 0xffffffffu;

  // The callables by start with their nearest holders, built when first
  // asked; a callable's parameter names are read when a question first
  // names a word its signature holds.
  void index_callables();
  const std::vector<std::string_view>& parameter_names_of(uint32_t pos);
  static void append_curried_parameters(std::string_view hint, bool name_first, std::vector<std::string_view>& names);
  // The innermost callable around `byte` that declares a parameter `name`.
  std::optional<uint32_t> declaring_callable(uint32_t byte, std::string_view name);
  void build_scoped();
  static void link(std::vector<Entry>& entries);
  // The innermost entry of `name` holding `byte`; null when none does.
  static const Entry* innermost(const std::vector<Entry>& entries, uint32_t byte, std::string_view name);
  std::string_view parameter_type(uint32_t callable, std::string_view name);

  const FileFacts& facts_;
  const LanguageSpec& spec_;
  IntraFileChoices choices_;
  bool callables_indexed_ = false;
  bool scoped_built_ = false;
  // Callable positions by start (the outer of two that start together
  // first), and for each the index there of its nearest holder (kNone: none).
  std::vector<uint32_t> by_start_;
  std::vector<uint32_t> holder_;
  // Per callable, its parameter names once read.
  std::vector<std::vector<std::string_view>> names_;
  std::vector<bool> names_read_;
  // Per callable, the last name asked of its parameters (empty: none yet)
  // and whether it is one: a callable's sites ask the same names over and
  // over (`self`).
  std::vector<std::string> last_asked_;
  std::vector<bool> last_declared_;
  // The last byte asked about, and how many callables start at or before
  // it: sites mostly come in the file's order.
  uint32_t last_byte_ = 0;
  size_t started_ = 0;
  // Every parameter of the file, where callables nest deeper than a climb
  // through them goes.
  bool every_parameter_read_ = false;
  std::vector<Entry> parameters_;
  std::vector<Entry> values_;
  std::vector<Entry> aliases_;
  std::vector<Entry> lambdas_;  // name empty, type the receiver
  std::vector<std::pair<uint32_t, std::string_view>> scope_calls_;  // (site byte, name), sorted
  // Per callable, its parameters' declared types, read when first asked.
  std::vector<std::vector<std::pair<std::string, std::string>>> types_;
  std::vector<bool> types_read_;
  std::deque<std::string> stripped_;  // parameter lists with annotations taken out
  std::string scratch_;
};

}  // namespace vux
