// The words a receiver uses for the calling object, its class and its
// bases, which resolution reads alike in every language; a language adds
// its own words in its spec.
#pragma once

#include <string_view>

namespace vux {

// The receiver words for the calling object or its class: "self", "Self"
// and "cls" stand for it in every language; "this" only where a language
// says so (its spec's self receivers), since elsewhere it is a variable
// like any other.
inline bool is_self_word(std::string_view text) { return text == "self" || text == "Self" || text == "cls"; }

// Whether a receiver or qualifier names the calling object or class itself,
// in whatever language it is written: a self word or "this".
inline bool is_self_qualifier(std::string_view text) { return is_self_word(text) || text == "this"; }

// Whether a receiver stands for the bases of the calling method's class:
// super, or a call of it (`super()`, super(C, self)), with white space
// around it; "superb" and "xsuper()" do not.
bool is_super_receiver(std::string_view receiver);

// Whether a receiver written as one word names the object itself, its
// class or its base class: a self qualifier or "super". A call through one
// is no call of a variable whose type could be found.
inline bool is_self_or_super_word(std::string_view text) { return is_self_qualifier(text) || text == "super"; }

}  // namespace vux
