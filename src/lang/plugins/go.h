// The go plugin: its walker and the package step before it (named in its
// language spec), and the test-function rule of the go tool.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <tree_sitter/api.h>

#include "core/facts.h"
#include "lang/kit/walkers.h"

namespace vux {

// The file's package name into `package`, and the "package-root" import
// naming it as the first import. A file without a package clause is named
// by its file stem ("tools/gen.go" is package gen), or "main" when the path
// has no usable file name.
void go_package_step(WalkerInput& input, TSNode root, FileFacts& facts);
// Callables, call sites, handler closures, imports and type bindings of one
// tree, qualified by the package the step found.
void go_walk(const WalkerInput& input, TSNode root, FileFacts& facts);

// The role `go test` gives a function by its name: TestMain is a fixture;
// Test, Benchmark, Fuzz and Example followed by an upper-case letter are
// cases; anything else has none.
std::optional<TestRole> is_go_test_function(std::string_view name);

}  // namespace vux
