// Reading a JSON graph document back: a strict syntax check that notes the
// top-level `schema` and `vux_version`, and the typed read into a `Graph`.
//
// Both walk the text directly with one cursor, without building a tree of
// JSON values, so a document's records cost about what the `Graph` itself
// costs. Nothing recurses on the document's nesting: containers are counted
// and refused at `kMaxDocumentDepth`, and values the records do not know
// are skipped with an explicit stack. Every error ends in
// " at line {} column {}": the line counted from 1 and the column counting
// the bytes of that line up to and including the last byte consumed.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/graph.h"

namespace vux {

// The outermost array or object is level 1; entering this level fails with
// "recursion limit exceeded".
inline constexpr size_t kMaxDocumentDepth = 128;

struct DocumentHeader {
  // The top-level value is an object with at least one member.
  bool nonempty_object = false;
  // The value of the last `schema` member when that value is a string.
  std::optional<std::string> schema;
  // The value of the last `vux_version` member when that value is a string.
  std::optional<std::string> vux_version;
};

// Checks that `text` is one JSON value followed only by white space, and
// notes the header members of a top-level object.
Expected<DocumentHeader> check_json_document(std::string_view text);

// Reads `text` as one `Graph` record (object or positional form) followed
// only by white space. Map keys are not compared with their records' ids
// and references between records are not checked here. The read checks all
// the syntax it passes over, so a document it accepts would also pass
// `check_json_document`, whose header it fills in `header` when given.
// A failure may still lie in the syntax: only `check_json_document` tells.
// Runs `fn(i)` for every i below n, possibly on several threads.
using ParallelFor = std::function<void(size_t, const std::function<void(size_t)>&)>;

// With `parallel`, large lists and maps of the document are read on several
// threads; the graph and any error are the same as without.
Expected<Graph> read_graph_document(std::string_view text, DocumentHeader* header = nullptr,
                                    const ParallelFor* parallel = nullptr);

// `text` between double quotes with \" \\ \n \r \t \0 escaped and other
// control characters written \u{hex}; everything else unchanged.
std::string quote_debug(std::string_view text);

// The shortest decimal that reads back to `value`, in plain notation and
// with ".0" when it has no point ("5.0", "0.0001", "-0.0").
std::string plain_float_text(double value);

}  // namespace vux
