/*
 * Tries the tests in a fixed order and returns the first answer: the interpreter line, then the
 * whole file name, then the extension. YAML and JSON files are settled by their content alone, so
 * they never reach the extension lists of the plugins. An extension that matches as ".h" goes on
 * to header sniffing, which looks at the text first and at neighbouring files second. The helpers
 * share no state; each one that needs bytes opens the path itself, and a failed read counts as a
 * test that did not match.
 */
#include "lang/detect.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "core/facts.h"
#include "core/file_read.h"
#include "core/ids.h"
#include "core/path_name.h"

namespace vux {

namespace {

constexpr size_t kContentReadLen = 8192;
// Counts every line from the start of the text, blank and comment lines included.
constexpr size_t kSpecLineLimit = 64;
constexpr size_t kJsonMarkerWindow = 2048;

struct SpecMarker {
  std::string_view key;
  std::string_view plugin;
};
// No key is a prefix of another, which marker_of_line relies on. In the JSON window the order here
// decides when several keys occur, not their order in the text.
constexpr SpecMarker kSpecMarkers[] = {
    {"openapi", "openapi"},
    {"swagger", "openapi"},
    {"asyncapi", "asyncapi"},
};

// Must stay in byte order: include_names_cpp_header looks names up by binary search, which can
// miss an entry that is out of place.
constexpr std::string_view kCppStdHeaders[] = {
    "algorithm", "any", "array", "atomic", "barrier", "bit", "bitset", "cassert", "ccomplex",
    "cctype", "cerrno", "cfenv", "cfloat", "charconv", "chrono", "cinttypes", "ciso646", "climits",
    "clocale", "cmath", "codecvt", "compare", "complex", "concepts", "condition_variable",
    "coroutine", "csetjmp", "csignal", "cstdalign", "cstdarg", "cstdbool", "cstddef", "cstdint",
    "cstdio", "cstdlib", "cstring", "ctgmath", "ctime", "cuchar", "cwchar", "cwctype", "debugging",
    "deque", "exception", "execution", "expected", "filesystem", "flat_map", "flat_set", "format",
    "forward_list", "fstream", "functional", "future", "generator", "hazard_pointer",
    "initializer_list", "inplace_vector", "iomanip", "ios", "iosfwd", "iostream", "istream",
    "iterator", "latch", "limits", "linalg", "list", "locale", "map", "mdspan", "memory",
    "memory_resource", "mutex", "new", "numbers", "numeric", "optional", "ostream", "print",
    "queue", "random", "ranges", "ratio", "rcu", "regex", "scoped_allocator", "semaphore", "set",
    "shared_mutex", "source_location", "span", "spanstream", "sstream", "stack", "stacktrace",
    "stdexcept", "stdfloat", "stop_token", "streambuf", "string", "string_view", "strstream",
    "syncstream", "system_error", "text_encoding", "thread", "tuple", "type_traits", "typeindex",
    "typeinfo", "unordered_map", "unordered_set", "utility", "valarray", "variant", "vector",
    "version",
};

// Extensions of a C++ source or header beside a ".h" file that make it C++.
constexpr std::string_view kCppSiblingExtensions[] = {".cpp", ".cxx", ".hpp", ".hxx",
                                                      ".cc",  ".hh",  ".C"};

// ASCII only: the bytes of a multi-byte UTF-8 character count as non-identifier characters, so a
// word right beside one still ends there.
bool is_ident_char(char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// One read request of at most `limit` bytes from the start of the file.
// Non-blocking so that a pipe that replaced a file cannot stall a worker.
std::optional<std::string> read_prefix(std::string_view path, size_t limit) {
  // The copy supplies the terminating zero that a string_view does not promise. O_NOCTTY keeps a
  // terminal device from becoming the controlling terminal of the process.
  int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string buf(limit, '\0');
  ssize_t got;
  // Only an interrupted read is repeated. A short read is taken as it is, so the result may hold
  // fewer bytes than `limit` even when the file is longer.
  do {
    got = ::read(fd, buf.data(), limit);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got < 0) return std::nullopt;
  // Cuts off the zero bytes that were not overwritten. An empty file thus gives an empty string,
  // while nullopt means that the open or the read failed.
  buf.resize(static_cast<size_t>(got));
  return buf;
}

// "." followed by the bytes after the name's last dot; none without a dot,
// when the only dot leads the name, or when those bytes are not UTF-8.
std::optional<std::string> dotted_extension_of_name(std::string_view name) {
  // "a.tar.gz" gives ".gz", and ".profile" gives nothing because its only dot is at position 0.
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view ext = name.substr(dot + 1);
  if (!is_valid_utf8(ext)) return std::nullopt;
  return "." + std::string(ext);
}

// Splits at the same dot as dotted_extension_of_name: "foo.test.h" has the stem "foo.test", while
// a name without a dot, or with only a leading one, is its own stem.
std::string_view stem_of_name(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::optional<std::string> dotted_extension(std::string_view path) {
  auto name = final_name(path);
  if (!name) return std::nullopt;
  return dotted_extension_of_name(*name);
}

// The lexical parent: empty for a bare name, "/" for a file in the root.
std::string parent_directory(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  // Doubled slashes are dropped from the end of the parent too, so "src//a.h" gives "src". For
  // "/a.h" nothing is left, which stands for the root.
  std::string_view parent = path.substr(0, slash);
  while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return std::string("/");
  return std::string(parent);
}

// --- stage 1: interpreter line ---

std::optional<DetectedLanguage> detect_by_shebang(std::string_view path, const PluginRegistry& registry,
                                                  const std::string* known_head) {
  // A known head replaces the read even when it is empty; the size test below then ends this stage
  // without opening the file.
  auto head = known_head ? std::optional<std::string>(known_head->substr(0, kShebangReadLen))
                         : read_prefix(path, kShebangReadLen);
  if (!head || head->size() < 2 || (*head)[0] != '#' || (*head)[1] != '!') return std::nullopt;
  std::string_view line = *head;
  // The line is cut before the UTF-8 check, so invalid bytes further down do not matter. A first
  // line longer than the read is judged by the part that was read.
  size_t feed = line.find('\n');
  if (feed != std::string_view::npos) line = line.substr(0, feed);
  if (!is_valid_utf8(line)) return std::nullopt;
  // The interpreter may stand anywhere in the line, so a plugin listing "python" would match
  // "#!/usr/bin/env python3". When several would match, the earlier plugin in the registry wins,
  // whatever their places in the line.
  for (const auto& plugin : registry) {
    for (std::string_view interpreter : plugin->shebang_interpreters()) {
      if (line.find(interpreter) != std::string_view::npos)
        return DetectedLanguage{"shebang:" + std::string(interpreter), std::string(plugin->id())};
    }
  }
  return std::nullopt;
}

// --- file names ---

// Build files are known by their whole name (CMakeLists.txt, BUILD), which
// an extension cannot tell: "BUILD" has none, ".txt" says nothing.
std::optional<DetectedLanguage> detect_by_file_name(std::string_view path, const PluginRegistry& registry) {
  // The comparison is exact and case-sensitive, and only the last path component takes part.
  auto name = final_name(path);
  if (!name) return std::nullopt;
  for (const auto& plugin : registry)
    for (std::string_view candidate : plugin->spec().file_names)
      if (candidate == *name) return DetectedLanguage{"filename:" + std::string(candidate), std::string(plugin->id())};
  return std::nullopt;
}

// --- stage 3: interface documents ---

std::string_view drop_quotes(std::string_view s) {
  while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  return s;
}

// Accepts the key bare or quoted, as in YAML and JSON. For `"openapi": "3.0.0"` the leading quote
// goes, the key matches, the closing quote goes, and the colon confirms it. "openapi-version: 1"
// fails because a dash follows the key.
const SpecMarker* marker_of_line(std::string_view line) {
  std::string_view rest = drop_quotes(trim_unicode_start(line));
  for (const SpecMarker& marker : kSpecMarkers) {
    if (rest.substr(0, marker.key.size()) != marker.key) continue;
    std::string_view after = trim_unicode_start(drop_quotes(rest.substr(marker.key.size())));
    if (!after.empty() && after.front() == ':') return &marker;
    return nullptr;  // the keys share no prefix, so no other can match
  }
  return nullptr;
}

DetectedLanguage detect_spec_document(std::string_view path) {
  DetectedLanguage none{"none", std::nullopt};
  auto bytes = read_prefix(path, kContentReadLen);
  if (!bytes) return none;
  // The read may end in the middle of a character, so the bytes are converted to valid UTF-8
  // before any text function sees them.
  std::string text = utf8_lossy(*bytes);

  const SpecMarker* found = nullptr;
  size_t start = 0;
  // `start` may equal the text size after a final line feed; that round sees an empty line and
  // leaves by the break below.
  for (size_t n = 0; n < kSpecLineLimit && start <= text.size() && !found; ++n) {
    size_t feed = text.find('\n', start);
    size_t end = feed == std::string::npos ? text.size() : feed;
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    found = marker_of_line(line);
    if (feed == std::string::npos) break;
    start = feed + 1;
  }

  // A compact document such as {"openapi":"3.1.0"} has a brace before its key, so the line test
  // misses it. Text that opens with a brace therefore gets a second search for the quoted key
  // anywhere in the window, with no colon required.
  if (!found) {
    std::string_view body = trim_unicode_start(text);
    if (!body.empty() && body.front() == '{') {
      // Moves the cut back to the start of a character: if a two-byte character begins at byte
      // 2047, the byte at 2048 is a continuation byte and the cut becomes 2047. A cut at the end
      // of the text skips the loop, so no byte past the end is examined.
      size_t cut = std::min(text.size(), kJsonMarkerWindow);
      while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
      std::string_view window(text.data(), cut);
      for (const SpecMarker& marker : kSpecMarkers) {
        std::string quoted = "\"" + std::string(marker.key) + "\"";
        if (window.find(quoted) != std::string_view::npos) {
          found = &marker;
          break;
        }
      }
    }
  }
  if (!found) return none;
  return DetectedLanguage{"content:" + std::string(found->plugin), std::string(found->plugin)};
}

// --- stages 4 and 5: extension lists ---

const LanguagePlugin* plugin_for_extension(const PluginRegistry& registry, std::string_view ext) {
  // Extensions are compared exactly, leading dot included; detect_language takes care of letter
  // case by asking twice. The returned pointer is borrowed from the registry.
  for (const auto& plugin : registry)
    for (std::string_view candidate : plugin->extensions())
      if (candidate == ext) return plugin.get();
  return nullptr;
}

// --- header sniffing ---

// Drops "//" and "/* */" comments; a block comment leaves its line feeds so
// that the lines after it keep their places.
std::string strip_comments(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      size_t feed = s.find('\n', i);
      // Stops on the line feed rather than after it, so the next round copies it and the following
      // line stays separate.
      i = feed == std::string_view::npos ? s.size() : feed;
    } else if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t close = s.find("*/", i + 2);
      size_t end = close == std::string_view::npos ? s.size() : close;
      for (size_t k = i + 2; k < end; ++k)
        if (s[k] == '\n') out += '\n';
      i = close == std::string_view::npos ? s.size() : close + 2;
    } else {
      out += s[i++];
    }
  }
  return out;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// `s` starts with `word` and the word ends there (end of text or a
// non-identifier character follows).
bool starts_with_word(std::string_view s, std::string_view word) {
  return starts_with(s, word) && (s.size() == word.size() || !is_ident_char(s[word.size()]));
}

bool include_names_cpp_header(std::string_view line) {
  // 8 is the length of "#include". The caller has already matched that word, so the line is long
  // enough for substr, which throws when the start lies past the end.
  std::string_view rest = trim_unicode_start(line.substr(8));
  if (rest.empty() || rest.front() != '<') return false;
  size_t close = rest.find('>');
  if (close == std::string_view::npos) return false;
  std::string_view name = rest.substr(1, close - 1);
  // Covers names such as <bits/stdc++.h>, which the list does not hold.
  if (name.find("++") != std::string_view::npos) return true;
  // Only the part before the first slash is looked up, or the whole name without one. "vector" is
  // found, but "string.h" is not, since the match is exact and the C headers are not listed.
  std::string_view head = name.substr(0, name.find('/'));
  return std::binary_search(std::begin(kCppStdHeaders), std::end(kCppStdHeaders), head);
}

// Tells a base-class list from a scope operator: "Foo : ns::Bar" has a lone colon, "ns::Foo" has
// none.
bool has_single_colon(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != ':') continue;
    bool before = i > 0 && s[i - 1] == ':';
    bool after = i + 1 < s.size() && s[i + 1] == ':';
    if (!before && !after) return true;
  }
  return false;
}

// Unlike the other tests of line_looks_cpp, these accept a match anywhere in the line.
bool word_tests(std::string_view line) {
  return find_whole_word(line, "constexpr") || find_whole_word(line, "noexcept") ||
         line.find("::") != std::string_view::npos;
}

// Expects a trimmed, non-empty line without comments, since most patterns are compared with its
// very start.
bool line_looks_cpp(std::string_view line) {
  if (starts_with_word(line, "#include")) {
    if (include_names_cpp_header(line)) return true;
  }
  // Any other directive ends here, so a "::" inside a macro definition does not count as evidence.
  if (starts_with(line, "#")) return false;
  // None of the patterns below fits into three characters, and of the word tests only "::" does.
  size_t chars = count_utf8_chars(line);
  if (chars <= 3) return word_tests(line);

  // Declarations.
  if (line == "namespace" || starts_with(line, "namespace ")) return true;
  if (starts_with_word(line, "template") &&
      starts_with(trim_unicode_start(line.substr(8)), "<"))
    return true;
  // Only scoped enumerations count; a plain "enum Color" is valid C as well.
  if (starts_with(line, "enum") && line.size() > 4) {
    size_t i = 4;
    if (is_white_space_char(decode_utf8(line, i))) {
      std::string_view rest = trim_unicode_start(line.substr(4));
      if (starts_with_word(rest, "class") || starts_with_word(rest, "struct")) return true;
    }
  }
  // Classes marked final or with a base-class list.
  if (chars >= 6) {
    std::string_view rest;
    bool is_class = false;
    if (starts_with(line, "class ")) {
      rest = line.substr(6);
      is_class = true;
    } else if (starts_with(line, "struct ")) {
      rest = line.substr(7);
      is_class = true;
    }
    if (is_class) {
      // Looking only before the brace keeps bit-fields out: "struct Flags { unsigned a : 1; };"
      // leaves the head "Flags ", which has no colon, while "struct A : B {" keeps its colon and
      // counts.
      std::string_view head = rest.substr(0, rest.find('{'));
      if (find_whole_word(head, "final") || has_single_colon(head)) return true;
    }
  }
  // Access labels.
  for (std::string_view label : {"public", "private", "protected"}) {
    if (starts_with_word(line, label) &&
        starts_with(trim_unicode_start(line.substr(label.size())), ":"))
      return true;
  }
  if (starts_with(line, "using ")) return true;
  return word_tests(line);
}

bool content_looks_cpp(std::string_view path) {
  auto bytes = read_prefix(path, kContentReadLen);
  if (!bytes || bytes->empty()) return false;
  // Comments go first, because prose may contain "::" or begin a line with "using ". An empty file
  // has already given false, which leaves the decision to the sibling test.
  std::string text = strip_comments(utf8_lossy(*bytes));
  size_t start = 0;
  while (start <= text.size()) {
    size_t feed = text.find('\n', start);
    size_t end = feed == std::string::npos ? text.size() : feed;
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Trimming lets indented declarations and access labels match the tests that look at the start
    // of a line.
    line = trim_unicode(line);
    if (!line.empty() && line_looks_cpp(line)) return true;
    if (feed == std::string::npos) break;
    start = feed + 1;
  }
  return false;
}

bool entry_is_cpp_sibling(std::string_view entry, std::string_view stem) {
  if (stem_of_name(entry) != stem) return false;
  auto ext = dotted_extension_of_name(entry);
  if (!ext) return false;
  // The comparison keeps case, so ".C" counts as C++ while ".c" does not.
  return std::find(std::begin(kCppSiblingExtensions), std::end(kCppSiblingExtensions), *ext) !=
         std::end(kCppSiblingExtensions);
}

bool has_cpp_sibling(std::string_view path) {
  auto name = final_name(path);
  std::string parent = parent_directory(path);
  // A bare name has the empty path as its parent, which cannot be listed.
  if (!name || parent.empty()) return false;
  std::string_view stem = stem_of_name(*name);

  // Probe the few possible names first so that a header in a large directory
  // does not cost a listing; a hit is confirmed against the listing because a
  // case-insensitive file system would also find "x.c" for "x.C".
  std::string dir = parent == "/" ? parent : parent + "/";
  bool must_list = false;
  for (std::string_view ext : kCppSiblingExtensions) {
    // Only the return value matters, not the contents. lstat does not follow links, so a symbolic
    // link counts as present even if its target is missing.
    struct stat st;
    std::string probe = dir + std::string(stem) + std::string(ext);
    // Anything but a plain "not there" (a directory that can be listed but
    // not searched, say) leaves the question to the listing.
    if (::lstat(probe.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) {
      must_list = true;
      break;
    }
  }
  // Every probe said "not there", so the directory need not be opened.
  if (!must_list) return false;

  DIR* d = ::opendir(parent.c_str());
  // A directory that cannot be opened counts as having no sibling.
  if (!d) return false;
  bool found = false;
  while (dirent* entry = ::readdir(d)) {
    if (entry_is_cpp_sibling(entry->d_name, stem)) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace

bool find_whole_word(std::string_view text, std::string_view word) {
  // A rejected hit does not end the search: in "my_constexpr constexpr" the first hit has an
  // underscore before it, and the second one matches. Going on from pos + 1 also finds overlapping
  // occurrences.
  for (size_t pos = text.find(word); pos != std::string_view::npos; pos = text.find(word, pos + 1)) {
    bool before_ok = pos == 0 || !is_ident_char(text[pos - 1]);
    size_t after = pos + word.size();
    bool after_ok = after >= text.size() || !is_ident_char(text[after]);
    if (before_ok && after_ok) return true;
  }
  return false;
}

// The span refers to a constant array with static storage, so callers may keep it.
std::span<const std::string_view> cpp_std_headers() { return kCppStdHeaders; }

// The content test runs first since it needs one bounded read, while the sibling test may have to
// list a directory. C is the answer when neither finds evidence, including when the file is
// unreadable.
DetectedLanguage sniff_header_language(std::string_view path) {
  if (content_looks_cpp(path)) return {"header-content:cpp", std::string("cpp")};
  if (has_cpp_sibling(path)) return {"header-heuristic:cpp", std::string("cpp")};
  return {"header-heuristic:c", std::string("c")};
}

DetectedLanguage detect_language(std::string_view path, const PluginRegistry& registry,
                                 const std::string* head) {
  if (auto by_shebang = detect_by_shebang(path, registry, head)) return *by_shebang;
  if (auto by_name = detect_by_file_name(path, registry)) return *by_name;

  auto ext = dotted_extension(path);
  if (!ext) return {"none", std::nullopt};

  // These extensions return here whatever the registry lists, so a YAML or JSON file without a
  // marker ends as "none".
  std::string lowered = ascii_lowercase(*ext);
  if (lowered == ".yml" || lowered == ".yaml" || lowered == ".json") return detect_spec_document(path);

  // The spelling in the path goes first, so a plugin that lists ".C" can be told from one that
  // lists ".c". The lower-case form then catches names like "MAIN.PY", and `detected_via` reports
  // the form that matched.
  for (const std::string& candidate : {*ext, lowered}) {
    if (const LanguagePlugin* plugin = plugin_for_extension(registry, candidate)) {
      // Sniffing happens only if some plugin lists ".h", but its answer replaces that plugin's id.
      if (candidate == ".h") return sniff_header_language(path);
      return {"extension:" + candidate, std::string(plugin->id())};
    }
  }
  return {"none", std::nullopt};
}

}  // namespace vux
