// The records of one call graph and the container that holds them.
//
// Field order is declaration order and also the order of the JSON document;
// every enumeration's numeric order is the order of its values here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/compact_text.h"
#include "core/ids.h"
#include "core/ordered_map.h"

namespace vux {

// Field lists that several records share, each written once so that a copy
// from one record to another, or a writer, cannot miss or misorder a field.
// An entry is X(type, name, default), in the JSON document's order.

// Where a callable sits in its file's text.
#define VUX_SPAN_FIELDS(X)     \
  X(uint32_t, start_line, 0)   \
  X(uint32_t, end_line, 0)     \
  X(uint32_t, start_byte, 0)   \
  X(uint32_t, end_byte, 0)

// What the per-file job learns about an analysed file, after its path.
#define VUX_FILE_FIELDS(X)          \
  X(std::string, language, {})      \
  X(std::string, detected_via, {})  \
  X(std::string, blake3, {})        \
  X(uint64_t, size_bytes, 0)        \
  X(uint32_t, lines, 0)             \
  X(double, parse_ms, 0.0)          \
  X(std::string, parse_status, {})

#define VUX_DECLARE_FIELD(type, name, init) type name = init;
#define VUX_COPY_FIELD(type, name, init) to.name = from.name;

template <class To, class From>
void copy_span_fields(To& to, const From& from) {
  VUX_SPAN_FIELDS(VUX_COPY_FIELD)
}

template <class To, class From>
void copy_file_fields(To& to, const From& from) {
  VUX_FILE_FIELDS(VUX_COPY_FIELD)
}

enum class CallableKind : uint8_t { Function, Method, Constructor, Destructor, Closure, Property, Group };
enum class Visibility : uint8_t { Unknown, Public, Internal, Protected, Private };
enum class TestRole : uint8_t { Case, Fixture, Support };
enum class TestEvidence : uint8_t { Directory, FileName, LanguageRule };
enum class Confidence : uint8_t { High, Medium, Low };  // smaller is better
enum class EntryKind : uint8_t { Network, Queue, Schedule, Cli, Ffi, Lifecycle, Test, Public };
enum class ReceiverProvenance : uint8_t { None, ParamAnnotation, FieldType, Initializer };

std::string_view to_text(CallableKind v);
std::string_view to_text(Visibility v);
std::string_view to_text(TestRole v);
std::string_view to_text(TestEvidence v);
std::string_view to_text(Confidence v);
std::string_view to_text(EntryKind v);
std::string_view to_text(ReceiverProvenance v);

// Text to value; nullopt for an unknown text.
std::optional<CallableKind> callable_kind_from_text(std::string_view t);
std::optional<Visibility> visibility_from_text(std::string_view t);
std::optional<TestRole> test_role_from_text(std::string_view t);
std::optional<TestEvidence> test_evidence_from_text(std::string_view t);
std::optional<Confidence> confidence_from_text(std::string_view t);
std::optional<EntryKind> entry_kind_from_text(std::string_view t);
std::optional<ReceiverProvenance> receiver_provenance_from_text(std::string_view t);

// Why a call site stayed unresolved. `count` is the payload of the four
// counting variants, `text` the payload of `Other`.
struct UnresolvedReason {
  enum class Kind : uint8_t {
    NoCandidateInFile,
    AmbiguousInFile,
    NoEnclosingCallable,
    NoCandidateCrossFile,
    StackGraphs,
    FanoutCapExceeded,       // count: candidates
    CandidatesInOtherFiles,  // count: candidates
    NotInScopeForBareCall,   // count: methods
    ClassWithoutExplicitInit,
    SuperBaseOutOfGraph,
    ValueRefAmbiguous,  // count: candidates
    ValueRefNoEnclosing,
    Other,  // text
  };
  Kind kind = Kind::NoCandidateInFile;
  uint32_t count = 0;
  CompactText text;  // set for Other alone: one word, as the records come by the hundred thousand

  static UnresolvedReason of(Kind k) { return {k, 0, {}}; }
  static UnresolvedReason with_count(Kind k, uint32_t n) { return {k, n, {}}; }
  static UnresolvedReason other(std::string_view t) { return {Kind::Other, 0, CompactText(t)}; }
  // The payload's field name for counting variants ("candidates", "methods"),
  // empty for the others.
  std::string_view count_field() const;
  friend bool operator==(const UnresolvedReason&, const UnresolvedReason&) = default;
};
std::string_view to_text(UnresolvedReason::Kind k);
std::optional<UnresolvedReason::Kind> unresolved_kind_from_text(std::string_view t);

// Why a walked file was not analysed.
struct SkipReason {
  enum class Kind : uint8_t {
    Gitignore,     // text
    Vuxignore,     // text
    Builtin,       // text: the built-in directory name
    UnknownExtension,
    LanguageFilter,  // text: the detected language
    Binary,  // text: why, kept only while the run names the file (not part of the document)
    SymlinkOutsideRoot,
    ParseError,  // text: what failed
    TooLarge,
    Minified,
    TooDeep,   // a: the depth limit
    LongLine,  // a: the line-length limit, b: the longest line
    // A pipe, socket or device: not read, since reading it could block or
    // never end. Text: what it is ("not a regular file (a named pipe)").
    NotRegularFile,
    // Its analysis needs more memory than the run's budget even with no
    // other file beside it: a property of the file under that budget, like
    // its parse limits. Text: what ran short.
    TooLargeForMemory,
  };
  Kind kind = Kind::UnknownExtension;
  std::string text;
  uint64_t a = 0;
  uint64_t b = 0;

  static SkipReason of(Kind k) { return {k, {}, 0, 0}; }
  static SkipReason with_text(Kind k, std::string t) { return {k, std::move(t), 0, 0}; }
  static SkipReason too_deep(uint64_t limit) { return {Kind::TooDeep, {}, limit, 0}; }
  static SkipReason long_line(uint64_t limit, uint64_t longest) { return {Kind::LongLine, {}, limit, longest}; }
  bool has_text() const;
  friend bool operator==(const SkipReason&, const SkipReason&) = default;
};
std::string_view to_text(SkipReason::Kind k);
std::optional<SkipReason::Kind> skip_kind_from_text(std::string_view t);

// How an edge was established. `family` is set for Ffi, Descriptor and
// Framework and empty otherwise.
struct Via {
  enum class Kind : uint8_t { Direct, Dynamic, Reference, External, Stdlib, Ffi, Descriptor, Framework };
  Kind kind = Kind::Direct;
  CompactText family;  // the FFI, descriptor or framework family; empty for most edges

  static Via direct() { return {Kind::Direct, {}}; }
  static Via of(Kind k, std::string_view fam = {}) { return {k, CompactText(fam)}; }
  bool has_family() const { return kind >= Kind::Ffi; }
  friend bool operator==(const Via&, const Via&) = default;
};
std::string_view to_text(Via::Kind k);
std::optional<Via::Kind> via_kind_from_text(std::string_view t);

struct RollupMeta {
  std::string level;
  uint32_t members = 0;
  uint32_t files = 0;
  std::vector<std::string> languages;
  uint32_t internal_calls = 0;
  uint32_t unreferenced_members = 0;
  friend bool operator==(const RollupMeta&, const RollupMeta&) = default;
};

struct CallableNode {
  CallableId id;
  std::string qualified_name;
  std::string simple_name;
  CallableKind kind = CallableKind::Function;
  std::string language;
  FileId file;
  VUX_SPAN_FIELDS(VUX_DECLARE_FIELD)
  std::string signature_hint;
  std::string visibility;
  std::vector<std::string> attributes;
  bool synthetic = false;
  std::optional<std::string> trait_impl_target;
  Visibility vis = Visibility::Unknown;
  std::optional<TestRole> test_role;
  std::optional<Confidence> unreferenced;
  std::optional<RollupMeta> rollup;
  std::optional<EntryKind> framework_entry;
  friend bool operator==(const CallableNode&, const CallableNode&) = default;
};

struct CallEdge {
  CallableId src;
  CallableId dst;
  uint32_t site_line = 0;
  uint32_t site_byte = 0;
  Confidence confidence = Confidence::High;
  Via via;
  CompactText resolver;
  uint32_t weight = 1;
  friend bool operator==(const CallEdge&, const CallEdge&) = default;
};

// The names of the resolvers that make most edges, shared by all of them.
inline constexpr StaticTextBlock kIntraFileResolver = static_text("intra-file");
inline constexpr StaticTextBlock kCrossFileResolver = static_text("cross-file:imports");

struct FileRecord {
  FileId id;
  std::string path;  // bytes as the walk produced them; not always UTF-8
  VUX_FILE_FIELDS(VUX_DECLARE_FIELD)
  std::optional<TestEvidence> test_role;
  friend bool operator==(const FileRecord&, const FileRecord&) = default;
};

struct CandidateCounts {
  uint32_t file_local = 0;
  uint32_t package = 0;
  uint32_t workspace = 0;
  friend bool operator==(const CandidateCounts&, const CandidateCounts&) = default;
};

// One per call left open, so a generated file makes millions of them: the
// texts are one word each.
struct AuditUnresolvedCall {
  std::optional<CallableId> src;
  FileId file;
  uint32_t site_line = 0;
  uint32_t site_byte = 0;
  CompactText name;
  CompactText receiver_hint;
  UnresolvedReason reason;
  ReceiverProvenance receiver_provenance = ReceiverProvenance::None;
  CandidateCounts candidates;
  std::optional<CompactText> name_screen_applied;
  friend bool operator==(const AuditUnresolvedCall&, const AuditUnresolvedCall&) = default;
};

struct AuditCallableRef {
  CallableId id;
  std::string qualified_name;
  std::string kind;  // the fact kind's display name, e.g. "FreeFunction"
  VUX_SPAN_FIELDS(VUX_DECLARE_FIELD)
  friend bool operator==(const AuditCallableRef&, const AuditCallableRef&) = default;
};

struct AuditFfiRecord {
  std::string family;
  std::string symbol;
  FileId site_file;
  uint32_t site_line = 0;
  bool resolved = false;
  std::optional<CallableId> peer;
  friend bool operator==(const AuditFfiRecord&, const AuditFfiRecord&) = default;
};

struct AuditFileRecord {
  FileId file;
  std::string path;
  VUX_FILE_FIELDS(VUX_DECLARE_FIELD)
  std::optional<SkipReason> skip_reason;
  std::optional<TestEvidence> test_role;
  std::vector<AuditCallableRef> callables;
  std::vector<AuditUnresolvedCall> unresolved_calls;
  std::vector<AuditUnresolvedCall> stdlib_calls;
  std::vector<AuditUnresolvedCall> external_calls;
  std::vector<AuditFfiRecord> ffi;
  friend bool operator==(const AuditFileRecord&, const AuditFileRecord&) = default;
};

// The stretch [begin, end) of an unresolved list.
struct UnresolvedRange {
  size_t begin = 0, end = 0;
};

struct PhaseTimings {
  double walk_ms = 0, parse_ms = 0, extract_ms = 0, resolve_ms = 0, link_ms = 0, query_ms = 0,
         format_ms = 0;
  friend bool operator==(const PhaseTimings&, const PhaseTimings&) = default;
};

struct LanguageMetrics {
  uint64_t files = 0, callables = 0, edges = 0, unresolved = 0, stdlib = 0, external = 0;
  friend bool operator==(const LanguageMetrics&, const LanguageMetrics&) = default;
};

struct ConfidenceHistogram {
  uint64_t high = 0, medium = 0, low = 0;
  friend bool operator==(const ConfidenceHistogram&, const ConfidenceHistogram&) = default;
};

struct RunMetrics {
  double wall_ms = 0;
  PhaseTimings phases;
  uint64_t files_discovered = 0;
  uint64_t files_analyzed = 0;
  uint64_t files_skipped = 0;
  uint64_t files_errored = 0;
  uint64_t bytes_processed = 0;
  uint64_t callables = 0;
  uint64_t edges = 0;
  uint64_t unresolved_calls = 0;
  uint64_t stdlib_calls = 0;
  uint64_t external_calls = 0;
  uint64_t ffi_detected = 0;
  uint64_t ffi_resolved = 0;
  uint64_t peak_rss_bytes = 0;
  OrderedMap<std::string, LanguageMetrics> by_language;
  std::vector<std::vector<CallableId>> cycles;
  uint32_t longest_path_len = 0;
  ConfidenceHistogram confidence_histogram;
  friend bool operator==(const RunMetrics& a, const RunMetrics& b);
};

using CallableMap = OrderedMap<CallableId, CallableNode, IdHash>;
using FileMap = OrderedMap<FileId, FileRecord, IdHash>;

struct Graph {
  CallableMap callables;
  FileMap files;
  std::vector<CallEdge> edges;
  std::vector<AuditUnresolvedCall> unresolved;
  std::vector<AuditFileRecord> file_audits;
  RunMetrics metrics;
};

// Store a node or a file after those already present. A repeated id is a
// broken invariant of the allocator and panics ("duplicate callable id C5").
CallableId add_callable(Graph& graph, CallableNode node);
FileId add_file(Graph& graph, FileRecord file);
void add_edge(Graph& graph, CallEdge edge);

// The audit record of an analysed file: the file's fields, no skip reason,
// empty lists.
AuditFileRecord audit_record_for(const FileRecord& file);

// Position of a callable in insertion order, or nullopt.
std::optional<size_t> callable_position(const Graph& graph, CallableId id);

}  // namespace vux
