/*
 * Reads a saved graph document from JSON text into a Graph without building a tree of values
 * first. One cursor walks the text and keeps position, line and depth, and a reader per record
 * type calls it field by field through a shared routine that accepts an object or an array.
 * Members that come before the one that explains them are kept as byte ranges and read later
 * through a smaller cursor. Large lists and the callable map may be read on several threads; a
 * failure there leads back to the ordered read, which reports the error.
 */
#include "format/graph_reader.h"

#include "core/compact_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "core/facts.h"
#include "core/ids.h"
#include "format/json.h"

namespace vux {

namespace {

// Leaves the enclosing function with the error of a failed Status and goes on otherwise. It fits
// functions that return Status or Expected, and the do-while makes it one statement, so it can
// stand behind an if without braces. It is undefined again at the end.
#define VUX_TRY(expr)                                  \
  do {                                                 \
    auto vux_try_status_ = (expr);                     \
    if (!vux_try_status_) return std::move(vux_try_status_).error(); \
  } while (0)

// A parsed number; kind tells which of u, i and f holds the value, and the other two keep their
// defaults.
struct Number {
  // Negative is used for values from -1 down to the smallest int64_t; zero and up are Unsigned
  // when written without a sign, fraction or exponent.
  enum class Kind : uint8_t { Unsigned, Negative, Float } kind = Kind::Unsigned;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0.0;
};

// Byte range of one value inside the text, kept when a value has to be
// judged after something that follows it.
struct Span {
  // Offsets count from the start of the text of the cursor that made the span, so a span must be
  // handed back to that same cursor's sub, not to a parent's or a child's.
  size_t begin = 0;
  size_t end = 0;
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes that end a plain run inside a string: the quote, the backslash and
// the control characters.
constexpr std::array<bool, 256> kStringStop = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

// The JSON cursor. A cursor over a held value (`positions` false) reports
// bare messages; its owner puts them at its own position.
class Cursor {
 public:
  // depth is the nesting already around the text, so that a held value counts against the same
  // depth limit as if it were read in place.
  explicit Cursor(std::string_view text, bool positions = true, size_t depth = 0)
      : text_(text), positions_(positions), depth_(depth) {}

  // Line counting for an ordered read happens here and nowhere else: a raw line feed inside a
  // string is refused as a control character, so line feeds that are accepted are whitespace. The
  // run of eight blanks holds none and needs no counting.
  void skip_ws() {
    // Indentation comes in runs of blanks; take them without the branches.
    while (pos_ + 8 <= text_.size() && std::memcmp(text_.data() + pos_, "        ", 8) == 0) pos_ += 8;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '\n') {
        ++pos_;
        ++line_;
        line_start_ = pos_;
      } else {
        break;
      }
    }
  }
  // The byte is widened as unsigned, so the -1 for the end of the text cannot be confused with a
  // real byte such as 0xFF.
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
  int peek_value() {
    skip_ws();
    return peek();
  }
  bool at_end() const { return pos_ >= text_.size(); }
  size_t pos() const { return pos_; }
  size_t depth() const { return depth_; }

  // The column is the number of bytes consumed on the current line, not the number of characters.
  // Callers therefore choose with fail or fail_next whether the offending byte is counted.
  Error fail(std::string_view message) const {
    if (!positions_) return Error(std::string(message));
    return Error(fmt::format("{} at line {} column {}", message, line_, pos_ - line_start_));
  }
  // An error about the byte in front of the cursor, which counts as consumed.
  Error fail_next(std::string_view message) {
    // For {"a" 1} the missing colon is noticed in front of the 1 at offset 5; consuming it gives
    // column 6, the 1's own place counted from one. At the end of the text there is nothing to
    // consume and the position stays.
    if (pos_ < text_.size()) ++pos_;
    return fail(message);
  }
  // A message of a held value's cursor, placed at this cursor's position.
  Error relay(const Error& inner) const { return fail(inner.message()); }

  // The new cursor starts with its own empty scratch buffer, without a thread pool and without raw
  // path bytes. Its messages are bare, so an owner passes them through relay to give them a line
  // and column.
  Cursor sub(Span span) const { return Cursor(text_.substr(span.begin, span.end - span.begin), false, depth_); }

  // For reading a large container on several threads.
  std::string_view text() const { return text_; }
  const ParallelFor* parallel() const { return parallel_; }
  void set_parallel(const ParallelFor* parallel) { parallel_ = parallel; }
  // Moves to `pos` without reading; the line count goes stale, so only a
  // cursor whose errors are never shown may jump.
  void jump(size_t pos) { pos_ = pos; }
  // Moves forward to `pos` as if the bytes in between had been read.
  void advance_to(size_t pos) {
    // Brings the line count up to date for bytes that other cursors have read, so that a later
    // error in the document still names the right line. pos must not lie before the current
    // position.
    const char* from = text_.data() + pos_;
    const char* to = text_.data() + pos;
    if (size_t lines = static_cast<size_t>(std::count(from, to, '\n')); lines > 0) {
      line_ += lines;
      // Looks backwards from the target for the last line feed; the count above proved there is
      // one, so the search stops inside the range.
      const char* last = to;
      while (*(last - 1) != '\n') --last;
      line_start_ = static_cast<size_t>(last - text_.data());
    }
    pos_ = pos;
  }

  // Opens the container in front of the cursor.
  Status enter() {
    // Takes the opening bracket without looking at it; the caller has checked that it is there.
    // next_key or next_element lowers the depth again when it meets the closing bracket.
    ++pos_;
    // The depth is raised before the test, so the deepest container that passes is at level
    // kMaxDocumentDepth - 1.
    if (++depth_ >= kMaxDocumentDepth) return fail("recursion limit exceeded");
    return ok();
  }

  // Object members: after `enter` on "{", each call reads the next key (and
  // its colon) into `key`, or sets `done` at the closing brace. The key view
  // stays valid until the cursor reads again.
  Status next_key(bool& first, std::string_view& key, bool& done) {
    skip_ws();
    int c = peek();
    // This test sees a closing brace right after the opening one or after a value. A brace after a
    // comma is caught further down as a trailing comma.
    if (c == '}') {
      ++pos_;
      --depth_;
      done = true;
      return ok();
    }
    // first belongs to the caller and starts as true for a newly entered object. A caller that has
    // already read a member, such as the closing loop of skip_value, passes false, which makes the
    // comma necessary.
    if (!first) {
      if (c == ',') {
        ++pos_;
        skip_ws();
        c = peek();
        if (c == '}') return fail_next("trailing comma");
      } else if (c == -1) {
        return fail("EOF while parsing an object");
      } else {
        return fail_next("expected `,` or `}`");
      }
    }
    first = false;
    // Reached at the end of the text right after the opening brace or after a comma; a missing
    // comma at the end was reported above.
    if (c == -1) return fail("EOF while parsing an object");
    if (c != '"') return fail_next("key must be a string");
    // An escaped key lives in the scratch buffer. Callers that need it after reading the value
    // make a copy first, as read_by_language and collect_members do.
    VUX_TRY(read_string_view(key));
    skip_ws();
    c = peek();
    if (c == -1) return fail("EOF while parsing an object");
    if (c != ':') return fail_next("expected `:`");
    ++pos_;
    done = false;
    return ok();
  }

  // Array elements: after `enter` on "[", each call stands the cursor before
  // the next element, or sets `done` at the closing bracket.
  Status next_element(bool& first, bool& done) {
    skip_ws();
    int c = peek();
    if (c == ']') {
      ++pos_;
      --depth_;
      done = true;
      return ok();
    }
    if (!first) {
      if (c == ',') {
        ++pos_;
        // Only a closing bracket is judged here. When the text ends after the comma, the cursor is
        // left there and the reader of the element finds out.
        skip_ws();
        if (peek() == ']') return fail_next("trailing comma");
      } else if (c == -1) {
        return fail("EOF while parsing a list");
      } else {
        return fail_next("expected `,` or `]`");
      }
    } else if (c == -1) {
      return fail("EOF while parsing a list");
    }
    first = false;
    done = false;
    return ok();
  }

  // A string in front of the cursor, decoded. The view points into the text
  // when the string has no escapes, else into a scratch buffer.
  Status read_string_view(std::string_view& out) {
    // The string is taken in plain stretches between stop bytes. Without a backslash nothing is
    // copied; from the first backslash on, the decoded text is gathered in the scratch buffer,
    // which the next string with an escape overwrites.
    ++pos_;  // the opening quote
    size_t run = pos_;
    bool escaped = false;
    for (;;) {
      size_t i = pos_;
      // Collects the bits of the whole stretch, so that a stretch of pure ASCII, whose high bit
      // stays clear, skips the UTF-8 check.
      unsigned char high = 0;
      const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
      const size_t size = text_.size();
      while (i < size) {
        unsigned char c = bytes[i];
        if (kStringStop[c]) break;
        high |= c;
        ++i;
      }
      std::string_view plain = text_.substr(pos_, i - pos_);
      // Checking stretch by stretch is enough: the stop bytes are ASCII, and a multi-byte sequence
      // that one of them cuts in two is invalid anyway.
      if ((high & 0x80) && !is_valid_utf8(plain)) {
        pos_ = i;
        return fail("invalid unicode code point");
      }
      if (escaped) scratch_.append(plain);
      pos_ = i;
      if (pos_ >= text_.size()) return fail("EOF while parsing a string");
      char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        if (escaped)
          out = scratch_;
        else
          out = text_.substr(run, pos_ - 1 - run);
        return ok();
      }
      if (c != '\\') {
        // The control character is consumed first, so that the reported column includes it.
        ++pos_;
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (!escaped) {
        // Happens once, at the first backslash: the text before it is copied, and later stretches
        // and escapes are added behind. For a\tb the buffer grows from "a" over the tab to "b".
        scratch_.assign(text_.substr(run, pos_ - run));
        escaped = true;
      }
      VUX_TRY(read_escape());
    }
  }
  Status read_string(std::string& out) {
    std::string_view v;
    VUX_TRY(read_string_view(v));
    out.assign(v);
    return ok();
  }
  // A path: a lone surrogate U+DC80 to U+DCFF stands for the byte it
  // escapes (0x80 to 0xFF), as the writer and Python's file-system
  // encoding spell a byte of a name that is not UTF-8.
  Status read_path_string(std::string& out) {
    // The flag is cleared again whether or not the read worked, which is why the status is held in
    // s instead of leaving early. Other strings read with this cursor would otherwise take lone
    // surrogates as raw bytes.
    raw_bytes_ = true;
    Status s = read_string(out);
    raw_bytes_ = false;
    return s;
  }

  Status read_number(Number& out) {
    // Follows the JSON grammar by hand first, because from_chars would accept forms that JSON does
    // not, such as leading zeros. The conversion then works on a stretch of known shape.
    size_t start = pos_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      ++pos_;
    }
    int c = peek();
    if (c == -1) return fail("EOF while parsing a value");
    if (c == '0') {
      ++pos_;
      // A zero may be followed by a point or an exponent but not by another digit, so 0.5 passes
      // and 01 fails at the 1.
      if (int d = peek(); d >= '0' && d <= '9') return fail_next("invalid number");
    } else if (c >= '1' && c <= '9') {
      while (peek() >= '0' && peek() <= '9') ++pos_;
    } else {
      return fail_next("invalid number");
    }
    bool is_float = false;
    if (peek() == '.') {
      is_float = true;
      ++pos_;
      if (!(peek() >= '0' && peek() <= '9')) {
        if (at_end()) return fail("EOF while parsing a value");
        return fail_next("invalid number");
      }
      while (peek() >= '0' && peek() <= '9') ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
      is_float = true;
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!(peek() >= '0' && peek() <= '9')) {
        if (at_end()) return fail("EOF while parsing a value");
        return fail_next("invalid number");
      }
      while (peek() >= '0' && peek() <= '9') ++pos_;
    }
    std::string_view t = text_.substr(start, pos_ - start);
    if (!is_float) {
      // The digits are read without their sign into 64 unsigned bits. When they do not fit, as
      // with 18446744073709551616, the number is read as floating point below.
      std::string_view digits = negative ? t.substr(1) : t;
      uint64_t v = 0;
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
      if (ec == std::errc() && p == digits.data() + digits.size()) {
        if (!negative) {
          out.kind = Number::Kind::Unsigned;
          out.u = v;
          return ok();
        }
        // "-0" and integers below the signed range read as floating point.
        if (v != 0 && v <= uint64_t{1} << 63) {
          out.kind = Number::Kind::Negative;
          // The magnitude 2^63 has no positive int64_t, so negating it after a cast would
          // overflow; the smallest value is named directly instead.
          out.i = v == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(v);
          return ok();
        }
      }
    }
    double d = 0.0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    if (ec == std::errc::result_out_of_range) {
      // from_chars refuses underflow as well; the C library rounds it.
      std::string copy(t);
      // strtod turns a value that is too small, such as 1e-400, into zero or a tiny number, which
      // is accepted, and one that is too large, such as 1e400, into infinity, which the next test
      // refuses. It needs a terminated string, hence the copy.
      d = std::strtod(copy.c_str(), nullptr);
      ec = std::errc();
    }
    if (ec != std::errc() || !std::isfinite(d)) return fail("number out of range");
    out.kind = Number::Kind::Float;
    out.f = d;
    return ok();
  }

  Status read_literal(std::string_view word) {
    // Compares one byte at a time so that the error stands at the first wrong one. What follows
    // the word is not looked at; the next read of a separator or the end check notices it.
    for (char w : word) {
      if (at_end()) return fail("EOF while parsing a value");
      if (text_[pos_] != w) return fail_next("expected ident");
      ++pos_;
    }
    return ok();
  }

  // Skips one value of any kind and depth, checking its syntax.
  Status skip_value() {
    // An explicit stack takes the place of recursion, so nesting does not use up the call stack.
    // Depth is still limited, because containers are entered through enter.
    std::vector<char> open;  // '{' or '[' per open container
    for (;;) {
      // A value starts here.
      int c = peek_value();
      bool opened = false;
      switch (c) {
        case '{':
        case '[': {
          VUX_TRY(enter());
          // Steps to the first member at once. An empty container is complete at this point and is
          // treated like a scalar below, so it does not go on the stack.
          bool first = true, done = false;
          if (c == '{') {
            // The key is needed for the syntax check alone and is dropped.
            std::string_view key;
            VUX_TRY(next_key(first, key, done));
          } else {
            VUX_TRY(next_element(first, done));
          }
          if (!done) {
            open.push_back(static_cast<char>(c));
            opened = true;
          }
          break;
        }
        case '"': {
          std::string_view s;
          VUX_TRY(read_string_view(s));
          break;
        }
        case 't':
          VUX_TRY(read_literal("true"));
          break;
        case 'f':
          VUX_TRY(read_literal("false"));
          break;
        case 'n':
          VUX_TRY(read_literal("null"));
          break;
        case -1:
          return fail("EOF while parsing a value");
        default:
          if (c == '-' || (c >= '0' && c <= '9')) {
            Number n;
            VUX_TRY(read_number(n));
          } else {
            return fail_next("expected value");
          }
      }
      if (opened) continue;
      // After a value: close containers until one has a further member.
      for (;;) {
        if (open.empty()) return ok();
        // A container on the stack has had at least one member, so first is false and the next
        // member needs a comma. In [[1],2] the inner list is popped here, the outer one finds the
        // comma, and the outer loop then reads the 2.
        bool first = false, done = false;
        if (open.back() == '{') {
          std::string_view key;
          VUX_TRY(next_key(first, key, done));
        } else {
          VUX_TRY(next_element(first, done));
        }
        if (!done) break;
        open.pop_back();
      }
    }
  }
  Status skip_value_span(Span& span) {
    skip_ws();
    // The span starts after the leading whitespace and ends right behind the value, so a cursor
    // over it sees the value and nothing else.
    span.begin = pos_;
    VUX_TRY(skip_value());
    span.end = pos_;
    return ok();
  }

  // What the next value is, for "invalid type" errors; consumes a scalar,
  // or the opening bracket of a container.
  Expected<std::string> describe_next() {
    // Used just before an error is returned. A container's bracket is consumed without raising the
    // depth, which does not matter since the reading ends there.
    int c = peek_value();
    switch (c) {
      case '{':
        ++pos_;
        return std::string("map");
      case '[':
        ++pos_;
        return std::string("sequence");
      case '"': {
        std::string_view s;
        // A string that is itself malformed returns its own syntax error here, and that error then
        // replaces the one about the type.
        VUX_TRY(read_string_view(s));
        // The text goes through excerpt and then quote_debug, so that quotes and line breaks in it
        // cannot disturb the message.
        return "string " + quote_debug(excerpt(s));
      }
      case 't':
        VUX_TRY(read_literal("true"));
        return std::string("boolean `true`");
      case 'f':
        VUX_TRY(read_literal("false"));
        return std::string("boolean `false`");
      case 'n':
        VUX_TRY(read_literal("null"));
        return std::string("null");
      case -1:
        return fail("EOF while parsing a value");
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          Number n;
          VUX_TRY(read_number(n));
          return describe_number(n);
        }
        return fail_next("expected value");
    }
  }
  static std::string describe_number(const Number& n) {
    switch (n.kind) {
      case Number::Kind::Unsigned:
        return fmt::format("integer `{}`", n.u);
      case Number::Kind::Negative:
        return fmt::format("integer `{}`", n.i);
      case Number::Kind::Float:
        break;
    }
    // Written in plain notation with a fraction, so that 3.0 is visibly different from the integer
    // 3 in a message that refuses it.
    return fmt::format("floating point `{}`", plain_float_text(n.f));
  }

  Error invalid_type(std::string_view expected) {
    // Describing the value also moves the cursor past it when it is a scalar, so the reported
    // column is at its end.
    Expected<std::string> found = describe_next();
    if (!found) return std::move(found).error();
    return fail(fmt::format("invalid type: {}, expected {}", *found, expected));
  }

 private:
  Status read_escape() {
    ++pos_;  // the backslash
    if (at_end()) return fail("EOF while parsing a string");
    // The byte after the backslash is consumed before it is judged, so the error for an unknown
    // escape has a column that includes it.
    char e = text_[pos_++];
    switch (e) {
      case '"': scratch_ += '"'; return ok();
      case '\\': scratch_ += '\\'; return ok();
      case '/': scratch_ += '/'; return ok();
      case 'b': scratch_ += '\b'; return ok();
      case 'f': scratch_ += '\f'; return ok();
      case 'n': scratch_ += '\n'; return ok();
      case 'r': scratch_ += '\r'; return ok();
      case 't': scratch_ += '\t'; return ok();
      case 'u': break;
      default: return fail("invalid escape");
    }
    uint32_t cp = 0;
    VUX_TRY(read_hex4(cp));
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate pairs with a following low one; alone it stands
      // for U+FFFD, as it does in the notebook reader.
      if (pos_ + 1 < text_.size() && text_[pos_] == '\\' && text_[pos_ + 1] == 'u') {
        // Remembers where the second escape starts. If it is not a low surrogate, the cursor goes
        // back and the main loop decodes it as a character of its own after the U+FFFD.
        size_t save = pos_;
        pos_ += 2;
        uint32_t low = 0;
        VUX_TRY(read_hex4(low));
        if (low >= 0xDC00 && low <= 0xDFFF) {
          append_utf8(scratch_, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
          return ok();
        }
        pos_ = save;
      }
      cp = 0xFFFD;
    } else if (raw_bytes_ && cp >= 0xDC80 && cp <= 0xDCFF) {
      scratch_ += static_cast<char>(cp - 0xDC00);
      return ok();
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    append_utf8(scratch_, cp);
    return ok();
  }
  Status read_hex4(uint32_t& cp) {
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return fail("EOF while parsing a string");
      int h = hex_value(text_[pos_]);
      ++pos_;
      if (h < 0) return fail("invalid escape");
      // cp has to be zero on entry, since the four digits are shifted in one after the other.
      cp = cp * 16 + static_cast<uint32_t>(h);
    }
    return ok();
  }

  std::string_view text_;
  bool positions_;
  size_t pos_ = 0;
  // Counted from one; advance_to and skip_ws are the two places that change it.
  size_t line_ = 1;
  // Offset of the first byte of the current line, from which the column is computed.
  size_t line_start_ = 0;
  // Containers entered and not yet closed, including those around a held value.
  size_t depth_ = 0;
  // Decoded text of the last string that had an escape. Views returned by read_string_view may
  // point into it.
  std::string scratch_;
  bool raw_bytes_ = false;  // reading a path
  // The pool for large containers, not owned; null means that containers are read in order on the
  // calling thread.
  const ParallelFor* parallel_ = nullptr;
};

// ---- plain values -------------------------------------------------------

Status read_text(Cursor& c, std::string& out) {
  if (c.peek_value() != '"') return c.invalid_type("a string");
  return c.read_string(out);
}

Status read_text(Cursor& c, CompactText& out) {
  // The cursor decodes into a std::string, so the text is built there and then handed to the
  // compact form in one assignment.
  std::string text;
  if (Status s = read_text(c, text); !s) return s;
  out = text;
  return ok();
}

Status read_path(Cursor& c, std::string& out) {
  if (c.peek_value() != '"') return c.invalid_type("path string");
  return c.read_path_string(out);
}

Status read_optional_text(Cursor& c, std::optional<std::string>& out) {
  int ch = c.peek_value();
  // The first letter decides; read_literal then checks the whole word, so something like nil is
  // still an error.
  if (ch == 'n') {
    out.reset();
    return c.read_literal("null");
  }
  if (ch != '"') return c.invalid_type("a string");
  out.emplace();
  return c.read_string(*out);
}

Status read_optional_text(Cursor& c, std::optional<CompactText>& out) {
  std::optional<std::string> text;
  if (Status s = read_optional_text(c, text); !s) return s;
  if (text) out.emplace(*text);
  else out.reset();
  return ok();
}

Status read_bool(Cursor& c, bool& out) {
  int ch = c.peek_value();
  if (ch == 't') {
    out = true;
    return c.read_literal("true");
  }
  if (ch == 'f') {
    out = false;
    return c.read_literal("false");
  }
  return c.invalid_type("a boolean");
}

// Tells two failures apart: a number with a fraction or exponent has the wrong type, while a
// negative or too large integer has the right type and a wrong value. For a u32, 3.0 is an invalid
// type and 4294967296 an invalid value.
Status read_unsigned(Cursor& c, uint64_t& out, uint64_t max, std::string_view expected) {
  int ch = c.peek_value();
  if (ch != '-' && !(ch >= '0' && ch <= '9')) return c.invalid_type(expected);
  Number n;
  VUX_TRY(c.read_number(n));
  // An integer of more than 64 bits was read as floating point as well and is therefore reported
  // as a wrong type.
  if (n.kind == Number::Kind::Float)
    return c.fail(fmt::format("invalid type: {}, expected {}", Cursor::describe_number(n), expected));
  if (n.kind == Number::Kind::Negative || n.u > max)
    return c.fail(fmt::format("invalid value: {}, expected {}", Cursor::describe_number(n), expected));
  // Written on success alone, so a refused number leaves the field as it was.
  out = n.u;
  return ok();
}
Status read_u32(Cursor& c, uint32_t& out) {
  uint64_t v = 0;
  VUX_TRY(read_unsigned(c, v, std::numeric_limits<uint32_t>::max(), "u32"));
  out = static_cast<uint32_t>(v);
  return ok();
}
Status read_u64(Cursor& c, uint64_t& out) {
  return read_unsigned(c, out, std::numeric_limits<uint64_t>::max(), "u64");
}
Status read_usize(Cursor& c, uint64_t& out) {
  // Same range as read_u64; the difference is the type name shown in errors.
  return read_unsigned(c, out, std::numeric_limits<uint64_t>::max(), "usize");
}

Status read_f64(Cursor& c, double& out) {
  int ch = c.peek_value();
  if (ch != '-' && !(ch >= '0' && ch <= '9')) return c.invalid_type("f64");
  Number n;
  VUX_TRY(c.read_number(n));
  // An integer is accepted for a floating-point field and converted; beyond 2^53 the conversion
  // may round.
  switch (n.kind) {
    case Number::Kind::Unsigned: out = static_cast<double>(n.u); break;
    case Number::Kind::Negative: out = static_cast<double>(n.i); break;
    case Number::Kind::Float: out = n.f; break;
  }
  return ok();
}

// Elements of a list, each read by `element`.
template <class F>
Status read_list(Cursor& c, F&& element) {
  // The element callback must consume exactly one value from the same cursor; next_element then
  // expects a comma or the closing bracket.
  if (c.peek_value() != '[') return c.invalid_type("a sequence");
  VUX_TRY(c.enter());
  bool first = true, done = false;
  for (;;) {
    VUX_TRY(c.next_element(first, done));
    if (done) return ok();
    VUX_TRY(element());
  }
}

// ---- large containers on several threads ------------------------------

// Below this size a container is read on the calling thread alone.
constexpr size_t kParallelContainerBytes = size_t{1} << 20;
// Members read by one task.
constexpr size_t kMembersPerTask = 256;

bool is_json_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Past the string whose quote is at `i`; false at the end of the text.
bool skip_string(std::string_view text, size_t& i) {
  const char* data = text.data();
  const size_t n = text.size();
  // i is left unchanged when no closing quote is found. Escapes are stepped over here, not
  // checked.
  size_t k = i + 1;
  while (k < n) {
    char c = data[k];
    if (c == '"') {
      i = k + 1;
      return true;
    }
    // The byte after a backslash is passed over with it, so an escaped quote does not end the
    // string. The step may go one past the end, which the loop condition catches.
    k += c == '\\' ? 2 : 1;
  }
  return false;
}

// Bytes the member scan stops at outside strings.
constexpr std::array<bool, 256> kScanStop = [] {
  std::array<bool, 256> t{};
  for (char c : {'"', '[', ']', '{', '}', ','}) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

// The members of the container whose opening bracket is at `open`, found by
// following strings and brackets only: for a list the span of each element,
// for an object the span of each key and of each value. What lies inside a
// member is checked when the member is read. Returns the position after the
// closing bracket, or nothing when the text is not of that plain shape: the
// caller then reads the container in order and reports what is wrong.
std::optional<size_t> scan_members(std::string_view text, size_t open, std::vector<Span>* keys,
                                   std::vector<Span>& values) {
  const size_t n = text.size();
  // keys decides the kind of container: null means a list, otherwise an object whose keys and
  // values are stored at equal indexes.
  const char close = keys ? '}' : ']';
  size_t i = open + 1;
  auto ws = [&] {
    while (i < n && is_json_ws(text[i])) ++i;
  };
  ws();
  // An empty container gives a position and no spans. A bracket that follows a comma does not come
  // through here and is refused further down.
  if (i < n && text[i] == close) return i + 1;
  for (;;) {
    ws();
    if (keys) {
      if (i >= n || text[i] != '"') return std::nullopt;
      size_t b = i;
      if (!skip_string(text, i)) return std::nullopt;
      keys->push_back({b, i});
      ws();
      if (i >= n || text[i] != ':') return std::nullopt;
      ++i;
      ws();
    }
    size_t b = i;
    // Counts brackets of both kinds together without matching them; a wrong pairing inside a
    // member is found when that member is read. For [1, {"a":2} ] the spans are 1 to 2 and 4 to
    // 11, and the result is 13.
    size_t depth = 0;
    for (;;) {
      // Indentation comes in runs of blanks; take them eight at a time.
      while (i + 8 <= n && std::memcmp(text.data() + i, "        ", 8) == 0) i += 8;
      while (i < n && !kScanStop[static_cast<unsigned char>(text[i])]) ++i;
      if (i >= n) return std::nullopt;
      char c = text[i];
      if (c == '"') {
        if (!skip_string(text, i)) return std::nullopt;
        // skip_string has already moved i behind the closing quote, so the step at the end of the
        // loop must be left out.
        continue;
      }
      if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        // At depth zero a closing bracket belongs to the container itself and ends its last
        // member.
        if (depth == 0) break;
        --depth;
      } else if (c == ',' && depth == 0) {
        break;
      }
      ++i;
    }
    size_t e = i;
    while (e > b && is_json_ws(text[e - 1])) --e;
    // Nothing between two separators, as in [1,,2] or after a trailing comma. The ordered read has
    // the message for it.
    if (e == b) return std::nullopt;
    values.push_back({b, e});
    if (text[i] == ',') {
      ++i;
      continue;
    }
    // The container was closed with the other kind of bracket.
    if (text[i] != close) return std::nullopt;
    return i + 1;
  }
}

// Reads each member span with `read(cursor, index)` on the pool; false when
// any member fails or does not end where the scan said it would.
template <class F>
bool read_spans_in_parallel(const Cursor& inside, const std::vector<Span>& spans, F&& read) {
  // Rounds up: 600 members make three tasks, covering 0 to 255, 256 to 511 and 512 to 599.
  const size_t tasks = (spans.size() + kMembersPerTask - 1) / kMembersPerTask;
  // One byte per task, so that tasks write to separate memory locations; the packed bits of a
  // vector<bool> would share them.
  std::vector<uint8_t> failed(tasks, 0);
  (*inside.parallel())(tasks, [&](size_t t) {
    // The copy gives the task its own position, depth and scratch buffer, while the text itself is
    // shared and just read.
    Cursor c = inside;
    // Lists nested inside a member are then read by the task itself instead of asking the pool for
    // more work from within it.
    c.set_parallel(nullptr);
    const size_t end = std::min(spans.size(), (t + 1) * kMembersPerTask);
    for (size_t i = t * kMembersPerTask; i < end; ++i) {
      c.jump(spans[i].begin);
      // A reader may succeed and still leave something behind, as with 1 2 between two commas. The
      // scan takes that for one member, and the comparison with the span's end exposes it.
      if (!read(c, i) || c.pos() != spans[i].end) {
        failed[t] = 1;
        return;
      }
    }
  });
  return std::find(failed.begin(), failed.end(), 1) == failed.end();
}

// A large list read on the pool. Any failure gives false with the cursor
// untouched, and the caller reads the list in order, so that errors are
// reported exactly as the ordered read reports them.
template <class T, class F>
bool read_list_in_parallel(Cursor& c, std::vector<T>& out, F& reader) {
  if (c.parallel() == nullptr || c.peek_value() != '[') return false;
  std::vector<Span> spans;
  // The whole list is scanned before its size is known, so a small list costs this extra pass and
  // is then read in order.
  std::optional<size_t> end = scan_members(c.text(), c.pos(), nullptr, spans);
  if (!end || *end - c.pos() < kParallelContainerBytes) return false;
  // Works on a copy, so that c stays in front of the list when something fails. The copy enters
  // the list, which makes the depth limit inside it the same as in an ordered read.
  Cursor inside = c;
  if (!inside.enter()) return false;
  // All elements exist before the tasks start, so the vector does not grow while several threads
  // write to their own elements.
  std::vector<T> items(spans.size());
  if (!read_spans_in_parallel(inside, spans, [&](Cursor& cur, size_t i) { return bool(reader(cur, items[i])); }))
    return false;
  // out is touched only after the last member was read successfully.
  out = std::move(items);
  // Passes the closing bracket and counts the lines in between. c did not enter the list, so its
  // depth is already right.
  c.advance_to(*end);
  return true;
}

Status read_text_list(Cursor& c, std::vector<std::string>& out) {
  out.clear();
  return read_list(c, [&]() -> Status {
    // The new element exists before it is read, so a failed read leaves a partly filled entry at
    // the end; callers give up on the error.
    out.emplace_back();
    return read_text(c, out.back());
  });
}

template <class Id>
Status read_id(Cursor& c, Id& out, std::optional<Id> (*parse)(std::string_view)) {
  if (c.peek_value() != '"') return c.invalid_type("a string");
  std::string_view text;
  // No copy is made: parse gets the view before the cursor reads on, and the error message uses it
  // in the same way.
  VUX_TRY(c.read_string_view(text));
  std::optional<Id> id = parse(text);
  if (!id) return c.fail(fmt::format("invalid id string: {}", text));
  out = *id;
  return ok();
}
Status read_callable_id(Cursor& c, CallableId& out) { return read_id(c, out, parse_callable_id); }
Status read_file_id(Cursor& c, FileId& out) { return read_id(c, out, parse_file_id); }

// ---- plain enumerations -------------------------------------------------

template <size_t N>
using Texts = std::array<std::string_view, N>;

// In these tables the position of a text is cast directly to the enumerator, so the order must
// follow the declaration of the enum. A new enumerator needs its text at the same position.
constexpr Texts<7> kCallableKinds = {"function", "method", "constructor", "destructor",
                                     "closure",  "property", "group"};
constexpr Texts<5> kVisibilities = {"unknown", "public", "internal", "protected", "private"};
constexpr Texts<3> kTestRoles = {"case", "fixture", "support"};
constexpr Texts<3> kConfidences = {"high", "medium", "low"};
constexpr Texts<8> kEntryKinds = {"network", "queue", "schedule", "cli", "ffi", "lifecycle", "test", "public"};
constexpr Texts<3> kTestEvidence = {"directory", "file-name", "language-rule"};
constexpr Texts<4> kProvenances = {"none", "param-annotation", "field-type", "initializer"};
constexpr Texts<8> kViaKinds = {"direct",    "dynamic", "reference",  "external",
                                "stdlib",    "ffi",     "descriptor", "framework_entry"};
// Names for error messages. The length matters too: read_via_family treats the kinds below it as
// those without a family, so these five have to remain the first of Via::Kind.
constexpr std::array<std::string_view, 5> kViaUnitNames = {"Direct", "Dynamic", "Reference", "External",
                                                           "Stdlib"};
constexpr Texts<14> kSkipKinds = {"gitignore",       "vuxignore",  "builtin",  "unknown-extension",
                                  "language-filter", "binary",     "symlink-outside-root",
                                  "parse-error",     "too-large",  "minified", "too-deep",
                                  "long-line",       "not-regular-file", "too-large-for-memory"};
// Guards the number of texts, not their order.
static_assert(kSkipKinds.size() == static_cast<size_t>(SkipReason::Kind::TooLargeForMemory) + 1,
              "a text per skip kind");
constexpr Texts<13> kReasonStages = {"no-candidate-in-file",
                                     "ambiguous-in-file",
                                     "no-enclosing-callable",
                                     "no-candidate-cross-file",
                                     "stack-graphs",
                                     "fanout-cap-exceeded",
                                     "candidates-in-other-files",
                                     "not-in-scope-for-bare-call",
                                     "class-without-explicit-init",
                                     "super-base-out-of-graph",
                                     "value-ref-ambiguous",
                                     "value-ref-no-enclosing",
                                     "other"};

template <size_t N>
std::optional<size_t> match_text(const Texts<N>& texts, std::string_view t) {
  // Compares the exact text, case included, and returns its position.
  for (size_t i = 0; i < N; ++i)
    if (texts[i] == t) return i;
  return std::nullopt;
}

template <size_t N>
std::string unknown_variant(const Texts<N>& texts, std::string_view t) {
  // Builds a list such as `high`, `medium`, `low`, so that the message shows what would have been
  // accepted. The refused text is passed through excerpt.
  std::string list;
  for (size_t i = 0; i < N; ++i) {
    if (i != 0) list += ", ";
    list += '`';
    list += texts[i];
    list += '`';
  }
  return fmt::format("unknown variant `{}`, expected one of {}", excerpt(t), list);
}

// A plain enumeration value: its text, or an object whose only key is the
// text and whose value is null; null too when `optional`. `out` is the
// text's position, or none for null.
template <size_t N>
Status read_enum(Cursor& c, const Texts<N>& texts, bool optional, std::optional<size_t>& out) {
  int ch = c.peek_value();
  if (ch == '"') {
    std::string_view t;
    VUX_TRY(c.read_string_view(t));
    out = match_text(texts, t);
    if (!out) return c.fail(unknown_variant(texts, t));
    return ok();
  }
  if (ch == '{') {
    // Reads the form {"method": null}. An empty object, a value other than null or a second key is
    // an error.
    VUX_TRY(c.enter());
    bool first = true, done = false;
    std::string_view key;
    VUX_TRY(c.next_key(first, key, done));
    if (done) return c.fail("expected value");
    out = match_text(texts, key);
    if (!out) return c.fail(unknown_variant(texts, key));
    if (c.peek_value() != 'n') return c.invalid_type("unit");
    VUX_TRY(c.read_literal("null"));
    // first is false by now, so this accepts the closing brace, or a comma with a further key that
    // the next line refuses.
    VUX_TRY(c.next_key(first, key, done));
    if (!done) return c.fail("expected value");
    return ok();
  }
  if (ch == 'n' && optional) {
    out.reset();
    return c.read_literal("null");
  }
  return c.fail_next("expected value");
}

template <class E, size_t N>
Status read_required_enum(Cursor& c, const Texts<N>& texts, E& out) {
  std::optional<size_t> v;
  VUX_TRY(read_enum(c, texts, false, v));
  // read_enum was told that null is not allowed, so a successful return means v holds a position.
  out = static_cast<E>(*v);
  return ok();
}
template <class E, size_t N>
Status read_optional_enum(Cursor& c, const Texts<N>& texts, std::optional<E>& out) {
  std::optional<size_t> v;
  VUX_TRY(read_enum(c, texts, true, v));
  if (v)
    out = static_cast<E>(*v);
  else
    out.reset();
  return ok();
}

// ---- records ------------------------------------------------------------

struct RecordSpec {
  // The type named as expected when the value is neither an object nor an array.
  std::string_view name;
  // The expectation shown when an array ends too early.
  std::string_view length_text;
  // The position of a key is the field index that runs through the whole scheme: the bit in both
  // masks, the place in the array form and the case in the reader's switch. Adding or moving a key
  // means changing them together.
  std::span<const std::string_view> keys;
  uint32_t required;    // bit i: key i must be present in the object form
  uint32_t positional;  // bit i: element i must be present in the positional form
};

// first_bits(10) is 1023, bits 0 to 9. Shifting a 32-bit value by 32 is undefined, hence the
// separate case.
constexpr uint32_t first_bits(size_t n) { return n >= 32 ? ~0u : (1u << n) - 1u; }

struct SkipUnknown {
  // The default for keys a record does not know: the value must be valid JSON and is then dropped.
  Status operator()(Cursor& c, std::string_view) const { return c.skip_value(); }
};

// One record in its object or positional form; `field(i)` reads the value
// of field i into the record, which the caller set to its defaults, and
// `unknown` consumes the value of a key the record does not have.
template <class F, class U = SkipUnknown>
Status read_record(Cursor& c, const RecordSpec& spec, F&& field, U&& unknown = U{}) {
  const size_t n = spec.keys.size();
  int ch = c.peek_value();
  if (ch == '{') {
    VUX_TRY(c.enter());
    // One bit per field, which limits a record to 32 keys.
    uint32_t seen = 0;
    bool first = true, done = false;
    std::string_view key;
    size_t next = 0;  // the writer puts keys in declaration order: try that one first
    for (;;) {
      VUX_TRY(c.next_key(first, key, done));
      if (done) break;
      // Tries the key after the last one before searching. A document in declaration order thus
      // needs one comparison per key, and a different order still works.
      size_t i = next;
      if (!(i < n && spec.keys[i] == key))
        for (i = 0; i < n && spec.keys[i] != key;) ++i;
      // After an unknown key this lies beyond n, so the guess is skipped and the following key is
      // searched from the start.
      next = i + 1;
      if (i == n) {
        VUX_TRY(unknown(c, key));
        continue;
      }
      // A repeated known key is an error, unlike a repeated unknown key, which is handed to
      // unknown each time.
      if (seen & (1u << i)) return c.fail(fmt::format("duplicate field `{}`", key));
      seen |= 1u << i;
      VUX_TRY(field(i));
    }
    // Reports the first missing field in declaration order. Fields outside the mask keep the value
    // the caller gave them.
    for (size_t i = 0; i < n; ++i)
      if ((spec.required & (1u << i)) && !(seen & (1u << i)))
        return c.fail(fmt::format("missing field `{}`", spec.keys[i]));
    return ok();
  }
  if (ch == '[') {
    VUX_TRY(c.enter());
    bool first = true, done = false;
    for (size_t i = 0; i < n; ++i) {
      VUX_TRY(c.next_element(first, done));
      if (done) {
        // i elements were present. The first absent one that the mask demands gives the reported
        // length: an AuditFfiRecord array of five elements fails with length 5, while [1] is a
        // complete CandidateCounts whose last two counts keep their defaults.
        for (size_t j = i; j < n; ++j)
          if (spec.positional & (1u << j))
            return c.fail(fmt::format("invalid length {}, expected {}", j, spec.length_text));
        return ok();
      }
      VUX_TRY(field(i));
    }
    // After the last field the array has to close; a surplus element is an error here, although an
    // object may have extra keys.
    VUX_TRY(c.next_element(first, done));
    if (!done) return c.fail("trailing characters");
    return ok();
  }
  return c.invalid_type(spec.name);
}

// ---- reasons and via ----------------------------------------------------

// The members of an object read whole, the last of a repeated key kept.
// Only the keys asked for are kept, with the first key and whether another
// one follows it, so that an object of any size costs one pass.
class Members {
 public:
  explicit Members(std::initializer_list<std::string_view> wanted) : wanted_(wanted) {}

  // The first key is tracked apart from the wanted ones, because a caller may need the one key of
  // an object without knowing its name beforehand.
  void set(std::string_view key, Span span) {
    if (!any_) {
      any_ = true;
      first_key_.assign(key);
      first_span_ = span;
    } else if (key == first_key_) {
      first_span_ = span;
    } else {
      several_ = true;
    }
    // A repeated key replaces the span it already has, so the last value counts.
    for (auto& [k, v] : items_)
      if (k == key) {
        v = span;
        return;
      }
    for (std::string_view w : wanted_)
      if (w == key) {
        // Stores the wanted name and not the key passed in, whose characters belong to a string
        // that collect_members drops after the call.
        items_.emplace_back(w, span);
        return;
      }
  }
  const Span* find(std::string_view key) const {
    // Returns a pointer into the items, so it is valid until the next set.
    for (const auto& [k, v] : items_)
      if (k == key) return &v;
    return nullptr;
  }
  // Exactly one distinct key.
  bool single() const { return any_ && !several_; }
  const std::string& first_key() const { return first_key_; }
  Span first_span() const { return first_span_; }

 private:
  std::vector<std::string_view> wanted_;
  std::vector<std::pair<std::string_view, Span>> items_;
  bool any_ = false;
  bool several_ = false;
  std::string first_key_;
  Span first_span_;
};

Status collect_members(Cursor& c, Members& out) {
  VUX_TRY(c.enter());
  bool first = true, done = false;
  std::string_view key;
  for (;;) {
    VUX_TRY(c.next_key(first, key, done));
    if (done) return ok();
    // Copied because skipping the value may overwrite the scratch buffer that the key points into.
    std::string k(key);
    Span span;
    VUX_TRY(c.skip_value_span(span));
    out.set(k, span);
  }
}

// held covers the detail's text, or nothing when present is false; in that case it serves for
// error messages. The kind decides the shape: free text, an object with one count, or null.
Status read_reason_detail(Cursor& held, UnresolvedReason::Kind kind, bool present, UnresolvedReason& out) {
  using Kind = UnresolvedReason::Kind;
  static constexpr std::array<std::string_view, 13> kVariantNames = {
      "NoCandidateInFile",      "AmbiguousInFile",        "NoEnclosingCallable",  "NoCandidateCrossFile",
      "StackGraphs",            "FanoutCapExceeded",      "CandidatesInOtherFiles", "NotInScopeForBareCall",
      "ClassWithoutExplicitInit", "SuperBaseOutOfGraph",  "ValueRefAmbiguous",    "ValueRefNoEnclosing",
      "Other"};
  // Indexed by the kind, so these names follow the order of the enum just as kReasonStages does.
  const auto name = kVariantNames[static_cast<size_t>(kind)];
  switch (kind) {
    case Kind::Other: {
      if (!present) return held.fail("missing field `detail`");
      std::string text;
      VUX_TRY(read_text(held, text));
      out = UnresolvedReason::other(std::move(text));
      return ok();
    }
    case Kind::FanoutCapExceeded:
    case Kind::CandidatesInOtherFiles:
    case Kind::NotInScopeForBareCall:
    case Kind::ValueRefAmbiguous: {
      if (!present) return held.fail("missing field `detail`");
      if (held.peek_value() != '{')
        return held.invalid_type(fmt::format("struct variant UnresolvedReason::{}", name));
      // One kind calls its count methods, the others candidates, so {"candidates": 12} suits
      // FanoutCapExceeded but not NotInScopeForBareCall.
      std::string_view field = kind == Kind::NotInScopeForBareCall ? "methods" : "candidates";
      Members members{field};
      VUX_TRY(collect_members(held, members));
      const Span* at = members.find(field);
      if (!at) return held.fail(fmt::format("missing field `{}`", field));
      // The span was collected by held and is therefore opened through held. The error of the
      // inner cursor has no position, and relay keeps it that way since held reports bare messages
      // too.
      Cursor count = held.sub(*at);
      uint32_t n = 0;
      if (Status s = read_u32(count, n); !s) return held.relay(s.error());
      out = UnresolvedReason::with_count(kind, n);
      return ok();
    }
    default:
      // A kind without data accepts a missing detail as well as an explicit null.
      if (present && held.peek_value() != 'n')
        return held.invalid_type(fmt::format("unit variant UnresolvedReason::{}", name));
      if (present) VUX_TRY(held.read_literal("null"));
      out = UnresolvedReason::of(kind);
      return ok();
  }
}

// The tagged form of a reason, on its members; errors carry no position.
Status read_tagged_reason(const Cursor& c, const Members& members, UnresolvedReason& out) {
  const Span* stage_at = members.find("stage");
  if (!stage_at) return Error("missing field `stage`");
  Cursor stage = c.sub(*stage_at);
  size_t index = 0;
  int ch = stage.peek_value();
  if (ch == '"') {
    std::string_view t;
    VUX_TRY(stage.read_string_view(t));
    auto m = match_text(kReasonStages, t);
    if (!m) return stage.fail(unknown_variant(kReasonStages, t));
    index = *m;
  } else if (ch == '{') {
    Members one{};
    // The stage may also be written as an object with one key, like {"stack-graphs": null}; the
    // key is the stage and its value has to be null.
    VUX_TRY(collect_members(stage, one));
    if (!one.single()) return stage.fail("invalid value: map, expected map with a single key");
    auto m = match_text(kReasonStages, one.first_key());
    if (!m) return stage.fail(unknown_variant(kReasonStages, one.first_key()));
    Cursor unit = stage.sub(one.first_span());
    if (unit.peek_value() != 'n') return unit.invalid_type("unit");
    index = *m;
  } else {
    return stage.invalid_type("string or map");
  }
  const Span* detail_at = members.find("detail");
  // Without a detail the cursor covers an empty range, and the flag passed along tells that apart
  // from a detail that is there.
  Cursor detail = c.sub(detail_at ? *detail_at : Span{});
  return read_reason_detail(detail, static_cast<UnresolvedReason::Kind>(index), detail_at != nullptr, out);
}

Status read_unresolved_reason(Cursor& c, UnresolvedReason& out) {
  int ch = c.peek_value();
  if (ch == '"') {
    std::string_view t;
    VUX_TRY(c.read_string_view(t));
    // The short form: the whole reason is one string, interpreted by parse_unresolved_reason.
    out = parse_unresolved_reason(t);
    return ok();
  }
  if (ch != '{') return c.invalid_type("an unresolved-reason string or {stage, detail} object");
  // Both members are held as spans first, because the detail can only be understood once the stage
  // is known and may be written before it.
  Members members{"stage", "detail"};
  VUX_TRY(collect_members(c, members));
  if (const Span* at = members.find("stage")) {
    Cursor stage = c.sub(*at);
    if (stage.peek_value() == '"') {
      std::string text;
      if (Status s = stage.read_string(text); !s) return c.relay(s.error());
      // A stage text that is not in the table does not fail the document; it becomes the reason
      // itself, and a detail next to it is not used.
      if (!match_text(kReasonStages, text)) {
        out = UnresolvedReason::other(std::move(text));
        return ok();
      }
    }
  }
  // The members were read through position-free cursors, so the message gets the position of c,
  // which now stands right behind the object.
  if (Status s = read_tagged_reason(c, members, out); !s) return c.relay(s.error());
  return ok();
}

// The positional form of an adjacently tagged enum, ["Tag", content]: the
// tag is one of `kinds`, and `content(tag index)` reads the second element.
template <size_t N, class F>
Status read_tagged_pair(Cursor& c, std::string_view name, const Texts<N>& kinds, F&& content) {
  // Three calls of next_element frame the pair: one before the tag, one before the content and one
  // that has to find the closing bracket.
  VUX_TRY(c.enter());
  bool first = true, done = false;
  VUX_TRY(c.next_element(first, done));
  if (done) return c.fail(fmt::format("invalid length 0, expected {}", name));
  if (c.peek_value() != '"') return c.invalid_type("variant identifier");
  std::string_view t;
  VUX_TRY(c.read_string_view(t));
  auto m = match_text(kinds, t);
  if (!m) return c.fail(unknown_variant(kinds, t));
  VUX_TRY(c.next_element(first, done));
  if (done) return c.fail(fmt::format("invalid length 1, expected {}", name));
  // The content reader works on c itself, so its errors carry their true position.
  VUX_TRY(content(*m));
  VUX_TRY(c.next_element(first, done));
  if (!done) return c.fail("trailing characters");
  return ok();
}

// A record whose kind names the shape of its content, as the saved graph
// writes Via and SkipReason: an object with a `kind` member and a content
// member (`content_key`) in either order, other members skipped, or the
// positional pair ["Kind", content]. `content(cursor, kind, held)` reads the
// content once the kind is known (`held`: the content came first and was
// kept whole); `absent(kind)` decides an object without it.
template <class Kind, size_t N, class Content, class Absent>
Status read_kind_record(Cursor& c, std::string_view name, std::string_view content_key, const Texts<N>& kinds,
                        Content&& content, Absent&& absent) {
  int ch = c.peek_value();
  if (ch == '[')
    return read_tagged_pair(c, name, kinds, [&](size_t m) { return content(c, static_cast<Kind>(m), false); });
  if (ch != '{') return c.invalid_type(name);
  VUX_TRY(c.enter());
  std::optional<Kind> kind;
  bool content_seen = false;
  // Filled when the content comes before the kind. It stays a byte range until the kind says how
  // to read it.
  std::optional<Span> held;
  bool first = true, done = false;
  std::string_view key;
  for (;;) {
    VUX_TRY(c.next_key(first, key, done));
    if (done) break;
    if (key == "kind") {
      if (kind) return c.fail("duplicate field `kind`");
      Kind k{};
      // Goes through read_enum, so the kind may be a text or an object with that text as its key;
      // the array form above accepts the text alone.
      VUX_TRY(read_required_enum(c, kinds, k));
      kind = k;
      if (held) {
        // The held content is read now. c is already behind the kind, and that is the position a
        // failure is reported at.
        Cursor later = c.sub(*held);
        if (Status s = content(later, k, true); !s) return c.relay(s.error());
      }
    } else if (key == content_key) {
      if (content_seen) return c.fail(fmt::format("duplicate field `{}`", content_key));
      content_seen = true;
      if (kind) {
        VUX_TRY(content(c, *kind, false));
      } else {
        Span span;
        // Skipping checks the syntax, so malformed JSON is reported in its place even when the
        // kind never appears.
        VUX_TRY(c.skip_value_span(span));
        held = span;
      }
    } else {
      VUX_TRY(c.skip_value());
    }
  }
  if (!kind) return c.fail("missing field `kind`");
  // Whether the content may be missing depends on the kind, which is known for certain only at the
  // end of the object.
  if (!content_seen) return absent(*kind);
  return ok();
}

Status read_via_family(Cursor& c, Via::Kind kind, Via& out) {
  out.kind = kind;
  // The first five kinds have no family and take null; the others need a text.
  if (static_cast<size_t>(kind) < kViaUnitNames.size()) {
    if (c.peek_value() != 'n')
      return c.invalid_type(fmt::format("unit variant Via::{}", kViaUnitNames[static_cast<size_t>(kind)]));
    // Cleared so that an object that is reused does not keep the family of an earlier value.
    out.family = CompactText();
    return c.read_literal("null");
  }
  return read_text(c, out.family);
}

Status read_via(Cursor& c, Via& out) {
  return read_kind_record<Via::Kind>(
      c, "adjacently tagged enum Via", "family", kViaKinds,
      [&](Cursor& at, Via::Kind kind, bool) { return read_via_family(at, kind, out); },
      [&](Via::Kind kind) -> Status {
        // The kind is set before has_family is asked, since the question is put to the same
        // object.
        out.kind = kind;
        out.family = CompactText();
        if (out.has_family()) return c.fail("missing field `family`");
        return ok();
      });
}

// ---- skip reasons -------------------------------------------------------

constexpr std::string_view kLongLineName = "tuple variant SkipReason::LongLine";

bool skip_kind_has_detail(SkipReason::Kind k) {
  using K = SkipReason::Kind;
  // Lists the five kinds without a detail; a new kind counts as having one unless it is added here
  // and to skip_unit_name.
  return !(k == K::UnknownExtension || k == K::Binary || k == K::SymlinkOutsideRoot || k == K::TooLarge ||
           k == K::Minified);
}

std::string_view skip_unit_name(SkipReason::Kind k) {
  using K = SkipReason::Kind;
  switch (k) {
    case K::UnknownExtension: return "UnknownExtension";
    case K::Binary: return "Binary";
    case K::SymlinkOutsideRoot: return "SymlinkOutsideRoot";
    case K::TooLarge: return "TooLarge";
    case K::Minified: return "Minified";
    default: return "";
  }
}

// `held`: the detail came before its kind and was kept whole, which only
// changes the text for a long-line array with surplus elements.
Status read_skip_detail(Cursor& c, SkipReason::Kind kind, bool held, SkipReason& out) {
  using K = SkipReason::Kind;
  // Starts from a plain reason of that kind, then fills in what the detail brings: a for TooDeep,
  // a and b for LongLine, text for the other kinds that have a detail.
  out = SkipReason::of(kind);
  switch (kind) {
    case K::TooDeep:
      return read_usize(c, out.a);
    case K::LongLine: {
      if (c.peek_value() != '[') return c.invalid_type(kLongLineName);
      VUX_TRY(c.enter());
      bool first = true, done = false;
      // The two numbers of the array go into a and b in this order.
      uint64_t* slots[2] = {&out.a, &out.b};
      for (size_t i = 0; i < 2; ++i) {
        VUX_TRY(c.next_element(first, done));
        if (done) return c.fail(fmt::format("invalid length {}, expected {} with 2 elements", i, kLongLineName));
        VUX_TRY(read_usize(c, *slots[i]));
      }
      VUX_TRY(c.next_element(first, done));
      if (done) return ok();
      if (!held) return c.fail("trailing characters");
      // Counts the surplus so that the message can give the full length: for [1,2,3,4] the loop
      // goes from 2 to 3 and then to 4.
      size_t count = 2;
      while (!done) {
        ++count;
        VUX_TRY(c.skip_value());
        VUX_TRY(c.next_element(first, done));
      }
      return c.fail(fmt::format("invalid length {}, expected 2 elements in sequence", count));
    }
    default:
      // TooDeep and LongLine have left the switch before this point, so a kind with a detail has a
      // plain text here.
      if (skip_kind_has_detail(kind)) return read_text(c, out.text);
      if (c.peek_value() != 'n') return c.invalid_type(fmt::format("unit variant SkipReason::{}", skip_unit_name(kind)));
      return c.read_literal("null");
  }
}

Status read_skip_reason(Cursor& c, std::optional<SkipReason>& out) {
  if (c.peek_value() == 'n') {
    out.reset();
    return c.read_literal("null");
  }
  return read_kind_record<SkipReason::Kind>(
      c, "adjacently tagged enum SkipReason", "detail", kSkipKinds,
      [&](Cursor& at, SkipReason::Kind kind, bool held) {
        // A reason exists before its detail is read, and read_skip_detail then sets it completely
        // for the kind.
        out.emplace();
        return read_skip_detail(at, kind, held, *out);
      },
      [&](SkipReason::Kind kind) -> Status {
        // The reason is stored before the test, yet a kind that needs a detail still ends the read
        // with an error.
        out.emplace(SkipReason::of(kind));
        if (skip_kind_has_detail(kind)) return c.fail("missing field `detail`");
        return ok();
      });
}

// ---- callables and edges ------------------------------------------------

constexpr std::array<std::string_view, 6> kRollupKeys = {"level",     "members",        "files",
                                                         "languages", "internal_calls", "unreferenced_members"};
constexpr RecordSpec kRollupSpec{"struct RollupMeta", "struct RollupMeta with 6 elements", kRollupKeys,
                                 first_bits(6), first_bits(6)};

Status read_rollup_meta(Cursor& c, std::optional<RollupMeta>& out) {
  if (c.peek_value() == 'n') {
    out.reset();
    return c.read_literal("null");
  }
  // Read into a local value, so out does not change unless the whole record was read.
  RollupMeta r;
  VUX_TRY(read_record(c, kRollupSpec, [&](size_t i) -> Status {
    switch (i) {
      case 0: return read_text(c, r.level);
      case 1: return read_u32(c, r.members);
      case 2: return read_u32(c, r.files);
      case 3: return read_text_list(c, r.languages);
      case 4: return read_u32(c, r.internal_calls);
      default: return read_u32(c, r.unreferenced_members);
    }
  }));
  out = std::move(r);
  return ok();
}

constexpr std::array<std::string_view, 20> kCallableKeys = {
    "id",         "qualified_name", "simple_name", "kind",       "language",          "file",
    "start_line", "end_line",       "start_byte",  "end_byte",   "signature_hint",    "visibility",
    "attributes", "synthetic",      "trait_impl_target", "vis",  "test_role",         "unreferenced",
    "rollup",     "framework_entry"};
// The ten fields from id to end_byte must be present in both forms; the remaining ten may be
// missing and keep their defaults.
constexpr RecordSpec kCallableSpec{"struct CallableNode", "struct CallableNode with 20 elements", kCallableKeys,
                                   first_bits(10), first_bits(10)};

Status read_callable_node(Cursor& c, CallableNode& n) {
  return read_record(c, kCallableSpec, [&](size_t i) -> Status {
    switch (i) {
      case 0: return read_callable_id(c, n.id);
      case 1: return read_text(c, n.qualified_name);
      case 2: return read_text(c, n.simple_name);
      case 3: return read_required_enum(c, kCallableKinds, n.kind);
      case 4: return read_text(c, n.language);
      case 5: return read_file_id(c, n.file);
      case 6: return read_u32(c, n.start_line);
      case 7: return read_u32(c, n.end_line);
      case 8: return read_u32(c, n.start_byte);
      case 9: return read_u32(c, n.end_byte);
      case 10: return read_text(c, n.signature_hint);
      case 11: return read_text(c, n.visibility);
      case 12: return read_text_list(c, n.attributes);
      case 13: return read_bool(c, n.synthetic);
      case 14: return read_optional_text(c, n.trait_impl_target);
      case 15: return read_required_enum(c, kVisibilities, n.vis);
      case 16: return read_optional_enum(c, kTestRoles, n.test_role);
      case 17: return read_optional_enum(c, kConfidences, n.unreferenced);
      case 18: return read_rollup_meta(c, n.rollup);
      // Index 19, the last key; read_record does not pass a higher one.
      default: return read_optional_enum(c, kEntryKinds, n.framework_entry);
    }
  });
}

// A large callable map read on the pool, as `read_list_in_parallel` reads a
// list: the keys are read and entered in document order first, then the
// records are read into their entries. A document that repeats a key is
// read in order, where the later record replaces the earlier one.
bool read_callables_in_parallel(Cursor& c, CallableMap& out) {
  // The map has to be empty, because entries are later found by their position, which must equal
  // the index of their key in the document.
  if (c.parallel() == nullptr || !out.empty() || c.peek_value() != '{') return false;
  std::vector<Span> keys, values;
  std::optional<size_t> end = scan_members(c.text(), c.pos(), &keys, values);
  if (!end || *end - c.pos() < kParallelContainerBytes) return false;
  Cursor inside = c;
  if (!inside.enter()) return false;
  out.reserve(keys.size());
  // Keys are entered by this thread alone and before the tasks start. The map thus has its final
  // shape when they run, and each task just fills records that already exist.
  for (const Span& k : keys) {
    inside.jump(k.begin);
    std::string_view key;
    std::optional<CallableId> id;
    if (inside.read_string_view(key)) id = parse_callable_id(key);
    // A bad key or a repeated one clears the map and leaves the rest to the ordered read. With a
    // repeated key, positions in the map and indexes of the values would no longer match.
    if (!id || !out.try_emplace(*id).second) {
      out.clear();
      return false;
    }
  }
  if (!read_spans_in_parallel(inside, values,
                              [&](Cursor& cur, size_t i) { return bool(read_callable_node(cur, out.nth(i).value())); })) {
    out.clear();
    return false;
  }
  // Moves past the closing brace and keeps the line count right for errors in the members that
  // follow.
  c.advance_to(*end);
  return true;
}

Status read_callables(Cursor& c, CallableMap& out) {
  // A false result says nothing about an error: the map may be small, or there may be no pool. The
  // map is as empty as before, so the ordered read starts clean.
  if (read_callables_in_parallel(c, out)) return ok();
  if (c.peek_value() != '{') return c.invalid_type("a map");
  VUX_TRY(c.enter());
  bool first = true, done = false;
  std::string_view key;
  for (;;) {
    VUX_TRY(c.next_key(first, key, done));
    if (done) return ok();
    std::optional<CallableId> id = parse_callable_id(key);
    if (!id) return c.fail(fmt::format("invalid id string: {}", key));
    // The key view is used before the value is read, while it is still valid.
    CallableNode node;
    VUX_TRY(read_callable_node(c, node));
    // A repeated id replaces the earlier record as a whole; fields of the two are not mixed,
    // because node is new for every key.
    out.insert_or_assign(*id, std::move(node));
  }
}

constexpr std::array<std::string_view, 8> kEdgeKeys = {"src",        "dst", "site_line", "site_byte",
                                                       "confidence", "via", "resolver",  "weight"};
// Every field but weight is required in both forms.
constexpr RecordSpec kEdgeSpec{"struct CallEdge", "struct CallEdge with 8 elements", kEdgeKeys, first_bits(7),
                               first_bits(7)};

Status read_call_edge(Cursor& c, CallEdge& e) {
  return read_record(c, kEdgeSpec, [&](size_t i) -> Status {
    switch (i) {
      case 0: return read_callable_id(c, e.src);
      case 1: return read_callable_id(c, e.dst);
      case 2: return read_u32(c, e.site_line);
      case 3: return read_u32(c, e.site_byte);
      case 4: return read_required_enum(c, kConfidences, e.confidence);
      case 5: return read_via(c, e.via);
      case 6: return read_text(c, e.resolver);
      default: return read_u32(c, e.weight);
    }
  });
}

// ---- files and audits ---------------------------------------------------

constexpr std::array<std::string_view, 10> kFileKeys = {"id",         "path",  "language", "detected_via",
                                                        "blake3",     "size_bytes", "lines", "parse_ms",
                                                        "parse_status", "test_role"};
// test_role is the one field that may be missing.
constexpr RecordSpec kFileSpec{"struct FileRecord", "struct FileRecord with 10 elements", kFileKeys,
                               first_bits(9), first_bits(9)};

Status read_file_record(Cursor& c, FileRecord& f) {
  return read_record(c, kFileSpec, [&](size_t i) -> Status {
    switch (i) {
      case 0: return read_file_id(c, f.id);
      // Read as a path, not as text, so that file names which are not UTF-8 come back with their
      // original bytes.
      case 1: return read_path(c, f.path);
      case 2: return read_text(c, f.language);
      case 3: return read_text(c, f.detected_via);
      case 4: return read_text(c, f.blake3);
      case 5: return read_u64(c, f.size_bytes);
      case 6: return read_u32(c, f.lines);
      case 7: return read_f64(c, f.parse_ms);
      case 8: return read_text(c, f.parse_status);
      default: return read_optional_enum(c, kTestEvidence, f.test_role);
    }
  });
}

Status read_files(Cursor& c, FileMap& out) {
  if (c.peek_value() != '{') return c.invalid_type("a map");
  VUX_TRY(c.enter());
  bool first = true, done = false;
  std::string_view key;
  for (;;) {
    VUX_TRY(c.next_key(first, key, done));
    if (done) return ok();
    std::optional<FileId> id = parse_file_id(key);
    if (!id) return c.fail(fmt::format("invalid id string: {}", key));
    FileRecord file;
    VUX_TRY(read_file_record(c, file));
    out.insert_or_assign(*id, std::move(file));
  }
}

constexpr std::array<std::string_view, 7> kCallableRefKeys = {"id",         "qualified_name", "kind",
                                                              "start_line", "end_line",       "start_byte",
                                                              "end_byte"};
constexpr RecordSpec kCallableRefSpec{"struct AuditCallableRef", "struct AuditCallableRef with 7 elements",
                                      kCallableRefKeys, first_bits(7), first_bits(7)};

Status read_audit_callable_ref(Cursor& c, AuditCallableRef& r) {
  return read_record(c, kCallableRefSpec, [&](size_t i) -> Status {
    switch (i) {
      case 0: return read_callable_id(c, r.id);
      case 1: return read_text(c, r.qualified_name);
      case 2: return read_text(c, r.kind);
      case 3: return read_u32(c, r.start_line);
      case 4: return read_u32(c, r.end_line);
      case 5: return read_u32(c, r.start_byte);
      default: return read_u32(c, r.end_byte);
    }
  });
}

constexpr std::array<std::string_view, 6> kFfiKeys = {"family", "symbol", "site_file", "site_line", "resolved",
                                                      "peer"};
// peer may be left out of an object, but an array needs all six places, with null for no peer.
constexpr RecordSpec kFfiSpec{"struct AuditFfiRecord", "struct AuditFfiRecord with 6 elements", kFfiKeys,
                              first_bits(5), first_bits(6)};

Status read_audit_ffi_record(Cursor& c, AuditFfiRecord& r) {
  return read_record(c, kFfiSpec, [&](size_t i) -> Status {
    switch (i) {
      case 0: return read_text(c, r.family);
      case 1: return read_text(c, r.symbol);
      case 2: return read_file_id(c, r.site_file);
      case 3: return read_u32(c, r.site_line);
      case 4: return read_bool(c, r.resolved);
      default:
        if (c.peek_value() == 'n') {
          r.peer.reset();
          return c.read_literal("null");
        }
        // The optional is filled first so that the id can be read into it directly.
        r.peer.emplace();
        return read_callable_id(c, *r.peer);
    }
  });
}

constexpr std::array<std::string_view, 3> kCandidateKeys = {"file_local", "package", "workspace"};
// Both masks are zero, so {} and [] are complete records with default counts.
constexpr RecordSpec kCandidateSpec{"struct CandidateCounts", "struct CandidateCounts with 3 elements",
                                    kCandidateKeys, 0, 0};

Status read_candidate_counts(Cursor& c, CandidateCounts& k) {
  return read_record(c, kCandidateSpec, [&](size_t i) -> Status {
    switch (i) {
      case 0: return read_u32(c, k.file_local);
      case 1: return read_u32(c, k.package);
      default: return read_u32(c, k.workspace);
    }
  });
}

constexpr std::array<std::string_view, 10> kUnresolvedKeys = {
    "src",    "file",                "site_line",  "site_byte",          "name",
    "receiver_hint", "reason",       "receiver_provenance", "candidates", "name_screen_applied"};
// Object form: file, site_line, site_byte, name, reason. The positional
// form also needs `src` (null for none); a missing hint there still takes
// its default, so a short array is reported at the reason.
constexpr RecordSpec kUnresolvedSpec{"struct AuditUnresolvedCall", "struct AuditUnresolvedCall with 10 elements",
                                     kUnresolvedKeys, 0b1011110, 0b1011111};

Status read_audit_unresolved_call(Cursor& c, AuditUnresolvedCall& u) {
  return read_record(c, kUnresolvedSpec, [&](size_t i) -> Status {
    switch (i) {
      case 0:
        // A call without an enclosing callable has null here; anything else must be an id.
        if (c.peek_value() == 'n') {
          u.src.reset();
          return c.read_literal("null");
        }
        u.src.emplace();
        return read_callable_id(c, *u.src);
      case 1: return read_file_id(c, u.file);
      case 2: return read_u32(c, u.site_line);
      case 3: return read_u32(c, u.site_byte);
      case 4: return read_text(c, u.name);
      case 5: return read_text(c, u.receiver_hint);
      case 6: return read_unresolved_reason(c, u.reason);
      case 7: return read_required_enum(c, kProvenances, u.receiver_provenance);
      case 8: return read_candidate_counts(c, u.candidates);
      default: return read_optional_text(c, u.name_screen_applied);
    }
  });
}

template <class T, class F>
Status read_record_list(Cursor& c, std::vector<T>& out, F&& reader) {
  // Tries the pool first. A list inside a record that a pool task is reading finds no pool in its
  // cursor and is read in order by that task.
  if (read_list_in_parallel(c, out, reader)) return ok();
  out.clear();
  return read_list(c, [&]() -> Status {
    out.emplace_back();
    return reader(c, out.back());
  });
}

constexpr std::array<std::string_view, 16> kAuditKeys = {
    "file",     "path",      "language",    "detected_via",     "blake3",        "size_bytes",
    "lines",    "parse_ms",  "parse_status", "skip_reason",     "test_role",     "callables",
    "unresolved_calls", "stdlib_calls", "external_calls", "ffi"};
// The fields up to parse_status are required. The skip reason, the test role and the five lists
// may be missing, and a list that is missing stays as the caller made it.
constexpr RecordSpec kAuditSpec{"struct AuditFileRecord", "struct AuditFileRecord with 16 elements", kAuditKeys,
                                first_bits(9), first_bits(9)};

Status read_audit_file_record(Cursor& c, AuditFileRecord& a) {
  return read_record(c, kAuditSpec, [&](size_t i) -> Status {
    switch (i) {
      case 0: return read_file_id(c, a.file);
      case 1: return read_path(c, a.path);
      case 2: return read_text(c, a.language);
      case 3: return read_text(c, a.detected_via);
      case 4: return read_text(c, a.blake3);
      case 5: return read_u64(c, a.size_bytes);
      case 6: return read_u32(c, a.lines);
      case 7: return read_f64(c, a.parse_ms);
      case 8: return read_text(c, a.parse_status);
      case 9: return read_skip_reason(c, a.skip_reason);
      case 10: return read_optional_enum(c, kTestEvidence, a.test_role);
      case 11: return read_record_list(c, a.callables, read_audit_callable_ref);
      case 12: return read_record_list(c, a.unresolved_calls, read_audit_unresolved_call);
      case 13: return read_record_list(c, a.stdlib_calls, read_audit_unresolved_call);
      case 14: return read_record_list(c, a.external_calls, read_audit_unresolved_call);
      default: return read_record_list(c, a.ffi, read_audit_ffi_record);
    }
  });
}

// ---- run metrics --------------------------------------------------------

constexpr std::array<std::string_view, 7> kPhaseKeys = {"walk_ms", "parse_ms", "extract_ms", "resolve_ms",
                                                        "link_ms", "query_ms", "format_ms"};
constexpr RecordSpec kPhaseSpec{"struct PhaseTimings", "struct PhaseTimings with 7 elements", kPhaseKeys,
                                first_bits(7), first_bits(7)};

Status read_phase_timings(Cursor& c, PhaseTimings& p) {
  // The slots follow the order of kPhaseKeys, since the field index picks the slot; the same holds
  // for the slot arrays of the other metrics readers.
  double* slots[7] = {&p.walk_ms, &p.parse_ms, &p.extract_ms, &p.resolve_ms, &p.link_ms, &p.query_ms, &p.format_ms};
  return read_record(c, kPhaseSpec, [&](size_t i) { return read_f64(c, *slots[i]); });
}

constexpr std::array<std::string_view, 6> kLanguageKeys = {"files", "callables", "edges", "unresolved", "stdlib",
                                                           "external"};
constexpr RecordSpec kLanguageSpec{"struct LanguageMetrics", "struct LanguageMetrics with 6 elements",
                                   kLanguageKeys, first_bits(6), first_bits(6)};

Status read_language_metrics(Cursor& c, LanguageMetrics& m) {
  uint64_t* slots[6] = {&m.files, &m.callables, &m.edges, &m.unresolved, &m.stdlib, &m.external};
  return read_record(c, kLanguageSpec, [&](size_t i) { return read_u64(c, *slots[i]); });
}

Status read_by_language(Cursor& c, OrderedMap<std::string, LanguageMetrics>& out) {
  if (c.peek_value() != '{') return c.invalid_type("a map");
  VUX_TRY(c.enter());
  bool first = true, done = false;
  std::string_view key;
  for (;;) {
    VUX_TRY(c.next_key(first, key, done));
    if (done) return ok();
    // Copied before the value is read, because the view may point into the scratch buffer that the
    // inner keys can overwrite.
    std::string language(key);
    LanguageMetrics m;
    VUX_TRY(read_language_metrics(c, m));
    out.insert_or_assign(std::move(language), m);
  }
}

Status read_cycles(Cursor& c, std::vector<std::vector<CallableId>>& out) {
  out.clear();
  return read_list(c, [&]() -> Status {
    out.emplace_back();
    // The reference stays good during the inner list: out grows only when the next cycle begins.
    std::vector<CallableId>& cycle = out.back();
    return read_list(c, [&]() -> Status {
      cycle.emplace_back();
      return read_callable_id(c, cycle.back());
    });
  });
}

constexpr std::array<std::string_view, 3> kHistogramKeys = {"high", "medium", "low"};
constexpr RecordSpec kHistogramSpec{"struct ConfidenceHistogram", "struct ConfidenceHistogram with 3 elements",
                                    kHistogramKeys, first_bits(3), first_bits(3)};

Status read_confidence_histogram(Cursor& c, ConfidenceHistogram& h) {
  uint64_t* slots[3] = {&h.high, &h.medium, &h.low};
  return read_record(c, kHistogramSpec, [&](size_t i) { return read_u64(c, *slots[i]); });
}

constexpr std::array<std::string_view, 19> kMetricsKeys = {
    "wall_ms",        "phases",          "files_discovered", "files_analyzed", "files_skipped",
    "files_errored",  "bytes_processed", "callables",        "edges",          "unresolved_calls",
    "stdlib_calls",   "external_calls",  "ffi_detected",     "ffi_resolved",   "peak_rss_bytes",
    "by_language",    "cycles",          "longest_path_len", "confidence_histogram"};
constexpr RecordSpec kMetricsSpec{"struct RunMetrics", "struct RunMetrics with 19 elements", kMetricsKeys,
                                  first_bits(19), first_bits(19)};

Status read_run_metrics(Cursor& c, RunMetrics& m) {
  // Thirteen counters in the order of the keys with index 2 to 14, so that one line can serve them
  // all.
  uint64_t* counters[13] = {&m.files_discovered, &m.files_analyzed, &m.files_skipped,   &m.files_errored,
                            &m.bytes_processed,  &m.callables,      &m.edges,           &m.unresolved_calls,
                            &m.stdlib_calls,     &m.external_calls, &m.ffi_detected,    &m.ffi_resolved,
                            &m.peak_rss_bytes};
  return read_record(c, kMetricsSpec, [&](size_t i) -> Status {
    if (i == 0) return read_f64(c, m.wall_ms);
    if (i == 1) return read_phase_timings(c, m.phases);
    // Index 2 takes counter 0, files_discovered, and index 14 takes counter 12, peak_rss_bytes.
    if (i <= 14) return read_u64(c, *counters[i - 2]);
    if (i == 15) return read_by_language(c, m.by_language);
    if (i == 16) return read_cycles(c, m.cycles);
    if (i == 17) return read_u32(c, m.longest_path_len);
    return read_confidence_histogram(c, m.confidence_histogram);
  });
}

// ---- the graph ----------------------------------------------------------

constexpr std::array<std::string_view, 6> kGraphKeys = {"callables",  "files",       "edges",
                                                        "unresolved", "file_audits", "metrics"};
// All six members have to be present in an object as well as in an array.
constexpr RecordSpec kGraphSpec{"struct Graph", "struct Graph with 6 elements", kGraphKeys, first_bits(6),
                                first_bits(6)};

// The header members are noted on the way, as the syntax check notes them.
Status note_header_member(Cursor& c, std::string_view key, DocumentHeader& header) {
  std::optional<std::string>* slot = nullptr;
  if (key == "schema")
    slot = &header.schema;
  else if (key == "vux_version")
    slot = &header.vux_version;
  // A header value counts when it is a string; a repeated member replaces the earlier value.
  if (slot && c.peek_value() == '"') {
    slot->emplace();
    return c.read_string(**slot);
  }
  // A value of another type is not an error here. It clears what an earlier member of that name
  // had set and is skipped like other unknown members.
  if (slot) slot->reset();
  return c.skip_value();
}

Status read_graph(Cursor& c, Graph& g, DocumentHeader& header) {
  // A graph read in object form has its six members, so it is never empty.
  header.nonempty_object = c.peek_value() == '{';
  // Keys outside the six come here, which lets the header be picked up in the same pass instead of
  // a second one over the text.
  auto unknown = [&](Cursor& cur, std::string_view key) { return note_header_member(cur, key, header); };
  return read_record(c, kGraphSpec, [&](size_t i) -> Status {
    switch (i) {
      case 0:
        // Cleared first because the parallel reader refuses a map that has entries, and because
        // the ordered reader adds to what is there.
        g.callables.clear();
        return read_callables(c, g.callables);
      case 1:
        g.files.clear();
        return read_files(c, g.files);
      case 2: return read_record_list(c, g.edges, read_call_edge);
      case 3: return read_record_list(c, g.unresolved, read_audit_unresolved_call);
      case 4: return read_record_list(c, g.file_audits, read_audit_file_record);
      default: return read_run_metrics(c, g.metrics);
    }
  }, unknown);
}

}  // namespace

// Checks that the text is one well-formed JSON value within the depth limit and notes the header
// if it is an object. Any other kind of value is accepted too, with an empty header; whether the
// document is a graph is not tested here.
Expected<DocumentHeader> check_json_document(std::string_view text) {
  Cursor c(text);
  DocumentHeader header;
  if (c.peek_value() == '{') {
    VUX_TRY(c.enter());
    bool first = true, done = false;
    std::string_view key;
    for (;;) {
      VUX_TRY(c.next_key(first, key, done));
      if (done) break;
      header.nonempty_object = true;
      std::optional<std::string>* slot = nullptr;
      if (key == "schema")
        slot = &header.schema;
      else if (key == "vux_version")
        slot = &header.vux_version;
      if (slot && c.peek_value() == '"') {
        // Decoded into a local string, so the slot is set once the string has been read without
        // error.
        std::string value;
        VUX_TRY(c.read_string(value));
        *slot = std::move(value);
        continue;
      }
      if (slot) slot->reset();
      VUX_TRY(c.skip_value());
    }
  } else {
    VUX_TRY(c.skip_value());
  }
  c.skip_ws();
  // After the value nothing but whitespace may follow; otherwise two documents in a row would pass
  // as one.
  if (!c.at_end()) return c.fail_next("trailing characters");
  return header;
}

Expected<Graph> read_graph_document(std::string_view text, DocumentHeader* header, const ParallelFor* parallel) {
  Cursor c(text);
  // The cursor keeps the pointer, so the pool must exist until the read is over. Null is allowed
  // and keeps the whole read on this thread.
  c.set_parallel(parallel);
  Graph graph;
  DocumentHeader noted;
  VUX_TRY(read_graph(c, graph, noted));
  c.skip_ws();
  if (!c.at_end()) return c.fail_next("trailing characters");
  // The caller's header is written after the end of the text was checked, so a failed read leaves
  // it as it was; null means that the header is not wanted.
  if (header) *header = std::move(noted);
  return graph;
}

std::string quote_debug(std::string_view text) {
  // Puts text between quotes for an error message. Bytes from 0x80 up are copied unchanged, so
  // valid UTF-8 stays valid and readable.
  std::string out = "\"";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += ch;
    }
  }
  out += '"';
  return out;
}

std::string plain_float_text(double value) {
  // Expects a finite value, which read_number guarantees for the numbers it returns; infinity has
  // no exponent part to split off below.
  std::string out;
  if (std::signbit(value)) out += '-';
  double v = std::fabs(value);
  // Zero has no useful digits or exponent, so it is answered here, with the sign kept: "0.0" or
  // "-0.0".
  if (v == 0.0) return out + "0.0";
  // Shortest round-trip digits and their exponent, laid out in plain form.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  size_t e_pos = sci.find('e');
  std::string digits;
  for (char ch : sci.substr(0, e_pos))
    if (ch != '.') digits += ch;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exp = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // from_chars reads a minus sign but not a plus sign.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
  const int n = static_cast<int>(digits.size());
  // Below one, the exponent gives the zeros behind the point: 1.5e-7 has digits "15" and exp -7,
  // so six zeros are followed by 15, which makes 0.00000015.
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
  } else if (exp + 1 >= n) {
    // The digits end before the point: 1e20 is "1", twenty zeros and ".0". There is no switch to
    // an exponent, so large values give long texts.
    out += digits;
    out.append(static_cast<size_t>(exp + 1 - n), '0');
    out += ".0";
  } else {
    // The point falls inside the digits: 1234.5 has digits "12345" and exp 3, so four digits stand
    // before the point and one after it.
    out += digits.substr(0, static_cast<size_t>(exp + 1));
    out += '.';
    out += digits.substr(static_cast<size_t>(exp + 1));
  }
  return out;
}

#undef VUX_TRY

}  // namespace vux
