// What one analysis (or replay) hands back, and the notice list.
#pragma once

#include <any>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/graph.h"

namespace vux {

// One element of the notice list: a text (ending with "\n") or a marker
// that only a command-line renderer would use, some with a payload for it
// (the dead-code report, the baseline text, ...).
struct NoticeEntry {
  bool is_text = true;
  std::string text;
  uint8_t marker = 0;
  std::any payload;

  static NoticeEntry of_text(std::string t) { return {true, std::move(t), 0, {}}; }
  static NoticeEntry of_marker(uint8_t code, std::any payload = {}) { return {false, {}, code, std::move(payload)}; }
};

struct AnalysisOutput {
  Graph graph;
  RunMetrics metrics;
  uint64_t cross_file_edges = 0;
  std::vector<NoticeEntry> notices;
  uint64_t jobs = 0;
};

}  // namespace vux
