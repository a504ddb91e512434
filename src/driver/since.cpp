/*
 * Turns a git revision into the names of the callables whose lines have changed since.
 * changed_code_seeds asks git for the repository root, checks that the revision names a commit and
 * takes a diff with no context lines. parse_unified_diff reduces that diff to line ranges of the
 * new side, keyed by path under the root, and match_changed_ranges lays those ranges over the
 * graph's callables. The git runs must keep their order, since the later two start in the root
 * that the first one printed.
 */
#include "driver/since.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <unordered_map>

#include <fmt/format.h>

#include "core/facts.h"
#include "core/ids.h"
#include "driver/process.h"
#include "format/graph_reader.h"

namespace vux {

namespace {

// Context shared by the ways the root lookup can fail: git not starting, a non-zero exit, and
// output that is not UTF-8.
constexpr const char* kNeedsRepository =
    "`--since` requires a git repository \xE2\x80\x94 `git rev-parse --show-toplevel` failed";

// The offset of the first byte that does not start a valid UTF-8 sequence,
// or npos.
size_t first_invalid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length. Continuation bytes, 0xC0, 0xC1 and anything above 0xF4
    // cannot start a sequence and give 0. For "ab\xFF" the walk passes two single bytes and
    // returns 2.
    size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // A sequence cut off by the end of the text is reported at its lead byte, like one with wrong
    // continuation bytes.
    if (len == 0 || i + len > s.size() || !is_valid_utf8(s.substr(i, len))) return i;
    i += len;
  }
  return std::string_view::npos;
}

std::optional<Error> utf8_error(std::string_view s) {
  size_t at = first_invalid_utf8(s);
  if (at == std::string_view::npos) return std::nullopt;
  return Error(fmt::format("invalid utf-8 sequence from index {}", at));
}

// git's C-style quoting of a path ("\303\251", "\t", "\""), undone.
std::string unquote_c_style(std::string_view q) {
  std::string out;
  // Starts at 1 to skip the opening quote, so callers pass the text with its quotes on. The first
  // unescaped quote ends the name.
  for (size_t i = 1; i < q.size(); ++i) {
    char c = q[i];
    if (c == '"') break;
    // A backslash that is the very last byte has nothing to escape and is kept as it is.
    if (c != '\\' || i + 1 >= q.size()) {
      out.push_back(c);
      continue;
    }
    char e = q[++i];
    switch (e) {
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'v': out.push_back('\v'); break;
      default:
        if (e >= '0' && e <= '7') {
          unsigned value = 0;
          size_t k = 0;
          // Reads up to three octal digits as one byte: "\303" is 3*64 + 0*8 + 3 = 195, or 0xC3,
          // and a following "\251" adds 0xA9, which together are one UTF-8 character.
          while (k < 3 && i + k < q.size() && q[i + k] >= '0' && q[i + k] <= '7') {
            value = value * 8 + static_cast<unsigned>(q[i + k] - '0');
            ++k;
          }
          out.push_back(static_cast<char>(value & 0xFF));
          // `i` is on the first digit and the loop adds one more itself, so k - 1 lands just past
          // the last digit.
          i += k - 1;
        } else {
          // Covers the escaped quote and the escaped backslash, which stand for themselves.
          out.push_back(e);
        }
    }
  }
  return out;
}

// "+" or "-" hunk piece: one leading sign, then "first[,count]".
struct HunkSide {
  // Stays false until every number present has parsed; the other fields mean nothing before that.
  bool ok = false;
  uint32_t first = 0;
  uint32_t count = 1;
};

// Accepts decimal digits after an optional plus sign. `out` is written only on success, so a
// failed parse leaves the caller's default in place.
bool parse_u32(std::string_view t, uint32_t& out) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, which keeps `v` small enough that the next multiplication cannot
    // wrap 64 bits, however long the text is.
    if (v > UINT32_MAX) return false;
  }
  out = static_cast<uint32_t>(v);
  return true;
}

// Needs a non-empty piece, since the sign is dropped unseen. "+12,3" gives first 12 and count 3.
HunkSide parse_side(std::string_view piece) {
  HunkSide side;
  piece.remove_prefix(1);
  size_t comma = piece.find(',');
  std::string_view first = piece.substr(0, comma);
  if (!parse_u32(first, side.first)) return side;
  if (comma != std::string_view::npos && !parse_u32(piece.substr(comma + 1), side.count)) return side;
  side.ok = true;
  return side;
}

std::string join_top(const std::string& top, std::string_view rel) {
  if (top.empty()) return std::string(rel);
  // A root of "/" already ends in the separator, and adding another would give "//name".
  if (top.back() == '/') return top + std::string(rel);
  return top + "/" + std::string(rel);
}

// Resolves symbolic links so that two spellings of one file compare equal. A path that cannot be
// resolved, such as one that no longer exists, comes back unchanged.
std::string real_path_or(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf)) return buf;
  return path;
}

std::string trimmed_lossy(const std::string& bytes) { return std::string(trim_unicode(utf8_lossy(bytes))); }

}  // namespace

// The listed variables can point git at another repository, index or object store than the one
// found from the -C directory, so they are named for removal. Turning core.fsmonitor off keeps git
// from starting a monitor that the repository configures.
PreparedCommand git_command() {
  return PreparedCommand{{"git", "-c", "core.fsmonitor=false"},
                         {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY",
                          "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_COMMON_DIR", "GIT_NAMESPACE", "GIT_PREFIX"}};
}

// Orders by whole components rather than bytes: "a/b" sorts before "a.b" because "a" is less than
// "a.b", while a byte comparison would put '.' before '/'.
bool PathComponentLess::operator()(const std::string& a, const std::string& b) const {
  auto components = [](std::string_view s) {
    std::vector<std::string_view> parts;
    // The root counts as a component of its own, which keeps "/a" and "a" apart.
    if (!s.empty() && s[0] == '/') parts.push_back("/");
    size_t i = 0;
    while (i < s.size()) {
      size_t end = s.find('/', i);
      if (end == std::string_view::npos) end = s.size();
      // Empty components are dropped, so "a//b" and "a/b" have equal lists and are told apart by
      // the plain comparison at the end.
      if (end > i) parts.push_back(s.substr(i, end - i));
      i = end + 1;
    }
    return parts;
  };
  auto ca = components(a), cb = components(b);
  if (ca != cb) return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end());
  return a < b;  // spellings of one path stay apart
}

ChangedRanges parse_unified_diff(std::string_view diff, const std::string& top_level) {
  ChangedRanges changed;
  // The file that following hunks belong to. It is empty before the first "+++" line and after
  // "/dev/null", so hunks of a deleted file record nothing.
  std::optional<std::string> current;
  // Content lines still announced by the last hunk header; while any are
  // left, a line is content whatever it starts with.
  uint64_t old_left = 0, new_left = 0;
  size_t pos = 0;
  while (pos < diff.size()) {
    size_t nl = diff.find('\n', pos);
    std::string_view line = diff.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? diff.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    // With "@@ -3,0 +4,2 @@" two added lines are due. If one of them reads "++ x", it appears as
    // "+++ x" and would pass for a file header without this count.
    if (old_left > 0 || new_left > 0) {
      char c = line.empty() ? '\0' : line[0];
      if (c == '+' && new_left > 0) {
        --new_left;
        continue;
      }
      if (c == '-' && old_left > 0) {
        --old_left;
        continue;
      }
      if (c == ' ' && old_left > 0 && new_left > 0) {
        --old_left;
        --new_left;
        continue;
      }
      // The marker is no content line and uses up neither count. After the last counted line it
      // falls through to the checks below and matches none of them.
      if (c == '\\') continue;  // "\ No newline at end of file"
      // The hunk ended early: the counts were wrong, read the line afresh.
      old_left = new_left = 0;
    }

    if (line.starts_with("+++ ")) {
      std::string_view rest = trim_unicode(line.substr(4));
      if (rest == "/dev/null") {
        current.reset();
        continue;
      }
      std::string name = !rest.empty() && rest[0] == '"' ? unquote_c_style(rest) : std::string(rest);
      // The command line fixes the prefixes whatever the repository's
      // configuration says (mnemonic or no prefixes): the new side is "b/".
      std::string_view path = name;
      // Only one prefix is taken off: a file b/x in the repository is printed as "b/b/x" and
      // becomes "b/x".
      if (path.starts_with("b/")) path.remove_prefix(2);
      current = join_top(top_level, path);
      continue;
    }
    if (line.starts_with("@@")) {
      std::string_view body = line.substr(2);
      std::optional<HunkSide> plus, minus;
      size_t i = 0;
      // Splits the header at white space and stops at the first piece with a plus sign, so the
      // heading text after the second "@@" is never taken for a range.
      while (i < body.size()) {
        while (i < body.size() && is_white_space_char(static_cast<unsigned char>(body[i]))) ++i;
        size_t start = i;
        while (i < body.size() && !is_white_space_char(static_cast<unsigned char>(body[i]))) ++i;
        std::string_view piece = body.substr(start, i - start);
        if (piece.empty()) break;
        if (!plus && piece[0] == '+') plus = parse_side(piece);
        else if (!minus && !plus && piece[0] == '-') minus = parse_side(piece);
        if (plus) break;
      }
      // Set even when there is no current file, because the content of a deleted file has to be
      // skipped by count as well.
      old_left = minus && minus->ok ? minus->count : 0;
      new_left = plus && plus->ok ? plus->count : 0;
      // A new side of zero lines is a pure deletion, with no line left to match a callable
      // against. A file with nothing but such hunks gets no entry at all.
      if (!current || !plus || !plus->ok || plus->count == 0) continue;
      // Both ends are inclusive: first 12 and count 3 give 12 to 14. The sum is made in 64 bits
      // and capped, since two large 32-bit values would wrap.
      uint64_t last = uint64_t{plus->first} + plus->count - 1;
      changed[*current].emplace_back(plus->first, static_cast<uint32_t>(std::min<uint64_t>(last, UINT32_MAX)));
    }
  }
  return changed;
}

SinceSeeds match_changed_ranges(const Graph& graph, const ChangedRanges& changed) {
  SinceSeeds out;
  out.changed_files = changed.size();
  if (changed.empty()) return out;
  std::unordered_map<std::string, FileId> file_table;
  // Graph paths and diff paths both go through real_path_or, as the analysis may have reached a
  // file by a relative or linked path while the diff side is built from git's root.
  for (const auto& [id, file] : graph.files) file_table[real_path_or(file.path)] = id;
  // The pointers refer to nodes inside `graph`, which is not changed while they are in use.
  std::unordered_map<FileId, std::vector<const CallableNode*>, IdHash> by_file;
  for (const auto& [id, node] : graph.callables) by_file[node.file].push_back(&node);

  for (const auto& [path, ranges] : changed) {
    auto file = file_table.find(real_path_or(path));
    // The diff covers the whole repository, so a changed file may well lie outside the analysed
    // inputs.
    if (file == file_table.end()) {
      out.unmatched.insert(path);
      continue;
    }
    auto callables = by_file.find(file->second);
    if (callables == by_file.end()) {
      out.unmatched.insert(path);
      continue;
    }
    size_t before = out.seeds.size();
    for (const CallableNode* c : callables->second) {
      for (const auto& [first, last] : ranges) {
        if (c->start_line <= last && first <= c->end_line) {
          out.seeds.insert(c->qualified_name);
          break;
        }
      }
    }
    // A change outside every callable of the file, such as one to top-level statements, adds no
    // seed and is reported here.
    if (out.seeds.size() == before) out.unmatched.insert(path);
  }
  return out;
}

Expected<SinceSeeds> changed_code_seeds(const std::string& revision, const std::string& first_input,
                                        const Graph& graph,
                                        const std::optional<std::vector<std::string>>& environment) {
  // A NUL byte would end the argument early and git would see another
  // revision ("HEAD\0x" runs as "HEAD").
  if (revision.find('\0') != std::string::npos)
    return Error(fmt::format("the revision {} holds a NUL byte", quote_debug(excerpt(revision))))
        .context("resolving --since " + quote_debug(excerpt(revision)));
  // The revision is outside text of any length: messages show its start.
  const std::string shown = excerpt(revision);
  const std::string resolving = "resolving --since " + shown;
  // Puts the arguments after git's common options. An empty result means that the process did not
  // start, with the reason in start_error; a git that ran and failed shows in exit_status, so
  // callers check both.
  auto run = [&](std::vector<std::string> tail, std::string* start_error) {
    PreparedCommand cmd = git_command();
    cmd.argv.insert(cmd.argv.end(), tail.begin(), tail.end());
    return environment ? run_process_with_env(cmd.argv, *environment, cmd.drop_env, start_error)
                       : run_process(cmd.argv, cmd.drop_env, start_error);
  };

  std::string start_dir;
  struct stat st;
  // git needs a directory to start from. A file gives its parent, so "src/a.py" starts in "src"; a
  // bare "a.py" gives an empty path, which git's -C takes as the current directory; an empty input
  // gives ".".
  if (::stat(first_input.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    start_dir = first_input;
  } else {
    std::filesystem::path p(first_input);
    start_dir = p.has_parent_path() || p.has_filename() ? p.parent_path().string() : ".";
  }

  std::string start_error;
  auto top = run({"-C", start_dir, "rev-parse", "--show-toplevel"}, &start_error);
  if (!top)
    return Error(start_error).context("failed to invoke `git rev-parse`").context(kNeedsRepository).context(resolving);
  if (top->exit_status != 0) return Error(trimmed_lossy(top->err)).context(kNeedsRepository).context(resolving);
  if (auto bad = utf8_error(top->out))
    return std::move(*bad).context("`git rev-parse` output was not valid UTF-8").context(kNeedsRepository).context(resolving);
  // git ends the path with a newline, which would otherwise become part of every joined name.
  std::string top_level(trim_unicode(top->out));

  // Only a commit is diffed against: "--" or a path would otherwise compare
  // the working tree with the index and pass for an answer.
  auto commit = run({"-C", top_level, "rev-parse", "--verify", "--quiet", "--end-of-options", revision + "^{commit}"},
                    &start_error);
  if (!commit) return Error(start_error).context("failed to invoke `git rev-parse`").context(resolving);
  // --quiet keeps git from explaining itself here, so the message is written out instead of taken
  // from its error output.
  if (commit->exit_status != 0)
    return Error(fmt::format("{} does not name a commit (`git rev-parse --verify` found none)", quote_debug(shown)))
        .context(resolving);

  // The diff prefixes, colour and external diff are set here because the
  // repository's configuration can change each of them.
  auto diff = run({"-C", top_level, "diff", "--unified=0", "--no-color", "-M", "--no-ext-diff", "--no-textconv",
                   "--src-prefix=a/", "--dst-prefix=b/", "--end-of-options", revision},
                  &start_error);
  if (!diff) return Error(start_error).context("failed to invoke `git diff`").context(resolving);
  // Without --exit-code, git diff exits with 0 even when there are differences, so any other
  // status is a real failure. Given a single revision it compares with the working tree, which
  // makes uncommitted edits to tracked files count as changes.
  if (diff->exit_status != 0)
    return Error(fmt::format("`git diff {}` failed (exit {}): {}", shown, diff->exit_status,
                             trimmed_lossy(diff->err)))
        .context(resolving);
  // The output is read as bytes: content lines are only counted, and a path
  // that is not UTF-8 is kept as the walk keeps such a name.

  return match_changed_ranges(graph, parse_unified_diff(diff->out, top_level));
}

}  // namespace vux
