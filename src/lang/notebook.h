// Notebooks (".ipynb") are analysed as the Python text of their code cells.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vux {

// The skip detail of a notebook that `notebook_to_source` cannot read.
inline constexpr std::string_view kMalformedNotebookDetail = "ipynb: malformed notebook JSON";

// The code cells of a notebook joined into one Python source text: each kept
// line on a line of its own, shell escapes, magics and help requests blanked
// (so line numbers stay put within a cell), an empty line after every cell.
// Nullopt when the bytes are not JSON or have no "cells" array.
std::optional<std::string> notebook_to_source(std::string_view bytes);

}  // namespace vux
