#include "driver/replay.h"

namespace vux {

// The document reader has not landed; until it does a replay is refused.
Expected<AnalysisOutput> replay_graph(const AnalyzeOptions&) {
  return Error("--from-graph: replaying a saved graph is not available in this build");
}

}  // namespace vux
