// How many arguments a callable takes, read off its signature hint under
// its language's parameter syntax, and whether a call of a given number of
// arguments may reach it. Used by intra-file and cross-file resolution to
// tell a name's overloads apart.
//
// Where either number is unknown (the walker could not count the call's
// arguments, or the signature shows no parameter list after the name), the
// call counts as one the callable may take: a count is only ever used to
// rule a callable out. Nothing here fails or keeps state.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/facts.h"
#include "lang/language.h"

namespace vux {

struct ParameterCount {
  uint32_t least = 0;      // the parameters without a default value
  uint32_t most = 0;       // every parameter
  bool unbounded = false;  // a variadic parameter takes any number more
  bool last_has_default = false;  // the last parameter counted has a default value
  // The hint ends inside the list, cut at a brace of a default value
  // (`block: () -> Unit = {}`, whose arrow closed a bracket for the cut):
  // `least` counts the parameters without a default before that one, and
  // those after it are unknown.
  bool cut_short = false;

  // `arguments` counts a block after the parentheses last where
  // `trailing_block`: it fills the last parameter, so those before it must
  // give every other parameter without a default.
  bool takes(uint32_t arguments, bool trailing_block = false) const {
    if (cut_short) return !trailing_block || arguments == 0 || arguments - 1 >= least;
    if (!(arguments >= least && (unbounded || arguments <= most))) return false;
    if (!trailing_block || unbounded || arguments == 0 || most == 0) return true;
    return arguments - 1 >= least - (last_has_default ? 0 : 1);
  }
};

// The parameters of the first list in parentheses after the callable's
// name (after type parameters in angle or square brackets); none when the
// hint writes no such list, or one the syntax says a call does not write.
std::optional<ParameterCount> parameter_count(const ParameterSyntax& syntax, std::string_view simple_name,
                                              std::string_view signature_hint);

// Whether a call with `arguments` arguments (the last a block after the
// parentheses where `trailing_block`) may reach a callable of that name and
// hint: true when the language does not count arguments, when the call's
// count is unknown, or when the hint shows no count.
bool may_take(const LanguageSpec& spec, std::optional<uint32_t> arguments, std::string_view simple_name,
              std::string_view signature_hint, bool trailing_block = false);

// Whether a signature is a definition written outside its class or
// namespace (`bool Ring::isShell(const Ring* ring)`), which leaves its
// default values to its declaration: it may take fewer arguments than it
// writes parameters.
bool defaults_written_elsewhere(std::string_view simple_name, std::string_view signature_hint);

// Whether a call that has found its own caller as the one candidate passes
// arguments the parameters the caller's signature writes do not take
// (`ring->isShell()` in `Ring::isShell(const Ring* ring)`), in a language
// that reads argument ranges off signatures. Such a call means an overload
// that another file defines (a class's inline one in its header), or the
// caller through default values that only its declaration gives: not the
// caller for certain.
bool misses_callers_parameters(const LanguageSpec& spec, const CallSite& site, std::string_view caller_name,
                               std::string_view caller_hint);

}  // namespace vux
