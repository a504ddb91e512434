// PowerShell. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".ps1", ".psm1", ".psd1"};
constexpr std::string_view kInterpreters[] = {"pwsh", "powershell"};

}  // namespace

extern const LanguageSpec powershell_language;
constinit const LanguageSpec powershell_language{
    .debug_name = "PowerShellPlugin",
    .id = "powershell",
    .grammar_id = "powershell",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .using_style = UsingStyle::Opens,
    .deadcode = {.script_driven = true},
};

}  // namespace vux
