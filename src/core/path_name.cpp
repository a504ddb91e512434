#include "core/path_name.h"

namespace vux {

std::optional<std::string_view> final_name(std::string_view path) {
  std::optional<std::string_view> last;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view piece = path.substr(i, j - i);
    if (!piece.empty() && piece != ".") last = piece;
    i = j + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

}  // namespace vux
