// Definitions local to a callable: a function nested in another, the
// methods of a class defined inside a function. Where the language scopes
// them so (LanguageSpec::local_definitions), a call outside the callable
// that defines one cannot name it: not from another file, not from
// elsewhere in its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/ids.h"
#include "resolve/cross_file_index.h"

namespace vux {

// Whether the callable named `inner`, defined inside the callable named
// `holder`, sits in a class defined there (`f.C.m` in `f`) rather than
// directly in it (`f.g`).
inline bool defined_through_class(std::string_view inner, std::string_view holder) {
  if (inner.size() <= holder.size() + 1 || !inner.starts_with(holder) || inner[holder.size()] != '.') return false;
  return inner.substr(holder.size() + 1).find('.') != std::string_view::npos;
}

// The innermost callable around each callable of a file, worked out once
// for each file asked about.
class LocalDefinitionReach {
 public:
  // Whether a call written at `byte` of the file whose key is `file` may
  // name the callable `id`: it is defined in no callable, or the call lies
  // inside the callable that defines it. A bare call (`bare`) in the same
  // file may still name a function nested directly in another: the outer
  // function may return it, bound to a name of its own (`check =
  // coding_checker(...)`, then `check(...)`); never a method of a class
  // defined in a function, nor anything of another file's functions.
  bool in_reach(const CrossFileIndex& index, CallableId id, uint64_t file, uint32_t byte, bool bare);

 private:
  struct Holder {
    uint32_t start = 0, end = 0;
    bool through_class = false;  // defined in a class that the callable holds
  };
  // Per file: by span (start << 32 | end) of a callable defined inside
  // another, the innermost one around it.
  std::unordered_map<uint64_t, std::unordered_map<uint64_t, Holder>> by_file_;
};

}  // namespace vux
