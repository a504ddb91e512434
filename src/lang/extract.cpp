#include "lang/extract.h"

#include <string>

#include "lang/plugin.h"

namespace vux {

// Languages whose walker has not landed yet contribute no facts.
FileFacts extract_with_plugin(const LanguagePlugin& plugin, const ExtractContext& /*context*/,
                              uint64_t file_key, std::string_view path, const TSTree* /*tree*/,
                              std::string_view /*source*/) {
  return FileFacts(std::string(path), std::string(plugin.id()), file_key);
}

}  // namespace vux
