#include "driver/select.h"

namespace vux {

// These steps have not landed: each leaves the graph as the run built it.

Status apply_changed_code_seeds(const AnalyzeOptions&, const Graph&, std::vector<std::string>&,
                                std::vector<NoticeEntry>&) {
  return ok();
}

Status run_deadcode_step(const AnalyzeOptions&, Graph&, const std::vector<std::string>&,
                         std::vector<NoticeEntry>&) {
  return ok();
}

Status apply_query_and_exclusions(const AnalyzeOptions&, const std::vector<std::string>&, Graph&,
                                  std::vector<NoticeEntry>&) {
  return ok();
}

Status apply_rollup(const AnalyzeOptions&, const std::vector<InputRoot>&, const AuditTrail&, Graph&,
                    std::vector<NoticeEntry>&) {
  return ok();
}

}  // namespace vux
