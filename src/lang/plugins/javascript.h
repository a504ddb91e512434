// The walker shared by the javascript and typescript plugins.
#pragma once

#include <tree_sitter/api.h>

#include "core/facts.h"
#include "lang/plugins/walkers.h"

namespace vux {

// Fills `facts` with the callables, call sites, handler closures and
// imports of one javascript or typescript tree.
void javascript_walk(const WalkerInput& input, TSNode root, FileFacts& facts);

}  // namespace vux
