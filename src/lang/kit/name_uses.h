// Name uses: the identifier texts a file writes, for the dead-code gate
// that keeps a callable out of the high band while its name is written
// anywhere else in the project. Generic over every grammar: the kinds that
// hold a name (identifier-like leaves, and the raw text of a macro body)
// are picked by kind name once per grammar, so no language lists them.
//
// A use inside a callable of the same name is kept apart (it calls or
// names that callable itself, or another of the name); the defining
// occurrence of each callable's own name is no use at all: the first of
// its name inside its span, or, where the span does not hold the name (a
// function written as a value and bound to a name), the last before it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tree_sitter/api.h>

#include "core/facts.h"

namespace vux {

class NameTable;

class NameUseCollector {
 public:
  // `callables` are the file's, as its walker recorded them; they and
  // `source` must outlive the collector.
  NameUseCollector(std::span<const CallableFact> callables, std::string_view source);

  // One node of a walk of the whole tree, in source order.
  void visit(TSNode node);

  // Interns what the walk saw and writes the file's name uses.
  void finish(NameTable& names, FileFacts& facts);

 private:
  struct Seen {
    uint32_t count = 0;
    uint32_t first_line = 0;
    uint32_t first_byte = 0;
  };
  struct Place {
    uint32_t byte, line;
  };
  void use(std::string_view name, uint32_t byte, uint32_t line);

  std::span<const CallableFact> callables_;
  std::string_view source_;
  const TSLanguage* grammar_ = nullptr;
  const std::vector<uint8_t>* kinds_ = nullptr;
  // Simple name → the file's callables of that name, by place.
  std::unordered_map<std::string_view, std::vector<uint32_t>> named_;
  std::unordered_map<std::string_view, Seen> seen_;
  // Uses of a callable name of the file outside all its callables of that
  // name, in order: the one before a callable that does not hold its own
  // name is that callable's defining occurrence.
  std::unordered_map<std::string_view, std::vector<Place>> outside_;
  std::vector<uint8_t> defined_;  // per callable: its defining occurrence was met inside it
  std::vector<Seen> own_;         // per callable: uses of its name inside it
};

}  // namespace vux
