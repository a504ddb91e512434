#include "resolve/intra_file.h"

namespace vux {

// No call site is resolved inside a file yet: the result names the file and
// carries no edges and no records.
IntraFileResult resolve_file_intra_job(const FileFacts& facts, const CallableIdMap& /*ids*/,
                                       uint32_t /*fanout_cap*/, const StringSet& /*class_like*/) {
  IntraFileResult r;
  r.language = facts.language;
  r.file = FileId{facts.file_key};
  return r;
}

}  // namespace vux
