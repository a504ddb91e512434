// Patterns over qualified names: the globs and regular expressions of
// `filter`, `exclude_glob` and `exclude_regex`.
//
// The glob dialect is not the ignore-file one (walk/glob.h): names are not
// paths, so "*" crosses ".", ":" and "/" alike, "**" is accepted only as a
// whole "/"-separated component, and there is no escape character. A
// refused glob says "Pattern syntax error near position {}: {}".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace re2 {
class RE2;
}

namespace vux {

class NameGlob {
 public:
  static Expected<NameGlob> compile(std::string_view pattern);
  // True when the glob matches the whole name.
  bool matches(std::string_view name) const;

 private:
  // One state of the matcher's automaton. Epsilon moves only go forward,
  // so one pass in state order closes a state set.
  struct State {
    enum class On : uint8_t { Char, Any, Class, None } on = On::None;
    uint32_t value = 0;     // the character, or the class index
    int32_t next = -1;      // where a consumed character leads
    int32_t also = -1;      // a second target for the same character
    int32_t epsilon = -1;   // a move that consumes nothing
    bool slash_only_also = false;  // `also` is taken only on '/'
  };
  struct CharClass {
    bool negated = false;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // inclusive
  };
  std::vector<State> states_;  // the last one accepts
  std::vector<CharClass> classes_;
  // The same language as a regular expression over code points, for
  // NameGlobSet.
  std::string regex_;
  friend class NameGlobSet;
};

// Many globs matched as one: each becomes the equivalent regular expression
// and all of them one automaton, so that a name is read once whatever the
// number of globs (10,000 exclusion globs once took minutes on a large
// graph). A name that is not UTF-8, which the engine would read otherwise
// than the glob matcher does, and a set or name the engine has no memory
// for, fall back to the globs one by one.
class NameGlobSet {
 public:
  // Errors as compile_exclude_globs gives them.
  static Expected<NameGlobSet> compile(const std::vector<std::string>& patterns,
                                       std::string_view option = "--exclude-glob");
  NameGlobSet(NameGlobSet&&) noexcept;
  NameGlobSet& operator=(NameGlobSet&&) noexcept;
  ~NameGlobSet();

  bool empty() const { return globs_.empty(); }
  // True when any of the globs matches the whole name.
  bool matches_any(std::string_view name) const;

  // The globs this thread's sets have matched one by one (a name the
  // automaton could not read): the work that grows with the number of
  // globs, kept so that tests can tell it from the automaton's without a
  // clock.
  static uint64_t globs_tried_one_by_one();

 private:
  NameGlobSet();
  std::vector<NameGlob> globs_;
  struct Engine;
  std::unique_ptr<Engine> engine_;  // null: one by one
};

class NamePattern {
 public:
  static NamePattern glob(NameGlob g);
  static Expected<NamePattern> regex(std::string_view text);  // error: the engine's text
  NamePattern(NamePattern&&) noexcept;
  NamePattern& operator=(NamePattern&&) noexcept;
  ~NamePattern();

  // A glob matches the whole name; a regular expression anywhere in it.
  bool matches(std::string_view name) const;

 private:
  NamePattern() = default;
  std::unique_ptr<NameGlob> glob_;
  std::unique_ptr<re2::RE2> regex_;
};

// "glob:" (exactly those five bytes first) makes the rest a glob;
// everything else is a regular expression.
Expected<NamePattern> compile_name_pattern(std::string_view text);

// The list compilers stop at the first bad entry and report only it, after
// `option`, the name of the option as the caller spells it.
Expected<std::vector<NamePattern>> compile_filter_patterns(const std::vector<std::string>& texts,
                                                           std::string_view option = "--filter");
Expected<std::vector<NamePattern>> compile_exclude_globs(const std::vector<std::string>& texts,
                                                         std::string_view option = "--exclude-glob");
Expected<std::vector<NamePattern>> compile_exclude_regexes(const std::vector<std::string>& texts,
                                                           std::string_view option = "--exclude-regex");

bool name_pattern_matches(const NamePattern& pattern, std::string_view name);

// A backslash before each of # $ & ( ) * + - . ? [ \ ] ^ { | } ~.
std::string escape_regex_literal(std::string_view text);

}  // namespace vux
