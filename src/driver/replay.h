// Replay: a graph document written by an earlier run, read back and put
// through the selecting stages again without analysing any source.
#pragma once

#include "core/error.h"
#include "driver/options.h"
#include "driver/output.h"

namespace vux {

// What a replay refuses before it reads anything: input paths beside the
// saved graph, and the options whose effect needs facts that only an
// analysis produces; named as `options.spelling` names them.
Status check_replay_options(const AnalyzeOptions& options);

// The whole `from_graph` replay, on the analysis host thread; its result
// reports the workers the document was read on.
Expected<AnalysisOutput> replay_graph(const AnalyzeOptions& options);

}  // namespace vux
