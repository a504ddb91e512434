// What the c plugin lends to the cpp and objc plugins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "lang/language.h"
#include "lang/parser.h"
#include "lang/kit/signature.h"

namespace vux {

struct FlowRules;

// The flow rules of the unreachable-region pass over c trees. The cpp
// grammar has each of these kinds too.
const FlowRules& c_flow_rules();

// Internal linkage, read off a definition: `static` among the words before
// its declarator's name (past a template head, attributes and other
// specifiers), or a name inside an anonymous namespace. A member function
// defined `static` in its class body counts too: it is reached by including
// its class, never through another file's declaration of it. Such a
// definition in a header is each includer's own, seen from whatever else
// its includers include; in a source file, it is that file's alone.
DefinitionReach c_family_definition_reach(std::string_view path, std::string_view qualified_name,
                                          std::string_view simple_name, std::string_view signature_hint);

// The arguments a C-family function takes, from its signature text: the
// parameter list after its name (or the first one), a parameter with a
// default value optional, `...` or a parameter pack any number more;
// `(void)` none. None when the text holds no closed parameter list.
std::optional<ArgumentRange> c_family_argument_range(std::string_view signature_hint, std::string_view simple_name);

// How C's parameter lists read (lang/kit/signature.h): declarations with
// their names inside declarators, `...`, and the bare names of a macro's or
// an old-style definition's list; `(void)` declares none.
extern const rules::SignatureRules c_signature_rules;

// The declarators a C parameter's name stands in, to its identifier.
inline constexpr rules::NameStep kCDeclaratorNames[] = {
    {.kind = "identifier", .is_name = true},
    {.kind = "pointer_declarator", .field = "declarator"},
    {.kind = "array_declarator", .field = "declarator"},
    {.kind = "function_declarator", .field = "declarator"},
    {.kind = "parenthesized_declarator"},
    {.kind = "attributed_declarator"},
};

class RuleWalk;
// Reads, as the c walker does, the parameters and return type of a function
// definition or prototype (its function declarator through the pointers of
// its return type) into the callable just recorded.
void c_function_signature(RuleWalk& walk, TSNode node, CallableFact& fact);

// A macro's name by the usual spelling: capitals, digits and '_', with a
// capital, two characters at least.
bool macro_like(std::string_view name);

// Byte ranges of a source, each [from, to).
using ByteRanges = std::vector<std::pair<uint32_t, uint32_t>>;

// `text` with the bytes of each range blanked (line breaks kept, so every
// other byte and line stays where it was), parsed again with the grammar of
// `root`: a walker's second reading of a file in which it found macros the
// grammar took for part of a declaration. None when the parser gives up.
std::optional<ParsedSource> parse_blanked(TSNode root, std::string_view plugin_id, std::string& text,
                                          const ByteRanges& ranges);

}  // namespace vux
