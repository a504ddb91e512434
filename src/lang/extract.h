// The common frame of every plugin's `extract`: create the facts, run the
// language's steps and walker, then the shared passes in dead-code mode.
#pragma once

#include <string_view>

#include "core/facts.h"

struct TSTree;

namespace vux {

class LanguagePlugin;

FileFacts extract_with_plugin(const LanguagePlugin& plugin, const ExtractContext& context,
                              uint64_t file_key, std::string_view path, const TSTree* tree,
                              std::string_view source);

}  // namespace vux
