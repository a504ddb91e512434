// TypeScript. Every extension is parsed with the TSX dialect, and the trees
// are read by the javascript walker.

#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/plugins/javascript.h"
#include "lang/kit/unreachable.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".ts", ".tsx", ".mts", ".cts"};
constexpr std::string_view kInterpreters[] = {"ts-node", "tsx", "deno", "bun"};
constexpr std::string_view kDynamicUseFunctions[] = {"require"};
constexpr std::string_view kTestLowerSuffixes[] = {".test.js", ".test.jsx", ".test.ts", ".test.tsx", ".test.mjs", ".test.cjs", ".spec.js", ".spec.jsx", ".spec.ts", ".spec.tsx"};
// What TypeScript's module resolution tries after an import specifier
// without its suffix: its own sources and declarations first, then
// JavaScript's.
constexpr std::string_view kModuleSuffixes[] = {".ts", ".tsx", ".d.ts", ".mts", ".cts", ".js", ".jsx", ".mjs", ".cjs"};
// A specifier names the JavaScript file that compiling a source gives:
// "./util.js" stands for util.ts when the tree holds no util.js.
constexpr std::string_view kForJs[] = {".ts", ".tsx", ".d.ts"};
constexpr std::string_view kForMjs[] = {".mts", ".d.mts"};
constexpr std::string_view kForCjs[] = {".cts", ".d.cts"};
constexpr std::string_view kForJsx[] = {".tsx"};
constexpr SuffixStandIn kStandIns[] = {
    {".js", kForJs}, {".mjs", kForMjs}, {".cjs", kForCjs}, {".jsx", kForJsx}};

// The node kinds the kit's shared passes read in typescript (tsx) trees:
// javascript's and the clauses and signatures of types.
constexpr PassKind kOwnPassKinds[] = {
    {"extends_clause", kBaseClauseRole},
    {"implements_clause", kBaseClauseRole},
    {"extends_type_clause", kBaseClauseRole},
    // A call signature of a type, counted among the calls as it has been;
    // it never holds one.
    {"call_signature", kCallRole},
};
constexpr auto kPassKinds = joined_kinds(kJavaScriptPassKinds, kOwnPassKinds);

}  // namespace

// What the dead-code analysis takes for granted in this language.
constexpr std::string_view kDeadCodeBlindSpots[] = {"obj[expr] dynamic property access"};

// `this` stands for the calling method's own object.
constexpr std::string_view kSelfReceivers[] = {"this"};
extern const LanguageSpec typescript_language;
constinit const LanguageSpec typescript_language{
    .debug_name = "TypeScriptPlugin",
    .id = "typescript",
    .grammar_id = "tsx",
    .extensions = kExtensions,
    .shebang_interpreters = kInterpreters,
    .capabilities = {.has_attributes = true, .has_value_references = true, .has_type_annotations = true, .has_unreachable_pass = true, .has_dispatch_model = true},
    .records_signatures = true,
    .walker = javascript_walk,
    .walker_gets_context = true,
    .flow_rules = javascript_flow_rules,
    .dynamic_use_functions = kDynamicUseFunctions,
    .dynamic_use_pass = true,
    .pass_kinds = kPassKinds,
    .test_files = {.lower_suffixes = kTestLowerSuffixes},
    .intra_file = {.member_rule = true,
                   .overloads = true,
                   .arrow_functions = true,
                   .imports_bind_scope = true,
                   .binds_own_name = javascript_binds_own_name},
    .module_suffixes = kModuleSuffixes,
    .module_stand_ins = kStandIns,
    .module_default_name = "default",
    .stdlib_names = stdlib_lists::typescript,
    .stdlib_shared_names = stdlib_lists::ecmascript,
    .stdlib_module_scheme = "node:",
    .import_style = ImportStyle::ModuleAlias,
    .module_imports_bring_names = false,
    .imports_follow_reexports = true,
    .local_definitions = LocalDefinitions::BareCalls,
    .self_receivers = kSelfReceivers,
    .constructor_name = "constructor",
    .types = {.structural_members = true},
    .type_counters = VUX_TYPE_COUNTERS("typescript"),
    .binding_family = "napi",
    .deadcode = {.runtime_dunders = true, .blind_spots = kDeadCodeBlindSpots, .decorators_hand_over = true, .methods_dispatch_through_bases = true},
};

}  // namespace vux
