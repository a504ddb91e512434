// The kivy plugin: kv files, the layout language of the Kivy toolkit, parsed
// with our own grammar (src/lang/kv_grammar).
//
// kv holds Python in two places: property values (`text: root.title()`) and
// event handlers (`on_press: root.save()`). The plugin does not parse that
// Python; it finds the calls in its text and in the grammar's expression
// nodes, and records them as call sites whose registrar names the class the
// called method belongs to, as far as the receiver tells (`root` is the
// rule's class, `app` the application, `self` the widget). The
// cross-language linker reads those sites to link kv rules to Python
// methods. Callables are synthetic: one per event handler ("Rule.on_press:3"),
// one per stretch of Python the grammar could not read ("Rule.kv_suite:7"),
// and one per rule whose calls no other callable encloses ("Rule.kv_rule:1").
//
// Three scans make up the file, which is why it is longer than a table
// walker: the tree walk over rules, widgets and properties; the text scan
// for calls, which has to survive any text the grammar fails on (it runs in
// linear time with explicit stacks, however the text nests or fails to
// close); and a line scan for rule headers, which gives every rule a byte
// region independent of the tree and makes sure each call inside one is
// enclosed by some callable.

#include "lang/plugins/kivy.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/facts.h"
#include "core/ordered_map.h"
#include "lang/kit/tree_walk.h"
#include "lang/kit/walkers.h"
#include "lang/language.h"
#include "lang/node_text.h"

namespace vux {

namespace {

constexpr std::string_view kExtensions[] = {".kv"};

// --- Node kinds and field names of the kv grammar ---
constexpr std::string_view kRule = "rule";
constexpr std::string_view kSelector = "selector";
constexpr std::string_view kWidget = "widget";
constexpr std::string_view kProperty = "property";
constexpr std::string_view kExpression = "expression";
constexpr std::string_view kIdentifier = "identifier";
constexpr std::string_view kPunctuation = "punctuation";
constexpr std::string_view kParenthesized = "parenthesized_expression";
constexpr std::string_view kList = "list_expression";
constexpr std::string_view kDictionary = "dictionary_expression";
constexpr std::string_view kComment = "comment";

constexpr std::string_view kFieldName = "name";
constexpr std::string_view kFieldValue = "value";
constexpr std::string_view kFieldBody = "body";

constexpr std::string_view kBindingAttribute = "kv-binding";
constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kFallbackOwner = "kv";

constexpr std::string_view kPythonKeywords[] = {
    "if",   "or",   "in",   "is",   "as",    "and",   "not",   "for",   "def",   "else",   "elif",
    "with", "True", "None", "pass", "while", "False", "yield", "class", "lambda", "return",
};

// Never recorded as calls: the kv language's unit and colour functions, then
// Python builtins.
constexpr std::string_view kIgnoredCallees[] = {
    "dp",    "sp",    "pt",    "mm",  "cm",  "inch",     "rgb",       "rgba",   "str",
    "int",   "float", "len",   "min", "max", "abs",      "bool",      "list",   "dict",
    "tuple", "range", "enumerate", "zip", "print", "super", "property", "hex", "ord",
    "chr",   "round", "sum",   "sorted", "reversed", "any", "all",
};

enum class Kind : uint8_t {
  Other,
  Rule,
  Selector,
  Widget,
  Property,
  Expression,
  Identifier,
  Punctuation,
  Parenthesized,
  List,
  Dictionary,
  Comment,
};

constexpr std::pair<std::string_view, Kind> kKinds[] = {
    {kRule, Kind::Rule},
    {kSelector, Kind::Selector},
    {kWidget, Kind::Widget},
    {kProperty, Kind::Property},
    {kExpression, Kind::Expression},
    {kIdentifier, Kind::Identifier},
    {kPunctuation, Kind::Punctuation},
    {kParenthesized, Kind::Parenthesized},
    {kList, Kind::List},
    {kDictionary, Kind::Dictionary},
    {kComment, Kind::Comment},
};

struct GrammarTables {
  explicit GrammarTables(const TSLanguage* lang)
      : language(lang),
        kinds(lang, kKinds),
        name(field_id(lang, kFieldName)),
        value(field_id(lang, kFieldValue)),
        body(field_id(lang, kFieldBody)) {}

  const TSLanguage* language;
  SymbolTable<Kind> kinds;
  TSFieldId name, value, body;
};

bool is_ignored_callee(std::string_view name) { return one_of(kIgnoredCallees, name); }

bool names_no_call(std::string_view name) {
  return name.empty() || is_ignored_callee(name) || is_python_keyword(name);
}

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_quote(char c) { return c == '"' || c == '\''; }

std::string_view trim_ascii_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Line numbers by the '\n' bytes before an offset, from one index of the
// source's line breaks.
class LineIndex {
 public:
  explicit LineIndex(std::string_view source) : size_(static_cast<uint32_t>(source.size())) {
    for (size_t i = source.find('\n'); i != std::string_view::npos; i = source.find('\n', i + 1))
      breaks_.push_back(static_cast<uint32_t>(i));
  }
  // The number of '\n' bytes before the offset (clamped to the source).
  uint32_t breaks_before(uint32_t offset) const {
    offset = std::min(offset, size_);
    return static_cast<uint32_t>(std::lower_bound(breaks_.begin(), breaks_.end(), offset) - breaks_.begin());
  }
  uint32_t line_at(uint32_t offset) const { return 1 + breaks_before(offset); }

 private:
  uint32_t size_;
  std::vector<uint32_t> breaks_;
};

// A set of record indices that remembers, for each (byte, name), the first
// record that has it. `KeyOf(index)` reads a record's key, so the set holds
// no copies of names and stays right as the records' vector grows.
struct SiteKey {
  uint32_t byte = 0;
  std::string_view name;
};

template <class KeyOf>
class FirstIndexSet {
 public:
  explicit FirstIndexSet(KeyOf key_of) : set_(16, Hash{key_of}, Eq{key_of}) {}

  std::optional<uint32_t> find(SiteKey key) const {
    auto it = set_.find(key);
    if (it == set_.end()) return std::nullopt;
    return *it;
  }
  // Records the index under its key; false when an earlier record holds it.
  bool insert(uint32_t index) { return set_.insert(index).second; }

 private:
  static size_t hash(SiteKey k) {
    return std::hash<std::string_view>{}(k.name) ^ (size_t{k.byte} * 0x9e3779b97f4a7c15ULL);
  }
  struct Hash {
    KeyOf key_of;
    using is_transparent = void;
    size_t operator()(uint32_t index) const { return hash(key_of(index)); }
    size_t operator()(SiteKey key) const { return hash(key); }
  };
  struct Eq {
    KeyOf key_of;
    using is_transparent = void;
    static bool same(SiteKey a, SiteKey b) { return a.byte == b.byte && a.name == b.name; }
    bool operator()(uint32_t a, uint32_t b) const { return same(key_of(a), key_of(b)); }
    bool operator()(SiteKey a, uint32_t b) const { return same(a, key_of(b)); }
    bool operator()(uint32_t a, SiteKey b) const { return same(key_of(a), b); }
  };
  OrderedSet<uint32_t, Hash, Eq> set_;
};

// --- Calls in kv text ---

// The text scan. A call's arguments are scanned after the call itself, so
// text nested n deep is read n times by a plain recursive scan, and the
// search for each call's ')' reads to the end of unbalanced text: a file of
// "f(" lines would take the square of its length. Here the nesting lives
// on an explicit stack, and every search for a ')' records what it learns
// about each '(' it passes (where it closes, or that it stays open up to
// the end searched), so that a later search jumps over a group it has
// already seen. The references and their order are those of the plain scan.
class KvTextScanner {
 public:
  KvTextScanner(std::string_view source, const LineIndex& lines) : src_(source), lines_(lines) {}

  void scan(uint32_t start, uint32_t end, std::vector<KvCallRef>& out) {
    uint32_t size = static_cast<uint32_t>(src_.size());
    uint32_t stop = std::min(end, size);
    uint32_t pos = std::min(start, stop);
    frames_.clear();
    for (;;) {
      if (pos >= stop) {
        if (frames_.empty()) return;
        pos = frames_.back().resume;
        stop = frames_.back().stop;
        frames_.pop_back();
        continue;
      }
      char c = src_[pos];
      if (is_quote(c)) {
        pos = skip_string(pos, stop);
      } else if (c == '#') {
        size_t eol = src_.find('\n', pos);
        pos = eol == std::string_view::npos ? stop : std::min(static_cast<uint32_t>(eol), stop);
      } else if (is_ident_start(c)) {
        scan_chain(pos, stop, out);
      } else {
        ++pos;
      }
    }
  }

 private:
  struct Frame {
    uint32_t resume;  // where the enclosing range goes on after a call's ')'
    uint32_t stop;    // the enclosing range's end
  };
  // What a search learnt of one '(': the ')' that closes it, or that none
  // does before `at`.
  struct Match {
    uint32_t at = 0;
    bool closed = false;
  };

  // Past the string literal opened at `at`, or the range's end.
  uint32_t skip_string(uint32_t at, uint32_t stop) const {
    char quote = src_[at];
    uint32_t i = at + 1;
    while (i < stop) {
      char c = src_[i];
      if (c == '\\') {
        i += 2;
      } else if (c == quote) {
        return i + 1;
      } else {
        ++i;
      }
    }
    return stop;
  }

  uint32_t skip_blanks(uint32_t at, uint32_t stop) const {
    while (at < stop && (src_[at] == ' ' || src_[at] == '\t')) ++at;
    return at;
  }

  uint32_t identifier_end(uint32_t at, uint32_t stop) const {
    while (at < stop && is_ident_char(src_[at])) ++at;
    return at;
  }

  // A name chain at `pos`: segments joined by '.', blanks allowed around
  // the dots and before the '('. A call appends its reference and moves the
  // scan into its arguments, the rest of the range waiting on the stack;
  // anything else is passed over, up to the blanks after it.
  void scan_chain(uint32_t& pos, uint32_t& stop, std::vector<KvCallRef>& out) {
    segments_.clear();
    uint32_t p = pos;
    for (;;) {
      uint32_t end = identifier_end(p, stop);
      segments_.emplace_back(p, end);
      p = skip_blanks(end, stop);
      if (p < stop && src_[p] == '.') {
        p = skip_blanks(p + 1, stop);
        continue;
      }
      break;
    }
    if (p >= stop || src_[p] != '(') {
      pos = p;
      return;
    }

    auto [name_start, name_end] = segments_.back();
    std::string_view name = src_.substr(name_start, name_end - name_start);
    if (!names_no_call(name)) {
      KvCallRef& ref = out.emplace_back();
      ref.name.assign(name);
      for (size_t i = 0; i + 1 < segments_.size(); ++i) {
        if (i > 0) ref.receiver.push_back('.');
        ref.receiver.append(src_.substr(segments_[i].first, segments_[i].second - segments_[i].first));
      }
      ref.byte = name_start;
      ref.line = lines_.line_at(name_start);
    }
    uint32_t close = matching_close(p, stop);
    frames_.push_back(Frame{close < stop ? close + 1 : stop, stop});
    pos = p + 1;
    stop = close;
  }

  // The ')' that closes the '(' at `open` within [open, stop), or `stop`.
  // Strings are skipped; '#' is an ordinary byte here.
  uint32_t matching_close(uint32_t open, uint32_t stop) {
    if (auto it = matches_.find(open); it != matches_.end()) {
      const Match& m = it->second;
      if (m.closed) return m.at < stop ? m.at : stop;
      if (m.at >= stop) return stop;
    }
    opens_.clear();
    opens_.push_back(open);
    uint32_t i = open + 1;
    while (i < stop) {
      char c = src_[i];
      if (is_quote(c)) {
        i = skip_string(i, stop);
      } else if (c == '(') {
        if (auto it = matches_.find(i); it != matches_.end()) {
          const Match& m = it->second;
          // A group seen before: closed in time, jump over it; open past
          // this search's end, then so is everything still open here.
          if (m.closed && m.at < stop) {
            i = m.at + 1;
            continue;
          }
          if (m.closed || m.at >= stop) break;
        }
        opens_.push_back(i);
        ++i;
      } else if (c == ')') {
        uint32_t opened = opens_.back();
        opens_.pop_back();
        matches_.insert_or_assign(opened, Match{i, true});
        if (opens_.empty()) return i;
        ++i;
      } else {
        ++i;
      }
    }
    for (uint32_t opened : opens_) matches_.insert_or_assign(opened, Match{stop, false});
    return stop;
  }

 private:
  std::string_view src_;
  const LineIndex& lines_;
  std::vector<Frame> frames_;
  std::vector<std::pair<uint32_t, uint32_t>> segments_;
  std::vector<uint32_t> opens_;
  std::unordered_map<uint32_t, Match> matches_;
};

// The calls at the top level of the expression nodes at or under a node:
// within an expression, identifiers joined by "." punctuation form a chain,
// and a parenthesized group right after a chain calls its last segment.
// Bracket items are not expressions of their own, so calls nested in
// arguments are the text scan's to find (at the same byte and name).
class KvTreeScanner {
 public:
  KvTreeScanner(const GrammarTables& g, const SourceText& text, const LineIndex& lines)
      : g_(g), text_(text), lines_(lines) {}

  void scan(TSNode node, std::vector<KvCallRef>& out) {
    ScopedCursor scoped(node);
    TSTreeCursor* cursor = scoped.get();
    levels_.clear();
    chain_.clear();
    if (!descend(cursor, node)) return;
    for (;;) {
      TSNode child = ts_tree_cursor_current_node(cursor);
      if (visit(child, out) && descend(cursor, child)) continue;
      while (!ts_tree_cursor_goto_next_sibling(cursor)) {
        levels_.pop_back();
        chain_.clear();
        if (levels_.empty()) return;
        ts_tree_cursor_goto_parent(cursor);
      }
    }
  }

 private:
  struct Segment {
    std::string_view text;
    uint32_t byte = 0;
  };
  // One node whose children are being visited: whether it is an
  // expression, and its dot flag.
  struct Level {
    bool expression = false;
    bool dot = false;
  };

  bool descend(TSTreeCursor* cursor, TSNode node) {
    levels_.push_back(Level{g_.kinds.of(node) == Kind::Expression, false});
    chain_.clear();
    if (ts_tree_cursor_goto_first_child(cursor)) return true;
    levels_.pop_back();
    return false;
  }

  // Handles one child of the node on top; true when its children are to be
  // scanned too.
  bool visit(TSNode child, std::vector<KvCallRef>& out) {
    Level& level = levels_.back();
    if (!level.expression) return true;
    switch (g_.kinds.of(child)) {
      case Kind::Identifier: {
        std::string_view word = text_.text(child);
        if (is_python_keyword(word)) {
          chain_.clear();
        } else {
          if (!level.dot || chain_.empty()) chain_.clear();
          chain_.push_back(Segment{word, ts_node_start_byte(child)});
        }
        level.dot = false;
        return false;
      }
      case Kind::Punctuation:
        if (text_.text(child) == ".") {
          level.dot = true;
        } else {
          chain_.clear();
          level.dot = false;
        }
        return false;
      case Kind::Parenthesized:
        if (!chain_.empty() && !names_no_call(chain_.back().text)) {
          KvCallRef& ref = out.emplace_back();
          ref.name.assign(chain_.back().text);
          for (size_t i = 0; i + 1 < chain_.size(); ++i) {
            if (i > 0) ref.receiver.push_back('.');
            ref.receiver.append(chain_[i].text);
          }
          ref.byte = chain_.back().byte;
          ref.line = lines_.line_at(ref.byte);
        }
        chain_.clear();
        return true;
      case Kind::Expression:
      case Kind::List:
      case Kind::Dictionary:
        chain_.clear();
        return true;
      default:
        chain_.clear();
        level.dot = false;
        return false;
    }
  }

  const GrammarTables& g_;
  const SourceText& text_;
  const LineIndex& lines_;
  std::vector<Level> levels_;
  std::vector<Segment> chain_;
};

// References gathered for one property or suite, each call once.
class RefList {
 public:
  RefList() : keys_(KeyOf{&refs_}) {}
  RefList(const RefList&) = delete;
  RefList& operator=(const RefList&) = delete;

  // Appends each reference whose call is not listed yet, in order.
  void merge(std::vector<KvCallRef>& more) {
    for (KvCallRef& ref : more) {
      if (keys_.find(SiteKey{ref.byte, ref.name})) continue;
      refs_.push_back(std::move(ref));
      keys_.insert(static_cast<uint32_t>(refs_.size() - 1));
    }
    more.clear();
  }
  const std::vector<KvCallRef>& refs() const { return refs_; }

 private:
  struct KeyOf {
    const std::vector<KvCallRef>* refs;
    SiteKey operator()(uint32_t i) const { return SiteKey{(*refs)[i].byte, (*refs)[i].name}; }
  };
  std::vector<KvCallRef> refs_;
  FirstIndexSet<KeyOf> keys_;
};

// --- Rule headers ---

// The header on the line that starts at `at`, if it holds one.
std::optional<KvRuleHeader> header_at(std::string_view src, size_t at) {
  size_t n = src.size();
  size_t i = at;
  while (i < n && (src[i] == ' ' || src[i] == '\t')) ++i;
  if (i >= n || src[i] != '<' || i + 1 >= n) return std::nullopt;
  ++i;
  if (!is_ident_start(src[i])) return std::nullopt;
  size_t name_start = i;
  while (i < n && is_ident_char(src[i])) ++i;
  std::string_view name = src.substr(name_start, i - name_start);
  if (i < n && src[i] == '@') {
    ++i;
    while (i < n && (is_ident_start(src[i]) || src[i] == '+')) ++i;
    if (i >= n) return std::nullopt;
  }
  if (i >= n || src[i] != '>' || i + 1 >= n) return std::nullopt;
  ++i;
  while (i < n && (src[i] == ' ' || src[i] == '\t')) ++i;
  if (i >= n) return std::nullopt;
  if (src[i] != ':' && src[i] != '\n' && src[i] != '\r') return std::nullopt;
  if (name.empty()) return std::nullopt;
  return KvRuleHeader{std::string(name), static_cast<uint32_t>(at)};
}

// Where the region of the rule whose header line starts at `start` ends:
// at the next header, or before, at the first later line that starts
// with a word in the first column. A rule's body is indented, so such a
// line (a root widget after the rules, most often) lies outside the rule,
// and its calls are not the rule's class's.
uint32_t rule_region_end(std::string_view src, uint32_t start, uint32_t next_header) {
  size_t at = src.find('\n', start);
  while (at != std::string_view::npos && at + 1 < next_header) {
    if (is_ident_start(src[at + 1])) return static_cast<uint32_t>(at + 1);
    at = src.find('\n', at + 1);
  }
  return next_header;
}

// --- The walk ---

// "{owner}.{marker}:{line}", the name of a kv callable.
std::string fmt_name(std::string_view owner, std::string_view marker, uint32_t line) {
  std::string out;
  out.reserve(owner.size() + marker.size() + 12);
  out.append(owner).push_back('.');
  out.append(marker).push_back(':');
  out.append(std::to_string(line));
  return out;
}

CallableFact& push_kv_callable(FileFacts& facts, std::string simple_name, std::string qualified_name,
                               std::string signature) {
  CallableFact& fact = facts.callables.emplace_back();
  fact.simple_name = std::move(simple_name);
  fact.qualified_name = std::move(qualified_name);
  fact.signature_hint = std::move(signature);
  fact.attributes.emplace_back(kBindingAttribute);
  fact.vis = Visibility::Public;
  fact.kind = CallableFactKind::InherentMethod;
  return fact;
}

class KivyWalker {
 public:
  KivyWalker(const WalkerInput& input, TSNode root, FileFacts& facts)
      : source_(input.source),
        text_(input.source),
        lines_(input.source),
        facts_(facts),
        g_(grammar_tables_for<GrammarTables>(ts_node_language(root))),
        text_refs_(input.source, lines_),
        tree_refs_(g_, text_, lines_),
        sites_(SiteKeyOf{&facts.calls}),
        module_name_(kivy_module_name(input.path)) {
    for (uint32_t i = 0; i < facts_.calls.size(); ++i) sites_.insert(i);
  }
  KivyWalker(const KivyWalker&) = delete;
  KivyWalker& operator=(const KivyWalker&) = delete;

  void walk(TSNode root) { walk_.run(root, *this); }
  void reconcile_rule_regions();

  // What the walk calls; see TreeWalk.
  bool enter(size_t index);
  void leave(size_t index);
  void leaf(TSNode node);

 private:
  // What leaving a node undoes.
  enum class Undo : uint8_t { Nothing, Rule, Widget, Suite };

  struct Frame {
    TSNode node;
    Undo undo = Undo::Nothing;
    std::optional<uint32_t> saved_callable{};
    uint32_t children_seen = 0;     // children entered or passed as leaves so far
    std::vector<TSNode> children{};  // listed once a property among them needs its siblings
  };

  struct SiteKeyOf {
    const std::vector<CallSite>* calls;
    SiteKey operator()(uint32_t i) const { return SiteKey{(*calls)[i].site_byte, (*calls)[i].name}; }
  };

  std::string_view owner_name() const {
    std::string_view owner;
    if (!rule_stack_.empty()) owner = rule_stack_.back();
    else if (!module_name_.empty()) owner = module_name_;
    else owner = root_widget_;
    return owner.empty() ? kFallbackOwner : owner;
  }

  std::optional<std::string_view> open_widget() const {
    if (widget_stack_.empty()) return std::nullopt;
    return std::string_view(widget_stack_.back());
  }

  std::string_view name_text(TSNode node) const {
    TSNode name = ts_node_child_by_field_id(node, g_.name);
    return ts_node_is_null(name) ? std::string_view{} : text_.text(name);
  }

  void push_site(const KvCallRef& ref, std::string registrar) {
    CallSite& site = facts_.calls.emplace_back();
    site.name = ref.name;
    site.receiver = budgeted_receiver(ref.receiver);
    site.registrar = std::move(registrar);
    site.site_line = ref.line;
    site.site_byte = ref.byte;
    sites_.insert(static_cast<uint32_t>(facts_.calls.size() - 1));
  }

  void push_sites(const std::vector<KvCallRef>& refs, std::string_view owner) {
    for (const KvCallRef& ref : refs) push_site(ref, kv_owner_hint(ref.receiver, owner, open_widget()));
  }

  bool enter_rule(Frame& frame);
  bool enter_widget(Frame& frame);
  void property(size_t index);
  void suite(TSNode node);

  std::string_view source_;
  SourceText text_;
  LineIndex lines_;
  FileFacts& facts_;
  const GrammarTables& g_;
  KvTextScanner text_refs_;
  KvTreeScanner tree_refs_;
  ChildLister lister_;
  FirstIndexSet<SiteKeyOf> sites_;  // every call site by (byte, name)
  TreeWalk<Frame> walk_;

  std::string module_name_;
  std::optional<uint32_t> current_callable_;  // the handler later bindings stretch
  std::vector<std::string> rule_stack_;
  std::vector<std::string> widget_stack_;
  std::string root_widget_;
  std::vector<KvCallRef> scratch_;
};

bool KivyWalker::enter(size_t index) {
  Frame& frame = walk_[index];
  if (index > 0) walk_[index - 1].children_seen++;
  if (ts_node_is_error(frame.node)) {
    frame.undo = Undo::Suite;
    return true;
  }
  switch (g_.kinds.of(frame.node)) {
    case Kind::Rule:
      return enter_rule(frame);
    case Kind::Widget:
      return enter_widget(frame);
    case Kind::Property:
      property(index);
      return false;
    default:
      return true;
  }
}

void KivyWalker::leave(size_t index) {
  Frame& frame = walk_[index];
  switch (frame.undo) {
    case Undo::Rule:
      rule_stack_.pop_back();
      current_callable_ = frame.saved_callable;
      break;
    case Undo::Widget:
      widget_stack_.pop_back();
      current_callable_ = frame.saved_callable;
      break;
    case Undo::Suite:
      suite(frame.node);
      break;
    case Undo::Nothing:
      break;
  }
}

void KivyWalker::leaf(TSNode node) {
  walk_.back().children_seen++;
  if (ts_node_is_error(node)) suite(node);
}

// A rule is tracked under the class of its first selector.
bool KivyWalker::enter_rule(Frame& frame) {
  std::string_view name;
  uint32_t count = ts_node_named_child_count(frame.node);
  for (uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_named_child(frame.node, i);
    if (g_.kinds.of(child) != Kind::Selector) continue;
    name = name_text(child);
    break;
  }
  if (name.empty()) return true;
  frame.undo = Undo::Rule;
  frame.saved_callable = current_callable_;
  current_callable_.reset();
  rule_stack_.emplace_back(name);
  return true;
}

bool KivyWalker::enter_widget(Frame& frame) {
  TSNode name_node = ts_node_child_by_field_id(frame.node, g_.name);
  if (ts_node_is_null(name_node)) return true;
  std::string_view name = text_.text(name_node);
  // `None:` or `True:` over an indented block is Python the grammar took
  // for a widget.
  if (is_python_keyword(name)) {
    suite(frame.node);
    return false;
  }
  if (name.empty()) return true;
  if (widget_stack_.empty() && rule_stack_.empty() && root_widget_.empty()) root_widget_ = name;
  widget_stack_.emplace_back(name);
  frame.undo = Undo::Widget;
  frame.saved_callable = current_callable_;
  current_callable_.reset();
  return true;
}

void KivyWalker::property(size_t index) {
  TSNode p = walk_[index].node;
  uint32_t p_start = ts_node_start_byte(p), p_end = ts_node_end_byte(p);
  if (ts_node_named_child_count(p) == 0) return;
  TSNode inner = ts_node_named_child(p, 0);
  TSNode name_node = ts_node_child_by_field_id(inner, g_.name);
  if (ts_node_is_null(name_node)) return;
  std::string_view name = trim_ascii_space(text_.text(name_node));
  if (name.empty()) return;

  TSNode value = ts_node_child_by_field_id(inner, g_.value);
  if (ts_node_is_null(value)) value = ts_node_child_by_field_id(inner, g_.body);
  RefList refs;
  if (!ts_node_is_null(value)) {
    tree_refs_.scan(value, scratch_);
    refs.merge(scratch_);
  } else {
    value = inner;
  }
  text_refs_.scan(ts_node_start_byte(value), ts_node_end_byte(value), scratch_);
  refs.merge(scratch_);

  // The grammar may have split the rest of a Python value off the property:
  // error nodes, stray expression parts and `None:`-like widgets after it
  // in its parent.
  uint32_t extended = p_end;
  if (index > 0) {
    Frame& parent = walk_[index - 1];
    if (parent.children.empty()) lister_.children(parent.node, false, parent.children);
    for (size_t i = parent.children_seen; i < parent.children.size(); ++i) {
      TSNode sibling = parent.children[i];
      bool part_of_value = false;
      if (!ts_node_is_named(sibling) || ts_node_is_error(sibling)) {
        part_of_value = true;
      } else {
        switch (g_.kinds.of(sibling)) {
          case Kind::Comment:
          case Kind::Expression:
          case Kind::Identifier:
          case Kind::Punctuation:
          case Kind::List:
          case Kind::Dictionary:
          case Kind::Parenthesized:
            part_of_value = true;
            break;
          case Kind::Widget:
            part_of_value = is_python_keyword(name_text(sibling));
            break;
          default:
            break;
        }
      }
      if (!part_of_value) break;
      extended = std::max(extended, ts_node_end_byte(sibling));
    }
  }
  text_refs_.scan(p_start, extended, scratch_);
  refs.merge(scratch_);
  if (refs.refs().empty()) return;

  std::string_view owner = owner_name();
  uint32_t call_end = 0;  // the end of the last call's text, "name()" at the least
  for (const KvCallRef& ref : refs.refs())
    call_end = std::max(call_end, static_cast<uint32_t>(ref.byte + ref.name.size() + 2));
  uint32_t start_line = ts_node_start_point(p).row + 1;
  if (name.size() >= 3 && name.starts_with("on_")) {
    extended = std::max(extended, call_end);
    uint32_t last = std::max(extended > 0 ? extended - 1 : 0, p_start);
    uint32_t end_line = std::max(lines_.line_at(last), ts_node_end_point(p).row + 1);
    CallableFact& fact = push_kv_callable(facts_, std::string(name), fmt_name(owner, name, start_line),
                                          std::string(name) + ": " + std::string(kEllipsis));
    fact.start_line = start_line;
    fact.end_line = end_line;
    fact.start_byte = p_start;
    fact.end_byte = extended;
    current_callable_ = static_cast<uint32_t>(facts_.callables.size() - 1);
  } else if (current_callable_) {
    // A binding after a handler in the same widget stretches the handler
    // over its calls, up to the end of the enclosing widget.
    uint32_t enclosing_end = index >= 2 ? ts_node_end_byte(walk_[index - 2].node) : p_end;
    uint32_t bound = std::min(call_end, enclosing_end);
    CallableFact& fact = facts_.callables[*current_callable_];
    fact.end_byte = std::max(fact.end_byte, bound);
    uint32_t breaks = lines_.breaks_before(bound > 0 ? bound - 1 : 0);
    if (fact.end_line <= breaks) fact.end_line = breaks + 1;
  }
  push_sites(refs.refs(), owner);
}

// Python text the grammar could not read: a suite callable for its calls
// that no property recorded.
void KivyWalker::suite(TSNode node) {
  text_refs_.scan(ts_node_start_byte(node), ts_node_end_byte(node), scratch_);
  std::erase_if(scratch_, [&](const KvCallRef& ref) { return sites_.find(SiteKey{ref.byte, ref.name}).has_value(); });
  if (scratch_.empty()) return;
  std::string_view owner = owner_name();
  uint32_t start_line = ts_node_start_point(node).row + 1;
  CallableFact& fact = push_kv_callable(facts_, "kv_suite", fmt_name(owner, "kv_suite", start_line),
                                        std::string(kEllipsis));
  fact.start_line = start_line;
  fact.end_line = ts_node_end_point(node).row + 1;
  fact.start_byte = ts_node_start_byte(node);
  fact.end_byte = ts_node_end_byte(node);
  push_sites(scratch_, owner);
  scratch_.clear();
}

// Every rule gets the region from its header line to the next one. A call
// the walk missed there is added under the region's rule callable; a bare
// or `root` call the walk recorded gets the rule's class as its owner; and
// a region with a call that no callable encloses gets its rule callable.
void KivyWalker::reconcile_rule_regions() {
  std::vector<KvRuleHeader> headers = kv_rule_scan(source_);
  if (headers.empty()) return;

  // The call sites of the walk that no callable of the walk encloses, by
  // byte; later regions only add sites under their own callable.
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  for (const CallableFact& fact : facts_.callables)
    if (fact.start_byte < fact.end_byte) spans.emplace_back(fact.start_byte, fact.end_byte);
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<uint32_t, uint32_t>> covered;  // merged, half-open
  for (const auto& span : spans) {
    if (!covered.empty() && span.first <= covered.back().second)
      covered.back().second = std::max(covered.back().second, span.second);
    else
      covered.push_back(span);
  }
  auto enclosed = [&](uint32_t byte) {
    auto it = std::upper_bound(covered.begin(), covered.end(), std::make_pair(byte, UINT32_MAX));
    return it != covered.begin() && byte < std::prev(it)->second;
  };
  std::vector<uint32_t> loose;
  for (const CallSite& site : facts_.calls)
    if (!enclosed(site.site_byte)) loose.push_back(site.site_byte);
  std::sort(loose.begin(), loose.end());

  uint32_t size = static_cast<uint32_t>(source_.size());
  for (size_t h = 0; h < headers.size(); ++h) {
    const std::string& name = headers[h].class_name;
    uint32_t start = headers[h].line_start;
    uint32_t end = rule_region_end(source_, start, h + 1 < headers.size() ? headers[h + 1].line_start : size);
    bool minted = false;
    auto mint = [&] {
      minted = true;
      uint32_t start_line = lines_.line_at(start);
      CallableFact& fact =
          push_kv_callable(facts_, "kv_rule", fmt_name(name, "kv_rule", start_line), std::string(kEllipsis));
      fact.start_line = start_line;
      fact.end_line = lines_.line_at(std::max(start, end > 0 ? end - 1 : 0));
      fact.start_byte = start;
      fact.end_byte = end;
    };
    text_refs_.scan(start, end, scratch_);
    for (const KvCallRef& ref : scratch_) {
      std::string hint = kv_owner_hint(ref.receiver, name, std::nullopt);
      if (auto existing = sites_.find(SiteKey{ref.byte, ref.name})) {
        CallSite& site = facts_.calls[*existing];
        if (site.registrar != hint && (ref.receiver.empty() || ref.receiver == "root")) site.registrar = hint;
        continue;
      }
      if (!minted) mint();
      push_site(ref, std::move(hint));
    }
    scratch_.clear();
    if (!minted) {
      auto it = std::lower_bound(loose.begin(), loose.end(), start);
      if (it != loose.end() && *it < end) mint();
    }
  }
}

}  // namespace

bool is_python_keyword(std::string_view word) { return one_of(kPythonKeywords, word); }

std::vector<KvCallRef> kivy_python_refs(std::string_view source, uint32_t start, uint32_t end) {
  LineIndex lines(source);
  KvTextScanner scanner(source, lines);
  std::vector<KvCallRef> out;
  scanner.scan(start, end, out);
  return out;
}

std::string kv_owner_hint(std::string_view receiver, std::string_view owner,
                          std::optional<std::string_view> widget) {
  receiver = trim_ascii_space(receiver);
  if (receiver.empty() || receiver == "root") return std::string(owner);
  if (receiver == "self") return std::string(widget ? *widget : owner);
  if (receiver == "app") return "App";
  size_t from = 0;
  for (;;) {
    size_t dot = receiver.find('.', from);
    std::string_view segment = receiver.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
    if (segment.empty()) return {};
    if (segment != "parent" && segment != "root" && segment != "self" && segment != "app" && segment != "ids") {
      std::string out(segment);
      if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
      return out;
    }
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  if (receiver == "app.root" || receiver.starts_with("app.")) return "app.root";
  return {};
}

std::vector<KvRuleHeader> kv_rule_scan(std::string_view source) {
  std::vector<KvRuleHeader> out;
  for (size_t at = 0; at < source.size();) {
    if (source[at] != '\n') {
      if (auto header = header_at(source, at)) out.push_back(std::move(*header));
    }
    size_t eol = source.find('\n', at);
    if (eol == std::string_view::npos) break;
    at = eol + 1;
  }
  return out;
}

std::string kivy_module_name(std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (file == "." || file == "..") return {};
  size_t dot = file.rfind('.');
  std::string_view stem = dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot);
  if (stem.empty() || !is_valid_utf8(stem)) return {};
  char first = stem.front();
  if (!((first >= 'A' && first <= 'Z') || first == '_')) return {};
  return std::string(stem);
}

void kivy_walk(const WalkerInput& input, TSNode root, FileFacts& facts) {
  KivyWalker walker(input, root, facts);
  walker.walk(root);
  walker.reconcile_rule_regions();
}

// What the dead-code analysis takes for granted in this language.
constexpr std::string_view kDeadCodeBlindSpots[] = {"ids.foo lookups", "canvas instruction properties", "#:include files are not followed", "KV embedded in Python strings (`Builder.load_string`) is not seen"};

extern const LanguageSpec kivy_language;
constinit const LanguageSpec kivy_language{
    .debug_name = "KivyPlugin",
    .id = "kivy",
    .grammar_id = "kv",
    .extensions = kExtensions,
    .max_line_length = 32768,
    .walker = kivy_walk,
    .foreign_role = ForeignRole::KvRules,
    .deadcode = {.callables_are_roots = true, .blind_spots = kDeadCodeBlindSpots},
};

}  // namespace vux
