/*
 * Turns notebook JSON into Python text in one pass over the cells, in their order. Each code
 * cell's source becomes one string, is filtered line by line, and is appended unless only
 * whitespace is left. An unusable cell is skipped alone, so a notebook without code yields an
 * empty string, not nullopt.
 */
#include "lang/notebook.h"

#include "core/facts.h"
#include "core/json_value.h"

namespace vux {

namespace {

// The cell's source: a string as is, or the string pieces of an array
// concatenated; nullopt for anything else.
std::optional<std::string> cell_source(const JsonValue& cell) {
  const JsonValue* source = cell.find("source");
  if (!source) return std::nullopt;
  if (source->is_string()) return source->text;
  if (!source->is_array()) return std::nullopt;
  // No separator is added, so line breaks must come from the pieces themselves.
  std::string joined;
  for (const JsonValue& piece : source->items)
    if (piece.is_string()) joined += piece.text;
  return joined;
}

// Shell escapes, magics and help requests are not Python.
bool is_interactive_line(std::string_view line) {
  // Leading whitespace is ignored, so an indented magic counts too.
  std::string_view rest = trim_unicode_start(line);
  return !rest.empty() && (rest.front() == '!' || rest.front() == '%' || rest.front() == '?');
}

std::string cell_text(std::string_view source) {
  std::string out;
  size_t start = 0;
  while (start < source.size()) {
    size_t feed = source.find('\n', start);
    bool ended = feed != std::string_view::npos;
    size_t end = ended ? feed : source.size();
    std::string_view line = source.substr(start, end - start);
    if (ended && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The newline goes before each later line, even a blanked one: "a\n%x\nb" gives "a\n\nb",
    // while "a\n" gives "a".
    if (start != 0) out += '\n';
    if (!is_interactive_line(line)) out += line;
    start = ended ? feed + 1 : source.size();
  }
  return out;
}

}  // namespace

std::optional<std::string> notebook_to_source(std::string_view bytes) {
  auto parsed = parse_json_value(bytes);
  if (!parsed) return std::nullopt;
  const JsonValue* cells = parsed->find("cells");
  if (!cells || !cells->is_array()) return std::nullopt;

  std::string out;
  for (const JsonValue& cell : cells->items) {
    const JsonValue* type = cell.find("cell_type");
    if (!type || !type->is_string() || type->text != "code") continue;
    auto source = cell_source(cell);
    if (!source) continue;
    std::string text = cell_text(*source);
    if (trim_unicode(text).empty()) continue;
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += text;
    // Text already ends in a newline when its last line was blanked.
    if (out.back() != '\n') out += '\n';
    out += '\n';
  }
  return out;
}

}  // namespace vux
