/*
 * Compiles a glob into tokens over code points and matches paths against it without backtracking.
 * `compile` decodes the pattern, emits the tokens, then derives the literal head, the literal tail
 * and a minimum length from them. `matches` uses those for cheap refusals on the raw bytes, and
 * only then decodes the path and hands it to `simulate`, which follows all possible token
 * positions at once. `longest_literal` gives callers a text that a matching path must contain.
 */
#include "walk/glob.h"

#include <utility>

#include "core/facts.h"

namespace vux {

namespace {

// Bytes that are not part of valid UTF-8 decode to values past U+10FFFF so
// that they stay distinct from every character and from each other.
constexpr uint32_t kRawByteBase = 0x110000;

std::vector<uint32_t> decode(std::string_view s) {
  std::vector<uint32_t> out;
  out.reserve(s.size());
  size_t i = 0;
  // Reads past the end give 0, which is no continuation byte, so a sequence cut short falls
  // through to the raw-byte case.
  auto byte = [&](size_t k) -> uint32_t { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  auto cont = [&](size_t k) { return (byte(k) & 0xC0) == 0x80; };
  while (i < s.size()) {
    uint32_t b0 = byte(i);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    // Lead bytes C0 and C1 could only start overlong forms, hence the C2. C3 A9 gives (3 << 6) |
    // 0x29 = 0xE9.
    if (b0 >= 0xC2 && b0 <= 0xDF && cont(i + 1)) {
      out.push_back(((b0 & 0x1F) << 6) | (byte(i + 1) & 0x3F));
      i += 2;
      continue;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF && cont(i + 1) && cont(i + 2)) {
      uint32_t cp = ((b0 & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
      // Overlong forms and surrogates are refused. Only the first byte is then taken as raw, so E0
      // 80 80 becomes 0x1100E0, 0x110080, 0x110080.
      if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
        out.push_back(cp);
        i += 3;
        continue;
      }
    }
    if (b0 >= 0xF0 && b0 <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      uint32_t cp = ((b0 & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) |
                    ((byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
      if (cp >= 0x10000 && cp <= 0x10FFFF) {
        out.push_back(cp);
        i += 4;
        continue;
      }
    }
    out.push_back(kRawByteBase + b0);
    ++i;
  }
  return out;
}

// The inverse of `decode`: a raw value becomes its single byte again, so the texts built here
// compare directly with undecoded path bytes.
void encode(std::string& out, uint32_t cp) {
  if (cp >= kRawByteBase) {
    out += static_cast<char>(cp - kRawByteBase);
  } else {
    append_utf8(out, static_cast<char32_t>(cp));
  }
}

// The named classes of "[[:name:]]", over ASCII as in the C locale.
constexpr std::string_view kClassNames[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                            "lower", "print", "punct", "space", "upper", "xdigit"};

// `index` is a position in `kClassNames`, so the case numbers must keep the order of that table.
bool in_named_class(size_t index, uint32_t c) {
  if (c >= 0x80) return false;
  bool digit = c >= '0' && c <= '9';
  bool lower = c >= 'a' && c <= 'z';
  bool upper = c >= 'A' && c <= 'Z';
  bool graph = c > 0x20 && c < 0x7F;
  switch (index) {
    case 0: return digit || lower || upper;
    case 1: return lower || upper;
    case 2: return c == ' ' || c == '\t';
    case 3: return c < 0x20 || c == 0x7F;
    case 4: return digit;
    case 5: return graph;
    case 6: return lower;
    case 7: return graph || c == ' ';
    case 8: return graph && !digit && !lower && !upper;
    case 9: return c == ' ' || (c >= '\t' && c <= '\r');
    case 10: return upper;
    case 11: return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  return false;
}

}  // namespace

bool Glob::CharClass::contains(uint32_t c) const {
  bool hit = false;
  for (const auto& [lo, hi] : ranges) {
    if (c >= lo && c <= hi) {
      hit = true;
      break;
    }
  }
  for (size_t k = 0; !hit && k < std::size(kClassNames); ++k)
    if ((named >> k) & 1) hit = in_named_class(k, c);
  // Negation covers the ranges and the named classes together: "[!a[:digit:]]" refuses both "a"
  // and "7".
  return hit != negated;
}

Expected<Glob> Glob::compile(std::string_view pattern) {
  Glob g;
  std::vector<uint32_t> p = decode(pattern);
  const size_t n = p.size();
  bool after_separator = true;  // at the start, or right after a "/"

  size_t i = 0;
  while (i < n) {
    uint32_t c = p[i];
    if (c == '\\') {
      if (i + 1 >= n) return Error("trailing backslash escapes nothing");
      g.tokens_.push_back({Op::Char, p[i + 1]});
      after_separator = p[i + 1] == '/';
      i += 2;
      continue;
    }
    if (c == '*') {
      size_t j = i;
      while (j < n && p[j] == '*') ++j;
      bool whole_component = j - i >= 2 && after_separator && (j == n || p[j] == '/');
      if (!whole_component) {
        g.tokens_.push_back({Op::Star, 0});
      } else if (j == n) {
        g.tokens_.push_back({Op::AnyRun, 0});
      } else {
        // "**/": the slash belongs to the optional directories.
        if (g.tokens_.empty() || g.tokens_.back().op != Op::AnyDirs) g.tokens_.push_back({Op::AnyDirs, 0});
        ++j;
      }
      after_separator = whole_component && j <= n && p[j - 1] == '/';
      i = j;
      continue;
    }
    if (c == '?') {
      g.tokens_.push_back({Op::AnyChar, 0});
      after_separator = false;
      ++i;
      continue;
    }
    if (c == '[') {
      CharClass cls;
      size_t k = i + 1;
      if (k < n && (p[k] == '!' || p[k] == '^')) {
        cls.negated = true;
        ++k;
      }
      bool first = true;
      for (;;) {
        if (k >= n) return Error("unclosed character class");
        uint32_t d = p[k];
        // A "]" in first place is a member, not the end: "[]a]" holds "]" and "a".
        if (d == ']' && !first) {
          ++k;
          break;
        }
        first = false;
        if (d == '[' && k + 1 < n && p[k + 1] == ':') {
          size_t close = k + 2;
          while (close + 1 < n && !(p[close] == ':' && p[close + 1] == ']')) ++close;
          // Without a closing ":]" the "[" is taken as an ordinary member below.
          if (close + 1 < n) {
            std::string name;
            for (size_t m = k + 2; m < close; ++m) encode(name, p[m]);
            size_t index = 0;
            while (index < std::size(kClassNames) && kClassNames[index] != name) ++index;
            if (index == std::size(kClassNames)) return Error("unknown character class [:" + name + ":]");
            cls.named = static_cast<uint16_t>(cls.named | (1u << index));
            k = close + 2;
            continue;
          }
        }
        auto take = [&](uint32_t& out) -> bool {
          if (p[k] == '\\') {
            if (k + 1 >= n) return false;
            out = p[k + 1];
            k += 2;
          } else {
            out = p[k++];
          }
          return true;
        };
        uint32_t lo, hi;
        if (!take(lo)) return Error("unclosed character class");
        hi = lo;
        // A "-" right before "]" is a member of its own, so "[a-]" holds "a" and "-".
        if (k + 1 < n && p[k] == '-' && p[k + 1] != ']') {
          ++k;
          if (!take(hi)) return Error("unclosed character class");
        }
        cls.ranges.emplace_back(lo, hi);
      }
      g.tokens_.push_back({Op::Class, static_cast<uint32_t>(g.classes_.size())});
      g.classes_.push_back(std::move(cls));
      after_separator = false;
      i = k;
      continue;
    }
    g.tokens_.push_back({Op::Char, c});
    after_separator = c == '/';
    ++i;
  }

  size_t lead = 0;
  while (lead < g.tokens_.size() && g.tokens_[lead].op == Op::Char) encode(g.head_, g.tokens_[lead++].value);
  g.literal_ = lead == g.tokens_.size();
  if (!g.literal_) {
    size_t trail = g.tokens_.size();
    while (trail > 0 && g.tokens_[trail - 1].op == Op::Char) --trail;
    for (size_t k = trail; k < g.tokens_.size(); ++k) encode(g.tail_, g.tokens_[k].value);
  }
  for (const Token& t : g.tokens_)
    if (t.op == Op::Char || t.op == Op::AnyChar || t.op == Op::Class) ++g.min_chars_;
  return g;
}

std::string Glob::longest_literal() const {
  std::string longest, run;
  for (const Token& t : tokens_) {
    if (t.op == Op::Char) {
      encode(run, t.value);
      continue;
    }
    // Strictly longer, so the first of equal runs stays; a run at the very end meets no such token
    // and is compared on return.
    if (run.size() > longest.size()) longest = run;
    run.clear();
  }
  return run.size() > longest.size() ? run : longest;
}

bool Glob::step_matches(const Token& t, uint32_t c) const {
  switch (t.op) {
    case Op::Char: return c == t.value;
    case Op::AnyChar: return c != '/';
    case Op::Class: return c != '/' && classes_[t.value].contains(c);
    default: return false;
  }
}

namespace {
thread_local uint64_t simulation_steps = 0;
}  // namespace

uint64_t glob_simulation_steps() { return simulation_steps; }

bool Glob::simulate(const std::vector<uint32_t>& text) const {
  // States 0..m are "before token s" (m accepts); m+1+s is "inside the
  // directories of the AnyDirs token s", which can only leave through "/".
  const size_t m = tokens_.size();
  // There are m+1 positions before tokens plus m inside states; the highest is m+1+(m-1) = 2m.
  const size_t total = 2 * m + 1;
  std::vector<uint8_t> mark(total, 0);
  std::vector<uint32_t> current, next, work;
  current.reserve(total);
  next.reserve(total);

  // Counted here and added once: the counter is per thread, the loop hot.
  uint64_t steps = 0;
  struct Tally {
    uint64_t& steps;
    ~Tally() { simulation_steps += steps; }
  } tally{steps};
  auto add = [&](std::vector<uint32_t>& set, uint32_t state) {
    work.push_back(state);
    while (!work.empty()) {
      uint32_t s = work.back();
      work.pop_back();
      ++steps;
      // A state enters a set once, which bounds the work per character by the number of states,
      // however many stars there are.
      if (mark[s]) continue;
      mark[s] = 1;
      set.push_back(s);
      if (s < m) {
        // Tokens that can match nothing are passed without reading a character, so the position
        // after them joins the set at once.
        Op op = tokens_[s].op;
        if (op == Op::Star || op == Op::AnyRun) {
          work.push_back(s + 1);
        } else if (op == Op::AnyDirs) {
          work.push_back(static_cast<uint32_t>(m + 1 + s));
          work.push_back(s + 1);
        }
      }
    }
  };

  add(current, 0);
  for (uint32_t c : text) {
    // Marks only ever describe the set being built.
    for (uint32_t s : current) mark[s] = 0;
    next.clear();
    for (uint32_t s : current) {
      if (s < m) {
        const Token& t = tokens_[s];
        if (t.op == Op::Star) {
          if (c != '/') add(next, s);
        } else if (t.op == Op::AnyRun) {
          add(next, s);
        } else if (t.op != Op::AnyDirs && step_matches(t, c)) {
          add(next, s + 1);
        }
      } else if (s > m) {
        add(next, s);
        if (c == '/') add(next, static_cast<uint32_t>(s - m));  // (m+1+k) -> k+1
      }
    }
    std::swap(current, next);
    if (current.empty()) return false;
  }
  for (uint32_t s : current)
    if (s == m) return true;
  return false;
}

bool Glob::matches(std::string_view path) const {
  if (literal_) return path == head_;
  // The sum keeps head and tail from overlapping: "ab*ba" must not match "aba". A character takes
  // at least one byte, so too few bytes means too few characters.
  if (path.size() < head_.size() + tail_.size() || path.size() < min_chars_) return false;
  if (path.substr(0, head_.size()) != head_) return false;
  if (path.substr(path.size() - tail_.size()) != tail_) return false;
  std::vector<uint32_t> text = decode(path);
  if (text.size() < min_chars_) return false;
  return simulate(text);
}

}  // namespace vux
