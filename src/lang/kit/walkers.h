// What the extract frame hands to a language's walker and to the steps that
// run around it. A language names its walker and steps in its spec
// (src/lang/language.h).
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

}  // namespace vux
