// The module functions `analyze` and `languages`.
#pragma once

#include "py/common.h"

namespace vux::py {

// `analyze`, with the docstring written from its keyword table on the first
// call. The module's execution makes that call, not the loading of the
// library: static initialisers have no way to fail, so an allocation refused
// there (under an address-space limit, say) would abort the process, where
// in the module's execution it is an error of the import.
PyMethodDef* analyze_def();
extern PyMethodDef kAnalyzeCliDef;  // private: the command line's entry
extern PyMethodDef kLanguagesDef;

}  // namespace vux::py
