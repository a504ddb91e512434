/*
 * Checks how C and C++ declarations are folded into their definitions. The first tests cover the
 * text helpers, above all the canonical signature that serves as a comparison key. The others fill
 * a `Pool` with hand-built facts per file, run the linking pass over it, and look at which
 * declarations vanished, which links they left and what moved onto the definition. The pass edits
 * the facts in place and returns the indices of the files it changed, so the tests read results
 * from the pool itself.
 */
#include "driver/declaration_pairing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vux {
namespace {

// The key is the trailing qualifiers, then a `|` before each parameter type. `void f(int a) const`
// would give `const|int`, and an empty list leaves the bare `|`.
struct SignatureCase {
  const char* hint;
  const char* canonical;  // null: no parameter list
};

TEST(DeclarationPairing, CanonicalSignatures) {
  // A declaration and its definition must reach the same key despite different spelling. Both
  // `resize` rows give `const|const vector<int>&|bool`, since the return type, class prefix,
  // `std::`, parameter names, default values and closing semicolon do not count. Arrays turn into
  // pointers, so `char buf[16]` equals `char *buf`, and `noexcept`, `throw(...)` and `= 0` are
  // dropped from the tail.
  const SignatureCase cases[] = {
      {"int add(int a, int b)", "|int|int"},
      {"void clear(void)", "|"},
      {"void clear()", "|"},
      {"void Widget::resize(const std::vector<int> &sizes, bool redraw = true) const",
       "const|const vector<int>&|bool"},
      {"void resize(const std::vector<int>& s, bool r = false) const;", "const|const vector<int>&|bool"},
      {"void log(const char *fmt, ...)", "|const char*|..."},
      {"void fill(char buf[16])", "|char*"},
      {"void fill(char *buf)", "|char*"},
      {"int main(int argc, char* argv[])", "|int|char**"},
      {"int main(int argc, char **argv)", "|int|char**"},
      {"int main(int argc, char *argv[])", "|int|char*argv*"},
      {"Foo::Foo(Foo &&other) noexcept", "|Foo&&"},
      {"void f() const & noexcept(true)", "const &|"},
      {"virtual int size() const = 0", "const|"},
      {"void f(struct stat *st)", "|struct stat*"},
      {"void g(unsigned long n)", "|unsigned long"},
      {"void h(Foo const x)", "|Foo const x"},
      {"void on(int (*cb)(int))", "|int (*cb)(int)"},
      {"bool operator()(int x) const", "const|"},
      // A pair whose keys differ only by a comma inside template arguments.
      {"void put(std::map<int, Foo> m, int n)", "|map<int, Foo>|int"},
      {"void f(int a /* the count */, int b) // trailing", "|int|int"},
      {"void f(int a, /* unclosed", nullptr},
      {"void f() volatile &&", "volatile &&|"},
      {"void f() throw(std::bad_alloc) const", "const|"},
      {"int no_parameter_list", nullptr},
      {"int unbalanced(int a", nullptr},
  };
  for (const SignatureCase& c : cases) {
    std::optional<std::string> got = canonical_cpp_signature(c.hint);
    if (c.canonical == nullptr) {
      // No key at all differs from the key `|` of an empty list. It is the result for text without
      // a complete parameter list, including one cut off by an unclosed comment or parenthesis.
      EXPECT_FALSE(got.has_value()) << c.hint << " gave " << got.value_or("");
    } else {
      ASSERT_TRUE(got.has_value()) << c.hint;
      EXPECT_EQ(*got, c.canonical) << c.hint;
    }
  }
}

TEST(DeclarationPairing, NameHelpers) {
  EXPECT_EQ(drop_template_args("ns::Box<T>::get"), "ns::Box::get");
  // Nested brackets have to be counted: stopping at the first `>` would leave `>::swap` behind.
  // The `>` of `operator>` opens nothing and must stay.
  EXPECT_EQ(drop_template_args("Pair<A, Map<K, V>>::swap"), "Pair::swap");
  EXPECT_EQ(drop_template_args("operator>"), "operator>");
  // Only the clause is cut, up to its matching parenthesis, so the spaces on both sides remain and
  // the result has two. Without parentheses, or with an unclosed one, the text comes back
  // unchanged.
  EXPECT_EQ(strip_paren_clause("const noexcept(a(b)) x", "noexcept"), "const  x");
  EXPECT_EQ(strip_paren_clause(" noexcept const", "noexcept"), " noexcept const");
  EXPECT_EQ(strip_paren_clause(" noexcept(true", "noexcept"), " noexcept(true");
  for (const char* plain : {"x", "_a1", "Foo", "size"}) EXPECT_TRUE(is_cpp_plain_name(plain)) << plain;
  // Built-in type words are refused, and so is `size_t`, which is a legal identifier but names a
  // type. Non-ASCII letters are refused too.
  for (const char* not_plain : {"", "int", "size_t", "char32_t", "volatile", "1a", "*p", "a[2]", "caf\xc3\xa9"})
    EXPECT_FALSE(is_cpp_plain_name(not_plain)) << not_plain;
}

// --- The pass over hand-built facts ---

CallableFact callable(std::string simple, std::string qualified, std::string hint, bool definition,
                      CallableFactKind kind = CallableFactKind::FreeFunction) {
  CallableFact f;
  f.simple_name = std::move(simple);
  f.qualified_name = std::move(qualified);
  f.signature_hint = std::move(hint);
  f.is_declaration = !definition;
  f.kind = kind;
  return f;
}

struct Pool {
  std::vector<FileFacts> files;
  // The returned reference lasts only until the next `add` makes the vector grow, unless enough
  // room was reserved beforehand.
  FileFacts& add(std::string path, std::string language, std::vector<CallableFact> callables) {
    FileFacts& f = files.emplace_back(std::move(path), std::move(language), 0);
    f.callables = std::move(callables);
    return f;
  }
  std::vector<size_t> run() {
    // The pointers are taken once all files are in place and used only for this call, so growth of
    // `files` cannot leave them dangling.
    std::vector<FileFacts*> ptrs;
    for (FileFacts& f : files) ptrs.push_back(&f);
    return link_cpp_declarations(ptrs);
  }
};

std::vector<std::string> names(const FileFacts& f) {
  std::vector<std::string> out;
  for (const CallableFact& c : f.callables) out.push_back(c.qualified_name);
  return out;
}

using Names = std::vector<std::string>;
using Links = std::vector<DeclarationLink>;

TEST(DeclarationPairing, PrototypeInHeaderFoldsIntoItsDefinition) {
  Pool pool;
  pool.files.reserve(2);
  // Parameter names differ between header and source, a and b against x and y, yet both sides
  // reduce to `|int|int`.
  pool.add("util.h", "c", {callable("add", "add", "int add(int a, int b);", false)});
  pool.add("util.c", "c",
           {callable("add", "add", "int add(int x, int y)", true),
            callable("main", "main", "int main(void)", true)});
  // Only the header is reported as changed. It lost its declaration and gained a link, while the
  // definition had nothing to take over.
  EXPECT_EQ(pool.run(), (std::vector<size_t>{0}));
  EXPECT_TRUE(pool.files[0].callables.empty());
  EXPECT_EQ(pool.files[0].declaration_links, (Links{{"add", "add"}}));
  EXPECT_EQ(names(pool.files[1]), (Names{"add", "main"}));
  EXPECT_TRUE(pool.files[1].declaration_links.empty());
}

TEST(DeclarationPairing, VirtualAndBasesMoveOntoTheOutOfClassDefinition) {
  Pool pool;
  pool.files.reserve(3);
  CallableFact decl = callable("draw", "Shape::draw", "virtual void draw() const;", false,
                               CallableFactKind::InherentMethod);
  decl.attributes = {"virtual"};
  decl.owner_bases = {"Drawable", "Node"};
  // The two base lists overlap in `Node`, which shows whether merging removes duplicates.
  CallableFact again = decl;  // a second header redeclares it
  again.owner_bases = {"Node", "Printable"};
  pool.add("shape.hpp", "cpp", {decl});
  pool.add("shape2.hpp", "cpp", {again});
  pool.add("shape.cpp", "cpp",
           {callable("draw", "Shape::draw", "void Shape::draw() const", true, CallableFactKind::InherentMethod)});
  // File 2 is listed as well this time, because its definition received the attribute and the
  // bases.
  EXPECT_EQ(pool.run(), (std::vector<size_t>{0, 1, 2}));
  EXPECT_TRUE(pool.files[0].callables.empty());
  EXPECT_TRUE(pool.files[1].callables.empty());
  EXPECT_EQ(pool.files[0].declaration_links, (Links{{"draw", "Shape::draw"}}));
  EXPECT_EQ(pool.files[1].declaration_links, (Links{{"draw", "Shape::draw"}}));
  const CallableFact& def = pool.files[2].callables.at(0);
  EXPECT_EQ(def.attributes, (Names{"virtual"}));
  // Bases are joined in file order with the first occurrence kept: Drawable and Node from the
  // first header, then Printable from the second.
  EXPECT_EQ(def.owner_bases, (Names{"Drawable", "Node", "Printable"}));
}

TEST(DeclarationPairing, SameFileDeclarationLeavesNoLink) {
  Pool pool;
  pool.add("a.c", "c",
           {callable("f", "f", "static int f(int);", false), callable("f", "f", "static int f(int n)", true)});
  pool.run();
  EXPECT_EQ(names(pool.files[0]), (Names{"f"}));
  EXPECT_FALSE(pool.files[0].callables[0].is_declaration);
  // The link records a declaration whose definition lives in another file, so none is left when
  // both are in one.
  EXPECT_TRUE(pool.files[0].declaration_links.empty());
}

TEST(DeclarationPairing, DefinitionsInTwoOtherFiles) {
  // A free function cannot tell which definition it announces; a method is
  // paired with both.
  Pool pool;
  pool.files.reserve(3);
  CallableFact method = callable("run", "Job::run", "void run();", false, CallableFactKind::InherentMethod);
  method.attributes = {"virtual"};
  pool.add("api.h", "cpp", {callable("go", "go", "void go();", false), method});
  pool.add("a.cpp", "cpp",
           {callable("go", "go", "void go()", true),
            callable("run", "Job::run", "void Job::run()", true, CallableFactKind::InherentMethod)});
  pool.add("b.cpp", "cpp",
           {callable("go", "go", "void go()", true),
            callable("run", "Job::run", "void Job::run()", true, CallableFactKind::InherentMethod)});
  pool.run();
  EXPECT_EQ(names(pool.files[0]), (Names{"go"}));
  // One link is enough even though the method was paired with two definitions, since both have the
  // same simple and qualified name.
  EXPECT_EQ(pool.files[0].declaration_links, (Links{{"run", "Job::run"}}));
  EXPECT_EQ(pool.files[1].callables[1].attributes, (Names{"virtual"}));
  EXPECT_EQ(pool.files[2].callables[1].attributes, (Names{"virtual"}));
  // The unpaired `go` must not pick up `virtual` from the method declared beside it.
  EXPECT_TRUE(pool.files[1].callables[0].attributes.empty());
}

TEST(DeclarationPairing, WhatNeverPairs) {
  Pool pool;
  pool.files.reserve(4);
  CallableFact macro = callable("MAX", "MAX", "#define MAX(a, b) ((a) > (b) ? (a) : (b))", false);
  // The `macro` attribute is what sets this fact apart from the function MAX in m.c, which shares
  // its name.
  macro.attributes = {"macro"};
  CallableFact macro_definition = macro;  // a walker that marks a macro as defined
  macro_definition.is_declaration = false;
  pool.add("m.h", "c",
           {macro, callable("hidden", "(anonymous)::hidden", "void hidden();", false,
                            CallableFactKind::InherentMethod),
            callable("put", "put", "void put(int);", false), callable("put", "put", "void put(const char*);", false),
            callable("other", "other", "void other(long);", false)});
  pool.add("m.c", "c",
           {callable("MAX", "MAX", "int MAX(int a, int b)", true), macro_definition,
            callable("hidden", "(anonymous)::hidden", "void hidden()", true, CallableFactKind::InherentMethod),
            callable("put", "put", "void put(const char *s)", true), callable("put", "put", "void put(int n)", true),
            callable("other", "other", "void other(int)", true)});
  pool.add("notes.py", "python", {callable("put", "put", "def put(x)", false)});
  pool.add("box.hpp", "cpp",
           {callable("get", "Box<T>::get", "T get() const;", false, CallableFactKind::InherentMethod)});
  // The names differ here, `Box<T>::get` against `Box::get`, and the pair is found only once
  // template arguments are dropped.
  pool.files[3].callables.push_back(
      callable("get", "Box::get", "T Box<T>::get() const", true, CallableFactKind::InherentMethod));
  pool.run();
  // The macro stays; the anonymous-namespace name stays in another file; the
  // overloads pair by signature; a different signature stays.
  EXPECT_EQ(names(pool.files[0]), (Names{"MAX", "(anonymous)::hidden", "other"}));
  // Two `put` declarations were folded, but their links would be identical, so one entry remains.
  EXPECT_EQ(pool.files[0].declaration_links, (Links{{"put", "put"}}));
  // All six definitions stay, as folding only ever removes declarations.
  EXPECT_EQ(pool.files[1].callables.size(), 6u);
  EXPECT_EQ(names(pool.files[2]), (Names{"put"}));  // another language is left alone
  EXPECT_EQ(names(pool.files[3]), (Names{"Box::get"}));
  EXPECT_TRUE(pool.files[3].declaration_links.empty());
}

TEST(DeclarationPairing, NothingToPairChangesNothing) {
  Pool pool;
  pool.add("a.h", "c", {callable("f", "f", "void f(int);", false)});
  // The copy is taken before the pass runs, because the pass edits the pool in place. Comparing
  // whole files also covers fields that no other test looks at.
  Pool before = pool;
  EXPECT_TRUE(pool.run().empty());
  EXPECT_EQ(pool.files, before.files);
}

}  // namespace
}  // namespace vux
