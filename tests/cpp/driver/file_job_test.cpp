#include "driver/file_job.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "../eventually.h"
#include "../walk/temp_tree.h"
#include "lang/parser.h"

namespace vux {
namespace {

struct Job {
  PluginRegistry registry = all_plugins();
  std::vector<std::string> no_filter;
  StringSet registrars;
  ExtractContext context{&registrars, {}, false};
  std::atomic<bool> cancel{false};
  FileJobInputs inputs() {
    FileJobInputs in{&registry, &no_filter, &context, &cancel};
    return in;
  }
};

const SkipReason* skip_of(const FileOutcome& o) {
  const auto* s = std::get_if<SkippedOutcome>(&o);
  return s ? &s->reason : nullptr;
}

TEST(FileJob, AParsePastItsTimeLimitIsAParseErrorNamingTheLimit) {
  testing::TempTree tree;
  // Its recovery runs for half a minute and more; the limit is a
  // sixty-fourth of a file's own, about 15 ms of the thread's CPU time. Only
  // a limit that stops the parse midway gives this reason: a parse that ran
  // to its end would come back with its tree.
  std::string hostile = "[-X<5,&H/1)w(0e:9F";
  std::string path = tree.write("t.ts", hostile);
  Job job;
  FileJobInputs in = job.inputs();
  in.parse_time_scale = 1.0 / 64;
  uint64_t limit = parse_time_limit_ms(hostile.size()) / 64;

  FileOutcome out = analyze_file(path, hostile.size(), in);
  const SkipReason* reason = skip_of(out);
  ASSERT_NE(reason, nullptr);
  EXPECT_EQ(reason->kind, SkipReason::Kind::ParseError);
  EXPECT_EQ(reason->text, "parse stopped after its time limit of " + std::to_string(limit) + " ms");
  EXPECT_EQ(std::get<SkippedOutcome>(out).path, path);

  // The next file on the same thread is analysed as usual.
  std::string good = tree.write("ok.ts", "function f() { g(); }\n");
  FileOutcome next = analyze_file(good, 22, job.inputs());
  const auto* file = std::get_if<AnalyzedFile>(&next);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->parse_status, "ok");
  ASSERT_TRUE(file->facts.has_value());
}

// A file of many calls has its call list sized ahead of the walk; what the
// walk did not use must not stay held through resolution. The parentheses of
// the definitions and of the calls with arguments are counted but not calls.
TEST(FileJob, ACallListSizedAheadIsTrimmedToItsCalls) {
  testing::TempTree tree;
  std::string source;
  constexpr size_t kCalls = 70000;
  for (size_t i = 0; i < kCalls; ++i) source += i % 2 ? "f()\n" : "def g(a=(1)): pass\n";
  std::string path = tree.write("many.py", source);
  Job job;
  FileOutcome out = analyze_file(path, source.size(), job.inputs());
  const auto* file = std::get_if<AnalyzedFile>(&out);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->facts.has_value());
  const std::vector<CallSite>& calls = file->facts->calls;
  EXPECT_EQ(calls.size(), kCalls / 2);
  EXPECT_EQ(calls.back().name, "f");
  EXPECT_LE(calls.capacity(), calls.size() + calls.size() / 4 + 64);
}

// The CPU time `thread` has used.
uint64_t cpu_ns_of(std::thread& thread) {
  clockid_t clock{};
  timespec ts{};
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &ts) != 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

// A cancellation stops the parse whether it was raised before the job or
// while the parse runs. The time limit is a thousand times a file's own, and
// each file parses on for seconds when nothing stops it (the TypeScript one
// for half a minute and more): only the cancellation gives this reason.
TEST(FileJob, ACancelledAnalysisStopsTheParse) {
  struct Case {
    const char* name;
    std::string text;
    bool while_parsing;
  } cases[] = {
      {"t.fs", std::string(50000, '('), false},
      {"t.ts", "[-X<5,&H/1)w(0e:9F", true},
  };
  for (const Case& c : cases) {
    testing::TempTree tree;
    std::string path = tree.write(c.name, c.text);
    Job job;
    FileJobInputs in = job.inputs();
    in.parse_time_scale = 1000;
    if (!c.while_parsing) job.cancel.store(true);
    FileOutcome out;
    std::atomic<bool> done{false};
    std::thread parse([&] {
      out = analyze_file(path, c.text.size(), in);
      done = true;
    });
    if (c.while_parsing) {
      // A tenth of a second of the thread's CPU time: far past reading an
      // 18-byte file, so the parse is under way. The way out of a parse
      // that stalls without using the CPU is the helper's ten seconds.
      EXPECT_TRUE(testing::eventually([&] { return done || cpu_ns_of(parse) >= 100'000'000; }))
          << c.name << ": hang guard: the parse neither ended nor used the CPU";
      EXPECT_FALSE(done) << c.name << ": the parse ended before it was cancelled";
      job.cancel.store(true);
    }
    parse.join();
    const SkipReason* reason = skip_of(out);
    ASSERT_NE(reason, nullptr) << c.name;
    EXPECT_EQ(reason->kind, SkipReason::Kind::ParseError) << c.name;
    EXPECT_EQ(reason->text, "analysis cancelled") << c.name;
  }
}

// A file that the walk accepted may be something else by the time its job
// reads it, or be gone: none of these may block the job or grow without
// bound, and each is named with its cause.
TEST(FileJob, AFileSwappedOrGoneAfterTheWalkIsNamedWithItsCause) {
  testing::TempTree tree;
  std::string fifo = tree.write("pipe.py", "");
  ASSERT_EQ(::unlink(fifo.c_str()), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string zero = tree.write("zero.py", "");
  ASSERT_EQ(::unlink(zero.c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  std::string big = tree.write("big.py", "");
  ASSERT_EQ(::truncate(big.c_str(), 26'214'401), 0);
  std::string gone = tree.write("gone.py", "x = 1\n");
  ASSERT_EQ(::unlink(gone.c_str()), 0);
  std::string dir = tree.mkdir("dir.py");

  const std::pair<std::string, std::string> cases[] = {
      {fifo, "reading " + fifo + ": not a regular file (a named pipe)"},
      {zero, "reading " + zero + ": not a regular file (a character device)"},
      {big, "reading " + big + ": larger than 26214400 bytes"},
      {gone, "opening " + gone + ": No such file or directory"},
      {dir, "reading " + dir + ": not a regular file (a directory)"},
  };
  // A job that opened the pipe would wait for a writer forever; the way out
  // opens its other end after a minute, and the test then fails.
  std::mutex mu;
  std::condition_variable cv;
  bool finished = false;
  std::atomic<bool> rescued{false};
  std::thread guard([&] {
    std::unique_lock lock(mu);
    if (cv.wait_for(lock, std::chrono::seconds(60), [&] { return finished; })) return;
    // Succeeds only while a reader waits on the pipe.
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      rescued = true;
      ::close(fd);
    }
  });
  Job job;
  for (const auto& [path, cause] : cases) {
    FileOutcome out = analyze_file(path, 10, job.inputs());
    const SkipReason* reason = skip_of(out);
    if (reason == nullptr) {
      ADD_FAILURE() << path << " was analysed";  // not ASSERT: the guard is joined below
      continue;
    }
    EXPECT_EQ(reason->kind, SkipReason::Kind::ParseError) << path;
    EXPECT_EQ(reason->text, cause);
  }
  {
    std::lock_guard lock(mu);
    finished = true;
  }
  cv.notify_one();
  guard.join();
  EXPECT_FALSE(rescued) << "hang guard: the job waited a minute for a writer to the named pipe";
}

// Whether a binary file is one the run meant to analyse: by its name's
// language and the language filter, never by reading it.
TEST(FileJob, MeantToAnalyzeGoesByTheNamesLanguageAndTheFilter) {
  const PluginRegistry registry = all_plugins();
  const std::vector<std::string> none, only_python = {"python"};
  struct Row {
    const char* path;
    const std::vector<std::string>* filter;
    bool want;
  };
  const Row rows[] = {
      {"/no/such/dir/m.py", &none, true},
      {"/no/such/dir/App.cs", &none, true},
      {"/no/such/dir/App.cs", &only_python, false},
      {"/no/such/dir/m.py", &only_python, true},
      {"/no/such/dir/logo.png", &none, false},
      {"/no/such/dir/notes", &none, false},
  };
  for (const Row& row : rows) EXPECT_EQ(meant_to_analyze(row.path, registry, *row.filter), row.want) << row.path;
}

// What a file's outcome shows of its analysis, to compare two of them.
std::string outcome_summary(const FileOutcome& o) {
  if (const SkipReason* reason = skip_of(o)) return "skipped: " + reason->text;
  const auto& file = std::get<AnalyzedFile>(o);
  return file.parse_status + " " + file.blake3 + " " + std::to_string(file.facts ? file.facts->calls.size() : 0);
}

// Two parses whose starts fit in the budget together but whose real use
// does not: the one that cannot grow beside the other stops, gives its share
// back, and parses again once its whole limit is free, with the outcome it
// has alone, whether that is a tree or its memory limit. The other parse is
// a share held by the test, so that the refusal does not hang on timing.
TEST(FileJob, AParseThatCannotGrowBesideAnotherStartsOverAndEndsAsAlone) {
  constexpr uint64_t kBudget = uint64_t{512} << 20;
  std::string calls;
  for (int i = 0; i < 300'000; ++i) calls += "f();\n";
  struct Case {
    const char* name;
    std::string text;
    std::string expected_prefix;
  } cases[] = {
      {"calls.c", "void g(void) {\n" + calls + "}\n", "ok "},
      {"b.json", R"({"openapi": "3.0.0", "x": )" + std::string(3'000'000, '{'),
       "skipped: " + parse_memory_limit_detail(kBudget) + ", the run's memory budget (its own limit would be " +
           std::to_string((parse_memory_limit_bytes(3'000'026) >> 20)) + " MiB)"},
  };
  for (const Case& c : cases) {
    testing::TempTree tree;
    std::string path = tree.write(c.name, c.text);
    Job job;
    FileJobInputs in = job.inputs();
    in.memory_cap_bytes = kBudget;
    const std::string alone = outcome_summary(analyze_file(path, c.text.size(), in));
    EXPECT_EQ(alone.rfind(c.expected_prefix, 0), 0u) << c.name << ": " << alone;

    MemoryGate gate(kBudget);
    const uint64_t estimate = file_parse_memory_estimate(c.text.size(), kBudget);
    ASSERT_LT(estimate, kBudget) << c.name;
    GateShare other(gate);
    ASSERT_TRUE(other.enter(kBudget - estimate, nullptr));
    std::string shared;
    std::atomic<bool> done{false};
    std::thread parse([&] {
      GateShare share(gate);
      if (share.enter(estimate, nullptr))
        shared = outcome_summary(analyze_file(path, c.text.size(), in, nullptr, &share));
      done = true;
    });
    // The parse was refused more and now waits for its whole limit.
    while (gate.waiting() == 0 && !done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(done) << c.name;
    EXPECT_EQ(gate.refusals(), 1u) << c.name;
    other.release();
    parse.join();
    EXPECT_EQ(shared, alone) << c.name;
    EXPECT_LE(gate.peak(), kBudget) << c.name;
  }
}

// Files that need more memory than the process can get, each in a child
// under an address-space limit: the file fails with what ran short (or, where
// the run's budget stopped its parse, is too large for memory), and the next
// file is analysed. Returns the child's exit code.
int analyze_under_a_cap(const std::string& name, const std::string& text, uint64_t cap) {
  testing::TempTree tree;
  std::string big = tree.write(name, text);
  std::string good = tree.write("ok.py", "def f():\n    g()\n");
  Job job;
  FileJobInputs in = job.inputs();
  in.memory_cap_bytes = cap;
  (void)analyze_file(good, 20, in);  // parsers and tables made before the cap
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  rlimit rl{};
  getrlimit(RLIMIT_AS, &rl);
  rl.rlim_cur = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) + (uint64_t{256} << 20);
  if (setrlimit(RLIMIT_AS, &rl) != 0) return 2;
  FileOutcome out = analyze_file(big, text.size(), in);
  const SkipReason* reason = skip_of(out);
  if (reason == nullptr) return 3;
  if (reason->kind == SkipReason::Kind::TooLargeForMemory) {
    // The run's budget stopped the parse short of its own limit: that is
    // the file's size for this budget, the same beside any other parse.
    if (cap == 0 || reason->text != file_parse_memory_limit_detail(text.size(), cap)) return 4;
    if (std::get<SkippedOutcome>(out).for_memory) return 6;
  } else {
    if (reason->kind != SkipReason::Kind::ParseError) return 3;
    if (reason->text != kOutOfMemoryParsing && reason->text != kOutOfMemoryExtracting) return 4;
    // The process's memory decided it, not the file: the run may not pass
    // it as skipped, and tries it again.
    if (!std::get<SkippedOutcome>(out).for_memory) return 6;
  }
  const auto* fine = std::get_if<AnalyzedFile>(&(out = analyze_file(good, 20, in)));
  if (fine == nullptr || !fine->facts || fine->facts->callables.size() != 1) return 5;
  return 0;
}

TEST(FileJobDeathTest, AFileTheProcessCannotHoldFailsAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string bomb = R"({"openapi": "3.0.0", "x": )" + std::string(3'000'000, '{');
  // Without a cap of the run's the limits are far past the process's room;
  // with one, the cap stops the parse first.
  EXPECT_EXIT(std::_Exit(analyze_under_a_cap("b.json", bomb, 0)), ::testing::ExitedWithCode(0), "") << "bomb";
  EXPECT_EXIT(std::_Exit(analyze_under_a_cap("b.json", bomb, uint64_t{128} << 20)), ::testing::ExitedWithCode(0), "")
      << "bomb with a cap";
}

}  // namespace
}  // namespace vux
