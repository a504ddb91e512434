// PHP. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".php", ".phtml"};
constexpr std::string_view kInterpreters[] = {"php"};
constexpr std::string_view kDynamicUseFunctions[] = {"call_user_func", "call_user_func_array", "method_exists"};
constexpr std::string_view kTestNameSuffixes[] = {"Test.php"};

}  // namespace

extern const LanguageSpec php_language;
constinit const LanguageSpec php_language{
    .debug_name = "PhpPlugin",
    .id = "php",
    .grammar_id = "php",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .capabilities = {.has_attributes = true, .has_value_references = true, .has_dispatch_model = true},
    .walker_gets_context = true,
    .dynamic_use_functions = kDynamicUseFunctions,
    .test_files = {.name_suffixes = kTestNameSuffixes},
    .intra_file = {.member_rule = true},
    .stdlib_names = stdlib_lists::php,
    .constructor_name = "__construct",
    .call_operator = "__invoke",
    .type_counters = VUX_TYPE_COUNTERS("php"),
};

}  // namespace vux
