// The framework coverage notice: which frameworks the framework step
// recognised and bound handlers for, which it saw but did not bind, which
// analysed languages have no rules at all, and two fixed caveats. The
// layout is fixed (a 16-column label, content from column 17, lines kept
// under 77 or 78 columns); widths count bytes.
#pragma once

#include <string>

#include "resolve/frameworks/entries.h"

namespace vux {

// The notice, every line ending in a newline. `full` lists every framework
// seen without rules with its note, however many there are (the command
// line's --framework-coverage); otherwise seven or more collapse into a
// three-line summary.
std::string format_framework_coverage(const FrameworkCoverage& coverage, bool full);

// Appends the closing block (languages without rules, the caveats) to
// `text` and gives it back.
std::string format_coverage_footer(const FrameworkCoverage& coverage, std::string text);

}  // namespace vux
