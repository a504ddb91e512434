// Name uses: the identifier texts a file writes, for the dead-code gate
// that keeps a callable out of the high band while its name is written
// anywhere else in the project. Generic over every grammar: the kinds that
// hold a name (identifier-like leaves, the raw text of a macro body, and
// strings that hold nothing but a name) are picked by kind name once per
// grammar, so no language lists them.
//
// The same walk reads the comments, for the ones that say a runtime calls
// the callable they stand over (or open the body of): "Called by the VM",
// "Invoked from native code"; the one they name ("The VM will invoke the
// initPhase1 method"); or, leading the file, all its functions ("helper
// methods that the native launcher uses"). Such a callable is live in a
// way the tree cannot show.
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
  struct Place {
    uint32_t byte, line;
  };
  // One name the file writes, or a name of one of its callables.
  struct Name {
    uint32_t count = 0;  // uses outside every callable of the name
    uint32_t first_line = 0;
    uint32_t first_byte = 0;
    std::vector<uint32_t> callables;  // the file's callables of the name, by place
    uint32_t next = 0;                // the first of `callables` not yet open
    std::vector<uint32_t> open;       // those around the last use, innermost last
    // With callables: where those uses stand, in order (the one before a
    // callable that does not hold its own name is its defining occurrence).
    std::vector<Place> outside;
  };
  struct Own {
    uint32_t count = 0;
    uint32_t first_line = 0;
  };
  // What a comment's note on a runtime caller reaches: the callable it
  // documents, the callables of the name it gives, or every callable of the
  // file when it leads the file.
  enum class NoteReach : uint8_t { kDocumented, kNamed, kFile };
  // A comment that says a runtime calls what it documents.
  struct Note {
    uint32_t start_byte, end_byte, start_line;
    NoteReach reach;
    std::string_view phrase;
    std::string_view name;  // kNamed: the callable's name
  };
  void use(std::string_view name, uint32_t byte, uint32_t line);
  void string_name(std::string_view text, uint32_t byte, uint32_t line);
  void comment(TSNode node, uint32_t start, uint32_t end);
  void attach_notes(FileFacts& facts) const;
  bool stands_over(uint32_t from, uint32_t to) const;

  std::span<const CallableFact> callables_;
  std::string_view source_;
  const TSLanguage* grammar_ = nullptr;
  const std::vector<uint8_t>* kinds_ = nullptr;
  std::unordered_map<std::string_view, Name> names_;
  std::vector<uint8_t> defined_;  // per callable: its defining occurrence was met inside it
  std::vector<Own> own_;          // per callable: uses of its name inside it
  struct Span {
    uint32_t start, end;
  };
  std::vector<Note> notes_;       // in source order
  std::vector<Span> comment_spans_;  // every comment read, in source order (none nested)
};

}  // namespace vux
