/*
 * Rules out callables nested in another when the call stands where it cannot name them. The first
 * question about a file maps its nested callables, by span, to their holders; a callable absent
 * from that map stays in reach.
 */
#include "resolve/local_definitions.h"

#include "resolve/intra_file_rules.h"

namespace vux {

bool LocalDefinitionReach::in_reach(const CrossFileIndex& index, CallableId id, uint64_t file, uint32_t byte,
                                    bool bare) {
  const CallableNode* node = index.node(id);
  if (!node) return true;
  auto [known, fresh] = by_file_.try_emplace(node->file.value);
  auto& holders = known->second;
  // A file without facts keeps its empty map, so its callables all pass.
  if (fresh)
    if (const FileFacts* facts = index.file_by_key(node->file.value)) {
      const std::vector<uint32_t> scopes = intra::definition_scopes(facts->callables);
      for (size_t i = 0; i < scopes.size(); ++i) {
        if (scopes[i] == intra::kNoCallable) continue;
        const CallableFact& c = facts->callables[i];
        const CallableFact& h = facts->callables[scopes[i]];
        // Of two callables with one span, the first keeps the entry.
        holders.try_emplace(uint64_t{c.start_byte} << 32 | c.end_byte,
                            Holder{h.start_byte, h.end_byte, defined_through_class(c.qualified_name, h.qualified_name)});
      }
    }
  auto holder = holders.find(uint64_t{node->start_byte} << 32 | node->end_byte);
  if (holder == holders.end()) return true;
  // Must precede the span test: byte offsets from different files could match by chance.
  if (node->file.value != file) return false;
  if (holder->second.start <= byte && byte < holder->second.end) return true;
  return bare && !holder->second.through_class;
}

}  // namespace vux
