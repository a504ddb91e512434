// The module functions `analyze` and `languages`.
#pragma once

#include "py/common.h"

namespace vux::py {

extern PyMethodDef kAnalyzeDef;
extern PyMethodDef kLanguagesDef;

}  // namespace vux::py
