// The module functions `analyze` and `languages`.
#pragma once

#include "py/common.h"

namespace vux::py {

extern PyMethodDef kAnalyzeDef;
extern PyMethodDef kAnalyzeCliDef;  // private: the command line's entry
extern PyMethodDef kLanguagesDef;

}  // namespace vux::py
