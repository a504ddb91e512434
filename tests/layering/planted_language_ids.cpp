// Planted comparisons of language ids, for the check of language ids to
// find: six of them, each marked below, and none of the texts around them.
#include "lang/language.h"  // "python" in a preprocessor line is no comparison

#include <array>
#include <string_view>

namespace planted {

constexpr std::string_view kCpp = "cpp";                    // found: a name for an id
constexpr std::array<std::string_view, 3> kCFamily = {"c",  // found: a list of ids
                                                      "cpp", "objc"};

bool rust(std::string_view language) { return language == "rust"; }       // found
bool not_go(std::string_view language) { return "go" != (language); }     // found, reversed
bool scripting(std::string_view language) {
  for (std::string_view id : {"ruby", "perl"})                              // found: a loop over ids
    if (id == language) return true;
  return language == std::string_view("lua");                             // found
}

// "java" == language in a comment is none, /* nor "kotlin" != x here */
struct Row {
  std::string_view key, language;
};
constexpr Row kRows[] = {{"swagger", "openapi"}, {"pyproject", "python"}};  // one id per row
std::string_view header() { return "cpp"; }                                // returned, not compared
constexpr std::string_view kNotAnId = "pythonic";

}  // namespace planted
