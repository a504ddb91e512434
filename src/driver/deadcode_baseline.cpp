/*
 * Turns a screened report into the text of a configuration file that accepts each of its findings.
 * A fixed header and two empty lists come first, then one `[[allow]]` table per finding. Each name
 * is escaped twice, first as a regex and then as a TOML string, because reading the file undoes
 * the two in the opposite order.
 */
#include "driver/deadcode_baseline.h"

#include <fmt/format.h>

#include "core/ids.h"
#include "driver/name_pattern.h"

namespace vux {

namespace {

constexpr std::string_view kHeader =
    "# vux dead-code configuration.\n"
    "#\n"
    "# `roots` entries are entry points: a match is live, and so is\n"
    "# everything it transitively calls.\n"
    "#\n"
    "# `[[allow]]` entries are findings that have been reviewed and\n"
    "# accepted. They are suppressed from the report but are NOT made\n"
    "# live, so anything they reference is still reported on its own\n"
    "# merits.\n"
    "#\n"
    "# Patterns use --filter syntax: regex by default, `glob:` prefix\n"
    "# for glob.\n"
    "\n";
// Must precede the first `[[allow]]`: in TOML a key written after a table header belongs to that
// table.
constexpr std::string_view kEmptyLists = "roots = [\n]\n\nroot_attributes = [\n]\n\n";

}  // namespace

std::string toml_quoted_content(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{:04X}", c);
        else out += ch;
    }
  }
  return out;
}

std::string write_deadcode_baseline(const DeadCodeReport& report) {
  std::string out;
  out.reserve(kHeader.size() + kEmptyLists.size() + 64 + report.findings.size() * 128);
  out += kHeader;
  out += kEmptyLists;
  out += fmt::format("# {} finding(s) accepted from a vux {} run.\n", report.findings.size(), report.version);
  for (const DeadCodeFinding& f : report.findings) {
    std::string location = utf8_lossy(f.file_path);
    // A line break in a path would end the comment and leave the rest to be parsed as TOML.
    for (char& c : location)
      if (c == '\r' || c == '\n') c = ' ';
    const std::string name = toml_quoted_content(escape_regex_literal(f.qualified_name));
    out += fmt::format("\n# {}:{}\n[[allow]]\nname   = \"^{}$\"\nreason = \"baseline \xE2\x80\x94 {} {}\"\n", location,
                       f.start_line, name, code_of(f.reason), to_text(f.reason));
  }
  return out;
}

}  // namespace vux
