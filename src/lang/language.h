// Everything the system knows about one language, in one record. Each
// language defines its `LanguageSpec` in its own file under
// src/lang/plugins/; the registry is the ordered list of those specs, and
// every other part of the system asks the spec instead of testing language
// ids. A language whose walker has not landed has a spec with no walker:
// its files are detected, parsed and listed, with empty facts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/test_roles.h"
#include "lang/kit/walkers.h"

namespace vux {

struct FlowRules;
struct StdlibNames;

using StaticTexts = std::span<const std::string_view>;

struct PluginCapabilities {
  bool has_visibility = false;
  bool has_attributes = false;
  bool has_exports = false;
  bool has_module_paths = false;
  bool has_value_references = false;
  bool has_type_annotations = false;
  bool has_unreachable_pass = false;
  bool has_dispatch_model = false;
  friend bool operator==(const PluginCapabilities&, const PluginCapabilities&) = default;
};

// Which definitions a bare call (one without a receiver) prefers when
// several share its name.
enum class BareCallScope : uint8_t {
  Any,             // every one of them
  NearestScope,    // the one of the nearest enclosing definition scope
  EnclosingOwner,  // those of the calling method's own type, when there are any
};

// Where a parameter's name stands in a signature when no colon parts it
// from its type, and whether a parameter hides the callables of its name
// from a bare call inside the callable.
enum class ParameterNames : uint8_t {
  Last,   // `int x`, `x`, `x: int`: the last word, or the word before the colon
  First,  // `x int`: the first word
  Apart,  // a bare call never names a variable: methods live apart (Java)
};

// A suffix as an import specifier writes it, and the suffixes of the source
// files it may stand for (TypeScript writes "./util.js" for util.ts).
struct SuffixStandIn {
  std::string_view written;
  StaticTexts sources;
};

// How intra-file resolution treats the language's callables and calls.
struct IntraFileChoices {
  BareCallScope bare_call_scope = BareCallScope::Any;
  // A bare call cannot reach a method without a receiver.
  bool member_rule = false;
  // Several callables of one qualified name are overloads or clauses of one
  // function, so a call may reach each of them.
  bool overloads = false;
  // Overloads are told apart by their number of parameters.
  bool arity_groups = false;
  // The number of parameters is read from the signature hint; when false,
  // every callable counts as taking none.
  bool arity_from_signature = true;
  ParameterNames parameters = ParameterNames::Last;
};

struct LanguageSpec {
  // --- identity and detection ---
  std::string_view debug_name;  // the plugin's type name, "PythonPlugin"
  std::string_view id;
  std::string_view grammar_id;  // the grammar in the grammar table
  StaticTexts extensions;
  StaticTexts shebang_interpreters;
  PluginCapabilities capabilities;
  std::optional<uint64_t> max_line_length;  // longest line the plugin parses
  // The language's files may be notebooks (".ipynb"), read as their code cells.
  bool reads_notebooks = false;
  // Its prototypes are paired with their definitions across files.
  bool pairs_declarations = false;

  // --- extraction: the frame runs these in order ---
  BeforeWalkFn before_walk = nullptr;
  WalkerFn walker = nullptr;  // null: the walker has not landed; empty facts
  bool walker_gets_context = false;
  const FlowRules& (*flow_rules)() = nullptr;  // null: no unreachable-region pass
  // The string-dispatch functions of the language (getattr, send, ...), and
  // whether the frame runs the dynamic-use pass over them in dead-code mode.
  StaticTexts dynamic_use_functions;
  bool dynamic_use_pass = false;
  AfterPassesFn after_passes = nullptr;

  // --- test roles ---
  TestFileRule test_files;

  // --- resolution ---
  IntraFileChoices intra_file;
  // How the relative specifier of a named import (`import { f } from
  // './m'`) names a file of the tree: as written; failing that, with a
  // written suffix of `module_stand_ins` replaced by each of its sources;
  // then with each of `module_suffixes` appended; then as a directory,
  // "/index" with each of them appended. No suffixes: such an import names
  // no file, and its names are looked up by name alone.
  StaticTexts module_suffixes;
  std::span<const SuffixStandIn> module_stand_ins;
  // The standard-library and builtin names, one per line, and a block it
  // shares with another language; null: the language has no list.
  std::string_view (*stdlib_names)() = nullptr;
  std::string_view (*stdlib_shared_names)() = nullptr;

  // --- framework entries ---
  // A handler named by a string "path/name#action" (the to: of a route) is
  // the method `action` of the class NameController:
  // "admin/user_sessions#create" names create of UserSessionsController.
  bool controller_action_targets = false;
};

// The specs of every language in registry order, which decides detection
// ties and every first-match choice.
std::span<const LanguageSpec* const> language_specs();

// The spec of a plugin id, or null.
const LanguageSpec* language_spec(std::string_view id);

// The standard-library names of a plugin id (its list and its shared block),
// or null when the language has none. Built once on first use.
const StdlibNames* stdlib_names_for(std::string_view id);

// Builds every language's standard-library names now, if no call has yet;
// for a thread with nothing else to do before the resolution stages run.
void build_stdlib_names();

// Test evidence of a file under the rules of the plugin `id`; none for an
// unknown id.
std::optional<TestEvidence> classify_test_file(std::string_view path, std::string_view id);

}  // namespace vux
