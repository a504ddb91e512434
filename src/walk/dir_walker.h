// The directory walker: one root, depth first, each directory's entries in
// ascending byte order of their names, ignore files honoured.
//
// Links below the root are reported as links and never followed (a root
// that is itself a link is followed), so the walk can neither leave the
// tree nor loop. Hidden entries are walked. Problems that do not stop the
// walk (a directory that cannot be listed, an ignore file that cannot be
// read or holds malformed lines) come out as error events in place of
// entries.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/file_read.h"
#include "walk/ignore_stack.h"

namespace vux {

// Ignore files larger than this are not used (and reported).
inline constexpr uint64_t kMaxIgnoreFileSize = kMaxNamedFileSize;

enum class EntryType : uint8_t { File, Dir, Symlink, Other };

struct WalkerError {
  std::optional<std::string> path;  // what the problem concerns, when known
  std::string message;
  bool ignore_file = false;  // an ignore file that could not be used
};

// ".vuxignore", ".ignore" or ".gitignore".
bool is_ignore_file_name(std::string_view name);

struct WalkerEvent {
  std::optional<WalkerError> error;  // set: this event is an error, not an entry
  std::string path;                  // the entry as walked: the root, then names
  EntryType type = EntryType::Other;  // the entry's own type (links not followed)
};

class DirWalker {
 public:
  // `root` as the caller wrote it; `canonical_root` its realpath, which
  // places the root among its parent directories for their ignore files.
  // `extra` may be null; it must outlive the walker.
  DirWalker(std::string root, std::string canonical_root, const ExtraIgnore* extra);
  DirWalker(const DirWalker&) = delete;
  DirWalker& operator=(const DirWalker&) = delete;

  // The next entry or error in walk order; false once the walk is done.
  // Ignored entries are not reported and ignored directories not entered.
  bool next(WalkerEvent& out);

  // Leaves these absolute paths (below the canonical root, no link in them)
  // out of the walk: a directory is not entered, a file not reported. Set
  // before the first `next`.
  void leave_out(std::vector<std::string> absolute_paths);

  // Whether the walk would reach `target`, an absolute path below the
  // canonical root with no link in it: every directory on the way can be
  // listed and no ignore rule leaves out it or a directory above it. Only
  // the directories on the way are listed, each once however many targets
  // are asked about; what goes wrong on the way is not reported (the walk
  // itself reports it). A walker that answers this is not used to walk.
  bool reaches(std::string_view target);

 private:
  struct Entry {
    std::string name;
    EntryType type;
  };
  struct Frame {
    std::string walk_path;
    std::string abs_path;
    std::shared_ptr<const IgnoreDir> rules;
    bool in_repo;
    std::vector<Entry> entries;
    size_t next = 0;
  };

  void start();
  void enter(const std::string& walk_path, const std::string& abs_path,
             std::shared_ptr<const IgnoreDir> parent_rules, bool parent_in_repo, bool is_root);
  std::optional<IgnoreFile> read_ignore_file(int dir_fd, const std::string& name, bool follow_link,
                                            const std::string& shown_path);
  std::optional<IgnoreFile> load_ignore_file(int dir_fd, const std::string& name,
                                             const std::string& shown_path);
  std::optional<IgnoreFile> load_exclude_file(const std::string& dir_abs);
  void report(std::optional<std::string> path, std::string message, bool ignore_file = false);

  std::string root_;
  std::string canonical_root_;
  const ExtraIgnore* extra_;
  bool started_ = false;
  std::vector<Frame> stack_;
  std::deque<WalkerEvent> pending_;
  std::unordered_set<std::string> left_out_;
  // The directories `reaches` has listed, by absolute path.
  std::unordered_map<std::string, Frame> probed_;
};

// Joins a directory path and an entry name with one "/".
std::string join_path(std::string_view dir, std::string_view name);

}  // namespace vux
