// The version of this system, as the module and every written document show it.
#pragma once

#include <string_view>

namespace vux {

inline constexpr std::string_view kVuxVersion = "0.10.1";

}  // namespace vux
