/*
 * Finds a tree-sitter parser by its id. The table pairs each id with the function that returns the
 * language, not with the language itself, so a parser's function is called only when its id is
 * looked up. The lookup is a binary search, and a compile-time check guards the order it depends
 * on.
 */
#include "lang/grammars.h"

#include <algorithm>
#include <array>

// Defined by the generated parsers in libvux_grammars.a (see deps/grammars.tsv).
extern "C" {
// C linkage leaves these names unmangled, so they must equal the symbols the parsers define; a
// misspelt name that the table uses shows up only at link time. A new grammar needs a declaration
// here and an entry in the table.
const TSLanguage* tree_sitter_asm(void);
const TSLanguage* tree_sitter_bash(void);
const TSLanguage* tree_sitter_c(void);
const TSLanguage* tree_sitter_c_sharp(void);
const TSLanguage* tree_sitter_clojure(void);
const TSLanguage* tree_sitter_cmake(void);
const TSLanguage* tree_sitter_cpp(void);
const TSLanguage* tree_sitter_dart(void);
const TSLanguage* tree_sitter_elixir(void);
const TSLanguage* tree_sitter_erlang(void);
const TSLanguage* tree_sitter_fortran(void);
const TSLanguage* tree_sitter_fsharp(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_graphql(void);
const TSLanguage* tree_sitter_groovy(void);
const TSLanguage* tree_sitter_haskell(void);
const TSLanguage* tree_sitter_hcl(void);
const TSLanguage* tree_sitter_java(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_julia(void);
const TSLanguage* tree_sitter_kotlin(void);
const TSLanguage* tree_sitter_lean(void);
const TSLanguage* tree_sitter_lua(void);
const TSLanguage* tree_sitter_nix(void);
const TSLanguage* tree_sitter_objc(void);
const TSLanguage* tree_sitter_ocaml(void);
const TSLanguage* tree_sitter_perl(void);
const TSLanguage* tree_sitter_php(void);
const TSLanguage* tree_sitter_powershell(void);
const TSLanguage* tree_sitter_proto(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_r(void);
const TSLanguage* tree_sitter_ruby(void);
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_scala(void);
const TSLanguage* tree_sitter_smithy(void);
const TSLanguage* tree_sitter_solidity(void);
const TSLanguage* tree_sitter_starlark(void);
const TSLanguage* tree_sitter_swift(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_verilog(void);
const TSLanguage* tree_sitter_vhdl(void);
const TSLanguage* tree_sitter_yaml(void);
const TSLanguage* tree_sitter_zig(void);
// Our own kv grammar (src/lang/kv_grammar), compiled with the lang layer.
const TSLanguage* tree_sitter_kivy(void);
}

namespace vux {
namespace {

// Kept sorted by id: grammar_by_id relies on it.
constexpr std::array kGrammars = std::to_array<GrammarEntry>({
    {"asm", tree_sitter_asm},
    {"bash", tree_sitter_bash},
    {"c", tree_sitter_c},
    {"c_sharp", tree_sitter_c_sharp},
    {"clojure", tree_sitter_clojure},
    {"cmake", tree_sitter_cmake},
    {"cpp", tree_sitter_cpp},
    {"dart", tree_sitter_dart},
    {"elixir", tree_sitter_elixir},
    {"erlang", tree_sitter_erlang},
    {"fortran", tree_sitter_fortran},
    {"fsharp", tree_sitter_fsharp},
    {"go", tree_sitter_go},
    {"graphql", tree_sitter_graphql},
    {"groovy", tree_sitter_groovy},
    {"haskell", tree_sitter_haskell},
    {"hcl", tree_sitter_hcl},
    {"java", tree_sitter_java},
    {"javascript", tree_sitter_javascript},
    {"julia", tree_sitter_julia},
    {"kotlin", tree_sitter_kotlin},
    {"kv", tree_sitter_kivy},
    {"lean", tree_sitter_lean},
    {"lua", tree_sitter_lua},
    {"nix", tree_sitter_nix},
    {"objc", tree_sitter_objc},
    {"ocaml", tree_sitter_ocaml},
    {"perl", tree_sitter_perl},
    {"php", tree_sitter_php},
    {"powershell", tree_sitter_powershell},
    {"proto", tree_sitter_proto},
    {"python", tree_sitter_python},
    {"r", tree_sitter_r},
    {"ruby", tree_sitter_ruby},
    {"rust", tree_sitter_rust},
    {"scala", tree_sitter_scala},
    {"smithy", tree_sitter_smithy},
    {"solidity", tree_sitter_solidity},
    {"starlark", tree_sitter_starlark},
    {"swift", tree_sitter_swift},
    {"tsx", tree_sitter_tsx},
    {"verilog", tree_sitter_verilog},
    {"vhdl", tree_sitter_vhdl},
    {"yaml", tree_sitter_yaml},
    {"zig", tree_sitter_zig},
});

// Compares each entry with the one before it. The strict comparison rejects equal ids as well as
// wrong order. Order is by byte, where an underscore comes before the lower-case letters: "c",
// "c_sharp", "clojure".
constexpr bool sorted_and_unique() {
  for (std::size_t i = 1; i < kGrammars.size(); ++i)
    if (!(kGrammars[i - 1].id < kGrammars[i].id)) return false;
  return true;
}
// A misplaced entry thus stops the build instead of making some ids impossible to find at run
// time.
static_assert(sorted_and_unique(), "kGrammars must be sorted by id without duplicates");

}  // namespace

// The span covers constant static data in id order and stays valid for the whole run.
std::span<const GrammarEntry> all_grammars() { return kGrammars; }

const TSLanguage* grammar_by_id(std::string_view id) {
  // Yields the first entry whose id is not less than the key, which need not be a match: "d" lands
  // on "dart", and "zzz" lands on the end.
  auto it = std::lower_bound(kGrammars.begin(), kGrammars.end(), id,
                             [](const GrammarEntry& e, std::string_view key) { return e.id < key; });
  // The end test must come first, since the end iterator may not be dereferenced. An unknown id
  // gives null, so callers have to check the result.
  if (it == kGrammars.end() || it->id != id) return nullptr;
  return it->load();
}

}  // namespace vux
