// The children of a node in one pass (lang/kit/node_children.c), for C and
// C++ alike.
//
// `vux_node_children(node, named_only, count, out)` writes to `out` what
// `ts_node_child(node, i)` (`ts_node_named_child` with `named_only`) answers
// for i = 0 .. count-1, in that order, at a cost that grows with the count
// instead of its square; `count` is the node's `ts_node_child_count` (or
// `ts_node_named_child_count`) or less. It returns `count` (0 for a null
// node) and writes nothing past it.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <tree_sitter/api.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t vux_node_children(TSNode node, bool named_only, uint32_t count, TSNode *out);

#ifdef __cplusplus
}
#endif
