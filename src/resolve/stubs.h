// Stub files beside code: a module written twice, once as code (`conv.py`)
// and once as declarations of its interface (`conv.pyi`). A call reaches
// the code's callable; a stub's declaration stands in only for a name the
// code lacks, or a module with no code file of the tree.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "core/graph.h"

namespace vux {

struct LanguageSpec;

// Whether `path` is a stub file of the language (LanguageSpec::stub_suffixes).
bool is_stub_path(std::string_view path, const LanguageSpec& spec);

// The ids of the stub declarations whose qualified name a callable of a
// code file of the same language holds. Empty where no language of the
// graph writes stubs.
std::unordered_set<uint64_t> stubs_beside_code(const Graph& graph);

}  // namespace vux
