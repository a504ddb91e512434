/*
 * Checks how notebook_to_source turns notebook JSON into one source text. The helpers build the
 * input: code() wraps a source value as a code cell, and notebook() joins cells into a document.
 * The tests then compare the returned text, or expect no value when the document cannot be read.
 */
#include "lang/notebook.h"

#include <gtest/gtest.h>

#include <string>

namespace vux {
namespace {

// A notebook whose cells are given as JSON texts.
std::string notebook(std::initializer_list<std::string> cells) {
  // Cells are pasted in unchecked, so a case can also pass an element that is not an object, such
  // as 1.
  std::string out = "{\"metadata\": {\"kernelspec\": {}}, \"nbformat\": 4, \"cells\": [";
  bool first = true;
  for (const auto& c : cells) {
    if (!first) out += ", ";
    first = false;
    out += c;
  }
  return out + "]}";
}

// The argument is raw JSON with its own quotes or brackets, so a case picks the string or the
// array form. Inside a raw literal, \n is a JSON escape that the JSON reader decodes, not C++.
std::string code(const std::string& source_json) {
  return "{\"cell_type\": \"code\", \"execution_count\": 1, \"outputs\": [], \"source\": " +
         source_json + "}";
}

TEST(Notebook, TwoCodeCellsGiveTheirLinesAndAnEmptyLineAfterEach) {
  auto text = notebook_to_source(notebook({
      code(R"J(["import os\n", "os.getcwd()"])J"),
      code(R"("x = 1")"),
  }));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "import os\nos.getcwd()\n\nx = 1\n\n");
}

// A blanked line keeps its line feed, so the lines after it hold their place in the cell: two
// magics before "df?" give "\n\ndf?". A cell passed over adds nothing, not even the empty line
// that follows other cells.
TEST(Notebook, ConvertsCells) {
  struct Case {
    const char* name;
    std::string nb;
    std::string expected;
  } cases[] = {
      {"interactive lines are blanked; only the first character counts",
       notebook({code(R"(["%matplotlib inline\n", "!pip install x\n", "df?"])")}), "\n\ndf?\n\n"},
      {"indented magic and help lines are blanked too, other lines keep their indentation",
       notebook({code(R"("if x:\n    %time f()\n    ?g\n    y = 1")")}), "if x:\n\n\n    y = 1\n\n"},
      {"a cell of line feeds only is passed over",
       notebook({code(R"("\n\n\n")"), code(R"("a")")}), "a\n\n"},
      {"a cell of only a magic is passed over",
       notebook({code(R"("%load_ext autoreload")"), code(R"("a")")}), "a\n\n"},
      {"markdown and raw cells add nothing",
       notebook({code(R"("a")"), R"({"cell_type": "markdown", "source": "# Title"})",
                 R"({"cell_type": "raw", "source": "b = 2"})", code(R"("c")")}),
       "a\n\nc\n\n"},
      {"non-string pieces of a source array are passed over",
       notebook({code(R"(["a = ", 1, "2"])")}), "a = 2\n\n"},
      {"a carriage return before a line feed goes, a final one stays",
       notebook({code(R"("a\r\nb\r")")}), "a\nb\r\n\n"},
      {"a trailing line feed adds no empty line",
       notebook({code(R"("a\n")"), code(R"("b\n\n")")}), "a\n\nb\n\n"},
      {"cells that are not code cells with a source are passed over",
       notebook({"1", R"({"source": "x"})", R"({"cell_type": 7, "source": "x"})",
                 R"({"cell_type": "Code", "source": "x"})", R"({"cell_type": "code"})",
                 R"({"cell_type": "code", "source": {"a": 1}})", code(R"("ok")")}),
       "ok\n\n"},
      {"only markdown converts to an empty text",
       notebook({R"({"cell_type": "markdown", "source": ["x"]})"}), ""},
      {"no cells at all", "{\"cells\": []}", ""},
  };
  for (const auto& c : cases) {
    auto text = notebook_to_source(c.nb);
    // Must be an ASSERT, as the next line dereferences the result; a failure here also skips the
    // remaining cases.
    ASSERT_TRUE(text) << c.name;
    EXPECT_EQ(*text, c.expected) << c.name;
  }
}

// No value is distinct from an empty text, which a valid notebook without code gives.
TEST(Notebook, UnreadableNotebooksGiveNothing) {
  const char* bad[] = {
      "",
      "not json",
      "{\"cells\": {\"a\": 1}}",  // cells is an object
      "{\"cells\": \"x\"}",
      "{\"nbformat\": 4}",        // no cells
      "[{\"cells\": []}]",        // not an object
      "{\"cells\": []} trailing",
      "{\"cells\": [],}",
  };
  for (const char* nb : bad) EXPECT_FALSE(notebook_to_source(nb)) << nb;
  // Whitespace after the document is fine.
  EXPECT_TRUE(notebook_to_source("{\"cells\": []} \r\n\t\n"));
  EXPECT_EQ(kMalformedNotebookDetail, "ipynb: malformed notebook JSON");
}

TEST(Notebook, HostileNestingIsMalformedNotACrash) {
  // The million brackets are never closed, so the text is malformed at any depth; a reader
  // recursing once per bracket could exhaust the stack before finding that out.
  std::string deep = "{\"cells\": [" + std::string(1'000'000, '[');
  EXPECT_FALSE(notebook_to_source(deep));
}

}  // namespace
}  // namespace vux
