#include "core/file_read.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "../walk/temp_tree.h"

namespace vux {
namespace {

using testing::TempTree;

std::string failure(const std::string& name, uint64_t limit, ReadFileOptions options = {}) {
  Expected<std::string> text = read_named_file(name, limit, options);
  if (text) return "read " + std::to_string(text->size()) + " bytes";
  return text.error().message();
}

std::string sparse_file(const TempTree& t, std::string_view rel, off_t size) {
  std::string p = t.write(rel);
  if (::truncate(p.c_str(), size) != 0) ADD_FAILURE() << "truncate " << p;
  return p;
}

// Each of these once hung the run or grew until it was killed, or failed
// only after reading: the type and size now decide before any byte is read.
TEST(ReadNamedFile, OnlyRegularFilesWithinTheLimit) {
  TempTree t;
  std::string fifo = t.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  t.write("ok.toml", "roots = []\n");
  t.symlink(t.path("ok.toml"), "link.toml");
  t.mkdir("dir");
  sparse_file(t, "huge", off_t{kMaxNamedFileSize} + 1);
  sparse_file(t, "edge", off_t{kMaxNamedFileSize});

  struct Case {
    std::string name;
    std::string result;
  } cases[] = {
      {fifo, "not a regular file (a named pipe)"},
      {"/dev/zero", "not a regular file (a character device)"},
      {"/dev/null", "not a regular file (a character device)"},
      {t.path("dir"), "not a regular file (a directory)"},
      {t.path("huge"), "larger than 26214400 bytes"},
      {t.path("edge"), "read 26214400 bytes"},
      {t.path("link.toml"), "read 11 bytes"},
      {t.path("missing"), "No such file or directory"},
      {t.path("ok.toml/x"), "Not a directory"},
      {std::string("a\0b", 3), "file name contained an unexpected NUL byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.name, kMaxNamedFileSize), c.result) << c.name;
}

// The size an open file reports is no promise: a file that says it is small
// and delivers more (as /proc files do, reporting 0) stops at the limit.
TEST(ReadNamedFile, TheReadItselfStopsAtTheLimit) {
  struct stat st;
  ASSERT_EQ(::stat("/proc/self/status", &st), 0);
  ASSERT_EQ(st.st_size, 0);
  EXPECT_EQ(failure("/proc/self/status", 64), "larger than 64 bytes");
  Expected<std::string> whole = read_named_file("/proc/self/status", 1 << 20);
  ASSERT_TRUE(whole);
  EXPECT_NE(whole->find("Name:"), std::string::npos);
}

// A saved graph is read whatever its size when it is a regular file; what
// reports no size keeps the limit, and the other kinds are still refused.
TEST(ReadNamedFile, WholeRegularFilePassesTheLimitOnlyForRegularFiles) {
  TempTree t;
  t.write("big.json", std::string(1000, 'x'));
  t.mkdir("dir");
  ReadFileOptions whole;
  whole.whole_regular_file = true;
  EXPECT_EQ(failure(t.path("big.json"), 10), "larger than 10 bytes");
  EXPECT_EQ(failure(t.path("big.json"), 10, whole), "read 1000 bytes");
  EXPECT_EQ(failure("/proc/self/status", 64, whole), "larger than 64 bytes");
  EXPECT_EQ(failure(t.path("dir"), 10, whole), "not a regular file (a directory)");
  EXPECT_EQ(failure("/dev/zero", 10, whole), "not a regular file (a character device)");
}

// Ignore files inside a tree are opened relative to their directory and a
// link there is not followed; a missing one is told apart by its errno.
TEST(ReadNamedFile, RelativeToADirectoryWithoutFollowingLinks) {
  TempTree t;
  t.write("d/.ignore", "*.tmp\n");
  t.symlink(t.path("d/.ignore"), "d/.gitignore");
  int dir = ::open(t.path("d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  const ReadFileOptions here{dir, /*follow_link=*/false};
  EXPECT_EQ(failure(".ignore", 100, here), "read 6 bytes");
  EXPECT_EQ(failure(".gitignore", 100, here), "a symbolic link, which is not followed");
  int err = 0;
  Expected<std::string> missing = read_named_file(".vuxignore", 100, here, &err);
  EXPECT_FALSE(missing);
  EXPECT_EQ(err, ENOENT);
  err = -1;
  Expected<std::string> refused = read_named_file(".", 100, here, &err);
  EXPECT_FALSE(refused);
  EXPECT_EQ(err, 0) << "a refusal for type or size carries no system error";
  ::close(dir);
}

}  // namespace
}  // namespace vux
