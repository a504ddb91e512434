#include "resolve/cross_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/names.h"
#include "lang/language.h"
#include "resolve/cross_file_index.h"
#include "resolve/fanout.h"
#include "resolve/import_table.h"
#include "resolve/intra_file_rules.h"
#include "resolve/rust_paths.h"

namespace vux {
namespace {

// A run written by hand: files with their facts, and the graph the build
// would make of them (one node per callable fact, ids from 1 in order).
struct Facts {
  std::vector<FileFacts> files;
  Graph graph;
  uint64_t next_id = 1;

  FileFacts& file(std::string path, std::string language) {
    files.emplace_back(std::move(path), std::move(language), 100 + files.size());
    return files.back();
  }

  CallableId def(size_t file_index, std::string qualified, std::vector<std::string> attributes = {},
                 Visibility vis = Visibility::Public, std::string signature = {}) {
    FileFacts& f = files[file_index];
    CallableFact fact;
    size_t cut = qualified.find_last_of(".:");
    fact.simple_name = cut == std::string::npos ? qualified : qualified.substr(cut + 1);
    fact.qualified_name = qualified;
    fact.start_byte = static_cast<uint32_t>(f.callables.size() * 100);
    fact.end_byte = fact.start_byte + 90;
    f.callables.push_back(fact);
    CallableNode node;
    node.id = CallableId{next_id++};
    node.qualified_name = qualified;
    node.simple_name = fact.simple_name;
    node.language = f.language;
    node.file = FileId{f.file_key};
    node.start_byte = fact.start_byte;
    node.end_byte = fact.end_byte;
    node.attributes = std::move(attributes);
    node.vis = vis;
    node.signature_hint = std::move(signature);
    return add_callable(graph, std::move(node));
  }

  CrossFileIndex index(uint32_t cap = 5) const { return build_cross_file_index(graph, files, cap); }
};

// --- rust module paths ---

TEST(RustPaths, AbsolutizeUsePathWorkedExamples) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"self", "app::net::wire"},
      {"crate", "app"},
      {"super", "app::net"},
      {"self::client::get", "app::net::wire::client::get"},
      {"crate::util::log", "app::util::log"},
      {"super::tcp::Stream", "app::net::tcp::Stream"},
      {"super::super::config", "app::config"},
      {"super::super::super", ""},
      {"super::super::super::super::x", "x"},
      {"other::thing", "other::thing"},
      {"selfish::x", "selfish::x"},
      {"crates::x", "crates::x"},
      {"superb::x", "superb::x"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(absolutize_use_path(c.path, "app", "app::net::wire"), c.expected) << c.path;
  EXPECT_EQ(absolutize_use_path("self::x", "app", ""), "x");
  EXPECT_EQ(absolutize_use_path("crate::x", "", "m"), "::x");
  // Empty pieces of the module path vanish in the super rule.
  EXPECT_EQ(absolutize_use_path("super::x", "app", "::a::::b"), "a::x");
}

TEST(RustPaths, CommonModulePrefixAndCrateName) {
  auto facts = [](std::vector<std::string> names) {
    std::vector<CallableFact> out;
    for (auto& n : names) {
      CallableFact f;
      f.qualified_name = n;
      out.push_back(f);
    }
    return out;
  };
  EXPECT_EQ(common_module_prefix(facts({"app::net::wire::get", "app::net::wire::Client::new"}), "c"),
            "app::net::wire");
  EXPECT_EQ(common_module_prefix(facts({"app::a::f", "other::g"}), "c"), "c");
  EXPECT_EQ(common_module_prefix(facts({"main"}), "c"), "c");
  EXPECT_EQ(common_module_prefix(facts({"app::f"}), "c"), "app");
  EXPECT_EQ(common_module_prefix(facts({}), "c"), "c");
  // Pieces compare as they are, empty ones included.
  EXPECT_EQ(common_module_prefix(facts({"::a::f", "::a::g"}), "c"), "::a");

  FileFacts f("lib.rs", "rust", 1);
  EXPECT_EQ(rust_crate_name(f), "crate");
  f.callables = facts({"app::m::f"});
  EXPECT_EQ(rust_crate_name(f), "app");
  f.imports.push_back(ImportRecord{ImportKind::CrateRoot, "mycrate", ""});
  EXPECT_EQ(rust_crate_name(f), "mycrate");
}

TEST(RustPaths, RelativeSegments) {
  EXPECT_EQ(resolve_relative_path("self", "app::net::wire::send"), "app::net::wire");
  EXPECT_EQ(resolve_relative_path("super", "app::net::wire::send"), "app::net");
  EXPECT_EQ(resolve_relative_path("crate", "app::net::wire::send"), "app");
  EXPECT_EQ(resolve_relative_path("self", "send"), std::nullopt);
  EXPECT_EQ(resolve_relative_path("super", "send"), std::nullopt);
  EXPECT_EQ(resolve_relative_path("crate", "send"), "send");
  EXPECT_EQ(resolve_relative_path("super", "app::a::f"), "app");
  EXPECT_EQ(resolve_relative_path("super", "a::f"), std::nullopt);
  EXPECT_EQ(resolve_relative_path("other", "a::b::f"), std::nullopt);
}

// The type `self` has in a method, whatever the impl header wraps it in;
// separators inside angle brackets cut nothing.
TEST(RustPaths, SelfTypeOfAMethod) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> type;
    bool trait_impl;
  } cases[] = {
      {"g::List<E>::add_node", "List", false},
      {"g::<List<E> as Build>::add_node", "List", true},
      {"g::graph::<List as Build>::add_node", "List", true},
      {"g::<&'a List<E> as IntoIterator>::into_iter", "List", true},
      {"g::<&mut List as Build>::f", "List", true},
      {"g::<crate::a::List<u32> as b::Build<T>>::f", "List", true},
      {"g::<Box<dyn Walk> as Walk>::f", "Box", true},
      {"g::Map<K, a::B>::get", "Map", false},
      {"g::Map<K, a::B<C>>::get", "Map", false},
      {"g::<F as Fn() -> T>::call", "F", true},
      {"g::Build::add2", "Build", false},  // a trait's own method: the trait
      {"f", std::nullopt, false},
      {"g::<>::f", std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rust_self_type(c.name), c.type) << c.name;
    EXPECT_EQ(is_rust_trait_impl(c.name), c.trait_impl) << c.name;
  }
}

// --- the index ---

TEST(CrossFileIndex, DuplicatesAndSpans) {
  Facts run;
  run.file("a.py", "python");
  run.file("b.py", "python");
  CallableId first = run.def(0, "m.f");
  CallableId second = run.def(1, "m.f");
  CrossFileIndex ix = run.index();
  EXPECT_EQ(ix.callable_by_qualified_name("python", "m.f"), second);
  ASSERT_NE(ix.callables_by_name("python", "f"), nullptr);
  EXPECT_EQ(*ix.callables_by_name("python", "f"), (std::vector<CallableId>{first, second}));
  EXPECT_EQ(ix.callable_by_span(100, 0, 90), first);
  EXPECT_FALSE(ix.existing_edge(first.value, second.value, 0));
}

// The edges made before the phase are kept per source file; every answer
// must match a scan of all the edges, whatever order the index parts ran in.
TEST(CrossFileIndex, EdgeQueriesMatchAScanOfEveryEdge) {
  std::mt19937 rng(12);
  Facts run;
  const char* names[] = {"f", "g", "h"};
  std::vector<CallableId> ids;
  for (size_t f = 0; f < 4; ++f) {
    run.file("m" + std::to_string(f) + ".py", "python");
    for (size_t c = 0; c < 5; ++c) ids.push_back(run.def(f, "m" + std::to_string(f) + "." + names[rng() % 3]));
  }
  // Ids past the last callable stand for edge ends outside the graph.
  auto any_id = [&] { return CallableId{1 + rng() % (ids.size() + 3)}; };
  for (int i = 0; i < 300; ++i) {
    CallEdge& e = run.graph.edges.emplace_back();
    e.src = any_id();
    e.dst = any_id();
    e.site_byte = static_cast<uint32_t>(rng() % 12);
  }
  auto literal_edge = [&](uint64_t src, uint64_t dst, uint32_t site) {
    for (const CallEdge& e : run.graph.edges)
      if (e.src.value == src && e.dst.value == dst && e.site_byte == site) return true;
    return false;
  };
  auto literal_name = [&](uint64_t src, uint32_t site, std::string_view name) {
    for (const CallEdge& e : run.graph.edges) {
      auto dst = run.graph.callables.find(e.dst);
      if (e.src.value == src && e.site_byte == site && dst != run.graph.callables.end() &&
          dst->second.simple_name == name)
        return true;
    }
    return false;
  };
  auto backwards = [](size_t n, const std::function<void(size_t)>& fn) {
    for (size_t i = n; i-- > 0;) fn(i);
  };
  const CrossFileIndex in_order = run.index();
  const CrossFileIndex reversed = build_cross_file_index(run.graph, run.files, 5, backwards);
  for (int q = 0; q < 3000; ++q) {
    uint64_t src = any_id().value, dst = any_id().value;
    uint32_t site = static_cast<uint32_t>(rng() % 12);
    std::string_view name = names[rng() % 3];
    for (const CrossFileIndex* ix : {&in_order, &reversed}) {
      ASSERT_EQ(ix->existing_edge(src, dst, site), literal_edge(src, dst, site)) << src << " " << dst << " " << site;
      ASSERT_EQ(ix->resolved_site_name(src, site, name), literal_name(src, site, name)) << src << " " << site;
      if (const CallableNode* n = ix->node(CallableId{src})) {
        const FileSiteEdges& own = ix->site_edges(n->file.value);
        ASSERT_EQ(own.existing_edge(src, dst, site), literal_edge(src, dst, site));
        ASSERT_EQ(own.resolved_site_name(src, site, name), literal_name(src, site, name));
      }
    }
  }
  EXPECT_TRUE(reversed.site_edges(999).by_site.empty());
}

TEST(CrossFileIndex, FilesByPathNameAndKey) {
  Facts run;
  run.file("src/./x.c", "c");
  run.file("src//x.c", "c");
  run.file("lib/X.c", "c");
  run.files[2].file_key = run.files[0].file_key;
  CrossFileIndex ix = run.index();
  EXPECT_EQ(ix.file_by_path("src/x.c"), &run.files[0]);
  ASSERT_NE(ix.files_by_name("x.c"), nullptr);
  EXPECT_EQ(ix.files_by_name("x.c")->size(), 2u);
  EXPECT_EQ(ix.file_by_key(run.files[0].file_key), &run.files[2]);
  EXPECT_EQ(ix.file_by_path("lib/x.c"), nullptr);  // letter case counts for paths
  const LanguageTables* c = ix.language("c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->files[2].path_text, "lib/x.c");  // but not for path texts
}

// A file is found by any lexical spelling of its path, as inputs typed `.`,
// `./src` or `src` and imports that climb with ".." give them.
TEST(CrossFileIndex, PathsCompareLexically) {
  struct Case {
    const char* stored;
    const char* asked;
    bool found;
  } cases[] = {
      {"./src/x.ts", "src/x.ts", true},
      {"src/x.ts", "./src/./x.ts", true},
      {"./src/x.ts", "src/y/../x.ts", true},
      {"/abs/src/x.ts", "/abs/./src/y/../x.ts", true},
      {"../proj/src/x.ts", "../proj/src/x.ts", true},
      {"../proj/src/x.ts", "proj/src/x.ts", false},  // a ".." that leads out of the input stays
      {"/x.ts", "/../x.ts", true},
      {"src/x.ts", "/src/x.ts", false},
      {"src/x.ts", "lib/../src/X.ts", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.asked);
    Facts run;
    run.file(c.stored, "typescript");
    CrossFileIndex ix = run.index();
    EXPECT_EQ(ix.file_by_path(c.asked) != nullptr, c.found);
  }
}

// Which definitions of C and its kin another file links to through a
// declaration: not a prototype, not a macro, and not one its file keeps to
// itself: `static` before the name, however the head is written (in a
// namespace, after a template head or an attribute that holds parentheses
// of its own), or a name in an anonymous namespace. A `static` after the
// name, or inside another word, keeps nothing. A static member defined in
// its class body is reached by including its class, so it counts as kept.
// A header's are its includers' (below).
// A template's member defined out of its class is found by the name its
// declaration gives, without the scopes' arguments; an operator's name
// keeps its brackets.
TEST(CrossFileIndex, LinkageKeysLeaveOutTemplateArguments) {
  EXPECT_EQ(linkage_key("Chol<D>::analyze"), "Chol::analyze");
  EXPECT_EQ(linkage_key("ns::Pair<A, Map<K, V>>::swap"), "ns::Pair::swap");
  EXPECT_EQ(linkage_key("ns::Box<T>::operator<<"), "ns::Box::operator<<");
  EXPECT_EQ(linkage_key("operator<"), "operator<");
  EXPECT_EQ(linkage_key("ns::plain"), "ns::plain");
}

// The arguments a C-family callable takes, read off its signature text.
TEST(CFamily, ArgumentRangesCountDefaultsAndVariadics) {
  const LanguageSpec& cpp = spec_or_default("cpp");
  ASSERT_NE(cpp.argument_range, nullptr);
  struct Case {
    const char* hint;
    const char* name;
    uint32_t least;
    std::optional<uint32_t> most;
  } cases[] = {
      {"int f()", "f", 0, 0},
      {"int f(void)", "f", 0, 0},
      {"int f(int a, int b)", "f", 2, 2},
      {"int f(int a, int b = 2, int c = 3);", "f", 1, 3},
      {"int f(const std::map<int, int>& m, int n)", "f", 2, 2},
      {"int f(int (*cb)(int, int), int n)", "f", 2, 2},
      {"int log(const char* fmt, ...)", "log", 1, std::nullopt},
      {"template <typename... Args> void emit(Args&&... args)", "emit", 0, std::nullopt},
      {"template <int N = sizeof(int)> int get(int a)", "get", 1, 1},
      {"Widget::Widget(int a, Options o = Options())", "Widget", 1, 2},
  };
  for (const Case& c : cases) {
    std::optional<ArgumentRange> range = cpp.argument_range(c.hint, c.name);
    ASSERT_TRUE(range.has_value()) << c.hint;
    EXPECT_EQ(range->least, c.least) << c.hint;
    EXPECT_EQ(range->most, c.most) << c.hint;
  }
  EXPECT_FALSE(cpp.argument_range("#define F x", "F").has_value());
}

TEST(CrossFileIndex, LinkedDefinitionsHaveExternalLinkage) {
  struct Case {
    const char* path;
    const char* qualified;
    const char* simple;
    const char* hint;
    const char* attribute;
    bool linked;
  } cases[] = {
      {"a.cc", "helper", "helper", "int helper(void)", "", true},
      {"a.cc", "helper", "helper", "static int helper(void)", "", false},
      {"a.cc", "helper", "helper", "static inline int *helper(void)", "", false},
      {"a.cc", "helper", "helper", "int helper(void);", "", false},
      {"a.cc", "helper", "helper", "int helper(int a, int static_b)", "", true},
      {"a.cc", "helper", "helper", "int helper(int a[static 4])", "", true},
      {"a.cc", "helper", "helper", "static_type helper(void)", "", true},
      {"a.cc", "helper", "helper", "__attribute__((unused)) static int helper(void)", "", false},
      {"a.cc", "helper", "helper", "__attribute__((unused)) int helper(void)", "", true},
      {"a.cc", "ns::GetSlice", "GetSlice", "static int GetSlice(const char* p)", "", false},
      {"a.cc", "ns::GetSlice", "GetSlice", "bool GetSlice(int* a, int* b)", "", true},
      {"a.cc", "ns::Get", "Get", "template <typename T> static T Get(const char* p)", "", false},
      {"a.cc", "ns::Get", "Get", "template<class T>static T Get(const char* p)", "", false},
      {"a.cc", "ns::Get", "Get", "template <int N = sizeof(int)> static int Get()", "", false},
      {"a.cc", "ns::Get", "Get", "template <int N = sizeof(int)> int Get()", "", true},
      {"a.cc", "ns::Get", "Get", "[[nodiscard]] static int Get()", "", false},
      {"a.cc", "ns::W::size", "size", "int W::size() const", "", true},
      {"a.cc", "ns::W::count", "count", "static int count()", "", false},
      {"a.cc", "(anonymous)::helper", "helper", "int helper()", "", false},
      {"a.cc", "ns::(anonymous)::helper", "helper", "int helper()", "", false},
      {"a.cc", "HELPER", "HELPER", "#define HELPER(x)", "macro", false},
      {"inc/a.h", "helper", "helper", "static int helper(void)", "", false},
      {"inc/a.h", "helper", "helper", "int helper(void)", "", true},
  };
  const LanguageSpec& cpp = spec_or_default("cpp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hint);
    CallableNode node;
    node.qualified_name = c.qualified;
    node.simple_name = c.simple;
    node.signature_hint = c.hint;
    if (*c.attribute) node.attributes.emplace_back(c.attribute);
    EXPECT_EQ(links_across_files(node, cpp, c.path), c.linked);
  }
  // Who sees a definition kept to its file: a header's includers, or the
  // source file alone.
  const char* kept = "static int helper(void)";
  EXPECT_EQ(cpp.definition_reach("inc/a.h", "helper", "helper", kept), DefinitionReach::Includers);
  EXPECT_EQ(cpp.definition_reach("inc/a.HPP", "helper", "helper", kept), DefinitionReach::Includers);
  EXPECT_EQ(cpp.definition_reach("src/a.c", "helper", "helper", kept), DefinitionReach::OwnFile);
  EXPECT_EQ(cpp.definition_reach("inc/a.h", "helper", "helper", "int helper(void)"), DefinitionReach::Everywhere);
  // In the index, by qualified name, for such languages alone.
  Facts run;
  run.file("a.c", "c");
  run.file("b.c", "c");
  run.file("a.py", "python");
  CallableId external = run.def(0, "helper", {}, Visibility::Public, "int helper(void)");
  run.def(1, "helper", {}, Visibility::Public, "static int helper(void)");
  run.def(2, "helper", {}, Visibility::Public, "def helper()");
  CrossFileIndex ix = run.index();
  const auto* linked = ix.language("c")->linked_definitions.find("helper");
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(*linked, std::vector<CallableId>{external});
  EXPECT_TRUE(ix.language("python")->linked_definitions.empty());
}

// A package initialiser's callables are also the package's: pkg.sub.load
// reaches pkg/sub/__init__.py's load. A callable that holds the name keeps
// it, and a segment named so in any other file is no initialiser's.
TEST(CrossFileIndex, PackageInitialiserNamesAreThePackages) {
  Facts run;
  run.file("pkg/sub/__init__.py", "python");
  CallableId load = run.def(0, "pkg.sub.__init__.load");
  CallableId ctor = run.def(0, "pkg.sub.__init__.C.__init__");
  run.file("pkg/mod.py", "python");
  run.def(1, "pkg.mod.C.__init__.inner");
  run.file("other/__init__.py", "python");
  run.def(2, "other.__init__.g");
  run.file("other.py", "python");
  CallableId own = run.def(3, "other.g");
  run.file("lib/__init__.js", "javascript");
  run.def(4, "lib.__init__.h");
  CrossFileIndex ix = run.index();
  EXPECT_EQ(lookup_qualified(ix, "python", "pkg.sub.load"), load);
  EXPECT_EQ(lookup_qualified(ix, "python", "pkg.sub.__init__.load"), load);
  EXPECT_EQ(lookup_qualified(ix, "python", "pkg.sub.C.__init__"), ctor);
  EXPECT_EQ(lookup_qualified(ix, "python", "pkg.mod.C.inner"), std::nullopt);
  EXPECT_EQ(lookup_qualified(ix, "python", "other.g"), own);
  EXPECT_EQ(lookup_qualified(ix, "javascript", "lib.h"), std::nullopt);
}

// Whole-module imports match a file by its key below the input root: the
// directories above the input never name a module of the tree.
TEST(CrossFileIndex, WholeModuleFormsMatchTheKeyBelowTheInputRoot) {
  Facts run;
  run.file("/srv/radio/proj/b.py", "ruby");
  CallableId helper = run.def(0, "helper");
  const InputRoots roots = make_input_roots({"/srv/radio/proj"});
  CrossFileIndex placed = build_cross_file_index(run.graph, run.files, 5, for_each_in_order, &roots);
  CrossFileIndex unplaced = run.index();
  for (const char* form : {"radio", "b"}) {
    ImportTable table;
    table.path_forms = {form};
    const bool named = std::string_view(form) == "b";
    EXPECT_EQ(ImportedByName(table, placed, "ruby").find("helper"),
              named ? std::vector<CallableId>{helper} : std::vector<CallableId>{})
        << form;
    EXPECT_EQ(imported_by_name_literal(table, placed, "ruby").contains("helper"), named) << form;
  }
  // Without the roots the path as given is all there is to match.
  ImportTable radio;
  radio.path_forms = {"radio"};
  EXPECT_EQ(ImportedByName(radio, unplaced, "ruby").find("helper"), std::vector<CallableId>{helper});
}

// A module path found by the file's name matches the file's path below its
// input root: a tree analysed as /srv/app holds users.rb, not app/users.rb,
// and a file given as its own input is no module of the folder holding it.
TEST(CrossFileIndex, ModulePathsMatchThePathBelowTheInputRoot) {
  Facts run;
  run.file("/srv/app/users.rb", "ruby");
  run.def(0, "helper");
  run.file("/srv/app/lib/main.rb", "ruby");
  auto reaches = [&](const CrossFileIndex& ix, const char* spec) {
    ImportTable table;
    resolve_module_path(spec, run.files[1], ix, table, 4);
    return table.reached_files.contains(run.files[0].file_key);
  };
  const InputRoots tree = make_input_roots({"/srv/app"});
  const InputRoots inputs = make_input_roots({"/srv/app/users.rb", "/srv/app/lib"});
  CrossFileIndex as_tree = build_cross_file_index(run.graph, run.files, 5, for_each_in_order, &tree);
  CrossFileIndex as_inputs = build_cross_file_index(run.graph, run.files, 5, for_each_in_order, &inputs);
  CrossFileIndex unplaced = run.index();
  EXPECT_EQ(as_tree.path_in_tree(run.files[0]), "users.rb");
  EXPECT_EQ(as_inputs.path_in_tree(run.files[0]), "users.rb");
  EXPECT_EQ(unplaced.path_in_tree(run.files[0]), "/srv/app/users.rb");
  for (const CrossFileIndex* ix : {&as_tree, &as_inputs}) {
    EXPECT_TRUE(reaches(*ix, "users.rb"));
    EXPECT_TRUE(reaches(*ix, "../users.rb"));
    EXPECT_FALSE(reaches(*ix, "app/users.rb"));
    EXPECT_FALSE(reaches(*ix, "srv/app/users.rb"));
  }
  // Without the roots the path as given is all there is to match.
  EXPECT_TRUE(reaches(unplaced, "app/users.rb"));
}

TEST(CrossFileIndex, RustTraitImplementationsOfStandardTypes) {
  Facts run;
  run.file("a.rs", "rust");
  CallableId fmt = run.def(0, "a::<String as Display>::fmt");
  CallableId bare = run.def(0, "<String as Display>::to_text");
  CallableId mine = run.def(0, "a::<MyType as Display>::fmt");
  {
    CrossFileIndex ix = run.index();
    EXPECT_EQ(ix.methods_by_owner("rust", "String", "fmt"), nullptr);
    ASSERT_NE(ix.methods_by_owner_type("rust", "String", "fmt"), nullptr);
    EXPECT_EQ(*ix.methods_by_owner_type("rust", "String", "fmt"), std::vector<CallableId>{fmt});
    ASSERT_NE(ix.methods_by_owner("rust", "String", "to_text"), nullptr);
    EXPECT_EQ(*ix.methods_by_owner("rust", "String", "to_text"), std::vector<CallableId>{bare});
    ASSERT_NE(ix.methods_by_owner("rust", "MyType", "fmt"), nullptr);
    EXPECT_EQ(*ix.methods_by_owner("rust", "MyType", "fmt"), std::vector<CallableId>{mine});
  }
  run.def(0, "a::String::new");  // the code has inherent methods on String
  CrossFileIndex ix = run.index();
  ASSERT_NE(ix.methods_by_owner("rust", "String", "fmt"), nullptr);
  EXPECT_EQ(*ix.methods_by_owner("rust", "String", "fmt"), std::vector<CallableId>{fmt});
}

TEST(CrossFileIndex, AbstractMethodsAndBases) {
  Facts run;
  run.file("a.py", "python");
  run.file("b.py", "python");
  CallableId marked = run.def(0, "m.Port.send", {"abc.abstractmethod"});
  CallableFact recv;
  recv.simple_name = "recv";
  recv.qualified_name = "m.Proto.recv";
  recv.owner_bases = {"typing.Protocol[T]"};
  run.files[0].callables.push_back(recv);
  CallableId proto_elsewhere = run.def(1, "n.Proto.close");
  CallableId mixin = run.def(1, "n.Mixed.go");
  run.files[1].callables.back().owner_bases = {"ABCMixin", "metaclass=ABCMeta"};
  run.files[0].class_bases.push_back(ClassBases{"m.Kid", {"module.Base[T]", "Base"}});
  run.files[0].class_bases.push_back(ClassBases{"m.Empty", {}});
  run.files[1].class_bases.push_back(ClassBases{"n.Kid", {"Other", "Base"}});
  CrossFileIndex ix = run.index();
  EXPECT_TRUE(ix.abstract_method(marked));
  EXPECT_TRUE(ix.abstract_method(proto_elsewhere));
  EXPECT_FALSE(ix.abstract_method(mixin));
  ASSERT_NE(ix.bases_by_class("python", "Kid"), nullptr);
  EXPECT_EQ(*ix.bases_by_class("python", "Kid"), (std::vector<std::string>{"Base", "Other"}));
  ASSERT_NE(ix.bases_by_class("python", "Empty"), nullptr);
  EXPECT_TRUE(ix.bases_by_class("python", "Empty")->empty());
}

TEST(CrossFileIndex, ClassKeyOf) {
  struct Case {
    const char* text;
    const char* key;  // empty: nothing appended
  } cases[] = {{"Generic[T]", "Generic"}, {"abc.ABC", "ABC"}, {"typing.Protocol[int]", "Protocol"},
               {"Base<T>", "Base"},       {"ns::Base", "Base"}, {"App\\User", "User"},
               {"[x]", ""},               {"  ", ""}};
  for (const Case& c : cases) {
    std::vector<std::string> keys;
    class_key_of(keys, c.text);
    EXPECT_EQ(keys, std::string(c.key).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.key})
        << c.text;
  }
}

// --- qualified lookup and the base-class walk ---

TEST(LookupQualified, ReexportChainsAreBoundedAtEightProbes) {
  // re0 → re1 → … → target: a callable k re-exports away.
  auto chain = [](int length, bool cycle) {
    Facts run;
    FileFacts& f = run.file("lib.rs", "rust");
    f.imports.push_back(ImportRecord{ImportKind::CrateRoot, "k", ""});
    for (int i = 0; i < length; ++i) {
      std::string target = i + 1 < length ? "k::re" + std::to_string(i + 1) : "k::m::target";
      if (cycle && i + 1 == length) target = "k::re0";
      f.imports.push_back(ImportRecord{ImportKind::PubUse, target, "re" + std::to_string(i)});
    }
    CallableId id = run.def(0, "k::m::target");
    return std::pair{lookup_qualified(run.index(), "rust", "k::re0"), id};
  };
  auto [seven, id7] = chain(7, false);
  EXPECT_EQ(seven, id7);
  EXPECT_EQ(chain(8, false).first, std::nullopt);
  EXPECT_EQ(chain(2, true).first, std::nullopt);
}

TEST(LookupQualified, NameBeforeReexportAndTheCFamilyFallback) {
  Facts run;
  FileFacts& rs = run.file("lib.rs", "rust");
  rs.imports.push_back(ImportRecord{ImportKind::CrateRoot, "k", ""});
  rs.imports.push_back(ImportRecord{ImportKind::PubUse, "k::other::g", "f"});
  CallableId direct = run.def(0, "k::f");
  run.def(0, "k::other::g");
  run.file("u.c", "c");
  CallableId c_fn = run.def(1, "util");
  run.file("v.m", "objc");
  run.file("p.py", "python");
  run.def(3, "util2");
  CrossFileIndex ix = run.index();
  EXPECT_EQ(lookup_qualified(ix, "rust", "k::f"), direct);
  EXPECT_EQ(lookup_qualified(ix, "cpp", "util"), c_fn);
  EXPECT_EQ(lookup_qualified(ix, "objc", "util"), c_fn);
  EXPECT_EQ(lookup_qualified(ix, "python", "util"), std::nullopt);
}

// Names with "::" asked of languages whose qualified names have none, some
// or all of them, and of the C family, whose other languages are asked too.
TEST(LookupQualified, ScopedNamesInTablesWithAndWithoutThem) {
  Facts run;
  run.file("a.py", "python");
  CallableId py_dot = run.def(0, "m.f");
  run.file("b.js", "javascript");
  CallableId js_dot = run.def(1, "m.f");
  CallableId js_scoped = run.def(1, "m::g");
  run.file("c.cpp", "cpp");
  CallableId cpp_scoped = run.def(2, "ns::h");
  run.file("d.c", "c");
  CallableId c_plain = run.def(3, "plain");
  CrossFileIndex ix = run.index();
  struct Case {
    const char* language;
    const char* name;
    std::optional<CallableId> found;
  } cases[] = {
      {"python", "m.f", py_dot},       {"python", "m::f", std::nullopt}, {"python", "::", std::nullopt},
      {"javascript", "m.f", js_dot},   {"javascript", "m::g", js_scoped}, {"javascript", "m::f", std::nullopt},
      {"c", "ns::h", cpp_scoped},      {"objc", "ns::h", cpp_scoped},    {"cpp", "plain", c_plain},
      {"c", "plain", c_plain},         {"go", "m::f", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(lookup_qualified(ix, c.language, c.name), c.found) << c.language << " " << c.name;
}

TEST(WalkBases, NearestBaseFirstBoundedAndCycleSafe) {
  Facts run;
  FileFacts& f = run.file("a.py", "python");
  auto bases = [&](std::string cls, std::vector<std::string> list) { f.class_bases.push_back({cls, list, 0}); };
  bases("A", {"B", "C"});
  bases("B", {"D"});
  bases("X", {"Y"});
  bases("Y", {"X"});
  CallableId c_m = run.def(0, "C.m");
  CallableId d_m = run.def(0, "D.m");
  run.def(0, "X.own");
  // L0 → L1 → … → L8, with m defined on L7 and on L8 for n.
  for (int i = 0; i < 8; ++i) bases("L" + std::to_string(i), {"L" + std::to_string(i + 1)});
  CallableId deep = run.def(0, "L7.deep7");
  run.def(0, "L8.deep8");
  CrossFileIndex ix = run.index();
  EXPECT_EQ(walk_bases(ix, "python", "A", "m"), std::optional<CandidateList>({c_m}));
  EXPECT_EQ(walk_bases(ix, "python", "B", "m"), std::optional<CandidateList>({d_m}));
  EXPECT_EQ(walk_bases(ix, "python", "X", "m"), std::nullopt);
  EXPECT_EQ(walk_bases(ix, "python", "X", "own"), std::nullopt);  // never the type's own
  EXPECT_EQ(walk_bases(ix, "python", "L0", "deep7"), std::optional<CandidateList>({deep}));
  EXPECT_EQ(walk_bases(ix, "python", "L0", "deep8"), std::nullopt);
  // Types without bases: their own methods do not count either.
  EXPECT_EQ(walk_bases(ix, "python", "D", "m"), std::nullopt);
  EXPECT_EQ(walk_bases(ix, "python", "L8", "deep8"), std::nullopt);
  EXPECT_EQ(walk_bases(ix, "python", "Unknown", "m"), std::nullopt);
  EXPECT_EQ(walk_bases(ix, "rust", "A", "m"), std::nullopt);
}

// A walk that meets more types than its short list holds: twenty bases,
// each leading back to the class and on to one shared base.
TEST(WalkBases, WideHierarchiesKeepTheOrderAndTheCycleSafety) {
  Facts run;
  FileFacts& f = run.file("a.py", "python");
  std::vector<std::string> wide;
  for (int i = 0; i < 20; ++i) {
    const std::string base = "W" + std::to_string(i);
    wide.push_back(base);
    f.class_bases.push_back({base, {"W", "Z"}, 0});
  }
  f.class_bases.push_back({"W", wide, 0});
  CallableId z_m = run.def(0, "Z.m");
  CallableId w17_n = run.def(0, "W17.n");
  CallableId w19_n = run.def(0, "W19.n");
  run.def(0, "W.own");
  CrossFileIndex ix = run.index();
  EXPECT_EQ(walk_bases(ix, "python", "W", "m"), std::optional<CandidateList>({z_m}));
  EXPECT_EQ(walk_bases(ix, "python", "W", "n"), std::optional<CandidateList>({w17_n}));
  // Through W, two levels up: the first in order, and never the class's
  // own, even when the walk meets it again.
  EXPECT_EQ(walk_bases(ix, "python", "W3", "n"), std::optional<CandidateList>({w17_n}));
  EXPECT_EQ(walk_bases(ix, "python", "W19", "n"), std::optional<CandidateList>({w17_n}));
  EXPECT_EQ(walk_bases(ix, "python", "W17", "n"), std::optional<CandidateList>({w19_n}));
  EXPECT_EQ(walk_bases(ix, "python", "W", "own"), std::nullopt);
  EXPECT_EQ(walk_bases(ix, "python", "W", "missing"), std::nullopt);
}

// --- rust path rules ---

TEST(RustRules, ExternalRoots) {
  Facts run;
  run.file("a.rs", "rust");
  run.def(0, "alloc::thing");
  run.def(0, "app::Widget::new");
  CrossFileIndex ix = run.index();
  ImportTable t;
  t.aliases["rt"] = "tokio::runtime";
  EXPECT_TRUE(is_external_root("alloc", t, ix));
  EXPECT_TRUE(is_external_root("rt", t, ix));
  EXPECT_FALSE(is_external_root("Widget", t, ix));
  EXPECT_FALSE(is_external_root("app", t, ix));
  EXPECT_TRUE(is_external_root("super", t, ix));
  EXPECT_TRUE(is_external_root("crate", t, ix));
}

TEST(RustRules, CandidateVisibility) {
  Facts run;
  run.file("a.rs", "rust");
  run.file("b.rs", "rust");
  CallableId util = run.def(0, "m::util", {}, Visibility::Private);
  CallableId top = run.def(0, "util", {}, Visibility::Private);
  CallableId mk = run.def(0, "app::a::tests::mk");
  CallableId impl = run.def(0, "m::<T as Tr>::go", {}, Visibility::Private);
  CallableId mac = run.def(0, "m::z::mac", {"macro"}, Visibility::Private);
  CrossFileIndex ix = run.index();
  ImportTable none;
  const FileId other{101}, same{100};
  struct Case {
    CallableId k;
    FileId file;
    std::optional<std::string_view> caller;
    bool visible;
  } cases[] = {
      {util, other, "m::f", true},          {util, other, "m::sub::g", true},
      {util, other, "n::g", false},         {util, other, "g", false},
      {util, other, std::nullopt, false},   {util, same, "n::g", true},
      {top, other, "n::g", true},           {mk, other, "app::a::tests::case", true},
      {mk, other, "app::b::f", false},      {impl, other, "x::y", true},
      {mac, other, "x::y", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_candidate_visible(ix, c.k, c.file, c.caller, none), c.visible)
        << run.graph.callables.find(c.k)->second.qualified_name << " from " << c.caller.value_or("(none)");
  for (const char* imported : {"app::a::tests::mk", "app::a::tests::*", "crate::a::tests::mk", "crate::a::tests::*"}) {
    ImportTable t;
    t.visible["x"].push_back(imported);
    EXPECT_TRUE(is_candidate_visible(ix, mk, other, "app::b::f", t)) << imported;
  }
}

// --- filters of the fan-out ---

TEST(FanoutFilters, KeywordTest) {
  Facts run;
  run.file("a.py", "python");
  struct Case {
    const char* signature;
    bool accepts;
  } cases[] = {{"def run(self)", false},
               {"def run(self, timeout)", true},
               {"def run(self, **kw)", true},
               {"def run(self, *, timeout: int = 3)", true},
               {"def run(self, cb=f(a, b), timeout=1)", true},
               {"def run(self, d: dict[str, int] = {})", false},
               {"", true},
               {"run", true}};
  std::vector<CallableId> ids;
  for (const Case& c : cases) ids.push_back(run.def(0, "m.run", {}, Visibility::Public, c.signature));
  CrossFileIndex ix = run.index();
  CallSite site;
  site.name = "run";
  site.keyword_arguments = {"timeout"};
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(accepts_keyword_args(ix, ids[i], site), cases[i].accepts) << cases[i].signature;
}

// Every keyword must name a parameter, whether the list is short or long.
TEST(FanoutFilters, KeywordsAgainstShortAndLongLists) {
  auto params = [](int n) {
    std::string sig = "def run(self";
    for (int i = n; i > 0; --i) sig += ", p" + std::to_string(i) + "=0";
    return sig + ")";
  };
  struct Case {
    int params;
    std::vector<std::string> keywords;
    bool accepts;
  } cases[] = {{3, {"p1", "p3"}, true},   {3, {"p1", "p4"}, false},  {3, {"p3", "p3"}, true},
               {40, {"p1", "p40"}, true}, {40, {"p17", "p41"}, false}, {40, {"self", "p2"}, true},
               {40, {"p"}, false}};
  for (const Case& c : cases) {
    Facts run;
    run.file("a.py", "python");
    CallableId id = run.def(0, "m.run", {}, Visibility::Public, params(c.params));
    CrossFileIndex ix = run.index();
    CallSite site;
    site.name = "run";
    site.keyword_arguments = c.keywords;
    EXPECT_EQ(accepts_keyword_args(ix, id, site), c.accepts) << c.params << " params, " << c.keywords.back();
  }
}

// Parameter names are read between any white space, ASCII or not: a name
// next to a no-break space, an ideographic space or a line break is still
// that name, and a name that merely ends in a multi-byte letter is not cut.
TEST(FanoutFilters, KeywordNamesBetweenWhiteSpace) {
  struct Case {
    const char* signature;
    const char* keyword;
    bool accepts;
  } cases[] = {
      {"def run(self,\n\t timeout \r\n)", "timeout", true},
      {"def run(self, \u00a0timeout\u00a0=1)", "timeout", true},
      {"def run(self,\u3000timeout\u2003: int)", "timeout", true},
      {"def run(self, \u00a0 *\u00a0timeout)", "timeout", true},
      {"def run(self, caf\u00e9 = 1)", "caf\u00e9", true},
      {"def run(self, caf\u00e9\u00a0= 1)", "caf\u00e9", true},
      {"def run(self, caf\u00e9)", "caf", false},
      {"def run(self, \u00e9t\u00e9 )", "\u00e9t\u00e9", true},
      {"def run(self, \u00a0)", "timeout", false},
      {"def run(self, \x0b\x0c timeout\x1c)", "timeout", false},
  };
  for (const Case& c : cases) {
    Facts run;
    run.file("a.py", "python");
    CallableId id = run.def(0, "m.run", {}, Visibility::Public, c.signature);
    CrossFileIndex ix = run.index();
    CallSite site;
    site.name = "run";
    site.keyword_arguments = {c.keyword};
    EXPECT_EQ(accepts_keyword_args(ix, id, site), c.accepts) << c.signature;
  }
}

// The names the index keeps for each candidate, against the names read from
// the signature for every question: random signatures (defaults,
// annotations, nested brackets, "*" and "**" parameters, none at all) asked
// with random keyword lists.
TEST(FanoutFilters, KeptNamesAgreeWithNamesReadEachTime) {
  std::mt19937 rng(99);
  const std::vector<std::string> pool = {"a", "b", "cc", "d_1", "\u00e9t\u00e9", "self", "p2", "x"};
  for (int round = 0; round < 40; ++round) {
    Facts run;
    run.file("a.py", "python");
    std::vector<CallableId> ids;
    for (int k = 0; k < 12; ++k) {
      std::string sig;
      const unsigned shape = rng() % 10;
      if (shape == 0) {
        sig = "";
      } else if (shape == 1) {
        sig = "def f";
      } else {
        sig = "def f(";
        const int n = static_cast<int>(rng() % (shape == 9 ? 24 : 6));
        for (int p = 0; p < n; ++p) {
          if (p) sig += rng() % 2 ? ", " : ",";
          const unsigned form = rng() % 9;
          const std::string& name = pool[rng() % pool.size()];
          if (form == 0) sig += "*" + name;
          else if (form == 1 && rng() % 3 == 0) sig += "**" + name;
          else if (form == 2) sig += name + ": dict[str, int] = {}";
          else if (form == 3) sig += name + "=g(1, (2, 3))";
          else if (form == 4) sig += " " + name + " : int";
          else if (form == 5) sig += "*";
          else sig += name;
        }
        sig += ")";
        if (rng() % 4 == 0) sig += " -> T";
      }
      ids.push_back(run.def(0, "m.f" + std::to_string(k), {}, Visibility::Public, sig));
    }
    CrossFileIndex ix = run.index();
    auto read_each_time = [&](CallableId id, const CallSite& site) {
      std::vector<std::string_view> names;
      if (!keyword_parameter_names(run.graph.callables.find(id)->second.signature_hint, names)) return true;
      for (const std::string& k : site.keyword_arguments)
        if (std::find(names.begin(), names.end(), k) == names.end()) return false;
      return true;
    };
    for (int q = 0; q < 60; ++q) {
      CallSite site;
      site.name = "f";
      const int n = static_cast<int>(rng() % 4);
      for (int k = 0; k < n; ++k) site.keyword_arguments.push_back(pool[rng() % pool.size()]);
      if (rng() % 8 == 0) site.keyword_arguments.push_back("zz");
      const CallableId id = ids[rng() % ids.size()];
      EXPECT_EQ(accepts_keyword_args(ix, id, site), site.keyword_arguments.empty() || read_each_time(id, site))
          << "round " << round << " " << run.graph.callables.find(id)->second.signature_hint;
    }
  }
}

// Jobs on several threads asking about the same candidates at once, each in
// its own order, get the answers of names read for every question: the
// first to ask reads a candidate's names for all, the others wait for none.
TEST(FanoutFilters, KeywordNamesAskedFromManyThreadsAtOnce) {
  Facts run;
  run.file("a.py", "python");
  const std::vector<std::string> signatures = {"def f(a, b=1)", "def f(self, *, c)", "def f(**kw)", "def f",
                                               "def f(x: dict[str, int] = {}, b)", ""};
  std::vector<CallableId> ids;
  for (int k = 0; k < 400; ++k)
    ids.push_back(run.def(0, "m.f" + std::to_string(k), {}, Visibility::Public, signatures[k % signatures.size()]));
  CrossFileIndex ix = run.index();
  CallSite site;
  site.name = "f";
  site.keyword_arguments = {"b"};
  std::vector<bool> expected;
  for (size_t k = 0; k < ids.size(); ++k) {
    std::vector<std::string_view> names;
    const std::string& sig = signatures[k % signatures.size()];
    expected.push_back(!keyword_parameter_names(sig, names) ||
                       std::find(names.begin(), names.end(), "b") != names.end());
  }
  constexpr int kThreads = 6;
  std::vector<std::vector<bool>> got(kThreads, std::vector<bool>(ids.size()));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (size_t n = 0; n < ids.size(); ++n) {
        const size_t k = t % 2 ? ids.size() - 1 - n : (n * 7 + static_cast<size_t>(t)) % ids.size();
        got[t][k] = accepts_keyword_args(ix, ids[k], site);
      }
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(got[t], expected) << "thread " << t;
}

TEST(FanoutFilters, MacroNarrowing) {
  Facts run;
  run.file("a.rs", "rust");
  CallableId decl = run.def(0, "m::Trait::bar");
  CallableId a = run.def(0, "m::<A as Trait>::bar");
  CallableId b = run.def(0, "m::<B as Trait>::bar");
  CallableId bare_decl = run.def(0, "Trait::bar");
  CallableId bare_impl = run.def(0, "<A as Trait>::bar");
  CrossFileIndex ix = run.index();
  auto narrow = [&](CandidateList l) { return drop_trait_methods(ix, l, impl_trait_names(ix, l)); };
  EXPECT_EQ(narrow({decl, a}), CandidateList{a});
  EXPECT_EQ(narrow({decl, a, b}), (CandidateList{a, b}));
  EXPECT_EQ(narrow({bare_decl, bare_impl}), (CandidateList{bare_decl, bare_impl}));
}

// --- the fan-out chain ---

struct Job {
  const CrossFileIndex& ix;
  ImportTable imports;
  TextKeyMap<std::string> locals;
  std::string language;
  FileId file{999};
  const TextKeySet* classes = nullptr;

  std::pair<std::optional<CandidateList>, FanoutOut> ask(std::string name, std::string receiver = {},
                                                         std::optional<std::string_view> caller = "x.caller",
                                                         bool is_macro = false) {
    ImportedByName imported(imports, ix, language);
    FanoutContext ctx{language, file, imports, imported, locals, ix, nullptr, std::nullopt, nullptr, nullptr, classes};
    CallSite site;
    site.name = std::move(name);
    site.receiver = std::move(receiver);
    site.is_macro = is_macro;
    FanoutOut out;
    auto answer = fan_out_reference(ctx, site, caller, out);
    return {answer, out};
  }
};

TEST(FanOut, DescriptorLanguagesTakeOneToFour) {
  for (size_t count : {0, 4, 5}) {
    Facts run;
    run.file("a.proto", "proto");
    for (size_t i = 0; i < count; ++i) run.def(0, "S" + std::to_string(i) + ".Get");
    CrossFileIndex ix = run.index();
    Job job{ix, {}, {}, "proto"};
    auto [answer, out] = job.ask("Get");
    EXPECT_EQ(answer.has_value(), count == 4) << count;
    EXPECT_EQ(out.overcap, 0u);
  }
}

TEST(FanOut, CapOnLowercaseReceivers) {
  for (uint32_t count : {5u, 6u}) {
    Facts run;
    run.file("a.py", "python");
    for (uint32_t i = 0; i < count; ++i) run.def(0, "m.C" + std::to_string(i) + ".process_item");
    CrossFileIndex ix = run.index(5);
    Job job{ix, {}, {}, "python"};
    auto [answer, out] = job.ask("process_item", "obj");
    if (count == 5) {
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->size(), 5u);
    } else {
      EXPECT_FALSE(answer);
      EXPECT_EQ(out.overcap, 6u);
    }
    // Self-like receivers never fan out.
    EXPECT_FALSE(job.ask("process_item", "self").first);
    // A receiver of white space only ends in the last rule.
    EXPECT_FALSE(job.ask("process_item", "  ").first);
  }
  Facts run;
  run.file("a.py", "python");
  run.def(0, "m.C.process_item");
  CrossFileIndex ix = run.index(0);
  Job job{ix, {}, {}, "python"};
  EXPECT_EQ(job.ask("process_item", "obj").second.overcap, 1u);
}

// A call on the caller's own object or class that its class does not
// answer reaches the nearest base's method, never a namesake elsewhere.
TEST(FanOut, SelfReceiversWalkTheCallersBases) {
  Facts run;
  FileFacts& f = run.file("a.py", "python");
  CallableId base = run.def(0, "b.Base.frob");
  run.def(0, "m.Other.frob");
  run.def(0, "m.Other.missing");
  run.def(0, "c.Own.frob");
  f.class_bases.push_back({"c.Kid", {"Base"}, 0});
  f.class_bases.push_back({"c.Own", {"Base"}, 0});
  f.class_bases.push_back({"c._low", {"b.Base"}, 0});
  CrossFileIndex ix = run.index();
  Job job{ix, {}, {}, "python"};
  const std::optional<CandidateList> inherited({base});
  const struct {
    const char* name;
    const char* receiver;
    std::optional<std::string_view> caller;
    bool answered;
  } cases[] = {
      {"frob", "self", "c.Kid.run", true},
      {"frob", "cls", "c.Kid.make", true},
      {"frob", "type(self)", "c.Kid.run", true},
      {"frob", "self", "c._low.run", true},
      // The class's own method is its file's to answer.
      {"frob", "self", "c.Own.run", false},
      // No base declares the name, the class has no bases, no caller.
      {"missing", "self", "c.Kid.run", false},
      {"frob", "self", "c.Orphan.run", false},
      {"frob", "self", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto [answer, out] = job.ask(c.name, c.receiver, c.caller);
    EXPECT_EQ(answer, c.answered ? inherited : std::nullopt) << c.receiver << " " << c.name << " in " << c.caller.value_or("-");
    EXPECT_EQ(out.overcap, 0u);
  }
}

// A base that the caller's file defines is that class, not a namesake of
// another file; it names another class only as its own base.
TEST(FanOut, SelfCallsTakeTheFilesOwnClassOfABaseName) {
  Facts run;
  run.file("t/test_a.py", "python");
  run.file("t/test_b.py", "python");
  run.file("lib/case.py", "python");
  FileFacts& a = run.files[0];
  FileFacts& b = run.files[1];
  FileFacts& lib = run.files[2];
  run.def(0, "test_a.BaseTest.setUp");
  run.def(0, "test_a.Message.flags");
  a.class_bases.push_back({"test_a.BaseTest", {"TestCase"}, 0});
  a.class_bases.push_back({"test_a.Case", {"BaseTest"}, 0});
  a.class_bases.push_back({"test_a.Message", {"email.Message"}, 0});
  a.class_bases.push_back({"test_a.Mbox", {"Message"}, 0});
  run.def(1, "test_b.BaseTest.fail");
  b.class_bases.push_back({"test_b.BaseTest", {"TestCase"}, 0});
  CallableId fail = run.def(2, "case.TestCase.fail");
  CallableId get = run.def(2, "email.Message.get");
  lib.class_bases.push_back({"email.Message", {}, 0});
  CrossFileIndex ix = run.index();
  const TextKeySet classes{"BaseTest", "Case", "Message", "Mbox"};
  Job job{ix, {}, {}, "python", FileId{a.file_key}, &classes};
  EXPECT_EQ(job.ask("fail", "self", "test_a.Case.test_x").first, std::optional<CandidateList>({fail}));
  EXPECT_EQ(job.ask("get", "self", "test_a.Mbox.run").first, std::optional<CandidateList>({get}));
  EXPECT_FALSE(job.ask("missing", "self", "test_a.Case.test_x").first);
}

TEST(FanOut, BareCallsByNameNeedSomeImport) {
  Facts run;
  run.file("a.py", "python");
  for (int i = 0; i < 3; ++i) run.def(0, "m" + std::to_string(i) + ".helper_x");
  for (int i = 0; i < 4; ++i) run.def(0, "n" + std::to_string(i) + ".helper_y");
  CrossFileIndex ix = run.index();
  Job bare{ix, {}, {}, "python"};
  EXPECT_FALSE(bare.ask("helper_x", "").first);
  Job importing{ix, {}, {}, "python"};
  importing.imports.aliases["os"] = "os";
  auto [three, _] = importing.ask("helper_x", "");
  ASSERT_TRUE(three);
  EXPECT_EQ(three->size(), 3u);
  EXPECT_FALSE(importing.ask("helper_y", "").first);
}

TEST(FanOut, RustExternalPathsAnswerOnlyFromOwnerTypes) {
  Facts run;
  run.file("a.rs", "rust");
  CallableId ins = run.def(0, "x::<std::collections::HashMap as Ext>::insert");
  run.def(0, "app::Cache::insert");
  CrossFileIndex ix = run.index();
  Job job{ix, {}, {}, "rust"};
  auto [answer, out] = job.ask("insert", "std::collections::HashMap", "app::main");
  EXPECT_EQ(answer, std::optional<CandidateList>({ins}));
  auto [relative, _] = job.ask("insert", "super::codec::Frame", "app::net::send");
  EXPECT_FALSE(relative);
}

TEST(FanOut, ConstructorsAndCallableObjects) {
  Facts run;
  FileFacts& f = run.file("a.py", "python");
  CallableId init = run.def(0, "m.Widget.__init__");
  run.def(0, "m.Plain.area");
  f.class_bases.push_back({"m.Kid", {"Widget"}, 0});
  CallableId call = run.def(0, "m.Job.__call__");
  CrossFileIndex ix = run.index();
  Job job{ix, {}, {}, "python"};
  EXPECT_EQ(job.ask("Widget").first, std::optional<CandidateList>({init}));
  EXPECT_EQ(job.ask("Kid").first, std::optional<CandidateList>({init}));
  auto [plain, out] = job.ask("Plain");
  EXPECT_FALSE(plain);
  EXPECT_TRUE(out.class_no_init);
  job.locals["handler"] = "Job";
  EXPECT_EQ(job.ask("handler").first, std::optional<CandidateList>({call}));
}

// --- import tables ---

TEST(ImportTable, SystemHeaders) {
  for (const char* t : {"vector", "<vector>", "sys/types.h", "stdio.h", "  <stdio.h> "}) EXPECT_TRUE(is_system_header(t)) << t;
  for (const char* t : {"util/stdio.h", "mylib/x.h"}) EXPECT_FALSE(is_system_header(t)) << t;
}

TEST(ImportTable, RowsOfTheImportKinds) {
  Facts run;
  CrossFileIndex ix = run.index();
  auto table = [&](std::string language, ImportKind kind, std::string target, std::string alias) {
    FileFacts f("dir/x", language, 1);
    f.imports.push_back(ImportRecord{kind, target, alias});
    return build_import_table(f, ix);
  };
  ImportTable dot = table("python", ImportKind::FromImport, ".", "x");
  EXPECT_EQ(dot.visible["x"], (std::vector<std::string>{"..x", "x"}));
  ImportTable m = table("python", ImportKind::FromImport, "m", "a as b, (c)");
  EXPECT_EQ(m.visible["b"], std::vector<std::string>{"m.a"});
  EXPECT_EQ(m.visible["c"], std::vector<std::string>{"m.c"});
  ImportTable star = table("java", ImportKind::Import, "a.b.*", "");
  EXPECT_EQ(star.namespaces, std::vector<std::string>{"a.b"});
  EXPECT_EQ(star.aliases["b"], "a.b");
  ImportTable one = table("java", ImportKind::Import, "a.B", "");
  EXPECT_EQ(one.visible["B"], std::vector<std::string>{"a.B"});
  EXPECT_EQ(one.aliases["a"], "a");
  EXPECT_EQ(table("scala", ImportKind::Import, "a.{B => C}", "").visible["C"], std::vector<std::string>{"a.B"});
  ImportTable none = table("kotlin", ImportKind::Import, "nodot", "");
  EXPECT_TRUE(none.visible.empty() && none.aliases.empty() && none.namespaces.empty());
  EXPECT_EQ(table("go", ImportKind::Import, "x/y/z", "_").aliases["z"], "x/y/z");
  EXPECT_EQ(table("go", ImportKind::Import, "x/y/z", "f").aliases["f"], "z");
  EXPECT_EQ(table("python", ImportKind::Import, "a.b", "c").aliases["c"], "a.b");
  ImportTable req = table("ruby", ImportKind::Require, "a.b", "");
  EXPECT_EQ(req.aliases["b"], "a.b");
  EXPECT_EQ(req.namespaces, std::vector<std::string>{"a.b"});
  EXPECT_EQ(table("csharp", ImportKind::Using, "A.B.C", "").aliases["C"], "A.B.C");
  // A static import (java, groovy) names one member of a class, or every
  // static member of it; a kotlin import renamed with `as` binds its new name.
  for (const char* language : {"java", "groovy"}) {
    ImportTable member = table(language, ImportKind::FromImport, "p.Util.check", "check");
    EXPECT_EQ(member.visible["check"], std::vector<std::string>{"p.Util.check"}) << language;
    EXPECT_TRUE(member.namespaces.empty()) << language;
    ImportTable all = table(language, ImportKind::FromImport, "p.Util.*", "*");
    EXPECT_EQ(all.namespaces, std::vector<std::string>{"p.Util"}) << language;
    EXPECT_TRUE(all.visible.empty()) << language;
  }
  ImportTable renamed = table("kotlin", ImportKind::Import, "a.b.C", "D");
  EXPECT_EQ(renamed.visible["D"], std::vector<std::string>{"a.b.C"});
  EXPECT_FALSE(renamed.visible.contains("C"));
  EXPECT_EQ(table("kotlin", ImportKind::Import, "a.b.C", "C").visible["C"], std::vector<std::string>{"a.b.C"});
}

// The same form binds differently by the importing language's traits.
TEST(ImportTable, FormsReadByTheLanguagesTraits) {
  Facts run;
  CrossFileIndex ix = run.index();
  auto table = [&](std::string language, ImportKind kind, std::string target, std::string alias = {}) {
    FileFacts f("dir/x", language, 1);
    f.imports.push_back(ImportRecord{kind, target, alias});
    return build_import_table(f, ix);
  };
  using Names = std::vector<std::string>;
  // "using": an alias in C#, an opened namespace in PowerShell and Julia.
  EXPECT_TRUE(table("csharp", ImportKind::Using, "A.B").namespaces.empty());
  EXPECT_EQ(table("powershell", ImportKind::Using, "A.B").namespaces, Names{"A.B"});
  ImportTable julia = table("julia", ImportKind::Using, "LinearAlgebra", "LinearAlgebra");
  EXPECT_EQ(julia.namespaces, Names{"LinearAlgebra"});
  EXPECT_FALSE(julia.lists_its_names_only);
  // "using module" opens in PowerShell alone; "using namespace" opens anywhere.
  EXPECT_EQ(table("powershell", ImportKind::UsingModule, "./Tools.psm1").namespaces, Names{"./Tools.psm1"});
  EXPECT_TRUE(table("csharp", ImportKind::UsingModule, "Tools").namespaces.empty());
  EXPECT_EQ(table("cpp", ImportKind::UsingNamespace, "std").namespaces, Names{"std"});
  // "import" opens the module where modules open whole, else binds its last piece.
  ImportTable haskell = table("haskell", ImportKind::Import, "Data.Map");
  EXPECT_EQ(haskell.namespaces, Names{"Data.Map"});
  EXPECT_EQ(haskell.aliases["Map"], "Data.Map");
  ImportTable other = table("lua", ImportKind::Import, "pkg/mod:x");
  EXPECT_TRUE(other.namespaces.empty());
  EXPECT_EQ(other.aliases["x"], "pkg/mod:x");
  EXPECT_EQ(table("dart", ImportKind::Import, "'pkg/util.dart'", "u").aliases["u"], "util");
  // "use" is a crate path in Rust and an opened namespace elsewhere.
  ImportTable rust = table("rust", ImportKind::Use, "a::b::c");
  EXPECT_EQ(rust.visible["c"], Names{"a::b::c"});
  EXPECT_TRUE(rust.namespaces.empty());
  EXPECT_EQ(table("php", ImportKind::Use, "App\\Models").namespaces, Names{"App\\Models"});
  EXPECT_TRUE(table("php", ImportKind::PubUse, "a::b").visible.empty());
}

// An import that binds only what it lists (a module's name, a member) is
// no whole-module import: it gives no path form, and a file of such imports
// alone counts as importing nothing for a bare call. Each beside a form of
// the same language that does bring the module's names.
TEST(ImportTable, ImportsThatListTheirNamesOnly) {
  Facts run;
  CrossFileIndex ix = run.index();
  using Names = std::vector<std::string>;
  struct Case {
    std::string language;
    std::vector<ImportRecord> imports;
    bool listing_only;
    Names path_forms;
  } cases[] = {
      {"elixir", {{ImportKind::Alias, "Foo.Bar", ""}}, true, {}},
      {"elixir", {{ImportKind::Import, "Foo.Bar", ""}}, false, {"foo/bar"}},
      {"elixir", {{ImportKind::Alias, "Foo.Bar", ""}, {ImportKind::Import, "Baz", ""}}, false, {"baz"}},
      {"haskell", {{ImportKind::ImportQualified, "Data.Util", "U"}}, true, {}},
      {"haskell", {{ImportKind::Import, "Data.Util", ""}}, false, {"data/util"}},
      {"julia", {{ImportKind::ImportQualified, "Foo", "Foo"}}, true, {}},
      {"julia", {{ImportKind::Using, "Foo", "Foo"}}, false, {"foo"}},
      {"scala", {{ImportKind::Import, "p.q.Helper", ""}}, true, {}},
      {"scala", {{ImportKind::Import, "p.q._", ""}}, false, {"p/q"}},
      {"scala", {{ImportKind::Import, "p.q.{A,B=>C}", ""}}, true, {}},
      // The language says whether a member import brings its package.
      {"groovy", {{ImportKind::Import, "p.q.Helper", ""}}, false, {"p/q"}},
      // The same alias bound again by an import that opens: its module counts.
      {"elixir", {{ImportKind::Alias, "Foo.Bar", ""}, {ImportKind::Import, "Foo.Bar", ""}}, false, {"foo/bar"}},
      {"python", {{ImportKind::Import, "m", ""}}, false, {}},
  };
  for (const Case& c : cases) {
    FileFacts f("dir/x", c.language, 1);
    f.imports = c.imports;
    ImportTable t = build_import_table(f, ix);
    EXPECT_EQ(t.lists_its_names_only, c.listing_only) << c.language << " " << c.imports.front().target;
    EXPECT_EQ(t.path_forms, c.path_forms) << c.language << " " << c.imports.front().target;
  }
}

// A named import from a relative specifier brings in the helper of the file
// the specifier names, tried as written, with a suffix the language's
// sources stand in for, with each module suffix, and as a directory's
// index. When no file is named, the name is looked up as before; when the
// named file has no helper of its own (it re-exports one), only under the
// specifier.
TEST(ImportTable, RelativeNamedImportsNameAFile) {
  struct Case {
    const char* language;
    const char* specifier;
    std::vector<std::string> files;  // each defines helper, except "!"-marked ones
    std::optional<size_t> named;     // index into files
  } cases[] = {
      {"typescript", "./a", {"src/a.ts"}, 0},
      {"typescript", "./a", {"src/a.js", "src/a.tsx"}, 1},
      {"typescript", "./a.js", {"src/a.ts", "src/a.js"}, 1},
      {"typescript", "./a.js", {"src/a.ts"}, 0},
      {"typescript", "./a.js", {"src/a.d.ts"}, 0},
      {"typescript", "../lib/a", {"src/lib/a.ts", "lib/a.ts"}, 1},
      {"typescript", "./a", {"src/a/index.ts", "src/b.ts"}, 0},
      {"typescript", "/abs/a", {"/abs/a.mts"}, 0},
      {"javascript", "./a", {"src/a.ts", "src/a.jsx"}, 1},
      {"javascript", "./a.js", {"src/a.ts"}, std::nullopt},
      {"typescript", "./missing", {"src/util.ts"}, std::nullopt},
      {"typescript", "./a", {"!src/a.ts", "src/util.ts"}, std::nullopt},
      {"python", "./a", {"src/a.py"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.specifier);
    Facts run;
    run.file("src/main.x", c.language).imports.push_back(ImportRecord{ImportKind::FromImport, c.specifier, "helper"});
    std::vector<CallableId> helpers;
    for (const std::string& path : c.files) {
      const bool bare = path.starts_with('!');
      run.file(bare ? path.substr(1) : path, c.language);
      helpers.push_back(run.def(run.files.size() - 1, bare ? "other" : "helper"));
      run.def(run.files.size() - 1, "C.helper");  // a method of the name is no import
    }
    CrossFileIndex ix = run.index();
    ImportTable t = build_import_table(run.files[0], ix);
    if (c.named) {
      EXPECT_EQ(t.from_files["helper"], std::vector<CallableId>{helpers[*c.named]});
      EXPECT_EQ(t.visible["helper"], std::vector<std::string>{std::string(c.specifier) + ".helper"});
    } else if (c.files.front().starts_with('!')) {
      // The named file passes the name on from elsewhere: not any namesake.
      EXPECT_FALSE(t.from_files.contains("helper"));
      EXPECT_EQ(t.visible["helper"], std::vector<std::string>{std::string(c.specifier) + ".helper"});
    } else {
      EXPECT_FALSE(t.from_files.contains("helper"));
      EXPECT_EQ(t.visible["helper"], (std::vector<std::string>{std::string(c.specifier) + ".helper", "helper"}));
    }
  }
}

// A path form names whole components of a file's key: a directory, or the
// file's own name without its extension.
TEST(ImportTable, PathFormsMatchWholeComponents) {
  struct Case {
    const char* path;
    const char* form;
    bool matches;
  } cases[] = {
      {"io.py", "io", true},
      {"io/x.py", "io", true},
      {"lib/io/__init__.py", "io", true},
      {"_pyio.py", "io", false},
      {"radio/a.py", "io", false},
      {"versions/x/a.py", "versio", false},
      {"x/versio/a.py", "versio", true},
      {"versio.py", "versio", true},
      {"iox.py", "io", false},
      {"io.d/x.py", "io", false},
      {"io.tar.gz", "io", false},
      {"os/path.py", "os/path", true},
      {"lib/os/path/x.py", "os/path", true},
      {"os/pathlib.py", "os/path", false},
      {"myos/path.py", "os/path", false},
      {"z/mod.py", "/mod", false},  // a relative form written with dots names no component
      {"io", "io", true},
      {"", "io", false},
      {"io.py", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(path_form_matches(c.path, c.form), c.matches) << c.path << " " << c.form;
}

// Whole-module imports bring names where the language's import brings them:
// a Python `import m`, a Go import and a Java package import give no path
// form; a from-import of '*' gives a module form in Python (the module
// itself, not the modules below it), counted from the file's module when
// relative; requires and opened modules keep their path forms.
TEST(ImportTable, WholeModuleFormsByTheLanguagesTraits) {
  Facts run;
  CrossFileIndex ix = run.index();
  auto table = [&](std::string language, ImportKind kind, std::string target, std::string alias = {},
                   std::string module = {}) {
    FileFacts f("dir/x", language, 1);
    f.module_path = std::move(module);
    f.imports.push_back(ImportRecord{kind, target, alias});
    return build_import_table(f, ix);
  };
  auto forms = [&](auto&&... args) { return table(args...).path_forms; };
  auto modules = [&](auto&&... args) {
    ImportTable t = table(args...);
    EXPECT_TRUE(t.path_forms.empty());
    return t.module_forms;
  };
  using Forms = std::vector<std::string>;
  EXPECT_EQ(forms("python", ImportKind::Import, "io"), Forms{});
  EXPECT_EQ(forms("python", ImportKind::Import, "os.path", "p"), Forms{});
  EXPECT_EQ(modules("python", ImportKind::FromImport, "pkg.Util", "*"), Forms{"pkg/util"});
  EXPECT_EQ(modules("python", ImportKind::FromImport, ".util", "*", "pkg.sub.a"), Forms{"pkg/sub/util"});
  EXPECT_EQ(modules("python", ImportKind::FromImport, "..", "*", "pkg.sub.a"), Forms{"pkg"});
  EXPECT_EQ(modules("python", ImportKind::FromImport, "m", "f, g"), Forms{});
  EXPECT_EQ(forms("go", ImportKind::Import, "os"), Forms{});
  EXPECT_EQ(forms("java", ImportKind::Import, "a.b.*"), Forms{});
  EXPECT_EQ(forms("javascript", ImportKind::Import, "./util", "u"), Forms{});
  EXPECT_EQ(forms("ruby", ImportKind::Require, "lib/util"), Forms{"lib/util"});
  EXPECT_EQ(forms("php", ImportKind::Require, "lib"), Forms{"lib"});
  EXPECT_EQ(forms("haskell", ImportKind::Import, "Data.Map"), Forms{"data/map"});
  EXPECT_EQ(forms("cpp", ImportKind::UsingNamespace, "std"), Forms{"std"});
}

// A relative from-import also names the imported callable by its whole
// qualified name, counted from the importing file's module: one dot is the
// file's package (an initialiser's too), each further dot the one above.
TEST(ImportTable, RelativeFromImportsCountFromTheFilesModule) {
  Facts run;
  CrossFileIndex ix = run.index();
  auto visible = [&](std::string module, std::string target, std::string alias, std::string key) {
    FileFacts f("dir/x.py", "python", 1);
    f.module_path = std::move(module);
    f.imports.push_back(ImportRecord{ImportKind::FromImport, target, alias});
    return build_import_table(f, ix).visible[key];
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(visible("z.a", ".mod", "load", "load"), (Names{".mod.load", "load", "z.mod.load"}));
  EXPECT_EQ(visible("z.a", ".mod", "load as l", "l"), (Names{".mod.load", "load", "z.mod.load"}));
  EXPECT_EQ(visible("p.q.r", "..x", "f", "f"), (Names{"..x.f", "f", "p.x.f"}));
  EXPECT_EQ(visible("z.__init__", ".", "mod", "mod"), (Names{"..mod", "mod", "z.mod"}));
  // A module of no package: the dots count from the top.
  EXPECT_EQ(visible("a", ".mod", "load", "load"), (Names{".mod.load", "load", "mod.load"}));
  // Dots that climb past the top, or no module known: as written only.
  EXPECT_EQ(visible("z.a", "...mod", "load", "load"), (Names{"...mod.load", "load"}));
  EXPECT_EQ(visible("", ".mod", "load", "load"), (Names{".mod.load", "load"}));
}

TEST(ImportTable, IncludesFollowTheAnalysedFilesOnly) {
  Facts run;
  run.file("src/b.c", "c").imports.push_back(ImportRecord{ImportKind::Include, "../inc/a.h", ""});
  run.file("inc/a.h", "c").imports.push_back(ImportRecord{ImportKind::Include, "a.h", ""});  // includes itself
  run.def(1, "from_a");
  run.file("lib/inc/z.h", "c");
  run.def(2, "from_z");
  run.files[0].imports.push_back(ImportRecord{ImportKind::SystemInclude, "mylib/x.h", ""});
  run.files[0].imports.push_back(ImportRecord{ImportKind::Include, "inc/z.h", ""});
  CrossFileIndex ix = run.index();
  ImportTable t = build_import_table(run.files[0], ix);
  EXPECT_EQ(t.visible["from_a"], std::vector<std::string>{"from_a"});
  EXPECT_EQ(t.visible["from_z"], std::vector<std::string>{"from_z"});
}

TEST(ImportTable, IncludeChainsStopAtDepthEight) {
  Facts run;
  for (int i = 0; i <= 9; ++i) {
    FileFacts& f = run.file("h" + std::to_string(i) + ".h", "c");
    if (i < 9) f.imports.push_back(ImportRecord{ImportKind::Include, "h" + std::to_string(i + 1) + ".h", ""});
  }
  for (int i = 1; i <= 9; ++i) run.def(static_cast<size_t>(i), "f" + std::to_string(i));
  CrossFileIndex ix = run.index();
  ImportTable t = build_import_table(run.files[0], ix);
  EXPECT_TRUE(t.visible.contains("f8"));
  EXPECT_FALSE(t.visible.contains("f9"));
}

// --- the job ---

TEST(CrossFileJob, SitesJoinInFileOrderWhateverTheJobOrder) {
  Facts run;
  run.file("a.py", "python").imports.push_back(ImportRecord{ImportKind::FromImport, "c", "target"});
  run.file("b.py", "python").imports.push_back(ImportRecord{ImportKind::FromImport, "c", "target"});
  run.file("c.py", "python");
  CallableId a = run.def(0, "a.main");
  CallableId b = run.def(1, "b.main");
  CallableId t = run.def(2, "c.target");
  for (size_t i : {0u, 1u}) {
    CallSite s;
    s.name = "target";
    s.site_byte = 10;
    run.files[i].calls.push_back(s);
  }
  auto reversed = [](size_t n, const std::function<void(size_t)>& fn) {
    for (size_t i = n; i-- > 0;) fn(i);
  };
  LinkResult r = resolve_cross_file(run.graph, run.files, 5, false, reversed);
  ASSERT_EQ(r.edges.size(), 2u);
  EXPECT_EQ(r.edges[0].src, a);
  EXPECT_EQ(r.edges[1].src, b);
  EXPECT_EQ(r.edges[0].dst, t);
  EXPECT_EQ(r.edges[0].confidence, Confidence::High);
  EXPECT_TRUE(resolve_cross_file(Graph{}, {}, 5, true).edges.empty());
}

// Intra-file resolution hands its enclosing callables on; the jobs read
// them when they fit the file's sites and work them out anew when not.
TEST(CrossFileJob, EnclosingCallablesTakenOverWhenTheyFit) {
  Facts run;
  run.file("a.py", "python").imports.push_back(ImportRecord{ImportKind::FromImport, "c", "target"});
  run.file("b.py", "python").imports.push_back(ImportRecord{ImportKind::FromImport, "c", "target"});
  run.file("c.py", "python");
  run.def(0, "a.main");
  run.def(1, "b.main");
  run.def(2, "c.target");
  run.def(2, "c.other");
  for (size_t i : {0u, 1u})
    for (const char* name : {"target", "other", "nowhere"}) {
      CallSite s;
      s.name = name;
      s.site_byte = 10;
      run.files[i].calls.push_back(s);
    }
  auto same = [](const LinkParts& a, const LinkParts& b) { return a.edges == b.edges && a.unresolved == b.unresolved; };
  auto with = [&](const std::vector<std::vector<uint32_t>>& enclosing) {
    return resolve_cross_file_parts(run.graph, run.files, 5, false, for_each_in_order, &enclosing);
  };
  const LinkParts plain = resolve_cross_file_parts(run.graph, run.files, 5, false);
  ASSERT_FALSE(plain.edges[0].empty());

  std::vector<std::vector<uint32_t>> found;
  for (const auto& f : run.files) found.push_back(intra::enclosing_callables(f.callables, f.calls));
  EXPECT_TRUE(same(with(found), plain));

  std::vector<std::vector<uint32_t>> misfit(run.files.size(), std::vector<uint32_t>{0});
  EXPECT_TRUE(same(with(misfit), plain));
  std::vector<std::vector<uint32_t>> too_few(1);
  EXPECT_TRUE(same(with(too_few), plain));

  // A list that fits is read as it is: sites with no callable around them
  // have no source, so they give no edge.
  std::vector<std::vector<uint32_t>> none;
  for (const auto& f : run.files) none.emplace_back(f.calls.size(), intra::kNoCallable);
  const LinkParts sourceless = with(none);
  for (const auto& part : sourceless.edges) EXPECT_TRUE(part.empty());
}

// A caller may keep the index, resolve over it and free it later, part by
// part in any order: the results are those of the plain call, and once the
// parts have run the index answers nothing, even with the facts gone.
TEST(CrossFileJob, KeptIndexResolvesAlikeAndItsPartsEmptyIt) {
  Facts run;
  run.file("a.py", "python").imports.push_back(ImportRecord{ImportKind::FromImport, "c", "target"});
  run.file("c.py", "python");
  run.def(0, "a.main");
  run.def(1, "c.target");
  run.def(1, "c.Box.target");
  for (const char* name : {"target", "nowhere"}) {
    CallSite s;
    s.name = name;
    s.site_byte = 10;
    run.files[0].calls.push_back(s);
  }
  const LinkParts plain = resolve_cross_file_parts(run.graph, run.files, 5, false);
  CrossFileIndex index = build_cross_file_index(run.graph, run.files, 5);
  const LinkParts kept = resolve_cross_file_over(index, run.files, false);
  EXPECT_EQ(kept.edges, plain.edges);
  EXPECT_EQ(kept.unresolved, plain.unresolved);
  ASSERT_NE(index.callables_by_name("python", "target"), nullptr);

  std::vector<std::function<void()>> parts = index.release_parts();
  ASSERT_GT(parts.size(), 1u);
  run.files.clear();  // the parts read neither the facts nor the graph
  for (size_t i = parts.size(); i-- > 0;) parts[i]();
  EXPECT_EQ(index.callables_by_name("python", "target"), nullptr);
  EXPECT_EQ(index.methods_by_owner("python", "c.Box", "target"), nullptr);
  EXPECT_FALSE(index.callable_by_qualified_name("python", "c.target").has_value());
  EXPECT_EQ(index.file_by_path("c.py"), nullptr);
}

TEST(CrossFileJob, ValueReferences) {
  Facts run;
  run.file("a.py", "python");
  run.file("b.py", "python");
  CallableId main = run.def(0, "a.main");
  CallableId once = run.def(1, "b.once");
  run.def(1, "b.twice");
  run.def(1, "c.twice");
  auto ref = [&](std::string name, uint32_t byte) {
    CallSite s;
    s.name = std::move(name);
    s.receiver = std::string(kValueRefMarker);
    s.site_byte = byte;
    run.files[0].calls.push_back(s);
  };
  ref("once", 10);
  ref("twice", 20);
  ref("main", 30);
  ref("once", 95);  // outside every callable
  CrossFileIndex ix = run.index();
  LinkResult r = resolve_file_cross(ix, run.files[0]);
  ASSERT_EQ(r.edges.size(), 1u);
  EXPECT_EQ(r.edges[0].src, main);
  EXPECT_EQ(r.edges[0].dst, once);
  EXPECT_EQ(r.edges[0].via.kind, Via::Kind::Reference);
  EXPECT_EQ(r.edges[0].confidence, Confidence::Medium);
  ASSERT_EQ(r.unresolved.size(), 2u);
  EXPECT_EQ(r.unresolved[0].reason, UnresolvedReason::with_count(UnresolvedReason::Kind::ValueRefAmbiguous, 2));
  EXPECT_EQ(r.unresolved[1].reason, UnresolvedReason::of(UnresolvedReason::Kind::ValueRefNoEnclosing));
  EXPECT_FALSE(r.unresolved[1].src);
}

// The destinations of a job's edges by site byte; every edge leaves `src`.
std::map<uint32_t, std::vector<CallableId>> destinations_by_site(const LinkResult& r, CallableId src) {
  std::map<uint32_t, std::vector<CallableId>> by_site;
  for (const CallEdge& e : r.edges) {
    EXPECT_EQ(e.src, src);
    by_site[e.site_byte].push_back(e.dst);
  }
  return by_site;
}

// Sites of one file that share a receiver and a name but not their keyword
// arguments or macro mark each get the answer of their own; those that
// share all of them get the same one.
TEST(CrossFileJob, SitesDifferingInKeywordsOrMacroMark) {
  Facts run;
  run.file("a.py", "python");
  run.file("b.py", "python");
  CallableId main = run.def(0, "a.main");
  CallableId x = run.def(1, "b.X.frob", {}, Visibility::Public, "def frob(self, a)");
  CallableId y = run.def(1, "b.Y.frob", {}, Visibility::Public, "def frob(self, b)");
  struct Case {
    std::vector<std::string> keywords;
    bool is_macro;
    std::vector<CallableId> expected;
  } cases[] = {
      {{"a"}, false, {x}},         {{"b"}, false, {y}},      {{"a"}, false, {x}},
      {{}, false, {x, y}},         {{"c"}, false, {x, y}},   {{"b", "a"}, false, {x, y}},
      {{}, true, {}},              {{"b"}, false, {y}},      {{"a", "a"}, false, {x}},
  };
  uint32_t byte = 10;
  for (const Case& c : cases) {
    CallSite& site = run.files[0].calls.emplace_back();
    site.name = "frob";
    site.receiver = "obj";
    site.keyword_arguments = c.keywords;
    site.is_macro = c.is_macro;
    site.site_byte = byte++;
  }
  CrossFileIndex ix = run.index();
  LinkResult r = resolve_file_cross(ix, run.files[0]);
  std::map<uint32_t, std::vector<CallableId>> by_site = destinations_by_site(r, main);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(by_site[static_cast<uint32_t>(10 + i)], cases[i].expected) << "site " << i;
  ASSERT_EQ(r.unresolved.size(), 1u);
  EXPECT_EQ(r.unresolved[0].site_byte, 16u);
  EXPECT_EQ(r.unresolved[0].reason, UnresolvedReason::with_count(UnresolvedReason::Kind::FanoutCapExceeded, 2));
}

// A super receiver, however it is written around its white space, leaves out
// the caller's own class's methods; a receiver that only looks like one does not.
TEST(CrossFileJob, SuperReceiversWhateverTheirWhiteSpace) {
  Facts run;
  run.file("a.py", "python");
  CallableId base = run.def(0, "a.A.frob");
  CallableId own = run.def(0, "a.B.frob");
  CallableId caller = run.def(0, "a.B.other");  // bytes 200 to 290
  run.files[0].class_bases.push_back({"B", {"A"}, 1});
  struct Case {
    const char* receiver;
    std::vector<CallableId> expected;
  } cases[] = {
      {"super()", {base}},       {"  super()", {base}},      {"\u00a0super()", {base}},  {"super", {base}},
      {"\tsuper", {base}},       {"\u3000super( x )", {base}}, {"xsuper()", {base, own}}, {"supper()", {base, own}},
      {"sup", {base, own}},      {"s", {base, own}},         {"\u00e9super()", {base, own}},
  };
  uint32_t byte = 210;
  for (const Case& c : cases) {
    CallSite& site = run.files[0].calls.emplace_back();
    site.name = "frob";
    site.receiver = c.receiver;
    site.site_byte = byte++;
  }
  CrossFileIndex ix = run.index();
  LinkResult r = resolve_file_cross(ix, run.files[0]);
  std::map<uint32_t, std::vector<CallableId>> by_site = destinations_by_site(r, caller);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(by_site[static_cast<uint32_t>(210 + i)], cases[i].expected) << "receiver " << cases[i].receiver;
}

// --- indexes against the rules read literally ---

// Whole-module imports answered by name, against every file scanned in
// order; random paths and namespaces so that forms match some files, by
// substring, and not others.
TEST(CrossFileIndexed, ImportedByNameAgreesWithTheLiteralRule) {
  std::mt19937 rng(2024);
  const std::vector<std::string> dirs = {"pkg", "Pkg/sub", "lib", "a/b", "x"};
  const std::vector<std::string> names = {"f", "g", "h"};
  for (int round = 0; round < 200; ++round) {
    Facts run;
    int files = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < files; ++i) {
      std::string path = dirs[rng() % dirs.size()] + "/m" + std::to_string(rng() % 4) + ".py";
      run.file(path, "python");
      int defs = static_cast<int>(rng() % 5);
      for (int d = 0; d < defs; ++d) run.def(static_cast<size_t>(i), "q" + std::to_string(rng() % 3) + "." + names[rng() % names.size()]);
    }
    CrossFileIndex ix = run.index();
    ImportTable table;
    int forms = static_cast<int>(rng() % 3);
    for (int i = 0; i < forms; ++i) table.path_forms.push_back(i % 2 ? "pkg" : "sub/m" + std::to_string(rng() % 4));
    std::sort(table.path_forms.begin(), table.path_forms.end());
    table.path_forms.erase(std::unique(table.path_forms.begin(), table.path_forms.end()), table.path_forms.end());
    auto literal = imported_by_name_literal(table, ix, "python");
    ImportedByName indexed(table, ix, "python");
    // Each name asked twice, the second answer from what the first kept;
    // "nowhere" is defined by no file.
    for (int pass = 0; pass < 2; ++pass)
      for (const std::string& n : {names[0], names[1], names[2], std::string("nowhere")}) {
        std::vector<CallableId> expected = literal.contains(n) ? literal[n] : std::vector<CallableId>{};
        if (expected.size() > ImportedByName::kLimit) expected.resize(ImportedByName::kLimit);
        EXPECT_EQ(indexed.find(n), expected) << "round " << round << " name " << n << " pass " << pass;
      }
  }
}

// The entries at a site byte found from a moving start, against a search of
// the whole list: questions in byte order, in any order, and in byte order
// with jumps back and far ahead.
TEST(CrossFileIndexed, SiteEdgesFromAMovingStartAgreeWithASearch) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    FileSiteEdges edges;
    const uint32_t span = 1 + rng() % 200;
    const size_t n = rng() % 60;
    for (size_t i = 0; i < n; ++i) edges.by_site.push_back(SiteEdge{static_cast<uint32_t>(rng() % span), false, i, 0, {}});
    std::stable_sort(edges.by_site.begin(), edges.by_site.end(),
                     [](const SiteEdge& a, const SiteEdge& b) { return a.site_byte < b.site_byte; });
    std::vector<uint32_t> asked;
    for (size_t q = 0; q < 80; ++q) asked.push_back(static_cast<uint32_t>(rng() % (span + 5)));
    const int order = round % 3;
    if (order != 1) std::sort(asked.begin(), asked.end());
    if (order == 2)
      for (size_t q = 0; q < asked.size(); q += 9) asked[q] = static_cast<uint32_t>(rng() % (span + 5));
    size_t from = round % 2 ? 0 : rng() % (n + 3);
    for (uint32_t byte : asked) {
      auto [lo, hi] = std::equal_range(edges.by_site.begin(), edges.by_site.end(), SiteEdge{byte, false, 0, 0, {}},
                                       [](const SiteEdge& a, const SiteEdge& b) { return a.site_byte < b.site_byte; });
      std::span<const SiteEdge> got = edges.at(byte, from);
      ASSERT_EQ(got.data(), edges.by_site.data() + (lo - edges.by_site.begin())) << "round " << round << " byte " << byte;
      ASSERT_EQ(got.size(), static_cast<size_t>(hi - lo)) << "round " << round << " byte " << byte;
    }
  }
}

// The innermost enclosing callable by the sweep, against a scan per site;
// some spans are inverted (broken facts), which hold nothing.
TEST(CrossFileIndexed, EnclosingCallableAgreesWithTheScan) {
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    std::vector<CallableFact> callables(rng() % 8);
    for (auto& c : callables) {
      c.start_byte = rng() % 50;
      c.end_byte = rng() % 7 == 0 ? static_cast<uint32_t>(rng() % 50) : c.start_byte + rng() % 30;
    }
    std::vector<CallSite> calls(rng() % 10);
    for (auto& s : calls) s.site_byte = rng() % 80;
    std::vector<uint32_t> swept = intra::enclosing_callables(callables, calls);
    for (size_t i = 0; i < calls.size(); ++i) {
      uint32_t best = intra::kNoCallable;
      for (uint32_t k = 0; k < callables.size(); ++k) {
        const auto& c = callables[k];
        if (c.start_byte <= calls[i].site_byte && calls[i].site_byte < c.end_byte &&
            (best == intra::kNoCallable ||
             c.end_byte - c.start_byte < callables[best].end_byte - callables[best].start_byte))
          best = k;
      }
      EXPECT_EQ(swept[i], best) << "round " << round << " site " << i;
    }
  }
}

// The owner tables, the base lists and the abstract marks, against the
// plain rules applied to every callable on its own: the index works an
// owner out once for a run of callables that share the part before their
// last segment, and reads a class's bases once for a run of its methods.
TEST(CrossFileIndexed, OwnerTablesAgreeWithTheRulesPerCallable) {
  const std::vector<std::string> qualifiers = {
      "m.Foo", "m.Foo<T>", "m.Bar", "app::Foo", "app::<Foo as Show>", "app::<Foo<u8> as Show>",
      "a::b", "Foo", "pkg.sub.Baz", "pkg.sub.Baz[int]", "x.<lambda>", "",
  };
  const std::vector<std::string> simple = {"run", "get", "__init__", "new"};
  const std::vector<std::vector<std::string>> base_lists = {
      {}, {"ABC"}, {"Base"}, {"mod.Base", "Mixin"}, {"typing.Protocol[T]"}, {"Base", "abc.ABCMeta"},
  };
  const std::vector<std::string> languages = {"python", "rust", "cpp"};
  std::mt19937 rng(4242);
  for (int round = 0; round < 60; ++round) {
    Facts run;
    const size_t files = 1 + rng() % 4;
    for (size_t i = 0; i < files; ++i) {
      run.file("f" + std::to_string(i), languages[rng() % languages.size()]);
      const int defs = static_cast<int>(rng() % 25);
      std::string q = qualifiers[rng() % qualifiers.size()];
      size_t bases = rng() % base_lists.size();
      for (int d = 0; d < defs; ++d) {
        // Runs of methods of one class, as walkers list them.
        if (rng() % 3 == 0) q = qualifiers[rng() % qualifiers.size()];
        if (rng() % 4 == 0) bases = rng() % base_lists.size();
        std::string qn = q.empty() ? simple[rng() % simple.size()] : q + (q.find("::") != std::string::npos || q.front() == '<' ? "::" : ".") + simple[rng() % simple.size()];
        run.def(i, qn);
        run.files[i].callables.back().owner_bases = base_lists[bases];
      }
    }
    CrossFileIndex ix = run.index();
    // Abstract classes and base lists by the rules, callable by callable.
    std::map<std::pair<std::string, std::string>, bool> abstract_owner;
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> bases_of;
    for (const FileFacts& f : run.files) {
      for (const CallableFact& c : f.callables) {
        if (c.owner_bases.empty()) continue;
        auto owner = bare_owner(c.qualified_name);
        if (!owner) continue;
        std::vector<std::string>& keys = bases_of[{f.language, std::string(*owner)}];
        for (const std::string& b : c.owner_bases) {
          class_key_of(keys, b);
          std::string_view base = b;
          base = base.substr(0, base.find_first_of("[<"));
          std::string_view last = after_last_of(trim_unicode(base), ".:");
          if (last == "ABC" || last == "ABCMeta" || last == "Protocol") abstract_owner[{f.language, std::string(*owner)}] = true;
        }
      }
    }
    for (const auto& [key, keys] : bases_of) {
      const auto* got = ix.bases_by_class(key.first, key.second);
      ASSERT_NE(got, nullptr) << "round " << round << " " << key.second;
      EXPECT_EQ(*got, keys) << "round " << round << " " << key.second;
    }
    size_t owned = 0, typed = 0, listed = 0, listed_types = 0;
    std::set<std::tuple<std::string, std::string, std::string>> lists, type_lists;
    for (const auto& [id, c] : run.graph.callables) {
      if (auto owner = bare_owner(c.qualified_name)) {
        ++owned;
        const auto* list = ix.methods_by_owner(c.language, *owner, c.simple_name);
        ASSERT_NE(list, nullptr) << "round " << round << " " << c.qualified_name;
        EXPECT_NE(std::find(list->begin(), list->end(), id), list->end()) << c.qualified_name;
        if (lists.emplace(c.language, *owner, c.simple_name).second) listed += list->size();
        EXPECT_TRUE(ix.method_owner(c.language, *owner));
        const bool abstract = abstract_owner.contains({c.language, std::string(*owner)});
        EXPECT_EQ(ix.abstract_method(id), abstract) << "round " << round << " " << c.qualified_name;
      } else {
        EXPECT_FALSE(ix.abstract_method(id));
      }
      if (auto owner_type = owner_type_of(c.qualified_name)) {
        ++typed;
        const auto* list = ix.methods_by_owner_type(c.language, *owner_type, c.simple_name);
        ASSERT_NE(list, nullptr) << "round " << round << " " << c.qualified_name;
        EXPECT_NE(std::find(list->begin(), list->end(), id), list->end()) << c.qualified_name;
        if (type_lists.emplace(c.language, *owner_type, c.simple_name).second) listed_types += list->size();
      }
    }
    // Nothing listed under an owner it does not have.
    EXPECT_EQ(listed, owned) << "round " << round;
    EXPECT_EQ(listed_types, typed) << "round " << round;
  }
}

}  // namespace
}  // namespace vux
