// A small hand-built graph that exercises every renderer feature at once:
// every kind of `via`, a rolled-up group node, a framework-entry node that
// is also unreferenced, an unreferenced node, parallel edges, a rolled-up
// edge of weight 5, call sites in two files and an edge to a callable that
// is not in the graph.
//
// Callables, in map order (short id, hash id in base 36):
//   0 a=10  "app.main"                              src/app.py
//   1 b=11  "app.helper<T>", unreferenced medium    src/app.py
//   2 c=12  "os.path.join", synthetic stdlib exit   <stdlib>
//   3 d=13  "requests.get", synthetic external exit <external>
//   4 e=14  "flask:route /", entry (network), unreferenced low, synthetic
//   5 f=15  "pkg.mod", group node (module, 3 members, 2 internal, 3 unreferenced)
//   6 g=16  "native_add" (c)                        src/add.c
//   7 h=17  "Svc.Get"                               src/app.py
// Edges, in list order:
//   e0 a->b direct  line 5     e6 e->a framework "flask" (no site: synthetic caller)
//   e1 a->b direct  line 9     e7 a->g ffi "ctypes" line 20
//   e2 a->b dynamic line 9     e8 g->h descriptor "grpc" line 3 (src/add.c)
//   e3 a->c stdlib  line 6     e9 f->a direct line 8, weight 5 (no site)
//   e4 a->d external line 7    e10 a->h reference line 30
//   e5 a->d external line 12   e11 a->99 (not a callable) direct line 40
#pragma once

#include <string>

#include "core/graph.h"

namespace vux::testing {

inline CallableNode sample_node(uint64_t id, std::string qn, uint64_t file, std::string lang = "python") {
  CallableNode n;
  n.id = CallableId{id};
  n.simple_name = qn;
  n.qualified_name = std::move(qn);
  n.language = std::move(lang);
  n.file = FileId{file};
  n.start_line = 1;
  n.end_line = 2;
  return n;
}

inline FileRecord sample_file(uint64_t id, std::string path, std::string lang) {
  FileRecord f;
  f.id = FileId{id};
  f.path = std::move(path);
  f.language = std::move(lang);
  f.parse_status = "ok";
  return f;
}

inline CallEdge sample_edge(uint64_t src, uint64_t dst, Via via, uint32_t line, uint32_t weight = 1) {
  CallEdge e;
  e.src = CallableId{src};
  e.dst = CallableId{dst};
  e.site_line = line;
  e.site_byte = line * 10;
  e.via = std::move(via);
  e.resolver = "test";
  e.weight = weight;
  return e;
}

inline Graph sample_graph() {
  Graph g;
  add_file(g, sample_file(1, "src/app.py", "python"));
  add_file(g, sample_file(2, "<stdlib>", "stdlib"));
  add_file(g, sample_file(3, "<external>", "external"));
  add_file(g, sample_file(4, "<framework-entry>", "framework-entry"));
  add_file(g, sample_file(5, "src/add.c", "c"));

  add_callable(g, sample_node(10, "app.main", 1));
  CallableNode b = sample_node(11, "app.helper<T>", 1);
  b.unreferenced = Confidence::Medium;
  add_callable(g, b);
  CallableNode c = sample_node(12, "os.path.join", 2);
  c.synthetic = true;
  add_callable(g, c);
  CallableNode d = sample_node(13, "requests.get", 3);
  d.synthetic = true;
  add_callable(g, d);
  CallableNode e = sample_node(14, "flask:route /", 4);
  e.synthetic = true;
  e.framework_entry = EntryKind::Network;
  e.unreferenced = Confidence::Low;
  add_callable(g, e);
  CallableNode f = sample_node(15, "pkg.mod", 1);
  f.kind = CallableKind::Group;
  f.rollup = RollupMeta{"module", 3, 1, {"python"}, 2, 3};
  add_callable(g, f);
  add_callable(g, sample_node(16, "native_add", 5, "c"));
  add_callable(g, sample_node(17, "Svc.Get", 1));

  using K = Via::Kind;
  add_edge(g, sample_edge(10, 11, Via::direct(), 5));
  add_edge(g, sample_edge(10, 11, Via::direct(), 9));
  add_edge(g, sample_edge(10, 11, Via::of(K::Dynamic), 9));
  add_edge(g, sample_edge(10, 12, Via::of(K::Stdlib), 6));
  add_edge(g, sample_edge(10, 13, Via::of(K::External), 7));
  add_edge(g, sample_edge(10, 13, Via::of(K::External), 12));
  add_edge(g, sample_edge(14, 10, Via::of(K::Framework, "flask"), 0));
  add_edge(g, sample_edge(10, 16, Via::of(K::Ffi, "ctypes"), 20));
  add_edge(g, sample_edge(16, 17, Via::of(K::Descriptor, "grpc"), 3));
  add_edge(g, sample_edge(15, 10, Via::direct(), 8, 5));
  add_edge(g, sample_edge(10, 17, Via::of(K::Reference), 30));
  add_edge(g, sample_edge(10, 99, Via::direct(), 40));
  return g;
}

}  // namespace vux::testing
