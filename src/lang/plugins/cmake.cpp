// CMake: every function and macro definition is a callable named by its
// first argument; every other command is a call site named as written,
// except include, find_package and add_subdirectory (in any case), which
// import what their first argument names. Names are never qualified.
//
// Hook: the import commands, which turn a call into an import when they
// have a first argument that reads non-empty (without one they stay calls).
// The opening and closing commands of definitions and the control commands
// have kinds of their own and record nothing; their bodies are walked.

#include <string>
#include <string_view>

#include "core/facts.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

struct ImportCommand {
  std::string_view name;
  ImportKind kind;
};
constexpr ImportCommand kImportCommands[] = {
    {"include", ImportKind::Include},
    {"find_package", ImportKind::FindPackage},
    {"add_subdirectory", ImportKind::AddSubdirectory},
};

CallAction import_commands(RuleWalk& walk, TSNode command, std::string_view& name, std::string_view& /*receiver*/) {
  std::string lower = ascii_lowercase(name);
  for (const ImportCommand& import : kImportCommands) {
    if (lower != import.name) continue;
    TSNode argument = walk.first_child<"argument">(walk.first_child<"argument_list">(command));
    std::string_view target = trim_chars(walk.text(argument), "\"'");
    if (target.empty()) return CallAction::Record;
    walk.facts().imports.push_back(
        {import.kind, std::string(target), {}, node_line(command), ts_node_start_byte(command)});
    return CallAction::Drop;
  }
  return CallAction::Record;
}

constexpr NodeRule kRules[] = {
    {.kind = "function_def",
     .define = Define{.name = child("function_command").then(child("argument_list")).then(child("argument"))}},
    {.kind = "macro_def",
     .define = Define{.name = child("macro_command").then(child("argument_list")).then(child("argument"))}},
    {.kind = "normal_command", .call = Call{.callee = child("identifier"), .check = import_commands}},
};

constexpr LanguageRules kCmakeRules{.rules = kRules};

constexpr std::string_view kExtensions[] = {".cmake"};
// The file CMake reads in each directory of a project.
constexpr std::string_view kFileNames[] = {"CMakeLists.txt"};

}  // namespace

extern const LanguageSpec cmake_language;
constinit const LanguageSpec cmake_language{
    .debug_name = "CmakePlugin",
    .id = "cmake",
    .grammar_id = "cmake",
    .extensions = kExtensions,
    .file_names = kFileNames,
    .walker = rule_walk<kCmakeRules>,
    .include_style = IncludeStyle::BuildFiles,
    .deadcode = {.script_driven = true},
};

}  // namespace vux
