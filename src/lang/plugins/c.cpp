// C. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/plugins/unreachable.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".c", ".h"};
constexpr std::string_view kTestLowerSuffixes[] = {"_test.c", "_test.cc", "_test.cpp"};

}  // namespace

extern const LanguageSpec c_language;
constinit const LanguageSpec c_language{
    .debug_name = "CPlugin",
    .id = "c",
    .grammar_id = "c",
    .extensions = kExtensions,
    .capabilities = {.has_unreachable_pass = true},
    .pairs_declarations = true,
    .flow_rules = c_flow_rules,
    .test_files = {.lower_suffixes = kTestLowerSuffixes, .lower_prefix = "test_", .unittest_marker = true},
    .stdlib_names = stdlib_lists::c,
};

}  // namespace vux
