// Verilog and SystemVerilog. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".v", ".vh", ".sv", ".svh"};

}  // namespace

extern const LanguageSpec verilog_language;
constinit const LanguageSpec verilog_language{
    .debug_name = "VerilogPlugin",
    .id = "verilog",
    .grammar_id = "verilog",
    .extensions = kExtensions,
    .include_style = IncludeStyle::BuildFiles,
};

}  // namespace vux
