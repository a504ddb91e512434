// The rust plugin: the crate a file belongs to (its nearest Cargo.toml),
// the file's module path inside it, and the walker that records callables,
// use trees, call sites and `let` type bindings under those names.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "core/facts.h"
#include "lang/kit/walkers.h"

namespace vux {

// Finds the crate of the file, appends the "crate-root" import and puts the
// scope prefix of every name the file defines (crate name, then the module
// segments, joined with "::") into `module_path`.
void rust_crate_step(WalkerInput& input, TSNode root, FileFacts& facts);
// Callables, call sites, imports and type bindings of one tree, then the
// self-field bindings of its methods and the exports of its re-exports.
void rust_walk(const WalkerInput& input, TSNode root, FileFacts& facts);

// The leaves of a use tree (the text after `use`, without the ';'), as
// (path, alias) pairs in text order: "std::{fs, io::{self, Read as R}}"
// gives std::fs, std::io and std::io::Read as R.
std::vector<std::pair<std::string, std::string>> flatten_use_tree(std::string_view text);

// Whether the last "::" segment of a macro or call name is one of the
// formatting, logging and assertion macros that call nothing of the user's.
bool is_ignored_rust_macro(std::string_view name);

// The types a receiver written as one literal has, by their bare names:
// "abc" and r#"abc"# a str, b"abc" a [u8], c"abc" a CStr, 'a' a char, b'a'
// and 7u8 a u8, 7 any integer type, 2.5 either float type, true a bool.
// Empty when the receiver is no single literal ("a".trim(), (1), x).
std::span<const std::string_view> rust_literal_types(std::string_view receiver);

// The package name of a Cargo.toml text: the first `name = "..."` line of
// the `[package]` table; none when there is no such line.
std::optional<std::string> cargo_package_name(std::string_view manifest);

// The module segments of a file from its path relative to the crate
// directory, one text per component ("src", "net", "client.rs").
std::vector<std::string> rust_module_segments(const std::vector<std::string>& relative);

}  // namespace vux
