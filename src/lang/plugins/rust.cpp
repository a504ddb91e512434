// Rust. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/plugins/unreachable.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".rs"};
constexpr std::string_view kTestAnyDir[] = {"tests", "benches"};

}  // namespace

extern const LanguageSpec rust_language;
constinit const LanguageSpec rust_language{
    .debug_name = "RustPlugin",
    .id = "rust",
    .grammar_id = "rust",
    .extensions = kExtensions,
    .capabilities = {.has_visibility = true, .has_attributes = true, .has_exports = true, .has_module_paths = true, .has_value_references = true, .has_unreachable_pass = true, .has_dispatch_model = true},
    .flow_rules = rust_flow_rules,
    .test_files = {.any_dir = kTestAnyDir},
    .intra_file = {.member_rule = true},
    .stdlib_names = stdlib_lists::rust,
};

}  // namespace vux
