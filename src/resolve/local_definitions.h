// Definitions local to a callable: a function nested in another, the
// methods of a class defined inside a function. Where the language scopes
// them so (LanguageSpec::local_definitions), a call outside the callable
// that defines one cannot name it: not from another file, not from
// elsewhere in its own.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/ids.h"
#include "resolve/cross_file_index.h"

namespace vux {

// The innermost callable around each callable of a file, worked out once
// for each file asked about.
class LocalDefinitionReach {
 public:
  // Whether a call written at `byte` of the file whose key is `file` may
  // name the callable `id`: it is defined in no callable, or the call lies
  // inside the callable that defines it.
  bool in_reach(const CrossFileIndex& index, CallableId id, uint64_t file, uint32_t byte);

 private:
  // Per file: by span (start << 32 | end) of a callable defined inside
  // another, the span of the innermost one around it.
  std::unordered_map<uint64_t, std::unordered_map<uint64_t, std::pair<uint32_t, uint32_t>>> by_file_;
};

}  // namespace vux
