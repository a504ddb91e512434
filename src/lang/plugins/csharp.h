// The csharp plugin's walker (named in its language spec).
#pragma once

#include <tree_sitter/api.h>

#include "core/facts.h"
#include "lang/kit/walkers.h"

namespace vux {

// Methods, local functions, constructors, destructors and accessors named by
// their enclosing namespaces and types, invocations, using directives and
// the type bindings of locals, of one tree.
void csharp_walk(const WalkerInput& input, TSNode root, FileFacts& facts);

}  // namespace vux
