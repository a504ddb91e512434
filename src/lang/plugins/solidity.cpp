// Solidity. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".sol"};

}  // namespace

extern const LanguageSpec solidity_language;
constinit const LanguageSpec solidity_language{
    .debug_name = "SolidityPlugin",
    .id = "solidity",
    .grammar_id = "solidity",
    .extensions = kExtensions,
    .capabilities = {.has_visibility = true},
    .intra_file = {.overloads = true},
    .import_style = ImportStyle::SourceFile,
};

}  // namespace vux
