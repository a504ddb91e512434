#include "driver/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

// The reader reports every failure as a value; a parse error must never
// unwind through the run.
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include "core/file_read.h"
#include "core/ids.h"
#include "core/shown_name.h"
#include "driver/options.h"
#include "lang/kit/registrar.h"

namespace vux {
namespace {

// --- file-system helpers -------------------------------------------------------

struct ComponentRange {
  size_t begin, end;
};

// The parent of a path taken from its text alone: the path without its last
// component, with trailing separators dropped. Empty separators and "."
// components count for nothing, except a "." that starts a relative path.
// "" and "/" have no parent; "." and "a" have the empty path as theirs.
std::optional<std::string_view> lexical_parent(std::string_view p) {
  const bool has_root = !p.empty() && p[0] == '/';
  std::vector<ComponentRange> comps;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view part = p.substr(i, j - i);
    if (!part.empty() && (part != "." || (i == 0 && !has_root))) comps.push_back({i, j});
    i = j + 1;
  }
  if (comps.empty()) return std::nullopt;
  comps.pop_back();
  size_t end = comps.empty() ? (has_root ? 1 : 0) : comps.back().end;
  return p.substr(0, end);
}

std::string join_config_name(std::string_view dir) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  out += kDeadCodeConfigName;
  return out;
}

bool is_regular_file(const std::string& path) {
  // A NUL inside the text would make the system look at a shorter path.
  if (path.find('\0') != std::string::npos) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> real_path(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::optional<std::string> current_directory() {
  std::string buf(4096, '\0');
  while (buf.size() <= (size_t{1} << 20)) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) return std::string(buf.c_str());
    if (errno != ERANGE) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
  return std::nullopt;
}

// The whole file, or why it could not be had: a configuration file is
// named by the caller or found in a tree the caller may not own, so it is
// read under the same type and size rule as any other named file.
Expected<std::string> read_config_text(const std::string& path) {
  Expected<std::string> text = read_named_file(path, kMaxNamedFileSize);
  if (!text) return text;
  if (!is_valid_utf8(*text)) return Error("stream did not contain valid UTF-8");
  return text;
}

// --- message texts -------------------------------------------------------------

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_names(std::span<const std::string_view> names) {
  if (names.size() == 1) return "`" + std::string(names[0]) + "`";
  if (names.size() == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  std::string out = "one of ";
  bool first = true;
  for (std::string_view n : names) {
    if (!first) out += ", ";
    first = false;
    out += '`';
    out += n;
    out += '`';
  }
  return out;
}

constexpr std::array<std::string_view, 4> kTopFields = {"roots", "root_attributes", "allow", "framework"};
constexpr std::array<std::string_view, 2> kAllowFields = {"name", "reason"};
constexpr std::array<std::string_view, 8> kKindNames = {
    "network", "queue", "schedule", "cli", "ffi", "lifecycle", "test", "public"};
// How a date-time value presents itself to a reader that expects a table.
constexpr std::string_view kDatetimeKey = "$__toml_private_datetime";
constexpr std::string_view kRuleStruct = "struct FrameworkRule";
constexpr std::string_view kAllowStruct = "struct AllowEntry";
constexpr size_t kRuleFieldCount = 13;
constexpr size_t kAllowFieldCount = 2;

std::string unknown_field(std::string_view key, std::span<const std::string_view> names) {
  return "unknown field `" + std::string(key) + "`, expected " + expected_names(names);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string invalid_length(size_t len, std::string_view what, size_t count) {
  return "invalid length " + std::to_string(len) + ", expected " + std::string(what) + " with " +
         std::to_string(count) + " elements";
}

// The shortest text that reads back as the same number, in plain decimal
// notation (never an exponent), with ".0" added to whole numbers.
std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  std::string out;
  if (!sci.empty() && sci[0] == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  long point = static_cast<long>(exponent) + 1;  // digits before the decimal point
  long n = static_cast<long>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<size_t>(point - n), '0');
    out += ".0";
  } else {
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  }
  return out;
}

bool is_datetime(const toml::node& n) { return n.is_date() || n.is_time() || n.is_date_time(); }

// The value as the message names what was found.
std::string found_text(const toml::node& n) {
  if (auto s = n.as_string()) return "string " + debug_quote(s->get());
  if (auto v = n.as_integer()) return "integer `" + std::to_string(v->get()) + "`";
  if (auto v = n.as_floating_point()) return "floating point `" + float_text(v->get()) + "`";
  if (auto v = n.as_boolean()) return std::string("boolean `") + (v->get() ? "true" : "false") + "`";
  if (n.is_array()) return "sequence";
  return "map";  // a table, or a date-time, which presents itself as one
}

std::string invalid_type(const toml::node& n, std::string_view expected) {
  return "invalid type: " + found_text(n) + ", expected " + std::string(expected);
}

// The value's type as named where a kind table holds something else than an
// empty table or array.
std::string_view scalar_type_name(const toml::node& n) {
  if (n.is_string()) return "string";
  if (n.is_integer()) return "integer";
  if (n.is_floating_point()) return "float";
  if (n.is_boolean()) return "boolean";
  return "datetime";
}

// --- positions -----------------------------------------------------------------

struct Span {
  uint32_t line = 0, column = 0;          // 1-based; line 0: unknown
  uint32_t end_line = 0, end_column = 0;  // exclusive end
  bool known() const { return line > 0 && column > 0; }
};

Span span_of(const toml::source_region& r) {
  return {r.begin.line, r.begin.column, r.end.line, r.end.column};
}

// Line `line` (1-based) of the text, without its line break.
std::string_view source_line(std::string_view text, uint32_t line) {
  size_t start = 0;
  for (uint32_t l = 1; l < line; ++l) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) return {};
    start = nl + 1;
  }
  size_t end = text.find('\n', start);
  std::string_view content = text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
  if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
  return content;
}

// kExcerptChars characters of the quoted line are shown around the error
// position; a longer line is cut.
constexpr std::string_view kEllipsis = "\u2026";

// Byte offset of character `chars` (counted as count_utf8_chars counts), so
// that a cut never falls inside a character.
size_t utf8_offset(std::string_view s, size_t chars) {
  size_t i = 0;
  for (size_t n = 0; n < chars && i < s.size(); ++n) decode_utf8(s, i);
  return i;
}

// "TOML parse error at line {}, column {}", the source line and a marker
// under the offending span, then the message. A line longer than
// kExcerptChars shows only a window around the column, with an ellipsis on
// each side that was cut; the marker stays under the same characters.
std::string with_excerpt(std::string_view text, const Span& at, const std::string& message) {
  std::string_view content = source_line(text, at.line);
  const std::string line_no = std::to_string(at.line);
  const std::string gutter(line_no.size() + 1, ' ');
  const size_t column = at.column - 1;  // 0-based, in characters
  const size_t line_chars = count_utf8_chars(content);

  // The window [first, last) of characters shown; the whole line when short.
  size_t first = 0, last = line_chars;
  if (line_chars > kExcerptChars) {
    first = column > kExcerptChars / 2 ? column - kExcerptChars / 2 : 0;
    last = std::min(line_chars, first + kExcerptChars);
    first = last - kExcerptChars;  // near the end, the window ends with the line
  }
  const bool cut_front = first > 0, cut_back = last < line_chars;
  const size_t first_byte = utf8_offset(content, first);
  const size_t last_byte = first_byte + utf8_offset(content.substr(first_byte), last - first);

  const size_t rest = last > column ? last - column : 0;
  size_t width = rest;
  if (at.end_line == at.line && at.end_column > at.column) width = std::min<size_t>(width, at.end_column - at.column);
  if (width == 0) width = 1;

  std::string out = "TOML parse error at line " + line_no + ", column " + std::to_string(at.column) + "\n";
  out += gutter + "|\n";
  out += line_no + " | ";
  if (cut_front) out += kEllipsis;
  out += content.substr(first_byte, last_byte - first_byte);
  if (cut_back) out += kEllipsis;
  out += '\n';
  out += gutter + "|";
  // The ellipsis is one character wide, like the characters it replaces.
  out.append(column - first + (cut_front ? 1 : 0) + 1, ' ');
  out.append(width, '^');
  out += '\n';
  out += message;
  return out;
}

// --- the schema reader ---------------------------------------------------------

using Entry = std::pair<const toml::key*, const toml::node*>;

// A table's entries in the order they were written. The parser keeps them
// sorted by name, and the first error must be the first one in the file.
std::vector<Entry> in_document_order(const toml::table& t) {
  std::vector<Entry> out;
  out.reserve(t.size());
  for (auto&& [k, v] : t) out.emplace_back(&k, &v);
  auto rank = [](const Entry& e) {
    const auto& b = e.first->source().begin;
    // Unknown positions sort last, keeping their name order.
    return std::pair<uint64_t, uint64_t>(b.line == 0 ? UINT64_MAX : b.line, b.column);
  };
  std::stable_sort(out.begin(), out.end(), [&](const Entry& a, const Entry& b) { return rank(a) < rank(b); });
  return out;
}

class SchemaReader {
 public:
  explicit SchemaReader(std::string_view text) : text_(text) {}

  bool read(const toml::table& root, DeadCodeConfig& out) {
    for (const auto& [key, value] : in_document_order(root)) {
      std::string_view name = key->str();
      if (name != "roots" && name != "root_attributes" && name != "allow" && name != "framework") {
        return fail_at_key(unknown_field(name, kTopFields), *key);
      }
      KeyScope scope(*this, *key);
      bool ok = name == "roots"             ? read_string_list(*value, out.roots)
                : name == "root_attributes" ? read_string_list(*value, out.root_attributes)
                : name == "allow"           ? read_allow_list(*value, out.allow)
                                            : read_rule_list(*value, out.framework);
      if (!ok) return false;
    }
    return true;
  }

  const std::string& message() const { return message_; }

 private:
  // The keys from the document root to the value being read, for errors
  // that have no position of their own.
  struct KeyScope {
    KeyScope(SchemaReader& r, const toml::key& k) : r_(r) { r_.keys_.push_back(&k); }
    ~KeyScope() { r_.keys_.pop_back(); }
    KeyScope(const KeyScope&) = delete;
    KeyScope& operator=(const KeyScope&) = delete;
    SchemaReader& r_;
  };

  bool fail(const std::string& message, Span at) {
    // Without a position of its own, the error borrows the nearest key's.
    for (auto it = keys_.rbegin(); !at.known() && it != keys_.rend(); ++it) at = span_of((*it)->source());
    if (at.known()) {
      message_ = with_excerpt(text_, at, message);
    } else {
      message_ = message;
      if (!keys_.empty()) {
        message_ += "\nin `";
        for (size_t i = 0; i < keys_.size(); ++i) {
          if (i > 0) message_ += '.';
          message_ += keys_[i]->str();
        }
        message_ += '`';
      }
    }
    return false;
  }
  bool fail_at(const std::string& message, const toml::node& n) { return fail(message, span_of(n.source())); }
  bool fail_at_key(const std::string& message, const toml::key& k) { return fail(message, span_of(k.source())); }

  bool read_string(const toml::node& n, std::string& out) {
    if (auto s = n.as_string()) {
      out = s->get();
      return true;
    }
    return fail_at(invalid_type(n, "a string"), n);
  }

  bool read_bool(const toml::node& n, bool& out) {
    if (auto b = n.as_boolean()) {
      out = b->get();
      return true;
    }
    return fail_at(invalid_type(n, "a boolean"), n);
  }

  bool read_string_list(const toml::node& n, std::vector<std::string>& out) {
    const toml::array* arr = n.as_array();
    if (arr == nullptr) return fail_at(invalid_type(n, "a sequence"), n);
    out.clear();
    out.reserve(arr->size());
    for (const toml::node& item : *arr) {
      std::string s;
      if (!read_string(item, s)) return false;
      out.push_back(std::move(s));
    }
    return true;
  }

  bool kind_from_name(std::string_view name, EntryKind& out, const Span& at) {
    if (auto k = entry_kind_from_text(name)) {
      out = *k;
      return true;
    }
    return fail("unknown variant `" + std::string(name) + "`, expected " + expected_names(kKindNames), at);
  }

  // A kind name, or a table holding exactly one key, the kind's name, over
  // an empty table or array.
  bool read_kind(const toml::node& n, EntryKind& out) {
    if (auto s = n.as_string()) return kind_from_name(s->get(), out, span_of(n.source()));
    const toml::table* t = n.as_table();
    if (t == nullptr) return fail_at("wanted string or table", n);
    if (t->empty()) return fail_at("wanted exactly 1 element, found 0 elements", n);
    if (t->size() > 1) return fail_at("wanted exactly 1 element, more than 1 element", n);
    // The iterator owns the pair it hands out: keep it alive while it is read.
    auto first = t->begin();
    const auto& [key, value] = *first;
    KeyScope scope(*this, key);
    if (!kind_from_name(key.str(), out, span_of(key.source()))) return false;
    if (auto inner = value.as_table()) {
      return inner->empty() || fail_at("expected empty table", value);
    }
    if (auto inner = value.as_array()) {
      return inner->empty() || fail_at("expected empty array", value);
    }
    return fail_at("expected table, found " + std::string(scalar_type_name(value)), value);
  }

  bool read_allow_list(const toml::node& n, std::vector<AllowEntry>& out) {
    const toml::array* arr = n.as_array();
    if (arr == nullptr) return fail_at(invalid_type(n, "a sequence"), n);
    out.clear();
    out.reserve(arr->size());
    for (const toml::node& item : *arr) {
      AllowEntry e;
      if (!read_allow_entry(item, e)) return false;
      out.push_back(std::move(e));
    }
    return true;
  }

  bool read_allow_entry(const toml::node& n, AllowEntry& out) {
    if (const toml::table* t = n.as_table()) {
      bool has_name = false;
      for (const auto& [key, value] : in_document_order(*t)) {
        std::string_view name = key->str();
        if (name != "name" && name != "reason") return fail_at_key(unknown_field(name, kAllowFields), *key);
        KeyScope scope(*this, *key);
        if (!read_string(*value, name == "name" ? out.name : out.reason)) return false;
        has_name = has_name || name == "name";
      }
      return has_name || fail_at(missing_field("name"), n);
    }
    if (const toml::array* a = n.as_array()) {
      if (a->empty()) return fail_at(invalid_length(0, kAllowStruct, kAllowFieldCount), n);
      if (!read_string((*a)[0], out.name)) return false;
      if (a->size() > 1 && !read_string((*a)[1], out.reason)) return false;
      return true;
    }
    if (is_datetime(n)) return fail_at(unknown_field(kDatetimeKey, kAllowFields), n);
    return fail_at(invalid_type(n, kAllowStruct), n);
  }

  bool read_rule_list(const toml::node& n, std::vector<FrameworkRule>& out) {
    const toml::array* arr = n.as_array();
    if (arr == nullptr) return fail_at(invalid_type(n, "a sequence"), n);
    out.clear();
    out.reserve(arr->size());
    for (const toml::node& item : *arr) {
      FrameworkRule r;
      if (!read_rule(item, r)) return false;
      out.push_back(std::move(r));
    }
    return true;
  }

  // Field `index` (0-based, declaration order) of a rule from node `n`.
  bool read_rule_field(size_t index, const toml::node& n, FrameworkRule& r) {
    switch (index) {
      case 0: return read_string(n, r.id);
      case 1: return read_string(n, r.language);
      case 2: return read_kind(n, r.kind);
      case 3: return read_string_list(n, r.detect);
      case 4: return read_string_list(n, r.detect_paths);
      case 5: return read_string_list(n, r.attributes);
      case 6: return read_string_list(n, r.registrars);
      case 7: return read_string_list(n, r.base_types);
      case 8: return read_string_list(n, r.methods);
      case 9: return read_bool(n, r.string_targets);
      case 10: return read_bool(n, r.node);
      case 11: return read_string_list(n, r.observer_types);
      case 12: return read_bool(n, r.handler_on_enclosing_owner);
      default: return true;
    }
  }

  static std::optional<size_t> rule_field_index(std::string_view name) {
    static constexpr std::string_view kFields[kRuleFieldCount] = {
        "id",         "language",   "kind",    "detect",         "detect_paths",
        "attributes", "registrars", "base_types", "methods",     "string_targets",
        "node",       "observer_types", "handler_on_enclosing_owner"};
    for (size_t i = 0; i < kRuleFieldCount; ++i) {
      if (kFields[i] == name) return i;
    }
    return std::nullopt;
  }

  bool read_rule(const toml::node& n, FrameworkRule& r) {
    if (const toml::table* t = n.as_table()) {
      bool has_id = false, has_language = false;
      for (const auto& [key, value] : in_document_order(*t)) {
        // Keys outside the rule are tolerated: rules written for a newer
        // version keep working.
        std::optional<size_t> index = rule_field_index(key->str());
        if (!index) continue;
        KeyScope scope(*this, *key);
        if (!read_rule_field(*index, *value, r)) return false;
        has_id = has_id || *index == 0;
        has_language = has_language || *index == 1;
      }
      if (!has_id) return fail_at(missing_field("id"), n);
      if (!has_language) return fail_at(missing_field("language"), n);
      return true;
    }
    if (const toml::array* a = n.as_array()) {
      for (size_t i = 0; i < kRuleFieldCount; ++i) {
        if (i >= a->size()) {
          if (i < 2) return fail_at(invalid_length(i, kRuleStruct, kRuleFieldCount), n);
          break;
        }
        if (!read_rule_field(i, (*a)[i], r)) return false;
      }
      return true;
    }
    // A date-time reads as a table whose one key no rule knows: the rule
    // then lacks its id.
    if (is_datetime(n)) return fail_at(missing_field("id"), n);
    return fail_at(invalid_type(n, kRuleStruct), n);
  }

  std::string_view text_;
  std::vector<const toml::key*> keys_;
  std::string message_;
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::optional<std::string> find_deadcode_config(std::string_view directory) {
  std::string dir(directory);
  for (;;) {
    std::string candidate = join_config_name(dir);
    if (is_regular_file(candidate)) return candidate;
    std::optional<std::string_view> parent = lexical_parent(dir);
    if (!parent) return std::nullopt;
    dir = std::string(*parent);
  }
}

std::optional<std::string> locate_deadcode_config(const std::vector<std::string>& paths,
                                                  const std::optional<std::string>& roots) {
  if (roots) return *roots;
  // Asked first so that a directory change during the search cannot move
  // the last try.
  std::optional<std::string> cwd = current_directory();
  for (const std::string& input : paths) {
    std::string dir;
    if (is_directory(input)) {
      dir = input;
    } else if (auto parent = lexical_parent(input)) {
      dir = std::string(*parent);
    }
    if (auto real = real_path(dir)) dir = std::move(*real);
    if (auto found = find_deadcode_config(dir)) return found;
  }
  if (cwd) return find_deadcode_config(*cwd);
  return std::nullopt;
}

Expected<DeadCodeConfig> parse_deadcode_config(std::string_view text) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    const toml::parse_error& err = parsed.error();
    Span at = span_of(err.source());
    std::string message(err.description());
    if (!at.known()) return Error(std::move(message));
    return Error(with_excerpt(text, at, message));
  }
  DeadCodeConfig config;
  SchemaReader reader(text);
  if (!reader.read(parsed.table(), config)) return Error(reader.message());
  return config;
}

Expected<DeadCodeConfig> load_deadcode_config(const std::string& path) {
  const std::string shown = shown_name(path);
  Expected<std::string> text = read_config_text(path);
  if (!text) return std::move(text.error()).context("reading " + shown);
  Expected<DeadCodeConfig> config = parse_deadcode_config(*text);
  if (!config) {
    return std::move(config.error()).context("parsing dead-code configuration").context("in " + shown);
  }
  return config;
}

Expected<LoadedConfig> read_deadcode_config(const std::vector<std::string>& paths,
                                            const std::optional<std::string>& roots) {
  LoadedConfig loaded;
  loaded.path = locate_deadcode_config(paths, roots);
  if (!loaded.path) return loaded;
  Expected<DeadCodeConfig> config = load_deadcode_config(*loaded.path);
  if (!config) return std::move(config.error());
  loaded.config = std::move(*config);
  return loaded;
}

StringSet fallback_registrar_set(const DeadCodeConfig& config) {
  StringSet out;
  for (const FrameworkRule& rule : config.framework) {
    for (const std::string& name : rule.registrars) add_fallback_registrar(out, name);
  }
  return out;
}

}  // namespace vux
