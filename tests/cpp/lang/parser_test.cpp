#include "lang/parse_arena.h"
#include "lang/parser.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <mimalloc.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>

namespace vux {
namespace {

// Deepest node depth, computed independently of the code under test.
uint32_t max_depth(const TSTree* tree) {
  uint32_t best = 0;
  std::vector<std::pair<TSNode, uint32_t>> stack{{ts_tree_root_node(tree), 0}};
  while (!stack.empty()) {
    auto [n, d] = stack.back();
    stack.pop_back();
    best = std::max(best, d);
    for (uint32_t i = 0; i < ts_node_child_count(n); ++i) stack.push_back({ts_node_child(n, i), d + 1});
  }
  return best;
}

std::string nested_parens(size_t n) { return std::string(n, '(') + "x" + std::string(n, ')') + "\n"; }

TEST(Parser, UnknownPluginId) {
  PluginRegistry r = all_plugins();
  auto got = parse_source(r, "klingon", "x");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "unknown plugin id: klingon");
}

TEST(Parser, AbiRefusalText) {
  EXPECT_EQ(language_version_error(16).value_or(""),
            "Incompatible language version 16. Expected minimum 13, maximum 15");
  EXPECT_EQ(language_version_error(12).value_or(""),
            "Incompatible language version 12. Expected minimum 13, maximum 15");
  for (uint32_t v : {13u, 14u, 15u}) EXPECT_FALSE(language_version_error(v).has_value()) << v;
}

TEST(Parser, ParsesAndTimes) {
  PluginRegistry r = all_plugins();
  auto ok = parse_source(r, "python", "def f():\n    return g(1)\n");
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_EQ(parse_status(ok->tree.get()), "ok");
  EXPECT_GE(ok->parse_ms, 0.0);

  auto bad = parse_source(r, "python", "def (:\n");
  ASSERT_TRUE(bad.has_value());  // a syntax error still yields a tree
  EXPECT_EQ(parse_status(bad->tree.get()), "error");
}

TEST(Parser, OneParserPerPluginPerThread) {
  std::thread([] {
    PluginRegistry r = all_plugins();
    EXPECT_EQ(thread_parser_count(), 0u);
    ASSERT_TRUE(parse_source(r, "python", "a()\n").has_value());
    ASSERT_TRUE(parse_source(r, "python", "b()\n").has_value());
    EXPECT_EQ(thread_parser_count(), 1u);
    ASSERT_TRUE(parse_source(r, "rust", "fn main() {}\n").has_value());
    EXPECT_EQ(thread_parser_count(), 2u);
    ParseLimits own;
    own.own_parser = true;
    ASSERT_TRUE(parse_source(r, "go", "package p\n", own).has_value());
    EXPECT_EQ(thread_parser_count(), 2u);  // a parser of its own is not kept
  }).join();
}

TEST(Parser, LongestLine) {
  struct Case {
    std::string text;
    uint64_t longest;
  } cases[] = {
      {"", 0}, {"x", 1}, {"ab\r\ncd", 3}, {"a\n\nabcd\n", 4}, {"abc\n", 3}, {"\n\n", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(longest_line_len(c.text), c.longest) << c.text;
}

TEST(Parser, TreeDepthLimit) {
  PluginRegistry r = all_plugins();
  // Find the nesting that puts the deepest node at exactly MAX_TREE_DEPTH.
  auto depth_for = [&](size_t n) {
    auto p = parse_source(r, "python", nested_parens(n));
    return max_depth(p->tree.get());
  };
  uint32_t d10 = depth_for(10), d11 = depth_for(11);
  ASSERT_EQ(d11, d10 + 1);
  size_t n = 10 + (MAX_TREE_DEPTH - d10);
  auto at_limit = parse_source(r, "python", nested_parens(n));
  ASSERT_EQ(max_depth(at_limit->tree.get()), MAX_TREE_DEPTH);
  EXPECT_FALSE(tree_depth_exceeds(at_limit->tree.get(), MAX_TREE_DEPTH));
  auto over = parse_source(r, "python", nested_parens(n + 1));
  ASSERT_EQ(max_depth(over->tree.get()), MAX_TREE_DEPTH + 1);
  EXPECT_TRUE(tree_depth_exceeds(over->tree.get(), MAX_TREE_DEPTH));

  auto flat = parse_source(r, "python", "x\n");
  EXPECT_FALSE(tree_depth_exceeds(flat->tree.get(), 2));
  EXPECT_TRUE(tree_depth_exceeds(flat->tree.get(), 0));
}

// Inputs on which a grammar's error recovery runs for minutes without a limit.
struct Runaway {
  const char* language;
  std::string text;
};
std::vector<Runaway> runaway_inputs() {
  return {
      {"typescript", "[-X<5,&H/1)w(0e:9F"},
      {"scala", std::string(50000, '[') + std::string(50000, ']')},
      {"fsharp", std::string(50000, '(')},
  };
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string sexp(const TSTree* tree) {
  // Allocated through tree-sitter's allocator, which is mimalloc's.
  std::unique_ptr<char, decltype(&mi_free)> s(ts_node_string(ts_tree_root_node(tree)), &mi_free);
  return s.get();
}

TEST(ParseLimit, RunawayParsesStopAtTheTimeLimitAndTheParserStaysUsable) {
  const std::string good = "function f(a: number): number { return g(a) + 1; }\n";
  std::string expected;
  std::thread([&] {
    PluginRegistry r = all_plugins();
    expected = sexp(parse_source(r, "typescript", good)->tree.get());
  }).join();

  PluginRegistry r = all_plugins();
  for (const auto& input : runaway_inputs()) {
    auto t0 = std::chrono::steady_clock::now();
    uint64_t cpu_start = thread_cpu_ns();
    auto got = parse_source(r, input.language, input.text, ParseLimits{200, nullptr});
    double took = seconds_since(t0);
    double cpu = static_cast<double>(thread_cpu_ns() - cpu_start) / 1e9;
    ASSERT_TRUE(got.has_value()) << input.language;
    EXPECT_EQ(got->stop, ParseStop::TimeLimit) << input.language;
    EXPECT_EQ(got->tree, nullptr) << input.language;
    EXPECT_GE(took, 0.19) << input.language;
    // The limit counts the thread's CPU time; wall time on a loaded machine
    // can run far past it.
    EXPECT_LT(cpu, 2.0) << input.language;
  }
  // The stopped parse is dropped, not resumed: the same thread's parser
  // gives a fresh file the same tree a parser that never stopped gives.
  auto after = parse_source(r, "typescript", good, ParseLimits{10'000, nullptr});
  ASSERT_TRUE(after.has_value());
  ASSERT_EQ(after->stop, ParseStop::Finished);
  EXPECT_EQ(sexp(after->tree.get()), expected);
}

TEST(ParseLimit, ARealFileFinishesWellInsideItsLimit) {
  PluginRegistry r = all_plugins();
  std::string source;
  for (int i = 0; i < 20000; ++i)
    source += "def f" + std::to_string(i) + "(a, b=2):\n    return [g(x) for x in a if x > b]\n";
  uint64_t cpu_start = thread_cpu_ns();
  auto got = parse_source(r, "python", source, ParseLimits{parse_time_limit_ms(source.size()), nullptr});
  uint64_t cpu_ms = (thread_cpu_ns() - cpu_start) / 1'000'000;
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->stop, ParseStop::Finished);
  ASSERT_NE(got->tree, nullptr);
  EXPECT_EQ(parse_status(got->tree.get()), "ok");
  // The limit counts the parsing thread's CPU time, so the margin is taken
  // in CPU time too: wall time on a loaded machine says nothing about it.
  // It is five times what the slowest grammar takes; this one is faster.
  EXPECT_LT(cpu_ms * 5, parse_time_limit_ms(source.size()));
}

// Error recovery over a long run of "{-" merges the runtime's stack versions
// into a chain as long as the run, and the runtime once released that chain
// by recursion, a frame per link: 170,000 pairs took about 16 MiB of stack,
// twice a worker's. The analysis's time limit now stops such a file long
// before its parse ends, so the release is tried here without a limit, on a
// thread with a worker's 8 MiB stack: it must end, not overflow.
TEST(Parser, AChainOfStackVersionsAsLongAsTheRunIsReleasedOnAWorkersStack) {
  std::string source;
  for (int line = 0; line < 340; ++line) {
    for (int pair = 0; pair < 500; ++pair) source += "{-";
    source += '\n';
  }
  // The release is the runtime's, the same for every grammar.
  for (const char* language : {"c"}) {
    bool finished = false;
    auto parse = [&] {
      PluginRegistry r = all_plugins();
      ParseLimits whole;
      whole.own_parser = true;  // as the per-file job parses
      auto got = parse_source(r, language, source, whole);
      finished = got.has_value() && got->stop == ParseStop::Finished && got->tree != nullptr;
    };  // the tree, the parser and its stack are released here
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, size_t{8} << 20), 0);
    pthread_t thread;
    auto run = [](void* body) -> void* {
      (*static_cast<decltype(parse)*>(body))();
      return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &parse), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(finished) << language;
  }
}

TEST(ParseLimit, TheLimitGrowsWithTheFileSize) {
  uint64_t empty = parse_time_limit_ms(0), kb = parse_time_limit_ms(50'000), mb = parse_time_limit_ms(1 << 20);
  EXPECT_GE(empty, 100u);
  EXPECT_LT(empty, kb);
  EXPECT_LT(kb, mb);
  // A hostile file of 4 MB gives up within half a minute, one of the largest
  // accepted size within a few minutes.
  EXPECT_LT(parse_time_limit_ms(4'000'000), 30'000u);
  EXPECT_LT(parse_time_limit_ms(26'214'400), 200'000u);
  EXPECT_EQ(parse_time_limit_detail(150), "parse stopped after its time limit of 150 ms");
}

TEST(ParseLimit, CancellationStopsARunningParse) {
  PluginRegistry r = all_plugins();
  std::atomic<bool> cancel{false};
  std::thread raiser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    cancel.store(true);
  });
  auto t0 = std::chrono::steady_clock::now();
  auto got = parse_source(r, "typescript", "[-X<5,&H/1)w(0e:9F", ParseLimits{60'000, &cancel});
  double took = seconds_since(t0);
  raiser.join();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->stop, ParseStop::Cancelled);
  EXPECT_EQ(got->tree, nullptr);
  EXPECT_LT(took, 60.0);  // a hang guard: the parse's own limit is a minute

  // A flag already raised stops a parse at its first check; lowered again,
  // the same parser finishes the next file as if nothing had happened.
  auto stopped = parse_source(r, "scala", std::string(50000, '[') + std::string(50000, ']'), ParseLimits{0, &cancel});
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->stop, ParseStop::Cancelled);
  cancel.store(false);
  auto fine = parse_source(r, "scala", "object A { def f = g(1) }\n", ParseLimits{0, &cancel});
  ASSERT_TRUE(fine.has_value());
  EXPECT_EQ(fine->stop, ParseStop::Finished);
  EXPECT_EQ(parse_status(fine->tree.get()), "ok");
}

// At the end of an unclosed run like this, the runtime's error recovery
// works for seconds and gigabytes without calling back (18 s and 3.6 GB for
// 12 KB): the limits must stop it from the allocations it makes.
std::string rust_runaway() {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "%w(";
  return text;
}

TEST(ParseLimit, LimitsHoldWhereTheRuntimeDoesNotCallBack) {
  PluginRegistry r = all_plugins();
  const std::string runaway = rust_runaway();
  struct Case {
    const char* label;
    ParseLimits limits;
    ParseStop expected;
  } cases[] = {
      {"time", ParseLimits{300, nullptr, 0}, ParseStop::TimeLimit},
      {"memory", ParseLimits{0, nullptr, uint64_t{64} << 20}, ParseStop::MemoryLimit},
  };
  for (auto c : cases) {
    for (bool own : {false, true}) {
      c.limits.own_parser = own;
      for (int round = 0; round < 3; ++round) {
        uint64_t cpu_start = thread_cpu_ns();
        auto got = parse_source(r, "rust", runaway, c.limits);
        double took = static_cast<double>(thread_cpu_ns() - cpu_start) / 1e9;  // CPU time, as the limit counts
        ASSERT_TRUE(got.has_value()) << c.label << " own " << own;
        EXPECT_EQ(got->stop, c.expected) << c.label << " own " << own;
        EXPECT_EQ(got->tree, nullptr) << c.label << " own " << own;
        EXPECT_LT(took, 3.0) << c.label << " own " << own;
      }
    }
  }
  // The abandoned parser is replaced: the next rust file parses as usual.
  auto fine = parse_source(r, "rust", "fn main() { run(1); }\n", ParseLimits{10'000, nullptr, uint64_t{64} << 20});
  ASSERT_TRUE(fine.has_value());
  EXPECT_EQ(fine->stop, ParseStop::Finished);
  EXPECT_EQ(parse_status(fine->tree.get()), "ok");
}

uint64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

TEST(ParseLimit, AnAbandonedParseGivesItsMemoryBack) {
  PluginRegistry r = all_plugins();
  const std::string runaway = rust_runaway();
  constexpr uint64_t kLimit = uint64_t{64} << 20;
  constexpr int kRounds = 24;
  // The first round warms the allocator up; the others must reuse what it
  // gave back instead of keeping 64 MiB each (1.4 GiB in all).
  auto first = parse_source(r, "rust", runaway, ParseLimits{0, nullptr, kLimit});
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->stop, ParseStop::MemoryLimit);
  uint64_t before = resident_bytes();
  for (int round = 1; round < kRounds; ++round) {
    auto got = parse_source(r, "rust", runaway, ParseLimits{0, nullptr, kLimit});
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->stop, ParseStop::MemoryLimit);
  }
  uint64_t after = resident_bytes();
  EXPECT_LT(after, before + 4 * kLimit) << "resident " << (before >> 20) << " MiB before, " << (after >> 20)
                                         << " MiB after";
}

uint64_t mapped_bytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0;
  statm >> size;
  return size * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Caps the address space at what is mapped now plus `room`.
void cap_address_space(uint64_t room) {
  rlimit rl{};
  getrlimit(RLIMIT_AS, &rl);
  rl.rlim_cur = mapped_bytes() + room;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &rl), 0);
}

// Under an address-space limit the runtime is refused memory long before
// a parse limit set far above it: the parse stops with the cause, its
// arena is freed, and the next parse runs. Each case runs in a child: the
// limit stays with the process. Returns the child's exit code.
int parse_under_a_cap(bool own) {
  PluginRegistry r = all_plugins();
  const std::string runaway = rust_runaway();
  // Parsers warmed up first, so that the cap meets the parse itself.
  (void)parse_source(r, "rust", "fn main() {}\n");
  cap_address_space(uint64_t{384} << 20);
  ParseLimits limits{0, nullptr, uint64_t{64} << 30};
  limits.own_parser = own;
  for (int round = 0; round < 2; ++round) {
    auto got = parse_source(r, "rust", runaway, limits);
    if (!got || got->stop != ParseStop::OutOfMemory) return 2;
  }
  auto fine = parse_source(r, "rust", "fn main() { run(1); }\n", limits);
  if (!fine || fine->stop != ParseStop::Finished || parse_status(fine->tree.get()) != "ok") return 3;
  return 0;
}

TEST(ParseLimitDeathTest, ARefusedAllocationStopsTheParseNotTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(parse_under_a_cap(false)), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::_Exit(parse_under_a_cap(true)), testing::ExitedWithCode(0), "");
}

// A parser being made, given its language (its scanner's state) or
// deleted is refused memory as a parse is: that parse stops for memory and
// the parser goes. Every grammar whose scanner keeps state is tried, those
// that took it from the C library first. Outside any of those (a walker's
// cursor) the refusal unwinds as std::bad_alloc. Nothing writes through a
// null pointer, and the thread is told each time.
int refusals_outside_a_parse() {
  PluginRegistry r = all_plugins();
  struct Case {
    const char* plugin;
    const char* source;
  } cases[] = {
      {"python", "def f():\n    g(1)\n"}, {"bash", "f() { g; }\n"},     {"perl", "sub f { g(); }\n"},
      {"hcl", "a = f(1)\n"},            {"starlark", "f(1)\n"},          {"swift", "func f() { g() }\n"},
      {"ruby", "def f; g; end\n"},      {"rust", "fn f() { g(); }\n"},
  };
  // A tree of its own arena, which no parser given up below takes along.
  ParseLimits apart;
  apart.own_parser = true;
  auto kept = parse_source(r, "python", "def f():\n    g(1)\n", apart);
  if (!kept || kept->stop != ParseStop::Finished || take_memory_shortage()) return 2;
  cap_address_space(uint64_t{64} << 20);
  // Whatever room is left under the cap is taken, by the allocator's pages
  // first and then by plain mappings down to the page.
  for (size_t size = size_t{1} << 20; size >= 8; size /= 2)
    while (mi_malloc(size) != nullptr) {
    }
  for (size_t chunk = size_t{1} << 30; chunk >= 4096; chunk /= 2)
    while (mmap(nullptr, chunk, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0) != MAP_FAILED) {
    }
  for (bool own : {true, false}) {
    for (const Case& c : cases) {
      ParseLimits limits;
      limits.own_parser = own;
      auto got = parse_source(r, c.plugin, c.source, limits);
      if (!got || got->stop != ParseStop::OutOfMemory) return 3;
      if (!take_memory_shortage()) return 4;
      if (take_memory_shortage()) return 5;  // taking it clears it
    }
  }
  bool thrown = false;
  try {
    TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(kept->tree.get()));
    ts_tree_cursor_goto_first_child(&cursor);
    ts_tree_cursor_delete(&cursor);
  } catch (const std::bad_alloc&) {
    thrown = true;
  }
  if (!thrown || !take_memory_shortage()) return 6;
  return 0;
}

TEST(ParseLimitDeathTest, ARefusalOutsideAParseIsTheParsesOrUnwinds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(refusals_outside_a_parse()), testing::ExitedWithCode(0), "");
}

// A parser of its own builds the same tree as the thread's parser, for
// grammars with and without a scanner, and takes its memory with it.
TEST(Parser, OwnParserBuildsTheSameTreeAndFreesItWhole) {
  PluginRegistry r = all_plugins();
  struct Case {
    const char* plugin;
    std::string source;
  } cases[] = {
      {"python", "class A:\n    def f(self):\n        return g(1)\n"},
      {"rust", "fn main() { let v = vec![1, 2]; run(&v); }\n"},
      {"javascript", "const s = `a${f(1)}b`; g(s);\n"},
      {"c", "int main(void) { return f(1); }\n"},
      {"python", "def (:\n"},  // a tree with errors
  };
  for (const auto& c : cases) {
    auto shared = parse_source(r, c.plugin, c.source);
    ParseLimits own_limits;
    own_limits.own_parser = true;
    auto own = parse_source(r, c.plugin, c.source, own_limits);
    ASSERT_TRUE(shared.has_value() && own.has_value()) << c.plugin;
    ASSERT_NE(own->tree, nullptr) << c.plugin;
    std::unique_ptr<char, decltype(&mi_free)> a(ts_node_string(ts_tree_root_node(shared->tree.get())), &mi_free);
    std::unique_ptr<char, decltype(&mi_free)> b(ts_node_string(ts_tree_root_node(own->tree.get())), &mi_free);
    EXPECT_STREQ(a.get(), b.get()) << c.plugin;
  }
  // Moved results keep their tree; dropped ones give their memory back.
  std::string big;
  for (int i = 0; i < 10000; ++i) big += "def f" + std::to_string(i) + "(x):\n    return g(x, [1, 2, 3])\n";
  ParseLimits own_limits;
  own_limits.own_parser = true;
  {
    auto warm = parse_source(r, "python", big, own_limits);
    ASSERT_TRUE(warm.has_value());
  }
  uint64_t before = resident_bytes();
  for (int round = 0; round < 8; ++round) {
    auto got = parse_source(r, "python", big, own_limits);
    ASSERT_TRUE(got.has_value());
    ParsedSource moved = std::move(*got);
    EXPECT_EQ(parse_status(moved.tree.get()), "ok");
  }
  uint64_t after = resident_bytes();
  EXPECT_LT(after, before + (uint64_t{32} << 20)) << "resident " << (before >> 20) << " MiB before, "
                                                   << (after >> 20) << " MiB after";
}

TEST(ParseLimit, TheMemoryLimitLeavesRoomForDenseFiles) {
  // Five million one-token statements in 20 MB need about 3.7 GB of tree.
  EXPECT_GT(parse_memory_limit_bytes(20'000'000), uint64_t{5} << 30);
  EXPECT_GE(parse_memory_limit_bytes(0), uint64_t{512} << 20);
  EXPECT_EQ(parse_memory_limit_detail(uint64_t{640} << 20), "parse stopped after its memory limit of 640 MiB");
}

TEST(Parser, ExtractKeepsPathLanguageAndKey) {
  PluginRegistry r = all_plugins();
  auto parsed = parse_source(r, "swift", "func f() {}\n");
  ASSERT_TRUE(parsed.has_value());
  StringSet registrars;
  ExtractContext ctx{&registrars, "swift", false};
  FileFacts f = find_plugin(r, "swift")->extract(ctx, 99, "a.swift", parsed->tree.get(), "func f() {}\n");
  EXPECT_EQ(f.path, "a.swift");
  EXPECT_EQ(f.language, "swift");
  EXPECT_EQ(f.file_key, 99u);
}

}  // namespace
}  // namespace vux
