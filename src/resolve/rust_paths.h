// Rust module paths: where a file's items live, how a `use` path written
// relative to the crate or the current module reads absolutely, and which
// candidates rust's module system lets a caller name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/facts.h"

namespace vux {

// Every piece of a path between "::", empty pieces included.
std::vector<std::string_view> split_path(std::string_view text);

// The module path the file's callables share, piece by piece; the crate
// name when they share nothing (or the file has no callables).
std::string common_module_prefix(const std::vector<CallableFact>& callables, std::string_view crate);

// A use path made absolute against the crate name and the module path of
// the file that holds it. The path is used exactly as passed.
std::string absolutize_use_path(std::string_view path, std::string_view crate, std::string_view module);

// The crate name of a rust file for its re-exports: the first "crate-root"
// import, else the first segment of the first callable, else "crate".
std::string rust_crate_name(const FileFacts& file);

// The module path that a relative first segment (self, super, crate) names
// from inside the caller; none for any other segment or a caller too short.
std::optional<std::string> resolve_relative_path(std::string_view segment, std::string_view caller);

}  // namespace vux
