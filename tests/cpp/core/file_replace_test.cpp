#include "core/file_replace.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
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

void put(const FileReplacement& f, std::string_view text) {
  ASSERT_EQ(::write(f.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(FileReplacement, TheTargetChangesOnlyOnCommit) {
  TempTree t;
  const std::string target = t.write("out/g.json", "earlier");
  {
    FileReplacement f;
    ASSERT_EQ(f.open(target), 0);
    EXPECT_FALSE(f.in_place());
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
  EXPECT_TRUE(device.in_place());
  EXPECT_EQ(device.commit(), 0);
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  FileReplacement f;
  EXPECT_EQ(f.open(t.root()), EISDIR);
  EXPECT_EQ(f.open(t.path("no/such/dir/g.json")), ENOENT);
  EXPECT_EQ(f.open(""), ENOENT);
  EXPECT_EQ(f.fd(), -1);
  EXPECT_EQ(f.commit(), EBADF);
}

}  // namespace
}  // namespace vux
