// The registry: one stateless plugin type per language, in the fixed order
// that detection and every first-match choice follow.
#include "lang/extract.h"
#include "lang/grammars.h"
#include "lang/plugin.h"

namespace vux {

namespace {

struct PluginDesc {
  std::string_view type_name;
  std::string_view id;
  std::string_view grammar_id;
  StaticTexts extensions;
  StaticTexts interpreters;  // empty: the interface default
  std::string_view flags;    // eight '0'/'1', flag 0 first
  std::optional<uint64_t> max_line_length;
};

constexpr PluginCapabilities caps_from(std::string_view f) {
  PluginCapabilities c;
  c.has_visibility = f[0] == '1';
  c.has_attributes = f[1] == '1';
  c.has_exports = f[2] == '1';
  c.has_module_paths = f[3] == '1';
  c.has_value_references = f[4] == '1';
  c.has_type_annotations = f[5] == '1';
  c.has_unreachable_pass = f[6] == '1';
  c.has_dispatch_model = f[7] == '1';
  return c;
}

template <const PluginDesc& D>
class TablePlugin final : public LanguagePlugin {
 public:
  std::string_view debug_name() const override { return D.type_name; }
  std::string_view id() const override { return D.id; }
  StaticTexts extensions() const override { return D.extensions; }
  StaticTexts shebang_interpreters() const override {
    return D.interpreters.empty() ? no_shebang_interpreters() : D.interpreters;
  }
  PluginCapabilities capabilities() const override {
    return D.flags == "00000000" ? no_capabilities() : caps_from(D.flags);
  }
  std::optional<uint64_t> max_line_length() const override {
    return D.max_line_length ? D.max_line_length : no_max_line_length();
  }
  const TSLanguage* grammar() const override { return grammar_by_id(D.grammar_id); }
  FileFacts extract(const ExtractContext& context, uint64_t file_key, std::string_view path,
                    const TSTree* tree, std::string_view source) const override {
    return extract_with_plugin(*this, context, file_key, path, tree, source);
  }
};

#define VUX_TEXTS(name, ...) constexpr std::string_view name[] = {__VA_ARGS__};

VUX_TEXTS(kRustExt, ".rs")
VUX_TEXTS(kPythonExt, ".py", ".pyi", ".ipynb")
VUX_TEXTS(kPythonSh, "python3", "python", "python2")
VUX_TEXTS(kKivyExt, ".kv")
VUX_TEXTS(kJsExt, ".js", ".mjs", ".cjs", ".jsx")
VUX_TEXTS(kJsSh, "node")
VUX_TEXTS(kTsExt, ".ts", ".tsx", ".mts", ".cts")
VUX_TEXTS(kTsSh, "ts-node", "tsx", "deno", "bun")
VUX_TEXTS(kGoExt, ".go")
VUX_TEXTS(kJavaExt, ".java")
VUX_TEXTS(kKotlinExt, ".kt", ".kts")
VUX_TEXTS(kCExt, ".c", ".h")
VUX_TEXTS(kCppExt, ".cc", ".cpp", ".cxx", ".C", ".hpp", ".hh", ".hxx")
VUX_TEXTS(kCsExt, ".cs", ".csx")
VUX_TEXTS(kBashExt, ".sh", ".bash")
VUX_TEXTS(kBashSh, "bash", "sh", "zsh")
VUX_TEXTS(kRubyExt, ".rb", ".rake", ".gemspec")
VUX_TEXTS(kRubySh, "ruby", "irb")
VUX_TEXTS(kSwiftExt, ".swift")
VUX_TEXTS(kLuaExt, ".lua")
VUX_TEXTS(kLuaSh, "lua", "luajit")
VUX_TEXTS(kPhpExt, ".php", ".phtml")
VUX_TEXTS(kPhpSh, "php")
VUX_TEXTS(kDartExt, ".dart")
VUX_TEXTS(kScalaExt, ".scala", ".sc")
VUX_TEXTS(kScalaSh, "scala")
VUX_TEXTS(kHclExt, ".tf", ".hcl", ".tfvars")
VUX_TEXTS(kZigExt, ".zig")
VUX_TEXTS(kObjcExt, ".m", ".mm")
VUX_TEXTS(kRExt, ".r", ".R", ".Rmd")
VUX_TEXTS(kRSh, "Rscript")
VUX_TEXTS(kGroovyExt, ".groovy", ".gradle")
VUX_TEXTS(kJuliaExt, ".jl")
VUX_TEXTS(kJuliaSh, "julia")
VUX_TEXTS(kPerlExt, ".pl", ".pm", ".t")
VUX_TEXTS(kPerlSh, "perl")
VUX_TEXTS(kElixirExt, ".ex", ".exs")
VUX_TEXTS(kElixirSh, "elixir")
VUX_TEXTS(kErlangExt, ".erl", ".hrl")
VUX_TEXTS(kErlangSh, "escript")
VUX_TEXTS(kFortranExt, ".f90", ".f95", ".f03", ".f08", ".f", ".for", ".fpp")
VUX_TEXTS(kClojureExt, ".clj", ".cljs", ".cljc", ".edn")
VUX_TEXTS(kHaskellExt, ".hs", ".lhs")
VUX_TEXTS(kHaskellSh, "runhaskell", "runghc")
VUX_TEXTS(kOcamlExt, ".ml", ".mli")
VUX_TEXTS(kPwshExt, ".ps1", ".psm1", ".psd1")
VUX_TEXTS(kPwshSh, "pwsh", "powershell")
VUX_TEXTS(kSolidityExt, ".sol")
VUX_TEXTS(kFsharpExt, ".fs", ".fsi", ".fsx")
VUX_TEXTS(kStarlarkExt, ".bzl", ".star", ".bazel")
VUX_TEXTS(kCmakeExt, ".cmake")
VUX_TEXTS(kNixExt, ".nix")
VUX_TEXTS(kVerilogExt, ".v", ".vh", ".sv", ".svh")
VUX_TEXTS(kVhdlExt, ".vhd", ".vhdl")
VUX_TEXTS(kAsmExt, ".s", ".S", ".asm")
VUX_TEXTS(kSmithyExt, ".smithy")
VUX_TEXTS(kProtoExt, ".proto")
VUX_TEXTS(kGraphqlExt, ".graphql", ".gql", ".graphqls")
VUX_TEXTS(kSpecExt, ".yaml", ".yml", ".json")
VUX_TEXTS(kLeanExt, ".lean")

#undef VUX_TEXTS

constexpr StaticTexts kNone{};

// type, id, grammar, extensions, interpreters, flags, longest line
constexpr PluginDesc kRust{"RustPlugin", "rust", "rust", kRustExt, kNone, "11111011", {}};
constexpr PluginDesc kPython{"PythonPlugin", "python", "python", kPythonExt, kPythonSh, "11111111", {}};
constexpr PluginDesc kKivy{"KivyPlugin", "kivy", "kv", kKivyExt, kNone, "00000000", 32768};
constexpr PluginDesc kJavaScript{"JavaScriptPlugin", "javascript", "javascript", kJsExt, kJsSh, "01001011", {}};
constexpr PluginDesc kTypeScript{"TypeScriptPlugin", "typescript", "tsx", kTsExt, kTsSh, "01001111", {}};
constexpr PluginDesc kGo{"GoPlugin", "go", "go", kGoExt, kNone, "10011010", {}};
constexpr PluginDesc kJava{"JavaPlugin", "java", "java", kJavaExt, kNone, "11001011", {}};
constexpr PluginDesc kKotlin{"KotlinPlugin", "kotlin", "kotlin", kKotlinExt, kNone, "11000000", {}};
constexpr PluginDesc kC{"CPlugin", "c", "c", kCExt, kNone, "00000010", {}};
constexpr PluginDesc kCpp{"CppPlugin", "cpp", "cpp", kCppExt, kNone, "01000011", {}};
constexpr PluginDesc kCSharp{"CSharpPlugin", "csharp", "c_sharp", kCsExt, kNone, "11001001", {}};
constexpr PluginDesc kBash{"BashPlugin", "bash", "bash", kBashExt, kBashSh, "00000000", {}};
constexpr PluginDesc kRuby{"RubyPlugin", "ruby", "ruby", kRubyExt, kRubySh, "00001001", {}};
constexpr PluginDesc kSwift{"SwiftPlugin", "swift", "swift", kSwiftExt, kNone, "00000000", {}};
constexpr PluginDesc kLua{"LuaPlugin", "lua", "lua", kLuaExt, kLuaSh, "00000000", {}};
constexpr PluginDesc kPhp{"PhpPlugin", "php", "php", kPhpExt, kPhpSh, "01001001", {}};
constexpr PluginDesc kDart{"DartPlugin", "dart", "dart", kDartExt, kNone, "00000000", {}};
constexpr PluginDesc kScala{"ScalaPlugin", "scala", "scala", kScalaExt, kScalaSh, "00000000", {}};
constexpr PluginDesc kHcl{"HclPlugin", "hcl", "hcl", kHclExt, kNone, "00000000", {}};
constexpr PluginDesc kZig{"ZigPlugin", "zig", "zig", kZigExt, kNone, "00000000", {}};
constexpr PluginDesc kObjc{"ObjcPlugin", "objc", "objc", kObjcExt, kNone, "00000000", {}};
constexpr PluginDesc kR{"RPlugin", "r", "r", kRExt, kRSh, "00000000", {}};
constexpr PluginDesc kGroovy{"GroovyPlugin", "groovy", "groovy", kGroovyExt, kNone, "00000000", {}};
constexpr PluginDesc kJulia{"JuliaPlugin", "julia", "julia", kJuliaExt, kJuliaSh, "00000000", {}};
constexpr PluginDesc kPerl{"PerlPlugin", "perl", "perl", kPerlExt, kPerlSh, "00001000", {}};
constexpr PluginDesc kElixir{"ElixirPlugin", "elixir", "elixir", kElixirExt, kElixirSh, "00001000", {}};
constexpr PluginDesc kErlang{"ErlangPlugin", "erlang", "erlang", kErlangExt, kErlangSh, "00000000", {}};
constexpr PluginDesc kFortran{"FortranPlugin", "fortran", "fortran", kFortranExt, kNone, "00000000", {}};
constexpr PluginDesc kClojure{"ClojurePlugin", "clojure", "clojure", kClojureExt, kNone, "00000000", {}};
constexpr PluginDesc kHaskell{"HaskellPlugin", "haskell", "haskell", kHaskellExt, kHaskellSh, "00000000", {}};
constexpr PluginDesc kOcaml{"OcamlPlugin", "ocaml", "ocaml", kOcamlExt, kNone, "00000000", {}};
constexpr PluginDesc kPowerShell{"PowerShellPlugin", "powershell", "powershell", kPwshExt, kPwshSh, "00000000", {}};
constexpr PluginDesc kSolidity{"SolidityPlugin", "solidity", "solidity", kSolidityExt, kNone, "10000000", {}};
constexpr PluginDesc kFsharp{"FsharpPlugin", "fsharp", "fsharp", kFsharpExt, kNone, "00000000", {}};
constexpr PluginDesc kStarlark{"StarlarkPlugin", "starlark", "starlark", kStarlarkExt, kNone, "00000000", {}};
constexpr PluginDesc kCmake{"CmakePlugin", "cmake", "cmake", kCmakeExt, kNone, "00000000", {}};
constexpr PluginDesc kNix{"NixPlugin", "nix", "nix", kNixExt, kNone, "00000000", {}};
constexpr PluginDesc kVerilog{"VerilogPlugin", "verilog", "verilog", kVerilogExt, kNone, "00000000", {}};
constexpr PluginDesc kVhdl{"VhdlPlugin", "vhdl", "vhdl", kVhdlExt, kNone, "00000000", {}};
constexpr PluginDesc kAsm{"AsmPlugin", "asm", "asm", kAsmExt, kNone, "00000000", {}};
constexpr PluginDesc kSmithy{"SmithyPlugin", "smithy", "smithy", kSmithyExt, kNone, "00000000", {}};
constexpr PluginDesc kProto{"ProtoPlugin", "proto", "proto", kProtoExt, kNone, "00000000", {}};
constexpr PluginDesc kGraphql{"GraphqlPlugin", "graphql", "graphql", kGraphqlExt, kNone, "00000000", {}};
constexpr PluginDesc kOpenApi{"OpenApiPlugin", "openapi", "yaml", kSpecExt, kNone, "00000000", {}};
constexpr PluginDesc kAsyncApi{"AsyncApiPlugin", "asyncapi", "yaml", kSpecExt, kNone, "00000000", {}};
constexpr PluginDesc kLean{"LeanPlugin", "lean", "lean", kLeanExt, kNone, "00000000", {}};

template <const PluginDesc&... Ds>
PluginRegistry make_registry() {
  PluginRegistry r;
  r.reserve(sizeof...(Ds));
  (r.push_back(std::make_unique<TablePlugin<Ds>>()), ...);
  return r;
}

}  // namespace

StaticTexts no_shebang_interpreters() { return {}; }
PluginCapabilities no_capabilities() { return {}; }
std::optional<uint64_t> no_max_line_length() { return std::nullopt; }

PluginRegistry all_plugins() {
  return make_registry<kRust, kPython, kKivy, kJavaScript, kTypeScript, kGo, kJava, kKotlin, kC,
                       kCpp, kCSharp, kBash, kRuby, kSwift, kLua, kPhp, kDart, kScala, kHcl, kZig,
                       kObjc, kR, kGroovy, kJulia, kPerl, kElixir, kErlang, kFortran, kClojure,
                       kHaskell, kOcaml, kPowerShell, kSolidity, kFsharp, kStarlark, kCmake, kNix,
                       kVerilog, kVhdl, kAsm, kSmithy, kProto, kGraphql, kOpenApi, kAsyncApi,
                       kLean>();
}

const LanguagePlugin* find_plugin(const PluginRegistry& registry, std::string_view id) {
  for (const auto& p : registry)
    if (p->id() == id) return p.get();
  return nullptr;
}

std::vector<std::string_view> list_languages() {
  std::vector<std::string_view> ids;
  for (const auto& p : all_plugins()) ids.push_back(p->id());  // ids are static texts
  return ids;
}

}  // namespace vux
