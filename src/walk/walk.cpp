#include "walk/walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "core/file_read.h"
#include "core/ids.h"
#include "core/path_name.h"

namespace vux {

namespace {

constexpr size_t kSniffLen = 8192;
// Bytes per line at or above which a script or style file counts as minified.
constexpr size_t kMinifiedDensity = 2001;

Error os_error(int err, std::string context) {
  return Error(std::strerror(err)).context(std::move(context));
}

// Why a file's first bytes make it binary: text in a wider encoding, told
// by its byte-order mark (common for sources saved on Windows), or a NUL
// byte. None: the file is taken as text. The UTF-32 marks go first, as the
// little-endian one starts with the UTF-16 one.
std::optional<std::string_view> binary_cause(std::string_view head) {
  using namespace std::string_view_literals;
  if (head.starts_with("\xFF\xFE\0\0"sv) || head.starts_with("\0\0\xFE\xFF"sv)) return kBinaryUtf32;
  if (head.starts_with("\xFF\xFE"sv) || head.starts_with("\xFE\xFF"sv)) return kBinaryUtf16;
  if (head.find('\0') != std::string_view::npos) return kBinaryNul;
  return std::nullopt;
}

// The directories a walked file lies in below its input: what the built-in
// names are looked for in. A file is never rejected for its own name, and a
// tree the caller named is never rejected for where it lies: an input such
// as site-packages/flask or ~/build/app is what the caller wants analysed.
std::string_view directories_below_input(std::string_view path, std::string_view input) {
  if (path.starts_with(input)) {
    path.remove_prefix(input.size());
    while (path.starts_with('/')) path.remove_prefix(1);
  }
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// Compared component by component: "/a/bc" is not inside "/a/b".
bool is_within(std::string_view path, std::string_view root) {
  if (root == "/") return !path.empty() && path.front() == '/';
  if (path.substr(0, root.size()) != root) return false;
  return path.size() == root.size() || path[root.size()] == '/';
}

std::optional<std::string> canonicalize(const std::string& path, int& err) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) {
    err = errno;
    return std::nullopt;
  }
  return std::string(resolved.get());
}

// The extra ignore file, read once. The caller named it, so a file that
// cannot be read fails the walk, and so does a current directory that
// cannot be found (its patterns are relative to it): passing over either
// would analyse what the caller meant to leave out. Its malformed lines are
// still passed over.
Expected<std::optional<ExtraIgnore>> load_extra_ignore(const std::optional<std::string>& path) {
  if (!path) return std::optional<ExtraIgnore>();
  Expected<std::string> text = read_named_file(*path, kMaxIgnoreFileSize);
  if (!text) return std::move(text).error().context("reading ignore file " + *path);
  char cwd_buf[PATH_MAX];
  if (!::getcwd(cwd_buf, sizeof cwd_buf))
    return os_error(errno, "finding the current directory").context("reading ignore file " + *path);
  ExtraIgnore extra{IgnoreFile::parse(*text), cwd_buf};
  if (extra.base.empty() || extra.base.back() != '/') extra.base += '/';
  return std::optional<ExtraIgnore>(std::move(extra));
}

// The innermost line of an error: the system's own words.
std::string cause_of(const Error& error) { return error.chain().empty() ? error.message() : error.chain().front(); }

// What one walk has named already, across its inputs.
struct Named {
  // Ignore files that could not be used, by path: every input below the
  // same directory reads its ignore files again, and an ignore file is also
  // an entry of its directory, which the walk tries to read as a source.
  std::unordered_set<std::string> ignore_files;

  void ignore_problem(const std::optional<std::string>& path, std::string message, WalkOutput& out) {
    if (path && !ignore_files.insert(*path).second) return;
    out.ignore_problems.push_back(std::move(message));
  }
};

// A pipe, socket or device: reading it could block or never end, so it is
// not read, but it is named, under a cause of its own.
SkippedFile not_regular(const std::string& path, mode_t mode) {
  return {SkipReason::with_text(SkipReason::Kind::NotRegularFile, not_a_regular_file(mode)), path};
}

Status filter_and_record(const std::string& path, const WalkOptions& options, const WalkedFileSink& sink,
                         Named& named, WalkOutput& out) {
  // A file can vanish, turn into a directory or lose its permissions between
  // its listing and these reads (another process is at work in the tree):
  // that costs the file, recorded with the reason, not the run. An ignore
  // file is no source: one that cannot be read is named as an ignore file
  // (once, whether or not the walker needed its rules), and not counted.
  auto unreadable = [&](const Error& error) {
    if (is_ignore_file_name(final_name(path).value_or(std::string_view())))
      named.ignore_problem(path, "reading ignore file " + path + ": " + cause_of(error), out);
    else
      out.skipped.push_back({SkipReason::with_text(SkipReason::Kind::ParseError, error.message()), path});
    return ok();
  };
  // An ignore file too large to be read for its rules is no source file
  // either: it is named as the ignore file it is, not counted as too large.
  if (is_ignore_file_name(final_name(path).value_or(std::string_view()))) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) > kMaxIgnoreFileSize) {
      named.ignore_problem(path, "reading ignore file " + path + ": " + larger_than(kMaxIgnoreFileSize), out);
      return ok();
    }
  }
  std::string head;
  auto verdict = filter_file(path, options, &head);
  if (!verdict) return unreadable(verdict.error());
  if (*verdict) {
    out.skipped.push_back({std::move(**verdict), path});
    return ok();
  }
  if (auto status = record_walked_file(path, out); !status) return unreadable(status.error());
  out.files.back().head = std::move(head);
  if (sink) sink(out.files.back());
  return ok();
}

Status walk_tree_with(const std::string& input, const std::string& canonical,
                      const WalkOptions& options, const ExtraIgnore* extra, const WalkedFileSink& sink,
                      Named& named, WalkOutput& out, const std::vector<std::string>& apart = {}) {
  struct stat st;
  if (::stat(input.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    // A file named as an input is taken as it is: no ignore file, hidden
    // entry rule, built-in directory name or link test applies. A pipe,
    // socket or device is named as it would be in a tree, without being read.
    if (S_ISREG(st.st_mode)) return filter_and_record(input, options, sink, named, out);
    out.skipped.push_back(not_regular(input, st.st_mode));
    return ok();
  }

  DirWalker walker(input, canonical, extra);
  walker.leave_out(apart);
  WalkerEvent event;
  while (walker.next(event)) {
    if (options.stop && options.stop->load(std::memory_order_relaxed)) break;
    if (event.error && event.error->ignore_file) {
      named.ignore_problem(event.error->path, std::move(event.error->message), out);
      continue;
    }
    if (event.error) {
      std::string path = walk_error_path(*event.error).value_or(input);
      out.skipped.push_back(
          {SkipReason::with_text(SkipReason::Kind::ParseError, event.error->message), std::move(path)});
      continue;
    }
    const std::string& path = event.path;
    const bool ignore_file = is_ignore_file_name(final_name(path).value_or(std::string_view()));
    if (event.type == EntryType::Dir && ignore_file) {
      // Its files are files of the tree; it holds no rules.
      named.ignore_problem(path, "reading ignore file " + path + ": " + not_a_regular_file(S_IFDIR), out);
      continue;
    }
    if (event.type != EntryType::File && event.type != EntryType::Other) continue;
    if (auto builtin = is_builtin_skipped_dir(directories_below_input(path, input))) {
      out.skipped.push_back({std::move(*builtin), path});
      continue;
    }
    if (event.type == EntryType::Other) {
      struct stat own;
      const bool known = ::lstat(path.c_str(), &own) == 0;
      if (known && ignore_file)
        // An ignore file that is a pipe, socket or device is no source file;
        // it is named once, whether or not the walker needed its rules.
        named.ignore_problem(path, "reading ignore file " + path + ": " + not_a_regular_file(own.st_mode), out);
      else if (known)
        out.skipped.push_back(not_regular(path, own.st_mode));
      else
        out.skipped.push_back(
            {SkipReason::with_text(SkipReason::Kind::ParseError, os_error(errno, "stat " + path).message()), path});
      continue;
    }
    // The walker lists links as links; this catches an entry that became a
    // link after it was listed.
    struct stat lst;
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
      int err = 0;
      auto target = canonicalize(path, err);
      if (!target) {
        out.skipped.push_back(
            {SkipReason::with_text(SkipReason::Kind::ParseError,
                                   os_error(err, "resolving link " + path).message()),
             path});
        continue;
      }
      if (!is_within(*target, canonical)) {
        out.skipped.push_back({SkipReason::of(SkipReason::Kind::SymlinkOutsideRoot), path});
        continue;
      }
    }
    if (auto status = filter_and_record(path, options, sink, named, out); !status) return status;
  }
  return ok();
}

}  // namespace

std::optional<SkipReason> is_builtin_skipped_dir(std::string_view path) {
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view name = path.substr(i, j - i);
    for (std::string_view builtin : kBuiltinSkippedDirs)
      if (name == builtin) return SkipReason::with_text(SkipReason::Kind::Builtin, std::string(name));
    i = j + 1;
  }
  return std::nullopt;
}

Expected<std::optional<SkipReason>> filter_file(const std::string& path, const WalkOptions& options,
                                                std::string* head_out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return os_error(errno, "stat " + path);
  if (options.max_file_size && static_cast<uint64_t>(st.st_size) > *options.max_file_size)
    return std::optional<SkipReason>(SkipReason::of(SkipReason::Kind::TooLarge));

  bool minified_candidate = false;
  if (options.skip_minified) {
    std::string_view name = final_name(path).value_or(std::string_view());
    size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
      std::string_view ext = name.substr(dot + 1);
      if (ext == "js" || ext == "mjs" || ext == "cjs" || ext == "css") {
        minified_candidate = true;
        std::string suffix = ".min." + std::string(ext);
        if (is_valid_utf8(name) && name.size() >= suffix.size() &&
            name.substr(name.size() - suffix.size()) == suffix)
          return std::optional<SkipReason>(SkipReason::of(SkipReason::Kind::Minified));
      }
    }
  }

  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return os_error(errno, "open " + path);
  char buf[kSniffLen];
  ssize_t got;
  do {
    got = ::read(fd, buf, sizeof buf);
  } while (got < 0 && errno == EINTR);
  int read_err = errno;
  ::close(fd);
  if (got < 0) return os_error(read_err, "read " + path);

  std::string_view head(buf, static_cast<size_t>(got));
  if (head_out) *head_out = head.starts_with("#!") ? std::string(head.substr(0, kShebangReadLen)) : std::string();
  if (std::optional<std::string_view> cause = binary_cause(head))
    return std::optional<SkipReason>(SkipReason::with_text(SkipReason::Kind::Binary, std::string(*cause)));
  if (minified_candidate && !head.empty()) {
    size_t feeds = 0;
    for (char c : head) feeds += c == '\n';
    if (head.size() / (feeds == 0 ? 1 : feeds) >= kMinifiedDensity)
      return std::optional<SkipReason>(SkipReason::of(SkipReason::Kind::Minified));
  }
  return std::optional<SkipReason>();
}

Status record_walked_file(const std::string& path, WalkOutput& out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return os_error(errno, "stat " + path);
  out.files.push_back({path, static_cast<uint64_t>(st.st_size), std::nullopt});
  return ok();
}

std::optional<std::string> walk_error_path(const WalkerError& error) { return error.path; }

Status walk_tree(const std::string& input, const std::string& canonical, const WalkOptions& options,
                 WalkOutput& out) {
  auto extra = load_extra_ignore(options.ignore_file);
  if (!extra) return std::move(extra).error();
  Named named;
  return walk_tree_with(input, canonical, options, *extra ? &**extra : nullptr, {}, named, out);
}

std::vector<std::string> WalkPlan::paths() const {
  std::vector<std::string> out;
  out.reserve(inputs.size());
  for (const PlannedInput& input : inputs) out.push_back(input.path);
  return out;
}

namespace {

// The directory part of `path` (up to its last "/"), or "" for a lone name.
std::string_view parent_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// Whether the walk of the directory input whose real path is `outer`
// reaches `inner` (a real path below it): no built-in directory name lies
// between them, and the walker's own rules let it through. `probe` is a
// walker of the outer input.
bool outer_walk_reaches(std::string_view outer, std::string_view inner, bool inner_is_dir, DirWalker& probe) {
  std::string_view below = inner.substr(outer.size());
  while (!below.empty() && below.front() == '/') below.remove_prefix(1);
  // A file is never rejected for its own name; a directory's files are.
  if (!inner_is_dir) below = parent_of(below);
  if (is_builtin_skipped_dir(below)) return false;
  return probe.reaches(inner);
}

}  // namespace

Expected<WalkPlan> plan_walk(const WalkOptions& options) {
  WalkPlan plan;
  std::vector<std::string> canonical;
  canonical.reserve(options.paths.size());
  for (const std::string& input : options.paths) {
    int err = 0;
    auto resolved = canonicalize(input, err);
    if (!resolved) return os_error(err, "canonicalizing input path " + input);
    canonical.push_back(std::move(*resolved));
  }
  auto extra = load_extra_ignore(options.ignore_file);
  if (!extra) return std::move(extra).error();
  plan.extra = std::move(*extra);

  // Outer inputs are settled before the inputs inside them: by the length
  // of the real path, ties in the caller's order. Each input looks up the
  // directories above it among the directory inputs that stay, so the plan
  // costs the depth of each path, not a pass over every other input.
  const size_t n = options.paths.size();
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return canonical[a].size() < canonical[b].size(); });
  std::vector<bool> kept(n, false);
  std::unordered_set<std::string_view> seen;
  std::unordered_map<std::string_view, size_t> kept_dirs;  // real path -> input index
  std::vector<std::vector<std::string>> apart(n);
  std::unordered_map<size_t, std::unique_ptr<DirWalker>> probes;
  const ExtraIgnore* extra_rules = plan.extra ? &*plan.extra : nullptr;
  for (size_t i : order) {
    const std::string& real = canonical[i];
    if (!seen.insert(real).second) continue;  // the same path again
    struct stat st;
    const bool is_dir = ::stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    std::optional<size_t> outer;
    for (std::string_view up = parent_of(real); !up.empty(); up = up == "/" ? std::string_view() : parent_of(up)) {
      if (auto it = kept_dirs.find(up); it != kept_dirs.end()) {
        outer = it->second;
        break;
      }
    }
    if (outer) {
      auto& probe = probes[*outer];
      if (!probe) probe = std::make_unique<DirWalker>(options.paths[*outer], canonical[*outer], extra_rules);
      if (outer_walk_reaches(canonical[*outer], real, is_dir, *probe)) continue;
      apart[*outer].push_back(real);
    }
    kept[i] = true;
    if (is_dir) kept_dirs.emplace(real, i);
  }
  for (size_t i = 0; i < n; ++i)
    if (kept[i]) plan.inputs.push_back({options.paths[i], canonical[i], std::move(apart[i])});
  return plan;
}

Expected<WalkOutput> walk_planned(const WalkPlan& plan, const WalkOptions& options, const WalkedFileSink& sink) {
  WalkOutput out;
  Named named;
  const ExtraIgnore* extra = plan.extra ? &*plan.extra : nullptr;
  for (const PlannedInput& input : plan.inputs) {
    if (auto status = walk_tree_with(input.path, input.canonical, options, extra, sink, named, out, input.apart);
        !status)
      return std::move(status).error();
  }
  return out;
}

Expected<WalkOutput> walk_inputs(const WalkOptions& options, const WalkedFileSink& sink) {
  auto plan = plan_walk(options);
  if (!plan) return std::move(plan).error();
  return walk_planned(*plan, options, sink);
}

}  // namespace vux
