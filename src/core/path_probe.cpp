#include "core/path_probe.h"

#include <sys/stat.h>

namespace vux {

bool path_exists(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool PathProbeCache::exists(const std::string& path) {
  Shard& shard = shards_[StringHash{}(path) % kShards];
  std::lock_guard lock(shard.mu);
  if (auto it = shard.known.find(path); it != shard.known.end()) return it->second;
  // Asked under the shard's lock: a second thread waits for the answer
  // rather than asking again.
  const bool found = path_exists(path);
  shard.known.emplace(path, found);
  return found;
}

}  // namespace vux
