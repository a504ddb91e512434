// The objc plugin and its walker: methods of interface and implementation
// blocks, C function definitions, message expressions and #import or
// #include directives.
//
// A method is named by its class and its first selector piece: that is the
// piece a message expression names, so a call and its method meet on it
// (initWithFrame:color: is "initWithFrame", as [v initWithFrame:r color:c]
// calls it). The grammar writes #import with the #include node, so both
// read one way; a header in angle brackets keeps its brackets.
//
// The walk is the kit's enter/leave traversal (lang/kit/tree_walk.h): depth
// costs heap, not stack.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/facts.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/kit/walkers.h"
#include "lang/kit/tree_walk.h"

namespace vux {

namespace {

// --- Node kinds and field names of tree-sitter-objc ---
constexpr std::string_view kClassInterface = "class_interface";
constexpr std::string_view kClassImplementation = "class_implementation";
constexpr std::string_view kMethodDefinition = "method_definition";
constexpr std::string_view kMethodDeclaration = "method_declaration";
constexpr std::string_view kFunctionDefinition = "function_definition";
constexpr std::string_view kMessageExpression = "message_expression";
constexpr std::string_view kPreprocInclude = "preproc_include";
constexpr std::string_view kPointerDeclarator = "pointer_declarator";
constexpr std::string_view kIdentifier = "identifier";
constexpr std::string_view kStringLiteral = "string_literal";
constexpr std::string_view kStringContent = "string_content";
constexpr std::string_view kSystemLibString = "system_lib_string";

constexpr std::string_view kFieldDeclarator = "declarator";
constexpr std::string_view kFieldMethod = "method";
constexpr std::string_view kFieldReceiver = "receiver";
constexpr std::string_view kFieldPath = "path";

constexpr std::string_view kInitSelector = "init";

enum class Kind : uint8_t {
  Other,
  Class,
  MethodDefinition,
  MethodDeclaration,
  FunctionDefinition,
  Message,
  Include,
  PointerDeclarator,
  Identifier,
  QuotedPath,
  SystemPath,
};

constexpr std::pair<std::string_view, Kind> kKinds[] = {
    {kClassInterface, Kind::Class},
    {kClassImplementation, Kind::Class},
    {kMethodDefinition, Kind::MethodDefinition},
    {kMethodDeclaration, Kind::MethodDeclaration},
    {kFunctionDefinition, Kind::FunctionDefinition},
    {kMessageExpression, Kind::Message},
    {kPreprocInclude, Kind::Include},
    {kPointerDeclarator, Kind::PointerDeclarator},
    {kIdentifier, Kind::Identifier},
    {kStringLiteral, Kind::QuotedPath},
    {kStringContent, Kind::QuotedPath},
    {kSystemLibString, Kind::SystemPath},
};

struct GrammarTables {
  explicit GrammarTables(const TSLanguage* lang)
      : language(lang),
        symbols(lang, kKinds),
        declarator(field_id(lang, kFieldDeclarator)),
        method(field_id(lang, kFieldMethod)),
        receiver(field_id(lang, kFieldReceiver)),
        path(field_id(lang, kFieldPath)) {}

  const TSLanguage* language;
  SymbolTable<Kind> symbols;
  TSFieldId declarator, method, receiver, path;
};

class ObjcWalker {
 public:
  ObjcWalker(const WalkerInput& input, TSNode root, FileFacts& facts)
      : text_(input.source), facts_(facts), g_(grammar_tables_for<GrammarTables>(ts_node_language(root))),
        lister_(root) {}
  ObjcWalker(const ObjcWalker&) = delete;
  ObjcWalker& operator=(const ObjcWalker&) = delete;

  void walk(TSNode root) { walk_.run(root, *this); }

  // What the walk calls; see TreeWalk.
  bool enter(size_t index);
  void leave(size_t index) {
    if (walk_[index].pushed_class) classes_.pop_back();
  }
  void leaf(TSNode /*token*/) {}

 private:
  struct Visit {
    TSNode node;
    bool pushed_class = false;
  };

  Kind kind_of(TSNode node) const { return ts_node_is_null(node) ? Kind::Other : g_.symbols.of(node); }
  TSNode field(TSNode node, TSFieldId id) const { return ts_node_child_by_field_id(node, id); }
  std::string_view text(TSNode node) const {
    return ts_node_is_null(node) ? std::string_view{} : text_.text(node);
  }

  bool on_class(TSNode node);
  void on_method(TSNode node, bool definition);
  void on_function(TSNode node);
  void on_message(TSNode node);
  void on_include(TSNode node);

  SourceText text_;
  FileFacts& facts_;
  const GrammarTables& g_;
  ChildLister lister_;
  std::vector<TSNode> children_;
  std::vector<std::string> classes_;
  TreeWalk<Visit> walk_;
};

bool ObjcWalker::enter(size_t index) {
  TSNode node = walk_[index].node;
  switch (kind_of(node)) {
    case Kind::Class:
      walk_[index].pushed_class = on_class(node);
      return true;
    case Kind::MethodDefinition:
      on_method(node, true);
      return true;
    case Kind::MethodDeclaration:
      on_method(node, false);
      return true;
    case Kind::FunctionDefinition:
      on_function(node);
      return true;
    case Kind::Message:
      on_message(node);
      return true;
    case Kind::Include:
      on_include(node);
      return false;
    default:
      return true;
  }
}

// The class name follows the @interface or @implementation keyword.
bool ObjcWalker::on_class(TSNode node) {
  if (ts_node_child_count(node) < 2) return false;
  TSNode name = ts_node_child(node, 1);
  if (kind_of(name) != Kind::Identifier) return false;
  std::string_view text_of_name = text(name);
  if (text_of_name.empty()) return false;
  classes_.emplace_back(text_of_name);
  return true;
}

void ObjcWalker::on_method(TSNode node, bool definition) {
  lister_.children(node, false, children_);
  std::string_view selector;
  for (TSNode child : children_) {
    if (kind_of(child) == Kind::Identifier) {
      selector = text(child);
      break;
    }
  }
  if (selector.empty()) return;
  CallableFactKind kind = CallableFactKind::InherentMethod;
  std::string_view whole = text(node);
  if (selector == kInitSelector)
    kind = CallableFactKind::Constructor;
  else if (trim_unicode_start(whole).starts_with('+'))
    kind = CallableFactKind::StaticMethod;
  CallableFact& fact = push_callable(facts_, node, selector, join_scoped(classes_, selector), whole);
  fact.kind = kind;
  fact.is_declaration = !definition;
}

void ObjcWalker::on_function(TSNode node) {
  TSNode d = field(node, g_.declarator);
  // A function returning a pointer is named by its identifier, not by the
  // function declarator's text with its parameters.
  while (kind_of(d) == Kind::PointerDeclarator) d = field(d, g_.declarator);
  if (ts_node_is_null(d)) return;
  TSNode n = field(d, g_.declarator);
  if (ts_node_is_null(n)) return;
  std::string_view name = text(n);
  if (name.empty()) return;
  push_callable(facts_, node, name, std::string(name), text(node));
}

void ObjcWalker::on_message(TSNode node) {
  // Of a selector in several keyword parts the first names the call.
  std::string_view name = text(field(node, g_.method));
  if (name.empty()) return;
  push_call(facts_, name, text(field(node, g_.receiver)), node);
}

void ObjcWalker::on_include(TSNode node) {
  TSNode path = field(node, g_.path);
  if (ts_node_is_null(path)) return;
  std::string_view target = trim_chars(text(path), "\"");
  if (target.empty()) return;
  ImportKind kind = ImportKind::Import;
  switch (kind_of(path)) {
    case Kind::QuotedPath:
      kind = ImportKind::Include;
      break;
    case Kind::SystemPath:
      kind = ImportKind::SystemInclude;
      break;
    default:
      break;
  }
  ImportRecord& record = facts_.imports.emplace_back();
  record.kind = kind;
  record.target.assign(target);
  record.line = node_line(node);
  record.byte = ts_node_start_byte(node);
}

}  // namespace

void objc_walk(const WalkerInput& input, TSNode root, FileFacts& facts) {
  ObjcWalker walker(input, root, facts);
  walker.walk(root);
}

namespace {

constexpr std::string_view kExtensions[] = {".m", ".mm"};

}  // namespace

// What the dead-code analysis takes for granted in this language.
constexpr std::string_view kLifecycleNames[] = {"viewDidLoad", "applicationDidFinishLaunching"};

extern const LanguageSpec objc_language;
constinit const LanguageSpec objc_language{
    .debug_name = "ObjcPlugin",
    .id = "objc",
    .grammar_id = "objc",
    .extensions = kExtensions,
    .pairs_declarations = true,
    .walker = objc_walk,
    .stdlib_names = stdlib_lists::objc,
    .include_style = IncludeStyle::Headers,
    .family = LanguageFamily::C,
    .binding_family = "c-abi",
    .deadcode = {.lifecycle_names = kLifecycleNames},
};

}  // namespace vux
