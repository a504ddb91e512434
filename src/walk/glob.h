// Globs of ignore-file syntax, matched in time linear in the path for a
// given pattern (a set-of-states simulation, no backtracking).
//
// Syntax: "*" matches any run of characters other than "/", "?" one such
// character, "[...]" one character of a class ("!" or "^" negates, ranges,
// "[:alpha:]"-style names, "\" escapes; never "/"), "\x" the character x.
// A "**" that forms a whole path component is special: "**/" at the start
// matches any number of leading directories, "/**" at the end everything
// below, "/**/" in the middle zero or more directories, and a lone "**"
// everything; any other run of stars is a single "*". Characters are Unicode
// scalar values; a byte that is not part of valid UTF-8 stands for itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vux {

// The pattern states this thread's matches have stepped through: the work
// of matching, linear in the path for a given pattern. Kept so that tests
// can tell linear work from a blow-up without a clock.
uint64_t glob_simulation_steps();

class Glob {
 public:
  // Fails on an unclosed "[", an unknown "[:name:]" class or a trailing "\".
  static Expected<Glob> compile(std::string_view pattern);

  bool matches(std::string_view path) const;

  // The pattern has no wildcard at all; `literal()` is the text it matches.
  bool is_literal() const { return literal_; }
  const std::string& literal() const { return head_; }
  // The literal text every match starts with (empty when it starts with a
  // wildcard).
  const std::string& literal_head() const { return head_; }
  // The longest run of literal text every match holds somewhere (the
  // first of equal ones; empty when the pattern has none).
  std::string longest_literal() const;

 private:
  enum class Op : uint8_t {
    Char,      // one given character
    AnyChar,   // "?"
    Class,     // "[...]"
    Star,      // "*": any run without "/"
    AnyRun,    // "**" alone or at the end: any run at all
    AnyDirs,   // "**/": nothing, or any run that ends with "/"
  };
  struct Token {
    Op op;
    uint32_t value;  // the character, or the class index
  };
  struct CharClass {
    bool negated = false;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // inclusive
    uint16_t named = 0;                                 // bit set of named classes
    bool contains(uint32_t c) const;
  };

  Glob() = default;
  bool step_matches(const Token& t, uint32_t c) const;
  bool simulate(const std::vector<uint32_t>& text) const;

  std::vector<Token> tokens_;
  std::vector<CharClass> classes_;
  // Necessary conditions checked on the raw bytes before simulating: the
  // literal characters that every match starts and ends with, and the
  // fewest characters a match consumes.
  std::string head_;
  std::string tail_;
  size_t min_chars_ = 0;
  bool literal_ = false;
};

}  // namespace vux
