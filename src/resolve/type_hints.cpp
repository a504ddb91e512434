#include "resolve/type_hints.h"

#include "core/profile.h"

namespace vux {

// Type hints are not derived yet: the indexes stay empty and receivers keep
// the text the walker recorded.
TypeHintIndexes build_type_hint_indexes(const std::vector<FileFacts>& /*files*/) {
  PhaseSpan span = phase_span("resolve::type-hints");
  return {};
}

void propagate_types(const TypeHintIndexes& /*indexes*/, FileFacts& /*facts*/) {}

}  // namespace vux
