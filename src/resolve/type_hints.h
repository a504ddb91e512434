// Type-hint indexes over all files, and per-file type propagation.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "core/facts.h"

namespace vux {

struct TypeHintIndexes {
  std::unordered_map<std::string, std::vector<std::string>> return_type_groups;
  std::unordered_map<std::string, std::vector<FieldTypeRecord>> field_types;
  std::unordered_map<std::string, std::string> chained_types;
  std::unordered_map<std::string, std::string> qualified_types;
};

// Builds the four read-only indexes, in the order the run needs them.
TypeHintIndexes build_type_hint_indexes(const std::vector<FileFacts>& files);

// Rewrites receivers of one file's calls from declared and propagated types.
void propagate_types(const TypeHintIndexes& indexes, FileFacts& facts);

}  // namespace vux
