// Zig. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".zig"};

}  // namespace

// What the dead-code analysis takes for granted in this language.
constexpr std::string_view kDeadCodeEntryNames[] = {"_start"};

extern const LanguageSpec zig_language;
constinit const LanguageSpec zig_language{
    .debug_name = "ZigPlugin",
    .id = "zig",
    .grammar_id = "zig",
    .extensions = kExtensions,
    .stdlib_names = stdlib_lists::zig,
    .import_style = ImportStyle::ModuleAlias,
    .deadcode = {.entry_names = kDeadCodeEntryNames},
};

}  // namespace vux
