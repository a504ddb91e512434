#include "lang/extract.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "lang/parse_arena.h"
#include "lang/parser.h"
#include "lang/plugin.h"
#include "lang/kit/tree_walk.h"
#include "lang/kit/unreachable.h"

namespace vux {
namespace {

const PluginRegistry& registry() {
  static const PluginRegistry r = all_plugins();
  return r;
}

struct Parsed {
  std::string text;
  ParsedSource parsed;
  Parsed(std::string_view language, std::string source) : text(std::move(source)) {
    auto p = parse_source(registry(), language, text);
    EXPECT_TRUE(p.has_value());
    if (p) parsed = std::move(*p);
  }
};

// Extracts through the registry plugin, as the per-file job does.
FileFacts extract(std::string_view language, const Parsed& p, bool dead_code, uint64_t key = 0) {
  static const StringSet none;
  ExtractContext context{&none, language, dead_code};
  const LanguagePlugin* plugin = find_plugin(registry(), language);
  EXPECT_NE(plugin, nullptr);
  return plugin->extract(context, key, "src/file", p.parsed.tree.get(), p.text);
}

TEST(LanguageSpecs, OnePerPluginInRegistryOrder) {
  auto specs = language_specs();
  ASSERT_EQ(specs.size(), registry().size());
  for (size_t i = 0; i < specs.size(); ++i) {
    const LanguagePlugin& plugin = *registry()[i];
    EXPECT_EQ(specs[i]->id, plugin.id());
    EXPECT_EQ(&plugin.spec(), specs[i]);
    EXPECT_EQ(language_spec(plugin.id()), specs[i]);
    // The unreachable pass runs exactly for the plugins that declare it.
    EXPECT_EQ(specs[i]->flow_rules != nullptr, plugin.capabilities().has_unreachable_pass)
        << plugin.id();
  }
  EXPECT_EQ(language_spec("klingon"), nullptr);
}

TEST(LanguageSpecs, PassesContextAndSteps) {
  struct Expect {
    std::string_view id;
    bool unreachable;
    bool dynamic_uses;
    bool context;
  } expected[] = {
      {"rust", true, false, true},
      {"python", true, true, true},
      {"javascript", true, true, true},
      {"typescript", true, true, true},
      {"go", true, true, true},
      {"java", true, true, true},
      {"c", true, false, false},
      {"cpp", true, false, true},
      {"csharp", false, false, true},
      {"ruby", false, false, true},
      {"php", false, false, true},
      {"perl", false, false, true},
      {"elixir", false, false, true},
      {"clojure", false, false, true},
      {"kotlin", false, false, false},
      {"lean", false, false, false},
  };
  for (const auto& e : expected) {
    const LanguageSpec* spec = language_spec(e.id);
    ASSERT_NE(spec, nullptr) << e.id;
    EXPECT_EQ(spec->flow_rules != nullptr, e.unreachable) << e.id;
    EXPECT_EQ(spec->dynamic_use_pass, e.dynamic_uses) << e.id;
    EXPECT_EQ(spec->walker_gets_context, e.context) << e.id;
  }
  // The typescript trees are read with the javascript walker's rules.
  EXPECT_EQ(&language_spec("typescript")->flow_rules(), &language_spec("javascript")->flow_rules());
  size_t with_context = 0, with_dynamic = 0;
  for (const LanguageSpec* spec : language_specs()) {
    with_context += spec->walker_gets_context;
    with_dynamic += spec->dynamic_use_pass;
  }
  EXPECT_EQ(with_context, 13u);
  EXPECT_EQ(with_dynamic, 5u);
  EXPECT_NE(language_spec("smithy")->before_walk, nullptr);
  EXPECT_NE(language_spec("proto")->before_walk, nullptr);
}

TEST(Extract, FrameFillsPathLanguageAndKey) {
  Parsed p("kotlin", "fun main() {}\n");
  FileFacts facts = extract("kotlin", p, false, 0xDEADBEEFCAFEull);
  EXPECT_EQ(facts.path, "src/file");
  EXPECT_EQ(facts.language, "kotlin");
  EXPECT_EQ(facts.file_key, 0xDEADBEEFCAFEull);
  EXPECT_EQ(extract("kotlin", p, false, 0).file_key, 0u);
}

TEST(Extract, PassesRunOnlyInDeadCodeMode) {
  Parsed p("javascript", "function f() {\n  return 1;\n  g();\n  require('lodash');\n}\n");
  FileFacts off = extract("javascript", p, false);
  EXPECT_TRUE(off.unreachable.empty());
  EXPECT_TRUE(off.dynamic_uses.empty());

  FileFacts on = extract("javascript", p, true);
  ASSERT_EQ(on.unreachable.size(), 1u);
  EXPECT_EQ(on.unreachable[0].reason, "after-return");
  EXPECT_EQ(on.unreachable[0].start_line, 3u);
  EXPECT_EQ(on.unreachable[0].end_line, 4u);
  ASSERT_EQ(on.dynamic_uses.size(), 1u);
  EXPECT_EQ(on.dynamic_uses[0].name, "lodash");
}

TEST(Extract, CGetsRegionsOnlyAndCsharpNeither) {
  Parsed c("c", "void f(void) { return; g(); }\n");
  FileFacts cf = extract("c", c, true);
  EXPECT_EQ(cf.unreachable.size(), 1u);
  EXPECT_TRUE(cf.dynamic_uses.empty());

  Parsed cs("csharp",
            "class A { void M() { return; typeof(A).GetMethod(\"Run\"); } }\n");
  FileFacts csf = extract("csharp", cs, true);
  EXPECT_TRUE(csf.unreachable.empty());
  EXPECT_TRUE(csf.dynamic_uses.empty());
}

TEST(Extract, TypescriptKeepsItsOwnLanguage) {
  // importScripts is a javascript dispatch function only; typescript's
  // own row must be the one consulted.
  std::string source = "importScripts('worker.js');\nrequire('lodash');\n";
  Parsed ts("typescript", source);
  FileFacts tsf = extract("typescript", ts, true);
  EXPECT_EQ(tsf.language, "typescript");
  ASSERT_EQ(tsf.dynamic_uses.size(), 1u);
  EXPECT_EQ(tsf.dynamic_uses[0].name, "lodash");

  Parsed js("javascript", source);
  EXPECT_EQ(extract("javascript", js, true).dynamic_uses.size(), 2u);
}

// Fake language code, to watch what the frame hands over and in which order.
void record_package(const WalkerInput& input, TSNode, FileFacts& facts) {
  facts.imports.push_back({ImportKind::Import, input.package, std::string(input.language), 0, 0});
}
void record_context(const WalkerInput& input, TSNode, FileFacts& facts) {
  facts.imports.push_back({ImportKind::Import, input.context ? "yes" : "no", "", 0, 0});
}
void package_root_first(WalkerInput& input, TSNode, FileFacts& facts) {
  input.package = "main";
  facts.imports.push_back({ImportKind::PackageRoot, "main", "", 0, 0});
}
void walker_import(const WalkerInput& input, TSNode, FileFacts& facts) {
  facts.imports.push_back({ImportKind::Import, "fmt", std::string(input.package), 2, 20});
}
void after_sees_passes(const WalkerInput&, TSNode, FileFacts& facts) {
  facts.exports.push_back({std::to_string(facts.unreachable.size()), ExportKind::All, ""});
}

TEST(Extract, BeforeStepsFeedTheWalker) {
  struct Case {
    std::string_view language;
    std::string source;
    std::string package;
  } cases[] = {
      {"proto", "syntax = \"proto3\";\npackage foo.bar;\nmessage M {}\n", "foo.bar"},
      {"proto", "syntax = \"proto3\";\nmessage M {}\n", ""},
      {"smithy", "$version: \"2\"\nnamespace com.example\nstructure S {}\n", "com.example"},
      {"smithy", "$version: \"2\"\nstructure S {}\n", ""},
  };
  for (const auto& c : cases) {
    Parsed p(c.language, c.source);
    LanguageSpec steps = *language_spec(c.language);
    steps.walker = record_package;
    FileFacts facts = run_extract(steps, ExtractContext{}, 7, "f", p.parsed.tree.get(), p.text);
    ASSERT_EQ(facts.imports.size(), 1u) << c.source;
    EXPECT_EQ(facts.imports[0].target, c.package) << c.source;
    EXPECT_EQ(facts.imports[0].alias, c.language);
  }
}

TEST(Extract, StepOrderAroundTheWalker) {
  Parsed p("go", "package main\nimport \"fmt\"\nfunc f() {\n\treturn\n\tfmt.Println()\n}\n");
  LanguageSpec steps = *language_spec("go");
  steps.before_walk = package_root_first;
  steps.walker = walker_import;
  steps.after_passes = after_sees_passes;
  ExtractContext dead{nullptr, "go", true};
  FileFacts facts = run_extract(steps, dead, 0, "main.go", p.parsed.tree.get(), p.text);
  ASSERT_EQ(facts.imports.size(), 2u);
  EXPECT_EQ(facts.imports[0].kind, ImportKind::PackageRoot);
  EXPECT_EQ(facts.imports[1].kind, ImportKind::Import);
  EXPECT_EQ(facts.imports[1].alias, "main");  // the walker saw what the step found
  ASSERT_EQ(facts.exports.size(), 1u);
  EXPECT_EQ(facts.exports[0].name, "1");  // the after-step runs once the passes are done
}

TEST(Extract, ContextReachesOnlyMarkedWalkers) {
  Parsed p("python", "x = 1\n");
  for (bool marked : {true, false}) {
    LanguageSpec steps = *language_spec("python");
    steps.walker = record_context;
    steps.walker_gets_context = marked;
    FileFacts facts = run_extract(steps, ExtractContext{}, 0, "a.py", p.parsed.tree.get(), p.text);
    ASSERT_EQ(facts.imports.size(), 1u);
    EXPECT_EQ(facts.imports[0].target, marked ? "yes" : "no");
  }
}

TEST(Extract, MissingLanguageCodeGivesEmptyFacts) {
  for (const auto& plugin : registry()) {
    // The smithy and proto steps only read a name for their walkers.
    const LanguageSpec& spec = plugin->spec();
    bool code_landed = spec.walker != nullptr || spec.after_passes != nullptr ||
                       (spec.before_walk != nullptr && spec.id != "smithy" && spec.id != "proto");
    if (code_landed || plugin->grammar() == nullptr) continue;
    Parsed p(plugin->id(), "\n");
    FileFacts facts = extract(plugin->id(), p, true, 3);
    FileFacts empty(std::string("src/file"), std::string(plugin->id()), 3);
    EXPECT_EQ(facts, empty) << plugin->id();
  }
}

// --- The extraction watch ---

// A deadline that every clock has passed.
constexpr ParseDeadline kPassed{1, 1};

// How an extraction under a watch ended: the stop's reason, or nothing when
// the walk ran to its end (then `facts` holds what it found).
struct Watched {
  std::optional<ParseStop> stopped;
  FileFacts facts{"", "", 0};
};

Watched extract_watched(std::string_view language, const Parsed& p, ParseDeadline deadline,
                        const std::atomic<bool>* cancel) {
  Watched out;
  try {
    ExtractWatch watch(deadline, cancel);
    out.facts = extract(language, p, false);
  } catch (const ExtractStopped& stopped) {
    out.stopped = stopped.reason;
  }
  return out;
}

// A file of error nodes thousands of children wide, of the kind that made
// the C walker's search for macros before names quadratic, and a function
// after them that the walk must still find when nothing stops it.
std::string hostile_c() { return std::string(5000, '{') + "\n}}}}\nint f(void) { return g(); }\n"; }

TEST(ExtractWatch, APassedDeadlineOrARaisedFlagStopsTheWalkAndNothingElseDoes) {
  Parsed p("c", hostile_c());
  std::atomic<bool> raised{true}, lowered{false};
  struct Case {
    const char* name;
    ParseDeadline deadline;
    const std::atomic<bool>* cancel;
    std::optional<ParseStop> expected;
  } cases[] = {
      {"deadline passed", kPassed, &lowered, ParseStop::TimeLimit},
      {"flag raised", {}, &raised, ParseStop::Cancelled},
      {"both: the flag wins", kPassed, &raised, ParseStop::Cancelled},
      {"an hour left, flag down", ParseDeadline::after_ms(3'600'000), &lowered, std::nullopt},
      {"no limits", {}, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    Watched out = extract_watched("c", p, c.deadline, c.cancel);
    EXPECT_EQ(out.stopped, c.expected) << c.name;
    if (!c.expected) {
      EXPECT_EQ(out.facts.calls.size(), 1u) << c.name;
    }
  }
  // Without a watch a raised flag or a passed deadline means nothing: a
  // walker run on its own is never stopped.
  FileFacts plain = extract("c", p, false);
  ASSERT_EQ(plain.calls.size(), 1u);
  EXPECT_EQ(plain.calls[0].name, "g");
}

// A flag raised while a walk is under way stops it within one stride of
// steps, wherever the walk is; the watch's end leaves the thread unwatched.
TEST(ExtractWatch, ACancellationDuringAWalkStopsItWithinAStride) {
  std::string source;
  for (int i = 0; i < 20000; ++i) source += "f(x)\n";
  Parsed p("python", source);
  TSNode root = ts_tree_root_node(p.parsed.tree.get());
  struct Frame {
    TSNode node;
  };
  struct Counter {
    std::atomic<bool>& flag;
    size_t raise_at;
    size_t entered = 0;
    bool enter(size_t) {
      if (++entered == raise_at) flag = true;
      return true;
    }
    void leave(size_t) {}
    void leaf(TSNode) {}
  };
  std::atomic<bool> cancel{false};
  TreeWalk<Frame> walk;
  Counter counter{cancel, 5000};
  std::optional<ParseStop> stopped;
  try {
    ExtractWatch watch({}, &cancel);
    walk.run(root, counter);
  } catch (const ExtractStopped& s) {
    stopped = s.reason;
  }
  EXPECT_EQ(stopped, ParseStop::Cancelled);
  EXPECT_GE(counter.entered, 5000u);
  EXPECT_LE(counter.entered, 5000u + kExtractCheckStride);

  // The same walk with the flag still raised, after the watch: to its end.
  Counter all{cancel, 0};
  walk.run(root, all);
  EXPECT_GT(all.entered, 20000u);
}

// Watches nest: the inner one rules while it is open, the outer one again
// after it closes.
TEST(ExtractWatch, AnInnerWatchRulesUntilItCloses) {
  std::atomic<bool> raised{true};
  auto stop_of = [] {
    try {
      extract_check_now();
    } catch (const ExtractStopped& s) {
      return std::optional<ParseStop>(s.reason);
    }
    return std::optional<ParseStop>();
  };
  ExtractWatch outer({}, &raised);
  EXPECT_EQ(stop_of(), ParseStop::Cancelled);
  {
    ExtractWatch inner(ParseDeadline::after_ms(3'600'000), nullptr);
    EXPECT_EQ(stop_of(), std::nullopt);
    ExtractLimitsLeft left = extract_limits_left();
    EXPECT_GT(left.time_left_ms, 3'500'000u);
    EXPECT_EQ(left.cancel, nullptr);
  }
  EXPECT_EQ(stop_of(), ParseStop::Cancelled);
  EXPECT_EQ(extract_limits_left().cancel, &raised);
}

}  // namespace
}  // namespace vux
