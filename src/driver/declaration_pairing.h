// The C-family declaration pairing: folds every prototype and in-class
// method declaration of the files of a run whose language pairs its
// declarations (c, cpp and objc) into the definitions it announces,
// wherever they lie.
//
// A declaration pairs with the definitions of the same pairing key (its
// qualified name without template arguments) and the same canonical
// signature (parameter types and trailing qualifiers written one fixed
// way). Each paired definition gains what only the declaration knew
// ("virtual", the bases of the declaring class); the declaration is removed,
// and when a definition lies in another file the declaring file keeps a
// `DeclarationLink` so that the names it declares stay visible to its
// includers. Unpaired callables stay as they were. Nothing here fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/facts.h"

namespace vux {

// Pairs the declarations of `files` (in analysis order) with their
// definitions, in place; files of other languages are left alone. Returns
// the positions in `files` of the files whose callables changed (a removal,
// or a definition given "virtual" or a base), ascending, so that whatever
// was derived from those callables before the pass can be derived again.
std::vector<size_t> link_cpp_declarations(std::vector<FileFacts*>& files);

// The canonical signature of a signature hint: the trailing qualifiers,
// "|", then the parameter types joined by "|"; none when the text has no
// closed parameter list.
std::optional<std::string> canonical_cpp_signature(std::string_view hint);

// A qualified name without its template arguments: Box<T>::get → Box::get.
std::string drop_template_args(std::string_view qualified_name);

// The text without the first `keyword` and the parenthesised argument that
// follows it; unchanged when the keyword is absent or has no closed
// argument.
std::string strip_paren_clause(std::string_view text, std::string_view keyword);

// An ASCII identifier that is not a built-in type word.
bool is_cpp_plain_name(std::string_view text);

}  // namespace vux
