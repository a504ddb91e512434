// Clojure. No walker yet: its files are detected, parsed and listed
// in the graph, with no callables or calls.

#include "core/stdlib_lists.h"
#include "lang/language.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".clj", ".cljs", ".cljc", ".edn"};

}  // namespace

extern const LanguageSpec clojure_language;
constinit const LanguageSpec clojure_language{
    .debug_name = "ClojurePlugin",
    .id = "clojure",
    .grammar_id = "clojure",
    .extensions = kExtensions,
    .walker_gets_context = true,
    .stdlib_names = stdlib_lists::clojure,
};

}  // namespace vux
