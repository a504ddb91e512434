/*
 * Parses JSON text into a JsonValue tree in one forward pass. The parse does not recurse:
 * containers still open sit on an explicit stack, and the main loop alternates between reading one
 * value and handing it to the innermost of them. The reading helpers share one cursor, advance it
 * past what they accept and return an error or nothing. Strings are unescaped and checked as
 * UTF-8, while numbers are checked but kept as text. The first error ends the parse and carries
 * its line and column.
 */
#include "core/json_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/facts.h"

namespace vux {

const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind != Kind::Object) return nullptr;
  // Members stay in source order with duplicates kept, so searching from the back lets the last
  // one win: in {"a":1,"a":2} the key "a" finds 2. The pointer refers into this value.
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->key == key) return &it->value;
  return nullptr;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the well-formed UTF-8 sequence starting at `i`, 0 when it is not
// one (overlong forms, surrogates and values past U+10FFFF included).
size_t utf8_sequence_length(std::string_view s, size_t i) {
  // Positions past the end read as 0, which is not a continuation byte, so a sequence cut off by
  // the end of the text is refused without separate bounds checks.
  auto byte = [&](size_t k) -> unsigned { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  unsigned b0 = byte(i);
  auto cont = [](unsigned b) { return (b & 0xC0) == 0x80; };
  if (b0 < 0x80) return 1;
  // C0 and C1 could only start overlong forms, so two-byte leads begin at C2. Stray continuation
  // bytes match no range and reach the final return 0.
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(byte(i + 1)) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    unsigned b1 = byte(i + 1);
    if (!cont(b1) || !cont(byte(i + 2))) return 0;
    if (b0 == 0xE0 && b1 < 0xA0) return 0;   // overlong
    if (b0 == 0xED && b1 >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    unsigned b1 = byte(i + 1);
    if (!cont(b1) || !cont(byte(i + 2)) || !cont(byte(i + 3))) return 0;
    if (b0 == 0xF0 && b1 < 0x90) return 0;  // overlong
    if (b0 == 0xF4 && b1 >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

// Good for one run, since the cursor is never reset. It only views the text, which must outlive
// it.
class Reader {
 public:
  explicit Reader(std::string_view text) : t_(text) {}

  Expected<JsonValue> run() {
    // Containers under construction, innermost last; `key` holds the name of
    // the member whose value is being read when the container is an object.
    struct Frame {
      JsonValue value;
      std::string key;
    };
    std::vector<Frame> stack;

    for (;;) {
      // Read one value: a scalar completes at once, an opening bracket
      // pushes a frame unless the container is empty.
      JsonValue done;
      skip_ws();
      if (at_end()) return fail("EOF while parsing a value");
      char c = t_[i_];
      if (c == '[' || c == '{') {
        // Counts the containers already open, before looking for a closing bracket, so at the
        // limit even an empty one is refused.
        if (stack.size() >= kMaxJsonDepth)
          return fail("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        ++i_;
        Frame frame;
        frame.value.kind = c == '[' ? JsonValue::Kind::Array : JsonValue::Kind::Object;
        skip_ws();
        char close = c == '[' ? ']' : '}';
        // Only this check accepts a closing bracket in place of a value. After a comma the next
        // value is read as usual, so [1,] fails with "expected value".
        if (!at_end() && t_[i_] == close) {
          ++i_;
          done = std::move(frame.value);
        } else {
          if (c == '{') {
            // The first key is read before the frame is pushed: whenever a value is read with an
            // object on top of the stack, that member's name is already in its frame.
            if (auto err = read_key(frame.key)) return std::move(*err);
          }
          stack.push_back(std::move(frame));
          continue;
        }
      } else if (auto err = read_scalar(done)) {
        return std::move(*err);
      }

      // Hand the finished value to its container, closing every container
      // that ends right after it.
      for (;;) {
        if (stack.empty()) {
          // With no container left, the value is the root and only whitespace may follow it: "1 2"
          // fails at column 3.
          skip_ws();
          if (!at_end()) return fail("trailing characters");
          return done;
        }
        Frame& top = stack.back();
        bool is_array = top.value.kind == JsonValue::Kind::Array;
        if (is_array) {
          top.value.items.push_back(std::move(done));
        } else {
          top.value.members.push_back(JsonMember{std::move(top.key), std::move(done)});
          // read_string appends, and a moved-from string has unspecified content, so the key must
          // be emptied before the next name is read into it.
          top.key.clear();
        }
        skip_ws();
        if (at_end()) return fail(is_array ? "EOF while parsing a list" : "EOF while parsing an object");
        char next = t_[i_];
        if (next == ',') {
          ++i_;
          if (!is_array) {
            skip_ws();
            if (auto err = read_key(top.key)) return std::move(*err);
          }
          break;  // the next element follows
        }
        if (next == (is_array ? ']' : '}')) {
          ++i_;
          // Moved out before pop_back destroys the frame, after which `top` dangles. The loop then
          // gives the closed container to its parent, so [[1]] closes both lists here.
          done = std::move(top.value);
          stack.pop_back();
          continue;
        }
        return fail(is_array ? "expected `,` or `]`" : "expected `,` or `}`");
      }
    }
  }

 private:
  bool at_end() const { return i_ >= t_.size(); }

  void skip_ws() {
    while (i_ < t_.size()) {
      char c = t_[i_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++i_;
    }
  }

  Error fail(std::string what) const { return fail_at(i_, std::move(what)); }

  // The line is counted only once an error occurs. Columns start at 1 and count bytes, not
  // characters.
  Error fail_at(size_t pos, std::string what) const {
    if (pos > t_.size()) pos = t_.size();
    size_t line = 1, line_start = 0;
    for (size_t k = 0; k < pos; ++k) {
      if (t_[k] == '\n') {
        ++line;
        line_start = k + 1;
      }
    }
    return Error(what + " at line " + std::to_string(line) + " column " +
                 std::to_string(pos - line_start + 1));
  }

  // Reads `"name" :` of an object member; positioned at the opening quote.
  std::optional<Error> read_key(std::string& key) {
    if (at_end()) return fail("EOF while parsing an object");
    if (t_[i_] != '"') return fail("key must be a string");
    if (auto err = read_string(key)) return err;
    skip_ws();
    if (at_end()) return fail("EOF while parsing an object");
    if (t_[i_] != ':') return fail("expected `:`");
    ++i_;
    return std::nullopt;
  }

  std::optional<Error> read_scalar(JsonValue& out) {
    char c = t_[i_];
    if (c == '"') {
      out.kind = JsonValue::Kind::String;
      return read_string(out.text);
    }
    if (c == '-' || is_digit(c)) {
      out.kind = JsonValue::Kind::Number;
      return read_number(out.text);
    }
    // No word boundary is checked: "truex" reads as true, and run() then refuses the "x".
    auto literal = [&](std::string_view word) { return t_.substr(i_, word.size()) == word; };
    if (literal("true")) {
      i_ += 4;
      out.kind = JsonValue::Kind::Bool;
      out.boolean = true;
      return std::nullopt;
    }
    if (literal("false")) {
      i_ += 5;
      out.kind = JsonValue::Kind::Bool;
      out.boolean = false;
      return std::nullopt;
    }
    if (literal("null")) {
      i_ += 4;
      out.kind = JsonValue::Kind::Null;
      return std::nullopt;
    }
    return fail("expected value");
  }

  std::optional<Error> read_number(std::string& out) {
    size_t start = i_;
    if (t_[i_] == '-') ++i_;
    if (at_end() || !is_digit(t_[i_])) return fail("invalid number");
    // A leading zero ends the integer part, so in "01" the number is 0 and run() refuses the "1".
    if (t_[i_] == '0') {
      ++i_;
    } else {
      while (!at_end() && is_digit(t_[i_])) ++i_;
    }
    if (!at_end() && t_[i_] == '.') {
      ++i_;
      if (at_end() || !is_digit(t_[i_])) return fail("invalid number");
      while (!at_end() && is_digit(t_[i_])) ++i_;
    }
    if (!at_end() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      ++i_;
      if (!at_end() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
      if (at_end() || !is_digit(t_[i_])) return fail("invalid number");
      while (!at_end() && is_digit(t_[i_])) ++i_;
    }
    // Keeping the source text avoids any rounding or overflow.
    out.assign(t_.substr(start, i_ - start));
    return std::nullopt;
  }

  // Four hex digits at `i_`, advancing past them.
  std::optional<uint32_t> read_hex4() {
    // The cursor is never past the end here, so the subtraction cannot wrap. It moves only when
    // all four digits are good.
    if (t_.size() - i_ < 4) return std::nullopt;
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      int d = hex_digit(t_[i_ + k]);
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    i_ += 4;
    return v;
  }

  // Positioned at the opening quote.
  std::optional<Error> read_string(std::string& out) {
    ++i_;
    for (;;) {
      // Bytes that need no unescaping are gathered as a run and appended in one go.
      size_t run = i_;
      while (i_ < t_.size()) {
        unsigned char b = static_cast<unsigned char>(t_[i_]);
        if (b == '"' || b == '\\' || b < 0x20) break;
        if (b < 0x80) {
          ++i_;
          continue;
        }
        size_t n = utf8_sequence_length(t_, i_);
        if (n == 0) return fail("invalid UTF-8 in string");
        i_ += n;
      }
      out.append(t_.substr(run, i_ - run));
      if (at_end()) return fail("EOF while parsing a string");
      unsigned char b = static_cast<unsigned char>(t_[i_]);
      if (b == '"') {
        ++i_;
        return std::nullopt;
      }
      if (b < 0x20) return fail("control character in string");
      // An escape.
      size_t escape_at = i_;
      // The backslash's position is kept so that a bad escape is reported where it starts.
      ++i_;
      if (at_end()) return fail("EOF while parsing a string");
      char e = t_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto unit = read_hex4();
          if (!unit) return fail_at(escape_at, "invalid \\u escape");
          uint32_t cp = *unit;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate pairs only with an immediately following
            // low-surrogate escape; anything else leaves it alone.
            cp = 0xFFFD;
            if (t_.substr(i_, 2) == "\\u") {
              size_t save = i_;
              i_ += 2;
              auto low = read_hex4();
              if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                cp = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
              } else {
                i_ = save;
              }
            }
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return fail_at(escape_at, "invalid escape");
      }
    }
  }

  std::string_view t_;
  size_t i_ = 0;
};

}  // namespace

Expected<JsonValue> parse_json_value(std::string_view text) { return Reader(text).run(); }

}  // namespace vux
