// The private module function with which the command line checks the
// patterns of its flags before it starts a run.
#pragma once

#include "py/common.h"

namespace vux::py {

extern PyMethodDef kCheckPatternsDef;

}  // namespace vux::py
