// The answers of status queries on paths, asked of the file system once per
// path within a run: files of one tree ask about the same directories over
// and over (a python file's package walk probes every directory above it).
#pragma once

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/ordered_map.h"

namespace vux {

// Whether a status query on a path succeeds (links followed, any kind of
// file). Safe to share between threads; a path is asked about once, even
// when two threads want it at the same time.
class PathProbeCache {
 public:
  bool exists(const std::string& path);
  // real_path(), asked once per path in the same way.
  std::optional<std::string> real_path(const std::string& path);

 private:
  static constexpr size_t kShards = 16;
  struct Shard {
    std::mutex mu;
    std::unordered_map<std::string, bool, StringHash, StringEq> known;
    std::unordered_map<std::string, std::optional<std::string>, StringHash, StringEq> real;
  };
  std::array<Shard, kShards> shards_;
};

// A status query on `path` without a cache; a path holding a NUL byte
// names nothing.
bool path_exists(const std::string& path);

// The absolute path with every link, "." and ".." resolved; none when the
// path names nothing (or holds a NUL byte).
std::optional<std::string> real_path(const std::string& path);

// A file's path with its directory resolved as real_path() resolves it and
// its own name kept (a file given through a link keeps the link's name),
// so that a file reads the same names from its directories however its path
// was typed: `.`, `./src`, `src`, absolute or through a link. None when the
// path ends in no file name or its directory names nothing; asked of
// `probes` when given.
std::optional<std::string> real_file_path(std::string_view path, PathProbeCache* probes = nullptr);

}  // namespace vux
