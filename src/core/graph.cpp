/*
 * Converts the graph's enumerations to and from the words that stand for them, and adds records to
 * a graph. One table per enumeration serves both directions: a value's number is its index in the
 * table, and a word is found by searching the same table, so the two cannot drift apart. The
 * functions that add callables and files rely on the map to reject a repeated id, while edges are
 * simply appended. The rest answers questions about records: which payload a reason carries,
 * whether two metrics are equal, and where a callable stands.
 */
#include "core/graph.h"

#include <algorithm>
#include <array>

#include "core/error.h"

namespace vux {

namespace {

// A number beyond the table gives an empty text instead of reading past the array: with the eight
// entry kinds, 1 gives "queue" and 8 gives an empty view. The views point at string literals, so
// callers may keep them.
template <class E, size_t N>
std::string_view text_of(E v, const std::array<std::string_view, N>& texts) {
  auto i = static_cast<size_t>(v);
  return i < N ? texts[i] : std::string_view{};
}

// A linear search with exact, case-sensitive comparison: in the entry kinds "queue" matches at
// index 1 and becomes EntryKind::Queue, while "Queue" matches nothing. The cast is valid only
// because the enumerators are numbered from 0 without gaps.
template <class E, size_t N>
std::optional<E> value_of(std::string_view t, const std::array<std::string_view, N>& texts) {
  for (size_t i = 0; i < N; ++i)
    if (texts[i] == t) return static_cast<E>(i);
  return std::nullopt;
}

// In this and the following tables the order must be that of the enumerators in the header.
// Swapping two words still compiles but changes the meaning in both directions.
constexpr std::array<std::string_view, 7> kCallableKind = {
    "function", "method", "constructor", "destructor", "closure", "property", "group"};
constexpr std::array<std::string_view, 5> kVisibility = {"unknown", "public", "internal",
                                                         "protected", "private"};
constexpr std::array<std::string_view, 3> kTestRole = {"case", "fixture", "support"};
constexpr std::array<std::string_view, 3> kTestEvidence = {"directory", "file-name",
                                                           "language-rule"};
constexpr std::array<std::string_view, 3> kConfidence = {"high", "medium", "low"};
constexpr std::array<std::string_view, 8> kEntryKind = {"network",   "queue", "schedule", "cli",
                                                        "ffi", "lifecycle", "test",     "public"};
constexpr std::array<std::string_view, 4> kProvenance = {"none", "param-annotation", "field-type",
                                                         "initializer"};
constexpr std::array<std::string_view, 13> kUnresolved = {
    "no-candidate-in-file",       "ambiguous-in-file",         "no-enclosing-callable",
    "no-candidate-cross-file",    "stack-graphs",              "fanout-cap-exceeded",
    "candidates-in-other-files",  "not-in-scope-for-bare-call", "class-without-explicit-init",
    "super-base-out-of-graph",    "value-ref-ambiguous",       "value-ref-no-enclosing",
    "other"};
constexpr std::array<std::string_view, 14> kSkip = {
    "gitignore", "vuxignore",   "builtin",   "unknown-extension", "language-filter",
    "binary",    "symlink-outside-root", "parse-error", "too-large", "minified",
    "too-deep",  "long-line", "not-regular-file", "too-large-for-memory"};
// Ties the table's length to the last enumerator. A kind added after that one must also be named
// here, or the check keeps passing without a text for it.
static_assert(kSkip.size() == static_cast<size_t>(SkipReason::Kind::TooLargeForMemory) + 1, "a text per skip kind");
// The last word differs from its enumerator's name: Via::Kind::Framework is written
// "framework_entry".
constexpr std::array<std::string_view, 8> kVia = {"direct", "dynamic",    "reference",
                                                  "external", "stdlib", "ffi",
                                                  "descriptor", "framework_entry"};

}  // namespace

std::string_view to_text(CallableKind v) { return text_of(v, kCallableKind); }
std::string_view to_text(Visibility v) { return text_of(v, kVisibility); }
std::string_view to_text(TestRole v) { return text_of(v, kTestRole); }
std::string_view to_text(TestEvidence v) { return text_of(v, kTestEvidence); }
std::string_view to_text(Confidence v) { return text_of(v, kConfidence); }
std::string_view to_text(EntryKind v) { return text_of(v, kEntryKind); }
std::string_view to_text(ReceiverProvenance v) { return text_of(v, kProvenance); }
std::string_view to_text(UnresolvedReason::Kind v) { return text_of(v, kUnresolved); }
std::string_view to_text(SkipReason::Kind v) { return text_of(v, kSkip); }
std::string_view to_text(Via::Kind v) { return text_of(v, kVia); }

std::optional<CallableKind> callable_kind_from_text(std::string_view t) {
  return value_of<CallableKind>(t, kCallableKind);
}
// The word "unknown" is a valid value, Visibility::Unknown; nullopt means that the word is not in
// the table.
std::optional<Visibility> visibility_from_text(std::string_view t) {
  return value_of<Visibility>(t, kVisibility);
}
std::optional<TestRole> test_role_from_text(std::string_view t) {
  return value_of<TestRole>(t, kTestRole);
}
std::optional<TestEvidence> test_evidence_from_text(std::string_view t) {
  return value_of<TestEvidence>(t, kTestEvidence);
}
std::optional<Confidence> confidence_from_text(std::string_view t) {
  return value_of<Confidence>(t, kConfidence);
}
std::optional<EntryKind> entry_kind_from_text(std::string_view t) {
  return value_of<EntryKind>(t, kEntryKind);
}
std::optional<ReceiverProvenance> receiver_provenance_from_text(std::string_view t) {
  return value_of<ReceiverProvenance>(t, kProvenance);
}
// Restores the kind alone; a count or free text has to be set separately.
std::optional<UnresolvedReason::Kind> unresolved_kind_from_text(std::string_view t) {
  return value_of<UnresolvedReason::Kind>(t, kUnresolved);
}
std::optional<SkipReason::Kind> skip_kind_from_text(std::string_view t) {
  return value_of<SkipReason::Kind>(t, kSkip);
}
std::optional<Via::Kind> via_kind_from_text(std::string_view t) {
  return value_of<Via::Kind>(t, kVia);
}

std::string_view UnresolvedReason::count_field() const {
  switch (kind) {
    case Kind::FanoutCapExceeded:
    case Kind::CandidatesInOtherFiles:
    case Kind::ValueRefAmbiguous:
      return "candidates";
    case Kind::NotInScopeForBareCall:
      return "methods";
    default:
      return {};
  }
}

// Binary answers false even when its text is set, because that text is not part of the document.
// TooDeep and LongLine carry numbers instead.
bool SkipReason::has_text() const {
  switch (kind) {
    case Kind::Gitignore:
    case Kind::Vuxignore:
    case Kind::Builtin:
    case Kind::LanguageFilter:
    case Kind::ParseError:
    case Kind::NotRegularFile:
    case Kind::TooLargeForMemory:
      return true;
    default:
      return false;
  }
}

// Written out by hand, so a new field must be added here too or differences in it go unnoticed.
// Languages are compared pairwise in iteration order, and passing both ends makes maps of
// different length unequal. Times are compared exactly, without tolerance.
bool operator==(const RunMetrics& a, const RunMetrics& b) {
  return a.wall_ms == b.wall_ms && a.phases == b.phases && a.files_discovered == b.files_discovered &&
         a.files_analyzed == b.files_analyzed && a.files_skipped == b.files_skipped &&
         a.files_errored == b.files_errored && a.bytes_processed == b.bytes_processed &&
         a.callables == b.callables && a.edges == b.edges &&
         a.unresolved_calls == b.unresolved_calls && a.stdlib_calls == b.stdlib_calls &&
         a.external_calls == b.external_calls && a.ffi_detected == b.ffi_detected &&
         a.ffi_resolved == b.ffi_resolved && a.peak_rss_bytes == b.peak_rss_bytes &&
         std::equal(a.by_language.begin(), a.by_language.end(), b.by_language.begin(),
                    b.by_language.end()) &&
         a.cycles == b.cycles && a.longest_path_len == b.longest_path_len &&
         a.confidence_histogram == b.confidence_histogram;
}

CallableId add_callable(Graph& graph, CallableNode node) {
  // Taken before the node is moved into the map, since both the panic message and the return value
  // need it.
  CallableId id = node.id;
  auto [it, inserted] = graph.callables.try_emplace(id, std::move(node));
  if (!inserted) panic("duplicate callable id " + format_callable_id(id));
  return id;
}

FileId add_file(Graph& graph, FileRecord file) {
  FileId id = file.id;
  auto [it, inserted] = graph.files.try_emplace(id, std::move(file));
  if (!inserted) panic("duplicate file id " + format_file_id(id));
  return id;
}

// Nothing is merged or looked up: two calls between the same pair stay two edges, in the order
// they were added.
void add_edge(Graph& graph, CallEdge edge) { graph.edges.push_back(std::move(edge)); }

AuditFileRecord audit_record_for(const FileRecord& f) {
  AuditFileRecord a;
  a.file = f.id;
  a.path = f.path;
  // Copies the shared field list; the id, path and test role are outside that list and so are
  // assigned one by one.
  copy_file_fields(a, f);
  a.test_role = f.test_role;
  return a;
}

std::optional<size_t> callable_position(const Graph& graph, CallableId id) {
  auto it = graph.callables.find(id);
  if (it == graph.callables.end()) return std::nullopt;
  // The distance from the first entry is the position, so the third callable added gives 2.
  return static_cast<size_t>(it - graph.callables.begin());
}

}  // namespace vux
