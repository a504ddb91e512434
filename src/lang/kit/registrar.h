// Registration capture: for a call whose callee is a known registration
// function ("app.get", "HandleFunc", "add_action", ...), record every
// argument that names code the framework will run later. String literals
// become string references, function-valued expressions value references;
// each carries the registration call's callee text and its registration key
// (the route, event or hook string). The walkers append these records to
// `calls` right after the call's own call site.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <tree_sitter/api.h>

#include "core/facts.h"
#include "core/ordered_map.h"

namespace vux {

// A set of texts that answers lookups by string_view without a copy.
using NameSet = std::unordered_set<std::string, StringHash, StringEq>;

// --- Registrar name sets ---

// The ASCII-lowercased last segments of the built-in registrar names of one
// language, or null when no built-in rule of that language has registrars.
const NameSet* registrar_set_for(std::string_view language);
// The same, over the registrar names of every language; used when the
// context names no language.
const NameSet& lowercase_registrar_names();

// Adds one registrar name of a user framework rule to the run's fallback
// set: ASCII-lowercased whole, and, when it holds '.' or ':', also its
// ASCII-lowercased last segment, because callees are tested by their short
// name and "app.route" would otherwise match nothing.
void add_fallback_registrar(StringSet& set, std::string_view name);

// --- Name pieces of a callee text ---

// The callee text of a call, "receiver.name" or the bare name, written into
// `out` (a buffer the walker reuses from call to call).
inline void set_callee_text(std::string& out, std::string_view receiver, std::string_view name) {
  out.clear();
  if (!receiver.empty()) {
    out.append(receiver);
    out += '.';
  }
  out.append(name);
}

// The last segment: after the last "::", '.', '/', '\' or '>'; the whole
// trimmed text when there is no separator or nothing follows it.
std::string_view callee_short_name(std::string_view callee);
// The segment before the last ':', '.' or '>' separator, if any.
std::optional<std::string_view> callee_receiver_name(std::string_view callee);
// First character an ASCII letter, '_' or a Unicode alphabetic character.
bool is_ident_start(std::string_view text);

// --- The registration test ---
bool is_registration_call(const ExtractContext& context, std::string_view short_name);

// `is_registration_call`, remembered per name: a walker asks about the same
// few names at nearly every call of a file. The cache keeps its own copy of
// each name, so a caller may pass a view of a scratch buffer.
class RegistrarCache {
 public:
  bool test(const ExtractContext& context, std::string_view short_name) {
    if (short_name.empty()) return false;
    if (auto it = known_.find(short_name); it != known_.end()) return it->second;
    bool registrar = is_registration_call(context, short_name);
    known_.emplace(std::string(short_name), registrar);
    return registrar;
  }

 private:
  std::unordered_map<std::string, bool, StringHash, StringEq> known_;
};

// --- Arguments, literals and keys ---
std::optional<TSNode> find_arguments_node(TSNode call);
// Removes one pair of matching quotes, after a string prefix such as r, b,
// f, @ or r#.
std::string strip_quotes(std::string_view text);
std::optional<std::string> string_literal_text(TSNode node, std::string_view source);
std::optional<std::string> first_string_literal_argument(TSNode call, std::string_view source);
// The call's first string argument, else that of one of the two nearest
// enclosing calls, never looking past a function, method or closure.
std::string registration_key(TSNode call, std::string_view source);

// --- The capture ---

// The references of one registration call, in argument order; empty when
// `callee_text` is not a registration call.
std::vector<CallSite> capture_registration(const ExtractContext& context, TSNode call,
                                           std::string_view source, std::string_view callee_text);

// Appends the references found in one argument expression to `out`.
void capture_value_refs(const ExtractContext& context, TSNode node, std::string_view source,
                        std::string_view registrar, std::string_view key, uint32_t line,
                        std::vector<CallSite>& out, uint32_t depth);

// Finds the parts of a PHP callable array ([Foo::class, 'bar']).
void php_callable_parts(TSNode node, std::string_view source, std::optional<std::string>& class_name,
                        std::optional<std::string>& method, uint32_t depth);

// --- Handler closures ---
bool is_closure_kind(TSNode node);
std::optional<TSNode> block_closure(TSNode call);
std::vector<TSNode> closure_arguments(TSNode call);
// The key under which the call's function-literal arguments are minted as
// handler closures, or none when the call mints none.
std::optional<std::string> string_keyed_closures(TSNode call, std::string_view source);

// "handler_at_{}" with the closure's 1-based start line.
std::string handler_closure_name(TSNode closure);
// The synthetic callable of a function literal passed to a registration
// call; the walker supplies its qualification and signature hint.
CallableFact handler_closure_fact(TSNode closure, std::string qualified_name,
                                  std::string signature_hint);
// The value reference from the registration call to that closure.
CallSite handler_closure_ref(TSNode closure, std::string_view registrar, std::string_view key);

}  // namespace vux
