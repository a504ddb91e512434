// Objective-C. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".m", ".mm"};

}  // namespace

extern const LanguageSpec objc_language;
constinit const LanguageSpec objc_language{
    .debug_name = "ObjcPlugin",
    .id = "objc",
    .grammar_id = "objc",
    .extensions = kExtensions,
    .pairs_declarations = true,
    .stdlib_names = stdlib_lists::objc,
};

}  // namespace vux
