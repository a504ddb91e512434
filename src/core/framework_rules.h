// Framework rules: how to recognise, in analysed source, the handlers that a
// framework calls on its own (routes, jobs, commands, lifecycle hooks, tests,
// exported functions). A rule says which files use the framework (detection
// markers) and which callables are its handlers (matcher lists).
//
// The built-in rules are a fixed table, embedded from
// src/core/frameworks/builtin_rules.toml and read once per process; a user's
// rules come from the [[framework]] tables of vux-deadcode.toml in the same
// shape. Registration capture, the configuration reader and the framework
// matchers all read the one `FrameworkRule` type defined here.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/graph.h"

namespace vux {

// One framework rule: a user rule of the configuration file or a copy of a
// built-in row. A plain aggregate; the field order is also the order of the
// positional (array) form in the configuration file.
struct FrameworkRule {
  std::string id;
  std::string language;  // id of the plugin whose files the rule applies to
  EntryKind kind = EntryKind::Lifecycle;
  std::vector<std::string> detect;        // import or package markers
  std::vector<std::string> detect_paths;  // path fragments; a trailing '/' marks a directory
  std::vector<std::string> attributes;    // decorators, annotations, attributes of handlers
  std::vector<std::string> registrars;    // calls that register a handler
  std::vector<std::string> base_types;    // bases of the classes that hold handlers
  std::vector<std::string> methods;       // handler names (on such classes, or anywhere)
  bool string_targets = false;            // registrars may name a handler by a string
  bool node = true;                       // handlers get an entry node; false: a root mark only
  std::vector<std::string> observer_types;  // property types whose on_<name> methods are handlers
  bool handler_on_enclosing_owner = false;  // value handlers are looked up on the registering class
  friend bool operator==(const FrameworkRule&, const FrameworkRule&) = default;

  // True when a matcher list is set, so that the rule can bind handlers and
  // not only detect its framework.
  bool has_matchers() const {
    return !attributes.empty() || !registrars.empty() || !base_types.empty() || !methods.empty() ||
           !observer_types.empty();
  }
};

// A row of the built-in table: the rule and the two things only built-in
// rows carry.
struct BuiltinFrameworkRule {
  FrameworkRule rule;
  // Call names whose presence in a file marks it as using the framework
  // (for frameworks whose files import nothing that names them).
  std::vector<std::string> detect_calls;
  // What the coverage listing says when the framework is seen and nothing
  // binds its handlers; may be empty.
  std::string coverage_note;
};

// The built-in table, in its fixed order. Read from the embedded text on
// first use, exactly once per process (concurrent first callers wait for
// the one reading), and never changed afterwards. A malformed table is a
// broken invariant and panics.
std::span<const BuiltinFrameworkRule> builtin_framework_table();

// A new list of owned copies of every built-in rule, in table order.
std::vector<FrameworkRule> builtin_framework_rules();

// The first built-in row whose id and language equal the given texts byte
// for byte, or null.
const BuiltinFrameworkRule* find_builtin_rule(std::string_view id, std::string_view language);

// A new list of the distinct languages of the built-in table, in ascending
// byte order. User rules do not add to it.
std::vector<std::string> framework_languages();

// The two rules the matchers treat specially: public contract functions,
// and modules loaded by a worker constructor.
bool is_solidity_public_rule(std::string_view id, std::string_view language);
bool is_worker_threads_rule(std::string_view id, std::string_view language);

// The rows in the shape of a user's rules, as read from `text`: the parser
// behind builtin_framework_table, exposed so that tests can feed it small
// tables. Panics on a malformed table.
std::vector<BuiltinFrameworkRule> parse_builtin_framework_rules(std::string_view text);

// The embedded text of src/core/frameworks/builtin_rules.toml.
std::string_view builtin_framework_rules_text();

}  // namespace vux
