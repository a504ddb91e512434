// The python plugin: its walker and the steps around it (named in its
// language spec), the dotted module name of a file, and the names a module
// lists in `__all__`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "core/facts.h"
#include "lang/kit/walkers.h"

namespace vux {

// The dotted module name of the file, into `module_path`.
void python_module_step(WalkerInput& input, TSNode root, FileFacts& facts);
// Callables, call sites, value references, imports, bindings and the
// `__all__` names of one tree.
void python_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
// Orders the "__all__" exports the walk collected by name, without repeats.
void python_all_step(const WalkerInput& input, TSNode root, FileFacts& facts);

// The dotted module name of a python file: its stem, prefixed by the names
// of the directories above it for as long as each holds an __init__.py
// (one status query per level, links followed; asked of `probes` when
// given). A directory without one inside a package continues it (a
// namespace package), but only below `input_root`, the input the file was
// found under: the root and the directories above it count only as
// packages of their own, so a checkout inside a package directory keeps its
// names. Without a root the continuation applies at every level. A path
// without a readable file name gives the stem "module".
std::string python_module_name(std::string_view path, PathProbeCache* probes = nullptr,
                               std::optional<std::string_view> input_root = std::nullopt);

// The node's bytes with every invalid UTF-8 sequence replaced by U+FFFD.
std::string node_text_lossy(std::string_view source, TSNode node);

// The string elements of every `__all__ = [...]` (or tuple) assignment in
// the tree, sorted by name without repeats, as "__all__" exports.
std::vector<ExportRecord> collect_all_exports(TSNode root, std::string_view source);

}  // namespace vux
