// The kivy plugin (kv files): what its walker is made of, exposed for the
// tests. kv property values and event handlers are Python, which the plugin
// does not parse as Python: it finds the calls in their text (and in the kv
// grammar's expression nodes) and says, as far as the receiver tells, which
// class the called method belongs to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "core/facts.h"
#include "lang/kit/walkers.h"

namespace vux {

// One call found in kv text: the called name (the last segment before the
// parenthesis), the dotted receiver written before it ("" for a bare call),
// and the line and byte of the called name's first character. Two
// references are the same call when their byte and name are equal.
struct KvCallRef {
  std::string name;
  std::string receiver;
  uint32_t line = 0;
  uint32_t byte = 0;
  friend bool operator==(const KvCallRef&, const KvCallRef&) = default;
};

// The 21 Python words that never name a call ("if", "lambda", "None", ...).
bool is_python_keyword(std::string_view word);

// The calls written in the source between the two byte offsets (clamped to
// the source): comments and string literals are skipped, and the calls in
// a call's arguments follow the call. Linear in the text, however it nests
// or fails to close.
std::vector<KvCallRef> kivy_python_refs(std::string_view source, uint32_t start, uint32_t end);

// The class a call on `receiver` addresses inside the rule or widget tree
// named `owner`, with `widget` the innermost open widget's class: the owner
// for a bare call or `root`, the widget for `self`, "App" for `app`, the
// first segment that is not parent/root/self/app/ids (capitalised) for a
// longer receiver, "app.root" for one that only walks from `app`, and ""
// when the receiver does not tell.
std::string kv_owner_hint(std::string_view receiver, std::string_view owner,
                          std::optional<std::string_view> widget);

// A rule header line (`<Class>:` or `<Class@Base+Mixin>:`): its class and
// the offset of its line's first byte.
struct KvRuleHeader {
  std::string class_name;
  uint32_t line_start = 0;
  friend bool operator==(const KvRuleHeader&, const KvRuleHeader&) = default;
};

// The rule headers of the source, by a scan of each line's first bytes.
std::vector<KvRuleHeader> kv_rule_scan(std::string_view source);

// The module name of a kv file: its stem when that starts with an ASCII
// capital or '_' ("Main" for Main.kv), else "".
std::string kivy_module_name(std::string_view path);

// The rule, handler and suite callables of one kv file and the Python calls
// inside them.
void kivy_walk(const WalkerInput& input, TSNode root, FileFacts& facts);

}  // namespace vux
