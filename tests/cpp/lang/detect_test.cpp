#include "lang/detect.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <string>

#include "../walk/temp_tree.h"
#include "walk/walk.h"

namespace vux {
namespace {

using testing::TempTree;

const PluginRegistry& registry() {
  static const PluginRegistry r = all_plugins();
  return r;
}

struct Expect {
  std::string via;
  std::optional<std::string> language;
};

void expect_detected(const std::string& path, const Expect& want, const std::string& label) {
  DetectedLanguage got = detect_language(path, registry());
  EXPECT_EQ(got.detected_via, want.via) << label;
  EXPECT_EQ(got.language, want.language) << label;
  // The same from what the walk's content test keeps of the file's start.
  std::string head = "not set";
  auto verdict = filter_file(path, WalkOptions{}, &head);
  if (!verdict || *verdict) return;  // no file the walk would hand on
  DetectedLanguage from_head = detect_language(path, registry(), &head);
  EXPECT_EQ(from_head.detected_via, want.via) << label << " (from the walk's head)";
  EXPECT_EQ(from_head.language, want.language) << label << " (from the walk's head)";
}

// Each file written with its content into one fresh tree, then detected.
struct FileCase {
  const char* name;
  std::string content;
  Expect want;
};

void expect_each_detected(std::initializer_list<FileCase> cases) {
  TempTree t;
  for (const FileCase& c : cases) expect_detected(t.write(c.name, c.content), c.want, c.name);
}

// With the walk's head the file is not read again: a head decides even for
// a file that is gone, and an empty one means no interpreter line.
TEST(DetectLanguage, InterpreterLineFromTheWalksHead) {
  const std::string gone = "/nonexistent-dir-for-vux-tests/script.rb";
  const std::string shebang = "#!/usr/bin/env python3\nprint(1)\n";
  DetectedLanguage got = detect_language(gone, registry(), &shebang);
  EXPECT_EQ(got.detected_via, "shebang:python3");
  const std::string none;
  got = detect_language(gone, registry(), &none);
  EXPECT_EQ(got.detected_via, "extension:.rb");

  TempTree t;
  std::string head;
  const std::string long_line = "#!" + std::string(400, ' ') + "python\n";
  ASSERT_TRUE(filter_file(t.write("long.rb", long_line), WalkOptions{}, &head));
  EXPECT_EQ(head, long_line.substr(0, 256));
  ASSERT_TRUE(filter_file(t.write("plain.rb", "puts 1\n"), WalkOptions{}, &head));
  EXPECT_TRUE(head.empty());
}

TEST(DetectLanguage, InterpreterLines) {
  expect_each_detected({
      {"script.rb", "#!/usr/bin/env python3\nprint(1)\n", {"shebang:python3", "python"}},
      {"t.sh", "#!/usr/bin/env pwsh\n", {"shebang:sh", "bash"}},
      {"z", "#!/bin/zsh\n", {"shebang:sh", "bash"}},
      // javascript comes before typescript in the registry and "ts-node" holds "node".
      {"ts", "#!/usr/bin/env ts-node\n", {"shebang:node", "javascript"}},
      {"d", "#!/usr/bin/env deno run\n", {"shebang:deno", "typescript"}},
      {"Makefile.x", "#!/bin/bash -e", {"shebang:bash", "bash"}},
      {"no_newline", "#!/usr/bin/ruby", {"shebang:ruby", "ruby"}},
      // No interpreter test unless the very first bytes are "#!".
      {"space.rb", " #!/usr/bin/env python3\n", {"extension:.rb", "ruby"}},
      {"bom.rb", "\xEF\xBB\xBF#!/usr/bin/env python3\n", {"extension:.rb", "ruby"}},
      // Only the first line counts, and only its first 256 bytes.
      {"second.rb", "#!/usr/bin/foo\npython\n", {"extension:.rb", "ruby"}},
      {"long.rb", "#!" + std::string(260, ' ') + "python\n", {"extension:.rb", "ruby"}},
      {"cut.rb", "#!" + std::string(248, ' ') + "python\n", {"shebang:python", "python"}},
      // A first line that is not UTF-8 is no interpreter line.
      {"bad.rb", "#!/usr/bin/python \xFF\n", {"extension:.rb", "ruby"}},
      {"unknown.rb", "#!/usr/bin/awk -f\n", {"extension:.rb", "ruby"}},
      // An interpreter line wins over document content.
      {"x.yaml", "#!/usr/bin/env python\nopenapi: 3.0.0\n", {"shebang:python", "python"}},
      {"Makefile", "all:\n\tcc x.c\n", {"none", std::nullopt}},
      {".bashrc", "alias l=ls\n", {"none", std::nullopt}},
      {".profile", "#!/bin/sh\n", {"shebang:sh", "bash"}},
  });
}

TEST(DetectLanguage, InterfaceDocuments) {
  TempTree t;
  std::string filler;
  for (int i = 0; i < 69; ++i) filler += "k" + std::to_string(i) + ": v\n";
  std::string filler63;
  for (int i = 0; i < 63; ++i) filler63 += "k: v\n";
  std::string json_pad(3000, ' ');
  struct Case {
    const char* name;
    std::string content;
    Expect want;
  } cases[] = {
      {"api.yaml", "info:\n  title: x\n  openapi: 3.0.3\n", {"content:openapi", "openapi"}},
      {"late.yaml", filler + "openapi: 3.0.3\n", {"none", std::nullopt}},
      {"line64.yml", filler63 + "openapi: 3.0.3\n", {"content:openapi", "openapi"}},
      {"line65.yml", filler63 + "k: v\nopenapi: 3.0.3\n", {"none", std::nullopt}},
      {"pretty.json", "{\n  \"swagger\": \"2.0\",\n  \"info\": {}\n}\n", {"content:openapi", "openapi"}},
      {"quoted.yml", "'asyncapi' : 2.6.0\n", {"content:asyncapi", "asyncapi"}},
      {"crlf.yml", "asyncapi:\r\n", {"content:asyncapi", "asyncapi"}},
      {"API.YAML", "openapi: 3.1.0\n", {"content:openapi", "openapi"}},
      // The first line with a marker decides.
      {"first.yml", "asyncapi: 2.0.0\nopenapi: 3.0.0\n", {"content:asyncapi", "asyncapi"}},
      {"nocolon.yml", "openapi 3\n", {"none", std::nullopt}},
      {"longer.yml", "openapiVersion: 3\n", {"none", std::nullopt}},
      {"comment.yml", "# openapi: 3\n", {"none", std::nullopt}},
      {"config.json", "{\"name\": \"x\", \"version\": 1}\n", {"none", std::nullopt}},
      // One-line JSON: only the first 2,048 bytes are searched for a quoted key.
      {"one.json", "{\"info\": {}, \"asyncapi\": \"2.6.0\"}", {"content:asyncapi", "asyncapi"}},
      {"far.json", "{\"x\": \"" + json_pad + "\", \"asyncapi\": \"2.6.0\"}", {"none", std::nullopt}},
      // Keys are tried in their table order, not by position.
      {"both.json", "{\"x\": \"asyncapi\", \"y\": \"openapi\"}", {"content:openapi", "openapi"}},
      {"array.json", "[\"openapi\"]", {"none", std::nullopt}},
  };
  for (const auto& c : cases) expect_detected(t.write(c.name, c.content), c.want, c.name);

  // Unreadable documents are "none": a directory, a missing file.
  expect_detected(t.mkdir("dir.yaml"), {"none", std::nullopt}, "dir.yaml");
  expect_detected(t.path("missing.json"), {"none", std::nullopt}, "missing.json");
}

TEST(DetectLanguage, JsonWindowIsTheFirst2048Bytes) {
  TempTree t;
  // The quoted key ends on byte 2,048 exactly, then one byte later.
  std::string within = "{" + std::string(2038, ' ') + "\"openapi\": 1}";
  std::string beyond = "{" + std::string(2039, ' ') + "\"openapi\": 1}";
  expect_detected(t.write("within.json", within), {"content:openapi", "openapi"}, "within");
  expect_detected(t.write("beyond.json", beyond), {"none", std::nullopt}, "beyond");
  // Leading white space before the brace is allowed (and counts in the window).
  expect_detected(t.write("lead.json", "\n\t {\"asyncapi\": 1}"), {"content:asyncapi", "asyncapi"}, "lead");
}

TEST(DetectLanguage, Extensions) {
  TempTree t;
  struct Case {
    const char* name;
    Expect want;
  } cases[] = {
      {"lib.rs", {"extension:.rs", "rust"}},
      {"LIB.RS", {"extension:.rs", "rust"}},
      {"Main.PY", {"extension:.py", "python"}},
      {"nb.ipynb", {"extension:.ipynb", "python"}},
      {"a.C", {"extension:.C", "cpp"}},
      {"a.c", {"extension:.c", "c"}},
      {"a.R", {"extension:.R", "r"}},
      {"a.S", {"extension:.S", "asm"}},
      {"x.test.ts", {"extension:.ts", "typescript"}},
      {"archive.tar.gz", {"none", std::nullopt}},
      {"README.md", {"none", std::nullopt}},
      {"noext", {"none", std::nullopt}},
      {"trailing.", {"none", std::nullopt}},
      {"bad.\xFFrs", {"none", std::nullopt}},
  };
  for (const auto& c : cases) expect_detected(t.write(c.name, "x"), c.want, c.name);
  // The extension comes from the final component only.
  expect_detected(t.write("dir.rs/plain", "x"), {"none", std::nullopt}, "dir.rs/plain");
  expect_detected(t.path("a.py/.."), {"none", std::nullopt}, "a.py/..");
}

// Build files known by their whole name, exactly as written; any other
// name goes on to the extension lists, and an interpreter line still wins.
TEST(DetectLanguage, FileNames) {
  expect_each_detected({
      {"CMakeLists.txt", "project(x)\n", {"filename:CMakeLists.txt", "cmake"}},
      {"sub/CMakeLists.txt", "add_library(y)\n", {"filename:CMakeLists.txt", "cmake"}},
      {"pkg/BUILD", "cc_library(name = \"a\")\n", {"filename:BUILD", "starlark"}},
      {"WORKSPACE", "workspace(name = \"w\")\n", {"filename:WORKSPACE", "starlark"}},
      {"pkg/BUILD.bazel", "x = 1\n", {"extension:.bazel", "starlark"}},
      {"WORKSPACE.bazel", "x = 1\n", {"extension:.bazel", "starlark"}},
      {"lower/cmakelists.txt", "project(x)\n", {"none", std::nullopt}},
      {"CMakeLists.txt.orig", "project(x)\n", {"none", std::nullopt}},
      {"notes/Build", "x\n", {"none", std::nullopt}},
      {"script/build", "x\n", {"none", std::nullopt}},
      {"BUILD.txt", "x\n", {"none", std::nullopt}},
      {"tool/BUILD", "#!/usr/bin/env python3\nprint(1)\n", {"shebang:python3", "python"}},
  });
  // Only the final component counts: a file in a directory of that name is
  // not a build file, and a path ending in ".." names no file.
  TempTree t;
  expect_detected(t.write("d/CMakeLists.txt/notes", "x"), {"none", std::nullopt}, "d/CMakeLists.txt/notes");
  expect_detected(t.path("pkg/BUILD/.."), {"none", std::nullopt}, "pkg/BUILD/..");
}

TEST(DetectLanguage, HeadersByContentSiblingOrDefault) {
  TempTree t;
  expect_detected(t.write("v/a.h", "#include <vector>\n"), {"header-content:cpp", "cpp"}, "vector");
  t.write("p/point.cpp", "");
  expect_detected(t.write("p/point.h", "#include <stdio.h>\nstruct point { int x; };\n"),
                  {"header-heuristic:cpp", "cpp"}, "point.h with point.cpp");
  expect_detected(t.write("q/point.h", "#include <stdio.h>\nstruct point { int x; };\n"),
                  {"header-heuristic:c", "c"}, "point.h alone");
  // An upper-case ".H" reaches header sniffing through the lowercased pass.
  expect_detected(t.write("q/B.H", "int b;\n"), {"header-heuristic:c", "c"}, "B.H");
  expect_detected(t.write("q/C.H", "namespace c {}\n"), {"header-content:cpp", "cpp"}, "C.H");
}

TEST(SniffHeader, SiblingNames) {
  struct Case {
    const char* sibling;  // beside "s.h"; empty: none
    bool cpp;
  } cases[] = {
      {"s.cpp", true}, {"s.cxx", true}, {"s.hpp", true}, {"s.hxx", true}, {"s.cc", true},
      {"s.hh", true},  {"s.C", true},   {"s.c", false},  {"S.cpp", false}, {"s.CPP", false},
      {"s.cpp.bak", false}, {"ss.cpp", false}, {"s.m", false}, {"", false},
  };
  for (const auto& c : cases) {
    TempTree t;
    std::string header = t.write("d/s.h", "int s(void);\n");
    if (*c.sibling) t.write(std::string("d/") + c.sibling, "");
    DetectedLanguage got = sniff_header_language(header);
    EXPECT_EQ(got.detected_via, c.cpp ? "header-heuristic:cpp" : "header-heuristic:c") << c.sibling;
    EXPECT_EQ(got.language, c.cpp ? "cpp" : "c") << c.sibling;
  }
  // Any kind of entry counts, a directory too.
  TempTree t;
  t.mkdir("d/s.hpp");
  EXPECT_EQ(sniff_header_language(t.write("d/s.h", "")).detected_via, "header-heuristic:cpp");
}

TEST(SniffHeader, BareNameHasNoListableParent) {
  TempTree t;
  t.write("bare.h", "int x;\n");
  t.write("bare.cpp", "");
  char old[PATH_MAX];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(t.root().c_str()), 0);
  DetectedLanguage bare = sniff_header_language("bare.h");
  DetectedLanguage dotted = sniff_header_language("./bare.h");
  ASSERT_EQ(::chdir(old), 0);
  EXPECT_EQ(bare.detected_via, "header-heuristic:c");
  EXPECT_EQ(dotted.detected_via, "header-heuristic:cpp");
}

TEST(SniffHeader, ContentLines) {
  struct Case {
    const char* content;
    bool cpp;
  } cases[] = {
      {"#include <vector>", true},
      {"#include<map>", true},
      {"  #include   <memory>  ", true},
      {"#include <c++/v1/cstdio>", true},
      {"#include <chrono/detail.h>", true},
      {"#include <stdio.h>", false},
      {"#include <sys/types.h>", false},
      {"#include \"vector\"", false},
      {"#include <vector", false},
      {"#includes <vector>", false},
      {"#define X std::min", false},
      {"# pragma once noexcept", false},
      {"x = std::min(a, b);", true},
      {"a::", true},  // short lines get only the word tests
      {"Foo::Foo() {}", true},
      {"namespace", true},
      {"namespace foo {", true},
      {"namespaces x", false},
      {"template <typename T>", true},
      {"template<class T>", true},
      {"templates <x>", false},
      {"template x<", false},
      {"enum class Color {", true},
      {"enum  struct X", true},
      {"enum class", true},
      {"enum color { A };", false},
      {"enum classy x", false},
      {"class Foo final {", true},
      {"class Foo final", true},
      {"class Foo { final }", false},
      {"struct B : A {", true},
      {"struct B: public A", true},
      {"class A::B {", true},  // by the "::" word test
      {"struct s { int a : 3; };", false},
      {"struct finally {", false},
      {"public:", true},
      {"private :", true},
      {"protected:", true},
      {"public_api:", false},
      {"using std::string;", true},
      {"using", false},
      {"constexpr int x = 1;", true},
      {"void f() noexcept;", true},
      {"int constexpr_x;", false},
      {"int x; // std::min", false},
      {"/* namespace x */ int y;", false},
      {"/*\n std::x\n*/\nint y;", false},
      {"/* unterminated\nstd::x", false},
      {"int a = b / c; int d = e::f;", true},
      {"typedef struct point point;", false},
      {"", false},
  };
  for (const auto& c : cases) {
    TempTree t;
    DetectedLanguage got = sniff_header_language(t.write("h/x.h", c.content));
    EXPECT_EQ(got.detected_via, c.cpp ? "header-content:cpp" : "header-heuristic:c") << c.content;
  }
}

TEST(SniffHeader, ReadsOnlyTheFirst8192Bytes) {
  TempTree t;
  std::string late = std::string(8192, '\n') + "namespace x {}\n";
  EXPECT_EQ(sniff_header_language(t.write("h/late.h", late)).detected_via, "header-heuristic:c");
  std::string early = std::string(8000, '\n') + "namespace x {}\n";
  EXPECT_EQ(sniff_header_language(t.write("h/early.h", early)).detected_via, "header-content:cpp");
}

TEST(FindWholeWord, Boundaries) {
  struct Case {
    const char* text;
    const char* word;
    bool found;
  } cases[] = {
      {"constexpr int", "constexpr", true},
      {"int constexpr_x", "constexpr", false},
      {"xconstexpr constexpr", "constexpr", true},  // a later occurrence counts
      {"a.final", "final", true},
      {"_final", "final", false},
      {"final2", "final", false},
      {"final\xC3\xA9", "final", true},  // non-ASCII is not an identifier character
      {"final", "final", true},
      {"fin", "final", false},
  };
  for (const auto& c : cases) EXPECT_EQ(find_whole_word(c.text, c.word), c.found) << c.text;
}

TEST(CppStdHeaders, SortedAndComplete) {
  auto headers = cpp_std_headers();
  EXPECT_EQ(headers.size(), 118u);
  EXPECT_TRUE(std::is_sorted(headers.begin(), headers.end()));
  EXPECT_EQ(headers.front(), "algorithm");
  EXPECT_EQ(headers.back(), "version");
}

}  // namespace
}  // namespace vux
