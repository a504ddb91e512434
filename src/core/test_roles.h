// Whether a file is a test file, decided from its path and language alone;
// nothing here opens the file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/graph.h"
#include "core/path_name.h"

namespace vux {

// "/", ".", "..", or the name with invalid UTF-8 replaced by U+FFFD.
std::string path_component_text(const PathComponent& component);

bool contains_unittest_marker(std::string_view text);

// A language's rules for telling test files by their path.
struct TestFileRule {
  // The language's own layout rule: two consecutive components
  // (`dir_pair`, as "src" then "test"), or any component in `any_dir`.
  std::span<const std::string_view> dir_pair{};
  std::span<const std::string_view> any_dir{};
  // File-name rules: a suffix of the name as written, a suffix of its
  // Unicode lower-case form, the whole name, a lower-case prefix together
  // with a lower-case suffix (empty: any), or the "_unittest." marker.
  std::span<const std::string_view> name_suffixes{};
  std::span<const std::string_view> lower_suffixes{};
  std::span<const std::string_view> exact_names{};
  std::string_view lower_prefix{};
  std::string_view lower_prefix_suffix{};
  bool unittest_marker = false;
};

// Test evidence of a file: the layout rule, then the file-name rule, then a
// test directory anywhere above the file. Every component of `path` takes
// part, so the graph build passes the file's key below its input root, not
// the path as walked.
std::optional<TestEvidence> classify_test_file(std::string_view path, const TestFileRule& rule);

// A callable's role: its own, else `support` when its file has test
// evidence.
std::optional<TestRole> callable_test_role(std::optional<TestRole> fact_role,
                                           std::optional<TestEvidence> file_evidence);

}  // namespace vux
