// The walker kit on real python trees: the walk's order and path against a
// plain recursive reference, its depth on a small stack, the grammar
// tables, node text on broken UTF-8 and the records it appends.
#include "lang/kit/tree_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "lang/grammars.h"
#include "lang/node_text.h"
#include "lang/parser.h"
#include "lang/plugin.h"
#include "../walker_support.h"

namespace vux {
namespace {

const PluginRegistry& registry() {
  static const PluginRegistry r = all_plugins();
  return r;
}

TreePtr parse(std::string_view language, std::string_view source) {
  auto parsed = parse_source(registry(), language, source);
  EXPECT_TRUE(parsed.has_value());
  return parsed ? std::move(parsed->tree) : TreePtr{};
}

TSNode root_of(const TreePtr& tree) { return ts_tree_root_node(tree.get()); }

// --- The walk ---

struct Frame {
  TSNode node;
  int depth_seen = -1;
};

// Writes one event per call, and checks the path contract as it goes.
struct Recorder {
  TreeWalk<Frame>& walk;
  std::string_view skip_kind;  // enter answers false for nodes of this kind
  std::vector<std::string> events;
  bool path_ok = true;

  bool enter(size_t index) {
    TSNode node = walk[index].node;
    if (index > 0 && !ts_node_eq(walk[index - 1].node, ts_node_parent(node))) path_ok = false;
    if (walk.depth() != index + 1) path_ok = false;
    walk[index].depth_seen = static_cast<int>(index);
    events.push_back(std::string("enter ") + ts_node_type(node));
    return ts_node_type(node) != skip_kind;
  }
  void leave(size_t index) {
    if (walk[index].depth_seen != static_cast<int>(index)) path_ok = false;
    events.push_back(std::string("leave ") + ts_node_type(walk[index].node));
  }
  void leaf(TSNode node) {
    if (!ts_node_eq(walk.back().node, ts_node_parent(node))) path_ok = false;
    events.push_back(std::string("leaf ") + ts_node_type(node));
  }
};

// What the walk promises, written as the obvious recursion over visible
// children; `skip_tokens`: without the anonymous leaves.
void reference(TSNode node, bool is_root, std::string_view skip_kind, bool skip_tokens,
               std::vector<std::string>& out) {
  uint32_t count = ts_node_child_count(node);
  if (count == 0 && !is_root) {
    if (!skip_tokens || ts_node_is_named(node)) out.push_back(std::string("leaf ") + ts_node_type(node));
    return;
  }
  out.push_back(std::string("enter ") + ts_node_type(node));
  if (ts_node_type(node) != skip_kind)
    for (uint32_t i = 0; i < count; ++i) reference(ts_node_child(node, i), false, skip_kind, skip_tokens, out);
  out.push_back(std::string("leave ") + ts_node_type(node));
}

// Lists, calls and a module with from none to many more children than the
// kit fetches by index, and error nodes that hold many tokens side by side.
std::string many_children_source() {
  std::string source;
  for (uint32_t n : {0u, 1u, 2u, kChildrenByIndex / 2, kChildrenByIndex - 1, kChildrenByIndex,
                     kChildrenByIndex + 1, 3 * kChildrenByIndex}) {
    std::string items;
    for (uint32_t i = 0; i < n; ++i) items += (i ? ", v" : "v") + std::to_string(i);
    source += "x = [" + items + "]\nf(" + items + ")\n";
  }
  source += "y = ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) )\n";
  source += "def g(:: :: :: :: :: :: :: :: :: :: :: :: :: :: :: :: :: :: :: :: :: ::\n";
  return source;
}

TEST(TreeWalk, MatchesTheRecursiveOrderAndKeepsThePath) {
  struct Case {
    std::string_view source;
    std::string_view skip_kind;
  };
  const Case cases[] = {
      {"", ""},  // the root alone, entered and left
      {"f(a, b)\n", ""},
      {"@dec\nclass C(B):\n    def m(self):\n        return g(h(1))\n", ""},
      {"@dec\nclass C(B):\n    def m(self):\n        return g(h(1))\n", "class_definition"},
      {"x = [1, (2, {3: f(4)})]\nif x:\n    y()\n", "argument_list"},
      {"def broken(:\n    pass\n", ""},
      {"x = 1\n", "module"},  // skipping the root sees nothing below it
      // Nodes with more children than are fetched by index, a broken one
      // among them.
      {many_children_source(), ""},
      {many_children_source(), "list"},
  };
  for (const Case& c : cases) {
    for (bool skip_tokens : {false, true}) {
      SCOPED_TRACE(std::string(c.source) + (skip_tokens ? " (tokens skipped)" : ""));
      TreePtr tree = parse("python", c.source);
      ASSERT_TRUE(tree);
      TreeWalk<Frame> walk;
      if (skip_tokens) walk.skip_tokens();
      Recorder recorder{walk, c.skip_kind, {}, true};
      walk.run(root_of(tree), recorder);
      std::vector<std::string> expected;
      reference(root_of(tree), true, c.skip_kind, skip_tokens, expected);
      EXPECT_EQ(recorder.events, expected);
      EXPECT_TRUE(recorder.path_ok);
      EXPECT_EQ(walk.depth(), 0u);
    }
  }
}

// `walk_below` counts each node's children to ask the cursor for no child
// of a leaf and no sibling after the last: it must still meet every node,
// at its depth, as the recursion over visible children does, through
// hidden nodes, aliases, extras, error nodes and wide nodes, from the root
// or from a node inside the tree.
TEST(TreeWalk, WalkBelowMeetsEveryNodeAsTheRecursionDoes) {
  struct Case {
    std::string_view language;
    std::string source;
  };
  const Case cases[] = {
      {"python", ""},
      {"python", many_children_source()},
      {"python", "def broken(:\n    pass\n# tail\n"},
      {"javascript", "class A { m() { return this.x?.y(`a${b}c`, ...z); } } // c\n"},
      {"c", "#ifdef X\nint f(void) { return g(1, 2); }\n#else\nint f(void) { return 0; }\n#endif\n"},
      {"rust", "impl T for S { fn f(&self) -> u8 { match self.0 { 1 => 2, _ => { 3 } } } }\n"},
      {"ruby", "class A < B\n  def m = x.y { |z| z + 1 }\nend\n"},
      {"go", "package p\nfunc f() { for i := range x { if i > 0 { break } } }\n"},
  };
  auto reference = [](auto& self, TSNode node, uint32_t depth, std::vector<std::string>& out) -> void {
    for (uint32_t i = 0; i < ts_node_child_count(node); ++i) {
      TSNode child = ts_node_child(node, i);
      out.push_back("enter " + std::string(ts_node_type(child)) + "@" + std::to_string(depth + 1));
      self(self, child, depth + 1, out);
    }
    out.push_back("leave @" + std::to_string(depth));
  };
  for (const Case& c : cases) {
    TreePtr tree = parse(c.language, c.source);
    ASSERT_TRUE(tree);
    std::vector<TSNode> starts{root_of(tree)};
    if (ts_node_named_child_count(root_of(tree)) > 0) starts.push_back(ts_node_named_child(root_of(tree), 0));
    for (TSNode start : starts) {
      SCOPED_TRACE(std::string(c.language) + ": " + c.source + " from " + ts_node_type(start));
      std::vector<std::string> got, expected;
      walk_below(
          start,
          [&](TSNode node, uint32_t depth) {
            got.push_back("enter " + std::string(ts_node_type(node)) + "@" + std::to_string(depth));
          },
          [&](uint32_t depth) { got.push_back("leave @" + std::to_string(depth)); });
      reference(reference, start, 0, expected);
      EXPECT_EQ(got, expected);
    }
  }
}

// An `enter` that takes the cursor reads, for each node, the field its
// parent lists it under, as the parent's own field look-up names it.
TEST(TreeWalk, WalkBelowHandsTheCursorOnTheNodeEntered) {
  struct Case {
    std::string_view language;
    std::string source;
  };
  const Case cases[] = {
      {"python", "x = f(a, k=g(1))\n@d\ndef h(p=2):\n    return q.r(s)\n"},
      {"javascript", "const a = b.c(d, `e${f}`); x.y = z;\n"},
      {"java", "class A { void m() { o.n(p).q(); int v = w(1); } }\n"},
      {"go", "package p\nfunc f() { a, b := g(1), h.i(2) }\n"},
  };
  auto reference = [](auto& self, TSNode node, uint32_t depth, std::vector<std::string>& out) -> void {
    for (uint32_t i = 0; i < ts_node_child_count(node); ++i) {
      TSNode child = ts_node_child(node, i);
      const char* field = ts_node_field_name_for_child(node, i);
      out.push_back(std::string(ts_node_type(child)) + "@" + std::to_string(depth + 1) + ":" +
                    (field != nullptr ? field : ""));
      self(self, child, depth + 1, out);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + ": " + c.source);
    TreePtr tree = parse(c.language, c.source);
    ASSERT_TRUE(tree);
    const TSLanguage* grammar = ts_tree_language(tree.get());
    std::vector<std::string> got, expected;
    walk_below(
        root_of(tree),
        [&](TSNode node, uint32_t depth, const TSTreeCursor* cursor) {
          const TSFieldId id = ts_tree_cursor_current_field_id(cursor);
          const char* field = id == 0 ? nullptr : ts_language_field_name_for_id(grammar, id);
          got.push_back(std::string(ts_node_type(node)) + "@" + std::to_string(depth) + ":" +
                        (field != nullptr ? field : ""));
        },
        [](uint32_t) {});
    reference(reference, root_of(tree), 0, expected);
    EXPECT_EQ(got, expected);
  }
}

// A grammar's rules may let the walk fetch named children alone only when
// none of its anonymous nodes has children. For the grammars that say so,
// the corpus inputs (whole and cut short, for error recovery's trees) hold
// no such node, and the walk sees what skipping tokens sees.
TEST(TreeWalk, NamedChildrenOnlyWalksWhatSkippingTokensWalks) {
  namespace fs = std::filesystem;
  for (std::string_view language : {"java", "javascript"}) {
    fs::path dir = fs::path(VUX_SOURCE_DIR) / "tests" / "corpus" / std::string(language);
    size_t inputs = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      if (name.ends_with(".facts")) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (size_t cut : {source.size(), source.size() / 2}) {
        SCOPED_TRACE(name + " cut at " + std::to_string(cut));
        TreePtr tree = parse(language, std::string_view(source).substr(0, cut));
        ASSERT_TRUE(tree);
        ++inputs;
        for_each_node(root_of(tree), [&](TSNode node) {
          EXPECT_TRUE(ts_node_is_named(node) || ts_node_child_count(node) == 0) << ts_node_type(node);
        });
        std::vector<std::string> by_mode[2];
        for (int named_only : {0, 1}) {
          TreeWalk<Frame> walk;
          if (named_only) walk.named_children_only();
          else walk.skip_tokens();
          Recorder recorder{walk, "", {}, true};
          walk.run(root_of(tree), recorder);
          EXPECT_TRUE(recorder.path_ok);
          by_mode[named_only] = std::move(recorder.events);
        }
        EXPECT_EQ(by_mode[0], by_mode[1]);
      }
    }
    EXPECT_GT(inputs, 5u) << language;
  }
  // The JavaScript walker tells its grammars apart by TypeScript's one
  // anonymous kind with children.
  for (auto [language, has_it] : {std::pair{"javascript", false}, {"typescript", true}}) {
    TreePtr tree = parse(language, "x;\n");
    ASSERT_TRUE(tree) << language;
    EXPECT_EQ(ts_language_symbol_for_name(ts_tree_language(tree.get()), "unique symbol", 13, false) != 0, has_it)
        << language;
  }
}

// The python walker fetches named children alone although its grammar has
// anonymous nodes with children: "not in" and "is not" are its only ones,
// and they hold their two keywords and at most extras (comments, line
// continuations), none of which records anything. Checked on the corpus
// inputs, whole and cut short, and on inputs that put extras inside them.
TEST(TreeWalk, PythonAnonymousNodesHoldTokensAndExtrasAlone) {
  namespace fs = std::filesystem;
  std::vector<std::string> sources = {"x = (a not  # c\n in b)\n", "y = (a is \\\n not b)\n",
                                      "if a not in b and c is not d: pass\n"};
  fs::path dir = fs::path(VUX_SOURCE_DIR) / "tests" / "corpus" / "python";
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().ends_with(".facts")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    sources.push_back(source.substr(0, source.size() / 2));
    sources.push_back(std::move(source));
  }
  size_t seen = 0;
  for (const std::string& source : sources) {
    TreePtr tree = parse("python", source);
    ASSERT_TRUE(tree);
    for_each_node(root_of(tree), [&](TSNode node) {
      if (ts_node_is_named(node) || ts_node_child_count(node) == 0) return;
      ++seen;
      std::string_view kind = ts_node_type(node);
      EXPECT_TRUE(kind == "not in" || kind == "is not") << kind << " in " << source;
      for (uint32_t i = 0; i < ts_node_child_count(node); ++i) {
        TSNode child = ts_node_child(node, i);
        EXPECT_EQ(ts_node_child_count(child), 0u) << source;
        EXPECT_TRUE(!ts_node_is_named(child) || ts_node_is_extra(child)) << ts_node_type(child) << " in " << source;
      }
    });
  }
  EXPECT_GE(seen, 4u);
}

// Chooses, for each node of one kind, its named children alone (or none
// when `none` is set), and answers false for another kind after choosing.
struct Chooser {
  TreeWalk<Frame>& walk;
  std::string_view choose_kind;
  std::string_view refuse_kind;
  bool none = false;
  std::vector<std::string> events;
  std::vector<TSNode> chosen;

  bool enter(size_t index) {
    TSNode node = walk[index].node;
    std::string_view kind = ts_node_type(node);
    events.push_back(std::string("enter ") + ts_node_type(node));
    if (kind == choose_kind || kind == refuse_kind) {
      chosen.clear();
      if (!none)
        for (uint32_t i = 0; i < ts_node_named_child_count(node); ++i)
          chosen.push_back(ts_node_named_child(node, i));
      walk.visit_children(chosen);
    }
    return kind != refuse_kind;
  }
  void leave(size_t index) { events.push_back(std::string("leave ") + ts_node_type(walk[index].node)); }
  void leaf(TSNode node) { events.push_back(std::string("leaf ") + ts_node_type(node)); }
};

// The recursion above with the same choice.
void chosen_reference(TSNode node, bool is_root, const Chooser& c, std::vector<std::string>& out) {
  if (ts_node_child_count(node) == 0 && !is_root) {
    out.push_back(std::string("leaf ") + ts_node_type(node));
    return;
  }
  std::string_view kind = ts_node_type(node);
  out.push_back(std::string("enter ") + ts_node_type(node));
  if (kind == c.choose_kind) {
    if (!c.none)
      for (uint32_t i = 0; i < ts_node_named_child_count(node); ++i)
        chosen_reference(ts_node_named_child(node, i), false, c, out);
  } else if (kind != c.refuse_kind) {
    for (uint32_t i = 0; i < ts_node_child_count(node); ++i)
      chosen_reference(ts_node_child(node, i), false, c, out);
  }
  out.push_back(std::string("leave ") + ts_node_type(node));
}

// Children chosen by `enter` are walked in their place, at any depth and
// for the root too; a choice made by an `enter` that answers false, or an
// empty choice, visits nothing, and no choice outlives its node.
TEST(TreeWalk, VisitsTheChildrenThatEnterChose) {
  struct Case {
    std::string source;
    std::string_view choose_kind;
    std::string_view refuse_kind;
    bool none;
  };
  const Case cases[] = {
      {"f(a, g(b), [c, h()])\n", "argument_list", "", false},
      {"f(a, g(b), [c, h()])\n", "argument_list", "", true},
      {"f(g(h(i(j()))))\n", "argument_list", "", false},
      {"x = f(1)\ny = 2\n", "module", "", false},
      {"x = f(1)\ny = 2\n", "module", "", true},
      // A refused choice must not leak to the next node entered.
      {"f(a)\ng(b)\n", "argument_list", "call", false},
      {"x = [1, 2]\nf(3)\n", "", "list", false},
      {many_children_source(), "argument_list", "", false},
      {many_children_source(), "list", "ERROR", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    TreePtr tree = parse("python", c.source);
    ASSERT_TRUE(tree);
    TreeWalk<Frame> walk;
    Chooser chooser{walk, c.choose_kind, c.refuse_kind, c.none, {}, {}};
    walk.run(root_of(tree), chooser);
    std::vector<std::string> expected;
    chosen_reference(root_of(tree), true, chooser, expected);
    EXPECT_EQ(chooser.events, expected);
    EXPECT_EQ(walk.depth(), 0u);
  }
}

// Runs `body` on a thread whose stack a recursive walk of the tree below
// would overflow many times over.
void on_small_stack(const std::function<void()>& body) { testing::run_with_stack(128 * 1024, body); }

struct Counter {
  TreeWalk<Frame>& walk;
  size_t entered = 0, left = 0, leaves = 0, deepest = 0;
  bool enter(size_t index) {
    ++entered;
    deepest = std::max(deepest, index);
    return true;
  }
  void leave(size_t) { ++left; }
  void leaf(TSNode) { ++leaves; }
};

TEST(TreeWalk, DeepTreesWalkOnASmallStack) {
  constexpr int kDepth = 20'000;
  std::string source = "x = " + std::string(kDepth, '[') + std::string(kDepth, ']') + "\n";
  TreePtr tree = parse("python", source);
  ASSERT_TRUE(tree);
  TSNode root = root_of(tree);
  size_t walked = 0, visited = 0;
  TreeWalk<Frame> walk;
  Counter counter{walk, 0, 0, 0, 0};
  on_small_stack([&] {
    walk.run(root, counter);
    walked = counter.entered + counter.leaves;
    for_each_node(root, [&](TSNode) { ++visited; });
  });
  EXPECT_EQ(counter.entered, counter.left);
  EXPECT_GE(counter.deepest, static_cast<size_t>(kDepth));
  // Both visit every visible node once.
  EXPECT_EQ(walked, ts_node_descendant_count(root));
  EXPECT_EQ(visited, ts_node_descendant_count(root));
}

// --- Grammar tables ---

enum class Seen : uint8_t { Other, Identifier, Call };

struct Tables {
  explicit Tables(const TSLanguage* lang)
      : language(lang),
        symbols(lang,
                [](std::string_view kind) {
                  if (kind == "identifier") return Seen::Identifier;
                  if (kind == "call" || kind == "call_expression") return Seen::Call;
                  return Seen::Other;
                }),
        function(field_id(lang, "function")),
        missing(field_id(lang, "no-such-field")) {
    ++built;
  }
  static inline int built = 0;
  const TSLanguage* language;
  SymbolTable<Seen> symbols;
  TSFieldId function, missing;
};

TEST(GrammarTables, ClassifyEverySymbolByItsKindName) {
  TreePtr tree = parse("python", "obj.run(x)\n");
  ASSERT_TRUE(tree);
  TSNode root = root_of(tree);
  const Tables& tables = grammar_tables_for<Tables>(ts_node_language(root));
  EXPECT_EQ(&tables, &grammar_tables_for<Tables>(ts_node_language(root)));

  std::vector<Seen> seen;
  std::vector<std::string> identifiers;
  for_each_node(root, [&](TSNode node) {
    Seen s = tables.symbols.of(node);
    if (s != Seen::Other) seen.push_back(s);
    if (s == Seen::Identifier) identifiers.emplace_back(SourceText("obj.run(x)\n").text(node));
    EXPECT_EQ(s == Seen::Identifier, std::string_view(ts_node_type(node)) == "identifier");
  });
  EXPECT_EQ(identifiers, (std::vector<std::string>{"obj", "run", "x"}));
  EXPECT_EQ(tables.symbols[static_cast<TSSymbol>(0xFFFF)], Seen::Other);

  EXPECT_NE(tables.function, 0);
  EXPECT_EQ(tables.missing, 0);
  TSNode call = ts_node_named_child(ts_node_named_child(root, 0), 0);
  ASSERT_EQ(std::string_view(ts_node_type(call)), "call");
  EXPECT_EQ(SourceText("obj.run(x)\n").text(ts_node_child_by_field_id(call, tables.function)), "obj.run");
  EXPECT_TRUE(ts_node_is_null(ts_node_child_by_field_id(call, tables.missing)));
}

TEST(GrammarTables, AWalkerSharedByGrammarsGetsTheTablesOfEachBuiltOnce) {
  TreePtr py = parse("python", "f()\n");
  TreePtr js = parse("javascript", "f();\n");
  TreePtr go = parse("go", "package p\n");
  ASSERT_TRUE(py && js && go);
  const TSLanguage* python = ts_node_language(root_of(py));
  const TSLanguage* javascript = ts_node_language(root_of(js));
  const TSLanguage* golang = ts_node_language(root_of(go));
  ASSERT_NE(python, javascript);
  EXPECT_EQ(grammar_tables_for<Tables>(python).language, python);
  const Tables* js_tables = &grammar_tables_for<Tables>(javascript);
  EXPECT_EQ(js_tables->language, javascript);
  EXPECT_EQ(grammar_tables_for<Tables>(golang).language, golang);
  // Alternating between grammars finds the tables already built.
  int built_before = Tables::built;
  EXPECT_EQ(&grammar_tables_for<Tables>(javascript), js_tables);
  EXPECT_EQ(grammar_tables_for<Tables>(golang).language, golang);
  EXPECT_EQ(grammar_tables_for<Tables>(python).language, python);
  EXPECT_EQ(Tables::built, built_before);
  const TSLanguage* seen_on_thread = nullptr;
  std::thread([&] { seen_on_thread = grammar_tables_for<Tables>(javascript).language; }).join();
  EXPECT_EQ(seen_on_thread, javascript);
  // The javascript tables classify by the javascript names.
  bool found_call = false;
  for_each_node(root_of(js), [&](TSNode node) {
    if (grammar_tables_for<Tables>(javascript).symbols.of(node) == Seen::Call) found_call = true;
  });
  EXPECT_TRUE(found_call);
}

// --- Source text ---

TEST(SourceText, TextIsValidUtf8OrEmpty) {
  struct Case {
    std::string source;
    std::vector<std::string> identifiers;  // every identifier's text, in order
    std::vector<std::string> strings;      // every string's text, in order
  };
  const Case cases[] = {
      {"a = 'x'\n", {"a"}, {"'x'"}},
      {"caf\xc3\xa9 = '\xc3\xa9t\xc3\xa9'\n", {"caf\xc3\xa9"}, {"'\xc3\xa9t\xc3\xa9'"}},
      // One bad byte empties the node that holds it, and nothing else.
      {"a = '\xff'\nb = 'ok'\n", {"a", "b"}, {"", "'ok'"}},
      // A lone continuation byte, and a character cut short before the quote.
      {"a = '\x80' + '\xc3'\n", {"a"}, {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    TreePtr tree = parse("python", c.source);
    ASSERT_TRUE(tree);
    SourceText text(c.source);
    EXPECT_EQ(text.is_utf8(), is_valid_utf8(c.source));
    std::vector<std::string> identifiers, strings;
    for_each_node(root_of(tree), [&](TSNode node) {
      std::string_view kind = ts_node_type(node);
      if (kind == "identifier") identifiers.emplace_back(text.text(node));
      if (kind == "string") strings.emplace_back(text.text(node));
    });
    EXPECT_EQ(identifiers, c.identifiers);
    EXPECT_EQ(strings, c.strings);
  }
}

TEST(SourceText, ATreeOfALongerTextReadsEmpty) {
  TreePtr tree = parse("python", "first = 1\nsecond = 2\n");
  ASSERT_TRUE(tree);
  SourceText shorter("first = 1\n");
  TSNode second = ts_node_named_child(root_of(tree), 1);
  EXPECT_EQ(shorter.text(second), "");
  EXPECT_EQ(shorter.bytes(second), "");
  EXPECT_EQ(shorter.text(ts_node_named_child(root_of(tree), 0)), "first = 1");
}

TEST(OffsetIndex, FindsOverlappingOccurrencesInHalfOpenRanges) {
  OffsetIndex all("__all__all__", "__all__");  // at 0 and at 5
  EXPECT_TRUE(all.any_in(0, 1));
  EXPECT_FALSE(all.any_in(1, 5));
  EXPECT_TRUE(all.any_in(1, 6));
  EXPECT_FALSE(all.any_in(6, 100));
  EXPECT_FALSE(all.any_in(3, 3));
  EXPECT_TRUE(OffsetIndex("abc", "").empty());
  EXPECT_TRUE(OffsetIndex("abc", "(").empty());
}

// --- Children ---

// A look that stops early fetches nothing after its answer, narrow or wide,
// and a look nested in it (here a lister's, which keeps one cursor for its
// life) leaves the outer look's order intact.
TEST(ForEachChild, StopsWhereTheLookEndsAndNestsInAnyLook) {
  std::string wide = "[";
  for (int i = 0; i < 20; ++i) wide += std::to_string(i) + ",";
  const std::string source = "f(a, b)\n" + wide + "]\n" + wide + "]\n";
  TreePtr tree = parse("python", source);
  ASSERT_TRUE(tree);
  SourceText text(source);
  TSNode call = ts_node_named_child(ts_node_named_child(root_of(tree), 0), 0);
  TSNode list = ts_node_named_child(ts_node_named_child(root_of(tree), 1), 0);
  TSNode other = ts_node_named_child(ts_node_named_child(root_of(tree), 2), 0);
  ASSERT_GT(ts_node_child_count(list), kChildrenByIndex);
  for (TSNode node : {call, list}) {
    const std::vector<TSNode> all = ChildLister::list(node, false);
    for (size_t stop = 0; stop < all.size(); ++stop) {
      std::vector<TSNode> seen;
      ChildLister nested;
      std::vector<TSNode> scratch;
      for_each_child(node, [&](TSNode child) {
        seen.push_back(child);
        nested.children(other, false, scratch);
        for_each_child(other, [](TSNode) { return true; });
        return seen.size() <= stop;
      });
      ASSERT_EQ(seen.size(), stop + 1);
      for (size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(ts_node_eq(seen[i], all[i])) << stop << ' ' << i;
    }
  }
}

TEST(ChildLister, ListsAllOrNamedChildrenInOrder) {
  const std::string source = "f()\ng(a)\nh(a, *b, c=1)\n";
  TreePtr tree = parse("python", source);
  ASSERT_TRUE(tree);
  SourceText text(source);
  ChildLister lister;
  std::vector<TSNode> out{root_of(tree)};  // stale content is replaced
  auto texts = [&] {
    std::vector<std::string> t;
    for (TSNode n : out) t.emplace_back(text.text(n));
    return t;
  };
  using Texts = std::vector<std::string>;
  const Texts expected_named[] = {{}, {"a"}, {"a", "*b", "c=1"}};
  const Texts expected_all[] = {{"(", ")"}, {"(", "a", ")"}, {"(", "a", ",", "*b", ",", "c=1", ")"}};
  for (uint32_t i = 0; i < 3; ++i) {
    TSNode call = ts_node_named_child(ts_node_named_child(root_of(tree), i), 0);
    TSNode arguments = ts_node_child_by_field_name(call, "arguments", 9);
    lister.named_children(arguments, out);
    EXPECT_EQ(texts(), expected_named[i]);
    lister.children(arguments, true, out);
    EXPECT_EQ(texts(), expected_named[i]);
    lister.children(arguments, false, out);
    EXPECT_EQ(texts(), expected_all[i]);
    EXPECT_EQ(only_leaves_below(arguments), i < 2);
  }
}

// The lister gives what a cursor stepping over the children gives, at
// every node of a tree whose nodes have from none to many children.
TEST(ChildLister, ListsWhatACursorVisitsAtEveryNode) {
  const std::string source = many_children_source();
  TreePtr tree = parse("python", source);
  ASSERT_TRUE(tree);
  ASSERT_TRUE(ts_node_has_error(root_of(tree)));
  ChildLister lister;
  std::vector<TSNode> listed;
  uint32_t most = 0;
  for_each_node(root_of(tree), [&](TSNode node) {
    for (bool named_only : {false, true}) {
      std::vector<TSNode> stepped;
      ScopedCursor cursor(node);
      if (ts_tree_cursor_goto_first_child(cursor.get())) {
        do {
          TSNode child = ts_tree_cursor_current_node(cursor.get());
          if (!named_only || ts_node_is_named(child)) stepped.push_back(child);
        } while (ts_tree_cursor_goto_next_sibling(cursor.get()));
      }
      lister.children(node, named_only, listed);
      ASSERT_EQ(listed.size(), stepped.size()) << ts_node_type(node);
      for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_TRUE(ts_node_eq(listed[i], stepped[i])) << ts_node_type(node) << " child " << i;
        EXPECT_EQ(ts_node_start_byte(listed[i]), ts_node_start_byte(stepped[i]));
        EXPECT_EQ(ts_node_symbol(listed[i]), ts_node_symbol(stepped[i]));
      }
      most = std::max(most, static_cast<uint32_t>(stepped.size()));
    }
  });
  EXPECT_GT(most, kChildrenByIndex);
}

// --- Records ---

TEST(Records, CarryTheNodesPlaceAndTheSharedDefaults) {
  const std::string source = "x = 1\n\ndef run(a,\n        b):\n    go(a)\n";
  TreePtr tree = parse("python", source);
  ASSERT_TRUE(tree);
  SourceText text(source);
  TSNode function = ts_node_named_child(root_of(tree), 1);
  ASSERT_EQ(std::string_view(ts_node_type(function)), "function_definition");

  FileFacts facts;
  CallableFact& fact = push_callable(facts, function, "run", "mod.run", text.text(function));
  EXPECT_EQ(fact.simple_name, "run");
  EXPECT_EQ(fact.qualified_name, "mod.run");
  EXPECT_EQ(fact.signature_hint, normalize_signature(text.text(function)));
  EXPECT_EQ(fact.start_line, 3u);
  EXPECT_EQ(fact.end_line, 5u);
  EXPECT_EQ(fact.start_byte, 7u);
  EXPECT_EQ(fact.end_byte, source.size() - 1);
  CallableFact defaults;
  EXPECT_EQ(fact.kind, defaults.kind);
  EXPECT_EQ(fact.vis, defaults.vis);
  EXPECT_EQ(fact.test_role, std::nullopt);
  EXPECT_TRUE(fact.attributes.empty() && fact.owner_bases.empty() && !fact.is_declaration);

  size_t go_at = source.find("go(");
  TSNode go_call = ts_node_descendant_for_byte_range(root_of(tree), go_at, go_at + 5);
  ASSERT_EQ(std::string_view(ts_node_type(go_call)), "call");
  CallSite& call = push_call(facts, "go", "", go_call);
  EXPECT_EQ(call.name, "go");
  EXPECT_EQ(call.site_line, 5u);
  EXPECT_EQ(call.site_byte, go_at);
  EXPECT_FALSE(call.is_reference());
  EXPECT_TRUE(call.registrar.empty() && call.key.empty() && !call.arity && !call.is_macro);

  TSNode argument = ts_node_descendant_for_byte_range(root_of(tree), go_at + 3, go_at + 4);
  CallSite& ref = push_value_ref(facts, "a", "go", 4, argument);
  EXPECT_TRUE(ref.is_value_ref());
  EXPECT_EQ(ref.registrar, "go");
  EXPECT_EQ(ref.site_line, 4u);
  EXPECT_EQ(ref.site_byte, go_at + 3);
  EXPECT_EQ(facts.calls.size(), 2u);
}

}  // namespace
TEST(OffsetIndex, SeveralNeedlesMarkEachOffsetOnce) {
  // "use" and "user" overlap: the offset counts once; "=>" is found inside
  // "==>" at its own start.
  OffsetIndex marks("a(use user) ==> x", {"(", "use", "user", "=>", ""});
  struct Case {
    uint32_t begin, end;
    bool any;
  } cases[] = {{0, 1, false}, {1, 2, true}, {2, 3, true}, {3, 6, false}, {6, 7, true},
               {7, 13, false}, {13, 14, true}, {14, 17, false}};
  for (const auto& c : cases) EXPECT_EQ(marks.any_in(c.begin, c.end), c.any) << c.begin << ".." << c.end;
  EXPECT_EQ(marks.size(), 4u);
  EXPECT_TRUE(OffsetIndex("abc", {""}).empty());
}

// Longer needles are tested sixteen offsets at a time: every offset, at a
// block's edges, in the tail after the last whole block and overlapping,
// must be found exactly as a plain search finds it.
TEST(OffsetIndex, LongNeedlesMatchAPlainSearchAtEveryOffset) {
  std::string mixed;
  while (mixed.size() < 70) mixed += "import x => new y\n export";
  const std::string cases[][2] = {
      {"", "=>"},
      {"=", "=>"},
      {"=>", "=>"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "aa"},     // overlapping, across blocks
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "aaaaa"},  // every offset but the last four
      {"xxxxxxxxxxxxxxx=>", "=>"},                       // the pair straddles the first block
      {"xxxxxxxxxxxxxxxx=>", "=>"},                      // only the tail holds it
      {"nxw new nex neww\xffnew\x80new", "new"},         // first and last bytes alone do not match
      {mixed, "import"},
      {mixed, "export"},
      {mixed, "=>"},
      {std::string(40, 'i') + "importimport", "import"},
  };
  for (const auto& [text, needle] : cases) {
    OffsetIndex index(text, needle);
    size_t found = 0;
    for (uint32_t at = 0; at <= text.size(); ++at) {
      bool plain = text.compare(at, needle.size(), needle) == 0 && at + needle.size() <= text.size();
      found += plain;
      EXPECT_EQ(index.any_in(at, at + 1), plain) << '"' << text << "\" at " << at << " for " << needle;
    }
    EXPECT_EQ(index.size(), found) << text;
  }
}

// The prune rule: a subtree may be skipped only when its own text holds no
// mark; errors and spans the text does not cover always keep it.
TEST(OffsetIndex, MarksBelowKeepsWhatMayHoldARecord) {
  const std::string source = "f(a)\nx = [1, 2]\ng((b))\n";
  TreePtr tree = parse("python", source);
  ASSERT_TRUE(tree);
  OffsetIndex parens(source, "(");
  auto arguments = [&](uint32_t statement) {
    TSNode call = ts_node_named_child(ts_node_named_child(root_of(tree), statement), 0);
    return ts_node_child_by_field_name(call, "arguments", 9);
  };
  TSNode list = ts_node_child_by_field_name(ts_node_named_child(ts_node_named_child(root_of(tree), 1), 0), "right", 5);
  struct Case {
    const char* what;
    TSNode node;
    bool skip_first, below;
  } cases[] = {
      {"a list without a mark", list, false, false},
      {"an argument list, its own parenthesis counted", arguments(0), false, true},
      {"an argument list, its own parenthesis passed over", arguments(0), true, false},
      {"a parenthesis below the opening one", arguments(2), true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parens.marks_below(c.node, source.size(), c.skip_first), c.below) << c.what;
  // A span beyond the text it is asked against proves nothing.
  EXPECT_TRUE(parens.marks_below(list, 3));
  // Nor does a subtree with an error, marks or none.
  const std::string broken = "x = [1, 2\n";
  TreePtr broken_tree = parse("python", broken);
  ASSERT_TRUE(broken_tree && ts_node_has_error(root_of(broken_tree)));
  EXPECT_TRUE(OffsetIndex(broken, "(").marks_below(root_of(broken_tree), broken.size()));
}

TEST(ReceiverBudget, LongReceiversAreCutOnceAFileHasSpentItsBudget) {
  const std::string chain = "a" + std::string(100, 'x');     // 101 bytes
  const std::string wide = std::string(63, 'y') + "\xC3\xA9" + std::string(200, 'z');  // "é" across the cut
  // Outside a walk nothing is cut.
  EXPECT_EQ(budgeted_receiver(chain), chain);
  {
    ReceiverBudgetScope scope(0);  // the base budget alone
    EXPECT_EQ(budgeted_receiver("short"), "short");
    size_t spent = 0;
    while (spent + chain.size() <= kReceiverBudgetBase) {
      ASSERT_EQ(budgeted_receiver(chain), chain);
      spent += chain.size();
    }
    EXPECT_EQ(budgeted_receiver(chain), chain.substr(0, kCutReceiverBytes));
    // Cut at a character boundary, never inside one.
    EXPECT_EQ(budgeted_receiver(wide), wide.substr(0, 63));
    // Short receivers never count against the budget and are never cut.
    EXPECT_EQ(budgeted_receiver(std::string(kCutReceiverBytes, 'z')), std::string(kCutReceiverBytes, 'z'));
  }
  // The next file starts with a budget of its own.
  ReceiverBudgetScope next(1000);
  EXPECT_EQ(budgeted_receiver(chain), chain);
}

}  // namespace vux
