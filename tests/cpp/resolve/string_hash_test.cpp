// The string-keyed hash tables keep each element's hash code. libstdc++
// stores it only for a hash that may throw; a noexcept string hash makes
// every look-up that walks a bucket, and every rehash, hash the stored keys
// again.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <unordered_map>

#include "core/ordered_map.h"
#include "lang/kit/registrar.h"
#include "resolve/cross_file_index.h"
#include "resolve/type_hints.h"

namespace vux {
namespace {

template <class Hash, class Key>
constexpr bool keeps_hash_codes = !std::is_nothrow_invocable_v<const Hash&, const Key&>;

TEST(StringHashTest, TablesKeyedByTextKeepTheirHashCodes) {
  static_assert(keeps_hash_codes<StringHash, std::string>);
  static_assert(keeps_hash_codes<NameSet::hasher, std::string>);
  static_assert(keeps_hash_codes<PositionNameHash, PositionNameKey>);
  static_assert(keeps_hash_codes<CrossKeyHash, SiteNameKey>);
#if defined(__GLIBCXX__)
  static_assert(std::__cache_default<std::string, StringHash>::value);
  static_assert(std::__cache_default<std::string, NameSet::hasher>::value);
#endif
  // Integer keys hash cheaply and need no stored code.
  static_assert(!keeps_hash_codes<CrossKeyHash, CallableSpanKey>);
}

}  // namespace
}  // namespace vux
