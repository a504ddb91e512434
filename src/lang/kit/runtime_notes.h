// Runtime-caller notes: the comments that say that what runs the code calls
// a callable from outside the tree ("Called by the VM", "The JVM invokes
// this method", "Invoked by the CLR runtime via reflection"). Such a
// callable is live in a way the tree cannot show, and the dead-code report
// keeps it out of the high band.
//
// A note counts only when one clause that opens a sentence says it: a
// runtime is the agent of a calling verb whose object is the callable the
// comment documents, or one it names. Which words name a runtime is a fact
// of each language (`RuntimeCallers` on its spec); a language that names
// none reads no note. A runtime word that goes on as a noun phrase ("the
// runtime config loader", "C code tests") or as a qualified name
// ("Runtime.exit") names something else. Python docstrings (a string that
// is a statement of its own) are read as comments.
//
// Where a note reaches, in its own file only:
// - the callable it stands over: the next one to start, with only blank
//   lines, attributes and other comments between, and no body closing
//   between them (a note at the end of one body stands over nothing);
// - the callable whose body it opens (on the first line of the body, with
//   at most one line of signature between);
// - the callables of the name it gives ("The VM will invoke the
//   initPhase1 method");
// - leading the file (ending before its first callable and standing over
//   none), every callable of the file, but only when the file itself
//   declares functions that run outside it: a Java `native` method, a
//   Kotlin `external` or C# `extern` one, a Rust `extern` block or ABI, a
//   Python file that names ctypes or cffi. Elsewhere a file's header says
//   nothing of its callables.
// Each callable keeps the first note that reaches it; a name, or the whole
// file, is reached once however many comments say it again.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "core/facts.h"
#include "lang/language.h"

namespace vux {

class RuntimeNotes {
 public:
  // `callables` and `source` must outlive the reader.
  RuntimeNotes(const RuntimeCallers& language, std::span<const CallableFact> callables, std::string_view source);

  // Whether the language names a runtime: else no comment is read.
  bool reads() const { return rules_ != nullptr; }

  // Nodes of a walk of the whole tree, in source order, when the language
  // names a runtime: the grammar first, then every node whose symbol has a
  // kind here (one that declares a foreign function, a statement that may
  // hold nothing but a string); a comment; a string that has pieces.
  void use_grammar(const TSLanguage* grammar);
  uint8_t kind_of(TSSymbol symbol) const { return symbol < kinds_.size() ? kinds_[symbol] : uint8_t{0}; }
  void kind_node(TSNode node, uint8_t kind);
  void comment(TSNode node, uint32_t start, uint32_t end);
  void string(TSNode node, uint32_t start, uint32_t end);

  // The names whose use in the file declares foreign functions.
  StaticTexts foreign_names() const { return language_.foreign_names; }

  // Writes the notes that reach a callable into `facts`. `named` gives the
  // file's callables of a name, as indexes of `callables`; `names_foreign`
  // says that the file uses one of `foreign_names()`.
  void attach(FileFacts& facts, const std::function<std::span<const uint32_t>(std::string_view)>& named,
              bool names_foreign) const;

  struct Rules;

 private:
  enum class Reach : uint8_t { kDocumented, kNamed };
  struct Note {
    uint32_t start_byte, end_byte, start_line;
    Reach reach;
    std::string phrase;
    std::string name;  // kNamed: the callable's name
  };
  struct Span {
    uint32_t start, end;
  };
  void read(uint32_t start, uint32_t end, uint32_t line);
  bool continues_sentence(uint32_t start) const;
  bool stands_over(uint32_t from, uint32_t to, std::span<const uint32_t> ends) const;
  uint32_t indent(uint32_t byte, bool* starts_line) const;
  bool opens_body(uint32_t callable, uint32_t note) const;

  const RuntimeCallers& language_;
  const Rules* rules_ = nullptr;
  std::span<const CallableFact> callables_;
  std::string_view source_;
  // Per symbol of the grammar: kStatement, kForeign or 0 (made once for
  // the process per grammar and language).
  std::span<const uint8_t> kinds_;
  // Where the last expression statement stands.
  uint32_t statement_start_ = UINT32_MAX, statement_end_ = 0;
  bool declares_foreign_ = false;
  std::vector<Note> notes_;          // in source order
  std::vector<Span> comment_spans_;  // every comment read, in source order (none nested)
};

}  // namespace vux
