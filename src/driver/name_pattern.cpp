/*
 * Turns the text of name options into matchers and runs them on names. A glob is parsed once into
 * two forms that must accept the same names: a small state machine, which a glob on its own runs,
 * and a regular expression, which NameGlobSet joins with the others in one RE2 set. NamePattern
 * wraps either a glob or an RE2 expression, so callers match both through one call. Bad input
 * comes back as an Error, not as a pattern that matches nothing. The set engine is only a
 * shortcut: when it cannot be built or cannot answer, the state machines decide.
 */
#include "driver/name_pattern.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <fmt/format.h>

#include "core/facts.h"
#include "core/ids.h"

namespace vux {

namespace {

constexpr const char* kInvalidRange = "invalid range pattern";
constexpr const char* kStarRun = "wildcards are either regular `*` or recursive `**`";
constexpr const char* kRecursiveComponent = "recursive wildcards must form a single path component";

Error glob_error(size_t position, const char* what) {
  return Error(fmt::format("Pattern syntax error near position {}: {}", position, what));
}

// The loop has no step of its own: decode_utf8 moves `i` past what it read. Working on code points
// makes `?` and class ranges count characters, and the positions in glob errors are code point
// indexes too, not byte offsets.
std::vector<char32_t> decode_all(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) out.push_back(decode_utf8(text, i));
  return out;
}

}  // namespace

Expected<NameGlob> NameGlob::compile(std::string_view pattern) {
  std::vector<char32_t> p = decode_all(pattern);
  NameGlob g;
  auto& st = g.states_;
  std::string& rx = g.regex_;
  // Literals go out as hex escapes, `.` as `\x{2e}`, so no character of the glob can act as regex
  // syntax.
  auto code_point = [&](char32_t c) { rx += fmt::format("\\x{{{:x}}}", static_cast<uint32_t>(c)); };
  auto add = [&](State::On on, uint32_t value) {
    State s;
    s.on = on;
    s.value = value;
    // Points at the state appended after this one; the accepting state pushed at the end makes
    // that index exist for the last piece too.
    s.next = static_cast<int32_t>(st.size()) + 1;
    st.push_back(s);
  };
  // Any run of characters: a self loop, or straight on.
  auto add_star = [&] {
    rx += ".*";
    State s;
    s.on = State::On::Any;
    s.next = static_cast<int32_t>(st.size());
    s.epsilon = s.next + 1;
    st.push_back(s);
  };
  // Nothing, or any run that ends with "/": an entry state that may skip,
  // and an inside state that must reach a "/" to leave.
  auto add_dirs = [&] {
    rx += "(?:.*/)?";
    int32_t entry = static_cast<int32_t>(st.size());
    State a;
    a.on = State::On::Any;
    a.next = entry + 1;
    a.also = entry + 2;
    a.slash_only_also = true;
    a.epsilon = entry + 2;
    State b = a;
    b.next = entry + 1;
    b.epsilon = -1;
    st.push_back(a);
    st.push_back(b);
  };

  size_t i = 0;
  while (i < p.size()) {
    char32_t c = p[i];
    if (c == U'*') {
      size_t run = 0;
      while (i + run < p.size() && p[i + run] == U'*') ++run;
      if (run > 2) return glob_error(i, kStarRun);
      if (run == 1) {
        add_star();
        ++i;
        continue;
      }
      bool at_start = i == 0, after_slash = i > 0 && p[i - 1] == U'/';
      bool at_end = i + 2 == p.size(), before_slash = i + 2 < p.size() && p[i + 2] == U'/';
      if (!at_start && !after_slash) return glob_error(i - 1, kRecursiveComponent);
      if (!at_end && !before_slash) return glob_error(i + 2, kRecursiveComponent);
      if (at_end) {
        // Alone, or after a final "/": everything from here on.
        add_star();
        i += 2;
      } else {
        add_dirs();
        i += 3;  // the "/" belongs to the components it stands for
      }
      continue;
    }
    if (c == U'?') {
      rx += '.';
      add(State::On::Any, 0);
      ++i;
      continue;
    }
    if (c == U'[') {
      CharClass cls;
      size_t j = i + 1;
      if (j < p.size() && p[j] == U'!') {
        cls.negated = true;
        ++j;
      }
      bool closed = false;
      bool first = true;
      while (j < p.size()) {
        char32_t a = p[j];
        // A `]` right after the opening, or after its `!`, is a member: `[]a]` takes `]` or `a`. A
        // closed class therefore has at least one range, and the regular expression never gets an
        // empty one.
        if (a == U']' && !first) {
          closed = true;
          break;
        }
        first = false;
        // A `-` makes a range only when a character other than `]` follows it: `[a-c]` is one
        // range, while `[a-]` lists `a` and `-`.
        if (j + 2 < p.size() && p[j + 1] == U'-' && p[j + 2] != U']') {
          char32_t b = p[j + 2];
          if (b < a) return glob_error(i, kInvalidRange);
          cls.ranges.emplace_back(a, b);
          j += 3;
        } else {
          cls.ranges.emplace_back(a, a);
          ++j;
        }
      }
      if (!closed) return glob_error(i, kInvalidRange);
      rx += cls.negated ? "[^" : "[";
      for (const auto& [lo, hi] : cls.ranges) {
        code_point(lo);
        if (hi != lo) {
          rx += '-';
          code_point(hi);
        }
      }
      rx += ']';
      g.classes_.push_back(std::move(cls));
      add(State::On::Class, static_cast<uint32_t>(g.classes_.size() - 1));
      i = j + 1;
      continue;
    }
    code_point(c);
    add(State::On::Char, c);
    ++i;
  }
  st.push_back(State{});  // accepting
  return g;
}

// Follows all live states at once, one character at a time, so the work is bounded by the name's
// length times the states and nothing is retried, however many stars the glob has.
bool NameGlob::matches(std::string_view name) const {
  const size_t n = states_.size();
  std::vector<char> cur(n, 0), next(n, 0);
  auto close = [&](std::vector<char>& set) {
    for (size_t s = 0; s < n; ++s)
      if (set[s] && states_[s].epsilon >= 0) set[static_cast<size_t>(states_[s].epsilon)] = 1;
  };
  // State 0 exists even for an empty pattern: it is then the accepting state, and the glob takes
  // just the empty name.
  cur[0] = 1;
  close(cur);
  for (size_t i = 0; i < name.size();) {
    char32_t c = decode_utf8(name, i);
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (size_t s = 0; s < n; ++s) {
      if (!cur[s]) continue;
      const State& state = states_[s];
      bool hit = false;
      switch (state.on) {
        case State::On::Char: hit = state.value == static_cast<uint32_t>(c); break;
        case State::On::Any: hit = true; break;
        case State::On::Class: {
          const CharClass& cls = classes_[state.value];
          bool in = false;
          for (const auto& [lo, hi] : cls.ranges)
            if (static_cast<uint32_t>(c) >= lo && static_cast<uint32_t>(c) <= hi) in = true;
          hit = in != cls.negated;
          break;
        }
        // The accepting state consumes nothing, so a name with characters left over drops out of
        // it.
        case State::On::None: break;
      }
      if (!hit) continue;
      next[static_cast<size_t>(state.next)] = 1;
      if (state.also >= 0 && (!state.slash_only_also || c == U'/')) next[static_cast<size_t>(state.also)] = 1;
      any = true;
    }
    if (!any) return false;
    close(next);
    std::swap(cur, next);
  }
  return cur[n - 1] != 0;
}

// Defaulted here because the header only declares RE2, and destroying the unique_ptr needs the
// complete type.
NamePattern::NamePattern(NamePattern&&) noexcept = default;
NamePattern& NamePattern::operator=(NamePattern&&) noexcept = default;
NamePattern::~NamePattern() = default;

NamePattern NamePattern::glob(NameGlob g) {
  NamePattern p;
  p.glob_ = std::make_unique<NameGlob>(std::move(g));
  return p;
}

Expected<NamePattern> NamePattern::regex(std::string_view text) {
  RE2::Options options;
  // The error text goes back to the caller, so RE2 must not write it to the log as well.
  options.set_log_errors(false);
  auto re = std::make_unique<RE2>(re2::StringPiece(text.data(), text.size()), options);
  if (!re->ok()) return Error(re->error());
  NamePattern p;
  p.regex_ = std::move(re);
  return p;
}

bool NamePattern::matches(std::string_view name) const {
  // The two factories set one pointer each. A moved-from pattern holds neither and must not be
  // matched.
  if (glob_) return glob_->matches(name);
  return RE2::PartialMatch(re2::StringPiece(name.data(), name.size()), *regex_);
}

bool name_pattern_matches(const NamePattern& pattern, std::string_view name) {
  return pattern.matches(name);
}

Expected<NamePattern> compile_name_pattern(std::string_view text) {
  if (text.size() >= 5 && text.substr(0, 5) == "glob:") {
    std::string_view rest = text.substr(5);
    auto g = NameGlob::compile(rest);
    if (!g) return Error(fmt::format("invalid glob pattern '{}': {}", excerpt(rest), excerpt(g.error().message())));
    return NamePattern::glob(std::move(*g));
  }
  auto r = NamePattern::regex(text);
  if (!r) return Error(fmt::format("invalid regex pattern '{}': {}", excerpt(text), excerpt(r.error().message())));
  return std::move(*r);
}

namespace {

// Shared by compile_exclude_globs and NameGlobSet::compile, which keeps their messages identical.
Expected<NameGlob> compile_exclude_glob(const std::string& text, std::string_view option) {
  auto g = NameGlob::compile(text);
  if (!g)
    return Error(fmt::format("{}: invalid glob pattern '{}': {}", option, excerpt(text), excerpt(g.error().message())));
  return g;
}

}  // namespace

Expected<std::vector<NamePattern>> compile_filter_patterns(const std::vector<std::string>& texts,
                                                           std::string_view option) {
  std::vector<NamePattern> out;
  out.reserve(texts.size());
  for (const auto& t : texts) {
    auto p = compile_name_pattern(t);
    if (!p) return Error(fmt::format("{}: {}", option, p.error().message()));
    out.push_back(std::move(*p));
  }
  return out;
}

Expected<std::vector<NamePattern>> compile_exclude_globs(const std::vector<std::string>& texts,
                                                         std::string_view option) {
  std::vector<NamePattern> out;
  out.reserve(texts.size());
  for (const auto& t : texts) {
    auto g = compile_exclude_glob(t, option);
    if (!g) return std::move(g).error();
    out.push_back(NamePattern::glob(std::move(*g)));
  }
  return out;
}

struct NameGlobSet::Engine {
  // Anchored at both ends because a glob has to match the whole name; unanchored, `a` would also
  // take `xay`.
  explicit Engine(const RE2::Options& options) : set(options, RE2::ANCHOR_BOTH) {}
  RE2::Set set;
};

NameGlobSet::NameGlobSet() = default;
NameGlobSet::NameGlobSet(NameGlobSet&&) noexcept = default;
NameGlobSet& NameGlobSet::operator=(NameGlobSet&&) noexcept = default;
NameGlobSet::~NameGlobSet() = default;

Expected<NameGlobSet> NameGlobSet::compile(const std::vector<std::string>& patterns, std::string_view option) {
  NameGlobSet out;
  out.globs_.reserve(patterns.size());
  for (const auto& t : patterns) {
    auto g = compile_exclude_glob(t, option);
    if (!g) return std::move(g).error();
    out.globs_.push_back(std::move(*g));
  }
  // From here on a missing engine is not an error: each early return hands back the globs alone,
  // and matches_any tries them in turn.
  if (out.globs_.size() < 2) return out;
  RE2::Options options;
  options.set_log_errors(false);
  options.set_dot_nl(true);  // '?' and '*' take any character, a line break too
  // Caps RE2's memory for the set at 256 MiB. Going over it makes Compile or a later Match fail,
  // and both cases fall back to the globs.
  options.set_max_mem(int64_t{256} << 20);
  auto engine = std::make_unique<Engine>(options);
  for (const auto& g : out.globs_)
    if (engine->set.Add(g.regex_, nullptr) < 0) return out;
  // Must follow the last Add and precede the first Match, as RE2::Set requires.
  if (!engine->set.Compile()) return out;
  out.engine_ = std::move(engine);
  return out;
}

namespace {
thread_local uint64_t globs_tried = 0;
}  // namespace

uint64_t NameGlobSet::globs_tried_one_by_one() { return globs_tried; }

bool NameGlobSet::matches_any(std::string_view name) const {
  if (engine_ && is_valid_utf8(name)) {
    RE2::Set::ErrorInfo info{};
    if (engine_->set.Match(re2::StringPiece(name.data(), name.size()), nullptr, &info)) return true;
    // Match returns false both for "no match" and for a failed search; only kNoError makes the
    // false an answer.
    if (info.kind == RE2::Set::kNoError) return false;
  }
  for (const auto& g : globs_) {
    // Counts globs really tried, so a match on the first of ten adds one. It also runs for sets
    // that have no engine.
    ++globs_tried;
    if (g.matches(name)) return true;
  }
  return false;
}

Expected<std::vector<NamePattern>> compile_exclude_regexes(const std::vector<std::string>& texts,
                                                           std::string_view option) {
  std::vector<NamePattern> out;
  out.reserve(texts.size());
  for (const auto& t : texts) {
    // Goes straight to the regex compiler, so a leading "glob:" has no special meaning here,
    // unlike in compile_name_pattern.
    auto r = NamePattern::regex(t);
    if (!r)
      return Error(
          fmt::format("{}: invalid regex pattern '{}': {}", option, excerpt(t), excerpt(r.error().message())));
    out.push_back(std::move(*r));
  }
  return out;
}

std::string escape_regex_literal(std::string_view text) {
  static constexpr std::string_view kSpecial = "#$&()*+-.?[\\]^{|}~";
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    // Works on bytes: the special characters are all ASCII, so the bytes of a multi-byte UTF-8
    // character pass unchanged. `a.b` becomes `a\.b`.
    if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace vux
