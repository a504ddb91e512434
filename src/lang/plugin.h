// The language-plugin interface and the registry of the 46 plugins: one
// plugin over each language spec, in registry order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "lang/language.h"

struct TSLanguage;
struct TSTree;

namespace vux {

StaticTexts no_shebang_interpreters();
PluginCapabilities no_capabilities();
std::optional<uint64_t> no_max_line_length();

// A stateless plugin: every answer is a constant of its type.
class LanguagePlugin {
 public:
  virtual ~LanguagePlugin() = default;
  virtual std::string_view debug_name() const = 0;
  virtual std::string_view id() const = 0;
  virtual StaticTexts extensions() const = 0;
  virtual StaticTexts shebang_interpreters() const { return no_shebang_interpreters(); }
  virtual PluginCapabilities capabilities() const { return no_capabilities(); }
  virtual std::optional<uint64_t> max_line_length() const { return no_max_line_length(); }
  // Null only while a grammar is not built into this module.
  virtual const TSLanguage* grammar() const = 0;
  virtual FileFacts extract(const ExtractContext& context, uint64_t file_key, std::string_view path,
                            const TSTree* tree, std::string_view source) const = 0;
  // The language's whole description, which the answers above read.
  virtual const LanguageSpec& spec() const = 0;
};

using PluginRegistry = std::vector<std::unique_ptr<LanguagePlugin>>;

// The 46 plugins in their fixed order, which decides detection ties.
PluginRegistry all_plugins();

// First plugin whose id equals `id` exactly, scanning in registry order.
const LanguagePlugin* find_plugin(const PluginRegistry& registry, std::string_view id);

// The ids of every plugin in registry order.
std::vector<std::string_view> list_languages();

}  // namespace vux
