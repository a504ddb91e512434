/*
 * Walks a directory tree lazily, with an explicit stack of frames in place of recursion, and
 * applies ignore rules on the way. The first call of `next` or `reaches` runs `start`, which
 * gathers the rules of the directories above the root and enters the root. `enter` lists one
 * directory in full, loads its ignore files, links them to the parent's rules and pushes one
 * frame; `next` takes entries from the top frame, after any queued errors. `reaches` uses the same
 * `enter` but moves the frame from `stack_` into `probed_`, so a walker serves one use or the
 * other.
 */
#include "walk/dir_walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/file_read.h"

namespace vux {

namespace {

constexpr std::string_view kVuxIgnore = ".vuxignore";
constexpr std::string_view kIgnore = ".ignore";
constexpr std::string_view kGitIgnore = ".gitignore";
constexpr std::string_view kGitDir = ".git";
constexpr std::string_view kJjDir = ".jj";
// A ".git" file of a worktree or submodule, and a "commondir" file, hold one
// short path; anything longer is not one.
constexpr uint64_t kGitPointerFileLimit = 4096;

enum class ReadStatus { Ok, Absent, Failed };

// A missing file is no failure here: most directories hold no ignore file.
ReadStatus read_small_file(int dir_fd, const std::string& name, bool follow_link, uint64_t limit,
                           std::string& out, std::string& problem) {
  int err = 0;
  Expected<std::string> text = read_named_file(name, limit, {dir_fd, follow_link}, &err);
  if (text) {
    out = std::move(*text);
    return ReadStatus::Ok;
  }
  // ENOTDIR means a component of the path is no directory, so the file cannot be there either. Any
  // other error, such as EACCES, is a failure whose text goes to the caller in `problem`.
  if (err == ENOENT || err == ENOTDIR) return ReadStatus::Absent;
  problem = text.error().message();
  return ReadStatus::Failed;
}

std::string_view first_line_trimmed(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

std::string resolve_against(const std::string& base, std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  return join_path(base, path);
}

bool path_exists_nofollow(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

EntryType type_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::File;
  if (S_ISDIR(mode)) return EntryType::Dir;
  if (S_ISLNK(mode)) return EntryType::Symlink;
  return EntryType::Other;
}

}  // namespace

std::string join_path(std::string_view dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out += dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

DirWalker::DirWalker(std::string root, std::string canonical_root, const ExtraIgnore* extra)
    : root_(std::move(root)), canonical_root_(std::move(canonical_root)), extra_(extra) {}

bool is_ignore_file_name(std::string_view name) {
  return name == kVuxIgnore || name == kIgnore || name == kGitIgnore;
}

void DirWalker::report(std::optional<std::string> path, std::string message, bool ignore_file) {
  WalkerEvent event;
  event.error = WalkerError{std::move(path), std::move(message), ignore_file};
  pending_.push_back(std::move(event));
}

std::optional<IgnoreFile> DirWalker::load_ignore_file(int dir_fd, const std::string& name,
                                                      const std::string& shown_path) {
  return read_ignore_file(dir_fd, name, /*follow_link=*/false, shown_path);
}

// Reads and compiles one ignore file; problems become records of the walk.
std::optional<IgnoreFile> DirWalker::read_ignore_file(int dir_fd, const std::string& name,
                                                      bool follow_link, const std::string& shown_path) {
  std::string text, problem;
  switch (read_small_file(dir_fd, name, follow_link, kMaxIgnoreFileSize, text, problem)) {
    case ReadStatus::Absent:
      return std::nullopt;
    case ReadStatus::Failed:
      report(shown_path, "reading ignore file " + shown_path + ": " + problem, /*ignore_file=*/true);
      return std::nullopt;
    case ReadStatus::Ok:
      break;
  }
  std::vector<std::string> problems;
  IgnoreFile file = IgnoreFile::parse(text, &problems);
  // Malformed lines do not cost the file its good patterns: they are joined into one error event,
  // and the compiled rest is still returned.
  if (!problems.empty()) {
    std::string message = "malformed lines in ignore file " + shown_path + ": ";
    for (size_t i = 0; i < problems.size(); ++i) message += (i ? "; " : "") + problems[i];
    report(shown_path, std::move(message), /*ignore_file=*/true);
  }
  if (file.empty()) return std::nullopt;
  return file;
}

std::optional<IgnoreFile> DirWalker::load_exclude_file(const std::string& dir_abs) {
  // The git directory is ".git" itself, or for a worktree or submodule the
  // directory its ".git" file points to; a worktree keeps the exclude file
  // in the shared directory named by "commondir".
  std::string dot_git = join_path(dir_abs, kGitDir);
  struct stat st;
  if (::stat(dot_git.c_str(), &st) != 0) return std::nullopt;
  std::string git_dir;
  if (S_ISDIR(st.st_mode)) {
    git_dir = dot_git;
  } else if (S_ISREG(st.st_mode)) {
    std::string text, problem;
    if (read_small_file(AT_FDCWD, dot_git, true, kGitPointerFileLimit, text, problem) != ReadStatus::Ok)
      return std::nullopt;
    std::string_view line = first_line_trimmed(text);
    constexpr std::string_view kPrefix = "gitdir:";
    if (line.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    line.remove_prefix(kPrefix.size());
    // Trimmed again for the blank after the colon: "gitdir: ../g" leaves " ../g" and then "../g",
    // taken relative to `dir_abs`.
    line = first_line_trimmed(line);
    if (line.empty()) return std::nullopt;
    git_dir = resolve_against(dir_abs, line);
    std::string common_text;
    // Without a readable "commondir" `git_dir` stays as it is. With "../.." in it,
    // "/r/.git/worktrees/w" becomes "/r/.git/worktrees/w/../..", which is "/r/.git".
    if (read_small_file(AT_FDCWD, join_path(git_dir, "commondir"), true, kGitPointerFileLimit,
                        common_text, problem) == ReadStatus::Ok) {
      std::string_view common = first_line_trimmed(common_text);
      if (!common.empty()) git_dir = resolve_against(git_dir, common);
    }
  } else {
    return std::nullopt;
  }

  std::string path = join_path(git_dir, "info/exclude");
  return read_ignore_file(AT_FDCWD, path, /*follow_link=*/true, path);
}

void DirWalker::start() {
  // The root's parent directories contribute their ignore files too, and
  // decide whether the root lies inside a repository.
  std::shared_ptr<const IgnoreDir> rules;
  bool in_repo = false;
  std::vector<std::string> parents;
  // For "/a/b/c" this collects "/a/b" and "/a", stopping at the leading slash; "/" is added apart
  // because its substring would be empty. The reversal makes the order "/", "/a", "/a/b", so
  // `in_repo` carries downwards and a rules node can link to the one above it.
  for (size_t slash = canonical_root_.rfind('/'); slash != std::string::npos && slash > 0;
       slash = canonical_root_.rfind('/', slash - 1))
    parents.push_back(canonical_root_.substr(0, slash));
  if (canonical_root_.size() > 1 && canonical_root_.front() == '/') parents.push_back("/");
  std::reverse(parents.begin(), parents.end());

  for (const std::string& dir : parents) {
    bool repo_root = path_exists_nofollow(join_path(dir, kGitDir)) ||
                     path_exists_nofollow(join_path(dir, kJjDir));
    // Stays true for the directories below once a repository starts. With the outermost repository
    // at "/h/r", "/h/.gitignore" is not read but "/h/r/.gitignore" is.
    in_repo = in_repo || repo_root;
    IgnoreFiles files;
    auto load = [&](std::string_view name) {
      std::string path = join_path(dir, name);
      return load_ignore_file(AT_FDCWD, path, path);
    };
    files.vux = load(kVuxIgnore);
    files.ignore = load(kIgnore);
    if (in_repo) files.git = load(kGitIgnore);
    if (repo_root) files.exclude = load_exclude_file(dir);
    // A repository root gets a node even without ignore files, so that the chain records where the
    // repository begins.
    if (!files.empty() || repo_root)
      rules = std::make_shared<const IgnoreDir>(rules, dir, repo_root, std::move(files));
  }
  enter(root_, canonical_root_, rules, in_repo, /*is_root=*/true);
}

// Pushes exactly one frame when the directory can be opened for listing; otherwise it queues an
// error and pushes none. `reaches` tells the two apart by whether `stack_` is empty afterwards.
void DirWalker::enter(const std::string& walk_path, const std::string& abs_path,
                      std::shared_ptr<const IgnoreDir> parent_rules, bool parent_in_repo,
                      bool is_root) {
  // Below the root a directory that turned into a link since it was listed
  // is refused rather than followed.
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (is_root ? 0 : O_NOFOLLOW);
  int fd = ::open(walk_path.c_str(), flags);
  if (fd < 0) {
    report(walk_path, "listing directory " + walk_path + ": " + std::strerror(errno));
    return;
  }
  // On success the DIR owns `fd` and closedir closes it; only when fdopendir fails must it be
  // closed by hand.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    report(walk_path, "listing directory " + walk_path + ": " + std::strerror(errno));
    ::close(fd);
    return;
  }

  Frame frame{walk_path, abs_path, nullptr, false, {}, 0};
  bool has_vux = false, has_ignore = false, has_gitignore = false, has_git = false, repo_root = false;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. After
    // an error the entries read so far are kept and walked.
    errno = 0;
    dirent* ent = ::readdir(dir);
    if (!ent) {
      if (errno != 0)
        report(walk_path, "listing directory " + walk_path + ": " + std::strerror(errno));
      break;
    }
    std::string_view name = ent->d_name;
    if (name == "." || name == "..") continue;
    EntryType type = EntryType::Other;
    switch (ent->d_type) {
      case DT_REG: type = EntryType::File; break;
      case DT_DIR: type = EntryType::Dir; break;
      case DT_LNK: type = EntryType::Symlink; break;
      // Some file systems do not fill in d_type, so the entry itself is looked up. If that fails
      // too, it stays in the list as Other.
      case DT_UNKNOWN: {
        struct stat st;
        if (::fstatat(::dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
          type = type_of_mode(st.st_mode);
        break;
      }
      default: break;
    }
    // Names are only noted here: readdir gives no fixed order, so ".gitignore" may come before the
    // ".git" that decides whether it is read.
    if (name == kVuxIgnore) has_vux = true;
    else if (name == kIgnore) has_ignore = true;
    else if (name == kGitIgnore) has_gitignore = true;
    else if (name == kGitDir) has_git = repo_root = true;
    else if (name == kJjDir) repo_root = true;
    frame.entries.push_back({std::string(name), type});
  }
  // Sorting fixes the walk order, and `reaches` relies on it for its binary search.
  std::sort(frame.entries.begin(), frame.entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });

  frame.in_repo = parent_in_repo || repo_root;
  IgnoreFiles files;
  // `dfd` belongs to `dir`, so the files read through it must be loaded before closedir. Opening
  // only names seen in the listing spares failed opens in directories without ignore files.
  int dfd = ::dirfd(dir);
  if (has_vux) files.vux = load_ignore_file(dfd, std::string(kVuxIgnore), join_path(walk_path, kVuxIgnore));
  if (has_ignore) files.ignore = load_ignore_file(dfd, std::string(kIgnore), join_path(walk_path, kIgnore));
  if (has_gitignore && frame.in_repo)
    files.git = load_ignore_file(dfd, std::string(kGitIgnore), join_path(walk_path, kGitIgnore));
  ::closedir(dir);
  if (has_git) files.exclude = load_exclude_file(abs_path);

  // A directory that adds nothing shares its parent's chain, so the chain grows with the
  // directories that hold rules, not with the depth of the walk.
  if (files.empty() && !repo_root)
    frame.rules = std::move(parent_rules);
  else
    frame.rules = std::make_shared<const IgnoreDir>(std::move(parent_rules), abs_path, repo_root,
                                                    std::move(files));
  stack_.push_back(std::move(frame));
}

bool DirWalker::next(WalkerEvent& out) {
  if (!started_) {
    started_ = true;
    start();
  }
  for (;;) {
    // Errors go first: those queued while entering a directory come out right after the
    // directory's own entry and before its contents.
    if (!pending_.empty()) {
      out = std::move(pending_.front());
      pending_.pop_front();
      return true;
    }
    if (stack_.empty()) return false;
    Frame& frame = stack_.back();
    if (frame.next == frame.entries.size()) {
      stack_.pop_back();
      continue;
    }
    // The index moves on before `enter` can push, since `frame` may no longer be valid afterwards.
    const Entry& entry = frame.entries[frame.next++];
    out.error.reset();
    out.type = entry.type;
    out.path = join_path(frame.walk_path, entry.name);
    if (entry.type == EntryType::Symlink) return true;

    bool is_dir = entry.type == EntryType::Dir;
    std::string abs = join_path(frame.abs_path, entry.name);
    if (!left_out_.empty() && left_out_.contains(abs)) continue;
    if (match_ignore(frame.rules.get(), extra_, abs, is_dir) == IgnoreMatch::Ignore) continue;
    // The directory is listed now but its entry is returned first; the next call continues inside
    // it. If listing fails, the entry still comes out and the error follows.
    if (is_dir) {
      // `frame` dies with the push below.
      std::shared_ptr<const IgnoreDir> rules = frame.rules;
      bool in_repo = frame.in_repo;
      enter(out.path, abs, std::move(rules), in_repo, /*is_root=*/false);
    }
    return true;
  }
}

// `next` compares whole strings, so a path must be spelled as `join_path` builds it: "/r/a/" would
// not match "/r/a".
void DirWalker::leave_out(std::vector<std::string> absolute_paths) {
  left_out_.insert(std::make_move_iterator(absolute_paths.begin()), std::make_move_iterator(absolute_paths.end()));
}

bool DirWalker::reaches(std::string_view target) {
  if (!started_) {
    started_ = true;
    start();
    if (stack_.empty()) return false;  // the root could not be listed
    // Moving the root's frame out leaves `stack_` empty, so that after a later `enter` the only
    // frame there is the new one.
    probed_.emplace(canonical_root_, std::move(stack_.back()));
    stack_.clear();
  }
  pending_.clear();
  auto root = probed_.find(canonical_root_);
  if (root == probed_.end()) return false;
  // The target must be strictly longer than the root, which also keeps `rest` non-empty for the
  // `front` call below.
  if (target.size() <= canonical_root_.size() || target.substr(0, canonical_root_.size()) != canonical_root_)
    return false;
  std::string_view rest = target.substr(canonical_root_.size());
  if (canonical_root_ != "/" && rest.front() != '/') return false;  // "/a/bc" is not below "/a/b"
  const Frame* frame = &root->second;
  for (;;) {
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty()) return true;
    const size_t slash = rest.find('/');
    // One component per pass: with root "/r" and target "/r/a/b.c", `name` is "a" and `rest`
    // "/b.c", then "b.c" and nothing.
    const std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    auto entry = std::lower_bound(frame->entries.begin(), frame->entries.end(), name,
                                  [](const Entry& e, std::string_view n) { return e.name < n; });
    if (entry == frame->entries.end() || entry->name != name) return false;
    const bool is_dir = entry->type == EntryType::Dir;
    std::string abs = join_path(frame->abs_path, name);
    if (match_ignore(frame->rules.get(), extra_, abs, is_dir) == IgnoreMatch::Ignore) return false;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty()) return true;
    if (!is_dir) return false;
    auto found = probed_.find(abs);
    if (found == probed_.end()) {
      enter(join_path(frame->walk_path, name), abs, frame->rules, frame->in_repo, /*is_root=*/false);
      pending_.clear();
      if (stack_.empty()) return false;  // it could not be listed
      // Rehashing an unordered_map does not move its elements, so the `frame` pointer stays valid
      // as `probed_` grows.
      found = probed_.emplace(abs, std::move(stack_.back())).first;
      stack_.clear();
    }
    frame = &found->second;
  }
}

}  // namespace vux
