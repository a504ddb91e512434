// The language walkers and the language-specific steps that run around
// them, as the extract frame calls them. Each is defined in its family's
// file under src/lang/plugins/ and entered in the plugin table of
// src/lang/extract.cpp; a plugin whose walker is not entered there yields
// empty facts, and a step not entered there is skipped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <tree_sitter/api.h>

#include "core/facts.h"

namespace vux {

// What the frame hands to a walker. A walker keeps its own working state
// (scope stacks and the like) for the one call and appends to the facts.
struct WalkerInput {
  std::string_view source;    // the exact parsed text
  std::string_view path;      // the file's path as given to extract
  std::string_view language;  // the plugin's id ("typescript" for the shared javascript walker)
  // A copy of the extraction context, for the walkers that capture
  // registrations or test for registration calls; none for the others.
  std::optional<ExtractContext> context;
  // Set by a step before the walk: the python dotted module name or the
  // rust module path.
  std::string module_path;
  // Set by a step before the walk: the proto package, the smithy namespace
  // or the go package name; empty when the file names none.
  std::string package;
};

using WalkerFn = void (*)(const WalkerInput& input, TSNode root, FileFacts& facts);
// Runs before the walk; may fill `input.module_path` or `input.package` and
// append to the facts (the rust "crate-root" and go "package-root" imports).
using BeforeWalkFn = void (*)(WalkerInput& input, TSNode root, FileFacts& facts);
// Runs after the walk and the dead-code passes.
using AfterPassesFn = void (*)(const WalkerInput& input, TSNode root, FileFacts& facts);

// --- Walkers ---
void rust_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void python_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void kivy_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void javascript_walk(const WalkerInput& input, TSNode root, FileFacts& facts);  // also typescript
void go_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void java_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void kotlin_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void c_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void cpp_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void csharp_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void bash_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void ruby_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void swift_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void lua_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void php_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void dart_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void scala_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void hcl_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void zig_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void objc_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void r_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void groovy_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void julia_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void perl_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void elixir_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void erlang_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void fortran_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void clojure_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void haskell_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void ocaml_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void powershell_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void solidity_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void fsharp_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void starlark_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void cmake_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void nix_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void verilog_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void vhdl_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void asm_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void smithy_walk(const WalkerInput& input, TSNode root, FileFacts& facts);  // namespace in `package`
void proto_walk(const WalkerInput& input, TSNode root, FileFacts& facts);   // package in `package`
void graphql_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
// The openapi and asyncapi documents; `input.language` selects the form.
void structured_walk(const WalkerInput& input, TSNode root, FileFacts& facts);
void lean_walk(const WalkerInput& input, TSNode root, FileFacts& facts);

// --- Steps before the walk ---
// The dotted module name from the directories above the file that hold an
// __init__.py, into `module_path`.
void python_module_step(WalkerInput& input, TSNode root, FileFacts& facts);
// The crate name from the nearest Cargo.toml, a "crate-root" import, and
// the file's module path into `module_path`.
void rust_module_step(WalkerInput& input, TSNode root, FileFacts& facts);
// The package name into `package` and as the file's first import, of kind
// "package-root".
void go_package_step(WalkerInput& input, TSNode root, FileFacts& facts);
// The file's namespace into `package` (empty when none).
void smithy_namespace_step(WalkerInput& input, TSNode root, FileFacts& facts);
// The file's package name into `package` (empty when none).
void proto_package_step(WalkerInput& input, TSNode root, FileFacts& facts);

// --- Steps after the passes ---
// Orders the "__all__" exports the walk collected by name, without repeats.
void python_all_step(const WalkerInput& input, TSNode root, FileFacts& facts);
// Every "pub-use" import as a "pub-use" export.
void rust_reexport_step(const WalkerInput& input, TSNode root, FileFacts& facts);
// The kv rule callables of a kv file.
void kivy_rule_scan_step(const WalkerInput& input, TSNode root, FileFacts& facts);
// Each label stretched to the byte before the next label.
void asm_label_extents_step(const WalkerInput& input, TSNode root, FileFacts& facts);

}  // namespace vux
