/*
 * Checks the JSON document writer and the parser of unresolved-reason strings. Two tests compare a
 * whole document: one for an empty graph, one for full_graph(), whose hand-set values bring out
 * member order, number forms and what is left out. Other tests build tiny graphs around one edge,
 * reason, skip reason or path and search the output for a fragment, whose spaces and newlines
 * therefore matter. The last ones turn to text: paths must keep their bytes, a callable's name is
 * repaired, and parse_unresolved_reason maps plain strings to reason kinds.
 */
#include "format/json.h"

#include "core/ids.h"

#include <gtest/gtest.h>

#include <string>

namespace vux {
namespace {

std::string render(const Graph& g) {
  std::string out;
  Status s = JsonFormatter().format(g, out);
  EXPECT_TRUE(s.has_value());
  return out;
}

// Closes the document as well as the metrics object, so it must come last, and no newline follows
// the final brace. Zero counters, empty lists and empty maps are written out here, unlike the
// optional members of callables and edges. Durations are floating point and print as 0.0, not 0.
constexpr std::string_view kEmptyMetrics = R"json(  "metrics": {
    "wall_ms": 0.0,
    "phases": {
      "walk_ms": 0.0,
      "parse_ms": 0.0,
      "extract_ms": 0.0,
      "resolve_ms": 0.0,
      "link_ms": 0.0,
      "query_ms": 0.0,
      "format_ms": 0.0
    },
    "files_discovered": 0,
    "files_analyzed": 0,
    "files_skipped": 0,
    "files_errored": 0,
    "bytes_processed": 0,
    "callables": 0,
    "edges": 0,
    "unresolved_calls": 0,
    "stdlib_calls": 0,
    "external_calls": 0,
    "ffi_detected": 0,
    "ffi_resolved": 0,
    "peak_rss_bytes": 0,
    "by_language": {},
    "cycles": [],
    "longest_path_len": 0,
    "confidence_histogram": {
      "high": 0,
      "medium": 0,
      "low": 0
    }
  }
})json";

TEST(JsonDocument, EmptyGraph) {
  // The comparison is exact, so this text and the one in EveryMemberInOrder both have to change
  // when the schema or version string does.
  std::string expected = R"json({
  "schema": "vux.graph.v2",
  "vux_version": "0.10.1",
  "callables": {},
  "files": {},
  "edges": [],
  "unresolved": [],
  "file_audits": [],
)json";
  expected += kEmptyMetrics;
  EXPECT_EQ(render(Graph{}), expected);
}

// Every member and every omission rule at once.
Graph full_graph() {
  Graph g;
  // Sets the optional members, which c2 leaves at their defaults so that the document shows both
  // forms: C1 is written through to framework_entry, while C2 ends at end_byte.
  CallableNode c1;
  c1.id = CallableId{1};
  c1.qualified_name = "m.f";
  c1.simple_name = "f";
  c1.kind = CallableKind::Method;
  c1.language = "python";
  c1.file = FileId{2};
  c1.start_line = 3;
  c1.end_line = 4;
  c1.start_byte = 10;
  c1.end_byte = 20;
  c1.signature_hint = "(x)";
  c1.visibility = "pub";
  c1.attributes = {"a", "b"};
  c1.synthetic = true;
  c1.trait_impl_target = "T";
  c1.vis = Visibility::Public;
  c1.test_role = TestRole::Fixture;
  c1.unreferenced = Confidence::Low;
  // The fields are level, members, files, languages, internal calls and unreferenced members, in
  // that order. The empty language list and the zero counts are still written.
  c1.rollup = RollupMeta{"module", 2, 1, {}, 0, 0};
  c1.framework_entry = EntryKind::Cli;
  add_callable(g, c1);
  CallableNode c2;
  c2.id = CallableId{2};
  c2.qualified_name = "g";
  c2.simple_name = "g";
  c2.language = "python";
  c2.file = FileId{2};
  add_callable(g, c2);

  FileRecord f;
  f.id = FileId{2};
  f.path = "a.py";
  f.language = "python";
  f.detected_via = "extension:.py";
  f.blake3 = "ab";
  f.size_bytes = 10;
  f.lines = 2;
  f.parse_ms = 0.25;
  f.parse_status = "ok";
  f.test_role = TestEvidence::FileName;
  add_file(g, f);

  // Weight 1 is the value that is left out, so this edge ends at its resolver. The next one has
  // weight 0, which is written: omission depends on being 1, not on being zero.
  CallEdge e1{CallableId{1}, CallableId{2}, 3, 12, Confidence::High, Via::direct(), "intra-file", 1};
  CallEdge e2{CallableId{2}, CallableId{1}, 0, 0, Confidence::Low, Via::of(Via::Kind::Ffi, "asm-c"),
              "ffi-linker", 0};
  add_edge(g, e1);
  add_edge(g, e2);

  // Has no caller, receiver hint or provenance. The missing src is still written, as null, while
  // the missing hint and provenance leave no member at all.
  AuditUnresolvedCall u1;
  u1.file = FileId{2};
  u1.site_line = 5;
  u1.site_byte = 40;
  u1.name = std::string("h\t\"\x01\xC3\xA9");
  // The key that holds the count depends on the kind: candidates for this one, but methods for
  // NotInScopeForBareCall, which u3 uses with 3.
  u1.reason = UnresolvedReason::with_count(UnresolvedReason::Kind::FanoutCapExceeded, 7);
  u1.candidates = {0, 0, 4};
  AuditUnresolvedCall u2;
  u2.src = CallableId{1};
  u2.file = FileId{2};
  u2.site_line = 6;
  u2.site_byte = 50;
  u2.name = "k";
  u2.receiver_hint = "obj";
  u2.reason = UnresolvedReason::other("weird");
  u2.receiver_provenance = ReceiverProvenance::FieldType;
  u2.name_screen_applied = "stdlib";
  g.unresolved = {u1, u2};

  AuditFileRecord a1;
  a1.file = FileId{2};
  a1.path = "a.py";
  a1.language = "python";
  a1.detected_via = "extension:.py";
  a1.blake3 = "ab";
  a1.size_bytes = 10;
  a1.lines = 2;
  a1.parse_ms = 100.0;
  a1.parse_status = "ok";
  // Two numbers make detail an array in argument order, 32768 then 40000. The too_deep reason
  // below has one, so its detail is the bare number 4000.
  a1.skip_reason = SkipReason::long_line(32768, 40000);
  a1.test_role = TestEvidence::Directory;
  // This kind is plain text and comes out as InherentMethod, unlike the enum on c1, which prints
  // as method.
  a1.callables = {AuditCallableRef{CallableId{1}, "m.f", "InherentMethod", 3, 4, 10, 20}};
  AuditUnresolvedCall u3;
  u3.src = CallableId{2};
  u3.file = FileId{2};
  u3.site_line = 1;
  u3.site_byte = 2;
  u3.name = "z";
  u3.reason = UnresolvedReason::with_count(UnresolvedReason::Kind::NotInScopeForBareCall, 3);
  a1.unresolved_calls = {u3};
  AuditUnresolvedCall u4;
  u4.file = FileId{2};
  u4.name = "len";
  u4.reason = UnresolvedReason::of(UnresolvedReason::Kind::NoCandidateInFile);
  u4.name_screen_applied = "stdlib";
  a1.stdlib_calls = {u4};
  a1.ffi = {AuditFfiRecord{"asm-c", "add", FileId{2}, 7, false, std::nullopt}};
  AuditFileRecord a2;
  // Ids are written in base 36 after their prefix letter, so 35 becomes the digit z and the file
  // reads Fz. This audit's lists stay empty and are left out, while its sizes and timings are
  // written as zeros.
  a2.file = FileId{35};
  a2.path = "deep.py";
  a2.language = "python";
  a2.detected_via = "extension:.py";
  a2.parse_status = "ok";
  a2.skip_reason = SkipReason::too_deep(4000);
  g.file_audits = {a1, a2};

  // These figures are printed as given, not recounted from the graph: files_discovered is 2 with
  // one file record, and the python entry below claims 3 edges where the graph has 2.
  RunMetrics& m = g.metrics;
  m.wall_ms = 3.0;
  m.phases.walk_ms = 0.000001;
  m.files_discovered = 2;
  m.files_analyzed = 1;
  m.files_skipped = 1;
  m.bytes_processed = 10;
  m.callables = 2;
  m.edges = 2;
  m.unresolved_calls = 2;
  m.ffi_detected = 1;
  // The positional order is files, callables, edges, unresolved, stdlib, external. The values 1 to
  // 6 all differ, so two swapped members would show up in the output.
  m.by_language["python"] = LanguageMetrics{1, 2, 3, 4, 5, 6};
  m.by_language["skip:too-large"] = LanguageMetrics{1, 0, 0, 0, 0, 0};
  m.cycles = {{CallableId{1}, CallableId{2}}};
  m.longest_path_len = 2;
  m.confidence_histogram = {1, 0, 1};
  return g;
}

TEST(JsonDocument, EveryMemberInOrder) {
  // The json delimiter is needed: the signature hint ends in a parenthesis followed by a quote,
  // which would close a raw string that had no delimiter. Backslashes are literal here, so the
  // escaped name reads just as it does in the output.
  std::string expected = R"json({
  "schema": "vux.graph.v2",
  "vux_version": "0.10.1",
  "callables": {
    "C1": {
      "id": "C1",
      "qualified_name": "m.f",
      "simple_name": "f",
      "kind": "method",
      "language": "python",
      "file": "F2",
      "start_line": 3,
      "end_line": 4,
      "start_byte": 10,
      "end_byte": 20,
      "signature_hint": "(x)",
      "visibility": "pub",
      "attributes": [
        "a",
        "b"
      ],
      "synthetic": true,
      "trait_impl_target": "T",
      "vis": "public",
      "test_role": "fixture",
      "unreferenced": "low",
      "rollup": {
        "level": "module",
        "members": 2,
        "files": 1,
        "languages": [],
        "internal_calls": 0,
        "unreferenced_members": 0
      },
      "framework_entry": "cli"
    },
    "C2": {
      "id": "C2",
      "qualified_name": "g",
      "simple_name": "g",
      "kind": "function",
      "language": "python",
      "file": "F2",
      "start_line": 0,
      "end_line": 0,
      "start_byte": 0,
      "end_byte": 0
    }
  },
  "files": {
    "F2": {
      "id": "F2",
      "path": "a.py",
      "language": "python",
      "detected_via": "extension:.py",
      "blake3": "ab",
      "size_bytes": 10,
      "lines": 2,
      "parse_ms": 0.25,
      "parse_status": "ok",
      "test_role": "file-name"
    }
  },
  "edges": [
    {
      "src": "C1",
      "dst": "C2",
      "site_line": 3,
      "site_byte": 12,
      "confidence": "high",
      "via": {
        "kind": "direct"
      },
      "resolver": "intra-file"
    },
    {
      "src": "C2",
      "dst": "C1",
      "site_line": 0,
      "site_byte": 0,
      "confidence": "low",
      "via": {
        "kind": "ffi",
        "family": "asm-c"
      },
      "resolver": "ffi-linker",
      "weight": 0
    }
  ],
  "unresolved": [
    {
      "src": null,
      "file": "F2",
      "site_line": 5,
      "site_byte": 40,
      "name": "h\t\"\u0001é",
      "reason": {
        "stage": "fanout-cap-exceeded",
        "detail": {
          "candidates": 7
        }
      },
      "candidates": {
        "file_local": 0,
        "package": 0,
        "workspace": 4
      }
    },
    {
      "src": "C1",
      "file": "F2",
      "site_line": 6,
      "site_byte": 50,
      "name": "k",
      "receiver_hint": "obj",
      "reason": {
        "stage": "other",
        "detail": "weird"
      },
      "receiver_provenance": "field-type",
      "name_screen_applied": "stdlib"
    }
  ],
  "file_audits": [
    {
      "file": "F2",
      "path": "a.py",
      "language": "python",
      "detected_via": "extension:.py",
      "blake3": "ab",
      "size_bytes": 10,
      "lines": 2,
      "parse_ms": 100.0,
      "parse_status": "ok",
      "skip_reason": {
        "kind": "long-line",
        "detail": [
          32768,
          40000
        ]
      },
      "test_role": "directory",
      "callables": [
        {
          "id": "C1",
          "qualified_name": "m.f",
          "kind": "InherentMethod",
          "start_line": 3,
          "end_line": 4,
          "start_byte": 10,
          "end_byte": 20
        }
      ],
      "unresolved_calls": [
        {
          "src": "C2",
          "file": "F2",
          "site_line": 1,
          "site_byte": 2,
          "name": "z",
          "reason": {
            "stage": "not-in-scope-for-bare-call",
            "detail": {
              "methods": 3
            }
          }
        }
      ],
      "stdlib_calls": [
        {
          "src": null,
          "file": "F2",
          "site_line": 0,
          "site_byte": 0,
          "name": "len",
          "reason": {
            "stage": "no-candidate-in-file"
          },
          "name_screen_applied": "stdlib"
        }
      ],
      "ffi": [
        {
          "family": "asm-c",
          "symbol": "add",
          "site_file": "F2",
          "site_line": 7,
          "resolved": false,
          "peer": null
        }
      ]
    },
    {
      "file": "Fz",
      "path": "deep.py",
      "language": "python",
      "detected_via": "extension:.py",
      "blake3": "",
      "size_bytes": 0,
      "lines": 0,
      "parse_ms": 0.0,
      "parse_status": "ok",
      "skip_reason": {
        "kind": "too-deep",
        "detail": 4000
      }
    }
  ],
  "metrics": {
    "wall_ms": 3.0,
    "phases": {
      "walk_ms": 1e-6,
      "parse_ms": 0.0,
      "extract_ms": 0.0,
      "resolve_ms": 0.0,
      "link_ms": 0.0,
      "query_ms": 0.0,
      "format_ms": 0.0
    },
    "files_discovered": 2,
    "files_analyzed": 1,
    "files_skipped": 1,
    "files_errored": 0,
    "bytes_processed": 10,
    "callables": 2,
    "edges": 2,
    "unresolved_calls": 2,
    "stdlib_calls": 0,
    "external_calls": 0,
    "ffi_detected": 1,
    "ffi_resolved": 0,
    "peak_rss_bytes": 0,
    "by_language": {
      "python": {
        "files": 1,
        "callables": 2,
        "edges": 3,
        "unresolved": 4,
        "stdlib": 5,
        "external": 6
      },
      "skip:too-large": {
        "files": 1,
        "callables": 0,
        "edges": 0,
        "unresolved": 0,
        "stdlib": 0,
        "external": 0
      }
    },
    "cycles": [
      [
        "C1",
        "C2"
      ]
    ],
    "longest_path_len": 2,
    "confidence_histogram": {
      "high": 1,
      "medium": 0,
      "low": 1
    }
  }
})json";
  EXPECT_EQ(render(full_graph()), expected);
}

// Renders a graph holding one edge, or one unresolved call, or one file
// audit, and returns the document for fragment checks.
std::string with_edge(Via via, uint32_t weight) {
  Graph g;
  // Goes straight into the edge list, without add_edge and without the two callables, as the
  // formatter writes an edge's ids whether or not the graph holds them.
  g.edges.push_back(CallEdge{CallableId{1}, CallableId{2}, 1, 1, Confidence::Medium, std::move(via), "r",
                             weight});
  return render(g);
}

TEST(JsonDocument, ViaObjects) {
  using K = Via::Kind;
  // The fragments run up to the closing brace and comma, so an unexpected extra member would make
  // the search fail. Of these kinds, ffi, descriptor and framework carry a family; the last is
  // written framework_entry, with an underscore, where GraphML has framework-entry.
  struct Case {
    Via via;
    const char* fragment;
  } cases[] = {
      {Via::direct(), "\"via\": {\n        \"kind\": \"direct\"\n      },"},
      {Via::of(K::Dynamic), "\"via\": {\n        \"kind\": \"dynamic\"\n      },"},
      {Via::of(K::Reference), "\"via\": {\n        \"kind\": \"reference\"\n      },"},
      {Via::of(K::External), "\"via\": {\n        \"kind\": \"external\"\n      },"},
      {Via::of(K::Stdlib), "\"via\": {\n        \"kind\": \"stdlib\"\n      },"},
      {Via::of(K::Ffi, "asm-c"),
       "\"via\": {\n        \"kind\": \"ffi\",\n        \"family\": \"asm-c\"\n      },"},
      {Via::of(K::Descriptor, "grpc"),
       "\"via\": {\n        \"kind\": \"descriptor\",\n        \"family\": \"grpc\"\n      },"},
      {Via::of(K::Framework, "flask"),
       "\"via\": {\n        \"kind\": \"framework_entry\",\n        \"family\": \"flask\"\n      },"},
  };
  for (const Case& c : cases) EXPECT_NE(with_edge(c.via, 1).find(c.fragment), std::string::npos) << c.fragment;
}

TEST(JsonDocument, WeightOneIsOmitted) {
  EXPECT_EQ(with_edge(Via::direct(), 1).find("\"weight\""), std::string::npos);
  // The resolver before and the brace after pin weight as the last member of the edge. The values
  // 0 and 2 show that both sides of 1 are written.
  EXPECT_NE(with_edge(Via::direct(), 0).find("\"resolver\": \"r\",\n      \"weight\": 0\n    }"),
            std::string::npos);
  EXPECT_NE(with_edge(Via::direct(), 2).find("\"resolver\": \"r\",\n      \"weight\": 2\n    }"),
            std::string::npos);
}

TEST(JsonDocument, ReasonObjects) {
  using K = UnresolvedReason::Kind;
  // The first two fragments close the reason with no comma after it, so a call with no other
  // optional data must end there. A count of zero still produces a detail object, with methods
  // written as 0.
  struct Case {
    UnresolvedReason reason;
    const char* fragment;
  } cases[] = {
      {UnresolvedReason::of(K::AmbiguousInFile),
       "\"reason\": {\n        \"stage\": \"ambiguous-in-file\"\n      }\n"},
      {UnresolvedReason::of(K::ValueRefNoEnclosing),
       "\"reason\": {\n        \"stage\": \"value-ref-no-enclosing\"\n      }\n"},
      {UnresolvedReason::with_count(K::CandidatesInOtherFiles, 2),
       "\"stage\": \"candidates-in-other-files\",\n        \"detail\": {\n          \"candidates\": 2\n"},
      {UnresolvedReason::with_count(K::ValueRefAmbiguous, 9),
       "\"stage\": \"value-ref-ambiguous\",\n        \"detail\": {\n          \"candidates\": 9\n"},
      {UnresolvedReason::with_count(K::NotInScopeForBareCall, 0),
       "\"stage\": \"not-in-scope-for-bare-call\",\n        \"detail\": {\n          \"methods\": 0\n"},
      {UnresolvedReason::other(""), "\"stage\": \"other\",\n        \"detail\": \"\"\n"},
  };
  for (const Case& c : cases) {
    Graph g;
    AuditUnresolvedCall u;
    u.reason = c.reason;
    g.unresolved.push_back(u);
    EXPECT_NE(render(g).find(c.fragment), std::string::npos) << c.fragment;
  }
}

TEST(JsonDocument, SkipReasonObjects) {
  using K = SkipReason::Kind;
  // Kinds without data have no detail member, and those made by with_text carry it as a string.
  // The numeric shapes, from long_line and too_deep, are covered by full_graph().
  struct Case {
    SkipReason reason;
    const char* fragment;
  } cases[] = {
      {SkipReason::of(K::UnknownExtension), "\"skip_reason\": {\n        \"kind\": \"unknown-extension\"\n      }"},
      {SkipReason::of(K::Binary), "\"skip_reason\": {\n        \"kind\": \"binary\"\n      }"},
      {SkipReason::of(K::SymlinkOutsideRoot), "\"kind\": \"symlink-outside-root\"\n      }"},
      {SkipReason::of(K::TooLarge), "\"kind\": \"too-large\"\n      }"},
      {SkipReason::of(K::Minified), "\"kind\": \"minified\"\n      }"},
      {SkipReason::with_text(K::Builtin, "node_modules"),
       "\"kind\": \"builtin\",\n        \"detail\": \"node_modules\"\n      }"},
      {SkipReason::with_text(K::Gitignore, "*.py"), "\"kind\": \"gitignore\",\n        \"detail\": \"*.py\"\n"},
      {SkipReason::with_text(K::Vuxignore, "x"), "\"kind\": \"vuxignore\",\n        \"detail\": \"x\"\n"},
      {SkipReason::with_text(K::LanguageFilter, "go"),
       "\"kind\": \"language-filter\",\n        \"detail\": \"go\"\n"},
      {SkipReason::with_text(K::ParseError, "reading x"),
       "\"kind\": \"parse-error\",\n        \"detail\": \"reading x\"\n"},
  };
  for (const Case& c : cases) {
    Graph g;
    AuditFileRecord a;
    a.skip_reason = c.reason;
    g.file_audits.push_back(a);
    std::string doc = render(g);
    EXPECT_NE(doc.find(c.fragment), std::string::npos) << c.fragment;
    // An audit without lists ends with its skip reason.
    EXPECT_NE(doc.find("      }\n    }\n  ],\n  \"metrics\""), std::string::npos);
  }
}

TEST(JsonDocument, PathsKeepEveryByte) {
  // Each byte that no valid UTF-8 sequence holds is the lone surrogate
  // U+DC00 + byte; the valid stretches around it stay as they are. One row
  // per shape, beside a valid name that must not change.
  struct Row {
    std::string path;
    std::string written;
  };
  const Row rows[] = {
      {"src/caf\xE9.py", R"("src/caf\udce9.py")"},
      {"src/\xFF\xFE.py", R"("src/\udcff\udcfe.py")"},
      {"a\xE2\x82/b", R"("a\udce2\udc82/b")"},           // a sequence cut short
      {"\xC0\xAF", R"("\udcc0\udcaf")"},                  // an overlong slash
      {"\xED\xA0\x80x", R"("\udced\udca0\udc80x")"},      // an encoded surrogate
      {"caf\xC3\xA9\t\"q\".py", R"("café\t\"q\".py")"},  // control: valid UTF-8 unchanged
  };
  for (const Row& row : rows) {
    Graph files;
    FileRecord f;
    f.id = FileId{1};
    f.path = row.path;
    add_file(files, f);
    Graph audits;
    AuditFileRecord a;
    a.path = row.path;
    audits.file_audits.push_back(a);
    for (const Graph* g : {&files, &audits}) {
      std::string out;
      ASSERT_TRUE(JsonFormatter().format(*g, out).has_value()) << row.written;
      EXPECT_NE(out.find("\"path\": " + row.written), std::string::npos) << out;
      // Holds because the surrogates are written as ASCII escapes, so the invalid bytes themselves
      // are not in the document.
      EXPECT_TRUE(is_valid_utf8(out));
      EXPECT_EQ(out.back(), '}');
    }
  }
}

TEST(JsonDocument, NonPathTextIsRepairedNotRefused) {
  Graph g;
  CallableNode c;
  c.id = CallableId{1};
  // A lone lead byte C3 turns into U+FFFD, so unlike in a path the original byte cannot be
  // recovered. render() also confirms that format succeeds on such text.
  c.qualified_name = "bad\xC3";
  add_callable(g, c);
  EXPECT_NE(render(g).find("\"qualified_name\": \"bad\xEF\xBF\xBD\""), std::string::npos);
}

TEST(ParseUnresolvedReason, PlainStrings) {
  using K = UnresolvedReason::Kind;
  // This string differs from the stage that the document writes for the same kind,
  // no-candidate-in-file, so parsing is not the reverse of writing. The written name falls into
  // the group of other reasons below.
  EXPECT_EQ(parse_unresolved_reason("no-candidate-in-scope"), UnresolvedReason::of(K::NoCandidateInFile));
  EXPECT_EQ(parse_unresolved_reason("ambiguous-in-file"), UnresolvedReason::of(K::AmbiguousInFile));
  EXPECT_EQ(parse_unresolved_reason("ambiguous"), UnresolvedReason::of(K::AmbiguousInFile));
  EXPECT_EQ(parse_unresolved_reason("no-enclosing-callable"), UnresolvedReason::of(K::NoEnclosingCallable));
  // Matching is exact, including case, and text that is not recognised is kept whole in an other
  // reason.
  for (const char* other : {"no-candidate-in-file", "Ambiguous", "", "stack-graphs"})
    EXPECT_EQ(parse_unresolved_reason(other), UnresolvedReason::other(other)) << other;
}

}  // namespace
}  // namespace vux
