// What of the bash, powershell, r and julia walkers a corpus case cannot
// show: that deep nesting needs no deep stack.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/facts.h"
#include "walker_support.h"

namespace vux {
namespace {

std::string repeat(std::string_view text, int times) {
  std::string out;
  out.reserve(text.size() * times);
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(ScriptWalkers, NestingThreeThousandDeepNeedsNoDeepStack) {
  constexpr int kDepth = 3000;
  struct Case {
    std::string_view language;
    std::string source;
    size_t callables, calls;
    std::string_view last_call;
  } cases[] = {
      // Subshells in subshells around one command.
      {"bash", repeat("( ", kDepth) + "deploy" + repeat(" )", kDepth) + "\n", 0, 1, "deploy"},
      // Functions defined in functions, the innermost calling.
      {"bash", repeat("f() {\n", kDepth) + "deploy\n" + repeat("}\n", kDepth), kDepth, 1, "deploy"},
      // The r grammar's scanner keeps about a thousand open brackets, so
      // these nest without them: assignments, and functions whose bodies
      // bind functions.
      {"r", repeat("a <- ", kDepth) + "h()\n", 0, 1, "h"},
      {"r", repeat("g <- function() ", kDepth) + "h()\n", kDepth, 1, "h"},
      {"julia", repeat("f(", kDepth) + "x" + repeat(")", kDepth) + "\n", 0, kDepth, "f"},
      {"julia", repeat("module M\n", kDepth) + "g(x) = h(x)\n" + repeat("end\n", kDepth), 1, 1, "h"},
      {"powershell", repeat("& { ", kDepth) + "Get-Item" + repeat(" }", kDepth) + "\n", 0, 1, "Get-Item"},
      {"powershell", repeat("function F {\n", kDepth) + "Get-Item\n" + repeat("}\n", kDepth), kDepth, 1,
       "Get-Item"},
  };
  // The usual default stack of 8 MiB, far below the 128 MiB the analysis
  // threads get.
  testing::run_with_stack(8 * 1024 * 1024, [&] {
    for (const Case& c : cases) {
      FileFacts facts = testing::extract_source(c.language, c.source);
      EXPECT_EQ(facts.callables.size(), c.callables) << c.language << ": " << c.source.substr(0, 40);
      ASSERT_EQ(facts.calls.size(), c.calls) << c.language << ": " << c.source.substr(0, 40);
      EXPECT_EQ(facts.calls.back().name, c.last_call) << c.language;
    }
  });
}

}  // namespace
}  // namespace vux
