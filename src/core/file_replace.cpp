#include "core/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

namespace vux {
namespace {

// A name part no other writer picks at the same moment: the process, the
// clock and a counter, mixed so that neighbouring calls differ everywhere.
uint64_t temp_suffix() {
  static std::atomic<uint64_t> counter{0};
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t x = (static_cast<uint64_t>(::getpid()) << 40) ^ static_cast<uint64_t>(now.tv_nsec) ^
               (static_cast<uint64_t>(now.tv_sec) << 30) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 29;
  return x;
}

// The name of a temporary file beside `target`: hidden, and short enough
// that a target name near the file system's limit still leaves room.
std::string temp_prefix(const std::string& target) {
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.size() > 200) base.resize(200);
  if (dir.back() != '/') dir += '/';
  return dir + "." + base + ".vux-";
}

}  // namespace

int FileReplacement::open_in_place(const std::string& target) {
  fd_ = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return errno;
  target_ = target;
  in_place_ = true;
  return 0;
}

int FileReplacement::open(const std::string& target) {
  abandon();
  in_place_ = false;
  if (target.empty()) return ENOENT;
  if (target.back() == '/') return open_in_place(target);  // the OS says what is wrong with it

  std::string resolved = target;
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(target.c_str(), nullptr);
    if (!real) return open_in_place(target);  // a link to nowhere (or a loop): the OS decides
    resolved = real;
    std::free(real);
  }
  bool exists = ::stat(resolved.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return errno;
  if (exists && S_ISDIR(st.st_mode)) return EISDIR;
  if (exists && !S_ISREG(st.st_mode)) return open_in_place(resolved);
  // A rename would replace a file its owner made read-only; writing in
  // place would have been refused, and so is this.
  if (exists && ::access(resolved.c_str(), W_OK) != 0) return errno;

  const std::string prefix = temp_prefix(resolved);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = fmt::format("{}{:016x}.tmp", prefix, temp_suffix());
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      if ((errno == EACCES || errno == EPERM) && exists) return open_in_place(resolved);
      return errno;
    }
    // The new file takes the old one's permissions; a new target gets what
    // the umask gives any new file (the open above applied it).
    if (exists) (void)::fchmod(fd, st.st_mode & 07777);
    fd_ = fd;
    temp_ = std::move(name);
    target_ = std::move(resolved);
    return 0;
  }
  return EEXIST;
}

int FileReplacement::commit() {
  if (fd_ < 0) return EBADF;
  int closed = ::close(fd_);
  fd_ = -1;
  int error = closed != 0 ? errno : 0;
  if (error == 0 && !in_place_ && ::rename(temp_.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) {
    abandon();
    return error;
  }
  temp_.clear();
  return 0;
}

void FileReplacement::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!in_place_ && !temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace vux
