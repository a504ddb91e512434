// CMake. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".cmake"};

}  // namespace

extern const LanguageSpec cmake_language;
constinit const LanguageSpec cmake_language{
    .debug_name = "CmakePlugin",
    .id = "cmake",
    .grammar_id = "cmake",
    .extensions = kExtensions,
    .include_style = IncludeStyle::BuildFiles,
    .deadcode = {.script_driven = true},
};

}  // namespace vux
