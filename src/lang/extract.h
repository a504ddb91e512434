// The common frame of every plugin's `extract`: create the facts, run the
// language's steps and walker, then, in dead-code mode, the shared passes
// the language supports.
#pragma once

#include <span>
#include <string_view>

#include "core/facts.h"
#include "lang/plugins/unreachable.h"
#include "lang/plugins/walkers.h"

struct TSTree;

namespace vux {

class LanguagePlugin;

// What one plugin's `extract` runs around the common frame. Null function
// pointers are parts whose language code has not landed: a missing walker
// gives empty facts and a missing step is skipped.
struct PluginExtractSteps {
  std::string_view id;
  WalkerFn walker = nullptr;
  bool walker_gets_context = false;
  const FlowRules* unreachable = nullptr;  // null: no unreachable-region pass
  bool dynamic_uses = false;               // the dynamic-use pass, under the plugin's own id
  BeforeWalkFn before_walk = nullptr;
  AfterPassesFn after_passes = nullptr;
};

// The table of the 46 plugins, in registry order.
std::span<const PluginExtractSteps> plugin_extract_steps();
// The row of a plugin id, or null.
const PluginExtractSteps* extract_steps_for(std::string_view id);

// The frame itself. Never fails: a walker or pass absorbs what it cannot read.
FileFacts run_extract(const PluginExtractSteps& steps, const ExtractContext& context,
                      uint64_t file_key, std::string_view path, const TSTree* tree,
                      std::string_view source);

// `extract` of every registry plugin: the frame over the plugin's row.
FileFacts extract_with_plugin(const LanguagePlugin& plugin, const ExtractContext& context,
                              uint64_t file_key, std::string_view path, const TSTree* tree,
                              std::string_view source);

}  // namespace vux
