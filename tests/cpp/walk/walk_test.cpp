#include "walk/walk.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "temp_tree.h"

namespace vux {
namespace {

using testing::TempTree;

WalkOptions options_for(std::vector<std::string> paths) {
  WalkOptions o;
  o.max_file_size = 26'214'400;
  o.paths = std::move(paths);
  return o;
}

// Paths below the tree's root, for readable expectations.
std::vector<std::string> rel_files(const TempTree& t, const WalkOutput& out) {
  std::vector<std::string> v;
  for (const auto& f : out.files) v.push_back(f.path.substr(t.root().size() + 1));
  return v;
}

struct Skip {
  std::string path;  // relative to the tree's root
  std::string reason;
  std::string text;
  friend bool operator==(const Skip&, const Skip&) = default;
};

std::ostream& operator<<(std::ostream& os, const Skip& s) {
  return os << "{" << s.path << ", " << s.reason << ", \"" << s.text << "\"}";
}

std::vector<Skip> rel_skips(const TempTree& t, const WalkOutput& out) {
  std::vector<Skip> v;
  for (const auto& s : out.skipped) {
    std::string p = s.path.rfind(t.root(), 0) == 0 ? s.path.substr(t.root().size() + 1) : s.path;
    v.push_back({p, std::string(to_text(s.reason.kind)), s.reason.text});
  }
  return v;
}

WalkOutput walk_ok(const WalkOptions& o) {
  auto out = walk_inputs(o);
  EXPECT_TRUE(out) << out.error().message();
  return out ? std::move(*out) : WalkOutput{};
}

using Files = std::vector<std::string>;
using Skips = std::vector<Skip>;

TEST(Walk, EntriesInByteOrderDepthFirst) {
  TempTree t;
  t.write("p/b.py");
  t.write("p/a/z.py");
  t.write("p/A.py");
  t.write("p/a.py");
  WalkOutput out = walk_ok(options_for({t.path("p")}));
  EXPECT_EQ(rel_files(t, out), (Files{"p/A.py", "p/a/z.py", "p/a.py", "p/b.py"}));
  EXPECT_TRUE(out.skipped.empty());

  // Paths keep the input as written; a trailing slash adds no second one.
  WalkOutput slash = walk_ok(options_for({t.path("p") + "/"}));
  ASSERT_EQ(slash.files.size(), 4u);
  EXPECT_EQ(slash.files[0].path, t.path("p/A.py"));
  WalkOutput dotted = walk_ok(options_for({t.path("p") + "/./a"}));
  ASSERT_EQ(dotted.files.size(), 1u);
  EXPECT_EQ(dotted.files[0].path, t.path("p") + "/./a/z.py");
}

TEST(Walk, InputsInTheOrderGiven) {
  TempTree t;
  t.write("x/1.py");
  t.write("y/2.py", "abc");
  std::string file = t.write("z.py");
  WalkOutput out = walk_ok(options_for({t.path("y"), t.path("x"), file, file}));
  EXPECT_EQ(rel_files(t, out), (Files{"y/2.py", "x/1.py", "z.py"}));
  EXPECT_EQ(out.files[0].size, 3u);
}

// Inputs that overlap are walked once by their real path: an input inside
// another whose walk reaches it is walked as part of the outer one, under
// the outer root and in its place; one the outer walk would pass over (a
// built-in directory name, an ignore rule on the way) is walked on its own,
// as it was named, and the outer walk leaves it out.
TEST(Walk, OverlappingInputsAreWalkedOnceByRealPath) {
  TempTree t;
  t.write("t/m.py");
  t.write("t/sub/n.py");
  t.write("t/bin/tool.py");
  t.write("t/ign/i.py");
  t.write("t/.ignore", "ign/\n");
  t.symlink(t.path("t/sub"), "t/link");
  t.write("u/w.py");
  auto at = [&](std::string_view rel) { return t.path(rel); };
  const Files plain = {"t/.ignore", "t/m.py", "t/sub/n.py"};
  const Skips builtin = {{"t/bin/tool.py", "builtin", "bin"}};
  struct Row {
    std::vector<std::string> inputs;
    Files files;
    Skips skips;
  };
  const Row rows[] = {
      {{at("t")}, plain, builtin},  // control
      {{at("t"), at("t/m.py")}, plain, builtin},
      {{at("t/m.py"), at("t")}, plain, builtin},
      {{at("t"), at("t") + "/."}, plain, builtin},
      {{at("t"), at("t")}, plain, builtin},
      {{at("t"), at("t/sub")}, plain, builtin},
      {{at("t/sub"), at("t")}, plain, builtin},
      {{at("t"), at("t/link")}, plain, builtin},  // the same folder through a link
      {{at("t"), at("t/sub") + "/../m.py"}, plain, builtin},
      {{at("t"), at("u")}, {"t/.ignore", "t/m.py", "t/sub/n.py", "u/w.py"}, builtin},  // control: no overlap
      {{at("t"), at("t/bin")}, {"t/.ignore", "t/m.py", "t/sub/n.py", "t/bin/tool.py"}, {}},
      {{at("t/bin"), at("t")}, {"t/bin/tool.py", "t/.ignore", "t/m.py", "t/sub/n.py"}, {}},
      {{at("t"), at("t/bin/tool.py")}, {"t/.ignore", "t/m.py", "t/sub/n.py", "t/bin/tool.py"}, {}},
      {{at("t"), at("t/bin"), at("t/bin/tool.py")}, {"t/.ignore", "t/m.py", "t/sub/n.py", "t/bin/tool.py"}, {}},
      {{at("t/bin"), at("t/bin/tool.py")}, {"t/bin/tool.py"}, {}},
      {{at("t"), at("t/ign")}, {"t/.ignore", "t/m.py", "t/sub/n.py", "t/ign/i.py"}, builtin},
      {{at("t"), at("t/ign/i.py")}, {"t/.ignore", "t/m.py", "t/sub/n.py", "t/ign/i.py"}, builtin},
  };
  for (const Row& row : rows) {
    std::string shown;
    for (const std::string& input : row.inputs) shown += input.substr(t.root().size()) + " ";
    WalkOutput out = walk_ok(options_for(row.inputs));
    EXPECT_EQ(rel_files(t, out), row.files) << shown;
    EXPECT_EQ(rel_skips(t, out), row.skips) << shown;
  }

  // The plan keeps the inputs that are walked, in the order given.
  auto plan = plan_walk(options_for({at("t/m.py"), at("t/bin"), at("t"), at("t/sub")}));
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(plan->paths(), (std::vector<std::string>{at("t/bin"), at("t")}));
}

// The sink sees each accepted file once, in walk order, with its size, and
// only accepted files: what a caller starts on early is what the walk returns.
TEST(Walk, SinkReceivesEveryAcceptedFileInWalkOrder) {
  TempTree t;
  t.write("x/b.py", "abcd");
  t.write("x/a.py");
  t.write("x/__pycache__/a.pyc");
  t.write("x/bin.dat", std::string("\0x", 2));
  std::string file = t.write("z.py", "zz");
  std::vector<WalkedFile> seen;
  auto out = walk_inputs(options_for({t.path("x"), file}), [&](const WalkedFile& f) { seen.push_back(f); });
  ASSERT_TRUE(out);
  ASSERT_EQ(seen.size(), out->files.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].path, out->files[i].path);
    EXPECT_EQ(seen[i].size, out->files[i].size);
  }
  EXPECT_EQ(rel_files(t, *out), (Files{"x/a.py", "x/b.py", "z.py"}));
  EXPECT_EQ(out->skipped.size(), 2u);
}

TEST(Walk, ARaisedStopFlagEndsTheWalkAtItsNextEntry) {
  TempTree t;
  for (int i = 0; i < 5; ++i) t.write("d/f" + std::to_string(i) + ".py", "x = 1\n");
  std::atomic<bool> stop{false};
  WalkOptions o = options_for({t.root()});
  o.stop = &stop;
  std::vector<std::string> seen;
  auto out = walk_inputs(o, [&](const WalkedFile& f) {
    seen.push_back(f.path);
    stop.store(true);
  });
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(out->files.size(), 1u);
}

TEST(Walk, BuiltinDirectoriesRejectEveryFileBelowThem) {
  TempTree t;
  t.write("p/node_modules/m/index.js");
  t.write("p/node_modules/m/.hidden");
  t.write("p/.git/config");
  t.write("p/build/node_modules/x.js");
  t.write("p/src/target/x.rs");
  t.write("p/build.py");   // only whole names count
  t.write("p/Build/x.py");  // and case matters
  t.write("p/tools/build");  // a file is not rejected for its own name
  WalkOutput out = walk_ok(options_for({t.path("p")}));
  EXPECT_EQ(rel_files(t, out), (Files{"p/Build/x.py", "p/build.py", "p/tools/build"}));
  EXPECT_EQ(rel_skips(t, out), (Skips{
                                   {"p/.git/config", "builtin", ".git"},
                                   {"p/build/node_modules/x.js", "builtin", "build"},
                                   {"p/node_modules/m/.hidden", "builtin", "node_modules"},
                                   {"p/node_modules/m/index.js", "builtin", "node_modules"},
                                   {"p/src/target/x.rs", "builtin", "target"},
                               }));
}

// A tree the caller names is analysed wherever it lies: only the directories
// below an input follow the built-in list, never the input or its ancestors.
TEST(Walk, BuiltinNamesInTheInputPathDoNotCount) {
  TempTree t;
  t.write("build/app/main.py");
  t.write("build/app/sub/util.py");
  t.write("build/app/node_modules/m/index.js");
  t.write("venv/lib/site-packages/flask/app.py");
  t.write("venv/lib/site-packages/flask/__pycache__/app.cpython-311.pyc");
  t.write("vendor/lib.go");
  t.write("target/bin/tool.sh");
  struct Case {
    std::string input;
    Files files;
    Skips skips;
  } cases[] = {
      {t.path("build/app"),
       {"build/app/main.py", "build/app/sub/util.py"},
       {{"build/app/node_modules/m/index.js", "builtin", "node_modules"}}},
      {t.path("build/app/"), {"build/app/main.py", "build/app/sub/util.py"}, {{"build/app/node_modules/m/index.js", "builtin", "node_modules"}}},
      {t.path("build/app/sub"), {"build/app/sub/util.py"}, {}},
      {t.path("venv/lib/site-packages/flask"),
       {"venv/lib/site-packages/flask/app.py"},
       {{"venv/lib/site-packages/flask/__pycache__/app.cpython-311.pyc", "builtin", "__pycache__"}}},
      // A file named as an input is taken whatever directories hold it.
      {t.path("vendor/lib.go"), {"vendor/lib.go"}, {}},
      {t.path("target/bin/tool.sh"), {"target/bin/tool.sh"}, {}},
      // The input's own name is an ancestor of what lies below it.
      {t.path("venv"), {}, {{"venv/lib/site-packages/flask/__pycache__/app.cpython-311.pyc", "builtin", "site-packages"}, {"venv/lib/site-packages/flask/app.py", "builtin", "site-packages"}}},
  };
  for (const Case& c : cases) {
    WalkOutput out = walk_ok(options_for({c.input}));
    EXPECT_EQ(rel_files(t, out), c.files) << c.input;
    EXPECT_EQ(rel_skips(t, out), c.skips) << c.input;
  }
}

TEST(Walk, BuiltinNamesBelowARelativeInput) {
  TempTree t;
  t.write("build/app/main.py");
  t.write("build/app/dist/bundle.py");
  char cwd[PATH_MAX];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(t.path("build/app").c_str()), 0);
  auto out = walk_inputs(options_for({"."}));
  ASSERT_EQ(::chdir(cwd), 0);
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_EQ(out->files.size(), 1u);
  EXPECT_EQ(out->files[0].path, "./main.py");
  ASSERT_EQ(out->skipped.size(), 1u);
  EXPECT_EQ(out->skipped[0].path, "./dist/bundle.py");
  EXPECT_EQ(out->skipped[0].reason.text, "dist");
}

TEST(IsBuiltinSkippedDir, Components) {
  struct Case {
    const char* path;
    const char* name;  // empty: none
  } cases[] = {
      {"/home/u/build/app", "build"}, {"node_modules", "node_modules"}, {"./.venv/x", ".venv"},
      {"a/../bin/x", "bin"},          {"a/site-packages/b/vendor", "site-packages"},
      {"a/b/c", ""},                  {"", ""},
      {"binary/x", ""},               {"/", ""},
  };
  for (const auto& c : cases) {
    auto got = is_builtin_skipped_dir(c.path);
    if (!*c.name) {
      EXPECT_FALSE(got) << c.path;
    } else {
      ASSERT_TRUE(got) << c.path;
      EXPECT_EQ(got->kind, SkipReason::Kind::Builtin);
      EXPECT_EQ(got->text, c.name) << c.path;
    }
  }
}

TEST(Walk, HiddenEntriesAreWalked) {
  TempTree t;
  t.write("p/.hidden/x.py");
  t.write("p/.config.py");
  WalkOutput out = walk_ok(options_for({t.path("p")}));
  EXPECT_EQ(rel_files(t, out), (Files{"p/.config.py", "p/.hidden/x.py"}));
}

TEST(Walk, GitignoreAppliesOnlyInsideARepository) {
  for (const char* marker : {"", ".git", ".jj"}) {
    TempTree t;
    t.write("p/.gitignore", "ignored.py\n");
    t.write("p/ignored.py");
    t.write("p/kept.py");
    if (*marker) t.mkdir(std::string("p/") + marker);
    WalkOutput out = walk_ok(options_for({t.path("p")}));
    Files want = *marker ? Files{"p/.gitignore", "p/kept.py"}
                         : Files{"p/.gitignore", "p/ignored.py", "p/kept.py"};
    EXPECT_EQ(rel_files(t, out), want) << marker;
    EXPECT_TRUE(out.skipped.empty()) << marker;  // an ignored file leaves no record
  }
}

TEST(Walk, IgnoreFilesOfTheInputsParentsCount) {
  TempTree t;
  t.mkdir("r/.git");
  t.write("r/.gitignore", "/p/gen.py\n");
  t.write("r/.ignore", "*.tmp.py\n");
  t.write("r/p/gen.py");
  t.write("r/p/x.tmp.py");
  t.write("r/p/sub/gen.py");  // "/p/gen.py" is anchored to r
  t.write("r/p/ok.py");
  WalkOutput out = walk_ok(options_for({t.path("r/p")}));
  EXPECT_EQ(rel_files(t, out), (Files{"r/p/ok.py", "r/p/sub/gen.py"}));
}

TEST(Walk, GitRulesStopAtTheNearestRepositoryRoot) {
  TempTree t;
  t.mkdir("outer/.git");
  t.write("outer/.gitignore", "*.py\n");
  t.write("outer/.ignore", "*.log\n");  // not a git rule: applies all the way down
  t.mkdir("outer/inner/.git");
  t.write("outer/inner/a.py");
  t.write("outer/inner/a.log");
  t.write("outer/b.py");
  WalkOutput out = walk_ok(options_for({t.path("outer")}));
  EXPECT_EQ(rel_files(t, out), (Files{"outer/.gitignore", "outer/.ignore", "outer/inner/a.py"}));
  // Also when the walk starts inside the inner repository.
  WalkOutput inner = walk_ok(options_for({t.path("outer/inner")}));
  EXPECT_EQ(rel_files(t, inner), (Files{"outer/inner/a.py"}));
}

TEST(Walk, PrecedenceOfIgnoreFiles) {
  TempTree t;
  t.mkdir("p/.git/info");
  t.write("p/.git/info/exclude", "excluded.py\nreincluded.py\n");
  t.write("p/.gitignore", "*.py\n!reincluded.py\n!keep_by_git.py\n");
  t.write("p/.ignore", "keep_by_git.py\n!by_ignore.py\n");
  t.write("p/.vuxignore", "!keep.py\n");
  for (const char* f : {"keep.py", "other.py", "excluded.py", "reincluded.py", "keep_by_git.py",
                        "by_ignore.py"})
    t.write(std::string("p/") + f);
  WalkOutput out = walk_ok(options_for({t.path("p")}));
  // ".vuxignore" over ".ignore" over ".gitignore" over the exclude file.
  EXPECT_EQ(rel_files(t, out), (Files{"p/.gitignore", "p/.ignore", "p/.vuxignore", "p/by_ignore.py",
                                      "p/keep.py", "p/reincluded.py"}));
  // Everything under ".git" is rejected as builtin.
  EXPECT_EQ(rel_skips(t, out), (Skips{{"p/.git/info/exclude", "builtin", ".git"}}));
}

TEST(Walk, NearestFileOfAKindDecides) {
  TempTree t;
  t.mkdir("p/.git");
  t.write("p/.gitignore", "*.log\nsub/deep/\n");
  t.write("p/sub/.gitignore", "!keep.log\n/local.txt\n");
  t.write("p/sub/keep.log");
  t.write("p/sub/other.log");
  t.write("p/sub/local.txt");
  t.write("p/sub/x/local.txt");  // anchored to p/sub
  t.write("p/sub/deep/x.py");
  t.write("p/.vuxignore", "!sub/deep/\n");
  t.write("p/a/.ignore", "*\n");  // a whole directory emptied by its own file
  t.write("p/a/x.py");
  WalkOutput out = walk_ok(options_for({t.path("p")}));
  EXPECT_EQ(rel_files(t, out), (Files{"p/.gitignore", "p/.vuxignore", "p/sub/.gitignore",
                                      "p/sub/deep/x.py", "p/sub/keep.log", "p/sub/x/local.txt"}));
}

TEST(Walk, IgnoredDirectoriesAreNotEntered) {
  TempTree t;
  t.write("p/.ignore", "skipme/\n");
  t.write("p/skipme/node_modules/x.js");
  t.write("p/skipme/a.py");
  t.write("p/k/skipme");  // a file of that name stays: the pattern is for directories
  WalkOutput out = walk_ok(options_for({t.path("p")}));
  EXPECT_EQ(rel_files(t, out), (Files{"p/.ignore", "p/k/skipme"}));
  EXPECT_TRUE(out.skipped.empty());
}

TEST(Walk, ExtraIgnoreFileIsRelativeToTheCurrentDirectoryAndWeakest) {
  TempTree t;
  t.write("extra.ignore", "/p/gen.py\n*.tmp.py\nkept.py\n[broken\n");
  t.write("p/gen.py");
  t.write("p/sub/gen.py");
  t.write("p/a.tmp.py");
  t.write("p/kept.py");
  t.write("p/.ignore", "!kept.py\n");
  char old[PATH_MAX];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(t.root().c_str()), 0);
  WalkOptions o = options_for({"p"});
  o.ignore_file = "extra.ignore";
  auto out = walk_inputs(o);
  WalkOptions missing = options_for({"p"});
  missing.ignore_file = "no-such.ignore";
  auto without = walk_inputs(missing);
  ASSERT_EQ(::chdir(old), 0);
  ASSERT_TRUE(out);
  Files got;
  for (const auto& f : out->files) got.push_back(f.path);
  EXPECT_EQ(got, (Files{"p/.ignore", "p/kept.py", "p/sub/gen.py"}));
  EXPECT_TRUE(out->skipped.empty());  // its malformed line is passed over silently
  // The caller named it: a missing one fails the walk instead of letting
  // through what it was meant to leave out.
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().message(), "reading ignore file no-such.ignore: No such file or directory");
}

// The extra ignore file's patterns are relative to the current directory:
// one that cannot be found (removed under the process) fails the walk as
// an unreadable file does, rather than letting through what it leaves out.
TEST(Walk, ExtraIgnoreFileWithoutACurrentDirectoryFailsTheWalk) {
  TempTree t;
  t.write("p/a.py");
  std::string rules = t.write("extra.ignore", "a.py\n");
  char old[PATH_MAX];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(t.mkdir("gone").c_str()), 0);
  ASSERT_EQ(::rmdir(t.path("gone").c_str()), 0);
  WalkOptions o = options_for({t.path("p")});
  o.ignore_file = rules;
  auto out = walk_inputs(o);
  WalkOptions control = options_for({t.path("p")});
  auto without = walk_inputs(control);
  ASSERT_EQ(::chdir(old), 0);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(),
            "reading ignore file " + rules + ": finding the current directory: No such file or directory");
  ASSERT_TRUE(without);  // control: the walk itself needs no current directory
  EXPECT_EQ(rel_files(t, *without), (Files{"p/a.py"}));
}

TEST(Walk, MalformedOrUnusableIgnoreFilesAreReportedOnce) {
  TempTree t;
  t.write("p/.ignore", "ok.py\n[abc\n");
  t.write("p/ok.py");
  t.write("p/x.py");
  t.write("elsewhere", "x.py\n");
  t.symlink(t.path("elsewhere"), "p/sub/.ignore");
  t.write("p/sub/x.py");
  // An input that the outer walk leaves out reads the same ignore files again.
  t.write("p/bin/y.py");
  WalkOutput out = walk_ok(options_for({t.path("p"), t.path("p/bin")}));
  EXPECT_EQ(rel_files(t, out), (Files{"p/.ignore", "p/sub/x.py", "p/x.py", "p/bin/y.py"}));
  // Ignore files are no source files: their problems are not skips.
  EXPECT_TRUE(out.skipped.empty());
  EXPECT_EQ(out.ignore_problems,
            (std::vector<std::string>{
                "malformed lines in ignore file " + t.path("p/.ignore") + ": line 2: unclosed character class",
                "reading ignore file " + t.path("p/sub/.ignore") + ": a symbolic link, which is not followed"}));
}

// Ignore files that are a pipe, a device or oversize are refused by type and
// size before anything is read: reported once, and the walk goes on.
TEST(Walk, IgnoreFilesThatAreNoRegularFileOrTooLargeAreRefused) {
  TempTree t;
  t.write("p/a.py");
  t.write("p/big/b.py");
  t.write("p/big/.gitignore");
  ASSERT_EQ(::truncate(t.path("p/big/.gitignore").c_str(), 26'214'401), 0);
  ASSERT_EQ(::mkfifo(t.path("p/.ignore").c_str(), 0644), 0);
  t.mkdir("p/.git");
  ASSERT_EQ(::mkfifo(t.path("p/big/.vuxignore").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(t.path("p/pipe.py").c_str(), 0644), 0);  // control: a source file that is a pipe
  WalkOutput out = walk_ok(options_for({t.path("p")}));
  EXPECT_EQ(rel_files(t, out), (Files{"p/a.py", "p/big/b.py"}));
  // Each named once, and none a source file, not even a large regular one.
  EXPECT_EQ(out.ignore_problems,
            (std::vector<std::string>{
                "reading ignore file " + t.path("p/.ignore") + ": not a regular file (a named pipe)",
                "reading ignore file " + t.path("p/big/.vuxignore") + ": not a regular file (a named pipe)",
                "reading ignore file " + t.path("p/big/.gitignore") + ": larger than 26214400 bytes"}));
  EXPECT_EQ(rel_skips(t, out), (Skips{{"p/pipe.py", "not-regular-file", "not a regular file (a named pipe)"}}));

  // The extra ignore file is held to the same rule, and as the caller named
  // it, a refusal fails the walk with the path and the cause.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {t.path("p/.ignore"), "not a regular file (a named pipe)"},
      {"/dev/zero", "not a regular file (a character device)"},
      {t.path("p"), "not a regular file (a directory)"},
      {t.path("p/big/.gitignore"), "larger than 26214400 bytes"},
  };
  for (const auto& [extra, cause] : refused) {
    WalkOptions o = options_for({t.path("p/big")});
    o.ignore_file = extra;
    auto walked = walk_inputs(o);
    ASSERT_FALSE(walked) << extra;
    EXPECT_EQ(walked.error().message(), "reading ignore file " + extra + ": " + cause);
  }
}

// An ignore file that cannot be used is named once as an ignore file, with
// its cause, in or out of a repository, and is never a source file: not
// counted, not skipped. Its usable namesake beside it is the control: a
// file of the tree as before, and its rules hold.
TEST(Walk, UnusableIgnoreFilesAreNamedOnceAndNeverSources) {
  struct Row {
    std::string name;
    std::string make;  // "large", "dir", "fifo"
    bool repo;
    std::string cause;
  };
  const Row rows[] = {
      {".gitignore", "large", false, "larger than 26214400 bytes"},
      {".gitignore", "large", true, "larger than 26214400 bytes"},
      {".gitignore", "dir", false, "not a regular file (a directory)"},
      {".gitignore", "dir", true, "not a regular file (a directory)"},
      {".gitignore", "fifo", false, "not a regular file (a named pipe)"},
      {".gitignore", "fifo", true, "not a regular file (a named pipe)"},
      {".ignore", "large", false, "larger than 26214400 bytes"},
      {".vuxignore", "dir", false, "not a regular file (a directory)"},
      {".ignore", "fifo", false, "not a regular file (a named pipe)"},
  };
  for (const Row& row : rows) {
    TempTree t;
    const std::string bad = "p/sub/" + row.name;
    t.write("p/a.py");
    t.write("p/left.py");
    t.write("p/.vuxignore", "left.py\n");  // control: a usable ignore file
    t.write("p/sub/b.py");
    if (row.repo) t.mkdir("p/.git");
    if (row.make == "large") {
      t.write(bad);
      ASSERT_EQ(::truncate(t.path(bad).c_str(), 100'000'000), 0);
    } else if (row.make == "dir") {
      t.write(bad + "/inside.py");  // a folder of the tree, whatever its name
    } else {
      ASSERT_EQ(::mkfifo(t.path(bad).c_str(), 0644), 0);
    }
    WalkOutput out = walk_ok(options_for({t.path("p")}));
    const std::string shown = bad + " " + row.make + (row.repo ? " in a repository" : "");
    Files files = {"p/.vuxignore", "p/a.py", "p/sub/b.py"};
    if (row.make == "dir") files.insert(files.begin() + 2, bad + "/inside.py");
    EXPECT_EQ(rel_files(t, out), files) << shown;
    EXPECT_TRUE(out.skipped.empty()) << shown;
    EXPECT_EQ(out.ignore_problems, (std::vector<std::string>{"reading ignore file " + t.path(bad) + ": " + row.cause}))
        << shown;
  }
}

TEST(Walk, WorktreeGitFilePointsToTheExcludeFile) {
  TempTree t;
  t.write("main/.git/info/exclude", "wt_excluded.py\n");
  t.write("main/.git/worktrees/w/commondir", "../..\n");
  t.write("w/.git", "gitdir: " + t.path("main/.git/worktrees/w") + "\n");
  t.write("w/wt_excluded.py");
  t.write("w/kept.py");
  WalkOutput out = walk_ok(options_for({t.path("w")}));
  EXPECT_EQ(rel_files(t, out), (Files{"w/.git", "w/kept.py"}));
}

TEST(Walk, SizeLimit) {
  TempTree t;
  for (auto [name, size] : {std::pair{"p/at_limit.txt", 26'214'400L}, {"p/over.txt", 26'214'401L}}) {
    // Text in the bytes the filter reads, a sparse tail after them.
    std::string path = t.write(name, std::string(8192, 'a'));
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
  }
  WalkOutput out = walk_ok(options_for({t.path("p")}));
  ASSERT_EQ(rel_files(t, out), (Files{"p/at_limit.txt"}));
  EXPECT_EQ(out.files[0].size, 26'214'400u);
  EXPECT_EQ(rel_skips(t, out), (Skips{{"p/over.txt", "too-large", ""}}));

  WalkOptions unlimited = options_for({t.path("p")});
  unlimited.max_file_size.reset();
  EXPECT_EQ(walk_ok(unlimited).files.size(), 2u);
}

TEST(Walk, BinaryMeansANulInTheFirst8192Bytes) {
  TempTree t;
  std::string early(9000, 'a');
  early[8000] = '\0';
  std::string late(9500, 'a');
  late[9000] = '\0';
  std::string first(10, 'a');
  first[0] = '\0';
  t.write("p/early.txt", early);
  t.write("p/late.txt", late);
  t.write("p/first.txt", first);
  t.write("p/empty.py");
  WalkOutput out = walk_ok(options_for({t.path("p")}));
  EXPECT_EQ(rel_files(t, out), (Files{"p/empty.py", "p/late.txt"}));
  EXPECT_EQ(out.files[0].size, 0u);
  EXPECT_EQ(rel_skips(t, out),
            (Skips{{"p/early.txt", "binary", "binary: NUL byte"}, {"p/first.txt", "binary", "binary: NUL byte"}}));
}

// Text in a wider encoding is told by its byte-order mark, NUL bytes or
// not; the marks of UTF-8 and a lone "\xFF" are no such mark.
TEST(Walk, BinaryNamesItsCause) {
  TempTree t;
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"\xFF\xFEh\0i\0"s, "UTF-16 text"},
      {"\xFE\xFF\0h\0i"s, "UTF-16 text"},
      {"\xFF\xFE\x42\x30"s, "UTF-16 text"},  // no NUL at all
      {"\xFF\xFE\0\0h\0\0\0"s, "UTF-32 text"},
      {"\0\0\xFE\xFF\0\0\0h"s, "UTF-32 text"},
      {"x = 1\0"s, "binary: NUL byte"},
      {"\xEF\xBB\xBFx = 1\n"s, ""},
      {"\xFFx = 1\n"s, ""},
  };
  for (const auto& [bytes, cause] : cases) {
    std::string path = t.write("f.cs", bytes);
    // Given directly as the only input, as below a directory.
    for (const std::string& input : {path, t.root()}) {
      WalkOutput out = walk_ok(options_for({input}));
      if (cause.empty()) {
        EXPECT_EQ(out.files.size(), 1u) << input;
        EXPECT_TRUE(out.skipped.empty()) << input;
      } else {
        EXPECT_EQ(rel_skips(t, out), (Skips{{"f.cs", "binary", cause}})) << input;
      }
    }
  }
}

TEST(Walk, MinifiedByNameAndByDensity) {
  TempTree t;
  std::string dense(8192, 'x');
  dense[100] = '\n';
  std::string four(8192, 'x'), five(8192, 'x');
  for (int i = 1; i <= 4; ++i) four[i * 1000] = '\n';
  for (int i = 1; i <= 5; ++i) five[i * 1000] = '\n';
  std::string nul_named = std::string(10, 'x') + '\0';
  t.write("p/app.min.js", nul_named);  // rejected by name before it is read
  t.write("p/style.min.css", "a{}");
  t.write("p/m.min.mjs", "x");
  t.write("p/app.js", dense);
  t.write("p/four.cjs", four);
  t.write("p/five.css", five);
  t.write("p/App.JS", dense);
  t.write("p/app.min.JS", dense);
  t.write("p/short.js", std::string(2000, 'x'));
  t.write("p/long.js", std::string(2001, 'x'));
  t.write("p/dense.py", dense);
  t.write("p/.min.js", dense);

  WalkOptions on = options_for({t.path("p")});
  on.skip_minified = true;
  WalkOutput out = walk_ok(on);
  EXPECT_EQ(rel_files(t, out),
            (Files{"p/App.JS", "p/app.min.JS", "p/dense.py", "p/five.css", "p/short.js"}));
  EXPECT_EQ(rel_skips(t, out), (Skips{
                                   {"p/.min.js", "minified", ""},
                                   {"p/app.js", "minified", ""},
                                   {"p/app.min.js", "minified", ""},
                                   {"p/four.cjs", "minified", ""},
                                   {"p/long.js", "minified", ""},
                                   {"p/m.min.mjs", "minified", ""},
                                   {"p/style.min.css", "minified", ""},
                               }));

  WalkOutput off = walk_ok(options_for({t.path("p")}));
  EXPECT_EQ(off.files.size(), 11u);
  EXPECT_EQ(rel_skips(t, off), (Skips{{"p/app.min.js", "binary", "binary: NUL byte"}}));
}

TEST(Walk, LinksAreNeitherFollowedNorRecorded) {
  TempTree t;
  t.write("outside/secret.py");
  t.write("p/a.py");
  t.symlink(t.path("p/a.py"), "p/link_to_file.py");
  t.symlink(t.path("outside"), "p/link_out");
  t.symlink(t.path("outside/secret.py"), "p/link_out.py");
  t.symlink(t.path("p"), "p/loop");
  t.symlink("/", "p/root");
  t.symlink(t.path("missing"), "p/dangling.py");
  WalkOutput out = walk_ok(options_for({t.path("p")}));
  EXPECT_EQ(rel_files(t, out), (Files{"p/a.py"}));
  EXPECT_TRUE(out.skipped.empty());
}

TEST(Walk, ARootThatIsALinkIsFollowed) {
  TempTree t;
  t.write("real/a.py");
  t.write("real/.ignore", "b.py\n");
  t.write("real/b.py");
  std::string link = t.symlink(t.path("real"), "via");
  WalkOutput out = walk_ok(options_for({link}));
  EXPECT_EQ(rel_files(t, out), (Files{"via/.ignore", "via/a.py"}));
  // A file input that is a link is taken as a file.
  std::string file_link = t.symlink(t.path("real/a.py"), "file_link.py");
  WalkOutput one = walk_ok(options_for({file_link}));
  EXPECT_EQ(rel_files(t, one), (Files{"file_link.py"}));
}

TEST(Walk, UnlistableDirectoryIsRecordedAndTheWalkGoesOn) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "running as root, which can list a directory without permissions; "
                    "UnlistableDeepDirectory covers the same path for every user";
  }
  TempTree t;
  t.write("p/a.py");
  t.write("p/locked/x.py");
  t.write("p/z.py");
  ASSERT_EQ(::chmod(t.path("p/locked").c_str(), 0), 0);
  auto out = walk_inputs(options_for({t.path("p")}));
  ::chmod(t.path("p/locked").c_str(), 0755);
  ASSERT_TRUE(out);
  EXPECT_EQ(rel_files(t, *out), (Files{"p/a.py", "p/z.py"}));
  auto skips = rel_skips(t, *out);
  ASSERT_EQ(skips.size(), 1u);
  EXPECT_EQ(skips[0].path, "p/locked");
  EXPECT_EQ(skips[0].reason, "parse-error");
  EXPECT_NE(skips[0].text.find("Permission denied"), std::string::npos);
}

TEST(Walk, UnlistableDeepDirectory) {
  // A directory whose path is longer than the system allows cannot be
  // opened, not even by root.
  TempTree t;
  t.write("p/a.py");
  t.write("p/z.py");
  std::string rel = "p/deep";
  std::string name(200, 'd');
  while (t.path(rel).size() < PATH_MAX + 100) rel += "/" + name;
  // Each level is made and later removed relative to its parent, so the
  // long path itself is never needed.
  size_t levels = (rel.size() - std::string("p/deep").size()) / (name.size() + 1);
  std::vector<int> fds;
  fds.push_back(::open(t.path("p").c_str(), O_DIRECTORY | O_RDONLY));
  ASSERT_GE(fds.back(), 0);
  ASSERT_EQ(::mkdirat(fds.back(), "deep", 0755), 0);
  fds.push_back(::openat(fds.back(), "deep", O_DIRECTORY | O_RDONLY));
  for (size_t i = 0; i < levels; ++i) {
    ASSERT_GE(fds.back(), 0);
    ASSERT_EQ(::mkdirat(fds.back(), name.c_str(), 0755), 0);
    fds.push_back(::openat(fds.back(), name.c_str(), O_DIRECTORY | O_RDONLY));
  }
  ASSERT_GE(fds.back(), 0);
  auto remove_chain = [&] {
    for (size_t i = fds.size() - 1; i > 0; --i) {
      ::close(fds[i]);
      ::unlinkat(fds[i - 1], i == 1 ? "deep" : name.c_str(), AT_REMOVEDIR);
    }
    ::close(fds[0]);
  };

  WalkOutput out = walk_ok(options_for({t.path("p")}));
  remove_chain();
  EXPECT_EQ(rel_files(t, out), (Files{"p/a.py", "p/z.py"}));
  ASSERT_EQ(out.skipped.size(), 1u);
  EXPECT_EQ(out.skipped[0].reason.kind, SkipReason::Kind::ParseError);
  EXPECT_GE(out.skipped[0].path.size(), static_cast<size_t>(PATH_MAX));
  EXPECT_NE(out.skipped[0].reason.text.find("listing directory"), std::string::npos);
}

// A pipe, socket or device named as an input is named as it is in a tree,
// without being opened, and the other inputs are walked.
TEST(Walk, AnInputThatIsNoRegularFileIsNamedWithItsKind) {
  TempTree t;
  t.write("a.py");
  ASSERT_EQ(::mkfifo(t.path("fifo.py").c_str(), 0644), 0);
  t.symlink("/dev/null", "null.py");
  WalkOutput out = walk_ok(options_for({t.path("fifo.py"), t.path("null.py"), t.path("a.py")}));
  EXPECT_EQ(rel_files(t, out), (Files{"a.py"}));
  EXPECT_EQ(rel_skips(t, out), (Skips{{"fifo.py", "not-regular-file", "not a regular file (a named pipe)"},
                                      {"null.py", "not-regular-file", "not a regular file (a character device)"}}));
}

TEST(Walk, FatalErrors) {
  TempTree t;
  auto missing = walk_inputs(options_for({t.path("x"), t.path("nope")}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "canonicalizing input path " + t.path("x") + ": No such file or directory");

}

// Another process at work in the tree: files that vanish, become
// directories or cannot be read between their listing and their reading
// are recorded with the reason, and the walk goes on.
TEST(Walk, FilesThatChangeDuringTheWalkCostOnlyThemselves) {
  TempTree t;
  for (const char* name : {"p/a.py", "p/b.py", "p/c.py", "p/d.py"}) t.write(name, "x = 1\n");
  bool changed = false;
  auto out = walk_inputs(options_for({t.path("p")}), [&](const WalkedFile&) {
    if (changed) return;
    changed = true;
    ASSERT_EQ(::unlink(t.path("p/b.py").c_str()), 0);
    ASSERT_EQ(::unlink(t.path("p/c.py").c_str()), 0);
    ASSERT_EQ(::mkdir(t.path("p/c.py").c_str(), 0755), 0);
  });
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(rel_files(t, *out), (Files{"p/a.py", "p/d.py"}));
  ASSERT_EQ(out->skipped.size(), 2u);
  for (const auto& s : out->skipped) EXPECT_EQ(s.reason.kind, SkipReason::Kind::ParseError);
  EXPECT_EQ(out->skipped[0].reason.text, "stat " + t.path("p/b.py") + ": No such file or directory");
  EXPECT_EQ(out->skipped[1].reason.text, "read " + t.path("p/c.py") + ": Is a directory");
}

// While it lives, this thread reads as a user does: root's thread gives up
// the two capabilities that let it read any file (capabilities belong to a
// thread, and the walk runs on its caller's).
class ReadingAsAUser {
 public:
  ReadingAsAUser() {
    if (::geteuid() != 0) return;
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~ReadingAsAUser() {
    if (dropped_) ::syscall(SYS_capset, &header_, saved_);
  }
  bool holds() const { return ::geteuid() != 0 || dropped_; }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool dropped_ = false;
};

// An ignore file is no source file: one that cannot be read is named once,
// whether the walk needed its rules (a .vuxignore, a .gitignore in a
// repository) or not (a .gitignore elsewhere), and is not skipped as a
// source; a source that cannot be read is.
TEST(Walk, AnUnreadableFileIsSkippedWithItsCauseAndAnUnreadableIgnoreFileIsNamedOnce) {
  TempTree t;
  t.write("q/x.py", "x");  // what the .vuxignore would leave out
  t.write("q/repo/r.py", "x");
  t.mkdir("q/repo/.git");
  const std::string locked[] = {t.write("q/.vuxignore", "x.py\n"), t.write("q/repo/.gitignore", "*.py\n"),
                                t.write("q/plain/.gitignore", "*.py\n"), t.write("q/locked.py", "x")};
  for (const std::string& path : locked) ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  ReadingAsAUser as_a_user;
  if (!as_a_user.holds()) GTEST_SKIP() << "running as root, which cannot give up reading any file here";
  // An input that the outer walk leaves out reads the same ignore files again.
  t.write("q/repo/bin/b.py", "x");
  auto q = walk_inputs(options_for({t.path("q"), t.path("q/repo/bin")}));
  ASSERT_TRUE(q) << q.error().message();
  EXPECT_EQ(rel_files(t, *q), (Files{"q/repo/r.py", "q/x.py", "q/repo/bin/b.py"}));
  EXPECT_EQ(rel_skips(t, *q), (Skips{{"q/locked.py", "parse-error", "open " + locked[3] + ": Permission denied"}}));
  EXPECT_EQ(q->ignore_problems, (std::vector<std::string>{
                                    "reading ignore file " + locked[0] + ": Permission denied",
                                    "reading ignore file " + locked[2] + ": Permission denied",
                                    "reading ignore file " + locked[1] + ": Permission denied",
                                }));
}

// Ten thousand "**/x{k}/**" lines in a repository's ".gitignore" and in its
// ".vuxignore", or ten thousand "*_x{k}.py" lines: each path is tested
// against the few patterns whose literal text it holds, not against every
// line, which the walker counts.
TEST(Walk, LongIgnoreFilesCostLittlePerPath) {
  TempTree t;
  std::string globstar, star;
  for (int k = 0; k < 10'000; ++k) {
    globstar += "**/x" + std::to_string(k) + "/**\n";
    star += "*_x" + std::to_string(k) + ".py\n";
  }
  for (const char* tree : {"plain", "globstar", "star"}) {
    const std::string root = tree;
    for (int d = 0; d < 50; ++d)
      for (int f = 0; f < 20; ++f) t.write(root + "/d" + std::to_string(d) + "/f" + std::to_string(f) + ".py");
    for (const char* extra : {"x7/gone.py", "y/x12/gone.py", "x10000/kept.py", "d0/gone_x7.py",
                              "d0/gone_x9999.py", "d0/kept_x10000.py"})
      t.write(root + "/" + extra);
  }
  t.mkdir("globstar/.git");
  t.write("globstar/.gitignore", globstar);
  t.write("globstar/.vuxignore", globstar);
  t.write("star/.vuxignore", star);

  // The files below d0 that the rules decide, and the patterns tried.
  auto walk = [&](const char* tree, std::vector<std::string>& files) {
    const uint64_t before = ignore_patterns_tried();
    WalkOutput out = walk_ok(options_for({t.path(tree)}));
    for (const WalkedFile& f : out.files)
      if (f.path.find("/d0/") == std::string::npos || f.path.find("_x") != std::string::npos)
        files.push_back(f.path.substr(t.path(tree).size() + 1));
    return ignore_patterns_tried() - before;
  };
  std::vector<std::string> plain_files, globstar_files, star_files;
  const uint64_t plain = walk("plain", plain_files);
  const uint64_t with_globstar = walk("globstar", globstar_files);
  const uint64_t with_star = walk("star", star_files);
  // The rules act (the directory's listing, less the base files of d0..d49).
  EXPECT_EQ(plain_files.size(), 1006u - 20u);
  EXPECT_EQ(std::count(globstar_files.begin(), globstar_files.end(), "x7/gone.py"), 0);
  EXPECT_EQ(std::count(globstar_files.begin(), globstar_files.end(), "y/x12/gone.py"), 0);
  EXPECT_EQ(std::count(globstar_files.begin(), globstar_files.end(), "x10000/kept.py"), 1);
  EXPECT_EQ(globstar_files.size(), 1006u - 20u - 2u + 2u);
  EXPECT_EQ((std::vector<std::string>(star_files.begin(), star_files.begin() + 2)),
            (std::vector<std::string>{".vuxignore", "d0/kept_x10000.py"}));
  EXPECT_EQ(star_files.size(), 1006u - 20u - 2u + 1u);
  // About 1,060 entries are decided; a pass over the lines would try ten
  // million patterns.
  EXPECT_LT(plain, 10'000u);
  EXPECT_GT(with_globstar, 0u);  // the counter counts
  EXPECT_LT(with_globstar, 10'000u) << with_globstar << " patterns tried";
  EXPECT_LT(with_star, 10'000u) << with_star << " patterns tried";
}

TEST(Walk, ManyFilesAndIgnoreFiles) {
  // Every directory has its own ignore file and the root a long one; each
  // file is decided against a chain of them.
  TempTree t;
  std::string root_rules = "*.log\n";
  for (int i = 0; i < 500; ++i) root_rules += "gen_" + std::to_string(i) + "_*.py\n";
  t.write("p/.ignore", root_rules);
  for (int d = 0; d < 40; ++d) {
    std::string dir = "p/d" + std::to_string(d);
    t.write(dir + "/.ignore", "!keep.log\nskip_*.py\n");
    for (int f = 0; f < 50; ++f) t.write(dir + "/f" + std::to_string(f) + ".py");
    t.write(dir + "/keep.log");
    t.write(dir + "/x.log");
    t.write(dir + "/skip_1.py");
    t.write(dir + "/gen_7_x.py");
  }
  WalkOutput out = walk_ok(options_for({t.path("p")}));
  EXPECT_EQ(out.files.size(), 1u + 40u * 52u);  // root .ignore, per dir: .ignore, 50 files, keep.log
  EXPECT_TRUE(out.skipped.empty());
}

}  // namespace
}  // namespace vux
