// Assembly. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".s", ".S", ".asm"};

}  // namespace

extern const LanguageSpec asm_language;
constinit const LanguageSpec asm_language{
    .debug_name = "AsmPlugin",
    .id = "asm",
    .grammar_id = "asm",
    .extensions = kExtensions,
    .foreign_role = ForeignRole::Assembly,
};

}  // namespace vux
