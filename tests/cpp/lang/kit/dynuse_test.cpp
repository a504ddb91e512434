#include "lang/kit/dynuse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lang/kit/unreachable.h"
#include "lang/language.h"
#include "lang/parser.h"

namespace vux {
namespace {

// "name/function@line:byte" per record, so failures read as text.
std::vector<std::string> uses(std::string_view language, const std::string& text,
                              std::string_view as_language = {}) {
  static const PluginRegistry registry = all_plugins();
  auto parsed = parse_source(registry, language, text);
  EXPECT_TRUE(parsed.has_value());
  if (!parsed) return {};
  std::vector<std::string> out;
  for (const auto& u : detect_dynamic_uses(parsed->tree.get(), text,
                                           as_language.empty() ? language : as_language))
    out.push_back(u.name + "/" + u.function + "@" + std::to_string(u.line) + ":" +
                  std::to_string(u.byte));
  return out;
}

// The expected record for the literal `literal` (found in `text`).
std::string at(const std::string& text, std::string_view literal, std::string_view name,
               std::string_view function, size_t from = 0) {
  size_t byte = text.find(literal, from);
  EXPECT_NE(byte, std::string::npos) << literal;
  auto line = std::count(text.begin(), text.begin() + static_cast<long>(byte), '\n') + 1;
  return std::string(name) + "/" + std::string(function) + "@" + std::to_string(line) + ":" +
         std::to_string(byte);
}

TEST(DynamicUses, PythonStringDispatch) {
  std::string text =
      "import importlib\n"
      "getattr(obj, 'run')\n"
      "mod = importlib.import_module('pkg.tasks')\n"
      "setattr(obj, 'name', 'value')\n";
  EXPECT_EQ(uses("python", text),
            (std::vector{at(text, "'run'", "run", "getattr"),
                         at(text, "'pkg.tasks'", "tasks", "import_module"),
                         at(text, "'name'", "name", "setattr"),
                         at(text, "'value'", "value", "setattr")}));
}

TEST(DynamicUses, ValuesThatAreNoIdentifiers) {
  std::string long_ok(128, 'a');
  std::string too_long(129, 'a');
  struct Case {
    std::string call;
    bool recorded;
  } cases[] = {
      {"getattr(o, f'run')", false},  // the prefix stays and the quote fails the test
      {"getattr(o, b'run')", false},
      {"getattr(o, r'run')", false},
      {"getattr(o, 'two words')", false},
      {"getattr(o, 'a-b')", false},
      {"getattr(o, 'a/b')", false},
      {"getattr(o, '1st')", false},
      {"getattr(o, '')", false},
      {"getattr(o, name='run')", false},  // a keyword argument is no direct argument
      {"getattr(o, '" + too_long + "')", false},
      {"getattr(o, '" + long_ok + "')", true},
      {"getattr(o, \"_private\")", true},
      {"getattr(o, 'naïve')", true},
      {"other(o, 'run')", false},
  };
  for (const auto& c : cases) {
    std::string text = c.call + "\n";
    EXPECT_EQ(uses("python", text).size(), c.recorded ? 1u : 0u) << c.call;
  }
}

// A callee whose text is not UTF-8 names no function, even when the name
// it ends with is a look-up's; the same call in UTF-8 is the control.
TEST(DynamicUses, CalleeTextThatIsNoUtf8NamesNothing) {
  const std::string ok = "f('a').getattr(o, 'run')\n";
  const std::string broken = "f('\xff').getattr(o, 'run')\n";
  EXPECT_EQ(uses("python", ok), (std::vector{at(ok, "'run'", "run", "getattr")}));
  EXPECT_TRUE(uses("python", broken).empty());
}

TEST(DynamicUses, JavascriptAndTypescriptRows) {
  std::string text =
      "const _ = require('lodash');\n"
      "const u = require('./util');\n"
      "importScripts('worker.js');\n";
  EXPECT_EQ(uses("javascript", text), (std::vector{at(text, "'lodash'", "lodash", "require"),
                                                   at(text, "'worker.js'", "js", "importScripts")}));
  // The typescript row knows only require.
  EXPECT_EQ(uses("typescript", text), std::vector{at(text, "'lodash'", "lodash", "require")});
}

TEST(DynamicUses, GoReflection) {
  std::string text =
      "package main\n"
      "func f() {\n"
      "\tv.MethodByName(\"Run\")\n"
      "\tv.FieldByName(`Raw`)\n"
      "}\n";
  EXPECT_EQ(uses("go", text), std::vector{at(text, "\"Run\"", "Run", "MethodByName")});
}

TEST(DynamicUses, JavaReflectionIsRecognised) {
  std::string text =
      "class A {\n"
      "  void f() throws Exception {\n"
      "    Class.forName(\"app.tasks.Task\");\n"
      "    obj.getClass().getMethod(\"run\");\n"
      "    other(\"skip\");\n"
      "  }\n"
      "}\n";
  EXPECT_EQ(uses("java", text), (std::vector{at(text, "\"app.tasks.Task\"", "Task", "forName"),
                                             at(text, "\"run\"", "run", "getMethod")}));
}

TEST(DynamicUses, LanguageWithoutRowGivesNothing) {
  std::string text = "getattr(obj, 'run')\n";
  EXPECT_TRUE(uses("python", text, "kotlin").empty());
  EXPECT_TRUE(uses("python", text, "Python").empty());  // ids compare exactly
}

TEST(DynamicUses, SortedByByte) {
  // The outer call's own argument comes after the inner call's.
  std::string text = "getattr(getattr(o, 'inner'), 'outer')\n";
  EXPECT_EQ(uses("python", text), (std::vector{at(text, "'inner'", "inner", "getattr"),
                                               at(text, "'outer'", "outer", "getattr")}));
}

// "prefix/function/receiver" per name built at run time, with the plain uses
// of the same call beside them ("=name").
std::vector<std::string> built(std::string_view language, const std::string& text) {
  static const PluginRegistry registry = all_plugins();
  auto parsed = parse_source(registry, language, text);
  EXPECT_TRUE(parsed.has_value());
  if (!parsed) return {};
  DeadCodeScan scan =
      scan_dead_code_facts(parsed->tree.get(), text, nullptr, language_spec(language)->dynamic_use_functions);
  std::vector<std::string> out;
  for (const auto& p : scan.dynamic_name_prefixes) out.push_back(p.prefix + "/" + p.function + "/" + p.receiver);
  for (const auto& u : scan.dynamic_uses) out.push_back("=" + u.name);
  return out;
}

TEST(DynamicUses, NamesBuiltFromALiteralKeepTheLiteral) {
  struct Case {
    std::string_view language;
    std::string call;
    std::vector<std::string> expected;
  } cases[] = {
      {"python", "getattr(self, '_handle_' + kind)", {"_handle_/getattr/self"}},
      {"python", "getattr(self, '_handle_' + kind + '_x')", {"_handle_/getattr/self"}},
      {"python", "getattr(obj, \"on_\" + event)", {"on_/getattr/obj"}},
      {"python", "getattr(self, f'visit_{node}')", {"visit_/getattr/self"}},
      {"python", "getattr(self, F\"visit_{node}_end\")", {"visit_/getattr/self"}},
      {"python", "getattr(self, 'do_%s' % verb)", {"do_/getattr/self"}},
      {"python", "importlib.import_module('pkg.backends.' + name)", {}},  // no name part before the join
      {"python", "getattr(self, prefix + '_end')", {}},                  // the literal does not lead
      {"python", "getattr(self, 'two words ' + k)", {}},
      {"python", "getattr(self, '%s_x' % k)", {}},
      {"python", "getattr(self, 'a' - k)", {}},
      {"python", "getattr(self, f'{k}_end')", {}},
      {"python", "getattr(self, 'run')", {"=run"}},  // a whole literal stays a plain use
      {"python", "other(self, '_handle_' + kind)", {"_handle_//"}},  // built, for no look-up in sight
      {"javascript", "require('plugin_' + name)", {"plugin_/require/"}},
      {"javascript", "require(`plugin_${name}`)", {"plugin_/require/"}},
      {"go", "package p\nfunc f() { v.MethodByName(\"Handle\" + name) }", {"Handle/MethodByName/"}},
      {"java", "class A { void f() { c.getMethod(\"get\" + name); } }", {"get/getMethod/"}},
      {"java", "class A { void f() { L.findStatic(C, \"zero\" + w, t); L.findSpecial(C, \"run\", t, C); } }",
       {"zero/findStatic/C", "=run"}},
      // A name built for no look-up the file shows, once per literal: the
      // chain's joins share it, and a literal of two letters starts too many
      // names to say which.
      {"java", "class A { void f() { new MemberName(A.class, \"zero_\" + c + d, t); } }", {"zero_//"}},
      {"java", "class A { void f() { a(\"zero_\" + c); b(\"zero_\" + d); c(\"on\" + e); } }", {"zero_//"}},
      {"java", "class A { int f() { return x + 1 + \"zero_\".length(); } }", {}},
      {"python", "handlers[f'on_{event}'] = h", {"on_//"}},
      // An interpolated literal is read up to its first spliced value, which
      // may hold another; a literal with none beside it builds nothing.
      {"python", "x = [f'plain', f'on_{event}', f'tail']", {"on_//"}},
      {"python", "handlers[f'on_{f\"do_{x}\"}'] = h", {"on_//", "do_//"}},
      {"python", "handlers[f'on_{x}{y}'] = h\nf'{z}_end'", {"on_//"}},
      {"javascript", "h[`plugin_${name}`] = 1; h[`${a}_end`] = 2;", {"plugin_//"}},
      // A variable that holds a built name gives it to the call it is handed
      // to, wherever in the file it is bound.
      {"python", "name = '_handle_' + kind\ngetattr(self, name)", {"_handle_//", "_handle_/getattr/self"}},
      {"python", "getattr(self, name)\nname = '_late_' + kind", {"_late_/getattr/self", "_late_//"}},
      {"python", "a = 'on_' + k\na = 'do_' + k\ngetattr(self, a)",
       {"on_//", "do_//", "do_/getattr/self", "on_/getattr/self"}},
      {"python", "self.name = 'on_' + k\ngetattr(self, self.name)", {"on_//", "on_/getattr/self"}},
      {"python", "name = '_handle_' + kind\nother(self, name)", {"_handle_//"}},  // no string-dispatch call
      {"python", "name = '_handle_' + kind\ngetattr(self, other)", {"_handle_//"}},  // another variable
      {"python", "name = 'run'\ngetattr(self, name)", {}},               // a whole literal builds nothing
      {"python", "name = prefix + '_x'\ngetattr(self, name)", {}},
      {"python", "name = ''\nname += 'on_' + k\ngetattr(self, name)", {"on_//"}},  // adds to what it held
      {"java",
       "class A {\n  String n = \"unbox\" + w;\n  void f() {\n    String name = \"box\" + w.x();\n"
       "    L.findStatic(C, name, t);\n    L.findVirtual(C, n, t);\n  }\n}",
       {"unbox//", "box//", "box/findStatic/C", "unbox/findVirtual/C"}},
      {"java", "class A { void f() { name = \"get\" + k; c.getMethod(name); } }", {"get//", "get/getMethod/"}},
      {"java", "class A { void f() { String name = \"a\"; name += \"b\" + k; c.getMethod(name); } }", {}},
      {"go", "package p\nfunc f() { name := \"Handle\" + k; v.MethodByName(name) }", {"Handle//", "Handle/MethodByName/"}},
      {"go", "package p\nvar name = \"On\" + k\nfunc f() { v.MethodByName(name) }", {"On/MethodByName/"}},
      {"javascript", "const mod = 'plugin_' + name;\nrequire(mod);", {"plugin_//", "plugin_/require/"}},
      {"javascript", "let mod;\nmod = `plugin_${name}`;\nrequire(mod);", {"plugin_//", "plugin_/require/"}},
  };
  for (const auto& c : cases) {
    std::string text = c.call + "\n";
    EXPECT_EQ(built(c.language, text), c.expected) << c.language << ": " << c.call;
  }
}

}  // namespace
}  // namespace vux
