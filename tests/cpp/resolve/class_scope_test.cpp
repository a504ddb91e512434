#include "resolve/class_scope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vux {
namespace {

using Kind = BaseTarget::Kind;

FileFacts python_file(std::string path) {
  FileFacts f(std::move(path), "python", 1);
  f.class_bases.push_back({"Local", {}, 1});
  f.imports.push_back({ImportKind::FromImport, "x", "Base"});
  f.imports.push_back({ImportKind::FromImport, "base", "A as Renamed"});
  f.imports.push_back({ImportKind::FromImport, ".sibling", "Near"});
  f.imports.push_back({ImportKind::FromImport, "pkg.star", "*"});
  f.imports.push_back({ImportKind::Import, "textwrap", ""});
  f.imports.push_back({ImportKind::Import, "a.b", "ab"});
  return f;
}

// How a base text written in a file is resolved: the file's own class, an
// imported or renamed class, a module attribute through an import, a base
// nothing names; and the class itself is never its own base.
TEST(FileClassScope, BasesResolveThroughTheFilesImports) {
  const FileFacts f = python_file("app/c.py");
  const FileClassScope scope(f, "app/c.py");
  struct Case {
    const char* written;
    const char* own;
    Kind kind;
    const char* name;
    std::vector<std::string> forms;
    bool anchored;
    bool else_anywhere;
  } cases[] = {
      {"Local", "C", Kind::Here, "Local", {}, false, false},
      {"Local[T]", "C", Kind::Here, "Local", {}, false, false},
      {"Base", "C", Kind::Modules, "Base", {"x"}, false, false},
      {"Renamed", "C", Kind::Modules, "A", {"base"}, false, false},
      {"Near", "C", Kind::Modules, "Near", {"app/sibling"}, true, false},
      {"textwrap.TextWrapper", "TextWrapper", Kind::Modules, "TextWrapper", {"textwrap"}, false, false},
      {"ab.Thing", "C", Kind::Modules, "Thing", {"a/b"}, false, false},
      // Not named by the file: its own directory, the modules it opens
      // whole, then any class of the name.
      {"Exception", "C", Kind::Modules, "Exception", {"app", "pkg/star"}, true, true},
      // A local class that names itself as its base names another class.
      {"Local", "Local", Kind::Modules, "Local", {"app", "pkg/star"}, true, true},
      {"[", "C", Kind::Anywhere, "", {}, false, false},
  };
  for (const Case& c : cases) {
    const BaseTarget t = scope.resolve(c.written, c.own);
    EXPECT_EQ(t.kind, c.kind) << c.written;
    EXPECT_EQ(t.name, c.name) << c.written;
    EXPECT_EQ(t.forms, c.forms) << c.written;
    EXPECT_EQ(t.anchored, c.anchored) << c.written;
    EXPECT_EQ(t.else_anywhere, c.else_anywhere) << c.written;
  }
}

// Java imports name a class of a package; PHP `use` and C# `using` with
// an alias a class of a namespace; a relative JavaScript specifier a file.
TEST(FileClassScope, ImportsOfOtherLanguages) {
  FileFacts java("src/p/Child.java", "java", 1);
  java.imports.push_back({ImportKind::Import, "q.r.Base", ""});
  java.imports.push_back({ImportKind::Import, "s.*", ""});
  const BaseTarget imported = FileClassScope(java, "src/p/child.java").resolve("Base", "Child");
  EXPECT_EQ(imported.forms, std::vector<std::string>{"q/r"});
  const BaseTarget same_package = FileClassScope(java, "src/p/child.java").resolve("Mid", "Child");
  EXPECT_EQ(same_package.forms, (std::vector<std::string>{"src/p", "s"}));
  EXPECT_TRUE(same_package.else_anywhere);

  FileFacts php("App/Child.php", "php", 2);
  php.imports.push_back({ImportKind::Use, "Lib\\Models\\Model", "Base"});
  const BaseTarget used = FileClassScope(php, "app/child.php").resolve("Base", "Child");
  EXPECT_EQ(used.name, "Model");
  EXPECT_EQ(used.forms, std::vector<std::string>{"lib/models"});
  const BaseTarget qualified = FileClassScope(php, "app/child.php").resolve("\\Lib\\Other", "Child");
  EXPECT_EQ(qualified.name, "Other");
  EXPECT_EQ(qualified.forms, std::vector<std::string>{"lib"});

  FileFacts ts("src/ui/child.ts", "typescript", 3);
  ts.imports.push_back({ImportKind::FromImport, "../core/base", "Base"});
  const BaseTarget relative = FileClassScope(ts, "src/ui/child.ts").resolve("Base", "Child");
  EXPECT_EQ(relative.forms, std::vector<std::string>{"src/core/base"});
  EXPECT_TRUE(relative.anchored);
}

// A form names the module's own file or a file directly inside it first,
// a file deeper below it next; only at whole pieces of the key.
TEST(ModuleForms, LevelsOfAFileKey) {
  struct Case {
    const char* key;
    const char* form;
    bool anchored;
    int level;
  } cases[] = {
      {"x.py", "x", false, 2},
      {"lib/x.py", "x", false, 2},
      {"lib/x/__init__.py", "x", false, 2},
      {"lib/x/deep/y.py", "x", false, 1},
      {"lib/xx.py", "x", false, 0},
      {"lib/_x.py", "x", false, 0},
      {"lib/x.tar.py", "x", false, 0},
      {"lib/x.py", "x", true, 0},
      {"app/b.py", "", true, 0},
      {"b.py", "", true, 2},
      {"php-twig/node/node.php", "twig/node", false, 0},
      {"php-twig/node/node.php", "node", false, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(module_form_level(c.key, c.form, c.anchored), c.level) << c.key << " " << c.form;
}

// A module form names the module itself, never a module below it: its own
// file or, with an initialiser stem, the package's initialiser; at whole
// pieces of the key, a later place tried when an earlier one fails.
TEST(ModuleForms, ModuleOwnFile) {
  struct Case {
    const char* key;
    const char* form;
    const char* initializer;
    bool matches;
  } cases[] = {
      {"pkg/mod.py", "pkg/mod", "__init__", true},
      {"lib/pkg/mod.py", "pkg/mod", "", true},
      {"pkg/mod/__init__.py", "pkg/mod", "__init__", true},
      {"pkg/mod/__init__.py", "pkg/mod", "", false},
      {"pkg/mod/sub.py", "pkg/mod", "__init__", false},
      {"pkg/mod/__init__x.py", "pkg/mod", "__init__", false},
      {"xpkg/mod.py", "pkg/mod", "", false},
      {"pkg/mod", "pkg/mod", "", false},
      {"pkg/mod.", "pkg/mod", "", false},
      {"pkg/mod.tar.gz", "pkg/mod", "", false},
      {"mod/mod.py", "mod", "", true},
      {"pkg/mod.py", "", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(module_form_matches(c.key, c.form, c.initializer), c.matches) << c.key << " " << c.form;
}

// Module paths as written, in path form: dotted ones piece for piece,
// others by any of their separators, a leading one dropped; lowercased.
TEST(ModuleForms, PathFormsOfModulePaths) {
  EXPECT_EQ(dotted_form("Os.Path"), "os/path");
  EXPECT_EQ(dotted_form("a::b"), "a::b");
  EXPECT_EQ(module_form("\\App\\Http::Kernel"), "app/http/kernel");
  EXPECT_EQ(module_form("a::b.C"), "a/b/c");
  EXPECT_EQ(module_form("::a"), "a");
  EXPECT_EQ(module_form(""), "");
}

// Which classes of a name a target reaches: the first form (or tail of it)
// that holds one wins; none, and the target lies outside the tree unless
// it may be any class of its name.
TEST(ModuleForms, PlacesATargetSelects) {
  struct Place {
    std::string key;
    uint64_t file;
  };
  const std::vector<Place> all = {{"src/x.py", 1}, {"src/y.py", 2}, {"src/pkg/x/impl.py", 3}, {"other.py", 4}};
  auto pick = [&](BaseTarget t, uint64_t from = 0) {
    std::vector<uint32_t> out;
    const bool inside = select_places(
        t, all, [](const Place& p) -> std::string_view { return p.key; }, [](const Place& p) { return p.file; },
        from, out);
    return std::make_pair(inside, out);
  };
  using Picked = std::pair<bool, std::vector<uint32_t>>;
  // The module x.py and the files of a package x alike.
  EXPECT_EQ(pick({Kind::Modules, "C", {"x"}}), (Picked{true, {0, 2}}));
  EXPECT_EQ(pick({Kind::Modules, "C", {"mypkg/y"}}), (Picked{true, {1}}));
  EXPECT_EQ(pick({Kind::Modules, "C", {"pkg/x"}}), (Picked{true, {2}}));
  EXPECT_EQ(pick({Kind::Modules, "C", {"textwrap"}}), (Picked{false, {}}));
  EXPECT_EQ(pick({Kind::Modules, "C", {"textwrap"}, false, true}), (Picked{true, {0, 1, 2, 3}}));
  EXPECT_EQ(pick({Kind::Modules, "C", {"src"}, true}), (Picked{true, {0, 1}}));
  EXPECT_EQ(pick({Kind::Here, "C", {}}, 3), (Picked{true, {2}}));
  EXPECT_EQ(pick({Kind::Anywhere, "C", {}}), (Picked{true, {0, 1, 2, 3}}));
}

}  // namespace
}  // namespace vux
