// Name uses: the identifier texts a file writes, for the dead-code gate
// that keeps a callable out of the high band while its name is written
// anywhere else in the project. Generic over every grammar: the kinds that
// hold a name (identifier-like leaves, the raw text of a macro body, and
// strings that hold nothing but a name) are picked by kind name once per
// grammar, so no language lists them.
//
// The same walk reads the comments for runtime-caller notes
// (lang/kit/runtime_notes.h).
//
// A use inside a callable of the same name is kept apart (it calls or
// names that callable itself, or another of the name); the defining
// occurrence of each callable's own name is no use at all: the first of
// its name inside its span, or, where the span does not hold the name (a
// function written as a value and bound to a name), the last before it.
//
// A parameter is a value: where one is declared, and where a bare name
// (no member after a dot) stands for it in the body of its callable, the
// name is written for the value, not for any callable of that name. Those
// occurrences are no uses; a default value written beside a parameter of
// its name (`def f(run=run)`) is read outside the callable, and is one.
// Grammars declare parameters in lists, or one alone in its callable (a
// method's `:(int)count`), as a plain name or behind a variable's sigil
// (`$count`, which then stands for it in the body too); a lambda's
// parameters stand in the lambda alone, whether or not it is a callable.
// Where the grammar's language may name functions apart from values, a
// bare call (`count()`) is a use even where a parameter `count` stands.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "core/facts.h"
#include "lang/kit/runtime_notes.h"

namespace vux {

class NameUseCollector {
 public:
  // `callables` are the file's, as its walker recorded them; they and
  // `source` must outlive the collector, and `runtime` (what the language's
  // comments call a runtime) too.
  NameUseCollector(std::span<const CallableFact> callables, std::string_view source, const RuntimeCallers& runtime);

  // One node of a walk of the whole tree, in source order, with its
  // grammar and symbol. Most nodes hold no name and say nothing to the
  // notes: a look-up by symbol passes them.
  // `depth` is the node's depth in the walk.
  void visit(TSNode node, uint32_t depth, const TSLanguage* grammar, TSSymbol symbol) {
    if (grammar != grammar_) use_grammar(grammar);
    if (const uint8_t note = notes_.kind_of(symbol)) notes_.kind_node(node, note);
    if (depth <= list_depth_) list_depth_ = 0;  // the walk left the parameter list (the root is at 0)
    if (symbol < kinds_.size() && kinds_[symbol] != 0) read(node, depth, kinds_[symbol]);
  }

  // Writes the file's name uses, from what the walk saw.
  void finish(FileFacts& facts);

 private:
  struct Place {
    uint32_t byte, line;
  };
  // One name the file writes, or a name of one of its callables: a small
  // record, as a file writes thousands of names and names few callables.
  struct Name {
    uint32_t count = 0;  // uses outside every callable of the name
    uint32_t first_line = 0;
    uint32_t first_byte = 0;
    uint32_t namesakes = kNoNamesakes;  // its entry in `namesakes_`, if callables bear it
    uint32_t parameters = kNoNamesakes;  // its entry in `parameters_`, if parameters bear it
  };
  // The bodies where a parameter of one name stands for its value, the
  // innermost last, each from the end of its parameter list to the end of
  // its callable.
  struct Span {
    uint32_t start, end;
  };
  static constexpr uint32_t kNoNamesakes = UINT32_MAX;
  // The file's callables of one name, and the uses of the name around them.
  struct Namesakes {
    std::vector<uint32_t> callables;  // by place
    uint32_t next = 0;                // the first of `callables` not yet open
    std::vector<uint32_t> open;       // those around the last use, innermost last
    // Where the uses outside them stand, in order (the one before a
    // callable that does not hold its own name is its defining occurrence).
    std::vector<Place> outside;
  };
  struct Own {
    uint32_t count = 0;
    uint32_t first_line = 0;
  };
  // A name of the file, in the order first met; its text is the file's own
  // (or a callable's name).
  struct Entry {
    const char* data;
    uint32_t size;
    Name name;
  };
  void use_grammar(const TSLanguage* grammar);
  void read(TSNode node, uint32_t depth, uint8_t kind);
  // A parameter list, a parameter of one, or one alone, at `depth`.
  void parameter_part(TSNode node, uint32_t depth, uint8_t kind);
  // Sets the body where the parameters of a list at [start, end) stand;
  // false where none follows the list.
  bool open_list(uint32_t start, uint32_t end);
  // Where the name a parameter declares starts (UINT32_MAX: none found);
  // `loose`: one with no list around it, whose only name may be its type.
  uint32_t declared_name(TSNode node, bool loose) const;
  // Whether the name of `size` bytes at `byte`, read as a node of `kind`,
  // may stand for a variable there.
  bool stands_for_variable(uint32_t byte, uint32_t size, uint8_t kind) const;
  // Whether the last byte before `byte`, past blanks, is `c`.
  bool follows(uint32_t byte, char c) const;
  // Whether a '(' opens right after `end`, past blanks.
  bool called(uint32_t end) const;
  // Whether a variable's name at `byte` stands for a parameter of its
  // callable.
  bool names_parameter(Name& name, uint32_t byte);
  // The innermost of the file's callables around `byte` (walked in source
  // order), or none.
  const CallableFact* callable_around(uint32_t byte);
  // The slot that holds `text`, of hash `hash`, or the free one where it
  // would go.
  size_t slot_of(std::string_view text, uint64_t hash) const;
  // The entry of `text` (not empty), made on first sight.
  Name& entry(std::string_view text);
  // The entry of `text`, or none.
  Name* lookup(std::string_view text);
  void grow();
  // `kind`: what the node that writes it holds; a name of raw text or of a
  // string (0) never stands for a variable.
  void use(std::string_view name, uint32_t byte, uint32_t line, uint8_t kind = 0);
  // Whether the name at `byte` follows a member access (`.`, `->`, `::`).
  bool after_member_access(uint32_t byte) const;
  void string_name(std::string_view text, uint32_t byte, uint32_t line);
  void string_calls(std::string_view text, uint32_t byte, uint32_t line);

  std::span<const CallableFact> callables_;
  std::string_view source_;
  const TSLanguage* grammar_ = nullptr;
  std::span<const uint8_t> kinds_;  // by symbol of `grammar_`: what a node of it holds
  // The file's names are found through an open-addressed table of eight
  // bytes a slot (the hash's top half, and the entry's place plus one; 0 is
  // free): a file writes thousands of names, and a probe that touches a
  // small table, and an entry only when the halves agree, stays in the
  // cache. A power of two of them, at most half in use.
  std::vector<uint64_t> slots_;
  std::vector<Entry> entries_;
  std::vector<Namesakes> namesakes_;
  std::vector<uint8_t> defined_;  // per callable: its defining occurrence was met inside it
  std::vector<Own> own_;          // per callable: uses of its name inside it
  std::vector<std::vector<Span>> parameters_;
  // The parameter list the walk is in: its depth (0: none), the body its
  // parameters stand in, and where the declared name of the parameter
  // being read starts (UINT32_MAX: none).
  uint32_t list_depth_ = 0;
  uint32_t named_depth_ = 0;  // where a plain name is a parameter's (0: nowhere, as in one alone)
  Span body_{0, 0};
  uint32_t declared_ = UINT32_MAX;
  Span lambda_{0, 0};  // the last lambda the walk met
  std::vector<uint32_t> by_start_;  // the callables by where they start
  uint32_t next_callable_ = 0;
  std::vector<uint32_t> around_;  // the callables around the last byte asked, innermost last
  RuntimeNotes notes_;
};

}  // namespace vux
