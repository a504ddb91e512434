// What of the python plugin cannot be a corpus case (tests/corpus/python
// holds the facts of small files): module names over a directory tree, the
// walker's agreement with the shared reference search, and deep or huge
// inputs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../walk/temp_tree.h"
#include "core/facts.h"
#include "core/path_probe.h"
#include "lang/node_text.h"
#include "lang/parser.h"
#include "lang/plugin.h"
#include "lang/plugins/python.h"
#include "lang/kit/registrar.h"
#include "walker_support.h"

namespace vux {
namespace {

using Texts = std::vector<std::string>;

// No __init__.py can exist above this path, so its module name is "mod".
constexpr std::string_view kPath = "/nonexistent-vux-python-test/mod.py";

const PluginRegistry& registry() {
  static const PluginRegistry r = all_plugins();
  return r;
}

struct Options {
  std::string path = std::string(kPath);
  const StringSet* fallback = nullptr;
  bool dead_code = false;
};

FileFacts extract_python(const std::string& source, const Options& options = {}) {
  static const StringSet none;
  auto parsed = parse_source(registry(), "python", source);
  EXPECT_TRUE(parsed.has_value());
  if (!parsed) return {};
  ExtractContext context{options.fallback ? options.fallback : &none, "python", options.dead_code};
  const LanguagePlugin* plugin = find_plugin(registry(), "python");
  return plugin->extract(context, 0, options.path, parsed->tree.get(), source);
}

// One line per call site: "call RECEIVER.NAME [KEYWORDS] @LINE",
// "ref NAME via REGISTRAR @LINE" or "str NAME via REGISTRAR key KEY @LINE".
std::string describe(const CallSite& c) {
  std::string out;
  if (c.is_value_ref() || c.is_string_ref()) {
    out = (c.is_value_ref() ? "ref " : "str ") + c.name + " via " + c.registrar;
    if (!c.key.empty()) out += " key " + c.key;
  } else {
    out = "call " + (c.receiver.empty() ? c.name : c.receiver + "." + c.name);
    if (!c.keyword_arguments.empty()) {
      out += " [";
      for (size_t i = 0; i < c.keyword_arguments.size(); ++i)
        out += (i ? "," : "") + c.keyword_arguments[i];
      out += "]";
    }
  }
  return out + " @" + std::to_string(c.site_line);
}

Texts calls_of(const FileFacts& f) {
  Texts out;
  for (const auto& c : f.calls) out.push_back(describe(c));
  return out;
}

// "QUALIFIED_NAME kind" per callable.
// --- Module names ---

TEST(PythonModuleName, PackageDirectoriesAboveTheFile) {
  testing::TempTree tree;
  tree.write("proj/pkg/__init__.py");
  tree.write("proj/pkg/sub/__init__.py");
  tree.write("proj/pkg/sub/mod.py");
  tree.write("proj/scripts/run.py");
  tree.write("proj/nb/analysis.ipynb");
  tree.write("proj/types.pyi");
  tree.write("proj/a.b.py");
  tree.write("proj/.env");
  tree.mkdir("proj/dirpkg/__init__.py");  // a directory named so still marks a package
  tree.write("proj/dirpkg/m.py");
  tree.write("proj/x/\xff/__init__.py");
  tree.write("proj/x/__init__.py");
  tree.write("proj/x/\xff/m.py");
  tree.write("proj/pkg/sansio/app.py");  // a namespace package inside a package
  tree.write("proj/loose/pkg/app.py");   // a directory without one above no package
  struct Case {
    std::string rel;
    std::string module;
  } cases[] = {
      {"proj/pkg/sub/mod.py", "pkg.sub.mod"},
      {"proj/pkg/__init__.py", "pkg.__init__"},
      {"proj/scripts/run.py", "run"},
      {"proj/nb/analysis.ipynb", "analysis"},
      {"proj/types.pyi", "types"},
      {"proj/a.b.py", "a.b"},
      {"proj/.env", ".env"},
      {"proj/dirpkg/m.py", "dirpkg.m"},
      // A directory name that is not UTF-8 ends the package walk.
      {"proj/x/\xff/m.py", "m"},
      {"proj/pkg/sansio/app.py", "pkg.sansio.app"},
      {"proj/loose/pkg/app.py", "app"},
  };
  // A run's shared answers give the same names, each file asking in turn.
  PathProbeCache probes;
  for (const auto& c : cases) {
    EXPECT_EQ(python_module_name(tree.path(c.rel)), c.module) << c.rel;
    EXPECT_EQ(python_module_name(tree.path(c.rel), &probes), c.module) << c.rel;
  }

  // Without the outer package's __init__.py the name starts one level lower;
  // the run's answers stay what they were when it asked.
  ::unlink(tree.path("proj/pkg/__init__.py").c_str());
  EXPECT_EQ(python_module_name(tree.path("proj/pkg/sub/mod.py")), "sub.mod");
  EXPECT_EQ(python_module_name(tree.path("proj/pkg/sub/mod.py"), &probes), "pkg.sub.mod");
  PathProbeCache fresh;
  EXPECT_EQ(python_module_name(tree.path("proj/pkg/sub/mod.py"), &fresh), "sub.mod");
}

// The namespace-package continuation reads only the directories below the
// input root: a checkout inside a package directory keeps its names, while
// a root that is a package itself keeps the packages above it.
TEST(PythonModuleName, ContinuationStopsAtTheInputRoot) {
  testing::TempTree tree;
  tree.write("io/__init__.py");
  tree.write("io/proj/helper.py");
  tree.write("io/proj/sub/m.py");
  tree.write("io/proj/pkg/__init__.py");
  tree.write("io/proj/pkg/mod.py");
  tree.write("io/proj/pkg/ns/app.py");
  tree.write("io/lib/__init__.py");
  tree.write("io/lib/core.py");
  struct Case {
    std::string rel;
    std::string root;  // relative to the tree
    std::string module;
  } cases[] = {
      {"io/proj/helper.py", "io/proj", "helper"},
      {"io/proj/helper.py", "io/proj/", "helper"},
      {"io/proj/sub/m.py", "io/proj", "m"},
      {"io/proj/pkg/mod.py", "io/proj", "pkg.mod"},
      {"io/proj/pkg/ns/app.py", "io/proj", "pkg.ns.app"},  // below the root it still continues
      {"io/proj/helper.py", "io/proj/helper.py", "helper"},  // a file given itself
      {"io/lib/core.py", "io/lib", "io.lib.core"},  // a root that is a package, as typed
      {"io/proj/pkg/mod.py", "io", "io.proj.pkg.mod"},  // the package above is now the root
  };
  PathProbeCache probes;
  for (const auto& c : cases) {
    std::string root = tree.path(c.root);
    EXPECT_EQ(python_module_name(tree.path(c.rel), nullptr, root), c.module) << c.rel << " under " << c.root;
    EXPECT_EQ(python_module_name(tree.path(c.rel), &probes, root), c.module) << c.rel << " under " << c.root;
  }
  // Without a root the continuation reads every level.
  EXPECT_EQ(python_module_name(tree.path("io/proj/helper.py")), "io.proj.helper");
}

// Threads asking about the same paths at once get one answer per path.
TEST(PathProbeCache, AnswersAgreeAcrossThreads) {
  testing::TempTree tree;
  tree.write("a/__init__.py");
  tree.write("a/b/__init__.py");
  PathProbeCache probes;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        wrong += !probes.exists(tree.path("a/__init__.py"));
        wrong += !probes.exists(tree.path("a/b/__init__.py"));
        wrong += probes.exists(tree.path("a/c/__init__.py"));
        wrong += probes.exists(std::string("a\0b", 3));
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(PythonModuleName, PathsWithoutAFileName) {
  EXPECT_EQ(python_module_name("/"), "module");
  EXPECT_EQ(python_module_name(""), "module");
  EXPECT_EQ(python_module_name("a/.."), "module");
  EXPECT_EQ(python_module_name("/nonexistent-vux-python-test/\xff\xfe.py"), "module");
}

// The walker reads common reference shapes itself; it must agree with the
// shared search, keeping only value references.
TEST(PythonCalls, ArgumentReferencesAgreeWithTheSharedSearch) {
  const std::string arguments[] = {
      "a",           "a.b.c",           "a[0].b",        "(a)",          "a  .  b",
      "f(x).y",      "[a, 'b', \"\"]",  "{'k': v, w: 1}", "{a, b}",       "(a, (b, (c,)))",
      "x if c else y", "a or b and c",  "key=value",     "key='s'",      "k=[a, b]",
      "*args",       "**kw",            "g(h)",          "lambda: q",    "not a",
      "a.b if c.d else (e, f.g)",       "ä",             "aé.b",         "_x.__y",
      "a.__class__", "[[[[[[a]]]]]]",   "((b))",         "x.y.z.w",      "1 if a else b",
  };
  std::vector<std::string> all(std::begin(arguments), std::end(arguments));
  // Names of 200 bytes are still names; longer texts are not.
  all.push_back(std::string(200, 'n'));
  all.push_back(std::string(201, 'n'));
  all.push_back("o." + std::string(198, 'n'));
  all.push_back("o." + std::string(199, 'n'));
  for (const std::string& argument : all) {
    std::string source = "call_site(" + argument + ")\n";
    FileFacts f = extract_python(source);
    Texts walker;
    for (size_t i = 1; i < f.calls.size(); ++i) {
      // Only the outer call's records: nested calls start their own.
      if (!f.calls[i].is_reference()) break;
      walker.push_back(f.calls[i].name + "@" + std::to_string(f.calls[i].site_byte));
    }

    auto parsed = parse_source(registry(), "python", source);
    ASSERT_TRUE(parsed.has_value());
    TSNode call = ts_node_named_child(ts_node_named_child(ts_tree_root_node(parsed->tree.get()), 0), 0);
    TSNode list = child_by_field(call, "arguments");
    Texts shared;
    static const StringSet none;
    ExtractContext context{&none, "python", false};
    for (uint32_t i = 0; i < ts_node_named_child_count(list); ++i) {
      TSNode arg = ts_node_named_child(list, i);
      if (string_literal_text(arg, source)) continue;
      std::vector<CallSite> out;
      capture_value_refs(context, arg, source, "call_site", "", 1, out, 0);
      for (const auto& c : out)
        if (c.is_value_ref()) shared.push_back(c.name + "@" + std::to_string(c.site_byte));
    }
    EXPECT_EQ(walker, shared) << argument;
  }
}

// A call's callee, receiver, keywords and argument references are the same
// whatever stands between its parts: comments and line continuations are
// children of their own.
TEST(PythonCalls, PartsReadAlikeAroundCommentsAndContinuations) {
  std::string wide;  // more arguments than are fetched by index
  for (int i = 0; i < 40; ++i) wide += (i ? ", a" : "a") + std::to_string(i);
  const struct {
    std::string source;
    Texts expected;
  } cases[] = {
      {"obj.meth(a, k=b)\n", {"call obj.meth [k] @1", "ref a via obj.meth @1", "ref b via obj.meth @1"}},
      {"(obj  # c\n .meth  # d\n (a, k=b))\n",
       {"call obj.meth [k] @1", "ref a via obj.meth @3", "ref b via obj.meth @3"}},
      {"obj \\\n  .meth(a)\n", {"call obj.meth @1", "ref a via obj.meth @2"}},
      {"(f  # c\n (a))\n", {"call f @1", "ref a via f @2"}},
      // The receiver is the object's text, parentheses and comment included.
      {"(f.g  # c\n (a)).h(b)\n", {"call (f.g  # c\n (a)).h @1", "ref b via (f.g  # c\n (a)).h @2",
                                    "call f.g @1", "ref a via f.g @2"}},
      {"obj .meth(a)\n", {"call obj.meth @1", "ref a via obj.meth @1"}},
      {"obj. meth(a)\n", {"call obj.meth @1", "ref a via obj.meth @1"}},
      {"obj.na\u00efve(a)\n", {"call obj.na\u00efve @1", "ref a via obj.na\u00efve @1"}},
      {"\u00e9t\u00e9.m_2(a)\n", {"call \u00e9t\u00e9.m_2 @1", "ref a via \u00e9t\u00e9.m_2 @1"}},
      {"x[0].f()\n", {"call x[0].f @1"}},
      {"a.b.c.d(e)\n", {"call a.b.c.d @1", "ref e via a.b.c.d @1"}},
      {"'-'.join(p)\n", {"call '-'.join @1", "ref p via '-'.join @1"}},
      // A keyword's value after a comment or over lines: its references
      // count at the argument's line.
      {"f(k=  # c\n  b)\n", {"call f [k] @1", "ref b via f @1"}},
      {"f(k=[a,\n  b])\n", {"call f [k] @1", "ref a via f @1", "ref b via f @1"}},
      {"f(" + wide + ")\n", {}},
  };
  for (const auto& c : cases) {
    FileFacts f = extract_python(c.source);
    Texts got = calls_of(f);
    if (c.source.starts_with("f(a0")) {
      ASSERT_EQ(got.size(), 41u);
      EXPECT_EQ(got.front(), "call f @1");
      EXPECT_EQ(got[1], "ref a0 via f @1");
      EXPECT_EQ(got.back(), "ref a39 via f @1");
    } else {
      EXPECT_EQ(got, c.expected) << c.source;
    }
  }
}

// Calls stand anywhere below a call, an assignment or a statement: in the
// callee, among the arguments, in a generator argument, on either side of
// an assignment and in its annotation; the walk finds each once, outer
// calls before inner ones, whatever the shape, and in broken code too.
TEST(PythonCalls, CallsBelowCallsAndAssignmentsAreFoundInOrder) {
  const struct {
    std::string source;
    Texts expected;
  } cases[] = {
      {"f(g(a), b.c(d(e)))\n",
       {"call f @1", "call g @1", "ref a via g @1", "call b.c @1", "call d @1", "ref e via d @1"}},
      // The outer call names nothing: no call, and its argument refers.
      {"f(a)(b)\n", {"ref b via  @1", "call f @1", "ref a via f @1"}},
      {"a.b(c).d(e(f))\n", {"call a.b(c).d @1", "call a.b @1", "ref c via a.b @1", "call e @1",
                             "ref f via e @1"}},
      {"f(x for x in g())\n", {"call f @1", "ref x via f @1", "call g @1"}},
      // A keyword names a parameter, not a function.
      {"f(k=g(), *h(), **i())\n", {"call f [k] @1", "call g @1", "call h @1", "call i @1"}},
      {"f(a, (b), [c])\n", {"call f @1", "ref a via f @1", "ref b via f @1", "ref c via f @1"}},
      {"x = f(a)\n", {"call f @1", "ref a via f @1"}},
      {"x = y = f()\n", {"call f @1"}},
      {"x: T = f()\n", {"call f @1"}},
      {"x: g() = 1\n", {"call g @1"}},
      {"x: g()\n", {"call g @1"}},
      {"a[f()] = g()\n", {"call f @1", "call g @1"}},
      {"a.b(c).d = e\n", {"ref e via  @1", "call a.b @1", "ref c via a.b @1"}},
      {"x += f()\n", {"call f @1"}},
      {"x \\\n = f(cb)\n", {"call f @2", "ref cb via f @2"}},
      {"x \\\n : g() = h\n", {"ref h via  @2", "call g @2"}},
      {"x \\\n : g()\n", {"call g @2"}},
      {"x\t= cb\n", {"ref cb via  @1"}},
      {"x = cb\n", {"ref cb via  @1"}},
      {"f(); g()\n", {"call f @1", "call g @1"}},
      // Broken code: the walk lists what error recovery made.
      {"x = f(a\ny = g(b)\n", {"call g @2", "ref b via g @2"}},
      {"f(a,, g())\n", {"call f @1", "ref a via f @1", "call g @1"}},
      {"x = = f()\n", {"call f @1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(calls_of(extract_python(c.source)), c.expected) << c.source;
}

// Definitions read alike whatever stands in their headers: comments, line
// continuations, "async", type parameters, keyword bases, and broken
// headers that error recovery rebuilt.
TEST(PythonWalker, DefinitionHeadersReadAlikeAroundCommentsAndContinuations) {
  auto describe_definitions = [](const FileFacts& f) {
    Texts out;
    for (const auto& c : f.callables)
      out.push_back("def " + c.qualified_name + (c.kind == CallableFactKind::AsyncFunction ? " async" : ""));
    for (const auto& b : f.class_bases) {
      std::string line = "class " + b.class_name + " @" + std::to_string(b.line) + ":";
      for (const auto& base : b.bases) line += " " + base;
      out.push_back(line);
    }
    for (const auto& c : f.calls) out.push_back(describe(c));
    return out;
  };
  const struct {
    std::string source;
    Texts expected;
  } cases[] = {
      {"def \\\n  f(a=g()):  # c\n    h()\n", {"def mod.f", "call g @2", "call h @3"}},
      {"async def f[T](x: T) -> k():\n    pass\n", {"def mod.f async", "call k @1"}},
      {"class \\\n C(B, m.M, metaclass=Meta):  # c\n    def f(self): pass\n",
       {"def mod.C.f", "class mod.C @1: B m.M"}},
      {"class C[T](Base[T], f()):\n    x = 1\n", {"class mod.C @1: Base[T]", "call f @1"}},
      {"class C: pass\n", {"class mod.C @1:"}},
      {"class D(): pass\n", {"class mod.D @1:"}},
      {"def (x):\n    g()\n", {"call g @2"}},
      {"class (B):\n    def f(self): pass\n", {"def mod.f"}},
      {"def f(:\n    g()\n", {"def mod.f", "call g @2"}},
      // "async" is the keyword that opens the definition, not a name's prefix.
      {"async  def f():\n    pass\n", {"def mod.f async"}},
      {"async \\\n def f():\n    pass\n", {"def mod.f async"}},
      {"def async_f():\n    pass\n", {"def mod.async_f"}},
      {"def asyncf():\n    pass\n", {"def mod.asyncf"}},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_definitions(extract_python(c.source)), c.expected) << c.source;
}

// A definition's decorators are every decorator of its decorated
// definition, whatever stands between them (comments, what error recovery
// kept), and decide its kind in a class body as at the top level.
TEST(PythonWalker, DecoratorsAreEveryDecoratorOfTheDefinition) {
  auto describe_decorated = [](const FileFacts& f) {
    Texts out;
    for (const auto& c : f.callables) {
      std::string line = c.qualified_name + " kind " + std::to_string(static_cast<int>(c.kind)) + ":";
      for (const auto& a : c.attributes) line += " " + a;
      out.push_back(line);
    }
    return out;
  };
  auto kind = [](CallableFactKind k) { return std::to_string(static_cast<int>(k)); };
  const std::string free = kind(CallableFactKind::FreeFunction), method = kind(CallableFactKind::InherentMethod),
                    static_method = kind(CallableFactKind::StaticMethod), prop = kind(CallableFactKind::Property);
  const struct {
    std::string source;
    Texts expected;
  } cases[] = {
      {"@a\n# note\n@b(1)\ndef f():\n    pass\n", {"mod.f kind " + free + ": @a @b(1)"}},
      {"@a\n)\ndef f():\n    pass\n", {"mod.f kind " + free + ": @a"}},
      {"x = [\n@a\n@b\ndef f():\n    pass\n", {"mod.f kind " + free + ": @a @b"}},
      {"class C:\n    @staticmethod\n    # why\n    def f():\n        pass\n\n    def g(self):\n        pass\n\n"
       "    @property\n    def p(self):\n        return 1\n",
       {"mod.C.f kind " + static_method + ": @staticmethod", "mod.C.g kind " + method + ":",
        "mod.C.p kind " + prop + ": @property"}},
      // A nested class's body is its own; the outer body goes on after it.
      {"class A:\n    class B:\n        @staticmethod\n        def f():\n            pass\n\n    def g(self):\n"
       "        pass\n",
       {"mod.A.B.f kind " + static_method + ": @staticmethod", "mod.A.g kind " + method + ":"}},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_decorated(extract_python(c.source)), c.expected) << c.source;
}

// --- Deep trees ---

// Runs `body` on a thread with the usual default stack of 8 MiB, far
// below the 128 MiB the analysis threads get.
void run_on_default_stack(const std::function<void()>& body) { testing::run_with_stack(8 * 1024 * 1024, body); }

TEST(PythonWalker, DeeplyNestedFilesNeedNoDeepStack) {
  constexpr int kDepth = 1500;
  std::string parens = "x = " + std::string(kDepth, '(') + "a" + std::string(kDepth, ')') + "\n";
  std::string calls;
  for (int i = 0; i < kDepth; ++i) calls += "f(";
  calls += "a" + std::string(kDepth, ')') + "\n";
  std::string lists = "g(" + std::string(kDepth, '[') + "cb" + std::string(kDepth, ']') + ")\n";
  std::string ifs;
  for (int i = 0; i < kDepth; ++i) ifs += std::string(i, ' ') + "if x:\n";
  ifs += std::string(kDepth, ' ') + "h()\n";
  std::string defs;
  for (int i = 0; i < 400; ++i)
    defs += std::string(2 * i, ' ') + (i % 2 ? "class C:\n" : "def f(self):\n");
  defs += std::string(800, ' ') + "self.x = X()\n";

  run_on_default_stack([&] {
    FileFacts p = extract_python(parens);
    EXPECT_EQ(calls_of(p), Texts{"ref a via  @1"});
    FileFacts c = extract_python(calls);
    EXPECT_EQ(c.calls.size(), static_cast<size_t>(kDepth + 1));
    EXPECT_EQ(describe(c.calls.back()), "ref a via f @1");
    FileFacts l = extract_python(lists);
    EXPECT_EQ(calls_of(l), (Texts{"call g @1", "ref cb via g @1"}));
    FileFacts i = extract_python(ifs);
    EXPECT_FALSE(i.calls.empty());
    FileFacts d = extract_python(defs);
    EXPECT_EQ(d.callables.size(), 200u);
    EXPECT_EQ(d.class_bases.size(), 200u);
  });
}

// Whether a node may hold a call or an `__all__` is asked at every level of
// a nesting; each answer must not read the node's whole text, or a deep
// nesting around a long text costs depth × length.
TEST(PythonWalker, DeepNestingAroundALongTextStaysLinear) {
  constexpr int kDepth = 10'000;
  const std::string long_text(16'000'000, 'A');
  std::string lists =
      "x = " + std::string(kDepth, '[') + "\"" + long_text + "\", f()" + std::string(kDepth, ']') + "\n";
  std::string exported = "__all__ = [\"x\"]\n" + lists;
  auto start = std::chrono::steady_clock::now();
  FileFacts l = extract_python(lists);
  FileFacts e = extract_python(exported);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(calls_of(l), Texts{"call f @1"});
  ASSERT_EQ(e.exports.size(), 1u);
  EXPECT_EQ(e.exports[0].name, "x");
  // Linear work takes well under a second (a few on a loaded machine);
  // rescanning the text at every level reads about 320 GB, minutes at best:
  // a hang guard.
  EXPECT_LT(seconds, 60.0);
}

}  // namespace
}  // namespace vux
