// What of the kivy plugin is not a corpus case (tests/corpus/kivy holds the
// facts of small kv files): the scan for calls in Python text, the owner a
// receiver names, the rule-header scan, module names, and inputs that would
// take the square of their size.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "lang/parser.h"
#include "lang/plugin.h"
#include "lang/plugins/kivy.h"

namespace vux {
namespace {

const PluginRegistry& registry() {
  static const PluginRegistry r = all_plugins();
  return r;
}

FileFacts extract_kv(const std::string& source, std::string_view path = "/nonexistent/layout.kv") {
  static const StringSet none;
  auto parsed = parse_source(registry(), "kivy", source);
  EXPECT_TRUE(parsed.has_value());
  if (!parsed) return {};
  ExtractContext context{&none, "kivy", false};
  return find_plugin(registry(), "kivy")->extract(context, 0, path, parsed->tree.get(), source);
}

// "receiver.name@line:byte" per reference, "name@line:byte" for a bare call.
std::vector<std::string> refs_of(std::string_view text, uint32_t start = 0, uint32_t end = UINT32_MAX) {
  std::vector<std::string> out;
  for (const KvCallRef& r : kivy_python_refs(text, start, end))
    out.push_back((r.receiver.empty() ? "" : r.receiver + ".") + r.name + "@" + std::to_string(r.line) + ":" +
                  std::to_string(r.byte));
  return out;
}

using Texts = std::vector<std::string>;

TEST(KivyTextScan, FindsCallsAndTheirReceivers) {
  struct Case {
    std::string_view text;
    Texts expected;
  };
  const Case cases[] = {
      // Calls in arguments follow the call they are passed to; builtins and
      // kv's unit functions are no calls.
      {"self.ids.list.add_widget(Factory.Row(text=str(i)))",
       {"self.ids.list.add_widget@1:14", "Factory.Row@1:33"}},
      {"f(g(h()), k())", {"f@1:0", "g@1:2", "h@1:4", "k@1:10"}},
      // Blanks around the dots and before the parenthesis; no line break.
      {"root . save ( )", {"root.save@1:7"}},
      {"save\n()", {}},
      {"root.\nsave()", {"save@2:6"}},
      // A parenthesis in a string does not count, nor a call in a comment.
      {"print(\"(\", x) + go()", {"go@1:16"}},
      {"'it\\'s (' + go()", {"go@1:12"}},
      {"# do(x)\nok()", {"ok@2:8"}},
      // In an argument list a '#' is no comment: f(a # ) closes there.
      {"f(a # )\ng()", {"f@1:0", "g@2:8"}},
      {"dp(10) + if(x) + lambda(y) + None()", {}},
      // An empty called name makes no reference; its arguments are scanned.
      {"a.(b())", {"b@1:3"}},
      {"a..b()", {"a..b@1:3"}},
      // Unterminated text runs to the end of the range.
      {"f(g(", {"f@1:0", "g@1:2"}},
      {"'abc f()", {}},
      {"f(')'", {"f@1:0"}},
      {"x9(1) + 9x(2)", {"x9@1:0", "x@1:9"}},
  };
  for (const Case& c : cases) EXPECT_EQ(refs_of(c.text), c.expected) << c.text;
}

TEST(KivyTextScan, ScansTheRangeGivenWithOffsetsAndLinesOfTheWholeSource) {
  std::string_view text = "a()\nb()\nc()\n";
  EXPECT_EQ(refs_of(text, 4, 8), (Texts{"b@2:4"}));
  EXPECT_EQ(refs_of(text, 4, 1000), (Texts{"b@2:4", "c@3:8"}));
  EXPECT_EQ(refs_of(text, 9, 4), Texts{});
  // A range that ends inside an argument list closes the call there.
  EXPECT_EQ(refs_of("f(g(x)) h()", 0, 5), (Texts{"f@1:0", "g@1:2"}));
}

TEST(KivyTextScan, TakesLinearTimeOnTextThatNestsOrNeverCloses) {
  std::string open_lines;
  for (int i = 0; i < 100000; ++i) open_lines += "f(\n";
  std::string balanced = std::string(50000, '(') + "g()" + std::string(50000, ')');
  std::string nested_calls;
  for (int i = 0; i < 50000; ++i) nested_calls += "f(";
  nested_calls += std::string(50000, ')');
  // Quotes that each search reads differently from the scan.
  std::string quotes;
  for (int i = 0; i < 20000; ++i) quotes += "f(# '\n";

  auto start = std::chrono::steady_clock::now();
  auto open = kivy_python_refs(open_lines, 0, UINT32_MAX);
  auto deep = kivy_python_refs(balanced, 0, UINT32_MAX);
  auto calls = kivy_python_refs(nested_calls, 0, UINT32_MAX);
  auto mixed = kivy_python_refs(quotes, 0, UINT32_MAX);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  ASSERT_EQ(open.size(), 100000u);
  EXPECT_EQ(open.back().line, 100000u);
  EXPECT_EQ(open.back().byte, 3u * 99999);
  ASSERT_EQ(deep.size(), 1u);
  EXPECT_EQ(deep[0].byte, 50000u);
  EXPECT_EQ(calls.size(), 50000u);
  EXPECT_EQ(calls.back().byte, 2u * 49999);
  EXPECT_EQ(mixed.size(), 20000u);
  // Far below a second when linear, minutes when quadratic: a hang guard,
  // loose enough for a busy machine (bench/scaling times the kv shapes).
  EXPECT_LT(seconds, 60.0);
}

TEST(KivyOwnerHint, NamesTheClassTheReceiverAddresses) {
  struct Case {
    std::string_view receiver;
    std::optional<std::string_view> widget;
    std::string_view expected;
  };
  const Case cases[] = {
      {"", std::nullopt, "MyForm"},
      {"root", "Button", "MyForm"},
      {" root ", std::nullopt, "MyForm"},
      {"self", "Button", "Button"},
      {"self", std::nullopt, "MyForm"},
      {"Self", std::nullopt, "Self"},
      {"app", std::nullopt, "App"},
      {"self.ids.grid", std::nullopt, "Grid"},
      {"root.player", std::nullopt, "Player"},
      {"app.settings", std::nullopt, "Settings"},
      {"app.root.ids", std::nullopt, "app.root"},
      {"app.root", std::nullopt, "app.root"},
      {"parent.parent", std::nullopt, "" },
      {"root..x", std::nullopt, ""},
      {"_private.x", std::nullopt, "_private"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kv_owner_hint(c.receiver, "MyForm", c.widget), c.expected) << "'" << c.receiver << "'";
}

TEST(KivyRuleScan, FindsHeaderLines) {
  struct Case {
    std::string_view text;
    std::vector<KvRuleHeader> expected;
  };
  const Case cases[] = {
      {"<MyButton>:\n", {{"MyButton", 0}}},
      {"<Row@BoxLayout+HoverBehavior>:\n", {{"Row", 0}}},
      {"x\n    <Item>:\n", {{"Item", 2}}},
      {"<Popup>\n", {{"Popup", 0}}},
      {"<Popup>\r\n", {{"Popup", 0}}},
      {"<Popup> \t:", {{"Popup", 0}}},
      {"<a>:\n<_Base>:\n", {{"a", 0}, {"_Base", 5}}},
      {"<A>:", {{"A", 0}}},  // at the very end, after its colon
      {"<A>", {}},           // nothing after the '>'
      {"<A,B>:\n", {}},
      {"<-Label>:\n", {}},
      {"<Cell >:\n", {}},
      {"<Card@Widget2>:\n", {}},
      {"<9x>:\n", {}},
      {"<A> x\n", {}},
      {"<A@B", {}},
      {"<", {}},
      {"\n\n<A>:\n", {{"A", 2}}},
  };
  for (const Case& c : cases) EXPECT_EQ(kv_rule_scan(c.text), c.expected) << c.text;
}

TEST(KivyModuleName, IsTheStemOfACapitalisedFileName) {
  struct Case {
    std::string_view path;
    std::string_view expected;
  };
  const Case cases[] = {
      {"ui/Main.kv", "Main"}, {"_shared.kv", "_shared"}, {"main.kv", ""},     {".kv", ""},
      {"a/B.c.kv", "B.c"},    {"Layout", "Layout"},      {"dir/", ""},        {"ui/..", ""},
      {"\xff.kv", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(kivy_module_name(c.path), c.expected) << c.path;
}

TEST(KivyWalker, SameCallFoundByTheTreeAndTheTextIsRecordedOnce) {
  FileFacts facts = extract_kv("<Form>:\n    Button:\n        on_press: self.save(); root.go(x.y())\n");
  std::vector<std::string> calls;
  for (const CallSite& c : facts.calls) calls.push_back(std::string(c.receiver) + "." + std::string(c.name));
  EXPECT_EQ(calls, (Texts{"self.save", "root.go", "x.y"}));
}

TEST(KivyWalker, HostileTextAnalysesInLinearTime) {
  // "f(" on 100,000 lines under a rule header: one call per line, found by
  // the rule's region scan and the walk alike.
  std::string source = "<Form>:\n    on_press:\n";
  for (int i = 0; i < 100000; ++i) source += "f(\n";
  auto start = std::chrono::steady_clock::now();
  FileFacts facts = extract_kv(source);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(facts.calls.size(), 100000u);
  EXPECT_LT(seconds, 60.0);  // a hang guard: minutes when quadratic
}

}  // namespace
}  // namespace vux
