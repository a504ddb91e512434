// What of the rust plugin cannot be a corpus case (tests/corpus/rust holds
// the facts of small files): use trees, package-name lines and module paths
// as tables, manifests shared by parallel extractions, and hostile inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "../walk/temp_tree.h"
#include "core/facts.h"
#include "lang/parser.h"
#include "lang/plugin.h"
#include "lang/kit/registrar.h"
#include "lang/plugins/rust.h"

namespace vux {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Texts = std::vector<std::string>;

// Built once and never changed afterwards. The initialization of a function-local static is
// thread-safe, which matters because extract_rust() is also called from several threads.
const PluginRegistry& registry() {
  static const PluginRegistry r = all_plugins();
  return r;
}

// Parses the source and runs the rust plugin on it. The source is never read from the path; the
// path serves to find the manifest and the module. The default lies in a directory that should not
// exist, so names fall back to "crate".
FileFacts extract_rust(const std::string& source, const std::string& path = "/nonexistent-vux-rust/x.rs") {
  // Static because the context keeps only a pointer to it.
  static const StringSet none;
  auto parsed = parse_source(registry(), "rust", source);
  EXPECT_TRUE(parsed.has_value());
  // EXPECT_TRUE doesn't end the function, and the ASSERT macros can't be used where a value is
  // returned, so a failed parse has to leave here before the tree is used.
  if (!parsed) return {};
  ExtractContext context{&none, "rust", false};
  return find_plugin(registry(), "rust")->extract(context, 0, path, parsed->tree.get(), source);
}

TEST(RustUseTree, Flattening) {
  // Each pair is a full path and its alias, with an empty alias when there is no `as`. In the
  // first case `std` is put before each piece, and the inner `self` becomes its own base, std::io.
  // Empty pieces between commas are dropped, text after a closing brace is ignored, and a group
  // that is never closed comes back whole as a single path.
  struct Case {
    std::string_view text;
    Pairs expected;
  };
  const Case cases[] = {
      {"std::{fs, io::{self, Read as R}, *}",
       {{"std::fs", ""}, {"std::io", ""}, {"std::io::Read", "R"}, {"std::*", ""}}},
      {"a::b as c", {{"a::b", "c"}}},
      {"{x, y}", {{"x", ""}, {"y", ""}}},
      {"a::{self as m}", {{"a", "m"}}},
      {"a::{b,,c,}", {{"a::b", ""}, {"a::c", ""}}},
      {"broken::{one, two", {{"broken::{one, two", ""}}},
      {"  ", {}},
      {"a::{b::{c::{d, e as f}}, g}", {{"a::b::c::d", ""}, {"a::b::c::e", "f"}, {"a::g", ""}}},
      // A group without a base: `self` names the outer base with an empty tail.
      {"a::{{self}}", {{"a::", ""}}},
      {"a::{self::x, super::y}", {{"a::self::x", ""}, {"a::super::y", ""}}},
      {"a::{b}::ignored", {{"a::b", ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(flatten_use_tree(c.text), c.expected) << c.text;
}

TEST(RustUseTree, DeepNestingIsLinear) {
  // Each level's pieces are split without rescanning the levels inside it.
  constexpr int kDepth = 200'000;
  // Builds a::{a::{...leaf...}} with one closing brace per level; rescanning the inner text at
  // each level would take quadratic time.
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "a::{";
  text += "leaf";
  text.append(kDepth, '}');
  Pairs got = flatten_use_tree(text);
  ASSERT_EQ(got.size(), 1u);
  // Every level adds the three characters of "a::" and the leaf adds four, so the path has 200000
  // * 3 + 4 = 600004 characters.
  EXPECT_EQ(got[0].first.size(), static_cast<size_t>(kDepth) * 3 + 4);
  EXPECT_TRUE(got[0].first.ends_with("a::leaf"));
}

// Any form of `pub`, restricted or not, makes a pub-use, and a pub-use also exports its name. The
// export takes the alias where there is one, so `d as e` is exported as e with target c::d. The
// glob and the private use export nothing.
TEST(RustImports, KindsAndTargets) {
  FileFacts f = extract_rust(
      "pub(crate) use a::b;\n"
      "pub (in crate::x) use c::{d as e, *};\n"
      "use f::g;\n");
  // An import without an alias leaves a trailing space in its text, which the expected strings
  // keep. The first entry comes from no `use` line: it is the crate root, called "crate" as no
  // manifest was found.
  Texts got;
  for (const ImportRecord& i : f.imports)
    got.push_back(std::string(import_kind_name(i.kind)) + " " + i.target + " " + i.alias);
  EXPECT_EQ(got, (Texts{"crate-root crate ", "pub-use a::b ", "pub-use c::d e", "pub-use c::* ", "use f::g "}));
  Texts exports;
  for (const ExportRecord& e : f.exports) exports.push_back(e.name + " " + e.target);
  EXPECT_EQ(exports, (Texts{"b a::b", "e c::d"}));
}

TEST(RustManifest, PackageNameLines) {
  // No value means that no name line was accepted, while an empty string is a name that was found
  // and is empty. The header must be exactly [package] on its line, so inner spaces or a trailing
  // comment hide the section. A name line that doesn't fit, such as the single-quoted one, is
  // passed over and the search goes on to the next.
  struct Case {
    std::string_view text;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"[package]\nname = \"my-app\"\n", "my-app"},
      {"[package]\r\nname=\"crlf\"\r\n", "crlf"},
      {"[package]\nname\t= \"tab\"", "tab"},
      {"name = \"early\"\n[package]\n", std::nullopt},
      {"[dependencies]\nname = \"dep\"\n", std::nullopt},
      {"[package.metadata]\nname = \"meta\"\n", std::nullopt},
      {"[package] # comment\nname = \"x\"\n", std::nullopt},
      {"[ package ]\nname = \"x\"\n", std::nullopt},
      {"[package]\nname.workspace = true\n", std::nullopt},
      {"[package]\nname = 'single'\nname = \"later\"\n", "later"},
      {"[package]\nname = \"c\" # comment\n", std::nullopt},
      {"[package]\nname = \"\"\n", ""},
      {"[package]\n# name = \"commented\"\nname = \"real\"\n", "real"},
      {"[package]\nname = \"\n", std::nullopt},
      {"[package]\nnamespace = \"x\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cargo_package_name(c.text), c.name) << c.text;
}

// The types a receiver written as one literal has, by the names an impl's
// type is read by; texts that are no single literal have none.
TEST(RustLiteral, ReceiverTypes) {
  struct Case {
    std::string_view receiver;
    Texts types;
  };
  // Candidates of an integer without a suffix, with i32, Rust's own default, in front. The order
  // is part of the expectation. Hex digits are taken before suffixes: 0x1f32 is a plain hex number
  // and gets this list, while 1f32 is a float with a suffix.
  const Texts integers = {"i32", "i8", "i16", "i64", "i128", "isize", "u8", "u16", "u32", "u64", "u128", "usize"};
  const Case cases[] = {
      {"\"abc\"", {"str"}},
      {"\"a\\\"b\"", {"str"}},
      {"\"\"", {"str"}},
      {"r\"a\\\"", {"str"}},
      {"r#\"say \"hi\"\"#", {"str"}},
      {"b\"ab\"", {"[u8]"}},
      {"br#\"ab\"#", {"[u8]"}},
      {"c\"ab\"", {"CStr"}},
      {"'a'", {"char"}},
      {"'\\''", {"char"}},
      {"b'a'", {"u8"}},
      {"7u8", {"u8"}},
      {"1_000usize", {"usize"}},
      {"0x1F", integers},
      {"0x1f32", integers},
      {"0b1010i64", {"i64"}},
      {"7", integers},
      {"2.5", {"f64", "f32"}},
      {"1e9", {"f64", "f32"}},
      {"1f32", {"f32"}},
      {"2.5f64", {"f64"}},
      {"true", {"bool"}},
      {"false", {"bool"}},
      // No single literal.
      {"\"a\".trim()", {}},
      {"\"a\" ", {"str"}},
      {"\"a\" + \"b\"", {}},
      {"\"unclosed", {}},
      {"r#\"a\"", {}},
      {"2.5u8", {}},
      {"7x", {}},
      {"0x1Ff64", integers},
      {"(1)", {}},
      {"truth", {}},
      {"b", {}},
      {"x", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    Texts got;
    // Copied to strings so that the result can be compared with the expected list.
    for (std::string_view t : rust_literal_types(c.receiver)) got.emplace_back(t);
    EXPECT_EQ(got, c.types) << c.receiver;
  }
}

TEST(RustManifest, ModuleSegments) {
  // The path is given in pieces relative to the package. lib.rs and main.rs add no segment
  // directly under src, but src/net/main.rs gives net::main, and mod.rs there stands for its
  // directory. Under tests the directories between are dropped, so tests/e2e/util.rs gives
  // tests::util, while tests/e2e/main.rs takes the name of its directory. Files in src/bin,
  // benches and examples have no segments.
  struct Case {
    Texts relative;
    Texts expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{"src", "lib.rs"}, {}},
      {{"src", "main.rs"}, {}},
      {{"src", "net", "client.rs"}, {"net", "client"}},
      {{"src", "net", "mod.rs"}, {"net"}},
      {{"src", "net", "main.rs"}, {"net", "main"}},
      {{"src", "bin", "tool.rs"}, {}},
      {{"build.rs"}, {"build"}},
      {{"tests"}, {}},
      {{"tests", "api.rs"}, {"tests", "api"}},
      {{"tests", "e2e", "util.rs"}, {"tests", "util"}},
      {{"tests", "e2e", "main.rs"}, {"tests", "e2e"}},
      {{"tests", "common", "mod.rs"}, {"tests", "mod"}},
      {{"src", "tests", "x.rs"}, {"tests", "x"}},
      {{"benches", "b.rs"}, {}},
      {{"examples", "e.rs"}, {}},
      {{"src"}, {}},
      {{"lib.rs"}, {}},
      {{"src", "a", ".."}, {"a"}},
      {{"src", ".hidden"}, {".hidden"}},
  };
  for (const Case& c : cases) {
    // The pieces joined with slashes, so that a failure shows which path it was about.
    std::string label;
    for (const std::string& p : c.relative) label += p + "/";
    EXPECT_EQ(rust_module_segments(c.relative), c.expected) << label;
  }
}

// The app has a manifest of its own, while ws/lib has none and so climbs to the workspace manifest
// in ws.
TEST(RustManifest, NearestManifestAndSharedReads) {
  testing::TempTree tree;
  tree.write("ws/Cargo.toml", "[workspace]\nmembers = [\"app\"]\n");
  tree.write("ws/app/Cargo.toml", "[package]\nname = \"my-app\"\n");
  tree.write("ws/app/src/net/client.rs", "");
  tree.write("ws/lib/src/x.rs", "");
  // Many workers read the same manifest at once.
  std::vector<std::thread> threads;
  // One slot per thread, sized before the threads start, so each thread writes only its own
  // elements and no lock is needed.
  std::vector<std::string> targets(8), prefixes(8);
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it; the rest can be captured by
    // reference because the threads are joined before those variables go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        FileFacts f = extract_rust("fn f() {}\n", tree.path("ws/app/src/net/client.rs"));
        // A missing fact is stored as an empty string instead of being indexed, so the failure
        // shows in the comparison after the join.
        targets[t] = f.imports.empty() ? "" : f.imports[0].target;
        prefixes[t] = f.callables.empty() ? "" : f.callables[0].qualified_name;
      }
    });
  }
  // The results may be read only after every thread has ended.
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(targets[t], "my_app");
    // Package name with the dash turned into an underscore, then the module segments of
    // src/net/client.rs, then the function.
    EXPECT_EQ(prefixes[t], "my_app::net::client::f");
  }
  // A workspace manifest without a package stops the search: no name.
  FileFacts lib = extract_rust("fn g() {}\n", tree.path("ws/lib/src/x.rs"));
  EXPECT_EQ(lib.callables.at(0).qualified_name, "crate::g");

  // A changed manifest is read again.
  tree.write("ws/app/Cargo.toml", "[package]\nname = \"renamed-app\"\n");
  // The same path as the threads used, so a manifest remembered from those reads must not be used
  // once its text has changed.
  FileFacts again = extract_rust("fn f() {}\n", tree.path("ws/app/src/net/client.rs"));
  EXPECT_EQ(again.imports.at(0).target, "renamed_app");
}

// Tokens in a macro are not parsed as expressions, so the receiver is found by looking back from
// the name. In the first two calls nothing stands before the dot or the colons, and the receiver
// must come out empty. For a.b::c() the look back over the path stops at the dot and gives b,
// while a::b.c() gives the whole path a::b.
TEST(RustWalker, MacroReceiversNeverReadBeforeTheFirstToken) {
  FileFacts f = extract_rust(
      "fn f() {\n"
      "  m!(.x());\n"
      "  m!(::y());\n"
      "  m!(::z::w());\n"
      "  m!(a::b.c());\n"
      "  m!(a.b::c());\n"
      "}\n");
  Texts got;
  for (const CallSite& c : f.calls)
    if (c.is_macro) got.push_back(std::string(c.receiver) + "|" + std::string(c.name));
  EXPECT_EQ(got, (Texts{"|x", "|y", "z|w", "a::b|c", "b|c"}));
}

// The walker reads a value reference's key off its own path; the kit's
// registration_key, asked about the same call, must give the same key.
TEST(RustWalker, ValueRefKeysAreTheRegistrationKitsKeys) {
  // The key is the string argument of an enclosing call. In a("k", b(c(&h))) the reference sits in
  // c, and a is two calls further up, so "k" is found; with d around h it is three up, and the key
  // stays empty.
  struct Case {
    std::string source;
    Texts keys;  // of the value references, in order
  } cases[] = {
      {"fn f() { router.route(\"/a\", handler); }\n", {"/a"}},
      // The enclosing call's string, two calls up at most.
      {"fn f() { app.add(\"/x\", wrap(handler)); }\n", {"/x"}},
      {"fn f() { a(\"k\", b(c(&h))); }\n", {"k"}},
      {"fn f() { a(\"k\", b(c(d(h)))); }\n", {""}},
      // A closure or a block ends the climb.
      {"fn f() { reg(\"k\", |x| { run(h) }); reg(\"k\", |x| run(h)); }\n", {"", ""}},
      {"fn f() { reg(\"k\", async move { run(h) }); }\n", {""}},
      // Outside any function the climb reaches the root.
      {"const X: T = wrap(\"c\", other(h));\nstatic Y: T = wrap(other(more(h)));\n", {"c", ""}},
      {"impl S { fn g(&self) { self.on(\"evt\", Self::handle, other::f); } }\n", {"evt", "evt"}},
      {"mod m { fn g() { outer(\"o\", inner(m::f)); } }\n", {"o"}},
      // Error recovery leaves the calls where it likes.
      {"fn f() { x.on(\"e\", h \n fn g() { y(\"k\", z(q)) }\n", {}},
  };
  for (const Case& c : cases) {
    // Parsed a second time because extract_rust() doesn't hand out its tree. The text is the same,
    // so the byte offsets in the facts fit this tree as well.
    auto parsed = parse_source(registry(), "rust", c.source);
    ASSERT_TRUE(parsed.has_value()) << c.source;
    FileFacts facts = extract_rust(c.source);
    TSNode root = ts_tree_root_node(parsed->tree.get());
    Texts keys;
    for (const CallSite& site : facts.calls) {
      if (!site.is_value_ref()) continue;
      keys.emplace_back(site.key);
      // The argument, then the call whose argument list holds it.
      TSNode node = ts_node_named_descendant_for_byte_range(root, site.site_byte, site.site_byte);
      // Climbs from the smallest named node at the site until the parent is an argument list. A
      // node without a parent also ends the loop; the list is then null, and the assertion below
      // reports it.
      while (!ts_node_is_null(node) && !ts_node_is_null(ts_node_parent(node)) &&
             std::strcmp(ts_node_type(ts_node_parent(node)), "arguments") != 0)
        node = ts_node_parent(node);
      TSNode arguments = ts_node_parent(node);
      ASSERT_FALSE(ts_node_is_null(arguments)) << c.source;
      TSNode call = ts_node_parent(arguments);
      EXPECT_EQ(std::string(site.key), registration_key(call, c.source)) << c.source << " at byte " << site.site_byte;
    }
    // An empty expected list doesn't fix which keys are found, as in the error recovery case; the
    // comparison with registration_key above still holds for each site there.
    if (!c.keys.empty() || keys.empty()) {
      EXPECT_EQ(keys, c.keys) << c.source;
    }
  }
}

TEST(RustWalker, DeeplyNestedInputNeedsNoDeepStack) {
  // Nested blocks and closures as deep as the parser's depth guard allows,
  // and macro token trees nested deeper still.
  std::string blocks;
  // Each of the 1500 levels opens both a block and a closure, and the loop after it closes them in
  // the same number.
  for (int i = 0; i < 1500; ++i) blocks += "{ let f = || ";
  blocks += "g()";
  for (int i = 0; i < 1500; ++i) blocks += "; }";
  FileFacts a = extract_rust("fn outer() " + blocks + "\n");
  EXPECT_FALSE(a.callables.empty());

  // The 20000 parentheses are plain tokens inside one macro call. A walk that recursed once per
  // level would need a stack frame for each of them, so getting through at all is much of the
  // test.
  std::string tokens = "fn m() { mac!(";
  for (int i = 0; i < 20000; ++i) tokens += "(";
  tokens += "call(1)";
  for (int i = 0; i < 20000; ++i) tokens += ")";
  tokens += "); }\n";
  FileFacts b = extract_rust(tokens);
  ASSERT_FALSE(b.calls.empty());
}

}  // namespace
}  // namespace vux
