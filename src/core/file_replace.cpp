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

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The name of a temporary file beside `target`: hidden, and short enough
// that a target name near the file system's limit still leaves room.
std::string temp_prefix(const std::string& target) {
  size_t slash = target.rfind('/');
  std::string dir = directory_of(target);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.size() > 200) base.resize(200);
  if (dir.back() != '/') dir += '/';
  return dir + "." + base + ".vux-";
}

// Why a directory gave no temporary file where its existing file can still
// be written: permissions (or an immutable directory), or no inode left.
bool refuses_new_entries(int error) {
  return error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT;
}

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// `data` at the start of the file; `*done` counts the bytes written.
int pwrite_all(int fd, std::string_view data, size_t* done) {
  *done = 0;
  while (*done < data.size()) {
    ssize_t n = ::pwrite(fd, data.data() + *done, data.size() - *done, static_cast<off_t>(*done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    *done += static_cast<size_t>(n);
  }
  return 0;
}

// The file's whole contents; false when they cannot be read or held.
bool read_whole(int fd, std::string& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0) return false;
  try {
    out.resize(static_cast<size_t>(st.st_size));
  } catch (...) {
    return false;
  }
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return true;
}

// Flushes what was written to a regular file to the disk, so that a crash
// after the rename cannot leave an empty file; a device or a pipe has
// nothing to flush, nor has a file system that cannot (EINVAL).
int flush_to_disk(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) return 0;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    return errno == EINVAL ? 0 : errno;
  }
  return 0;
}

// Makes the rename last. Best effort: until it reaches the disk a crash
// leaves the earlier file in place, which is no loss.
void flush_directory_of(const std::string& path) {
  int fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

int FileReplacement::open_stream(const std::string& target) {
  fd_ = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd_ < 0) return errno;
  target_ = target;
  way_ = Way::Stream;
  return 0;
}

int FileReplacement::open_overwrite(const std::string& target, int refused) {
  // Read too, when the file lets us: its contents are what a failed write
  // puts back.
  int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  readable_ = fd >= 0;
  if (fd < 0 && errno == EACCES) fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  fd_ = fd;
  target_ = target;
  way_ = Way::Overwrite;
  temp_refused_ = refused;
  return 0;
}

int FileReplacement::open(const std::string& target) {
  abandon();
  way_ = Way::None;
  temp_refused_ = 0;
  readable_ = false;
  earlier_lost_ = false;
  if (target.empty()) return ENOENT;
  if (target.back() == '/') return open_stream(target);  // the OS says what is wrong with it

  std::string resolved = target;
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(target.c_str(), nullptr);
    if (!real) return open_stream(target);  // a link to nowhere (or a loop): the OS decides
    resolved = real;
    std::free(real);
  }
  bool exists = ::stat(resolved.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return errno;
  if (exists && S_ISDIR(st.st_mode)) return EISDIR;
  if (exists && !S_ISREG(st.st_mode)) return open_stream(resolved);
  // A rename would replace a file its owner made read-only; writing in
  // place would have been refused, and so is this.
  if (exists && ::access(resolved.c_str(), W_OK) != 0) return errno;

  const std::string prefix = temp_prefix(resolved);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = fmt::format("{}{:016x}.tmp", prefix, temp_suffix());
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      if (exists && refuses_new_entries(errno)) return open_overwrite(resolved, errno);
      return errno;
    }
    // The new file takes the old one's permissions; a new target gets what
    // the umask gives any new file (the open above applied it).
    if (exists) (void)::fchmod(fd, st.st_mode & 07777);
    fd_ = fd;
    temp_ = std::move(name);
    target_ = std::move(resolved);
    way_ = Way::Replace;
    return 0;
  }
  return EEXIST;
}

int FileReplacement::write(std::string_view piece) {
  if (fd_ < 0) return EBADF;
  if (way_ != Way::Overwrite) return write_all(fd_, piece);
  try {
    kept_.append(piece);
  } catch (...) {
    return ENOMEM;
  }
  return 0;
}

int FileReplacement::commit_overwrite() {
  std::string earlier;
  const bool have_earlier = readable_ && read_whole(fd_, earlier);
  // The document over the old contents, then the file cut to its length: a
  // document no longer than the file takes no block the file does not hold.
  size_t written = 0;
  int error = pwrite_all(fd_, kept_, &written);
  bool touched = written > 0;
  if (!error) {
    touched = true;
    if (::ftruncate(fd_, static_cast<off_t>(kept_.size())) != 0) error = errno;
  }
  if (!error) error = flush_to_disk(fd_);
  if (error && touched) earlier_lost_ = !have_earlier || restore_earlier(earlier) != 0;
  return error;
}

int FileReplacement::restore_earlier(const std::string& earlier) {
  size_t written = 0;
  int error = pwrite_all(fd_, earlier, &written);
  if (!error && ::ftruncate(fd_, static_cast<off_t>(earlier.size())) != 0) error = errno;
  if (!error) error = flush_to_disk(fd_);
  return error;
}

int FileReplacement::commit() {
  if (fd_ < 0) return EBADF;
  int error = way_ == Way::Overwrite ? commit_overwrite() : flush_to_disk(fd_);
  const int closed = ::close(fd_);
  const int close_error = closed != 0 ? errno : 0;
  fd_ = -1;
  // An overwrite's document is on the disk once flushed; for a temporary
  // file a failed close may still mean lost data, and the rename waits.
  if (!error && way_ != Way::Overwrite) error = close_error;
  if (!error && way_ == Way::Replace && ::rename(temp_.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) {
    abandon();
    return error;
  }
  if (way_ == Way::Replace) flush_directory_of(target_);
  temp_.clear();
  kept_ = std::string();
  return 0;
}

void FileReplacement::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (way_ == Way::Replace && !temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  kept_ = std::string();
}

}  // namespace vux
