/*
 * Feeds JSON texts to parse_json_value and checks either the tree that comes back or the error
 * message. Accepted texts are checked through the value's kind, text, items and members, refused
 * ones through falsy results. ASSERT guards come before a result is dereferenced, so a failed
 * parse ends the test instead of reading a value that is not there. The last tests pin error
 * positions and the nesting limit.
 */
#include "core/json_value.h"

#include <gtest/gtest.h>

#include <string>

namespace vux {
namespace {

TEST(JsonValue, ReadsEveryKindOfValue) {
  // Whitespace before and after the value, carriage return and tab included, must be skipped. The
  // seven keys give the member count checked below.
  auto v = parse_json_value(
      " {\"s\": \"x\", \"n\": -1.50E+3, \"t\": true, \"f\": false, \"z\": null,\n"
      "  \"a\": [1, [], {}, \"\"], \"o\": {\"k\": 0}} \r\n\t");
  ASSERT_TRUE(v) << v.error().message();
  ASSERT_TRUE(v->is_object());
  ASSERT_EQ(v->members.size(), 7u);
  EXPECT_EQ(v->find("s")->text, "x");
  // Numbers keep their text exactly.
  EXPECT_TRUE(v->find("n")->is_number());
  EXPECT_EQ(v->find("n")->text, "-1.50E+3");
  EXPECT_TRUE(v->find("t")->is_bool() && v->find("t")->boolean);
  EXPECT_TRUE(v->find("f")->is_bool() && !v->find("f")->boolean);
  EXPECT_TRUE(v->find("z")->is_null());
  const JsonValue* a = v->find("a");
  ASSERT_TRUE(a->is_array());
  ASSERT_EQ(a->items.size(), 4u);
  EXPECT_EQ(a->items[0].text, "1");
  EXPECT_TRUE(a->items[1].is_array() && a->items[1].items.empty());
  EXPECT_TRUE(a->items[2].is_object() && a->items[2].members.empty());
  EXPECT_TRUE(a->items[3].is_string() && a->items[3].text.empty());
  EXPECT_EQ(v->find("o")->find("k")->text, "0");
  // An absent key and a lookup on a value that is no object both give null, so callers must check
  // before dereferencing.
  EXPECT_EQ(v->find("missing"), nullptr);
  EXPECT_EQ(a->find("s"), nullptr);  // not an object
}

TEST(JsonValue, ScalarsStandAlone) {
  for (const char* text : {"0", "\"x\"", "true", "null", "-0.0e-0", "[]", "{}"}) {
    auto v = parse_json_value(text);
    EXPECT_TRUE(v) << text;
  }
}

// Duplicates are all kept in members, and find settles them: "b" appears as 1 and then 3, so there
// are three members and find("b") yields "3".
TEST(JsonValue, MembersKeepDocumentOrderAndTheLastDuplicateWins) {
  auto v = parse_json_value(R"({"b": 1, "a": 2, "b": 3})");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->members.size(), 3u);
  EXPECT_EQ(v->members[0].key, "b");
  EXPECT_EQ(v->members[1].key, "a");
  EXPECT_EQ(v->members[2].key, "b");
  EXPECT_EQ(v->find("b")->text, "3");
}

TEST(JsonValue, DecodesEscapes) {
  // The JSON side is mostly raw literals, so the backslashes reach the parser. The decoded side is
  // a std::string because one case holds a NUL byte, which would end a C string. Split literals
  // such as "\xBD" "b" stop the compiler from reading the b as another hex digit.
  struct Case {
    const char* json;
    std::string decoded;
  } cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      // A surrogate pair is one character outside the basic plane.
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      // Lone surrogates cannot be UTF-8; they become U+FFFD.
      {R"("a\ud800b")", "a\xEF\xBF\xBD" "b"},
      {R"("\udc00")", "\xEF\xBF\xBD"},
      {R"("\ud800\u0041")", "\xEF\xBF\xBD" "A"},
      // Raw UTF-8 passes through.
      {"\"\xC3\xA9\xF0\x9F\x98\x80\"", "\xC3\xA9\xF0\x9F\x98\x80"},
      {R"("\u0000")", std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    auto v = parse_json_value(c.json);
    ASSERT_TRUE(v) << c.json << ": " << v.error().message();
    EXPECT_EQ(v->text, c.decoded) << c.json;
  }
}

TEST(JsonValue, RejectsWhatStrictJsonForbids) {
  const char* bad[] = {
      "",
      "   ",
      "[1,]",
      "{\"a\": 1,}",
      "{\"a\" 1}",
      "{a: 1}",
      "{'a': 1}",
      "[1 2]",
      "01",
      "1.",
      ".5",
      "1e",
      "+1",
      "-",
      "NaN",
      "Infinity",
      "tru",
      "nul",
      "\"abc",
      "\"a\nb\"",      // raw control character
      "\"\\x\"",       // unknown escape
      "\"\\u12G4\"",
      "\"\xFF\"",      // not UTF-8
      "\"\xC0\xAF\"",  // overlong
      "\"\xED\xA0\x80\"",  // encoded surrogate
      "[1] [2]",
      "{} x",
      "// c\n1",
      "\xEF\xBB\xBF{}",  // byte-order mark
      "[",
      "{",
      "{\"a\"",
      "{\"a\":",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_json_value(text)) << '"' << text << '"';
}

// Lines and columns count from 1. The stray bracket follows four spaces on the third line, hence
// column 5; in "[1]  x" the x is the sixth character.
TEST(JsonValue, ErrorsNameLineAndColumn) {
  auto v = parse_json_value("{\n  \"a\": [1,\n    ]\n}");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(), "expected value at line 3 column 5");
  auto t = parse_json_value("[1]  x");
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message(), "trailing characters at line 1 column 6");
}

TEST(JsonValue, DeepNestingIsRejectedWithoutRecursion) {
  std::string at_limit = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_TRUE(parse_json_value(at_limit));
  std::string over = std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
  EXPECT_FALSE(parse_json_value(over));

  // A hostile document: a million openers, objects and arrays mixed.
  std::string hostile(1'000'000, '[');
  // The text is also unclosed and would fail anyway, so the message is checked to prove that the
  // depth limit stopped it.
  auto v = parse_json_value(hostile);
  ASSERT_FALSE(v);
  EXPECT_NE(v.error().message().find("nesting deeper than"), std::string::npos);
  std::string objects;
  // Each round opens an object and an array, 600,000 levels in total.
  for (int i = 0; i < 300'000; ++i) objects += "{\"a\":[";
  EXPECT_FALSE(parse_json_value(objects));
}

}  // namespace
}  // namespace vux
