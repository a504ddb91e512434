// What the c plugin lends to the cpp and objc plugins.
#pragma once

#include <optional>
#include <string_view>

#include "lang/language.h"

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

}  // namespace vux
