// The common frame of every plugin's `extract`: create the facts, run the
// language's steps and walker, then, in dead-code mode, the shared passes
// the language supports.
#pragma once

#include <string_view>

#include "core/facts.h"
#include "lang/language.h"

struct TSTree;

namespace vux {

// The frame itself, over the language's spec. A spec without a walker gives
// empty facts; a step it does not name is skipped. Never fails: a walker or
// pass absorbs what it cannot read.
FileFacts run_extract(const LanguageSpec& spec, const ExtractContext& context, uint64_t file_key,
                      std::string_view path, const TSTree* tree, std::string_view source);

}  // namespace vux
