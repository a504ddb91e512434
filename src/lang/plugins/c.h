// What the c plugin lends to the cpp plugin.
#pragma once

namespace vux {

struct FlowRules;

// The flow rules of the unreachable-region pass over c trees. The cpp
// grammar has each of these kinds too.
const FlowRules& c_flow_rules();

}  // namespace vux
