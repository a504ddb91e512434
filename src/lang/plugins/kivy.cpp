// Kivy language (.kv files). No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".kv"};

}  // namespace

extern const LanguageSpec kivy_language;
constinit const LanguageSpec kivy_language{
    .debug_name = "KivyPlugin",
    .id = "kivy",
    .grammar_id = "kv",
    .extensions = kExtensions,
    .max_line_length = 32768,
    .foreign_role = ForeignRole::KvRules,
};

}  // namespace vux
