// Dynamic uses: names that reach code through a string, such as
// getattr(obj, 'run'), importlib.import_module('pkg.tasks') or
// Class.forName("app.Task"). A dead-code run treats these names as possibly
// used, since nothing calls them by name.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <tree_sitter/api.h>

#include "core/facts.h"
#include "lang/kit/pass_kinds.h"

namespace vux {

// The name part a literal starts with, from its `text`: string prefix
// letters (f, r, b) and opening quotes dropped, closing quotes too when the
// literal is `whole`, cut at the first '%' of a %-format when `percent`,
// then after its last '.'. Empty unless what is left starts like a name and
// holds only name characters.
std::string_view leading_name_part(std::string_view text, bool whole, bool percent);

// Every identifier-like string literal passed to one of the string-dispatch
// `functions`, sorted by byte then name, without repeats.
std::vector<DynamicUse> detect_dynamic_uses(const TSTree* tree, std::string_view source,
                                            std::span<const std::string_view> functions);

// The same under the functions of the plugin `language`; empty for a
// language without such functions.
std::vector<DynamicUse> detect_dynamic_uses(const TSTree* tree, std::string_view source,
                                            std::string_view language);

// A name built into a variable before a string-dispatch call reads it:
// `name` in String name = "unbox" + kind; ... findStatic(cls, name, type).
// A walk gathers both halves of a file, bindings and names handed over,
// and `settle_built_names` pairs them by the variable's text. A pair is
// made whatever scope each half stands in: a variable of one name that
// holds a built name anywhere in the file may hold it at the call, and the
// pair only ever lowers a finding's band.
//
// A name may also start with what a function is handed instead of a
// literal: `'%s_%s' % (basename, kind)`, `basename + kind`,
// f"{basename}_{kind}". When that is a parameter of the function around
// the look-up, the function builds names for its callers, and a literal a
// call of it in the file hands over in that place
// (`dispatch_method(self, '_eval_commutator', other)`) starts the names
// looked up, as a literal in place would.
struct BuiltNameLeads {
  // The variable a name starts with, and the name characters written
  // right after it.
  struct Lead {
    TSNode variable{};
    std::string_view after;
  };
  struct Binding {
    std::string_view variable;  // texts of the walked source
    std::string_view prefix;
    Lead lead{};  // with no prefix: what leads the name
  };
  struct Handed {
    std::string_view variable;
    DynamicNamePrefix use;  // its prefix empty until settled
    bool any_name = false;  // unsettled, it may hold any name
  };
  // A name led by a variable, handed to the look-up `function`.
  struct Led {
    Lead lead;
    std::string_view function;
  };
  // A variable bound outside every function to a whole literal of a few
  // name characters (`PREFIX = '_pre_'`): a name it leads starts with the
  // literal. A function's own variable may hold anything by the time the
  // name is built.
  struct Constant {
    std::string_view variable;
    std::string_view literal;
  };
  // A literal of a few name characters that a call hands over, in its
  // place among the call's arguments or by keyword.
  struct Argument {
    TSNode call{};
    TSNode value{};
    std::string_view literal;
    std::string_view keyword;  // empty: handed in its place
    uint32_t index = 0;
  };
  // A call the walk is inside: its depth, its argument list's depth once
  // met (0 before), and the arguments met so far.
  struct OpenCall {
    TSNode call{};
    uint32_t depth = 0;
    uint32_t list_depth = 0;
    uint32_t named = 0;
  };
  std::vector<Binding> bindings;
  std::vector<Handed> handed;
  std::vector<Led> led;
  std::vector<Constant> constants;
  // A literal bound inside a definition (a class attribute `PREFIX = '_do_'`,
  // `self.PREFIX = '_do_'`), by the attribute's name: a name that
  // `self.PREFIX` leads may start with it.
  std::vector<Constant> member_constants;
  std::vector<TSNode> calls;  // every call of the file, kept while a name may be led
  // Kept only when the literals every call hands over are asked for.
  std::vector<Argument> arguments;
  std::vector<OpenCall> open_calls;
  // The calls and bindings the walk is in whose callee or value it has not
  // met yet, innermost last: a node's children come right after it, each
  // with its field known to the walk, so neither is looked up by going
  // over the node's children again.
  struct Awaiting {
    TSNode node{};
    uint32_t depth = 0;
    uint32_t roles = 0;  // what is still awaited: the call's roles, the binding's
  };
  std::vector<Awaiting> awaiting;
  // The depth of the innermost awaiting node's children (0: none awaits),
  // so that the nodes below them are passed over with one comparison.
  uint32_t awaited_depth = 0;
  // The depth of the arguments of the innermost open call (0: none), so
  // that most nodes are passed over with one comparison.
  uint32_t argument_depth = 0;
  uint32_t call_depth = 0;  // the innermost open call's depth (0: none)
  // The last keyword argument met, its depth and its place: its value is
  // read only when the walk meets a literal or a grouping below it.
  TSNode keyword{};
  uint32_t keyword_depth = 0;  // 0: none
  uint32_t keyword_index = 0;
  // Where the outermost definition the walk is in ends (0: none met yet).
  uint32_t definition_end = 0;
  // The deepest node that may need a look whatever its kind: the calls'
  // arguments, a node the walk leaves a call for, a keyword's value, an
  // awaited child. Most nodes lie deeper, inside arguments and values.
  uint32_t watched_depth = 0;
  void rewatch() {
    watched_depth = std::max({awaited_depth, argument_depth, call_depth, keyword_depth == 0 ? 0 : keyword_depth + 1});
  }
};

// The roles of the nodes a walk reads for dynamic uses, built names and
// handed literals wherever they stand.
inline constexpr uint32_t kDynamicUseRoles = kDefinitionRole | kCallRole | kNamedCallRole | kNameBindingRole |
                                             kJoinedNameRole | kDynamicArgumentRole | kArgumentsRole |
                                             kKeywordArgumentRole;

// One node of the walk, before the others: a definition keeps
// `leads.definition_end`.
inline void append_definition(TSNode node, uint32_t roles, BuiltNameLeads& leads) {
  if (!(roles & kDefinitionRole)) return;
  if (ts_node_start_byte(node) >= leads.definition_end) leads.definition_end = ts_node_end_byte(node);
}

// One node of a walk: appends the uses of `node` when it is a call to one
// of `functions`. `roles` are the node's pass roles. An argument that joins
// a literal with something else (a concatenation, an interpolated string, a
// %-format) adds the literal's leading name part to `prefixes`. A plain
// variable argument is kept in `leads` to be settled, and a binding node's
// built name too. The second argument of a call to one of
// `unseen_name_functions` that names no literal adds an empty prefix: any
// name (directly, or when its variable settles to no built name).
//
// A call is read when the walk meets its callee, a binding when it meets
// its value: `read_awaited_child` gets the nodes the walk enters no deeper
// than the children of the innermost node that awaits one, with the walk's
// cursor on them; `depth` is the node's depth in the walk.
struct DynamicUseSink {
  std::span<const std::string_view> functions;
  std::span<const std::string_view> unseen_name_functions;
  std::vector<DynamicUse>& out;
  std::vector<DynamicNamePrefix>& prefixes;
  BuiltNameLeads& leads;
};
void read_dynamic_uses(TSNode node, uint32_t roles, uint32_t depth, BuiltNameLeads& leads);
void read_awaited_child(TSNode node, uint32_t depth, const TSTreeCursor* cursor, std::string_view source,
                        const DynamicUseSink& sink);
// One node of a walk (the same walk as `append_dynamic_uses`, at `depth`,
// the root's children at 1): when the node is an argument of a call, a
// literal it hands over is kept in `leads.arguments`. The literals are read
// as the walk meets them, so a call whose arguments hold none costs nothing
// more than the walk, and no call is gone over again afterwards.
void read_handed_argument(TSNode node, uint32_t roles, uint32_t depth, std::string_view source,
                          BuiltNameLeads& leads);
inline void append_handed_argument(TSNode node, uint32_t roles, uint32_t depth, std::string_view source,
                                   BuiltNameLeads& leads) {
  // Only calls, argument lists and what stands where the innermost call's
  // arguments stand need a look; the calls the walk has left are dropped then.
  if (depth == leads.argument_depth &&
      !(roles & (kCallRole | kNamedCallRole | kArgumentsRole | kKeywordArgumentRole | kDynamicArgumentRole))) {
    // Most arguments are no literal: each named one only takes its place.
    if (ts_node_is_named(node) && !ts_node_is_extra(node)) ++leads.open_calls.back().named;
    return;
  }
  if (depth == leads.argument_depth || depth <= leads.call_depth ||
      (roles & (kCallRole | kNamedCallRole | kArgumentsRole)) ||
      (leads.keyword_depth != 0 && depth == leads.keyword_depth + 1 && (roles & kDynamicArgumentRole)))
    read_handed_argument(node, roles, depth, source, leads);
}

inline void append_dynamic_uses(TSNode node, uint32_t roles, uint32_t depth, const TSTreeCursor* cursor,
                                std::string_view source, const DynamicUseSink& sink) {
  if (depth <= sink.leads.awaited_depth) read_awaited_child(node, depth, cursor, source, sink);
  // Most nodes are neither calls nor bindings.
  if (roles & (kCallRole | kNamedCallRole | kNameBindingRole)) read_dynamic_uses(node, roles, depth, sink.leads);
}

// One node of a walk: a name built from a literal anywhere in the file,
// whatever it is handed to (`new MemberName(cls, "zero_" + kind)`, a
// table of handlers keyed by `"on_" + event`), adds the literal's leading
// name part to `prefixes` once per file, with no function, when it is at
// least three bytes long. `seen` carries what the walk has read; `depth`
// is the node's depth in the walk (the root's children at 1).
struct BuiltNamesSeen {
  uint32_t last_chain = UINT32_MAX;  // where the innermost join of the last chain read starts
  std::unordered_set<std::string_view> prefixes;
  std::unordered_set<uint32_t> handed;  // where the names handed to a look-up start
  size_t read = 0;                      // the records of `prefixes` looked at for them
  // A literal of pieces, waiting for its first spliced value among its
  // children, which the walk meets next (most literals have none).
  TSNode literal{};
  uint32_t literal_depth = 0;  // 0: none waits
};
void read_built_name(TSNode node, uint32_t roles, uint32_t depth, std::string_view source,
                     std::vector<DynamicNamePrefix>& prefixes, BuiltNamesSeen& seen);
inline void append_built_name(TSNode node, uint32_t roles, uint32_t depth, std::string_view source,
                              std::vector<DynamicNamePrefix>& prefixes, BuiltNamesSeen& seen) {
  // Most nodes neither join nor hold pieces, and no literal waits.
  if (seen.literal_depth != 0 || (roles & (kJoinedNameRole | kDynamicArgumentRole)))
    read_built_name(node, roles, depth, source, prefixes, seen);
}

// Adds to `prefixes` one record per variable handed to a call and prefix
// the file binds that variable to, at the argument's place; one per name
// led by a variable the file binds to a literal (`PREFIX + name`), at the
// variable; and one per literal a call hands to a function of the file
// whose parameter leads a name it looks up (in its place or by the
// parameter's name), at the literal's place; keeps `prefixes` in byte
// order. Lists those functions in `builders`, and with `handed` every
// literal of a few name characters that the walk met handed to a call.
void settle_built_names(const BuiltNameLeads& leads, std::string_view source, std::vector<DynamicNamePrefix>& prefixes,
                        std::vector<NameBuilder>& builders, std::vector<HandedLiteral>* handed);

// Puts the uses a walk appended in order (byte, then name), without repeats.
void order_dynamic_uses(std::vector<DynamicUse>& uses);

}  // namespace vux
