// A small file tree in a fresh temporary directory, removed afterwards.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vux::testing {

// Creates a uniquely named root directory on construction and deletes everything below it on
// destruction, so the tree lives exactly as long as the object. Paths passed in are relative to
// that root, and the creating methods make missing parent directories first, then return the
// absolute path.
class TempTree {
 public:
  TempTree() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vux-walk-XXXXXX";
    // mkdtemp replaces the X's in place, so templ holds the real name afterwards.
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    // The walk compares against canonical paths; keep the root canonical too.
    char* real = ::realpath(templ.c_str(), nullptr);
    root_ = real;
    std::free(real);
  }
  ~TempTree() {
    ::nftw(
        root_.c_str(),
        [](const char* p, const struct stat* st, int flag, struct FTW*) {
          if (flag == FTW_DP || flag == FTW_D || flag == FTW_DNR) {
            ::chmod(p, 0700);
            ::rmdir(p);
          } else if (S_ISDIR(st->st_mode)) {
            ::rmdir(p);
          } else {
            ::unlink(p);
          }
          return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(std::string_view rel) const { return rel.empty() ? root_ : root_ + "/" + std::string(rel); }

  // Writes a file, creating the directories above it.
  std::string write(std::string_view rel, std::string_view content = {}) const {
    make_parents(rel);
    std::string p = path(rel);
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + p);
    size_t done = 0;
    while (done < content.size()) {
      // A write may take fewer bytes than asked, so the loop resumes at done.
      ssize_t n = ::write(fd, content.data() + done, content.size() - done);
      if (n <= 0) throw std::runtime_error("cannot write " + p);
      done += static_cast<size_t>(n);
    }
    ::close(fd);
    return p;
  }

  std::string mkdir(std::string_view rel) const {
    // make_parents skips the last component, so the dummy "/x" makes rel itself a directory.
    make_parents(std::string(rel) + "/x");
    return path(rel);
  }

  std::string symlink(std::string_view target, std::string_view rel) const {
    make_parents(rel);
    std::string p = path(rel);
    // The target is stored as given, not resolved against the root.
    if (::symlink(std::string(target).c_str(), p.c_str()) != 0) throw std::runtime_error("symlink " + p);
    return p;
  }

 private:
  void make_parents(std::string_view rel) const {
    // For "a/b/c" this makes "a", then "a/b"; mkdir's result is ignored because a directory may
    // already exist.
    for (size_t slash = rel.find('/'); slash != std::string_view::npos; slash = rel.find('/', slash + 1))
      ::mkdir(path(rel.substr(0, slash)).c_str(), 0755);
  }

  std::string root_;
};

}  // namespace vux::testing
