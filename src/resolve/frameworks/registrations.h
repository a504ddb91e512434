// Registration matching: handlers bound by a call that hands them to the
// framework at run time (app.get('/users', list_users), router.HandleFunc,
// self.bind(on_press=self.cb), Route::get('/x', 'UserController@index'),
// new Worker('./worker.js')). Registration capture records every argument
// of such a call as a reference call site; this matcher finds the sites whose
// registrar is one of a rule's registrars and binds the callables they name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/framework_rules.h"
#include "core/graph.h"
#include "resolve/frameworks/entries.h"
#include "resolve/frameworks/match_index.h"

namespace vux {

// Appends the entries that `rule`'s registrars bind.
void match_registrations(const MatchContext& context, const LanguageIndex& index, const FrameworkRule& rule,
                         std::vector<FrameworkEntry>& out);

// The callable named `name`: the first of that name in `file`, else the only
// one of that name in the language.
std::optional<CallableId> lookup_by_name(const LanguageIndex& index, std::string_view name, FileId file);

// The method `method` of the type `owner` (no owner: lookup_by_name),
// tried by exact owner, by the owner's last segment ignoring ASCII case
// (a "...Controller" owner also without that suffix), then by file stem;
// each step answers only when it finds exactly one callable.
std::optional<CallableId> lookup_owner_method(const LanguageIndex& index, std::optional<std::string_view> owner,
                                              std::string_view method, FileId file);

// Not empty, a letter or '_' first, then letters, digits and '_' only
// (Unicode letters and digits count).
bool is_unicode_identifier(std::string_view text);

// The text with its first character in its Unicode upper-case form.
std::string capitalize_first(std::string_view text);

}  // namespace vux
