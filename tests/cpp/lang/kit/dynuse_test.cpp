#include "lang/kit/dynuse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace vux
