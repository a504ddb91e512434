// Assembly. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".s", ".S", ".asm"};

}  // namespace

// What the dead-code analysis takes for granted in this language.
constexpr std::string_view kDeadCodeEntryNames[] = {"_start"};

extern const LanguageSpec asm_language;
constinit const LanguageSpec asm_language{
    .debug_name = "AsmPlugin",
    .id = "asm",
    .grammar_id = "asm",
    .extensions = kExtensions,
    .foreign_role = ForeignRole::Assembly,
    .deadcode = {.entry_names = kDeadCodeEntryNames},
};

}  // namespace vux
