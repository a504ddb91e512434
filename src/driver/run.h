// One analysis from the options record to the finished graph.
#pragma once

#include "core/error.h"
#include "driver/options.h"
#include "driver/output.h"

namespace vux {

// Runs on a worker of the analysis pool; `jobs` is that pool's size.
Expected<AnalysisOutput> run_analysis(const AnalyzeOptions& options, uint64_t jobs);

}  // namespace vux
