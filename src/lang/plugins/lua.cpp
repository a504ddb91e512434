// Lua. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".lua"};
constexpr std::string_view kInterpreters[] = {"lua", "luajit"};

}  // namespace

extern const LanguageSpec lua_language;
constinit const LanguageSpec lua_language{
    .debug_name = "LuaPlugin",
    .id = "lua",
    .grammar_id = "lua",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .stdlib_names = stdlib_lists::lua,
    .deadcode = {.runtime_dunders = true},
};

}  // namespace vux
