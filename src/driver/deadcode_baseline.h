// The baseline: a complete vux-deadcode.toml whose [[allow]] tables accept
// every finding of a screened report by its exact qualified name, with
// empty `roots` and `root_attributes` and a header saying what the two
// kinds of entry mean. Nothing here writes a file.
#pragma once

#include <string>
#include <string_view>

#include "resolve/deadcode/report.h"

namespace vux {

// Every finding of the report, whatever its band. Never fails.
std::string write_deadcode_baseline(const DeadCodeReport& report);

// A basic TOML string's content: \t \n \r \" \\ escaped, other control
// characters and U+007F as \uXXXX.
std::string toml_quoted_content(std::string_view text);

}  // namespace vux
