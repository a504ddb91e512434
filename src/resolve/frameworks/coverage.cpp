/*
 * Turns a FrameworkCoverage into the plain-text coverage notice. The section helpers append to one
 * shared string in print order: first the recognised rows, then the frameworks seen without rules,
 * and the finished text is moved into the footer function, which adds the closing block. Rows
 * appear in the order the coverage holds them, except in the collapsed summary, whose ids are
 * sorted.
 */
#include "resolve/frameworks/coverage.h"

#include <map>
#include <set>

namespace vux {

namespace {

constexpr std::string_view kSeparator = " \xc2\xb7 ";  // " · ", three columns wide
// Kept apart from kSeparator.size(), which is 4 because the middle dot takes two bytes.
constexpr size_t kSeparatorWidth = 3;
// The row labels below are string literals padded by hand to this width, so a change here means
// repadding them too.
constexpr size_t kContentColumn = 17;
constexpr size_t kRowLimit = 77;   // a row piece stays on its line while the width is below this
constexpr size_t kNoteColumn = 19;
constexpr size_t kNoteLimit = 78;  // a note word stays on its line while the width is at most this
constexpr size_t kSummaryThreshold = 7;
constexpr size_t kSummaryIds = 6;

// The result holds at least one piece, even for empty text, so callers may use front(). The
// separator must not be empty: the text would never shrink and the loop would not end. The views
// point into the caller's text.
std::vector<std::string_view> split_on(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t at = text.find(separator);
    if (at == std::string_view::npos) {
      out.push_back(text);
      return out;
    }
    out.push_back(text.substr(0, at));
    text.remove_prefix(at + separator.size());
  }
}

// Steps by whole UTF-8 characters, so a word is never cut inside one. Leading, trailing and
// repeated white space gives no empty words.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    size_t next = i;
    if (is_white_space_char(decode_utf8(text, next))) {
      i = next;
      continue;
    }
    // A word runs up to the next white space.
    size_t end = next;
    while (end < text.size()) {
      size_t after = end;
      if (is_white_space_char(decode_utf8(text, after))) break;
      end = after;
    }
    out.push_back(text.substr(start, end - start));
    i = end;
  }
  return out;
}

void recognised_section(const FrameworkCoverage& c, std::string& out) {
  if (c.rows.empty()) {
    out += "  recognised     (none)\n";
    return;
  }
  // A framework with rows in several languages gets "/language" after its name to tell them apart;
  // one with a single row stays bare.
  std::map<std::string_view, size_t> rows_per_framework;
  for (const CoverageRow& r : c.rows) ++rows_per_framework[r.framework];
  std::string joined;
  for (const CoverageRow& r : c.rows) {
    if (!joined.empty()) joined += kSeparator;
    joined += r.framework;
    if (rows_per_framework[r.framework] > 1) joined += "/" + r.language;
    joined += " (" + std::string(to_text(r.kind)) + ", " + std::to_string(r.entries) +
              (r.entries == 1 ? " entry)" : " entries)");
  }
  std::vector<std::string_view> pieces = split_on(joined, kSeparator);
  out += "  recognised     ";
  out += pieces.front();
  size_t width = kContentColumn + pieces.front().size();
  for (size_t i = 1; i < pieces.size(); ++i) {
    // At width 47 a piece of 26 bytes makes 76 and stays, while one of 27 makes 77 and moves to
    // the next line. The line break then replaces the separator.
    if (width + kSeparatorWidth + pieces[i].size() < kRowLimit) {
      out += kSeparator;
      width += kSeparatorWidth + pieces[i].size();
    } else {
      out += '\n';
      out.append(kContentColumn, ' ');
      width = kContentColumn + pieces[i].size();
    }
    out += pieces[i];
  }
  out += '\n';
}

void wrap_note(std::string_view note, std::string& out) {
  std::vector<std::string_view> words = words_of(note);
  size_t width = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    // The first word is placed without a check, and a word too long for a line gets its own and
    // overruns. At width 70 a word of 7 bytes just fits (78).
    if (i > 0 && width + 1 + words[i].size() <= kNoteLimit) {
      out += ' ';
      width += 1 + words[i].size();
    } else {
      if (i > 0) out += '\n';
      out.append(kNoteColumn, ' ');
      width = kNoteColumn + words[i].size();
    }
    out += words[i];
  }
  out += '\n';
}

void seen_section(const FrameworkCoverage& c, bool full, std::string& out) {
  if (c.unbound.empty()) {
    out += "  seen, no rules (none)\n";
    return;
  }
  if (full || c.unbound.size() < kSummaryThreshold) {
    bool first = true;
    for (const UnboundFramework& u : c.unbound) {
      out += first ? "  seen, no rules" : std::string(16, ' ');
      first = false;
      out += " " + u.framework + " \xe2\x80\x94 found in " + std::to_string(u.files) +
             " file(s), entries NOT enumerated\n";
      if (!u.note.empty()) wrap_note(u.note, out);
    }
    return;
  }
  out += "  seen, no rules " + std::to_string(c.unbound.size()) +
         " framework(s) detected, entries NOT enumerated:\n";
  // Rows are per framework and language, so one id can occur twice; the set drops repeats and
  // sorts.
  std::set<std::string_view> ids;
  for (const UnboundFramework& u : c.unbound) ids.insert(u.framework);
  out.append(kContentColumn, ' ');
  size_t n = 0;
  for (std::string_view id : ids) {
    if (n == kSummaryIds) break;
    if (n > 0) out += ", ";
    out += id;
    ++n;
  }
  // Tests distinct ids, not rows: seven rows sharing six ids print all six and no ellipsis. This
  // holds only while kSummaryThreshold is kSummaryIds + 1.
  if (ids.size() >= kSummaryThreshold) out += ", \xe2\x80\xa6";
  out += '\n';
  out.append(kContentColumn, ' ');
  out += "(pass --framework-coverage for the full list and the reason for each)\n";
}

}  // namespace

std::string format_coverage_footer(const FrameworkCoverage& c, std::string text) {
  if (!c.uncovered_languages.empty()) {
    uint64_t files = 0;
    std::string languages;
    for (const UncoveredLanguage& u : c.uncovered_languages) {
      files += u.files;
      if (!languages.empty()) languages += ", ";
      languages += u.language;
    }
    text += "  no rules      " + std::to_string(files) + " file(s) in languages with no framework rules (" +
            languages + ")\n";
  }
  text += "\n";
  text += "  Entry-node coverage is PARTIAL. Handlers of the frameworks listed under\n";
  text += "  \"seen, no rules\" are not represented and will still appear unreferenced.\n";
  // The data flow caveat is printed only when some row of kind Network has entries.
  uint64_t network = 0;
  for (const CoverageRow& r : c.rows)
    if (r.kind == EntryKind::Network) network += r.entries;
  if (network >= 1) {
    text += "  Reachability from a `network` entry is not proof of attacker-controlled\n";
    text += "  data flow \xe2\x80\x94 vux does no taint tracking.\n";
  }
  return text;
}

std::string format_framework_coverage(const FrameworkCoverage& coverage, bool full) {
  std::string out = "framework coverage\n";
  recognised_section(coverage, out);
  seen_section(coverage, full, out);
  return format_coverage_footer(coverage, std::move(out));
}

}  // namespace vux
