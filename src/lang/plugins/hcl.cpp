// HCL (Terraform). No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".tf", ".hcl", ".tfvars"};

}  // namespace

extern const LanguageSpec hcl_language;
constinit const LanguageSpec hcl_language{
    .debug_name = "HclPlugin",
    .id = "hcl",
    .grammar_id = "hcl",
    .extensions = kExtensions,
    .stdlib_names = stdlib_lists::hcl,
    .deadcode = {.script_driven = true},
};

}  // namespace vux
