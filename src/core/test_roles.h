// Whether a file is a test file, decided from its path and language alone;
// nothing here opens the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/graph.h"

namespace vux {

struct PathComponent {
  enum class Kind : uint8_t { Root, CurDir, ParentDir, Normal };
  Kind kind = Kind::Normal;
  std::string_view name;  // the raw bytes of a normal component
};

// The components of a '/'-separated path: a leading '/' is the root,
// repeated and trailing separators are ignored, and a "." counts only at the
// start (as in "./a"), since "a/./b" names the same file as "a/b".
std::vector<PathComponent> path_components(std::string_view path);

// "/", ".", "..", or the name with invalid UTF-8 replaced by U+FFFD.
std::string path_component_text(const PathComponent& component);

bool contains_unittest_marker(std::string_view text);

// Test evidence of a file; `language` is the exact plugin id.
std::optional<TestEvidence> classify_test_file(std::string_view path, std::string_view language);

// A callable's role: its own (a `TestRole` code, 0xff for none), else
// `support` when its file has test evidence.
std::optional<TestRole> callable_test_role(uint8_t fact_role,
                                           std::optional<TestEvidence> file_evidence);

}  // namespace vux
