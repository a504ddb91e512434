// VHDL. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".vhd", ".vhdl"};

}  // namespace

extern const LanguageSpec vhdl_language;
constinit const LanguageSpec vhdl_language{
    .debug_name = "VhdlPlugin",
    .id = "vhdl",
    .grammar_id = "vhdl",
    .extensions = kExtensions,
    .include_style = IncludeStyle::BuildFiles,
};

}  // namespace vux
