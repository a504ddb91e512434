/*
 * Splits, joins and normalises paths purely as text. path_components and final_name walk the
 * pieces between slashes, while path_key rebuilds a canonical string from them. path_from chains
 * directory_of, join_relative and path_key. Functions returning views point into the caller's
 * text, which must outlive them.
 */
#include "core/path_name.h"

namespace vux {

std::string_view PathComponent::text() const {
  switch (kind) {
    case Kind::Root:
      return "/";
    case Kind::CurDir:
      return ".";
    case Kind::ParentDir:
      return "..";
    case Kind::Normal:
      break;
  }
  return name;
}

std::vector<PathComponent> path_components(std::string_view path) {
  std::vector<PathComponent> out;
  size_t i = 0;
  if (path.starts_with('/')) {
    out.push_back({PathComponent::Kind::Root, {}, 1});
    i = 1;
  }
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view piece = path.substr(i, end - i);
    // Recorded ends exclude the separator: "a//b" gives "a" ending at 1 and "b" at 4.
    i = end + 1;
    if (piece.empty()) continue;
    if (piece == ".") {
      // Any earlier component, the root included, makes "." redundant, so "/./a" yields just the
      // root and "a".
      if (out.empty()) out.push_back({PathComponent::Kind::CurDir, {}, end});
      continue;
    }
    if (piece == "..") {
      out.push_back({PathComponent::Kind::ParentDir, {}, end});
      continue;
    }
    out.push_back({PathComponent::Kind::Normal, piece, end});
  }
  return out;
}

std::optional<std::string_view> final_name(std::string_view path) {
  std::optional<std::string_view> last;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view piece = path.substr(i, j - i);
    // A ".." is remembered too, so "a/.." ends with no name while "../a" gives "a".
    if (!piece.empty() && piece != ".") last = piece;
    i = j + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

std::string_view directory_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return path.substr(0, slash == 0 ? 1 : slash);
}

std::string join_relative(std::string_view dir, std::string_view relative) {
  if (dir.empty() || relative.starts_with('/')) return std::string(relative);
  std::string out;
  out.reserve(dir.size() + 1 + relative.size());
  out.append(dir);
  // A directory already ending in '/', such as the root, gets no second one.
  if (out.back() != '/') out += '/';
  out.append(relative);
  return out;
}

std::string path_key(std::string_view path) {
  // "." components vanish wherever they stand and ".." takes back the name
  // before it, so a file is found however the input was typed (`.`, `./src`,
  // `src`) and however an import climbs to it.
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> kept;
  for (size_t start = 0; start <= path.size();) {
    size_t cut = path.find('/', start);
    if (cut == std::string_view::npos) cut = path.size();
    std::string_view piece = path.substr(start, cut - start);
    start = cut + 1;
    if (piece.empty() || piece == ".") continue;
    // A kept ".." is never cancelled by another, so "../../a" stays as it is, while "a/b/../c"
    // becomes "a/c".
    if (piece == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
      continue;
    }
    // Nothing lies above the root.
    if (piece == ".." && rooted && kept.empty()) continue;
    kept.push_back(piece);
  }
  // A relative path whose pieces all cancel, such as "a/..", gives an empty key; a rooted one
  // gives "/".
  std::string out = rooted ? "/" : "";
  for (std::string_view piece : kept) {
    if (!out.empty() && out.back() != '/') out += '/';
    out.append(piece);
  }
  return out;
}

std::string path_from(std::string_view from, std::string_view relative) {
  // From "src/a.x", "../lib/b" is joined as "src/../lib/b" and read as "lib/b".
  return path_key(join_relative(directory_of(from), relative));
}

}  // namespace vux
