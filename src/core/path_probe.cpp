/*
 * Paths are asked about directly by the free functions, or through PathProbeCache, which spreads
 * its answers over shards picked by the hash of the path text. A shard's mutex guards both of its
 * maps and stays held while the file system answers. real_file_path() resolves only the directory,
 * by either route, and puts the last name back, so the file itself need not exist.
 */
#include "core/path_probe.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace vux {

bool path_exists(const std::string& path) {
  // c_str() ends at the first NUL, so stat would answer for a shorter path.
  if (path.find('\0') != std::string::npos) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> real_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.empty() ? "." : path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::optional<std::string> real_file_path(std::string_view path, PathProbeCache* probes) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  // For "/a" the slash itself is kept: an empty directory would resolve as the current one.
  std::string dir = slash == std::string_view::npos ? std::string(".") : std::string(path.substr(0, slash == 0 ? 1 : slash));
  std::optional<std::string> real = probes ? probes->real_path(dir) : real_path(dir);
  if (!real) return std::nullopt;
  if (real->back() != '/') *real += '/';
  real->append(name);
  return real;
}

std::optional<std::string> PathProbeCache::real_path(const std::string& path) {
  Shard& shard = shards_[StringHash{}(path) % kShards];
  std::lock_guard lock(shard.mu);
  if (auto it = shard.real.find(path); it != shard.real.end()) return it->second;
  // Unqualified, the name would find this member again and lock the held mutex twice.
  std::optional<std::string> found = vux::real_path(path);
  shard.real.emplace(path, found);
  return found;
}

bool PathProbeCache::exists(const std::string& path) {
  Shard& shard = shards_[StringHash{}(path) % kShards];
  std::lock_guard lock(shard.mu);
  if (auto it = shard.known.find(path); it != shard.known.end()) return it->second;
  // Asked under the shard's lock: a second thread waits for the answer
  // rather than asking again.
  const bool found = path_exists(path);
  // A "no" is kept too, so a file created later stays absent for this cache.
  shard.known.emplace(path, found);
  return found;
}

}  // namespace vux
