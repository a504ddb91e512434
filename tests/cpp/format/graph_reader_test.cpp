/*
 * Writes graphs as JSON, reads them back and checks that nothing changes, then feeds the reader
 * hand-written fragments to fix which shapes it accepts and how it words each refusal. Most
 * fragment tests go through one helper that places a piece of text in an otherwise empty but
 * complete document, so an error can only come from that piece. Messages end in a position, which
 * is cut off where only the wording matters and checked apart. The remaining tests cover the
 * untyped check with its header, the nesting limit and very wide objects.
 */
#include "format/graph_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "format/json.h"
#include "sample_graph.h"

namespace vux {
namespace {

// A failed write is recorded as a test failure without stopping the test, so callers compare
// whatever text was produced.
std::string render(const Graph& g) {
  std::string out;
  EXPECT_TRUE(write_json_document(g, out).has_value());
  return out;
}

// The message without its " at line {} column {}" suffix.
std::string bare(const Error& e) {
  // Searches from the end, so a value quoted in the message that happens to contain " at line " is
  // not cut. A message without a position is returned whole.
  std::string m = e.message();
  size_t at = m.rfind(" at line ");
  return at == std::string::npos ? m : m.substr(0, at);
}

// A graph whose every record kind and enumeration variant is present.
Graph rich_graph() {
  Graph g = testing::sample_graph();
  // A reference into the graph, so the assignments below change the stored node. The ids used
  // here, callable 10 and files 1 and 5, must exist in the sample graph.
  CallableNode& main = g.callables.find(CallableId{10}).value();
  // The quotes here and the tab in an attribute below must pass through string escaping and come
  // back unchanged.
  main.signature_hint = "def main(argv: list[str]) -> \"int\"";
  main.visibility = "pub(crate)";
  main.attributes = {"@decorator", "tab\there"};
  main.trait_impl_target = "Display";
  main.vis = Visibility::Protected;
  main.test_role = TestRole::Fixture;
  g.files.find(FileId{1}).value().test_role = TestEvidence::LanguageRule;
  // 0.1 has no exact binary form and 1e-7 is written with an exponent. Both must read back to the
  // identical double, because the records are compared with ==.
  g.files.find(FileId{1}).value().parse_ms = 0.1;
  g.files.find(FileId{5}).value().parse_ms = 1e-7;

  using R = UnresolvedReason;
  using RK = UnresolvedReason::Kind;
  // The list mixes the three forms a reason can take: a bare kind, a kind with a count, and free
  // text.
  std::vector<R> reasons = {R::of(RK::NoCandidateInFile),          R::of(RK::AmbiguousInFile),
                            R::of(RK::NoEnclosingCallable),        R::of(RK::NoCandidateCrossFile),
                            R::of(RK::StackGraphs),                R::with_count(RK::FanoutCapExceeded, 12),
                            R::with_count(RK::CandidatesInOtherFiles, 3), R::with_count(RK::NotInScopeForBareCall, 4),
                            R::of(RK::ClassWithoutExplicitInit),   R::of(RK::SuperBaseOutOfGraph),
                            R::with_count(RK::ValueRefAmbiguous, 2), R::of(RK::ValueRefNoEnclosing),
                            R::other("custom \"stage\"")};
  // The different divisors vary which optional fields are present. Record 6 has them all: caller,
  // receiver, candidates and name screen. Record 5 has none of them, so leaving a field out is
  // tested as well as writing it.
  for (size_t i = 0; i < reasons.size(); ++i) {
    AuditUnresolvedCall u;
    if (i % 2 == 0) u.src = CallableId{10};
    u.file = FileId{1};
    u.site_line = static_cast<uint32_t>(i + 1);
    u.site_byte = static_cast<uint32_t>(i * 7);
    u.name = "callee" + std::to_string(i);
    if (i % 3 == 0) u.receiver_hint = "self.x";
    u.reason = reasons[i];
    // i % 4 runs through the enumeration values 0 to 3.
    u.receiver_provenance = static_cast<ReceiverProvenance>(i % 4);
    if (i % 5 == 1) u.candidates = {1, 2, 3};
    if (i % 4 == 2) u.name_screen_applied = "short";
    g.unresolved.push_back(u);
  }

  using SK = SkipReason::Kind;
  // The details differ in form: a text, a single number (4000), a pair of numbers, or nothing.
  // Each form is written and read differently.
  std::vector<SkipReason> skips = {
      SkipReason::with_text(SK::Gitignore, "*.log"), SkipReason::with_text(SK::Vuxignore, "gen/"),
      SkipReason::with_text(SK::Builtin, "node_modules"), SkipReason::of(SK::UnknownExtension),
      SkipReason::with_text(SK::LanguageFilter, "go"), SkipReason::of(SK::Binary),
      SkipReason::of(SK::SymlinkOutsideRoot), SkipReason::with_text(SK::ParseError, "timeout"),
      SkipReason::of(SK::TooLarge), SkipReason::of(SK::Minified), SkipReason::too_deep(4000),
      SkipReason::long_line(32768, 40000)};
  for (size_t i = 0; i < skips.size(); ++i) {
    // Starts from file 1's record so that the plain fields hold real values; only the path and the
    // skip reason differ between these audits.
    AuditFileRecord a = audit_record_for(g.files.find(FileId{1}).value());
    a.path = "skipped/" + std::to_string(i);
    a.skip_reason = skips[i];
    g.file_audits.push_back(a);
  }
  // Gives each nested list of an audit at least one record. It copies entries 0, 5 and 12 of
  // g.unresolved, so it must come after the loop that fills that list.
  AuditFileRecord full = audit_record_for(g.files.find(FileId{5}).value());
  full.callables.push_back({CallableId{16}, "native_add", "FreeFunction", 1, 2, 0, 40});
  full.unresolved_calls.push_back(g.unresolved[0]);
  full.stdlib_calls.push_back(g.unresolved[5]);
  full.external_calls.push_back(g.unresolved[12]);
  full.ffi.push_back({"ctypes", "add", FileId{5}, 3, true, CallableId{16}});
  // The unmatched counterpart of the record above: not resolved, and with no callable id.
  full.ffi.push_back({"cffi", "sub", FileId{5}, 4, false, std::nullopt});
  g.file_audits.push_back(full);

  RunMetrics& m = g.metrics;
  m.wall_ms = 1234.5678;
  m.phases = {1.25, 2.5, 3.0, 4.125, 0.001, 6.0, 1e-9};
  m.files_discovered = 20;
  m.callables = 8;
  m.edges = 12;
  // The largest 64-bit value. A double holds whole numbers exactly only up to 2^53, so a reader
  // that went through one would change it.
  m.peak_rss_bytes = 18446744073709551615ull;
  // "python" goes in before "c" on purpose: the order of insertion is what gets written, not the
  // alphabet.
  m.by_language["python"] = {3, 6, 10, 13, 1, 2};
  m.by_language["c"] = {1, 1, 1, 0, 0, 0};
  // The second cycle is empty and must survive as an empty list.
  m.cycles = {{CallableId{10}, CallableId{11}}, {}};
  // The largest 32-bit value, the upper end of what this field accepts.
  m.longest_path_len = 4294967295u;
  m.confidence_histogram = {9, 2, 1};
  return g;
}

// Compares the two graphs part by part, so that a failure names the part that differs, and then
// compares the text of a second write.
TEST(GraphReader, WrittenDocumentReadsBackToAnEqualGraph) {
  Graph g = rich_graph();
  std::string doc = render(g);
  auto read = read_graph_document(doc);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  // The sizes must match before the loop, which moves a second iterator along with the first and
  // would otherwise run past the end.
  ASSERT_EQ(read->callables.size(), g.callables.size());
  auto it = read->callables.begin();
  // Walking both maps together checks the order of the entries as well as their content.
  for (const auto& [id, node] : g.callables) {
    EXPECT_EQ(it->first, id);
    EXPECT_EQ(it->second, node) << node.qualified_name;
    ++it;
  }
  ASSERT_EQ(read->files.size(), g.files.size());
  auto fit = read->files.begin();
  for (const auto& [id, file] : g.files) {
    EXPECT_EQ(fit->first, id);
    EXPECT_EQ(fit->second, file) << file.path;
    ++fit;
  }
  EXPECT_EQ(read->edges, g.edges);
  EXPECT_EQ(read->unresolved, g.unresolved);
  EXPECT_EQ(read->file_audits, g.file_audits);
  EXPECT_TRUE(read->metrics == g.metrics);
  // Writing the graph that was read must give the same bytes. This also catches differences in
  // order or number format that comparing values might miss.
  EXPECT_EQ(render(*read), doc);

  // The check without a typed read must find the same header fields, since a caller may look at
  // these before reading the whole graph.
  auto header = check_json_document(doc);
  ASSERT_TRUE(header.has_value()) << header.error().message();
  EXPECT_TRUE(header->nonempty_object);
  EXPECT_EQ(header->schema, "vux.graph.v2");
  EXPECT_EQ(header->vux_version, "0.10.1");
  // The typed read notes the same header on its way.
  DocumentHeader noted;
  // The second argument is optional; most calls in these tests leave it out.
  ASSERT_TRUE(read_graph_document(doc, &noted).has_value());
  EXPECT_TRUE(noted.nonempty_object);
  EXPECT_EQ(noted.schema, header->schema);
  EXPECT_EQ(noted.vux_version, header->vux_version);
}

// A document with empty collections around one record under test.
constexpr std::string_view kMetrics =
    R"([0,[0,0,0,0,0,0,0],0,0,0,0,0,0,0,0,0,0,0,0,0,{},[],0,[0,0,0]])";

// Pastes a fragment into one slot of a complete document. "callables", "files" and "metrics"
// replace the whole value; "edge", "unresolved" and "audit" become the content of an array, so a
// fragment may hold several records separated by commas; "reason" and "skip" go inside a minimal
// record. The text is not checked, which lets tests pass broken JSON. An unknown key leaves the
// document empty but valid.
std::string doc_with(std::string_view key, std::string_view value) {
  std::string callables = "{}", files = "{}", edges = "[]", unresolved = "[]", audits = "[]";
  std::string metrics(kMetrics);
  if (key == "callables") callables = value;
  if (key == "files") files = value;
  if (key == "edge") edges = "[" + std::string(value) + "]";
  if (key == "reason")
    unresolved = R"([{"file":"F1","site_line":1,"site_byte":0,"name":"f","reason":)" + std::string(value) + "}]";
  if (key == "unresolved") unresolved = "[" + std::string(value) + "]";
  if (key == "skip")
    audits = R"([{"file":"F1","path":"a","language":"x","detected_via":"ext","blake3":"","size_bytes":0,)"
             R"("lines":0,"parse_ms":0,"parse_status":"ok","skip_reason":)" + std::string(value) + "}]";
  if (key == "audit") audits = "[" + std::string(value) + "]";
  if (key == "metrics") metrics = value;
  return R"({"callables":)" + callables + R"(,"files":)" + files + R"(,"edges":)" + edges +
         R"(,"unresolved":)" + unresolved + R"(,"file_audits":)" + audits + R"(,"metrics":)" + metrics + "}";
}

// Returns "<read>" when the document is accepted, so an input that should be refused shows up as
// an ordinary mismatch instead of an access to a missing error.
std::string failure(std::string_view key, std::string_view value) {
  auto r = read_graph_document(doc_with(key, value));
  if (r.has_value()) return "<read>";
  return bare(r.error());
}

constexpr std::string_view kEdgeHead = R"("src":"C1","dst":"C2","site_line":1,"site_byte":0,"resolver":"r",)";

// The fixed part ends in a comma, so `rest` must begin with another field. It may repeat one of
// the fixed fields to test duplicates.
std::string edge_with(std::string_view rest) { return "{" + std::string(kEdgeHead) + std::string(rest) + "}"; }

TEST(GraphReader, PathsThatAreNotUtf8ReadBackByteForByte) {
  // The writer's escape for a byte outside UTF-8 reads back as that byte in
  // a path; the same escape in any other text is no byte of a name.
  Graph g = rich_graph();
  // Three bytes that are not UTF-8: E9 is followed by a slash, FF is not allowed anywhere, and C3
  // lacks its second byte.
  const std::string bad = "src/caf\xE9/\xFF\xC3.py";
  // The path is set both in a file record and in an audit, because each is written and read in its
  // own place.
  g.files.find(FileId{1}).value().path = bad;
  AuditFileRecord audit;
  audit.path = bad;
  g.file_audits.push_back(audit);
  std::string doc = render(g);
  ASSERT_NE(doc.find(R"("src/caf\udce9/\udcff\udcc3.py")"), std::string::npos);
  auto read = read_graph_document(doc);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_EQ(read->files.find(FileId{1}).value().path, bad);
  EXPECT_EQ(read->file_audits.back().path, bad);
  EXPECT_EQ(render(*read), doc);

  struct Row {
    std::string_view written;
    std::string read;
  };
  const Row rows[] = {
      {R"("caf\udce9.py")", "caf\xE9.py"},
      {R"("caf\u00e9.py")", "caf\xC3\xA9.py"},     // a character, not a byte
      {R"("a\udc41")", "a\xEF\xBF\xBD"},           // below U+DC80 no byte is escaped
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},   // a pair stays one character
  };
  for (const Row& row : rows) {
    std::string file = R"({"F1":{"id":"F1","path":)" + std::string(row.written) +
                       R"(,"language":"x","detected_via":"ext","blake3":"","size_bytes":0,"lines":0,)"
                       R"("parse_ms":0.0,"parse_status":"ok"}})";
    auto one = read_graph_document(doc_with("files", file));
    // Stops before begin() is dereferenced on a document that was refused.
    ASSERT_TRUE(one.has_value()) << one.error().message();
    EXPECT_EQ(one->files.begin()->second.path, row.read) << row.written;
  }
  std::string callable = R"({"C1":{"id":"C1","qualified_name":"caf\udce9","simple_name":"f","kind":"function",)"
                         R"("language":"x","file":"F1","start_line":1,"end_line":1,"start_byte":0,"end_byte":1}})";
  auto named = read_graph_document(doc_with("callables", callable));
  ASSERT_TRUE(named.has_value()) << named.error().message();
  EXPECT_EQ(named->callables.begin()->second.qualified_name, "caf\xEF\xBF\xBD");
}

// Numbers are judged by how they are written. 5.0 is a floating point value even though it is
// whole, and -0 is reported as one too. -1 and 4294967296, which is 2^32, are integers outside the
// 32-bit range and get "invalid value" instead of "invalid type". 18446744073709551616 is 2^64,
// too large for any integer here, so it is treated as floating point and shown rounded as
// 18446744073709552000.0.
TEST(GraphReader, RefusalsNameTheValueAndTheExpectation) {
  // `key` names the slot in doc_with and `value` is the raw text for it. An id is one capital
  // letter, C or F according to its use, followed by a base 36 number. "C3w5e11264sgsg" is refused
  // because its number is exactly 2^64, one more than the largest id; "C" alone has no number.
  struct Case {
    std::string key, value, error;
  };
  // Variant names are matched exactly, so "High" is unknown although "high" exists, and the
  // message lists the accepted names in a fixed order.
  const std::string units = "`high`, `medium`, `low`";
  // Records may be objects or positional arrays. An array that is too short is refused with its
  // length, one that is too long with "trailing characters". For tagged values the order of keys
  // changes the message: long-line with detail [1,2,3] gives "trailing characters" when the kind
  // comes first, but "invalid length 3" when the detail comes first. A record's known field may
  // not be repeated. An optional field may be left out, yet null is not accepted everywhere, as
  // "vis" and "receiver_hint" show.
  std::vector<Case> cases = {
      // numbers
      {"edge", R"({"src":"C1","dst":"C2","site_line":5.0,"site_byte":0,"confidence":"high","via":{"kind":"direct"},"resolver":"r"})",
       "invalid type: floating point `5.0`, expected u32"},
      {"edge", R"({"src":"C1","dst":"C2","site_line":-1,"site_byte":0,"confidence":"high","via":{"kind":"direct"},"resolver":"r"})",
       "invalid value: integer `-1`, expected u32"},
      {"edge", R"({"src":"C1","dst":"C2","site_line":4294967296,"site_byte":0,"confidence":"high","via":{"kind":"direct"},"resolver":"r"})",
       "invalid value: integer `4294967296`, expected u32"},
      {"edge", R"({"src":"C1","dst":"C2","site_line":-0,"site_byte":0,"confidence":"high","via":{"kind":"direct"},"resolver":"r"})",
       "invalid type: floating point `-0.0`, expected u32"},
      {"metrics", R"([0,[0,0,0,0,0,0,0],18446744073709551616,0,0,0,0,0,0,0,0,0,0,0,0,{},[],0,[0,0,0]])",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"metrics", R"([0,[0,0,0,0,0,0,0],1e-7,0,0,0,0,0,0,0,0,0,0,0,0,{},[],0,[0,0,0]])",
       "invalid type: floating point `0.0000001`, expected u64"},
      {"metrics", R"(["12",[0,0,0,0,0,0,0],0,0,0,0,0,0,0,0,0,0,0,0,0,{},[],0,[0,0,0]])",
       "invalid type: string \"12\", expected f64"},
      {"metrics", R"([0,[0,0,0,0,0,0,0],0,0,0,0,0,0,0,0,0,0,0,0,0,{},[],4294967296,[0,0,0]])",
       "invalid value: integer `4294967296`, expected u32"},
      // enumerations
      {"edge", edge_with(R"("confidence":"High","via":{"kind":"direct"})"),
       "unknown variant `High`, expected one of " + units},
      {"edge", edge_with(R"("confidence":0,"via":{"kind":"direct"})"), "expected value"},
      {"edge", edge_with(R"("confidence":{"high":1},"via":{"kind":"direct"})"),
       "invalid type: integer `1`, expected unit"},
      {"edge", edge_with(R"("confidence":{},"via":{"kind":"direct"})"), "expected value"},
      // ids
      {"edge", R"({"src":"c1","dst":"C2","site_line":1,"site_byte":0,"confidence":"high","via":{"kind":"direct"},"resolver":"r"})",
       "invalid id string: c1"},
      {"edge", R"({"src":"F1","dst":"C2","site_line":1,"site_byte":0,"confidence":"high","via":{"kind":"direct"},"resolver":"r"})",
       "invalid id string: F1"},
      {"edge", R"({"src":"C3w5e11264sgsg","dst":"C2","site_line":1,"site_byte":0,"confidence":"high","via":{"kind":"direct"},"resolver":"r"})",
       "invalid id string: C3w5e11264sgsg"},
      {"edge", R"({"src":1,"dst":"C2","site_line":1,"site_byte":0,"confidence":"high","via":{"kind":"direct"},"resolver":"r"})",
       "invalid type: integer `1`, expected a string"},
      {"callables", R"({"C":{}})", "invalid id string: C"},
      {"files", R"({"C1":{}})", "invalid id string: C1"},
      // record shapes
      {"edge", R"(["C1","C2",1,0,"high",{"kind":"direct"}])",
       "invalid length 6, expected struct CallEdge with 8 elements"},
      {"edge", R"(["C1","C2",1,0,"high",{"kind":"direct"},"r",1,2])", "trailing characters"},
      {"edge", edge_with(R"("confidence":"high","via":{"kind":"direct"},"src":"C1")"), "duplicate field `src`"},
      {"edge", R"("edge")", "invalid type: string \"edge\", expected struct CallEdge"},
      {"callables", R"({"C1":{"id":"C1","qualified_name":"a","simple_name":"a","language":"x","start_line":1,"end_line":1,"start_byte":0,"end_byte":0}})",
       "missing field `kind`"},
      {"callables", R"({"C1":{"id":"C1","qualified_name":"a","simple_name":"a","kind":"function","language":"x","file":"F1","start_line":1,"end_line":1,"start_byte":0,"end_byte":0,"vis":null}})",
       "expected value"},
      {"callables", R"({"C1":{"id":"C1","qualified_name":"a","simple_name":"a","kind":"function","language":"x","file":"F1","start_line":1,"end_line":1,"start_byte":0,"end_byte":0,"attributes":"x"}})",
       "invalid type: string \"x\", expected a sequence"},
      {"callables", R"({"C1":{"id":"C1","qualified_name":"a","simple_name":"a","kind":"function","language":"x","file":"F1","start_line":1,"end_line":1,"start_byte":0,"end_byte":0,"rollup":{"level":"file","members":1,"files":1,"internal_calls":0,"unreferenced_members":0}}})",
       "missing field `languages`"},
      {"callables", "[]", "invalid type: sequence, expected a map"},
      {"files", "null", "invalid type: null, expected a map"},
      {"files", R"({"F1":["F1","a","x","ext","",0,0,0])", "invalid length 8, expected struct FileRecord with 10 elements"},
      {"files", R"({"F1":{"id":"F1","path":null}})", "invalid type: null, expected path string"},
      {"files", R"({"F1":{"id":"F1","path":"a","detected_via":"e","size_bytes":0,"lines":0,"parse_ms":0,"parse_status":"ok"}})",
       "missing field `language`"},
      // via
      {"edge", edge_with(R"("confidence":"high","via":{"kind":"Direct"})"),
       "unknown variant `Direct`, expected one of `direct`, `dynamic`, `reference`, `external`, `stdlib`, `ffi`, "
       "`descriptor`, `framework_entry`"},
      {"edge", edge_with(R"("confidence":"high","via":"direct")"),
       "invalid type: string \"direct\", expected adjacently tagged enum Via"},
      {"edge", edge_with(R"("confidence":"high","via":{"kind":"ffi"})"), "missing field `family`"},
      {"edge", edge_with(R"("confidence":"high","via":{"family":"c","kind":"direct"})"),
       "invalid type: string \"c\", expected unit variant Via::Direct"},
      {"edge", edge_with(R"("confidence":"high","via":["direct"])"),
       "invalid length 1, expected adjacently tagged enum Via"},
      {"edge", edge_with(R"("confidence":"high","via":{})"), "missing field `kind`"},
      {"edge", edge_with(R"("confidence":"high","via":{"kind":"direct","kind":"direct"})"), "duplicate field `kind`"},
      // reasons
      {"reason", R"({"stage":"stack-graphs","detail":0})",
       "invalid type: integer `0`, expected unit variant UnresolvedReason::StackGraphs"},
      {"reason", R"({"stage":"fanout-cap-exceeded"})", "missing field `detail`"},
      {"reason", R"({"stage":"fanout-cap-exceeded","detail":{}})", "missing field `candidates`"},
      {"reason", R"({"stage":"fanout-cap-exceeded","detail":{"candidates":4294967296}})",
       "invalid value: integer `4294967296`, expected u32"},
      {"reason", R"({"stage":"fanout-cap-exceeded","detail":[12]})",
       "invalid type: sequence, expected struct variant UnresolvedReason::FanoutCapExceeded"},
      {"reason", R"({"stage":"not-in-scope-for-bare-call","detail":{"candidates":1}})", "missing field `methods`"},
      {"reason", R"({"stage":"other"})", "missing field `detail`"},
      {"reason", R"({"detail":"x"})", "missing field `stage`"},
      {"reason", R"({"stage":{"bogus":null}})",
       "unknown variant `bogus`, expected one of `no-candidate-in-file`, `ambiguous-in-file`, "
       "`no-enclosing-callable`, `no-candidate-cross-file`, `stack-graphs`, `fanout-cap-exceeded`, "
       "`candidates-in-other-files`, `not-in-scope-for-bare-call`, `class-without-explicit-init`, "
       "`super-base-out-of-graph`, `value-ref-ambiguous`, `value-ref-no-enclosing`, `other`"},
      {"reason", R"({"stage":{}})", "invalid value: map, expected map with a single key"},
      {"reason", R"({"stage":7})", "invalid type: integer `7`, expected string or map"},
      {"reason", "3", "invalid type: integer `3`, expected an unresolved-reason string or {stage, detail} object"},
      // unresolved calls
      {"unresolved", R"([null,"F1",1,0,"f"])", "invalid length 6, expected struct AuditUnresolvedCall with 10 elements"},
      {"unresolved", R"([null,"F1",1,0])", "invalid length 4, expected struct AuditUnresolvedCall with 10 elements"},
      {"unresolved", R"({"file":"F1","site_line":1,"name":"f"})", "missing field `site_byte`"},
      {"unresolved", R"({"file":"F1","site_line":1,"site_byte":0,"name":"f","reason":"x","candidates":[1,2,3,4]})",
       "trailing characters"},
      {"unresolved", R"({"file":"F1","site_line":1,"site_byte":0,"name":"f","reason":"x","receiver_hint":null})",
       "invalid type: null, expected a string"},
      {"unresolved", R"({"src":null,"src":"C1","file":"F1","site_line":1,"site_byte":0,"name":"f","reason":"x"})",
       "duplicate field `src`"},
      // skip reasons
      {"skip", R"("binary")", "invalid type: string \"binary\", expected adjacently tagged enum SkipReason"},
      {"skip", R"(["binary"])", "invalid length 1, expected adjacently tagged enum SkipReason"},
      {"skip", R"({"kind":"gitignore"})", "missing field `detail`"},
      {"skip", R"({"detail":"x"})", "missing field `kind`"},
      {"skip", R"({})", "missing field `kind`"},
      {"skip", R"({"kind":"binary","detail":3})", "invalid type: integer `3`, expected unit variant SkipReason::Binary"},
      {"skip", R"({"kind":"parse-error","detail":null})", "invalid type: null, expected a string"},
      {"skip", R"({"kind":"too-deep","detail":"4000"})", "invalid type: string \"4000\", expected usize"},
      {"skip", R"({"kind":"long-line","detail":[1,2,3]})", "trailing characters"},
      {"skip", R"({"detail":[1,2,3],"kind":"long-line"})", "invalid length 3, expected 2 elements in sequence"},
      {"skip", R"({"kind":"long-line","detail":[1]})",
       "invalid length 1, expected tuple variant SkipReason::LongLine with 2 elements"},
      {"skip", R"({"kind":"long-line","detail":7})", "invalid type: integer `7`, expected tuple variant SkipReason::LongLine"},
      {"skip", R"([{"binary":null},null])", "invalid type: map, expected variant identifier"},
      {"skip", R"({"kind":"binary","kind":"binary"})", "duplicate field `kind`"},
      {"skip", R"({"kind":"Binary"})",
       "unknown variant `Binary`, expected one of `gitignore`, `vuxignore`, `builtin`, `unknown-extension`, "
       "`language-filter`, `binary`, `symlink-outside-root`, `parse-error`, `too-large`, `minified`, `too-deep`, "
       "`long-line`, `not-regular-file`, `too-large-for-memory`"},
      // audits and metrics
      {"audit", R"({"file":"F1","path":"a","language":"x","detected_via":"e","blake3":"","size_bytes":0,"lines":0,"parse_ms":0,"parse_status":"ok","stdlib_calls":null})",
       "invalid type: null, expected a sequence"},
      {"audit", R"({"file":"F1","path":"a","language":"x","detected_via":"e","blake3":"","size_bytes":0,"lines":0,"parse_ms":0,"parse_status":"ok","ffi":[["c","s","F1",1,true]]})",
       "invalid length 5, expected struct AuditFfiRecord with 6 elements"},
      {"audit", R"({"File":"F1","path":"a","language":"x","detected_via":"e","blake3":"","size_bytes":0,"lines":0,"parse_ms":0,"parse_status":"ok"})",
       "missing field `file`"},
      {"metrics", R"({"wall_ms":0})", "missing field `phases`"},
      {"metrics", R"([0,[0,0,0,0,0,0,0],0,0,0,0,0,0,0,0,0,0,0,0,0,{},[],0,[0,0]])",
       "invalid length 2, expected struct ConfidenceHistogram with 3 elements"},
      {"metrics", R"([0,[0,0,0,0,0,0,0],0,0,0,0,0,0,0,0,0,0,0,0,0,{},[["X1"]],0,[0,0,0]])", "invalid id string: X1"},
      {"metrics", R"([0,[0,0,0,0,0,0,0],0,0,0,0,0,0,0,0,0,0,0,0,0,{},[1],0,[0,0,0]])",
       "invalid type: integer `1`, expected a sequence"},
      {"metrics", R"([0,[0,0,0,0,0,0,0],0,0,0,0,0,0,0,0,0,0,0,0,0,[],[],0,[0,0,0]])",
       "invalid type: sequence, expected a map"},
  };
  // An EXPECT, so one wrong message does not hide the others; key and fragment are printed to find
  // the failing row.
  for (const Case& c : cases) EXPECT_EQ(failure(c.key, c.value), c.error) << c.key << ": " << c.value;
}

// The counterpart of the refusals: spellings the writer need not produce but the reader must take,
// each compared with the value it stands for.
TEST(GraphReader, AcceptedShapesReadTheSameValues) {
  // On a refusal it records the message and returns an empty graph, so the test can continue to
  // the checks after it.
  auto read = [](std::string_view key, std::string_view value) {
    auto r = read_graph_document(doc_with(key, value));
    EXPECT_TRUE(r.has_value()) << value << ": " << (r.has_value() ? "" : r.error().message());
    return r.has_value() ? std::move(*r) : Graph{};
  };
  // Edge forms: positional of seven reads weight 1; via in either key order.
  Graph g = read("edge", R"(["C1","C2",1,0,{"medium":null},["ffi","c-abi"],"r"])");
  // Seven positions leave out the last field, the weight, which then reads as 1. The same line
  // shows a variant written as an object with null, and a tagged value written as a pair.
  ASSERT_EQ(g.edges.size(), 1u);
  EXPECT_EQ(g.edges[0].weight, 1u);
  EXPECT_EQ(g.edges[0].confidence, Confidence::Medium);
  EXPECT_EQ(g.edges[0].via, Via::of(Via::Kind::Ffi, "c-abi"));
  // The family comes before the kind that gives it meaning, with an unknown key between them. The
  // explicit weight 0 must stay 0 and not fall back to the default of 1.
  g = read("edge", edge_with(R"("confidence":"low","via":{"family":"c-abi","note":[1],"kind":"ffi"},"weight":0)"));
  EXPECT_EQ(g.edges[0].via, Via::of(Via::Kind::Ffi, "c-abi"));
  EXPECT_EQ(g.edges[0].weight, 0u);
  // A null family is accepted for a kind that carries none, whereas a text there is refused. The
  // unknown key "x" is skipped together with its nested content.
  g = read("edge", edge_with(R"("confidence":"high","via":{"family":null,"kind":"direct"},"x":{"y":[{}]})"));
  EXPECT_EQ(g.edges[0].via, Via::direct());

  // Reasons.
  using RK = UnresolvedReason::Kind;
  struct ReasonCase {
    std::string text;
    UnresolvedReason expected;
  };
  // A plain string and a stage object use different names. "ambiguous" is a known plain string,
  // but "no-candidate-in-file" is known only as a stage, so as a plain string it is kept as free
  // text. An unknown stage also becomes free text and loses its detail. A repeated stage is
  // allowed here and the last one counts, unlike a repeated field in an edge.
  std::vector<ReasonCase> reasons = {
      {R"("ambiguous")", UnresolvedReason::of(RK::AmbiguousInFile)},
      {R"("no-candidate-in-scope")", UnresolvedReason::of(RK::NoCandidateInFile)},
      {R"("no-candidate-in-file")", UnresolvedReason::other("no-candidate-in-file")},
      {R"("")", UnresolvedReason::other("")},
      {R"({"stage":"stack-graphs","detail":null})", UnresolvedReason::of(RK::StackGraphs)},
      {R"({"detail":{"candidates":12,"x":1},"stage":"fanout-cap-exceeded"})",
       UnresolvedReason::with_count(RK::FanoutCapExceeded, 12)},
      {R"({"stage":"custom","detail":5})", UnresolvedReason::other("custom")},
      {R"({"stage":"other","detail":"custom","note":1})", UnresolvedReason::other("custom")},
      {R"({"stage":"bogus","stage":"value-ref-no-enclosing"})", UnresolvedReason::of(RK::ValueRefNoEnclosing)},
      {R"({"stage":{"super-base-out-of-graph":null}})", UnresolvedReason::of(RK::SuperBaseOutOfGraph)},
  };
  for (const auto& rc : reasons) {
    g = read("reason", rc.text);
    // Guards the index below, since a refused reason gives an empty graph.
    ASSERT_EQ(g.unresolved.size(), 1u) << rc.text;
    EXPECT_EQ(g.unresolved[0].reason, rc.expected) << rc.text;
  }

  // Unresolved calls: defaults, candidates forms.
  g = read("unresolved", R"([null,"F1",1,0,"f","","x"],{"file":"F1","site_line":1,"site_byte":0,"name":"f","reason":"x","candidates":{"package":5,"z":0}},[null,"F1",1,0,"f","","x","none",[1,2]])");
  // Three records from one fragment. They show that missing candidates read as zeros, that an
  // object fills slots by name ("package" is the second) and ignores unknown keys, and that a
  // short array leaves the remaining slots at zero.
  ASSERT_EQ(g.unresolved.size(), 3u);
  EXPECT_FALSE(g.unresolved[0].src);
  EXPECT_EQ(g.unresolved[0].candidates, (CandidateCounts{0, 0, 0}));
  EXPECT_EQ(g.unresolved[1].candidates, (CandidateCounts{0, 5, 0}));
  EXPECT_EQ(g.unresolved[2].candidates, (CandidateCounts{1, 2, 0}));

  // Skip reasons in every accepted shape.
  for (std::string_view binary : {R"({"kind":"binary"})", R"({"detail":null,"kind":"binary"})",
                                  R"({"kind":{"binary":null},"x":1})", R"(["binary",null])"}) {
    // The pair form needs its null: ["binary"] alone is refused for its length. In object form the
    // detail may be null or left out.
    g = read("skip", binary);
    ASSERT_EQ(g.file_audits.size(), 1u);
    EXPECT_EQ(g.file_audits[0].skip_reason, SkipReason::of(SkipReason::Kind::Binary)) << binary;
  }
  for (std::string_view longline :
       {R"({"kind":"long-line","detail":[32768,40000]})", R"({"detail":[32768,40000],"kind":"long-line"})"}) {
    // Both key orders must give the same pair, although the detail can only be understood once the
    // kind is known.
    g = read("skip", longline);
    EXPECT_EQ(g.file_audits[0].skip_reason, SkipReason::long_line(32768, 40000)) << longline;
  }

  // Maps: repeated ids (also by letter case) keep the first position and
  // the last record; the record's own id is kept as written.
  g = read("callables",
           R"({"Cz":["C5","first","a","function","x","F1",1,1,0,0],"C1":["C1","b","b","method","x","F1",1,1,0,0],)"
           R"("CZ":["C6","second","a","function","x","F1",1,1,0,0,"","",[],false,null,"public",null,null,null,null]})");
  // Three entries become two: digits in ids ignore letter case, so "Cz" and "CZ" are both 35. The
  // entry stays in front of "C1" but holds the later record, whose own id 6 differs from its key
  // 35.
  ASSERT_EQ(g.callables.size(), 2u);
  EXPECT_EQ(g.callables.begin()->first, CallableId{35});
  EXPECT_EQ(g.callables.begin()->second.qualified_name, "second");
  EXPECT_EQ(g.callables.begin()->second.id, CallableId{6});
  // Only the last record is long enough to reach this field; the shorter ones stop after the
  // required positions.
  EXPECT_EQ(g.callables.begin()->second.vis, Visibility::Public);

  g = read("metrics",
           R"({"wall_ms":12,"phases":{"walk_ms":0,"parse_ms":0,"extract_ms":0,"resolve_ms":0,"link_ms":0,)"
           R"("query_ms":0,"format_ms":0,"other_ms":[1]},"files_discovered":18446744073709551615,)"
           R"("files_analyzed":0,"files_skipped":0,"files_errored":0,"bytes_processed":0,"callables":0,"edges":0,)"
           R"("unresolved_calls":0,"stdlib_calls":0,"external_calls":0,"ffi_detected":0,"ffi_resolved":0,)"
           R"("peak_rss_bytes":0,"by_language":{"python":[1,1,1,1,1,1],"go":[0,0,0,0,0,0],"python":[2,2,2,2,2,2]},)"
           R"("cycles":[[],["C1","C2"]],"longest_path_len":0,"confidence_histogram":[1,2,3]})");
  // An integer is accepted where a floating point value is expected, though not the other way
  // round. The unknown "other_ms" in the phases is skipped even though it holds an array.
  EXPECT_EQ(g.metrics.wall_ms, 12.0);
  // The largest 64-bit value arrives exactly, so it is not read through a double.
  EXPECT_EQ(g.metrics.files_discovered, 18446744073709551615ull);
  // "python" appears twice and "go" once. The language keeps its first place and takes the values
  // of its last record, the same rule as for repeated ids.
  ASSERT_EQ(g.metrics.by_language.size(), 2u);
  EXPECT_EQ(g.metrics.by_language.begin()->first, "python");
  EXPECT_EQ(g.metrics.by_language.begin()->second.files, 2u);
  // The empty cycle counts as one of the two.
  EXPECT_EQ(g.metrics.cycles.size(), 2u);
  EXPECT_EQ(g.metrics.confidence_histogram, (ConfidenceHistogram{1, 2, 3}));
}

TEST(GraphReader, SyntaxAndPositions) {
  struct Case {
    std::string text, error;
  };
  // Lines and columns count from 1, and the column is that of the byte where the reader stopped:
  // the second "{" of "{} {}" is column 4. At the end of the input it is the last byte read, so an
  // empty text gives column 0. A leading byte order mark is not skipped. 1e999 has valid syntax
  // but does not fit a double, and is reported at its last digit.
  std::vector<Case> cases = {
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{\n  \"a\": [1,]\n}", "trailing comma at line 2 column 11"},
      {"{\"a\": tru}", "expected ident at line 1 column 10"},
      {"[1e999]", "number out of range at line 1 column 6"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) {
    auto r = check_json_document(c.text);
    // The error may only be asked for once the read is known to have failed.
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message(), c.error) << c.text;
  }
  // The typed read's position: the closing brace of the empty document.
  auto r = read_graph_document("{}");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "missing field `callables` at line 1 column 2");
}

TEST(GraphReader, NestingIsCountedWithoutRecursion) {
  // Gives `levels` opening brackets followed by as many closing ones: valid JSON at any depth, so
  // only the limit can refuse it.
  auto nested = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // 127 levels is the deepest nesting accepted and 128 the first refused; the pair pins the limit
  // from both sides.
  EXPECT_TRUE(check_json_document(nested(127)).has_value());
  auto refused = check_json_document(nested(128));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(bare(refused.error()), "recursion limit exceeded");
  // Far deeper than any stack would survive, and inside a skipped key.
  std::string deep = "{\"x\":" + nested(1'000'000) + "}";
  // "x" is no field of the document, so its value is only passed over, yet the limit must hold
  // there too and in both ways of reading.
  EXPECT_EQ(bare(check_json_document(deep).error()), "recursion limit exceeded");
  EXPECT_EQ(bare(read_graph_document(deep).error()), "recursion limit exceeded");
}

TEST(GraphReader, HeaderKeepsTheLastSchemaAndIgnoresNonStrings) {
  // The last "schema" decides even when it is not a string: the number 2 clears the text found
  // before it. The key is not an error, merely absent from the header.
  auto h = check_json_document(R"({"schema":"vux.graph.v2","schema":2,"vux_version":"0.9.0"})");
  ASSERT_TRUE(h.has_value());
  EXPECT_FALSE(h->schema);
  EXPECT_EQ(h->vux_version, "0.9.0");
  // The reverse order: a string after a number is kept.
  h = check_json_document(R"({"schema":1,"schema":"vux.graph.v1"})");
  EXPECT_EQ(h->schema, "vux.graph.v1");
  h = check_json_document("{}");
  // An empty object is valid JSON, and this flag lets a caller tell it from a document with
  // content.
  EXPECT_FALSE(h->nonempty_object);
}

TEST(GraphReader, FoundTextsQuoteAndFormatLikeTheDocumentation) {
  // Quote, backslash, line feed, carriage return and tab have short escapes.
  EXPECT_EQ(quote_debug("a\"b\\c\n\r\t"), R"("a\"b\\c\n\r\t")");
  EXPECT_EQ(quote_debug(std::string("\0\x01\x1f", 3)), R"("\0\u{1}\u{1f}")");
  EXPECT_EQ(quote_debug("é"), "\"é\"");
  struct F {
    double v;
    std::string text;
  };
  // This form uses no exponent, however small or large the value: 1e-7 is written out, and so is
  // 1e20. Whole numbers keep ".0" so that they still read as floating point. Refusal messages show
  // the same form, as with `0.0000001` for 1e-7.
  for (const F& f : std::vector<F>{{5.0, "5.0"}, {1.5, "1.5"}, {1e3, "1000.0"}, {-0.0, "-0.0"},
                                   {1e-7, "0.0000001"}, {0.1, "0.1"}, {123.456, "123.456"},
                                   {1e20, "100000000000000000000.0"}})
    EXPECT_EQ(plain_float_text(f.v), f.text);
}

}  // namespace
}  // namespace vux

namespace vux {
namespace {

// Objects with very many keys cost one pass: a reason read whole, a stage
// object that must hold one key, and keys a record does not know.
TEST(GraphReader, WideObjectsStayLinear) {
  // Ends in a comma, so each use must append one more field after it. The field that matters thus
  // comes last, behind 200,000 keys.
  std::string wide;
  for (int i = 0; i < 200'000; ++i) wide += "\"k" + std::to_string(i) + "\":0,";
  // No time is measured. Comparing each key with all earlier ones would take about 20 billion
  // steps and show as a test that hardly ends.
  auto r = read_graph_document(doc_with("reason", "{" + wide + R"("stage":"stack-graphs"})"));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->unresolved[0].reason, UnresolvedReason::of(UnresolvedReason::Kind::StackGraphs));
  // "stack-graphs" is a valid stage, but an object naming a stage must hold that one key and no
  // other, so the extra keys make it invalid.
  EXPECT_EQ(failure("reason", R"({"stage":{)" + wide + R"("stack-graphs":null}})"),
            "invalid value: map, expected map with a single key");
  // The unknown keys sit between the fixed fields of the edge and its last two, so the reader must
  // get past them to find the edge complete.
  r = read_graph_document(doc_with("edge", edge_with(wide + R"("confidence":"high","via":{"kind":"direct"})")));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->edges.size(), 1u);
}

}  // namespace
}  // namespace vux
