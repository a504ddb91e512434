#include "core/file_replace.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../walk/temp_tree.h"

namespace vux {
namespace {

using testing::TempTree;

std::string contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") out.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void put(FileReplacement& f, std::string_view text) { ASSERT_EQ(f.write(text), 0); }

TEST(FileReplacement, TheTargetChangesOnlyOnCommit) {
  TempTree t;
  const std::string target = t.write("out/g.json", "earlier");
  {
    FileReplacement f;
    ASSERT_EQ(f.open(target), 0);
    EXPECT_EQ(f.way(), FileReplacement::Way::Replace);
    put(f, "half of a new");
    EXPECT_EQ(contents(target), "earlier");  // nothing reaches the target while it is written
    // Abandoned (here by the destructor): the target stays, the temporary file goes.
  }
  EXPECT_EQ(contents(target), "earlier");
  EXPECT_EQ(entries(t.path("out")), std::vector<std::string>{"g.json"});

  FileReplacement f;
  ASSERT_EQ(f.open(target), 0);
  put(f, "new");
  ASSERT_EQ(f.commit(), 0);
  EXPECT_EQ(contents(target), "new");
  EXPECT_EQ(entries(t.path("out")), std::vector<std::string>{"g.json"});
}

TEST(FileReplacement, KeepsTheModeAndFollowsALink) {
  TempTree t;
  const std::string real = t.write("real", "earlier");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  const std::string link = t.path("link");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  FileReplacement f;
  ASSERT_EQ(f.open(link), 0);
  put(f, "new");
  ASSERT_EQ(f.commit(), 0);
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(contents(real), "new");
}

TEST(FileReplacement, WhatCannotBeReplacedIsWrittenInPlaceOrRefused) {
  TempTree t;
  // A device: renaming over it would put a regular file in its place.
  FileReplacement device;
  ASSERT_EQ(device.open("/dev/null"), 0);
  EXPECT_EQ(device.way(), FileReplacement::Way::Stream);
  put(device, "gone");
  EXPECT_EQ(device.commit(), 0);
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  FileReplacement f;
  EXPECT_EQ(f.open(t.root()), EISDIR);
  EXPECT_EQ(f.open(t.path("no/such/dir/g.json")), ENOENT);
  EXPECT_EQ(f.open(""), ENOENT);
  EXPECT_EQ(f.write("x"), EBADF);
  EXPECT_EQ(f.commit(), EBADF);
}

// A disk that fills up: no file of this process grows past `bytes` while it
// lives (the write fails with EFBIG instead of the signal).
class FullDiskAt {
 public:
  explicit FullDiskAt(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FullDiskAt() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

// Makes a directory refuse new entries while its files stay writable:
// read-only for a user, immutable for root (mode bits do not stop root).
class RefusingDirectory {
 public:
  explicit RefusingDirectory(std::string dir) : dir_(std::move(dir)) {
    if (::geteuid() != 0) {
      made_ = ::chmod(dir_.c_str(), 0555) == 0;
      return;
    }
    made_ = set_immutable(true);
  }
  ~RefusingDirectory() {
    if (!made_) return;
    if (::geteuid() != 0)
      ::chmod(dir_.c_str(), 0755);
    else
      set_immutable(false);
  }
  bool made() const { return made_; }

 private:
  bool set_immutable(bool on) const {
    int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
  std::string dir_;
  bool made_ = false;
};

std::string bytes_of(size_t n, char fill) { return std::string(n, fill); }

TEST(FileReplacement, AFullDiskLeavesTheEarlierFile) {
  TempTree t;
  const std::string earlier = bytes_of(24 << 10, 'e');
  const std::string target = t.write("out/g.json", earlier);
  FullDiskAt full(32 << 10);
  FileReplacement f;
  ASSERT_EQ(f.open(target), 0);
  int error = f.write(bytes_of(64 << 10, 'n'));
  if (error == 0) error = f.commit();
  EXPECT_EQ(error, EFBIG);
  f.abandon();
  EXPECT_EQ(contents(target), earlier);
  EXPECT_EQ(entries(t.path("out")), std::vector<std::string>{"g.json"});
  // Control: a document that fits replaces the file.
  ASSERT_EQ(f.open(target), 0);
  put(f, bytes_of(30 << 10, 'n'));
  ASSERT_EQ(f.commit(), 0);
  EXPECT_EQ(contents(target), bytes_of(30 << 10, 'n'));
}

TEST(FileReplacement, ADirectoryThatRefusesATemporaryFileGetsItsFileOverwritten) {
  TempTree t;
  const std::string earlier = bytes_of(24 << 10, 'e');
  const std::string target = t.write("out/g.json", earlier);
  RefusingDirectory refusing(t.path("out"));
  if (!refusing.made())
    GTEST_SKIP() << "cannot make a directory refuse new entries here (an immutable directory needs "
                    "the capability and a file system that has the flag)";

  struct Case {
    std::string document;
    rlim_t full_at;  // 0: room enough
    int error;
    bool lost;
  };
  const Case cases[] = {
      {bytes_of(40 << 10, 'n'), 0, 0, false},         // longer than the earlier file
      {"short", 0, 0, false},                          // shorter: the rest is cut
      {bytes_of(64 << 10, 'n'), 32 << 10, EFBIG, false},  // a full disk: the earlier contents come back
  };
  for (const Case& c : cases) {
    t.write("out/g.json", earlier);  // the directory refuses new entries, not writes to its file
    std::optional<FullDiskAt> full;
    if (c.full_at) full.emplace(c.full_at);
    FileReplacement f;
    ASSERT_EQ(f.open(target), 0);
    EXPECT_EQ(f.way(), FileReplacement::Way::Overwrite);
    EXPECT_TRUE(f.temp_refused() == EACCES || f.temp_refused() == EPERM) << f.temp_refused();
    put(f, c.document.substr(0, c.document.size() / 2));
    put(f, c.document.substr(c.document.size() / 2));
    EXPECT_EQ(contents(target), earlier);  // the whole document is kept until the commit
    EXPECT_EQ(f.commit(), c.error) << c.document.size();
    EXPECT_EQ(f.earlier_lost(), c.lost);
    full.reset();
    EXPECT_EQ(contents(target), c.error ? earlier : c.document) << c.document.size();
    EXPECT_EQ(entries(t.path("out")), std::vector<std::string>{"g.json"});
  }

  // An earlier file longer than what the disk still takes cannot be put
  // back once overwritten: the failure says so.
  t.write("out/g.json", bytes_of(40 << 10, 'e'));
  FullDiskAt full(32 << 10);
  FileReplacement f;
  ASSERT_EQ(f.open(target), 0);
  put(f, bytes_of(64 << 10, 'n'));
  EXPECT_EQ(f.commit(), EFBIG);
  EXPECT_TRUE(f.earlier_lost());
}

}  // namespace
}  // namespace vux
