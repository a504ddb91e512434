/*
 * Checks the registry that all_plugins() builds and the lookups over it against one hand-written
 * table of expected plugins. Row i of the table describes plugin i, so the order of the rows is
 * tested along with their contents, and list_languages() is held to the same order. The later
 * tests turn from plugins to language specs: their families, the binding layers that reach them,
 * the default spec for unknown ids, and the words that name the calling object or its bases.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lang/language.h"
#include "lang/plugin.h"

namespace vux {
namespace {

// Expected answers of one plugin. The lists are compared element by element, so the order of
// extensions and interpreters counts as well as their content.
struct Row {
  const char* id;
  const char* type;
  std::vector<std::string_view> exts;
  std::vector<std::string_view> shebangs;
  // One character per capability, in the order flags_of() reads them; a change to that order must
  // be made in every row too.
  const char* flags;
  // Empty when the plugin sets no limit, which is different from a limit of zero.
  std::optional<uint64_t> max_line;
};

// Turns the capabilities into a string of eight digits, so that a mismatch prints as two short
// strings whose differing position names the flag. For rust, "11111011" means that every flag but
// the sixth, has_type_annotations, is set.
std::string flags_of(const PluginCapabilities& c) {
  std::string s;
  for (bool b : {c.has_visibility, c.has_attributes, c.has_exports, c.has_module_paths,
                 c.has_value_references, c.has_type_annotations, c.has_unreachable_pass,
                 c.has_dispatch_model})
    s += b ? '1' : '0';
  return s;
}

// Built once, on the first call, and then shared by the tests. A new plugin needs its row at the
// same position as in the registry, and the literal 46 in the tests raised with it.
const std::vector<Row>& table() {
  static const std::vector<Row> rows = {
      {"rust", "RustPlugin", {".rs"}, {}, "11111011", {}},
      {"python", "PythonPlugin", {".py", ".pyi", ".ipynb"}, {"python3", "python", "python2"}, "11111111", {}},
      {"kivy", "KivyPlugin", {".kv"}, {}, "00000000", 32768},
      {"javascript", "JavaScriptPlugin", {".js", ".mjs", ".cjs", ".jsx"}, {"node"}, "01001011", {}},
      {"typescript", "TypeScriptPlugin", {".ts", ".tsx", ".mts", ".cts"}, {"ts-node", "tsx", "deno", "bun"}, "01001111", {}},
      {"go", "GoPlugin", {".go"}, {}, "10011010", {}},
      {"java", "JavaPlugin", {".java"}, {}, "11001011", {}},
      {"kotlin", "KotlinPlugin", {".kt", ".kts"}, {}, "11000000", {}},
      {"c", "CPlugin", {".c", ".h"}, {}, "00000010", {}},
      {"cpp", "CppPlugin", {".cc", ".cpp", ".cxx", ".C", ".hpp", ".hh", ".hxx"}, {}, "01000011", {}},
      {"csharp", "CSharpPlugin", {".cs", ".csx"}, {}, "11001001", {}},
      {"bash", "BashPlugin", {".sh", ".bash"}, {"bash", "sh", "zsh"}, "00000000", {}},
      {"ruby", "RubyPlugin", {".rb", ".rake", ".gemspec"}, {"ruby", "irb"}, "00001001", {}},
      {"swift", "SwiftPlugin", {".swift"}, {}, "00000000", {}},
      {"lua", "LuaPlugin", {".lua"}, {"lua", "luajit"}, "00000000", {}},
      {"php", "PhpPlugin", {".php", ".phtml"}, {"php"}, "01001001", {}},
      {"dart", "DartPlugin", {".dart"}, {}, "00000000", {}},
      {"scala", "ScalaPlugin", {".scala", ".sc"}, {"scala"}, "00000000", {}},
      {"hcl", "HclPlugin", {".tf", ".hcl", ".tfvars"}, {}, "00000000", {}},
      {"zig", "ZigPlugin", {".zig"}, {}, "00000000", {}},
      {"objc", "ObjcPlugin", {".m", ".mm"}, {}, "00000000", {}},
      {"r", "RPlugin", {".r", ".R", ".Rmd"}, {"Rscript"}, "00000000", {}},
      {"groovy", "GroovyPlugin", {".groovy", ".gradle"}, {}, "00000000", {}},
      {"julia", "JuliaPlugin", {".jl"}, {"julia"}, "00000000", {}},
      {"perl", "PerlPlugin", {".pl", ".pm", ".t"}, {"perl"}, "00001000", {}},
      {"elixir", "ElixirPlugin", {".ex", ".exs"}, {"elixir"}, "00001000", {}},
      {"erlang", "ErlangPlugin", {".erl", ".hrl"}, {"escript"}, "00000000", {}},
      {"fortran", "FortranPlugin", {".f90", ".f95", ".f03", ".f08", ".f", ".for", ".fpp"}, {}, "00000000", {}},
      {"clojure", "ClojurePlugin", {".clj", ".cljs", ".cljc", ".edn"}, {}, "00000000", {}},
      {"haskell", "HaskellPlugin", {".hs", ".lhs"}, {"runhaskell", "runghc"}, "00000000", {}},
      {"ocaml", "OcamlPlugin", {".ml", ".mli"}, {}, "00000000", {}},
      {"powershell", "PowerShellPlugin", {".ps1", ".psm1", ".psd1"}, {"pwsh", "powershell"}, "00000000", {}},
      {"solidity", "SolidityPlugin", {".sol"}, {}, "10000000", {}},
      {"fsharp", "FsharpPlugin", {".fs", ".fsi", ".fsx"}, {}, "00000000", {}},
      {"starlark", "StarlarkPlugin", {".bzl", ".star", ".bazel"}, {}, "00000000", {}},
      {"cmake", "CmakePlugin", {".cmake"}, {}, "00000000", {}},
      {"nix", "NixPlugin", {".nix"}, {}, "00000000", {}},
      {"verilog", "VerilogPlugin", {".v", ".vh", ".sv", ".svh"}, {}, "00000000", {}},
      {"vhdl", "VhdlPlugin", {".vhd", ".vhdl"}, {}, "00000000", {}},
      {"asm", "AsmPlugin", {".s", ".S", ".asm"}, {}, "00000000", {}},
      {"smithy", "SmithyPlugin", {".smithy"}, {}, "00000000", {}},
      {"proto", "ProtoPlugin", {".proto"}, {}, "00000000", {}},
      {"graphql", "GraphqlPlugin", {".graphql", ".gql", ".graphqls"}, {}, "00000000", {}},
      {"openapi", "OpenApiPlugin", {".yaml", ".yml", ".json"}, {}, "00000000", {}},
      {"asyncapi", "AsyncApiPlugin", {".yaml", ".yml", ".json"}, {}, "00000000", {}},
      {"lean", "LeanPlugin", {".lean"}, {}, "00000000", {}},
  };
  return rows;
}

// Both sizes are asserted before the loop because it indexes the table by registry position; with
// a shorter table, table()[i] would read past the end.
TEST(Registry, FortySixPluginsInOrderWithEveryColumn) {
  PluginRegistry r = all_plugins();
  ASSERT_EQ(r.size(), 46u);
  ASSERT_EQ(table().size(), 46u);
  // Collects the ids so that a duplicate shows up at the end as a set smaller than the registry.
  std::set<std::string_view> ids;
  for (size_t i = 0; i < r.size(); ++i) {
    const Row& row = table()[i];
    const LanguagePlugin& p = *r[i];
    // Adds the language id to every failure inside this iteration, since the expectations below
    // don't say which row they belong to.
    SCOPED_TRACE(row.id);
    EXPECT_EQ(p.id(), row.id);
    EXPECT_EQ(p.debug_name(), row.type);
    // Copied into a vector so that both sides have the same type and compare by text and order.
    EXPECT_EQ(std::vector<std::string_view>(p.extensions().begin(), p.extensions().end()), row.exts);
    EXPECT_EQ(std::vector<std::string_view>(p.shebang_interpreters().begin(),
                                            p.shebang_interpreters().end()),
              row.shebangs);
    EXPECT_EQ(flags_of(p.capabilities()), row.flags);
    EXPECT_EQ(p.max_line_length(), row.max_line);
    ids.insert(p.id());
  }
  EXPECT_EQ(ids.size(), 46u);
}

// The second half compares grammar pointers: openapi and asyncapi, which also list the same
// extensions, must hand out one shared grammar, not two equal ones.
TEST(Registry, EveryPluginHasABuiltInGrammar) {
  for (const auto& p : all_plugins()) EXPECT_NE(p->grammar(), nullptr) << p->id();
  PluginRegistry r = all_plugins();
  EXPECT_EQ(find_plugin(r, "openapi")->grammar(), find_plugin(r, "asyncapi")->grammar());
}

// "c" is a prefix of "cpp", and "cp" lies between them, so a lookup by prefix in either direction
// would give a wrong plugin here. An id that matches nothing, the empty one included, gives a null
// pointer.
TEST(Registry, LookupComparesWholeIds) {
  PluginRegistry r = all_plugins();
  EXPECT_EQ(find_plugin(r, "cpp")->debug_name(), "CppPlugin");
  EXPECT_EQ(find_plugin(r, "c")->debug_name(), "CPlugin");
  EXPECT_EQ(find_plugin(r, "cp"), nullptr);
  EXPECT_EQ(find_plugin(r, ""), nullptr);
}

// Swift stands for the plugins that list no interpreters, flags or line limit; its row in the
// table is empty in the same columns.
TEST(Registry, DefaultsOfPluginsWithoutTheirOwnAnswers) {
  PluginRegistry r = all_plugins();
  const LanguagePlugin* swift = find_plugin(r, "swift");
  EXPECT_TRUE(swift->shebang_interpreters().empty());
  EXPECT_EQ(swift->capabilities(), no_capabilities());
  EXPECT_FALSE(swift->max_line_length().has_value());
  for (const auto& p : r) {
    // Kivy is the one row with a limit, 32768; for every other plugin the optional must stay
    // empty.
    if (p->id() != "kivy") {
      EXPECT_FALSE(p->max_line_length().has_value()) << p->id();
    }
  }
}

TEST(Registry, ListLanguagesInRegistryOrder) {
  auto ids = list_languages();
  ASSERT_EQ(ids.size(), 46u);
  // Compared by position, so a sorted list would fail: "rust" comes first and "python" second.
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], table()[i].id);
}

TEST(Registry, FamiliesAndBindingLayersOfTheSpecs) {
  std::vector<std::string_view> c_family;
  for (const LanguageSpec* spec : family_members(LanguageFamily::C)) c_family.push_back(spec->id);
  EXPECT_EQ(c_family, (std::vector<std::string_view>{"c", "cpp", "objc"}));  // registry order
  // None marks a spec without a family and is not a family itself, so asking for its members gives
  // nothing, even though specs carry that value.
  EXPECT_TRUE(family_members(LanguageFamily::None).empty());

  // A layer reaches only the languages that name it, as long as some language does. So "c-abi"
  // reaches objc but not rust, while "jni" and "wasm-bindgen" are open to all.
  struct Case {
    std::string_view layer, language;
    bool reaches;
  } cases[] = {
      {"pyo3", "python", true},      {"pyo3", "javascript", false}, {"napi", "typescript", true},
      {"napi", "python", false},     {"c-abi", "objc", true},       {"c-abi", "rust", false},
      {"jni", "java", true},         {"jni", "python", true},  // no language names it: it reaches all
      {"wasm-bindgen", "go", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(binding_reaches(c.layer, spec_or_default(c.language)), c.reaches) << c.layer << " " << c.language;
}

// Callers get a reference in every case and need no null check; an empty id is how they can tell
// the default spec from a real one.
TEST(Registry, UnknownIdsReadAsASpecWithoutTraits) {
  const LanguageSpec& none = spec_or_default("klingon");
  EXPECT_TRUE(none.id.empty());
  EXPECT_EQ(none.walker, nullptr);
  EXPECT_FALSE(none.crate_module_paths);
  EXPECT_EQ(none.family, LanguageFamily::None);
  EXPECT_EQ(none.import_style, ImportStyle::LastPiece);
  EXPECT_EQ(none.type_counters.refs, "other::refs");

  // The cache answers each id with its own spec, however the ids alternate.
  SpecCache spec_of;
  // Addresses are compared, so the cache must return the shared spec and not a copy. The sequence
  // covers a repeat, a change of id, a return to an earlier id, and two ids without a spec,
  // "klingon" and "", which must not be answered with the spec asked for just before.
  for (std::string_view id : {"rust", "rust", "klingon", "python", "rust", "", "python"})
    EXPECT_EQ(&spec_of(id), &spec_or_default(id)) << id;
}

// A language's own words for the calling object and for its bases join
// the words of every language, and never reach another language.
TEST(Registry, SelfAndSuperReceiversByTheLanguagesWords) {
  // Each row gives the answer of both predicates, so a word for the bases is also checked not to
  // count as the calling object. Matches are on the whole word after trimming: "parents" fails,
  // while " parent" followed by a no-break space passes. The labelled form "super@Outer" is
  // kotlin's alone and needs a label after the @.
  struct Case {
    const char* language;
    const char* receiver;
    bool self, super;
  } cases[] = {
      {"python", "self", true, false},
      {"python", "cls", true, false},
      {"python", "this", false, false},
      {"python", "super()", false, true},
      {"python", "base", false, false},
      {"java", "this", true, false},
      {"java", "super", false, true},
      {"php", "$this", true, false},
      {"php", "this", true, false},
      {"php", "$that", false, false},
      {"php", "parent", false, true},
      {"php", " parent\u00a0", false, true},
      {"php", "parents", false, false},
      {"csharp", "base", false, true},
      {"csharp", "\tbase ", false, true},
      {"csharp", "parent", false, false},
      {"kotlin", "super@Outer", false, true},
      {"kotlin", "super@", false, false},
      {"java", "super@Outer", false, false},
  };
  for (const Case& c : cases) {
    const LanguageSpec& spec = spec_or_default(c.language);
    EXPECT_EQ(is_self_receiver(spec, c.receiver), c.self) << c.language << " " << c.receiver;
    EXPECT_EQ(is_super_receiver(spec, c.receiver), c.super) << c.language << " " << c.receiver;
  }
}

}  // namespace
}  // namespace vux
