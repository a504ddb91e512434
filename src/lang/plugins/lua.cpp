// Lua: every function declaration (global, local, table field or method)
// under the name as written (M.parse, Account:deposit), a call site for
// every call under its whole callee text (string.format, self:emit), and an
// import for every require with a usable argument. Nothing is qualified by
// a scope and no receiver is split off: matching a call to a callable is
// left to resolution. Built-ins such as print are calls like any other.
//
// One hook: a require names a module, so it is an import, not a call; one
// without a usable argument (require(), require('')) stays a call.

#include <string>
#include <string_view>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

CallAction require_form(RuleWalk& walk, TSNode call, std::string_view& name, std::string_view& /*receiver*/) {
  if (name != "require") return CallAction::Record;
  return walk.import_first_argument(call, ImportKind::Require) ? CallAction::Drop : CallAction::Record;
}

constexpr NodeRule kRules[] = {
    // `local function f` has this kind too.
    {.kind = "function_declaration", .define = Define{.name = field("name")}},
    {.kind = "function_call", .call = Call{.callee = field("name"), .check = require_form}},
};

constexpr LanguageRules kLuaRules{.rules = kRules, .prune = {.leaves = true}};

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
    .walker = rule_walk<kLuaRules>,
    // `function M.f(self)` is how a method is written without the colon.
    .intra_file = {.self_is_a_parameter = true},
    .stdlib_names = stdlib_lists::lua,
    .deadcode = {.runtime_dunders = true},
};

}  // namespace vux
