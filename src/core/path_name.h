// Paths read lexically, '/' between their components: nothing here touches
// the file system, so a path reads the same whether or not it exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vux {

// One component of a path, and where it ends in the path's text.
struct PathComponent {
  enum class Kind : uint8_t { Root, CurDir, ParentDir, Normal };
  Kind kind = Kind::Normal;
  std::string_view name;  // the raw bytes of a normal component
  size_t end = 0;
  // As written: "/", ".", ".." or the name.
  std::string_view text() const;
};

// The components of a path: a leading '/' is the root, repeated and
// trailing separators are ignored, and a "." counts only at the start (as
// in "./a"), since "a/./b" names the same file as "a/b".
std::vector<PathComponent> path_components(std::string_view path);

// The final component when it is a plain name: empty and "." pieces are
// skipped, so "a/b/" and "a/b/." both give "b"; none for "", "/", "." or a
// path that ends in "..".
std::optional<std::string_view> final_name(std::string_view path);

// The directory a path lies in: the text before its last '/', "/" for a
// file in the root, empty for a bare name.
std::string_view directory_of(std::string_view path);

// A path written relative to the directory `dir`: joined to it by one '/',
// or standing alone when it starts with '/' or `dir` is empty. "." and ".."
// are left as written (path_key reads them).
std::string join_relative(std::string_view dir, std::string_view relative);

// Paths compare component by component, read lexically: repeated and
// trailing separators and "." components do not count, and ".." takes back
// the component before it (nothing lies above the root to take back, while
// a relative path keeps the ".." it starts with).
std::string path_key(std::string_view path);

// The path that `relative`, written in the file at `from`, names: joined to
// that file's directory, read lexically.
std::string path_from(std::string_view from, std::string_view relative);

}  // namespace vux
