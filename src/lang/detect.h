// Language detection: which plugin analyses a candidate file, and how that
// was decided (interpreter line, file name, document marker, extension,
// header sniffing).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lang/plugin.h"

namespace vux {

struct DetectedLanguage {
  // "shebang:{}", "filename:{}", "content:{}", "extension:{}", "header-content:cpp",
  // "header-heuristic:cpp", "header-heuristic:c" or "none".
  std::string detected_via;
  // The chosen plugin's id; nullopt exactly when `detected_via` is "none".
  std::optional<std::string> language;
};

// Never fails: a file or directory that cannot be read only removes the test
// that needed it. Reads at most 256 bytes for the interpreter line and 8,192
// bytes of a YAML, JSON or ".h" file; first matches follow registry order.
// `head`, when given, holds the file's first bytes as read already (at most
// kShebangReadLen of them; empty when they do not start with "#!"), and the
// interpreter line is taken from it instead of a read of its own.
DetectedLanguage detect_language(std::string_view path, const PluginRegistry& registry,
                                 const std::string* head = nullptr);

// For a file whose extension matched ".h": "cpp" when its first 8,192 bytes
// look like C++ or a C++ source with the same stem sits beside it, else "c".
DetectedLanguage sniff_header_language(std::string_view path);

// True when `word` occurs in `text` with no identifier character ('_', ASCII
// letter or digit) right before or right after it.
bool find_whole_word(std::string_view text, std::string_view word);

// The C++ standard header names that mark a header as C++, sorted.
std::span<const std::string_view> cpp_std_headers();

}  // namespace vux
