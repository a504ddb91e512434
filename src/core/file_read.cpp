#include "core/file_read.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace vux {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string larger_than(uint64_t limit) { return "larger than " + std::to_string(limit) + " bytes"; }

std::string not_a_regular_file(mode_t mode) { return "not a regular file (" + kind_of(mode) + ")"; }

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "an unknown kind of file";
}

namespace {


Error os_failure(int err, int* os_error) {
  if (os_error) *os_error = err;
  return Error(std::strerror(err));
}

}  // namespace

Expected<std::string> read_named_file(const std::string& name, uint64_t limit, const ReadFileOptions& options,
                                      int* os_error) {
  if (os_error) *os_error = 0;
  // A NUL inside the text would make the system open a shorter name.
  if (name.find('\0') != std::string::npos) return Error("file name contained an unexpected NUL byte");
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (options.follow_link ? 0 : O_NOFOLLOW);
  Descriptor fd(::openat(options.dir_fd, name.c_str(), flags));
  if (fd.get() < 0) {
    int err = errno;
    if (err == ELOOP && !options.follow_link) {
      if (os_error) *os_error = err;
      return Error("a symbolic link, which is not followed");
    }
    return os_failure(err, os_error);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return os_failure(errno, os_error);
  if (!S_ISREG(st.st_mode)) return Error(not_a_regular_file(st.st_mode));
  if (options.whole_regular_file && static_cast<uint64_t>(st.st_size) > limit) limit = static_cast<uint64_t>(st.st_size);
  if (static_cast<uint64_t>(st.st_size) > limit) return Error(larger_than(limit));

  // The size seen is only a hint: the file may grow or shrink while it is
  // read, so the read itself stops one byte past the limit.
  // Room for one chunk past the size: the read that finds the end must not
  // make the string reallocate and copy everything read so far.
  constexpr size_t kChunk = 65536;
  std::string out;
  try {
    out.reserve(static_cast<size_t>(st.st_size) + kChunk);
  } catch (const std::bad_alloc&) {
    return Error("too large to hold in memory (" + std::to_string(st.st_size) + " bytes)");
  }
  for (;;) {
    const uint64_t room = limit + 1 - out.size();
    const size_t want = room < kChunk ? static_cast<size_t>(room) : kChunk;
    const size_t old = out.size();
    out.resize(old + want);
    ssize_t got = ::read(fd.get(), out.data() + old, want);
    if (got < 0) {
      int err = errno;
      out.resize(old);
      if (err == EINTR) continue;
      return os_failure(err, os_error);
    }
    out.resize(old + static_cast<size_t>(got));
    if (got == 0) break;
    if (out.size() > limit) return Error(larger_than(limit));
  }
  return out;
}

}  // namespace vux
