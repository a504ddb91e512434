#include "walk/ignore_stack.h"

#include <utility>

namespace vux {

IgnoreDir::IgnoreDir(std::shared_ptr<const IgnoreDir> parent, std::string_view dir, bool repo_root,
                     IgnoreFiles files)
    : parent_(std::move(parent)),
      base_len_(dir.size() + (dir.empty() || dir.back() != '/' ? 1 : 0)),
      repo_root_(repo_root),
      files_(std::move(files)) {}

IgnoreMatch IgnoreDir::matched(std::string_view absolute_path, bool is_dir) const {
  IgnoreMatch vux = IgnoreMatch::None, ignore = IgnoreMatch::None, git = IgnoreMatch::None,
              exclude = IgnoreMatch::None;
  auto consult = [&](IgnoreMatch& slot, const std::optional<IgnoreFile>& file, std::string_view rel) {
    if (slot == IgnoreMatch::None && file) slot = file->matched(rel, is_dir);
  };
  // Git's own rules stop at the nearest repository root: files above it
  // belong to another tree (or to none).
  bool past_repo_root = false;
  for (const IgnoreDir* node = this; node; node = node->parent_.get()) {
    if (absolute_path.size() <= node->base_len_) continue;
    std::string_view rel = absolute_path.substr(node->base_len_);
    consult(vux, node->files_.vux, rel);
    if (vux != IgnoreMatch::None) return vux;
    consult(ignore, node->files_.ignore, rel);
    if (!past_repo_root) {
      consult(git, node->files_.git, rel);
      consult(exclude, node->files_.exclude, rel);
    }
    past_repo_root = past_repo_root || node->repo_root_;
  }
  for (IgnoreMatch m : {ignore, git, exclude})
    if (m != IgnoreMatch::None) return m;
  return IgnoreMatch::None;
}

IgnoreMatch match_ignore(const IgnoreDir* dir, const ExtraIgnore* extra,
                         std::string_view absolute_path, bool is_dir) {
  if (dir) {
    IgnoreMatch m = dir->matched(absolute_path, is_dir);
    if (m != IgnoreMatch::None) return m;
  }
  if (!extra || extra->file.empty()) return IgnoreMatch::None;
  std::string_view base = extra->base;
  if (absolute_path.size() > base.size() && absolute_path.substr(0, base.size()) == base)
    return extra->file.matched(absolute_path.substr(base.size()), is_dir);
  return extra->file.matched(absolute_path, is_dir, /*anchored_ok=*/false);
}

}  // namespace vux
