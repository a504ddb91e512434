// Facts of the python plugin, read straight from `extract`: module names,
// definitions and kinds, call sites and references, imports, bindings and
// `__all__`.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "../walk/temp_tree.h"
#include "core/facts.h"
#include "lang/node_text.h"
#include "lang/parser.h"
#include "lang/plugin.h"
#include "lang/plugins/python.h"
#include "lang/plugins/registrar.h"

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
Texts callables_of(const FileFacts& f) {
  Texts out;
  for (const auto& c : f.callables) out.push_back(c.qualified_name + " " + std::to_string(c.kind));
  return out;
}

const CallableFact* callable(const FileFacts& f, std::string_view qualified_name) {
  for (const auto& c : f.callables)
    if (c.qualified_name == qualified_name) return &c;
  ADD_FAILURE() << "no callable " << qualified_name;
  return nullptr;
}

Texts type_bindings_of(const FileFacts& f) {
  Texts out;
  for (const auto& b : f.type_bindings) out.push_back(b.name + ":" + b.type_text + "@" + std::to_string(b.byte));
  return out;
}

uint32_t offset_of(const std::string& source, std::string_view needle) {
  size_t at = source.find(needle);
  EXPECT_NE(at, std::string::npos) << needle;
  return static_cast<uint32_t>(at);
}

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
  };
  for (const auto& c : cases) EXPECT_EQ(python_module_name(tree.path(c.rel)), c.module) << c.rel;

  // Without the outer package's __init__.py the name starts one level lower.
  ::unlink(tree.path("proj/pkg/__init__.py").c_str());
  EXPECT_EQ(python_module_name(tree.path("proj/pkg/sub/mod.py")), "sub.mod");
}

TEST(PythonModuleName, PathsWithoutAFileName) {
  EXPECT_EQ(python_module_name("/"), "module");
  EXPECT_EQ(python_module_name(""), "module");
  EXPECT_EQ(python_module_name("a/.."), "module");
  EXPECT_EQ(python_module_name("/nonexistent-vux-python-test/\xff\xfe.py"), "module");
}

// --- Definitions ---

TEST(PythonDefinitions, KindsNamesAndSpansOfAClassAndItsNeighbours) {
  const std::string source =
      "class A(Base):\n"                // 1
      "    def __init__(self):\n"       // 2
      "        pass\n"                  // 3
      "    @property\n"                 // 4
      "    def p(self):\n"              // 5
      "        return 1\n"              // 6
      "    @staticmethod\n"             // 7
      "    def s():\n"                  // 8
      "        pass\n"                  // 9
      "    @classmethod\n"              // 10
      "    def c(cls):\n"               // 11
      "        pass\n"                  // 12
      "    async def am(self):\n"       // 13
      "        pass\n"                  // 14
      "    def __del__(self):\n"        // 15
      "        pass\n"                  // 16
      "def f():\n"                      // 17
      "    def inner():\n"              // 18
      "        pass\n"                  // 19
      "handler = lambda e: f()\n"       // 20
      "def test_one():\n"               // 21
      "    pass\n";                     // 22
  FileFacts f = extract_python(source);
  EXPECT_EQ(callables_of(f), (Texts{"mod.A.__init__ 5", "mod.A.p 11", "mod.A.s 9", "mod.A.c 10",
                                    "mod.A.am 4", "mod.A.__del__ 6", "mod.f 0", "mod.f.inner 0",
                                    "mod.handler 8", "mod.test_one 0"}));
  const CallableFact* p = callable(f, "mod.A.p");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->start_line, 5u);  // the "def" line, not the decorator's
  EXPECT_EQ(p->end_line, 6u);
  EXPECT_EQ(p->start_byte, offset_of(source, "def p"));
  EXPECT_EQ(p->attributes, Texts{"@property"});
  EXPECT_EQ(p->owner_bases, Texts{"Base"});
  EXPECT_EQ(p->signature_hint, "def p(self)");
  EXPECT_EQ(p->visibility, "");
  EXPECT_FALSE(p->is_declaration);
  const CallableFact* handler = callable(f, "mod.handler");
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->signature_hint, "handler = lambda e: f()");
  EXPECT_EQ(handler->start_byte, offset_of(source, "handler ="));
  EXPECT_EQ(handler->end_byte, offset_of(source, "\ndef test_one"));
  EXPECT_EQ(callable(f, "mod.test_one")->test_role, 0);
  EXPECT_EQ(callable(f, "mod.f.inner")->owner_bases, Texts{});
  ASSERT_EQ(f.class_bases.size(), 1u);
  EXPECT_EQ(f.class_bases[0], (ClassBases{"mod.A", {"Base"}, 1}));
  // The lambda's call lies inside the lambda callable's span.
  EXPECT_EQ(calls_of(f), Texts{"call f @20"});
}

TEST(PythonDefinitions, KindEdgeCases) {
  struct Case {
    std::string source;
    Texts callables;
  } cases[] = {
      {"class A(Base):\n    def m(self): ...\n", {"mod.A.m 1"}},
      {"async def f(): pass\n", {"mod.f 4"}},
      {"class C:\n    async def m(self): pass\n", {"mod.C.m 4"}},
      // __init__ and __del__ are constructor and destructor only in a class,
      // and win over any decorator.
      {"class C:\n    @staticmethod\n    def __init__(self): pass\n", {"mod.C.__init__ 5"}},
      {"def __init__(): pass\ndef __del__(): pass\n", {"mod.__init__ 0", "mod.__del__ 0"}},
      // Decorators match by substring.
      {"@functools.cached_property\ndef f(): pass\n", {"mod.f 11"}},
      {"@abc.abstractclassmethod\ndef f(): pass\n", {"mod.f 10"}},
      {"class C:\n    @property\n    async def p(self): pass\n", {"mod.C.p 11"}},
      // A function inside a method is a plain function of the method's scope.
      {"class A(B):\n    def m(self):\n        def inner(): pass\n", {"mod.A.m 1", "mod.A.m.inner 0"}},
      {"class A:\n    class Inner:\n        def m(self): pass\n", {"mod.A.Inner.m 1"}},
      {"def f():\n    class L:\n        def m(self): pass\n", {"mod.f 0", "mod.f.L.m 1"}},
      // A lambda bound to a name is a closure; other lambdas are not callables.
      {"class C:\n    key = lambda self: 1\nsorted(x, key=lambda v: v)\n", {"mod.C.key 8"}},
  };
  for (const auto& c : cases) EXPECT_EQ(callables_of(extract_python(c.source)), c.callables) << c.source;

  FileFacts nested = extract_python("class A(B):\n    def m(self):\n        def inner(): pass\n");
  EXPECT_EQ(callable(nested, "mod.A.m.inner")->owner_bases, Texts{"B"});
}

TEST(PythonDefinitions, TestRolesFromDecoratorsThenNames) {
  struct Case {
    std::string source;
    uint8_t role;
  } cases[] = {
      {"@pytest.fixture(scope=\"module\")\ndef db(): pass\n", 1},
      {"@fixture\ndef db(): pass\n", 1},
      {"@pytest.mark.parametrize(\"x\", [1])\ndef check(x): pass\n", 0},
      {"@pytest.mark.slow\ndef test_x(): pass\n", 0},
      {"def test_one(): pass\n", 0},
      {"def testone(): pass\n", kNoTestRole},
      {"def test(): pass\n", kNoTestRole},
      {"def setUp(): pass\n", 1},
      {"class T:\n    def tearDownClass(cls): pass\n", 1},
      {"def teardown_function(f): pass\n", 1},
      // The first decorator that gives a role decides, before the name.
      {"@pytest.fixture\n@pytest.mark.x\ndef test_a(): pass\n", 1},
      {"@other\ndef test_a(): pass\n", 0},
  };
  for (const auto& c : cases) {
    FileFacts f = extract_python(c.source);
    ASSERT_FALSE(f.callables.empty()) << c.source;
    EXPECT_EQ(f.callables.back().test_role, c.role) << c.source;
  }
}

TEST(PythonDefinitions, VisibilityByNameConvention) {
  FileFacts f = extract_python(
      "def _cache(): pass\ndef __mangled(): pass\ndef __init__(): pass\ndef __(): pass\n"
      "def _(): pass\ndef plain(): pass\nhidden = lambda: 1\n_hidden = lambda: 1\n");
  std::vector<int> vis;
  for (const auto& c : f.callables) vis.push_back(c.vis);
  EXPECT_EQ(vis, (std::vector<int>{4, 4, 1, 1, 4, 1, 1, 4}));
}

TEST(PythonDefinitions, DecoratorsAreWalkedBeforeTheDefinition) {
  const std::string source =
      "@app.route(\"/x\")\n"
      "@plain\n"
      "def h():\n"
      "    g()\n";
  FileFacts f = extract_python(source);
  ASSERT_EQ(f.callables.size(), 1u);
  EXPECT_EQ(f.callables[0].start_line, 3u);
  EXPECT_EQ(f.callables[0].attributes, (Texts{"@app.route(\"/x\")", "@plain"}));
  EXPECT_EQ(calls_of(f), (Texts{"call app.route @1", "call g @4"}));
  // The decorator's call lies before the callable's span.
  EXPECT_LT(f.calls[0].site_byte, f.callables[0].start_byte);
}

TEST(PythonDefinitions, UnreadableTextReadsAsEmpty) {
  // An invalid byte inside f's body empties f's signature text but not its
  // name; the rest of the file reads normally.
  const std::string source = "def f():\n    x = '\xff'\ndef g():\n    h()\n";
  FileFacts f = extract_python(source);
  EXPECT_EQ(callables_of(f), (Texts{"mod.f 0", "mod.g 0"}));
  EXPECT_EQ(f.callables[0].signature_hint, "");
  EXPECT_EQ(f.callables[1].signature_hint, "def g()");
  EXPECT_EQ(calls_of(f), Texts{"call h @4"});
}

// --- Calls and value references ---

TEST(PythonCalls, CalleeNamesReceiversAndArgumentReferences) {
  struct Case {
    std::string source;
    Texts calls;
  } cases[] = {
      {"obj.method(x)\n", {"call obj.method @1", "ref x via obj.method @1"}},
      {"self.client.get(url)\n", {"call self.client.get @1", "ref url via self.client.get @1"}},
      {"super().save()\n", {"call super().save @1", "call super @1"}},
      {"print(x)\n", {"call print @1", "ref x via print @1"}},
      // A callee that is no name gives no call site; its arguments still count.
      {"handlers[0](event)\n", {"ref event via  @1"}},
      {"make()()\n", {"call make @1"}},
      {"f(1, x=2, verbose=True)\n",
       {"call f [x,verbose] @1", "ref x via f @1", "ref verbose via f @1"}},
      {"sorted(items, key=by_name)\n",
       {"call sorted [key] @1", "ref items via sorted @1", "ref key via sorted @1",
        "ref by_name via sorted @1"}},
      {"log(\"text\", '')\n", {"call log @1"}},
      {"app.route(\"/x\")(handler)\n", {"ref handler via  @1", "call app.route @1"}},
      // The call's own records, then those of the calls inside it.
      {"outer(inner(a), b)\n", {"call outer @1", "ref b via outer @1", "call inner @1", "ref a via inner @1"}},
      // An argument reference sits on the line where its argument starts.
      {"g(\n  1,\n  cb)\n", {"call g @1", "ref cb via g @3"}},
      // References inside containers and conditionals; the condition is no reference.
      {"f([a, (b, {c: d})], e if cond else h, k or m)\n",
       {"call f @1", "ref a via f @1", "ref b via f @1", "ref c via f @1", "ref d via f @1",
        "ref e via f @1", "ref h via f @1", "ref k via f @1", "ref m via f @1"}},
      {"f(self.on_done, mod.sub.cb)\n", {"call f @1", "ref on_done via f @1", "ref cb via f @1"}},
      // Nested calls, literals and lambdas hold no reference of an ordinary call.
      {"f(g(x), 1, -y, lambda: z, [i for i in r])\n", {"call f @1", "call g @1", "ref x via g @1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(calls_of(extract_python(c.source)), c.calls) << c.source;
}

// The names of the direct call sites, in order.
Texts call_names(const FileFacts& f) {
  Texts out;
  for (const auto& c : f.calls)
    if (!c.is_reference()) out.push_back(c.name);
  return out;
}

TEST(PythonCalls, CallsNestedInsideExpressionsParametersAndSimpleStatements) {
  struct Case {
    std::string source;
    Texts names;
  } cases[] = {
      {"x = ({'a': (f())},)\n", {"f"}},
      {"x = a + f()\n", {"f"}},
      {"x = (f())\n", {"f"}},
      {"x = y if z() else w\n", {"z"}},
      {"def g(a=h(), b: T(1) = 2) -> R(3):\n    pass\n", {"h", "T", "R"}},
      {"def g():\n    return k(1)\n    assert m(), n()\n    raise E(o())\n    del p()[0]\n",
       {"k", "m", "n", "E", "o", "p"}},
      {"sorted(x, key=lambda y: k(y))\n", {"sorted", "k"}},
      {"s = f\"{w()!r:>{q()}}\"\n", {"w", "q"}},
      {"a[i()][j():k()]\n", {"i", "j", "k"}},
      {"r = [m(z) for z in n() if c(z)]\n", {"m", "n", "c"}},
      {"with open(p) as fh, lock:\n    pass\n", {"open"}},
      {"@app.route(u())\ndef v():\n    pass\n", {"route", "u"}},
      {"x = y = f()\nx += g()\n", {"f", "g"}},
      // Parentheses that open no call: in strings and around plain names.
      {"x = ['(', (a), \")\"]\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(call_names(extract_python(c.source)), c.names) << c.source;
}

TEST(PythonCalls, AssignmentReferences) {
  struct Case {
    std::string source;
    Texts calls;
  } cases[] = {
      {"callbacks = [on_open,\n    on_close]\n", {"ref on_open via  @1", "ref on_close via  @1"}},
      {"total = compute(x)\n", {"call compute @1", "ref x via compute @1"}},
      {"h = self.handle\n", {"ref handle via  @1"}},
      {"h = x if c else y\n", {"ref x via  @1", "ref y via  @1"}},
      {"hooks += (a, b)\n", {"ref a via  @1", "ref b via  @1"}},
      {"n = 1\ns = 'x'\nf = lambda: 0\nl = [i for i in r]\n", {}},
      // The right side of the first assignment is itself an assignment.
      {"a = b = c\n", {}},
      {"table = {\n  'k': on_k,\n}\n", {"ref on_k via  @1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(calls_of(extract_python(c.source)), c.calls) << c.source;
}

TEST(PythonCalls, RegistrationCallsCaptureTheirArgumentsOnce) {
  // add_url_rule is a registrar of a built-in python rule: its arguments
  // come from the registration capture, keyed by the route.
  FileFacts f = extract_python("app.add_url_rule(\"/users\", \"users\", list_users)\n");
  EXPECT_EQ(calls_of(f), (Texts{"call app.add_url_rule @1",
                                "str users via app.add_url_rule key /users @1",
                                "ref list_users via app.add_url_rule key /users @1"}));

  // A user rule's registrar, through the context's fallback set; the
  // literal that gives the key is no string reference of its own.
  StringSet fallback{"on_event"};
  Options options;
  options.fallback = &fallback;
  FileFacts user = extract_python("bus.on_event(\"start\", handler)\nbus.other(handler)\n", options);
  EXPECT_EQ(calls_of(user), (Texts{"call bus.on_event @1", "ref handler via bus.on_event key start @1",
                                   "call bus.other @2", "ref handler via bus.other @2"}));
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

// --- Imports ---

TEST(PythonImports, OneRecordPerStatement) {
  struct Case {
    std::string source;
    std::string kind, target, alias;
  } cases[] = {
      {"import numpy as np\n", "import", "numpy", "np"},
      {"import os, sys\n", "import", "os, sys", ""},
      {"import a.b as c, d\n", "import", "a.b", "c, d"},
      {"from . import views\n", "from-import", ".", "views"},
      {"from ..models import (User,\n    Group,)\n", "from-import", "..models", "User, Group"},
      {"from pkg import *\n", "from-import", "pkg", "*"},
      {"from .x import a as b, c\n", "from-import", ".x", "a as b, c"},
      {"from m import a, \\\n    b\n", "from-import", "m", "a, b"},
      {"from .import x\n", "import", "from .import x", ""},
  };
  for (const auto& c : cases) {
    FileFacts f = extract_python(c.source);
    ASSERT_EQ(f.imports.size(), 1u) << c.source;
    EXPECT_EQ(f.imports[0], (ImportRecord{c.kind, c.target, c.alias, 1, 0})) << c.source;
  }
  EXPECT_TRUE(extract_python("from __future__ import annotations\n").imports.empty());

  // Lines and bytes of a statement further down; nothing below it is walked.
  const std::string source = "x = 1\ndef f():\n    import json\n    from os import path\n";
  FileFacts f = extract_python(source);
  ASSERT_EQ(f.imports.size(), 2u);
  EXPECT_EQ(f.imports[0], (ImportRecord{"import", "json", "", 3, offset_of(source, "import json")}));
  EXPECT_EQ(f.imports[1], (ImportRecord{"from-import", "os", "path", 4, offset_of(source, "from os")}));
  EXPECT_TRUE(f.calls.empty());
}

// --- Bindings ---

TEST(PythonBindings, ConstructorAssignments) {
  const std::string source =
      "user = User(name)\n"
      "user = models.User(name)\n"
      "conn = connect()\n"
      "_x = _Private()\n"
      "a = b = Foo()\n"
      "items[0] = Item()\n"
      "def f():\n"
      "    self.x = Foo()\n";
  FileFacts f = extract_python(source);
  EXPECT_EQ(type_bindings_of(f),
            (Texts{"user:User@0", "user:User@" + std::to_string(offset_of(source, "user = models")),
                   "_x:_Private@" + std::to_string(offset_of(source, "_x ="))}));
  EXPECT_TRUE(f.init_bindings.empty());
}

TEST(PythonBindings, ClassBodyInitialisersAndFieldTypes) {
  const std::string source =
      "class C:\n"                              // 1
      "    objects = Manager()\n"               // 2
      "    cache = dict()\n"                    // 3
      "    repo: Optional[Repo] = None\n"       // 4
      "    def __init__(self):\n"               // 5
      "        self.store = Store()\n"          // 6
      "    def save(self):\n"                   // 7
      "        pass\n"                          // 8
      "u = User()\n";                           // 9
  FileFacts f = extract_python(source);
  ASSERT_EQ(f.init_bindings.size(), 2u);
  EXPECT_EQ(f.init_bindings[0], (InitBinding{"mod.C", "objects", "Manager", 2}));
  EXPECT_EQ(f.init_bindings[1], (InitBinding{"mod.C", "cache", "dict", 3}));
  std::string init = std::to_string(offset_of(source, "def __init__"));
  std::string save = std::to_string(offset_of(source, "def save"));
  // The body's own bindings during the walk, the field types of every method
  // (in field-name order) when the class ends, then what follows the class.
  EXPECT_EQ(type_bindings_of(f),
            (Texts{"objects:Manager@" + std::to_string(offset_of(source, "objects =")),
                   "self.repo:Repo@" + init, "self.store:Store@" + init, "self.repo:Repo@" + save,
                   "self.store:Store@" + save, "u:User@" + std::to_string(offset_of(source, "u ="))}));
}

TEST(PythonBindings, AnnotationForms) {
  struct Case {
    std::string annotation;
    std::string type;  // empty: no binding
  } cases[] = {
      {"Repo", "Repo"},
      {"\"Repo\"", "Repo"},
      {"'db.Repo'", "Repo"},
      {"typing.Optional[db.Repo]", "Repo"},
      {"Final[Repo]", "Repo"},
      {"ClassVar[_Repo]", "_Repo"},
      {"List[Item]", ""},
      {"Foo | None", ""},
      {"Annotated[Foo, meta]", ""},
      {"Optional[Foo, Bar]", ""},
      {"int", ""},
      // Brackets with nothing between them are read as part of the name.
      {"Optional[]", "Optional[]"},
  };
  for (const auto& c : cases) {
    std::string source = "class C:\n    repo: " + c.annotation + "\n    def m(self): pass\n";
    FileFacts f = extract_python(source);
    Texts expected;
    if (!c.type.empty()) expected.push_back("self.repo:" + c.type + "@" + std::to_string(offset_of(source, "def m")));
    EXPECT_EQ(type_bindings_of(f), expected) << c.annotation;
  }
}

TEST(PythonBindings, SelfAssignmentsConflictsAndAnnotations) {
  struct Case {
    std::string body;
    Texts methods;  // the methods that get a binding of the one field
    std::string binding;
  } cases[] = {
      // One type for a field reaches every method, the assigning one included.
      {"    def __init__(self):\n        self.repo = Repo()\n    def save(self): pass\n",
       {"def __init__", "def save"}, "self.repo:Repo"},
      // Two types for one field: no binding.
      {"    def a(self):\n        self.repo = Repo()\n    def b(self):\n        self.repo = FakeRepo()\n",
       {}, ""},
      // The annotation wins over any assignment.
      {"    repo: BaseRepo\n    def a(self):\n        self.repo = Repo()\n"
       "    def b(self):\n        self.repo = FakeRepo()\n",
       {"def a", "def b"}, "self.repo:BaseRepo"},
      // An assignment in a function nested in a method still types the field.
      {"    def a(self):\n        def cb():\n            self.w = W()\n", {"def a"}, "self.w:W"},
  };
  for (const auto& c : cases) {
    std::string source = "class C:\n" + c.body;
    Texts expected;
    for (const auto& m : c.methods) expected.push_back(c.binding + "@" + std::to_string(offset_of(source, m)));
    EXPECT_EQ(type_bindings_of(extract_python(source)), expected) << c.body;
  }
}

TEST(PythonBindings, SameQualifiedNameSharesFieldBindings) {
  const std::string source =
      "class C:\n"
      "    def a(self): pass\n"
      "class C:\n"
      "    x: Repo\n"
      "    def b(self): pass\n";
  FileFacts f = extract_python(source);
  EXPECT_EQ(type_bindings_of(f),
            (Texts{"self.x:Repo@" + std::to_string(offset_of(source, "def a")),
                   "self.x:Repo@" + std::to_string(offset_of(source, "def b"))}));
}

TEST(PythonBindings, AmbiguousNestedClassNamesLoseTheirBindings) {
  struct Case {
    std::string source;
    bool kept;
  } cases[] = {
      {"class A:\n    class Meta: pass\nclass B:\n    class Meta: pass\nm = Meta()\n", false},
      {"class A:\n    def f(self):\n        class Meta: pass\nclass B:\n    class Meta: pass\nm = Meta()\n",
       false},
      {"class A:\n    class Meta: pass\nm = Meta()\n", true},
      // Classes inside plain functions are not nested classes.
      {"def f():\n    class Meta: pass\ndef g():\n    class Meta: pass\nm = Meta()\n", true},
  };
  for (const auto& c : cases) {
    FileFacts f = extract_python(c.source + "other = Other()\n");
    Texts expected;
    if (c.kept) expected.push_back("m:Meta@" + std::to_string(offset_of(c.source, "m = Meta")));
    expected.push_back("other:Other@" + std::to_string(c.source.size()));
    EXPECT_EQ(type_bindings_of(f), expected) << c.source;
  }
}

// --- __all__ and the dead-code passes ---

TEST(PythonExports, NamesListedInAll) {
  struct Case {
    std::string source;
    Texts names;
  } cases[] = {
      {"__all__ = [\"b\", \"a\", \"b\"]\n", {"a", "b"}},
      {"__all__ = (\"x\",)\n", {"x"}},
      {"__all__ = []\n", {}},
      {"__all__ += [\"c\"]\n", {}},
      {"__all__ = base + [\"c\"]\n", {}},
      {"__all__ = [r'name']\n", {"r'name"}},
      {"def f():\n    __all__ = ['inner']\n__all__ = ['outer']\n", {"inner", "outer"}},
      {"__all__: list = ['typed']\n", {"typed"}},
      {"x = ['__all__']\n", {}},
      {"__all__ = 'a', 'b'\n", {"a", "b"}},
      {"class C:\n    __all__ = ['in_class']\nif ok:\n    __all__ = ('in_if',)\n", {"in_class", "in_if"}},
      // An assignment nested on the right counts on its own; the outer one
      // lists an assignment, not strings.
      {"x = __all__ = ['chained']\n", {"chained"}},
      {"__all__ = x = ['no']\n", {}},
      // Named in a docstring and an import only.
      {"\"\"\"__all__ = ['doc']\"\"\"\nfrom m import __all__\n", {}},
  };
  for (const auto& c : cases) {
    FileFacts f = extract_python(c.source);
    Texts names;
    for (const auto& e : f.exports) {
      EXPECT_EQ(e.kind, "__all__");
      EXPECT_EQ(e.target, "");
      names.push_back(e.name);
    }
    EXPECT_EQ(names, c.names) << c.source;
  }
}

TEST(PythonExports, DeadCodePassesOnlyInDeadCodeMode) {
  const std::string source = "def f():\n    return 1\n    g()\ngetattr(obj, 'run')\n";
  FileFacts off = extract_python(source);
  EXPECT_TRUE(off.unreachable.empty());
  EXPECT_TRUE(off.dynamic_uses.empty());
  Options dead;
  dead.dead_code = true;
  FileFacts on = extract_python(source, dead);
  ASSERT_EQ(on.unreachable.size(), 1u);
  EXPECT_EQ(on.unreachable[0].start_line, 3u);
  ASSERT_EQ(on.dynamic_uses.size(), 1u);
  EXPECT_EQ(on.dynamic_uses[0].name, "run");
  // The rest of the facts do not depend on the mode.
  on.unreachable.clear();
  on.dynamic_uses.clear();
  EXPECT_EQ(on, off);
}

// --- Deep trees ---

// Runs `body` on a thread with the usual default stack of 8 MiB, far
// below the 128 MiB the analysis threads get.
void run_on_default_stack(const std::function<void()>& body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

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
  // Linear work takes well under a second; rescanning the text at every
  // level reads about 320 GB.
  EXPECT_LT(seconds, 4.0);
}

}  // namespace
}  // namespace vux
