// The last name of a '/'-separated path, read lexically: nothing here
// touches the file system.
#pragma once

#include <optional>
#include <string_view>

namespace vux {

// The final component when it is a plain name: empty and "." pieces are
// skipped, so "a/b/" and "a/b/." both give "b"; none for "", "/", "." or a
// path that ends in "..".
std::optional<std::string_view> final_name(std::string_view path);

}  // namespace vux
