/*
 * Turns a graph into one pretty-printed JSON document by appending to a string as it goes, without
 * building a tree first. The document function walks the graph's collections in a fixed order and
 * passes each record to a helper, and the helpers share one writer that knows only the nesting
 * depth and whether a comma is due. The writer never reads back what it appended, so the text can
 * be handed over between records. It checks nothing: a key or element call must come before each
 * nested value, and every open needs its matching close. The parser at the end goes the other way
 * for one value, turning a plain-text reason into its structured form.
 */
#include "format/json.h"

#include "core/facts.h"
#include "core/ids.h"
#include "format/escape.h"

namespace vux {

namespace {

// Streams the fixed pretty layout: every member or element on its own line,
// two blanks per nesting level, the closing bracket back one level, empty
// containers as "{}" and "[]". Only the current container's "has a member
// yet" bit is needed: a member always precedes its nested container, so the
// parent is known to be non-empty when the child closes.
class JsonWriter {
 public:
  // Holds a reference, so the string must outlive the writer. Text already in it stays in front of
  // the document.
  explicit JsonWriter(std::string& out) : out_(out) {}

  // Except for the root, a container is opened as the value of a preceding key() or element(),
  // which has already placed the comma, line break and indent. Opening one without that call would
  // glue the bracket to the previous value.
  void open_object() { open('{'); }
  void close_object() { close('}'); }
  void open_array() { open('['); }
  void close_array() { close(']'); }

  // Starts a member; its value follows.
  void key(std::string_view k) {
    // The comma belongs to the start of a member, not to the end of the one before, so no caller
    // needs to know whether its member is the last. This is what lets the record helpers skip
    // optional members freely.
    next_line();
    append_json_string(out_, k);
    out_ += ": ";
  }
  // Starts an array element; its value follows.
  void element() { next_line(); }

  void string(std::string_view s) { append_json_string(out_, s); }
  void number(uint64_t n) { out_ += std::to_string(n); }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void null() { out_ += "null"; }
  void float64(double v) { append_json_float(out_, v); }
  // Writes the id as a JSON string. The leading letter keeps a callable and a file with the same
  // number apart.
  void callable_id(CallableId id) {
    out_ += "\"C";
    out_ += to_base36(id.value);
    out_ += '"';
  }
  void file_id(FileId id) {
    out_ += "\"F";
    out_ += to_base36(id.value);
    out_ += '"';
  }
  // Every byte of the path is kept (a name that is not UTF-8 included), so
  // that a reader of the document finds the same file.
  Status path(std::string_view p) {
    append_json_path(out_, p);
    return ok();
  }

  // Members used by several records.
  void member(std::string_view k, std::string_view s) { key(k); string(s); }
  void member_number(std::string_view k, uint64_t n) { key(k); number(n); }
  void member_float(std::string_view k, double v) { key(k); float64(v); }

 private:
  // Clearing the flag makes the first member of the new container start without a comma. For
  // key("a"), open_object(), key("b"), the comma state goes true, false, true.
  void open(char c) {
    out_ += c;
    ++depth_;
    has_member_ = false;
  }
  // The depth drops before the indent, so the bracket lines up with the line that opened the
  // container. The flag then becomes true on behalf of the parent, whose next member needs a comma
  // after this bracket.
  void close(char c) {
    --depth_;
    if (has_member_) indent();
    out_ += c;
    has_member_ = true;
  }
  // The flag must be read before it is set: the first call in a container writes only the line
  // break and indent, and later calls put a comma in front.
  void next_line() {
    if (has_member_) out_ += ',';
    indent();
    has_member_ = true;
  }
  // At depth 2 this writes a line feed and four blanks. The depth must not be negative, since the
  // cast would turn it into an enormous count; balanced open and close calls ensure that.
  void indent() {
    out_ += '\n';
    out_.append(static_cast<size_t>(depth_) * 2, ' ');
  }

  std::string& out_;
  int depth_ = 0;
  bool has_member_ = false;
};

// One shared field, written in the form its type takes in the document.
void write_field(JsonWriter& w, std::string_view key, const std::string& text) { w.member(key, text); }
void write_field(JsonWriter& w, std::string_view key, uint64_t n) { w.member_number(key, n); }
// Needed beside the 64-bit overload: a uint32_t converts equally well to uint64_t and to double,
// so without an exact match the call would be ambiguous.
void write_field(JsonWriter& w, std::string_view key, uint32_t n) { w.member_number(key, n); }
void write_field(JsonWriter& w, std::string_view key, double v) { w.member_float(key, v); }

// Expands to one write_field call per listed field, and the field's C++ type picks the overload.
// The field name itself becomes the JSON key, so renaming a field in the list changes the
// document. The expansion relies on variables called w and record in the enclosing function.
#define VUX_WRITE_FIELD(type, name, init) write_field(w, #name, record.name);

// A template so that CallableNode and AuditCallableRef write the same span members in the same
// order from one field list.
template <class Record>
void write_span_fields(JsonWriter& w, const Record& record) {
  VUX_SPAN_FIELDS(VUX_WRITE_FIELD)
}

// Shared by FileRecord and AuditFileRecord, which keeps their common members identical in the
// files and file_audits sections.
template <class Record>
void write_file_fields(JsonWriter& w, const Record& record) {
  VUX_FILE_FIELDS(VUX_WRITE_FIELD)
}

#undef VUX_WRITE_FIELD

// The family appears only for kinds that carry one, so a reader must accept an object with just
// "kind".
void write_via(JsonWriter& w, const Via& via) {
  w.open_object();
  w.member("kind", to_text(via.kind));
  if (via.has_family()) w.member("family", via.family);
  w.close_object();
}

// The shape of "detail" depends on the kind: a string for Other, an object with one named number
// for kinds that have a count field, and no member at all for the rest. With a count field "n" and
// a count of 3, it is {"n": 3}, laid out over several lines.
void write_reason(JsonWriter& w, const UnresolvedReason& reason) {
  w.open_object();
  w.member("stage", to_text(reason.kind));
  if (reason.kind == UnresolvedReason::Kind::Other) {
    w.member("detail", reason.text);
  } else if (std::string_view field = reason.count_field(); !field.empty()) {
    w.key("detail");
    w.open_object();
    w.member_number(field, reason.count);
    w.close_object();
  }
  w.close_object();
}

// Here "detail" takes one of three forms: the text if the reason has one, a single number for
// TooDeep, or an array of two numbers for LongLine. Array order is a then b, and a reader can tell
// them apart only by position. Other kinds write no detail.
void write_skip_reason(JsonWriter& w, const SkipReason& reason) {
  w.open_object();
  w.member("kind", to_text(reason.kind));
  if (reason.has_text()) {
    w.member("detail", reason.text);
  } else if (reason.kind == SkipReason::Kind::TooDeep) {
    w.member_number("detail", reason.a);
  } else if (reason.kind == SkipReason::Kind::LongLine) {
    w.key("detail");
    w.open_array();
    w.element();
    w.number(reason.a);
    w.element();
    w.number(reason.b);
    w.close_array();
  }
  w.close_object();
}

// Identity, names, kind, language, file and span are written for every callable. The members after
// them appear only when they hold something, so a missing one means empty, unset, false or Unknown
// rather than an error.
void write_callable(JsonWriter& w, const CallableNode& c) {
  w.open_object();
  w.key("id");
  w.callable_id(c.id);
  w.member("qualified_name", c.qualified_name);
  w.member("simple_name", c.simple_name);
  w.member("kind", to_text(c.kind));
  w.member("language", c.language);
  w.key("file");
  w.file_id(c.file);
  write_span_fields(w, c);
  if (!c.signature_hint.empty()) w.member("signature_hint", c.signature_hint);
  if (!c.visibility.empty()) w.member("visibility", c.visibility);
  if (!c.attributes.empty()) {
    w.key("attributes");
    w.open_array();
    for (const std::string& a : c.attributes) {
      w.element();
      w.string(a);
    }
    w.close_array();
  }
  if (c.synthetic) {
    w.key("synthetic");
    w.boolean(true);
  }
  if (c.trait_impl_target) w.member("trait_impl_target", *c.trait_impl_target);
  if (c.vis != Visibility::Unknown) w.member("vis", to_text(c.vis));
  if (c.test_role) w.member("test_role", to_text(*c.test_role));
  if (c.unreferenced) w.member("unreferenced", to_text(*c.unreferenced));
  // The members of a rollup are written even when zero, and "languages" even when empty, unlike
  // the optional members around it. The presence of "rollup" is what marks a node that stands for
  // a group.
  if (c.rollup) {
    const RollupMeta& r = *c.rollup;
    w.key("rollup");
    w.open_object();
    w.member("level", r.level);
    w.member_number("members", r.members);
    w.member_number("files", r.files);
    w.key("languages");
    w.open_array();
    for (const std::string& l : r.languages) {
      w.element();
      w.string(l);
    }
    w.close_array();
    w.member_number("internal_calls", r.internal_calls);
    w.member_number("unreferenced_members", r.unreferenced_members);
    w.close_object();
  }
  if (c.framework_entry) w.member("framework_entry", to_text(*c.framework_entry));
  w.close_object();
}

Status write_file(JsonWriter& w, const FileRecord& f) {
  w.open_object();
  w.key("id");
  w.file_id(f.id);
  w.key("path");
  // An early return leaves the object open, so after a failure the text in the output is not a
  // complete document.
  if (Status s = w.path(f.path); !s) return s;
  write_file_fields(w, f);
  if (f.test_role) w.member("test_role", to_text(*f.test_role));
  w.close_object();
  return ok();
}

// Both ends are written as ids alone; names and paths are found through the callables and files
// sections.
void write_edge(JsonWriter& w, const CallEdge& e) {
  w.open_object();
  w.key("src");
  w.callable_id(e.src);
  w.key("dst");
  w.callable_id(e.dst);
  w.member_number("site_line", e.site_line);
  w.member_number("site_byte", e.site_byte);
  w.member("confidence", to_text(e.confidence));
  w.key("via");
  write_via(w, e.via);
  w.member("resolver", e.resolver);
  // Left out for the usual value, so an edge without "weight" stands for exactly one call, while a
  // weight of 0 would still be written.
  if (e.weight != 1) w.member_number("weight", e.weight);
  w.close_object();
}

void write_unresolved(JsonWriter& w, const AuditUnresolvedCall& u) {
  w.open_object();
  w.key("src");
  // The member is written either way, with null for a call that has no known calling callable.
  if (u.src)
    w.callable_id(*u.src);
  else
    w.null();
  w.key("file");
  w.file_id(u.file);
  w.member_number("site_line", u.site_line);
  w.member_number("site_byte", u.site_byte);
  w.member("name", u.name);
  if (!u.receiver_hint.empty()) w.member("receiver_hint", u.receiver_hint);
  w.key("reason");
  write_reason(w, u.reason);
  if (u.receiver_provenance != ReceiverProvenance::None)
    w.member("receiver_provenance", to_text(u.receiver_provenance));
  const CandidateCounts& c = u.candidates;
  // One non-zero count is enough to write all three: counts of 0, 2 and 0 give the whole object,
  // zeros included, while three zeros leave the member out.
  if (c.file_local != 0 || c.package != 0 || c.workspace != 0) {
    w.key("candidates");
    w.open_object();
    w.member_number("file_local", c.file_local);
    w.member_number("package", c.package);
    w.member_number("workspace", c.workspace);
    w.close_object();
  }
  if (u.name_screen_applied) w.member("name_screen_applied", *u.name_screen_applied);
  w.close_object();
}

// The key is written only after the emptiness test, so an empty list leaves no trace. The three
// lists of a file audit share this record form and differ only in their key.
void write_unresolved_list(JsonWriter& w, std::string_view key,
                           const std::vector<AuditUnresolvedCall>& list) {
  if (list.empty()) return;
  w.key(key);
  w.open_array();
  for (const AuditUnresolvedCall& u : list) {
    w.element();
    write_unresolved(w, u);
  }
  w.close_array();
}

// Repeats the path and file facts beside the id, so an audit entry can be read without the files
// section.
Status write_file_audit(JsonWriter& w, const AuditFileRecord& a) {
  w.open_object();
  w.key("file");
  w.file_id(a.file);
  w.key("path");
  if (Status s = w.path(a.path); !s) return s;
  write_file_fields(w, a);
  if (a.skip_reason) {
    w.key("skip_reason");
    write_skip_reason(w, *a.skip_reason);
  }
  if (a.test_role) w.member("test_role", to_text(*a.test_role));
  if (!a.callables.empty()) {
    w.key("callables");
    w.open_array();
    for (const AuditCallableRef& c : a.callables) {
      w.element();
      w.open_object();
      w.key("id");
      w.callable_id(c.id);
      w.member("qualified_name", c.qualified_name);
      // This kind goes out as it is stored, whereas write_callable passes its own kind through
      // to_text first.
      w.member("kind", c.kind);
      write_span_fields(w, c);
      w.close_object();
    }
    w.close_array();
  }
  write_unresolved_list(w, "unresolved_calls", a.unresolved_calls);
  write_unresolved_list(w, "stdlib_calls", a.stdlib_calls);
  write_unresolved_list(w, "external_calls", a.external_calls);
  if (!a.ffi.empty()) {
    w.key("ffi");
    w.open_array();
    for (const AuditFfiRecord& f : a.ffi) {
      w.element();
      w.open_object();
      w.member("family", f.family);
      w.member("symbol", f.symbol);
      w.key("site_file");
      w.file_id(f.site_file);
      w.member_number("site_line", f.site_line);
      w.key("resolved");
      w.boolean(f.resolved);
      w.key("peer");
      // The peer is null when no callable is linked. It is written independently of "resolved", so
      // neither member is derived from the other here.
      if (f.peer)
        w.callable_id(*f.peer);
      else
        w.null();
      w.close_object();
    }
    w.close_array();
  }
  w.close_object();
  return ok();
}

// Every metric is written, zeros included, so the set of members stays fixed except under
// "by_language", which has one object per language in the map's own order.
void write_metrics(JsonWriter& w, const RunMetrics& m) {
  w.open_object();
  w.member_float("wall_ms", m.wall_ms);
  w.key("phases");
  w.open_object();
  w.member_float("walk_ms", m.phases.walk_ms);
  w.member_float("parse_ms", m.phases.parse_ms);
  w.member_float("extract_ms", m.phases.extract_ms);
  w.member_float("resolve_ms", m.phases.resolve_ms);
  w.member_float("link_ms", m.phases.link_ms);
  w.member_float("query_ms", m.phases.query_ms);
  w.member_float("format_ms", m.phases.format_ms);
  w.close_object();
  w.member_number("files_discovered", m.files_discovered);
  w.member_number("files_analyzed", m.files_analyzed);
  w.member_number("files_skipped", m.files_skipped);
  w.member_number("files_errored", m.files_errored);
  w.member_number("bytes_processed", m.bytes_processed);
  w.member_number("callables", m.callables);
  w.member_number("edges", m.edges);
  w.member_number("unresolved_calls", m.unresolved_calls);
  w.member_number("stdlib_calls", m.stdlib_calls);
  w.member_number("external_calls", m.external_calls);
  w.member_number("ffi_detected", m.ffi_detected);
  w.member_number("ffi_resolved", m.ffi_resolved);
  w.member_number("peak_rss_bytes", m.peak_rss_bytes);
  w.key("by_language");
  w.open_object();
  for (const auto& [lang, lm] : m.by_language) {
    w.key(lang);
    w.open_object();
    w.member_number("files", lm.files);
    w.member_number("callables", lm.callables);
    w.member_number("edges", lm.edges);
    w.member_number("unresolved", lm.unresolved);
    w.member_number("stdlib", lm.stdlib);
    w.member_number("external", lm.external);
    w.close_object();
  }
  w.close_object();
  w.key("cycles");
  w.open_array();
  // Each cycle becomes an inner array of callable ids, kept in the order given. With no cycles the
  // member is still present, as an empty array.
  for (const std::vector<CallableId>& cycle : m.cycles) {
    w.element();
    w.open_array();
    for (CallableId id : cycle) {
      w.element();
      w.callable_id(id);
    }
    w.close_array();
  }
  w.close_array();
  w.member_number("longest_path_len", m.longest_path_len);
  w.key("confidence_histogram");
  w.open_object();
  w.member_number("high", m.confidence_histogram.high);
  w.member_number("medium", m.confidence_histogram.medium);
  w.member_number("low", m.confidence_histogram.low);
  w.close_object();
  w.close_object();
}

}  // namespace

Status write_json_document(const Graph& graph, std::string& out, const TextPieces* pieces) {
  JsonWriter w(out);
  w.open_object();
  w.member("schema", kGraphSchema);
  w.member("vux_version", kVuxVersion);

  w.key("callables");
  w.open_object();
  // The id serves as the member key and is repeated inside the record, so a record still
  // identifies itself when taken out of the map.
  for (const auto& [id, node] : graph.callables) {
    w.key(format_callable_id(id));
    write_callable(w, node);
    // Offered after each whole record, so a large graph need not be held as text all at once. A
    // failure ends the writing with brackets still open.
    if (Status s = spill(out, pieces); !s) return s;
  }
  w.close_object();

  w.key("files");
  w.open_object();
  for (const auto& [id, file] : graph.files) {
    w.key(format_file_id(id));
    if (Status s = write_file(w, file); !s) return s;
    if (Status s = spill(out, pieces); !s) return s;
  }
  w.close_object();

  w.key("edges");
  w.open_array();
  for (const CallEdge& e : graph.edges) {
    w.element();
    write_edge(w, e);
    if (Status s = spill(out, pieces); !s) return s;
  }
  w.close_array();

  w.key("unresolved");
  w.open_array();
  for (const AuditUnresolvedCall& u : graph.unresolved) {
    w.element();
    write_unresolved(w, u);
    if (Status s = spill(out, pieces); !s) return s;
  }
  w.close_array();

  w.key("file_audits");
  w.open_array();
  for (const AuditFileRecord& a : graph.file_audits) {
    w.element();
    if (Status s = write_file_audit(w, a); !s) return s;
    if (Status s = spill(out, pieces); !s) return s;
  }
  w.close_array();

  w.key("metrics");
  // No spill follows the metrics, so the end of the document is left in the output string for the
  // caller to deliver.
  write_metrics(w, graph.metrics);
  w.close_object();
  return ok();
}

// Matching is exact and case-sensitive. Unknown text, the empty string included, is passed on as
// Other instead of being rejected, so an unfamiliar reason does not make a document unreadable.
UnresolvedReason parse_unresolved_reason(std::string_view text) {
  using Kind = UnresolvedReason::Kind;
  if (text == "no-candidate-in-scope") return UnresolvedReason::of(Kind::NoCandidateInFile);
  if (text == "ambiguous-in-file" || text == "ambiguous") return UnresolvedReason::of(Kind::AmbiguousInFile);
  if (text == "no-enclosing-callable") return UnresolvedReason::of(Kind::NoEnclosingCallable);
  return UnresolvedReason::other(std::string(text));
}

}  // namespace vux
