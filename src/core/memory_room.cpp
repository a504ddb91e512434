#include "core/memory_room.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <string>

namespace vux {

namespace {

// Reads a small file from /proc whole; empty when it cannot.
std::string read_proc(const char* path) {
  std::string out;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

uint64_t vm_size_bytes() {
  // statm: the first field is the mapped size in pages.
  std::string statm = read_proc("/proc/self/statm");
  uint64_t pages = 0;
  std::from_chars(statm.data(), statm.data() + statm.size(), pages);
  return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

std::optional<uint64_t> mem_available_bytes(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemAvailable:";
  size_t at = meminfo.find(kKey);
  if (at == std::string_view::npos || (at != 0 && meminfo[at - 1] != '\n')) return std::nullopt;
  std::string_view rest = meminfo.substr(at + kKey.size());
  size_t digits = rest.find_first_not_of(' ');
  if (digits == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(digits);
  uint64_t kib = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), kib);
  if (ec != std::errc() || kib > std::numeric_limits<uint64_t>::max() / 1024) return std::nullopt;
  return kib * 1024;
}

uint64_t memory_room_of(std::optional<uint64_t> available, std::optional<uint64_t> as_limit, uint64_t vm_size) {
  uint64_t room = available.value_or(std::numeric_limits<uint64_t>::max());
  if (as_limit) room = std::min(room, *as_limit > vm_size ? *as_limit - vm_size : 0);
  return room;
}

uint64_t process_memory_room() {
  std::optional<uint64_t> available = mem_available_bytes(read_proc("/proc/meminfo"));
  if (!available) {
    // Without /proc: what the kernel counts as free, a lower bound of what
    // it could make available.
    struct sysinfo si {};
    if (::sysinfo(&si) == 0) available = (static_cast<uint64_t>(si.freeram) + si.bufferram) * si.mem_unit;
  }
  std::optional<uint64_t> as_limit;
  struct rlimit rl {};
  if (::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) as_limit = rl.rlim_cur;
  return memory_room_of(available, as_limit, as_limit ? vm_size_bytes() : 0);
}

}  // namespace vux
