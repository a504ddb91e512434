/*
 * Works out how many more bytes this process can take, by turning kernel text and limits into
 * optional numbers and keeping the smallest. process_memory_room gathers the readings afresh on
 * every call and hands them to memory_room_of. A source that yields nothing stays nullopt and so
 * does not lower the result. The parsers work on text, or through a reader callback, so they can
 * be run on prepared input. Differences are clamped at 0, because a usage above its limit would
 * otherwise wrap to a huge unsigned room.
 */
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

// Reads a small file of /proc or /sys whole; nullopt when it cannot be opened.
std::optional<std::string> read_small_file(const char* path) {
  std::string out;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A read error ends the loop just as the end of the file does, and the bytes gathered so far
    // are returned.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

uint64_t vm_size_bytes() {
  // statm: the first field is the mapped size in pages.
  std::string statm = read_small_file("/proc/self/statm").value_or("");
  uint64_t pages = 0;
  // Parsing stops at the space after the first field; with no digits to read, pages stays 0. With
  // 4096-byte pages, "2560 ..." gives 10485760 bytes.
  std::from_chars(statm.data(), statm.data() + statm.size(), pages);
  return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

std::optional<uint64_t> mem_available_bytes(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemAvailable:";
  size_t at = meminfo.find(kKey);
  // The key must begin a line, so a longer name that merely ends in it is not taken for it.
  if (at == std::string_view::npos || (at != 0 && meminfo[at - 1] != '\n')) return std::nullopt;
  std::string_view rest = meminfo.substr(at + kKey.size());
  // The padding has to go first, since from_chars does not skip leading spaces.
  size_t digits = rest.find_first_not_of(' ');
  if (digits == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(digits);
  uint64_t kib = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), kib);
  // Checked before multiplying, so the product cannot wrap. "MemAvailable:   2048 kB" gives
  // 2097152.
  if (ec != std::errc() || kib > std::numeric_limits<uint64_t>::max() / 1024) return std::nullopt;
  return kib * 1024;
}

uint64_t memory_room_of(std::optional<uint64_t> available, std::optional<uint64_t> as_limit, uint64_t vm_size,
                        std::optional<uint64_t> cgroup_room) {
  // An absent reading starts at the maximum, so each limit below can only lower it. With 8 GiB
  // available, a 4 GiB limit of which 1 GiB is mapped, and a cgroup room of 2 GiB, room goes 8, 3,
  // 2 GiB.
  uint64_t room = available.value_or(std::numeric_limits<uint64_t>::max());
  if (as_limit) room = std::min(room, *as_limit > vm_size ? *as_limit - vm_size : 0);
  if (cgroup_room) room = std::min(room, *cgroup_room);
  return room;
}

namespace {

// A count of bytes as the cgroup files write it: digits and a line feed.
std::optional<uint64_t> cgroup_number(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be digits, which is how "max" becomes nullopt rather than a number.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<uint64_t> cgroup_memory_room(std::string_view self_cgroup, const FileTextReader& read) {
  std::optional<uint64_t> room;
  // One group's limit less its usage; false when the mount has no such group.
  auto take = [&](const std::string& dir, const char* limit_file, const char* usage_file) {
    std::optional<std::string> limit_text = read(dir + "/" + limit_file);
    if (!limit_text) return;
    std::optional<uint64_t> limit = cgroup_number(*limit_text);  // "max": none
    if (!limit) return;
    uint64_t usage = 0;
    // Usage that is missing or unreadable counts as 0, leaving the full limit as room.
    if (std::optional<std::string> usage_text = read(dir + "/" + usage_file))
      usage = cgroup_number(*usage_text).value_or(0);
    uint64_t left = *limit > usage ? *limit - usage : 0;
    // Keeps the least over every group and hierarchy visited so far; limits of 100 and 80 with 30
    // and 50 used leave 70, then 30.
    room = room ? std::min(*room, left) : left;
  };
  while (!self_cgroup.empty()) {
    size_t eol = self_cgroup.find('\n');
    std::string_view line = self_cgroup.substr(0, eol);
    // Advanced before any `continue` below, so a skipped line cannot stall the loop.
    self_cgroup = eol == std::string_view::npos ? std::string_view() : self_cgroup.substr(eol + 1);
    // "hierarchy:controllers:path"; version 2 has hierarchy 0 and no controllers.
    size_t first = line.find(':'), second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    std::string_view hierarchy = line.substr(0, first), controllers = line.substr(first + 1, second - first - 1);
    std::string path(line.substr(second + 1));
    std::string base;
    const char *limit_file = nullptr, *usage_file = nullptr;
    if (hierarchy == "0" && controllers.empty()) {
      base = "/sys/fs/cgroup";
      limit_file = "memory.max";
      usage_file = "memory.current";
    } else {
      bool memory = false;
      // Names are compared whole between commas, so "cpu,memory" matches but a name that only
      // contains "memory" does not. The step past the last comma position ends the loop.
      for (size_t at = 0; at <= controllers.size();) {
        size_t comma = controllers.find(',', at);
        if (comma == std::string_view::npos) comma = controllers.size();
        memory = memory || controllers.substr(at, comma - at) == "memory";
        at = comma + 1;
      }
      if (!memory) continue;
      base = "/sys/fs/cgroup/memory";
      limit_file = "memory.limit_in_bytes";
      usage_file = "memory.usage_in_bytes";
    }
    // The group, then each group above it, up to the mount's root.
    for (;;) {
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      // The root adds nothing to the base, which avoids a trailing slash. For "/a/b" the
      // directories read are base/a/b, base/a and then base.
      take(path == "/" || path.empty() ? base : base + path, limit_file, usage_file);
      if (path == "/" || path.empty()) break;
      size_t slash = path.rfind('/');
      // Keeps one character when the only slash is the leading one, so "/a" becomes "/" and the
      // next pass is the last.
      path.resize(slash == std::string::npos || slash == 0 ? 1 : slash);
      if (slash == std::string::npos) path = "/";
    }
  }
  return room;
}

std::optional<uint64_t> address_space_room() {
  struct rlimit rl {};
  if (::getrlimit(RLIMIT_AS, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return std::nullopt;
  uint64_t used = vm_size_bytes();
  return rl.rlim_cur > used ? rl.rlim_cur - used : 0;
}

uint64_t process_memory_room(uint64_t reserved_address_space) {
  std::optional<uint64_t> available = mem_available_bytes(read_small_file("/proc/meminfo").value_or(""));
  if (!available) {
    // Without /proc: what the kernel counts as free, a lower bound of what
    // it could make available.
    struct sysinfo si {};
    // The counts are in units of mem_unit bytes, and are widened to 64 bits before the
    // multiplication.
    if (::sysinfo(&si) == 0) available = (static_cast<uint64_t>(si.freeram) + si.bufferram) * si.mem_unit;
  }
  std::optional<uint64_t> as_limit;
  struct rlimit rl {};
  if (::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) as_limit = rl.rlim_cur;
  std::optional<uint64_t> cgroup_room =
      cgroup_memory_room(read_small_file("/proc/self/cgroup").value_or(""),
                         [](const std::string& path) { return read_small_file(path.c_str()); });
  uint64_t mapped = 0;
  // The mapped size matters only against a limit, so statm is not read without one.
  if (as_limit) {
    mapped = vm_size_bytes();
    // Saturating makes the room 0 when the sum overflows; a wrapped sum would look like a small
    // usage and report far too much room.
    if (__builtin_add_overflow(mapped, reserved_address_space, &mapped)) mapped = std::numeric_limits<uint64_t>::max();
  }
  return memory_room_of(available, as_limit, mapped, cgroup_room);
}

}  // namespace vux
