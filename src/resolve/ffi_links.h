// Calls across language boundaries: assembly and C calling each other, kv
// rules calling methods of their Python classes, and callers in one
// language reaching a function that another language exports through a
// binding layer (pyo3, napi, a C ABI, ...).
//
// The linker reads the graph as cross-file resolution left it and the
// per-file facts, and returns new edges (via ffi, resolver "ffi-linker") and
// the unresolved records of the kv sites it cannot settle. It changes
// nothing and cannot fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/facts.h"
#include "core/graph.h"
#include "core/ordered_map.h"
#include "resolve/cross_file.h"

namespace vux {

// A set of texts that also answers whether it holds a text up to the case of
// the ASCII letters.
class FoldedTextSet {
 public:
  void insert(std::string_view text);
  bool empty() const { return exact_.empty(); }
  bool contains(std::string_view text) const { return exact_.contains(text); }
  friend bool contains_ignore_case(const FoldedTextSet& set, std::string_view text);

 private:
  std::unordered_set<std::string, StringHash, StringEq> exact_;
  std::unordered_set<std::string, StringHash, StringEq> folded_;
};

// True when the text is a member, or equals one after lowering A-Z on both
// sides; false for an empty set.
bool contains_ignore_case(const FoldedTextSet& set, std::string_view text);

// What the linker learns from the callables and the files alone, never the
// edges: the exporting callables and the kinds of code on either side. It
// can be made while the edges are still being added.
struct FfiSurvey {
  struct Exporter {
    uint32_t position = 0;  // in the graph's callables
    std::string_view family;
  };
  std::vector<Exporter> exporters;
  bool any_asm_callable = false;
  bool any_asm_or_kv_file = false;
  bool any_c_file = false;
};
FfiSurvey survey_ffi(const Graph& graph, const std::vector<FileFacts>& files);

// Edges in the order made (assembly and C links by file and site, then kv
// links, then binding links) and the kv records in site order. The fan-out
// cap bounds only the kv links.
LinkResult resolve_ffi(const Graph& graph, const std::vector<FileFacts>& files, uint32_t fanout_cap);
// The same with the survey of the same callables and files made beforehand.
LinkResult resolve_ffi(const Graph& graph, const std::vector<FileFacts>& files, uint32_t fanout_cap,
                       FfiSurvey survey);

}  // namespace vux
