// C++. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/plugins/unreachable.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".cc", ".cpp", ".cxx", ".C", ".hpp", ".hh", ".hxx"};
constexpr std::string_view kTestLowerSuffixes[] = {"_test.c", "_test.cc", "_test.cpp"};

}  // namespace

extern const LanguageSpec cpp_language;
constinit const LanguageSpec cpp_language{
    .debug_name = "CppPlugin",
    .id = "cpp",
    .grammar_id = "cpp",
    .extensions = kExtensions,
    .capabilities = {.has_attributes = true, .has_unreachable_pass = true, .has_dispatch_model = true},
    .pairs_declarations = true,
    .walker_gets_context = true,
    .flow_rules = c_flow_rules,
    .test_files = {.lower_suffixes = kTestLowerSuffixes, .lower_prefix = "test_", .unittest_marker = true},
    .intra_file = {.bare_call_scope = BareCallScope::EnclosingOwner, .overloads = true},
    .stdlib_names = stdlib_lists::cpp,
};

}  // namespace vux
