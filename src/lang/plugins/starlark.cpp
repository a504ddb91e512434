// Starlark. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".bzl", ".star", ".bazel"};

}  // namespace

extern const LanguageSpec starlark_language;
constinit const LanguageSpec starlark_language{
    .debug_name = "StarlarkPlugin",
    .id = "starlark",
    .grammar_id = "starlark",
    .extensions = kExtensions,
    .deadcode = {.script_driven = true},
};

}  // namespace vux
