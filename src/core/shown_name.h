// Names taken from outside (file paths, and module names made of them) as
// a line of text for a person shows them: a notice, a summary, an error.
#pragma once

#include <string>
#include <string_view>

namespace vux {

// The name itself when it holds no control character (C0, DEL or C1), no
// byte outside valid UTF-8 and does not start with a double quote; else
// its debug form (`debug_quote`: in double quotes, with backslash escapes
// for the quote, the backslash and control characters, \t, \n, \0,
// \u{1b}, and \xNN for a byte that is not UTF-8). So a name can neither
// restyle a terminal nor break a line, and two names never show alike: a
// name shown bare never starts with a quote, and a quoted form reads back
// to one name only.
std::string shown_name(std::string_view name);

}  // namespace vux
