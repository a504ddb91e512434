/*
 * Turns the fact enums into their text names and provides the Unicode-aware text helpers used on
 * names and source text. The helpers rest on two decoders: decode_utf8 is lenient, replaces a bad
 * byte with U+FFFD and always moves forward, while decode_strict reports a bad sequence so that
 * debug_quote can show the raw byte. Character tests answer ASCII directly and ask ICU for the
 * rest. The last functions pick names and call sites out of gathered facts.
 */
#include "core/facts.h"

#include <array>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "core/external.h"

namespace vux {

namespace {

// Indexed by the numeric value of CallableFactKind, as is kFactKindMap below, so position n of
// both tables must describe the same kind.
constexpr std::array<std::string_view, 12> kFactKindNames = {
    "FreeFunction", "InherentMethod", "TraitMethod",  "TraitDefaultMethod",
    "AsyncFunction", "Constructor",   "Destructor",   "NamedClosure",
    "NamedLambda",  "StaticMethod",   "ClassMethod",  "Property"};

constexpr std::array<CallableKind, 12> kFactKindMap = {
    CallableKind::Function,    CallableKind::Method,     CallableKind::Method,
    CallableKind::Method,      CallableKind::Function,   CallableKind::Constructor,
    CallableKind::Destructor,  CallableKind::Closure,    CallableKind::Closure,
    CallableKind::Method,      CallableKind::Method,     CallableKind::Property};

constexpr std::array<std::string_view, 31> kImportKindNames = {
    "import",          "from-import",  "import qualified", "include",          "include_lib", "system-include",
    "require",         "use",          "pub-use",          "package",          "alias",       "library",
    "source",          "load",         "open",             "module-use",       "using",       "using-static",
    "using-namespace", "using-module", "using-assembly",   "import-module",    "dot-source",  "find_package",
    "add_subdirectory", "crate-root",  "package-root",     "behaviour",        "include_once", "require_once",
    "export-from"};
// Stops the build when a kind is added without a name, provided ExportFrom stays the last
// enumerator. It checks the count only; the order has to be kept by hand. The asserts below work
// the same way.
static_assert(kImportKindNames.size() == static_cast<size_t>(ImportKind::ExportFrom) + 1);

constexpr std::array<std::string_view, 2> kExportKindNames = {"pub-use", "__all__"};
static_assert(kExportKindNames.size() == static_cast<size_t>(ExportKind::All) + 1);

constexpr std::array<std::string_view, 4> kScopedNameKindNames = {"alias", "value", "scope-call", "receiver"};
static_assert(kScopedNameKindNames.size() == static_cast<size_t>(ScopedName::Kind::Receiver) + 1);

constexpr std::array<std::string_view, 7> kParameterKindNames = {
    "positional", "variadic", "keyword-only", "keyword-variadic", "block", "receiver", "implicit"};
static_assert(kParameterKindNames.size() == static_cast<size_t>(ParameterKind::Implicit) + 1);

constexpr std::array<std::string_view, 8> kOwnerKindNames = {"none",   "unknown", "namespace", "class",
                                                             "interface", "object", "module", "function"};
static_assert(kOwnerKindNames.size() == static_cast<size_t>(OwnerKind::Function) + 1);

}  // namespace

// A value outside the enum gives an empty view instead of reading past the table; the other name
// functions do the same.
std::string_view parameter_kind_name(ParameterKind kind) {
  auto i = static_cast<size_t>(kind);
  return i < kParameterKindNames.size() ? kParameterKindNames[i] : std::string_view{};
}

std::string_view owner_kind_name(OwnerKind kind) {
  auto i = static_cast<size_t>(kind);
  return i < kOwnerKindNames.size() ? kOwnerKindNames[i] : std::string_view{};
}

std::string_view import_kind_name(ImportKind kind) {
  auto i = static_cast<size_t>(kind);
  return i < kImportKindNames.size() ? kImportKindNames[i] : std::string_view{};
}

std::string_view export_kind_name(ExportKind kind) {
  auto i = static_cast<size_t>(kind);
  return i < kExportKindNames.size() ? kExportKindNames[i] : std::string_view{};
}

std::string_view scoped_name_kind_name(ScopedName::Kind kind) {
  auto i = static_cast<size_t>(kind);
  return i < kScopedNameKindNames.size() ? kScopedNameKindNames[i] : std::string_view{};
}

std::string_view fact_kind_name(CallableFactKind kind) {
  auto i = static_cast<size_t>(kind);
  return i < kFactKindNames.size() ? kFactKindNames[i] : std::string_view{};
}

// A value outside the table counts as a plain function.
CallableKind callable_kind_of(CallableFactKind fact_kind) {
  auto i = static_cast<size_t>(fact_kind);
  return i < kFactKindMap.size() ? kFactKindMap[i] : CallableKind::Function;
}

// Needs i < s.size(). Moves i by at least one byte whatever it finds, so loops built on it end.
// For the euro sign, E2 82 AC, the lead gives 2, then (2 << 6) | 0x02 = 0x82, then (0x82 << 6) |
// 0x2C = 0x20AC.
char32_t decode_utf8(std::string_view s, size_t& i) {
  auto b = [&](size_t k) -> char32_t { return static_cast<unsigned char>(s[k]); };
  char32_t c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // The number of bytes after the lead. Bytes from 0x80 to 0xC1 cannot start a character and give
  // 0.
  size_t need = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : 0;
  // i + need is the index of the sequence's last byte, so a character cut off by the end of the
  // text is refused before its bytes are read.
  if (need == 0 || c > 0xF4 || i + need >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  // Keeps the payload bits of the lead: the mask is 0x1F, 0x0F or 0x07 for one, two or three
  // following bytes.
  char32_t cp = c & (0x3F >> need);
  for (size_t k = 1; k <= need; ++k) {
    char32_t cc = b(i + k);
    if ((cc & 0xC0) != 0x80) {
      // Steps over the lead only, so the byte that broke the sequence is decoded afresh and an
      // ASCII character there is not lost.
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += need + 1;
  return cp;
}

// Each byte that decode_utf8 rejects counts as one character.
size_t count_utf8_chars(std::string_view s) {
  size_t n = 0, i = 0;
  while (i < s.size()) {
    decode_utf8(s, i);
    ++n;
  }
  return n;
}

namespace {

// Decodes one well-formed UTF-8 character at `i`; returns its length, or 0
// when the bytes there are not a valid sequence (overlong forms, surrogates
// and values above U+10FFFF included).
size_t decode_strict(std::string_view s, size_t i, char32_t& out) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  size_t len;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    // The second byte's range rules out bad values before they are built: after E0 less than A0
    // would be overlong, after ED more than 9F a surrogate, after F0 less than 90 overlong, and
    // after F4 more than 8F above U+10FFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    unsigned char b = byte(i + k);
    if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Written only on success; after a return of 0 the caller's character is still unset.
  out = cp;
  return len;
}

// Characters a debug string shows as \u{..}: grapheme extenders (so a
// combining mark never attaches to the opening quote or an escape) and
// everything that is not printable, i.e. control, format, surrogate,
// private-use, unassigned and separator characters other than the space.
bool needs_unicode_escape(char32_t c) {
  // The plain space is itself a U_SPACE_SEPARATOR and would be escaped by the switch below.
  if (c == U' ') return false;
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    char32_t c;
    // `c` has a value only if len is not 0, so the failure branch must come before the switch.
    size_t len = decode_strict(text, i, c);
    if (len == 0) {
      // Bytes that are not UTF-8 (a path, say) keep their value visible.
      out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    switch (c) {
      case U'\0': out += "\\0"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case U'\\': out += "\\\\"; break;
      case U'"': out += "\\\""; break;
      default:
        if (needs_unicode_escape(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
        } else {
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

// Counts characters, not bytes, so the cut never splits a well-formed multi-byte character.
std::string excerpt(std::string_view s) {
  size_t i = 0;
  for (size_t n = 0; n < kExcerptChars && i < s.size(); ++n) decode_utf8(s, i);
  // Texts of up to kExcerptChars characters come back unchanged; the ellipsis appears only when
  // something was left out, and comes on top of the limit.
  if (i >= s.size()) return std::string(s);
  std::string out(s.substr(0, i));
  out += "\u2026";
  return out;
}

// Picks the length by the size of the value and spreads its bits, six to each following byte:
// 0x20AC gives E2 82 AC. The value is not checked, so surrogates and numbers above U+10FFFF must
// be kept out by the caller.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_upper_char(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

bool is_alphabetic_char(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_alphanumeric_char(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  auto t = u_charType(static_cast<UChar32>(c));
  // Takes in numbers that are not alphabetic, such as other scripts' digits and fractions like ½.
  // The underscore is not alphanumeric here.
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

bool is_white_space_char(char32_t c) {
  if (c < 0x80) return is_ascii_white_space(static_cast<unsigned char>(c));
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string_view trim_unicode_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // Texts are mostly ASCII: an ASCII byte is told apart without decoding.
    if (const auto b = static_cast<unsigned char>(s[i]); b < 0x80) {
      if (!is_ascii_white_space(b)) break;
      ++i;
      continue;
    }
    // Decodes with a copy of the position, so that i still points at the start of the first
    // character to keep.
    size_t j = i;
    if (!is_white_space_char(decode_utf8(s, j))) break;
    i = j;
  }
  return s.substr(i);
}

std::string collapse_white_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pending = false;
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    char32_t c = decode_utf8(s, i);
    if (is_white_space_char(c)) {
      // A run of white space is only remembered here and written as one space before the next
      // character. Leading white space is dropped because `out` is still empty, trailing because
      // nothing follows: "  a \n b " becomes "a b".
      pending = !out.empty();
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out.append(s.substr(start, i - start));
  }
  return out;
}

std::string_view trim_chars(std::string_view s, std::string_view set) {
  size_t b = s.find_first_not_of(set);
  // Text made up only of characters from `set`, or empty text, gives an empty view.
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(set);
  return s.substr(b, e - b + 1);
}

std::string_view trim_unicode_ends(std::string_view s) {
  s = trim_unicode_start(s);
  // White space in ASCII goes from the end first. If an ASCII byte is then
  // last, it ends the text: no multi-byte sequence takes in an ASCII byte.
  size_t n = s.size();
  while (n > 0 && is_ascii_white_space(static_cast<unsigned char>(s[n - 1]))) --n;
  if (n == 0 || static_cast<unsigned char>(s[n - 1]) < 0x80) return s.substr(0, n);
  // Otherwise walk forward remembering the end of the last non-space character.
  s = s.substr(0, n);
  // Decoding works only forwards, so the end cannot be searched from the back. White space inside
  // the text does no harm, as a later character moves `end` past it.
  size_t i = 0, end = 0;
  while (i < s.size()) {
    char32_t c = decode_utf8(s, i);
    if (!is_white_space_char(c)) end = i;
  }
  return s.substr(0, end);
}

std::string ascii_lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  // Changing ASCII case never changes the length, so texts of different size cannot match.
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Returns a view into `t` of the text between the first '<' and the ',' or '>' that ends the first
// argument at depth 1. In "Map<Vec<int>, String>" the inner brackets raise the depth to 2 and
// bring it back to 1, so the comma ends it and the result is "Vec<int>".
std::optional<std::string_view> first_generic_arg(std::string_view t) {
  size_t open = t.find('<');
  if (open == std::string_view::npos) return std::nullopt;
  int depth = 0;
  for (size_t i = open; i < t.size(); ++i) {
    char c = t[i];
    bool ends = false;
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      if (depth == 1) ends = true;
      else --depth;
    } else if (c == ',') {
      if (depth == 1) ends = true;
    }
    if (ends) {
      std::string_view inner = trim_unicode(t.substr(open + 1, i - open - 1));
      // "<>" and a blank first argument count as having no argument, as does a bracket that is
      // never closed.
      if (inner.empty()) return std::nullopt;
      return inner;
    }
  }
  return std::nullopt;
}

bool starts_upper_after_underscores(std::string_view name) {
  size_t i = 0;
  while (i < name.size() && name[i] == '_') ++i;
  // A name of underscores only, or an empty one, has no character left to decode.
  if (i == name.size()) return false;
  return is_upper_char(decode_utf8(name, i));
}

// The results are ascending indices into `calls`, so they hold only while that vector keeps its
// order.
std::vector<uint32_t> list_registrar_sites(const std::vector<CallSite>& calls) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < calls.size(); ++i)
    if (!calls[i].registrar.empty()) out.push_back(static_cast<uint32_t>(i));
  return out;
}

StringSet class_like_names(const std::vector<FileFacts>& files) {
  // Most names come again and again (every method adds its class name), so
  // each is looked up in a reused buffer and copied into a node only when
  // it is new.
  StringSet out;
  // Room for one name per callable is a guess that saves rehashing; the set may hold fewer names,
  // as repeats fall together, or more, as qualified names add pieces.
  size_t callables = 0;
  for (const auto& f : files) callables += f.callables.size();
  out.reserve(callables);
  std::string probe;
  for (const auto& file : files) {
    for_each_class_like_name(file, [&](std::string_view name) {
      probe.assign(name);
      if (!out.contains(probe)) out.insert(probe);
    });
  }
  return out;
}

}  // namespace vux
