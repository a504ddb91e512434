// A run written by hand for the linkers: files with their facts and the
// graph the build would make of them, one node per callable fact, ids
// counting up from 1 in graph order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/facts.h"
#include "core/graph.h"
#include "core/names.h"
#include "driver/graph_build.h"

namespace vux::testing {

// What a callable has besides its qualified name; every field defaults.
struct Def {
  CallableFactKind kind = CallableFactKind::FreeFunction;
  std::vector<std::string> attributes = {};
  std::vector<std::string> bases = {};  // the enclosing class's bases
  uint32_t start = UINT32_MAX;          // default: 100 bytes per callable of the file
  uint32_t end = UINT32_MAX;            // default: start + 90
  std::optional<TestRole> test_role = {};
  bool synthetic = false;
};

struct HandGraph {
  Graph graph;
  std::vector<FileFacts> files;
  uint64_t next_id = 1;

  size_t file(std::string path, std::string language) {
    files.emplace_back(std::move(path), std::move(language), 100 + files.size());
    FileRecord record;
    record.id = FileId{files.back().file_key};
    record.path = files.back().path;
    record.language = files.back().language;
    add_file(graph, std::move(record));
    return files.size() - 1;
  }

  CallableId def(size_t file_index, const std::string& qualified, Def d = {}) {
    FileFacts& f = files[file_index];
    CallableFact fact;
    auto split = split_last_segment(qualified);
    fact.simple_name = split ? std::string(split->second) : qualified;
    fact.qualified_name = qualified;
    fact.attributes = d.attributes;
    fact.owner_bases = d.bases;
    fact.kind = d.kind;
    fact.start_byte = d.start != UINT32_MAX ? d.start : static_cast<uint32_t>(f.callables.size() * 100);
    fact.end_byte = d.end != UINT32_MAX ? d.end : fact.start_byte + 90;
    fact.start_line = fact.start_byte / 10 + 1;
    f.callables.push_back(fact);

    CallableNode node;
    node.id = CallableId{next_id++};
    node.qualified_name = fact.qualified_name;
    node.simple_name = fact.simple_name;
    node.kind = callable_kind_of(fact.kind);
    node.language = f.language;
    node.file = FileId{f.file_key};
    copy_span_fields(node, fact);
    node.attributes = std::move(d.attributes);
    node.synthetic = d.synthetic;
    node.trait_impl_target = trait_impl_target_of(fact.qualified_name);
    node.test_role = d.test_role;
    return add_callable(graph, std::move(node));
  }

  // A call site at `byte`, its line derived from it.
  CallSite& call(size_t file_index, std::string name, uint32_t byte, std::string receiver = {},
                 std::string registrar = {}) {
    CallSite site;
    site.name = name;
    site.receiver = receiver;
    site.registrar = registrar;
    site.site_byte = byte;
    site.site_line = byte / 10 + 1;
    files[file_index].calls.push_back(std::move(site));
    return files[file_index].calls.back();
  }

  void edge(CallableId src, CallableId dst, uint32_t byte = 0) {
    CallEdge e;
    e.src = src;
    e.dst = dst;
    e.site_byte = byte;
    e.resolver = "intra-file";
    graph.edges.push_back(std::move(e));
  }

  std::string name_of(CallableId id) const {
    auto it = graph.callables.find(id);
    return it == graph.callables.end() ? "?" : it->second.qualified_name;
  }
};

}  // namespace vux::testing
