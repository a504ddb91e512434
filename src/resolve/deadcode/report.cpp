/*
 * Supplies the fixed texts, codes and weights of the dead-code report and the rules that score and
 * order its contents. The evidence functions all read one table indexed by EvidenceKind: score_of
 * sums its weights, and sort_evidence uses its groups and names. Sorting evidence before scoring
 * it matters when kinds repeat, because sort_evidence drops the repeats while score_of counts each
 * item it is given. finding_before ranks findings by band and score, then falls back on
 * compare_paths and position so that the order does not hang on how the findings were gathered.
 */
#include "resolve/deadcode/report.h"

#include <algorithm>
#include <array>

#include "core/ids.h"
#include "core/version.h"

namespace vux {

namespace {

constexpr std::string_view kDisclaimer =
    "BEST EFFORT \xE2\x80\x94 EVERY FINDING IS A HYPOTHESIS, NOT A FACT. This is a static over-approximation "
    "computed from an incomplete call graph. Reflection, string-keyed dispatch, dynamic imports, calls inside "
    "macro arguments, build-time codegen, conditional compilation, framework entry points, FFI consumers "
    "outside this tree, and any language whose signals vux cannot extract are all invisible to it. vux reports "
    "what it could not find a caller for, which is not the same as proving no caller exists. Every finding MUST "
    "be manually reviewed against the source before it is acted on. See the per-language capability table for "
    "what vux could and could not see, each finding's evidence for why its confidence is what it is, and "
    "--why-live to check the reasoning in the opposite direction.";

// The weight is in points that score_of multiplies by 100; structural rows weigh 0 and so describe
// a finding without moving its score.
struct EvidenceRow {
  std::string_view name;
  EvidenceGroup group;
  int32_t weight;
};

// Rows stand in the order of the EvidenceKind enumerators, not by group, because the enumerator's
// value is the index. A row out of place would give two kinds each other's name, group and weight.
constexpr std::array<EvidenceRow, 28> kEvidence{{
    {"no-incoming-edges", EvidenceGroup::Structural, 0},
    {"incoming-only-from-dead-code", EvidenceGroup::Structural, 0},
    {"in-cycle", EvidenceGroup::Structural, 0},
    {"in-region", EvidenceGroup::Structural, 0},
    {"name-matches-unresolved-site", EvidenceGroup::Against, -3},
    {"ambiguous-site-in-same-file", EvidenceGroup::Against, -3},
    {"language-lacks-visibility", EvidenceGroup::Against, -3},
    {"language-lacks-attributes", EvidenceGroup::Against, -3},
    {"language-lacks-value-references", EvidenceGroup::Against, -3},
    {"language-lacks-dispatch-model", EvidenceGroup::Against, -3},
    {"language-is-descriptor", EvidenceGroup::Against, -3},
    {"language-is-script-driven", EvidenceGroup::Against, -3},
    {"low-root-coverage", EvidenceGroup::Against, -3},
    {"implicitly-invokable-kind", EvidenceGroup::Against, -3},
    {"name-collides-with-screened-site", EvidenceGroup::Against, -3},
    {"public-visibility", EvidenceGroup::Against, -3},
    {"private-visibility", EvidenceGroup::Supporting, 2},
    {"no-unresolved-site-with-name", EvidenceGroup::Supporting, 2},
    {"no-ffi-export-in-file", EvidenceGroup::Supporting, 2},
    {"language-signals-complete", EvidenceGroup::Supporting, 2},
    {"not-reexported", EvidenceGroup::Supporting, 2},
    {"single-file-blast-radius", EvidenceGroup::Supporting, 2},
    {"handed-to-decorator", EvidenceGroup::Against, -3},
    {"name-built-for-dynamic-lookup", EvidenceGroup::Against, -3},
    {"name-called-on-self-elsewhere", EvidenceGroup::Against, -3},
    {"may-override", EvidenceGroup::Against, -3},
    {"name-used-elsewhere", EvidenceGroup::Against, -3},
    {"runtime-caller-in-comment", EvidenceGroup::Against, -3},
}};
// Compares the row count only, not the order, and counts up to RuntimeCallerInComment. A kind
// added after that one needs both a row and a new last name here, or row_of would index past the
// table.
static_assert(kEvidence.size() == static_cast<size_t>(EvidenceKind::RuntimeCallerInComment) + 1,
              "one row per evidence kind");

const EvidenceRow& row_of(EvidenceKind k) { return kEvidence[static_cast<size_t>(k)]; }

// Walks the components of a path: a leading "/" is a component of its own
// that orders before every named one; empty components and "." are none.
struct ComponentCursor {
  // A view into the caller's text, which must outlive the cursor, as must the parts it hands out.
  std::string_view path;
  size_t at = 0;
  bool root;

  explicit ComponentCursor(std::string_view p) : path(p), root(p.starts_with('/')) {}

  // The next component, or false at the end; `is_root` for the leading "/".
  bool next(std::string_view& part, bool& is_root) {
    is_root = root;
    if (root) {
      root = false;
      part = {};
      return true;
    }
    // Reads "a//./b/" as "a" then "b". After a leading "/", the empty part before it is skipped
    // here, so the root is reported once. ".." is not resolved but returned like a name.
    while (at < path.size()) {
      const size_t end = std::min(path.find('/', at), path.size());
      part = path.substr(at, end - at);
      at = end + 1;
      if (!part.empty() && part != ".") return true;
    }
    return false;
  }
};

}  // namespace

std::string_view to_text(FindingReason r) {
  // Indexed by the enumerator's value, so the texts must keep the order of FindingReason; the
  // codes in code_of depend on it in the same way.
  static constexpr std::array<std::string_view, 5> kTexts{"never-referenced", "reachable-only-from-dead-code",
                                                          "dead-cycle", "only-used-by-tests",
                                                          "unreachable-from-roots"};
  return kTexts[static_cast<size_t>(r)];
}

std::string_view code_of(FindingReason r) {
  static constexpr std::array<std::string_view, 5> kCodes{"D001", "D002", "D003", "D004", "D005"};
  return kCodes[static_cast<size_t>(r)];
}

std::string_view to_text(EvidenceKind k) { return row_of(k).name; }
EvidenceGroup group_of(EvidenceKind k) { return row_of(k).group; }
int32_t weight_of(EvidenceKind k) { return row_of(k).weight; }

DeadCodeReport new_deadcode_report() {
  DeadCodeReport r;
  r.schema = kDeadCodeSchema;
  r.disclaimer = kDisclaimer;
  r.version = kVuxVersion;
  return r;
}

UnresolvedSite unresolved_site_of(const Graph& graph, const AuditUnresolvedCall& call) {
  UnresolvedSite site;
  // A file missing from the graph leaves only the path empty; the name, line and file id are still
  // filled in.
  if (auto f = graph.files.find(call.file); f != graph.files.end()) site.file_path = utf8_lossy(f->second.path);
  site.name = std::string(call.name);
  site.receiver_hint = std::string(call.receiver_hint);
  site.file = call.file;
  site.line = call.site_line;
  return site;
}

uint32_t line_count_of(uint32_t start_line, uint32_t end_line) {
  return (end_line >= start_line ? end_line - start_line : 0) + 1;
}

int32_t score_of(const std::vector<Evidence>& evidence, uint32_t line_count) {
  int64_t weights = 0;
  for (const Evidence& e : evidence) weights += weight_of(e.kind);
  // The cap holds the size bonus just under ten weight points. One supporting and one opposing
  // item with 250 lines give -1 × 100 + 250 = 150; at 5000 lines the same evidence gives -100 +
  // 999 = 899.
  return static_cast<int32_t>(weights * 100 + std::min<uint32_t>(line_count, 999));
}

void sort_evidence(std::vector<Evidence>& evidence) {
  // Stable insertion sort: the list holds a dozen items at most.
  auto before = [](const Evidence& a, const Evidence& b) {
    if (group_of(a.kind) != group_of(b.kind)) return group_of(a.kind) < group_of(b.kind);
    return to_text(a.kind) < to_text(b.kind);
  };
  // Items move only past strictly later ones, so equal kinds keep their given order. Names are
  // unique in the table, which brings equal kinds side by side, as std::unique needs to keep just
  // the first of each.
  for (size_t i = 1; i < evidence.size(); ++i)
    for (size_t j = i; j > 0 && before(evidence[j], evidence[j - 1]); --j) std::swap(evidence[j], evidence[j - 1]);
  auto same = [](const Evidence& a, const Evidence& b) { return a.kind == b.kind; };
  evidence.erase(std::unique(evidence.begin(), evidence.end(), same), evidence.end());
}

// Findings are sorted by it, so it walks both paths in step and allocates
// nothing.
int compare_paths(std::string_view a, std::string_view b) {
  ComponentCursor ca(a), cb(b);
  for (;;) {
    std::string_view pa, pb;
    bool ra = false, rb = false;
    const bool more_a = ca.next(pa, ra), more_b = cb.next(pb, rb);
    // Paths that end together are equal, so "a//b" equals "a/./b"; otherwise the shorter one goes
    // first, "a" before "a/b".
    if (!more_a || !more_b) return more_a == more_b ? 0 : more_a ? 1 : -1;
    // Can differ only in the first round, since a cursor reports the root once.
    if (ra != rb) return ra ? -1 : 1;
    // Comparing whole components puts "src/a" before "src-old/a", because "src" is a prefix of
    // "src-old". Comparing the full texts would reverse them, as "-" sorts below "/".
    if (int c = pa.compare(pb); c != 0) return c < 0 ? -1 : 1;
  }
}

bool finding_before(const DeadCodeFinding& a, const DeadCodeFinding& b) {
  if (a.band != b.band) return a.band < b.band;
  // The one key that runs downwards: within a band, the highest score comes first.
  if (a.score != b.score) return a.score > b.score;
  if (int c = compare_paths(a.file_path, b.file_path); c != 0) return c < 0;
  if (a.start_line != b.start_line) return a.start_line < b.start_line;
  // The last tie-breaker. Findings that agree on this too compare as equivalent, and a sort that
  // is not stable may put them in either order.
  return a.qualified_name < b.qualified_name;
}

}  // namespace vux
