// Which files of the C family are compiled together. A file that no other
// file of the tree includes is compiled on its own, with every file it
// includes, directly or through the files those include, as deep as the
// include walk goes: one translation unit. A unity build (a file that
// includes the source files of a program) makes one unit of them all; a
// header belongs to the unit of every file that includes it.
//
// Two files share a unit when some unit holds both: a definition one of
// them keeps to its unit (`static`, an anonymous namespace) is then a name
// the other may call. Nothing here reads a path or a file on disk: the
// include edges are given, already resolved to files of the tree.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace vux {

// How many levels of includes a unit reaches below the file it is compiled
// from: as deep as the include walk of a file's imports goes.
inline constexpr uint8_t kUnitDepth = 8;

class TranslationUnits {
 public:
  // `files` are the keys of the files that take part, in the run's file
  // order; `includes(i, out)` fills `out` with the positions in `files` of
  // the files that file i includes (any order, repeats allowed). A file is
  // followed `depth` levels below the file whose unit it is.
  using IncludesOf = std::function<void(size_t, std::vector<uint32_t>&)>;
  TranslationUnits() = default;
  TranslationUnits(const std::vector<uint64_t>& files, const IncludesOf& includes, uint8_t depth);

  // Whether some unit holds both files; a file shares its unit with itself.
  bool shared(uint64_t a, uint64_t b) const;
  // How many units hold the file (0 for a file that takes no part).
  size_t units_of(uint64_t file) const;
  // Whether a unit compiled from another file holds the file (a header, a
  // source file a unity build includes). A file that is its own only unit
  // shares one with no file but those it includes.
  bool joined(uint64_t file) const;

 private:
  std::unordered_map<uint64_t, uint32_t> slot_;
  // Per slot: the units that hold the file, each named by the slot of the
  // file it is compiled from, ascending.
  std::vector<std::vector<uint32_t>> units_;
};

}  // namespace vux
