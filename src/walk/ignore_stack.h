// The ignore rules in force for a directory: the ignore files of that
// directory and, through the parent link, of every directory above it.
//
// A node exists only for a directory that holds an ignore file or marks a
// repository root; the directories in between share their nearest
// ancestor's node, so the chain walked per entry stays short and nothing is
// copied per file.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "walk/gitignore.h"

namespace vux {

// Kinds of ignore file, strongest first.
enum class IgnoreKind : uint8_t { Vux, Ignore, Git, Exclude };

struct IgnoreFiles {
  std::optional<IgnoreFile> vux;      // ".vuxignore"
  std::optional<IgnoreFile> ignore;   // ".ignore"
  std::optional<IgnoreFile> git;      // ".gitignore", only inside a repository
  std::optional<IgnoreFile> exclude;  // the repository's "info/exclude", at its root

  bool empty() const { return !vux && !ignore && !git && !exclude; }
};

// The extra ignore file, whose patterns are relative to `base` (the current
// directory, ending with "/").
struct ExtraIgnore {
  IgnoreFile file;
  std::string base;
};

class IgnoreDir {
 public:
  // `dir` is the directory's absolute path; `repo_root` says it holds
  // ".git" or ".jj", which hides the git rules of every directory above.
  IgnoreDir(std::shared_ptr<const IgnoreDir> parent, std::string_view dir, bool repo_root,
            IgnoreFiles files);

  // Decides an absolute path below this node's directory. Per kind the
  // nearest file that speaks decides; the strongest kind that spoke wins.
  IgnoreMatch matched(std::string_view absolute_path, bool is_dir) const;

 private:
  std::shared_ptr<const IgnoreDir> parent_;
  size_t base_len_;  // bytes of "{dir}/" at the start of every path below
  bool repo_root_;
  IgnoreFiles files_;
};

// The whole decision for one entry: the directory chain (which may be null)
// and then the extra ignore file (which may be null) as the weakest source.
IgnoreMatch match_ignore(const IgnoreDir* dir, const ExtraIgnore* extra,
                         std::string_view absolute_path, bool is_dir);

}  // namespace vux
