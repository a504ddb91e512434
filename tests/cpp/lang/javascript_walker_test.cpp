#include "lang/plugins/javascript.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lang/kit/registrar.h"

namespace vux {
namespace {

// The walker's end-first scan must give what the registration kit's
// callee_short_name gives, separator by separator.
TEST(CalleeLastSegment, MatchesCalleeShortName) {
  const std::string_view cases[] = {
      "",
      "   ",
      "get",
      "  get \n",
      "app.get",
      "app.router.get",
      "a.b().c(x => x.y).d",
      "a::b",
      "a::b::c",
      "a:::b",
      "a::",
      "a.",
      "a::b.c",
      "a.b::c",
      "a->b",
      "a/b",
      "a\\b",
      "a.\n  b",
      "a./* c.d */b",
      "a.// c.d\n  b",
      "a:b",
      ":",
      "::",
      ".",
      "this.#handler",
      "a?.b",
      "\xC2\xA0" "a.b\xC2\xA0",  // split: a hex escape takes every hex digit after it
      "a.\xE2\x80\x83" "b",
      "::b",
      "a >b",
      "a.b \t\n",
      "a.b\xC3\xA9",
      "a.b\xC3\xA9 ",
      "a.b\xE2\x80\x83",
      "a.b\xE2\x80\x83 \n",
      "  \xC2\xA0 ",
      "\xE2\x80\x83.b",
      "a.\xC3",
      "a.b\xFF ",
  };
  for (std::string_view text : cases)
    EXPECT_EQ(callee_last_segment(text), callee_short_name(text)) << '"' << text << '"';
}

TEST(CalleeLastSegment, LongChainEndsAtItsLastLink) {
  std::string chain;
  for (int i = 0; i < 1000; ++i) chain += "a().";
  chain += "on";
  EXPECT_EQ(callee_last_segment(chain), "on");
  EXPECT_EQ(callee_last_segment(chain), callee_short_name(chain));
}

}  // namespace
}  // namespace vux
