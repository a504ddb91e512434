// The answers of status queries on paths, asked of the file system once per
// path within a run: files of one tree ask about the same directories over
// and over (a python file's package walk probes every directory above it).
#pragma once

#include <array>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/ordered_map.h"

namespace vux {

// Whether a status query on a path succeeds (links followed, any kind of
// file). Safe to share between threads; a path is asked about once, even
// when two threads want it at the same time.
class PathProbeCache {
 public:
  bool exists(const std::string& path);

 private:
  static constexpr size_t kShards = 16;
  struct Shard {
    std::mutex mu;
    std::unordered_map<std::string, bool, StringHash, StringEq> known;
  };
  std::array<Shard, kShards> shards_;
};

// A status query on `path` without a cache; a path holding a NUL byte
// names nothing.
bool path_exists(const std::string& path);

}  // namespace vux
