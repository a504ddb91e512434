// The C++ plugin and its walker: one walk over a syntax tree that records
// functions, methods, prototypes and function-like macros, call sites (plain,
// qualified, member, `new` and pointer-to-member calls, plus what
// registration capture adds), includes, the class types of variables and
// data members, object-like macros that alias a name, member-pointer
// initialisers and type aliases.
//
// Names are joined with "::", outermost scope first; an unnamed namespace
// is the scope "(anonymous)". A class is known to resolution by its bare
// name, so the class stack holds names as written.
//
// The walk is the kit's enter/leave traversal (lang/kit/tree_walk.h): its depth
// costs heap, not stack. Every search that climbs or unwraps is bounded, and
// every recursion over type text is a loop with a cap, because headers come
// from anywhere and deep template nests are common in generated code.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/facts.h"
#include "core/fork_guard.h"
#include "core/stdlib_lists.h"
#include "lang/language.h"
#include "lang/node_text.h"
#include "lang/parser.h"
#include "lang/plugins/c.h"
#include "lang/kit/attrs.h"
#include "lang/kit/registrar.h"
#include "lang/kit/scope_stack.h"
#include "lang/kit/signature.h"
#include "lang/kit/unreachable.h"
#include "lang/kit/walkers.h"
#include "lang/kit/tree_walk.h"

namespace vux {

namespace {

// --- Node kinds and field names of tree-sitter-cpp ---
constexpr std::string_view kNamespaceDefinition = "namespace_definition";
constexpr std::string_view kClassSpecifier = "class_specifier";
constexpr std::string_view kStructSpecifier = "struct_specifier";
constexpr std::string_view kFunctionDefinition = "function_definition";
constexpr std::string_view kDeclaration = "declaration";
constexpr std::string_view kFieldDeclaration = "field_declaration";
constexpr std::string_view kCallExpression = "call_expression";
constexpr std::string_view kNewExpression = "new_expression";
constexpr std::string_view kPointerExpression = "pointer_expression";
constexpr std::string_view kPreprocDef = "preproc_def";
constexpr std::string_view kPreprocFunctionDef = "preproc_function_def";
constexpr std::string_view kPreprocInclude = "preproc_include";
constexpr std::string_view kTypeDefinition = "type_definition";
constexpr std::string_view kAliasDeclaration = "alias_declaration";
constexpr std::string_view kUsingDeclaration = "using_declaration";
constexpr std::string_view kCompoundStatement = "compound_statement";
constexpr std::string_view kExpressionStatement = "expression_statement";
constexpr std::string_view kForRangeLoop = "for_range_loop";
constexpr std::string_view kTranslationUnit = "translation_unit";
constexpr std::string_view kDeclarationList = "declaration_list";
constexpr std::string_view kFieldDeclarationList = "field_declaration_list";

constexpr std::string_view kFunctionDeclarator = "function_declarator";
constexpr std::string_view kPointerDeclarator = "pointer_declarator";
constexpr std::string_view kReferenceDeclarator = "reference_declarator";
constexpr std::string_view kAttributedDeclarator = "attributed_declarator";
constexpr std::string_view kParenthesizedDeclarator = "parenthesized_declarator";
constexpr std::string_view kInitDeclarator = "init_declarator";
constexpr std::string_view kArrayDeclarator = "array_declarator";
constexpr std::string_view kPointerTypeDeclarator = "pointer_type_declarator";
constexpr std::string_view kIdentifier = "identifier";
constexpr std::string_view kFieldIdentifier = "field_identifier";
constexpr std::string_view kTypeIdentifier = "type_identifier";
constexpr std::string_view kOperatorName = "operator_name";
constexpr std::string_view kOperatorCast = "operator_cast";
constexpr std::string_view kDestructorName = "destructor_name";
constexpr std::string_view kQualifiedIdentifier = "qualified_identifier";
constexpr std::string_view kNamespaceIdentifier = "namespace_identifier";
constexpr std::string_view kFieldExpression = "field_expression";
constexpr std::string_view kParenthesizedExpression = "parenthesized_expression";
constexpr std::string_view kSubscriptExpression = "subscript_expression";
constexpr std::string_view kArgumentList = "argument_list";
constexpr std::string_view kStringLiteral = "string_literal";
constexpr std::string_view kStringContent = "string_content";
constexpr std::string_view kSystemLibString = "system_lib_string";
constexpr std::string_view kDefaultMethodClause = "default_method_clause";
constexpr std::string_view kDeleteMethodClause = "delete_method_clause";
constexpr std::string_view kPureVirtualClause = "pure_virtual_clause";
constexpr std::string_view kTemplateDeclaration = "template_declaration";
constexpr std::string_view kTrailingReturnType = "trailing_return_type";
constexpr std::string_view kTypeQualifier = "type_qualifier";
// Anonymous tokens.
constexpr std::string_view kVirtualToken = "virtual";
constexpr std::string_view kArrowStar = "->*";
constexpr std::string_view kDotStar = ".*";
constexpr std::string_view kAmpersand = "&";

constexpr std::string_view kFieldName = "name";
constexpr std::string_view kFieldBody = "body";
constexpr std::string_view kFieldDeclarator = "declarator";
constexpr std::string_view kFieldType = "type";
constexpr std::string_view kFieldFunction = "function";
constexpr std::string_view kFieldArgument = "argument";
constexpr std::string_view kFieldField = "field";
constexpr std::string_view kFieldScope = "scope";
constexpr std::string_view kFieldOperator = "operator";
constexpr std::string_view kFieldValue = "value";
constexpr std::string_view kFieldPath = "path";
constexpr std::string_view kFieldArguments = "arguments";
constexpr std::string_view kFieldParameters = "parameters";
constexpr std::string_view kComment = "comment";
constexpr std::string_view kPrimitiveType = "primitive_type";
constexpr std::string_view kSizedTypeSpecifier = "sized_type_specifier";

constexpr std::string_view kAnonymousNamespace = "(anonymous)";
constexpr std::string_view kMacroAttribute = "macro";
constexpr std::string_view kVirtualAttribute = "virtual";
constexpr std::string_view kMemberPointerCall = "->*";
// Checked in this order, whatever order the header writes them in.
constexpr std::string_view kCudaQualifiers[] = {"__global__", "__device__", "__host__"};

// How many parentheses `unwrap_parenthesized` looks through, how far up a
// member-pointer initialiser may sit below its declaration, and how many
// template levels a type text is followed into.
constexpr int kMaxParenthesized = 8;
constexpr size_t kMaxMemberPointerClimb = 16;
constexpr int kMaxTemplateLevels = 64;

enum class Kind : uint8_t {
  Other,
  // Handled by the walk.
  Namespace,
  Class,
  FunctionDefinition,
  Declaration,
  FieldDeclaration,
  Call,
  New,
  PointerExpression,
  PreprocDef,
  PreprocFunctionDef,
  PreprocInclude,
  TypeDefinition,
  AliasDeclaration,
  UsingDeclaration,
  ExpressionStatement,
  ForRangeLoop,
  // Read by the handlers.
  CompoundStatement,
  TranslationUnit,
  DeclarationList,
  FieldDeclarationList,
  FunctionDeclarator,
  PointerDeclarator,
  ReferenceDeclarator,
  AttributedDeclarator,
  ParenthesizedDeclarator,
  InitDeclarator,
  ArrayDeclarator,
  PointerTypeDeclarator,
  Identifier,
  FieldIdentifier,
  TypeIdentifier,
  OperatorName,
  OperatorCast,
  DestructorName,
  QualifiedIdentifier,
  NamespaceIdentifier,
  FieldExpression,
  ParenthesizedExpression,
  SubscriptExpression,
  ArgumentList,
  StringLiteral,
  StringContent,
  SystemLibString,
  DefaultMethodClause,
  DeleteMethodClause,
  PureVirtualClause,
  TemplateDeclaration,
  TrailingReturnType,
  TypeQualifier,
  VirtualToken,
  ArrowStar,
  DotStar,
  Ampersand,
  Comment,
  PrimitiveType,
  SizedTypeSpecifier,
};

constexpr std::pair<std::string_view, Kind> kKinds[] = {
    {kNamespaceDefinition, Kind::Namespace},
    {kClassSpecifier, Kind::Class},
    {kStructSpecifier, Kind::Class},
    {kFunctionDefinition, Kind::FunctionDefinition},
    {kDeclaration, Kind::Declaration},
    {kFieldDeclaration, Kind::FieldDeclaration},
    {kCallExpression, Kind::Call},
    {kNewExpression, Kind::New},
    {kPointerExpression, Kind::PointerExpression},
    {kPreprocDef, Kind::PreprocDef},
    {kPreprocFunctionDef, Kind::PreprocFunctionDef},
    {kPreprocInclude, Kind::PreprocInclude},
    {kTypeDefinition, Kind::TypeDefinition},
    {kAliasDeclaration, Kind::AliasDeclaration},
    {kUsingDeclaration, Kind::UsingDeclaration},
    {kCompoundStatement, Kind::CompoundStatement},
    {kForRangeLoop, Kind::ForRangeLoop},
    {kExpressionStatement, Kind::ExpressionStatement},
    {kTranslationUnit, Kind::TranslationUnit},
    {kDeclarationList, Kind::DeclarationList},
    {kFieldDeclarationList, Kind::FieldDeclarationList},
    {kFunctionDeclarator, Kind::FunctionDeclarator},
    {kPointerDeclarator, Kind::PointerDeclarator},
    {kReferenceDeclarator, Kind::ReferenceDeclarator},
    {kAttributedDeclarator, Kind::AttributedDeclarator},
    {kParenthesizedDeclarator, Kind::ParenthesizedDeclarator},
    {kInitDeclarator, Kind::InitDeclarator},
    {kArrayDeclarator, Kind::ArrayDeclarator},
    {kPointerTypeDeclarator, Kind::PointerTypeDeclarator},
    {kIdentifier, Kind::Identifier},
    {kFieldIdentifier, Kind::FieldIdentifier},
    {kTypeIdentifier, Kind::TypeIdentifier},
    {kOperatorName, Kind::OperatorName},
    {kOperatorCast, Kind::OperatorCast},
    {kDestructorName, Kind::DestructorName},
    {kQualifiedIdentifier, Kind::QualifiedIdentifier},
    {kNamespaceIdentifier, Kind::NamespaceIdentifier},
    {kFieldExpression, Kind::FieldExpression},
    {kParenthesizedExpression, Kind::ParenthesizedExpression},
    {kSubscriptExpression, Kind::SubscriptExpression},
    {kArgumentList, Kind::ArgumentList},
    {kStringLiteral, Kind::StringLiteral},
    {kStringContent, Kind::StringContent},
    {kSystemLibString, Kind::SystemLibString},
    {kDefaultMethodClause, Kind::DefaultMethodClause},
    {kDeleteMethodClause, Kind::DeleteMethodClause},
    {kPureVirtualClause, Kind::PureVirtualClause},
    {kTemplateDeclaration, Kind::TemplateDeclaration},
    {kTrailingReturnType, Kind::TrailingReturnType},
    {kTypeQualifier, Kind::TypeQualifier},
    {kVirtualToken, Kind::VirtualToken},
    {kArrowStar, Kind::ArrowStar},
    {kDotStar, Kind::DotStar},
    {kAmpersand, Kind::Ampersand},
    {kComment, Kind::Comment},
    {kPrimitiveType, Kind::PrimitiveType},
    {kSizedTypeSpecifier, Kind::SizedTypeSpecifier},
};

struct GrammarTables {
  explicit GrammarTables(const TSLanguage* lang)
      : language(lang),
        symbols(lang, kKinds),
        name(field_id(lang, kFieldName)),
        body(field_id(lang, kFieldBody)),
        declarator(field_id(lang, kFieldDeclarator)),
        type(field_id(lang, kFieldType)),
        function(field_id(lang, kFieldFunction)),
        argument(field_id(lang, kFieldArgument)),
        field(field_id(lang, kFieldField)),
        scope(field_id(lang, kFieldScope)),
        op(field_id(lang, kFieldOperator)),
        value(field_id(lang, kFieldValue)),
        path(field_id(lang, kFieldPath)),
        arguments(field_id(lang, kFieldArguments)),
        parameters(field_id(lang, kFieldParameters)) {}

  const TSLanguage* language;
  SymbolTable<Kind> symbols;
  TSFieldId name, body, declarator, type, function, argument, field, scope, op, value, path, arguments, parameters;
};

// --- Signatures ---

using namespace rules;

// Parameters: declarations with or without a default (the name inside its
// declarator), packs, and `...`; a macro's bare names.
constexpr ParameterRow kParameters[] = {
    {.kind = "parameter_declaration", .name = in_field("declarator")},
    {.kind = "optional_parameter_declaration", .name = in_field("declarator"), .value = in_field("default_value")},
    {.kind = "variadic_parameter_declaration", .as = ParameterKind::Variadic, .name = in_field("declarator")},
    {.kind = "...", .as = ParameterKind::Variadic, .name = {}, .type = in_field("type")},
    {.kind = "identifier"},
};

constexpr NameStep kNames[] = {
    {.kind = "identifier", .is_name = true},
    {.kind = "type_identifier", .is_name = true},  // a template's type parameter
    {.kind = "pointer_declarator", .field = "declarator"},
    {.kind = "reference_declarator"},
    {.kind = "array_declarator", .field = "declarator"},
    {.kind = "function_declarator", .field = "declarator"},
    {.kind = "parenthesized_declarator"},
    {.kind = "attributed_declarator"},
    {.kind = "variadic_declarator"},
    // A pointer to member: `(Shape::*handler)`.
    {.kind = "qualified_identifier", .field = "name"},
    {.kind = "pointer_type_declarator", .field = "declarator"},
    {.kind = "type_parameter_declaration"},
    {.kind = "variadic_type_parameter_declaration"},
};

// A template's type parameters (`typename T`, `class U = int`, packs and
// template template parameters); its value parameters (`int N`) are none.
constexpr TypeParameterRow kTypeParameters[] = {
    {.kind = "type_parameter_declaration"},
    {.kind = "optional_type_parameter_declaration", .name = in_field("name")},
    {.kind = "variadic_type_parameter_declaration"},
    {.kind = "template_template_parameter_declaration", .name = in_child("type_parameter_declaration")},
};

constexpr SignatureRules kCppSignatures{.parameters = kParameters,
                                        .names = kNames,
                                        .type_parameters = kTypeParameters,
                                        .type_around_name = true,
                                        .void_type = "void"};

// The scopes a name segment may stand for, each by its path.
struct DeclaredScopes {
  std::vector<std::string> namespaces, classes;
  bool holds(const std::vector<std::string>& list, std::string_view path) const {
    return std::binary_search(list.begin(), list.end(), path);
  }
};

// A qualified name's segments without their template arguments
// (`Box<T>::Node` is `Box::Node`).
std::string without_template_arguments(std::string_view qualified) {
  std::string out;
  out.reserve(qualified.size());
  int depth = 0;
  for (char c : qualified) {
    if (c == '<') ++depth;
    else if (c == '>' && depth > 0) --depth;
    else if (depth == 0 && c != ' ') out += c;
  }
  return out;
}

// --- Text helpers ---

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Removes white space, '&' and '*' from both ends.
std::string_view strip_refs_and_space(std::string_view text) {
  for (;;) {
    std::string_view before = text;
    text = trim_unicode(text);
    while (!text.empty() && (text.front() == '&' || text.front() == '*')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '&' || text.back() == '*')) text.remove_suffix(1);
    if (text.size() == before.size()) return text;
  }
}

std::string_view after_last_scope(std::string_view text) {
  size_t at = text.rfind("::");
  return at == std::string_view::npos ? text : text.substr(at + 2);
}

// After the last "::" outside angle brackets: a scope written inside a
// template argument (vector<ns::Widget>) belongs to the argument, and
// cutting there would leave "Widget>".
std::string_view after_last_outer_scope(std::string_view text) {
  size_t cut = std::string_view::npos;
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '<') ++depth;
    else if (c == '>' && depth > 0) --depth;
    else if (c == ':' && depth == 0 && i + 1 < text.size() && text[i + 1] == ':') cut = i++;
  }
  return cut == std::string_view::npos ? text : text.substr(cut + 2);
}

// Whether some maximal run of word characters (Unicode alphanumerics and
// '_') in `text` is exactly `word`.
bool has_word(std::string_view text, std::string_view word) {
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    char32_t c = decode_utf8(text, i);
    if (c != U'_' && !is_alphanumeric_char(c)) continue;
    size_t end = i;
    while (end < text.size()) {
      size_t next = end;
      char32_t d = decode_utf8(text, next);
      if (d != U'_' && !is_alphanumeric_char(d)) break;
      end = next;
    }
    if (text.substr(start, end - start) == word) return true;
    i = end;
  }
  return false;
}

// The class a type text names: the innermost template argument that names
// one (so a unique pointer or a vector of Widget gives Widget), else the
// type's own name; none for primitive, lower-case or empty types. A loop
// over at most 64 template levels: deeper nesting reads as having no
// arguments.
std::optional<std::string> normalize_cpp_type(std::string_view text) {
  // The candidate name of each level, outermost first; a level's result is
  // the first candidate that names a class, from the deepest level up.
  std::vector<std::string_view> candidates;
  std::string_view part = text;
  for (int level = 0; level < kMaxTemplateLevels; ++level) {
    part = trim_unicode(part);
    for (;;) {
      part = trim_unicode_start(part);
      if (part.starts_with("const ")) part.remove_prefix(6);
      else if (part.starts_with("volatile ")) part.remove_prefix(9);
      else if (part.starts_with("typename ")) part.remove_prefix(9);
      else break;
    }
    part = strip_refs_and_space(part);
    part = trim_unicode(after_last_outer_scope(part));
    std::optional<std::string_view> argument = first_generic_arg(part);
    std::string_view base = part.substr(0, std::min(part.find('<'), part.size()));
    candidates.push_back(strip_refs_and_space(base));
    if (!argument) break;
    part = *argument;
  }
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
    if (!it->empty() && starts_uppercase(*it)) return std::string(*it);
  return std::nullopt;
}

// Whether a template named `name` is a smart pointer (`unique_ptr`,
// `QSharedPointer`, `ComPtr`): a call through it (`child->insert()`) is a
// call on the object it points to, the class its argument names.
bool pointer_like_template(std::string_view name) {
  auto ends_with_word = [&](std::string_view word) {
    if (name.size() < word.size()) return false;
    const std::string_view tail = name.substr(name.size() - word.size());
    return std::equal(tail.begin(), tail.end(), word.begin(),
                      [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
  };
  return ends_with_word("ptr") || ends_with_word("pointer");
}

// A declared type as written, for what the class it names cannot tell:
// blanks collapsed, an elaborated keyword (`struct Node`) dropped, the
// namespaces and template arguments kept. Empty for a smart pointer, which
// the class it points to says all of; for a type written with a body (a
// struct or enum defined in place); and past `kMaxDeclaredType` bytes,
// which no reader compares whole.
constexpr size_t kMaxDeclaredType = 512;
std::string written_type_text(std::string_view text) {
  text = trim_unicode(text);
  if (text.empty() || text.size() > kMaxDeclaredType || text.find('{') != std::string_view::npos) return {};
  for (std::string_view word : {"struct ", "class ", "union ", "enum ", "typename "})
    if (text.starts_with(word)) {
      text = trim_unicode(text.substr(word.size()));
      break;
    }
  return collapse_white_space(text);
}

std::string declared_type_text(std::string_view text) {
  text = trim_unicode(text);
  if (const size_t open = text.find('<'); open != std::string_view::npos &&
                                          pointer_like_template(after_last_scope(trim_unicode(text.substr(0, open)))))
    return {};
  return written_type_text(text);
}

// Whether a written type is an instance of a template (`std::vector<Node*>`,
// `ns::Box<T>`), not a type inside one (`Box<T>::iterator`).
bool names_template_instance(std::string_view written) {
  written = trim_unicode(written);
  while (!written.empty() && (written.back() == '&' || written.back() == '*' || written.back() == ' '))
    written.remove_suffix(1);
  return written.ends_with('>');
}

// A type the compiler works out (`auto`, `decltype(x)`) says nothing here.
bool deduced_type(std::string_view written) {
  written = trim_unicode(written);
  return written == "auto" || written.starts_with("decltype");
}

// --- Class heads the grammar misreads ---
//
// Libraries put a macro between `class` (or `struct`) and the class's name
// (`class LIB_EXPORT Builder`, `class EXPORT_API(x) Builder final : public
// Base`): their export and attribute macros. The grammar knows no such C++:
// it reads the macro as the class's name and the rest as a function or a
// variable, the class body as statements. The walker reads such a head
// itself, and the file is read again with the words between the keyword
// and the name blanked out, as the compiler sees them once the macro is
// gone; blanks keep every byte and line where it was.

// How far past the macro a head is read, and how many words it may hold:
// a misread head is short, and hostile text is never read far.
constexpr size_t kMaxHeadBytes = 4096;
constexpr size_t kMaxHeadItems = 16;
// Words that stand after a declarator, never as a class's name.
constexpr std::string_view kNotClassNames[] = {"final",    "override", "const",    "volatile", "noexcept",
                                               "throw",    "try",      "requires", "decltype", "alignas",
                                               "__attribute__", "__declspec"};
constexpr std::string_view kFinal = "final";

bool is_head_word_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || u == '_' || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// A cursor over the text of a class head.
class HeadReader {
 public:
  HeadReader(std::string_view source, size_t from)
      : s_(source), i_(std::min(from, source.size())), end_(std::min(source.size(), i_ + kMaxHeadBytes)) {}

  size_t at() const { return i_; }
  bool done() const { return i_ >= end_; }
  char peek() const { return i_ < end_ ? s_[i_] : '\0'; }
  bool next_is(std::string_view text) const { return s_.substr(i_, text.size()) == text && i_ + text.size() <= end_; }

  bool take(std::string_view text) {
    if (!next_is(text)) return false;
    i_ += text.size();
    return true;
  }
  // White space, comments and line continuations.
  void skip_blanks() {
    while (i_ < end_) {
      const char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\\') {
        ++i_;
      } else if (next_is("//")) {
        while (i_ < end_ && s_[i_] != '\n') ++i_;
      } else if (next_is("/*")) {
        const size_t close = s_.find("*/", i_ + 2);
        i_ = close == std::string_view::npos ? end_ : std::min(end_, close + 2);
      } else {
        return;
      }
    }
  }
  // A run of word bytes; its text, empty when none starts here.
  std::string_view word() {
    const size_t start = i_;
    while (i_ < end_ && is_head_word_byte(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }
  // A bracketed group from its opening bracket; false when it does not
  // close before the end, or runs into a statement's or a body's bounds.
  bool group(char open, char close) {
    int depth = 0;
    for (; i_ < end_; ++i_) {
      const char c = s_[i_];
      if (c == open) {
        ++depth;
      } else if (c == close) {
        if (--depth == 0) {
          ++i_;
          return true;
        }
      } else if (c == ';' || c == '{' || c == '}') {
        return false;
      }
    }
    return false;
  }
  // From a base clause's ':' to the body's '{'.
  bool base_clause() {
    for (; i_ < end_; ++i_) {
      const char c = s_[i_];
      if (c == '{') return true;
      if (c == ';' || c == '}') return false;
    }
    return false;
  }

 private:
  std::string_view s_;
  size_t i_;
  size_t end_;
};

// Where the class's name starts, when the text after a class specifier's
// macro name (at `macro_end`) reads as the rest of a class head: the
// macro's arguments, more macros or attributes, the name, `final`, a base
// clause, then the body. None for anything else (a variable, a function
// returning the type, a forward declaration).
std::optional<size_t> misread_class_name_at(std::string_view source, size_t macro_end) {
  struct Item {
    size_t at = 0;
    std::string_view word;
    bool plain = false;  // a name, maybe qualified or with template arguments
  };
  std::vector<Item> items;
  HeadReader head(source, macro_end);
  head.skip_blanks();
  if (head.peek() == '(' && !head.group('(', ')')) return std::nullopt;
  for (;;) {
    head.skip_blanks();
    if (head.done()) return std::nullopt;
    const char c = head.peek();
    if (c == '{') break;
    if (c == ':' && !head.next_is("::")) {
      if (!head.base_clause()) return std::nullopt;
      break;
    }
    if (items.size() == kMaxHeadItems) return std::nullopt;
    Item item{.at = head.at(), .word = {}, .plain = false};
    if (head.next_is("[[")) {
      if (!head.group('[', ']')) return std::nullopt;
    } else if (is_head_word_byte(c) && !(c >= '0' && c <= '9')) {
      item.word = head.word();
      item.plain = true;
      // A qualified name: ns::Name.
      for (head.skip_blanks(); head.take("::"); head.skip_blanks()) {
        head.skip_blanks();
        if (head.word().empty()) return std::nullopt;
      }
      if (head.peek() == '<') {
        if (!head.group('<', '>')) return std::nullopt;
        head.skip_blanks();
      }
      if (head.peek() == '(') {
        if (!head.group('(', ')')) return std::nullopt;
        item.plain = false;
      }
    } else {
      return std::nullopt;
    }
    items.push_back(item);
  }
  if (items.size() >= 2 && items.back().plain && items.back().word == kFinal) items.pop_back();
  if (items.empty() || !items.back().plain) return std::nullopt;
  if (one_of(kNotClassNames, items.back().word)) return std::nullopt;
  return items.back().at;
}

// --- Macros the grammar reads as names ---
//
// A macro that stands where the grammar expects a type (a namespace macro
// before `namespace`, an export macro before a return type, a macro line
// with no `;` in a class body) makes it read the declaration after it, or
// a whole namespace or class body, as something else. Such a macro is
// blanked out and the file read again, as for the class heads above.

// Words that open a declaration of their own: a name before one of them is
// a macro, never the declaration's type.
constexpr std::string_view kDeclarationKeywords[] = {"namespace", "using", "class",  "struct",
                                                     "union",     "enum",  "template", "typedef"};
constexpr std::string_view kInline = "inline";

// Whether the text from `at` on starts with a word that opens a declaration
// of its own (`inline namespace` too).
bool declaration_keyword_at(std::string_view source, size_t at) {
  HeadReader head(source, at);
  head.skip_blanks();
  std::string_view word = head.word();
  if (word == kInline) {
    head.skip_blanks();
    word = head.word();
    return word == "namespace";
  }
  return one_of(kDeclarationKeywords, word);
}

// Where a macro written alone on its line ends, its arguments included:
// nothing but blanks before it on the line, and nothing but blanks or a
// comment after it. None for anything else (a statement, a type whose
// declarator follows on the next line ends in `;` and is no error).
std::optional<uint32_t> lone_macro_end(std::string_view source, size_t start, size_t end) {
  for (size_t i = start; i > 0 && source[i - 1] != '\n'; --i)
    if (source[i - 1] != ' ' && source[i - 1] != '\t') return std::nullopt;
  auto blanks = [&](size_t& i) {
    while (i < source.size() && (source[i] == ' ' || source[i] == '\t' || source[i] == '\r')) ++i;
  };
  size_t i = end;
  blanks(i);
  if (i < source.size() && source[i] == '(') {
    HeadReader group(source, i);
    if (!group.group('(', ')')) return std::nullopt;
    i = end = group.at();
    blanks(i);
  }
  if (i < source.size() && source.substr(i, 2) != "//" && source[i] != '\n') return std::nullopt;
  return static_cast<uint32_t>(end);
}

// What leaving a node undoes.
enum class Exit : uint8_t { None, Scope, Class, Bases };

struct NameAndKind {
  std::string name;        // the simple name
  std::string declarator;  // the name as written, qualified or not
  CallableFactKind kind = CallableFactKind::FreeFunction;
};

class CppWalker {
 public:
  CppWalker(const WalkerInput& input, TSNode root, FileFacts& facts)
      : source_(input.source),
        text_(input.source),
        braces_(input.source, "{"),
        member_pointers_(input.source, {"->*", ".*"}),
        ctx_(walker_context(input)),
        facts_(facts),
        g_(grammar_tables_for<GrammarTables>(ts_node_language(root))),
        signatures_(signature_reader_for(kCppSignatures, ts_node_language(root))) {}
  CppWalker(const CppWalker&) = delete;
  CppWalker& operator=(const CppWalker&) = delete;

  void walk(TSNode root) {
    if (ts_node_has_error(root)) note_macro_lines();
    walk_.run(root, *this);
    settle_outside_owners();
  }
  // The byte ranges of the macros of the class heads the grammar misread
  // (from the first macro to the class's name), in source order.
  const std::vector<std::pair<uint32_t, uint32_t>>& misread_heads() const { return misread_heads_; }

  bool enter(size_t index);
  void leave(size_t index);
  void leaf(TSNode) {}

 private:
  struct Visit {
    TSNode node;
    Exit exit = Exit::None;
  };

  Kind kind_of(TSNode node) const { return ts_node_is_null(node) ? Kind::Other : g_.symbols.of(node); }
  TSNode field(TSNode node, TSFieldId id) const { return ts_node_child_by_field_id(node, id); }
  std::string_view text(TSNode node) const {
    return ts_node_is_null(node) ? std::string_view{} : text_.text(node);
  }
  bool has_child_of_kind(TSNode node, Kind kind);
  void declarator_children(TSNode node, std::vector<TSNode>& out);

  std::optional<TSNode> find_function_declarator(TSNode node);
  NameAndKind cpp_declarator_name(TSNode fd);
  NameAndKind cpp_qualified_declarator_name(TSNode q);
  std::string operator_cast_name(TSNode from, TSNode cast);
  void push_cpp_callable(TSNode node, TSNode declarator, TSNode fd, const NameAndKind& nk, bool is_definition);
  void read_signature(TSNode node, TSNode declarator, TSNode fd, const NameAndKind& nk, CallableFact& fact);
  std::string return_type(TSNode node, TSNode declarator, TSNode fd);
  TSNode template_parameters_of(size_t index);
  void settle_outside_owners();
  // `pointers`, when given, counts the pointer and array declarators the
  // name stands in.
  std::optional<std::string_view> declarator_variable_name(TSNode node, uint32_t* pointers = nullptr);
  std::string variable_type_text(TSNode type, std::optional<std::string>& cls);
  std::optional<std::string_view> member_pointer_variable_name(TSNode node);
  TSNode unwrap_parenthesized(TSNode node);
  std::optional<std::string_view> member_pointer_operand_name(TSNode node);

  void on_namespace(size_t index);
  void on_class(size_t index);
  void note_misread_head(TSNode parent, TSNode macro);
  void note_misread_macro(TSNode node);
  bool note_macro_before_name(TSNode node);
  void note_lone_macro(size_t index);
  void note_blank(uint32_t from, uint32_t to);
  void note_macro_lines();
  bool tilde_before(uint32_t at) const;
  void on_function_definition(TSNode node);
  void on_declaration(TSNode node, bool field_declaration);
  void on_field_types(TSNode node, std::string_view written);
  void on_range_for(TSNode node);
  void on_call(TSNode call);
  bool member_pointer_call(TSNode call);
  void on_new(TSNode node);
  std::optional<uint32_t> argument_count(TSNode call);
  void on_pointer_expression(size_t index);
  bool on_object_macro(TSNode node);
  void on_function_macro(TSNode node);
  void on_include(TSNode node);
  void add_type_alias(std::string_view alias, std::string_view target);
  void on_using(size_t index);
  std::string namespaced_namesake(std::string_view written, std::string normalized);

  std::string_view source_;
  SourceText text_;
  OffsetIndex braces_;
  OffsetIndex member_pointers_;  // "->*" and ".*"
  ExtractContext ctx_;
  FileFacts& facts_;
  const GrammarTables& g_;

  ScopeStack<> scope_{"::"};                      // namespaces and named classes
  std::vector<std::string> classes_;              // named classes only
  std::vector<std::vector<std::string>> bases_;   // one per class, named or not
  // Per named class, its template's parameter list (a null node when it is
  // no template).
  std::vector<TSNode> class_templates_;
  // What each namespace and class around is, named or not, innermost last.
  std::vector<OwnerKind> owners_;
  const SignatureReader& signatures_;
  // The namespaces and classes the file declares, by path, and the
  // callables defined outside their owner whose owner kind they decide once
  // the walk is done: (callable, the scope path where it is written, its
  // owner as its declarator writes it).
  DeclaredScopes declared_;
  struct OutsideOwner {
    size_t callable;
    std::string scope, owner;
  };
  std::vector<OutsideOwner> outside_owner_;
  size_t index_ = 0;  // the node being entered: its place on the path
  TreeWalk<Visit> walk_;

  // Scratch space reused across nodes.
  ChildLister lister_;
  std::vector<TSNode> nodes_;
  std::vector<TSNode> inner_;
  std::vector<TSNode> stack_;
  // The registration test by callee short name. Keys view the source.
  RegistrarCache registrars_;
  std::vector<std::pair<uint32_t, uint32_t>> misread_heads_;
};

bool CppWalker::enter(size_t index) {
  TSNode node = walk_[index].node;
  index_ = index;
  switch (kind_of(node)) {
    case Kind::Namespace:
      on_namespace(index);
      break;
    case Kind::Class:
      on_class(index);
      break;
    case Kind::FunctionDefinition:
      note_misread_macro(node);
      note_lone_macro(index);
      on_function_definition(node);
      break;
    case Kind::Declaration:
      note_misread_macro(node);
      note_lone_macro(index);
      on_declaration(node, false);
      break;
    case Kind::FieldDeclaration:
      note_misread_macro(node);
      note_lone_macro(index);
      on_declaration(node, true);
      break;
    case Kind::ExpressionStatement:
      note_lone_macro(index);
      break;
    case Kind::ForRangeLoop:
      on_range_for(node);
      break;
    case Kind::Call:
      on_call(node);
      break;
    case Kind::New:
      on_new(node);
      break;
    case Kind::PointerExpression:
      on_pointer_expression(index);
      break;
    case Kind::PreprocDef:
      if (!on_object_macro(node)) return false;
      break;
    case Kind::PreprocFunctionDef:
      on_function_macro(node);
      return false;
    case Kind::PreprocInclude:
      on_include(node);
      return false;
    case Kind::TypeDefinition: {
      TSNode type = field(node, g_.type), declarator = field(node, g_.declarator);
      if (!ts_node_is_null(type) && kind_of(declarator) == Kind::TypeIdentifier)
        add_type_alias(text(declarator), text(type));
      break;
    }
    case Kind::UsingDeclaration:
      on_using(index);
      return false;
    case Kind::AliasDeclaration: {
      TSNode name = field(node, g_.name), type = field(node, g_.type);
      if (!ts_node_is_null(name) && !ts_node_is_null(type)) add_type_alias(text(name), text(type));
      break;
    }
    default:
      break;
  }
  // Tokens hold nothing the walk records.
  return !only_leaves_below(node);
}

void CppWalker::leave(size_t index) {
  switch (walk_[index].exit) {
    case Exit::Scope:
      scope_.pop();
      owners_.pop_back();
      break;
    case Exit::Class:
      scope_.pop();
      classes_.pop_back();
      class_templates_.pop_back();
      bases_.pop_back();
      owners_.pop_back();
      break;
    case Exit::Bases:
      bases_.pop_back();
      owners_.pop_back();
      break;
    case Exit::None:
      break;
  }
}

// A type of the class's own name written in another namespace
// (`ext::Lock inner_;` in mine::Lock) is that other class, and keeps its
// namespace: by its last name alone it would read as the class itself.
// Any other type is read by its last name, as `normalized` has it.
std::string CppWalker::namespaced_namesake(std::string_view written, std::string normalized) {
  const std::string_view own = classes_.back();
  if (normalized != own) return normalized;
  std::string_view w = trim_unicode(written);
  for (std::string_view word : {"const ", "volatile ", "typename ", "struct ", "class "})
    if (w.starts_with(word)) w = trim_unicode(w.substr(word.size()));
  while (!w.empty() && (w.back() == '*' || w.back() == '&' || w.back() == ' ')) w.remove_suffix(1);
  if (w.find_first_of("<>( ") != std::string_view::npos) return normalized;
  const size_t cut = w.rfind("::");
  if (cut == std::string_view::npos || w.substr(cut + 2) != own) return normalized;
  std::string_view scope = w.substr(0, cut);
  while (scope.starts_with("::")) scope.remove_prefix(2);
  if (scope.empty()) return normalized;
  // The namespaces around the class, as its qualified name writes them: the
  // class itself when the written scope is one of their tails.
  std::string_view around = scope_.path();
  if (around.ends_with(own)) around.remove_suffix(own.size());
  if (around.ends_with("::")) around.remove_suffix(2);
  if (around.ends_with(scope) &&
      (around.size() == scope.size() || around.substr(0, around.size() - scope.size()).ends_with("::")))
    return normalized;
  std::string out(scope);
  out.append("::").append(own);
  return out;
}

// `using ns::f;` in a block: from there to the block's end, f is ns::f and
// nothing else of its name (ns::f's overloads aside). At namespace scope
// such a declaration adds ns::f to the namesakes a call may reach, and in a
// class body it lifts a base's member; neither hides anything, so only the
// block's are recorded. `using namespace ns;` names no callee.
void CppWalker::on_using(size_t index) {
  if (index == 0) return;
  TSNode node = walk_[index].node;
  TSNode block = walk_[index - 1].node;
  if (kind_of(block) != Kind::CompoundStatement) return;
  TSNode named;
  lister_.children(node, false, inner_);
  for (TSNode child : inner_) {
    if (text(child) == "namespace") return;
    const Kind k = kind_of(child);
    if (k == Kind::QualifiedIdentifier || k == Kind::Identifier) named = child;
  }
  if (ts_node_is_null(named) || kind_of(named) != Kind::QualifiedIdentifier) return;
  std::string_view target = text(named);
  while (target.starts_with("::")) target.remove_prefix(2);
  const size_t cut = target.rfind("::");
  if (cut == std::string_view::npos || target.find_first_of("<>( \t\n") != std::string_view::npos) return;
  ScopedName& scoped = facts_.scoped_names.emplace_back();
  scoped.kind = ScopedName::Kind::Alias;
  scoped.name.assign(target.substr(cut + 2));
  scoped.target.assign(target);
  scoped.start_byte = ts_node_end_byte(node);
  scoped.end_byte = ts_node_end_byte(block);
  scoped.byte = ts_node_start_byte(node);
}

// --- Small tree helpers ---

bool CppWalker::has_child_of_kind(TSNode node, Kind kind) {
  lister_.children(node, false, inner_);
  return std::any_of(inner_.begin(), inner_.end(), [&](TSNode child) { return kind_of(child) == kind; });
}

void CppWalker::declarator_children(TSNode node, std::vector<TSNode>& out) {
  out.clear();
  ScopedCursor scoped(node);
  TSTreeCursor* cursor = scoped.get();
  if (!ts_tree_cursor_goto_first_child(cursor)) return;
  do {
    if (ts_tree_cursor_current_field_id(cursor) == g_.declarator)
      out.push_back(ts_tree_cursor_current_node(cursor));
  } while (ts_tree_cursor_goto_next_sibling(cursor));
}

// --- Scopes ---

void CppWalker::on_namespace(size_t index) {
  std::string_view name = text(field(walk_[index].node, g_.name));
  scope_.push(name.empty() ? kAnonymousNamespace : name);
  owners_.push_back(OwnerKind::Namespace);
  declared_.namespaces.push_back(without_template_arguments(scope_.path()));
  walk_[index].exit = Exit::Scope;
}

void CppWalker::on_class(size_t index) {
  TSNode node = walk_[index].node;
  TSNode name_node = field(node, g_.name);
  std::string_view name = text(name_node);
  if (index > 0 && !name.empty() && ts_node_is_null(field(node, g_.body)))
    note_misread_head(walk_[index - 1].node, name_node);
  bases_.push_back(extract_base_types(node, source_));
  owners_.push_back(OwnerKind::Class);
  if (name.empty()) {
    walk_[index].exit = Exit::Bases;
    return;
  }
  scope_.push(name);
  classes_.emplace_back(name);
  class_templates_.push_back(template_parameters_of(index));
  declared_.classes.push_back(without_template_arguments(scope_.path()));
  walk_[index].exit = Exit::Class;
}

// A class specifier without a body whose parent the grammar could not read
// whole, or read as a function defined without a parameter list, may be
// the head of a class with a macro in it.
void CppWalker::note_misread_head(TSNode parent, TSNode macro) {
  const bool misread = ts_node_has_error(parent) || (kind_of(parent) == Kind::FunctionDefinition &&
                                                     kind_of(field(parent, g_.declarator)) != Kind::FunctionDeclarator);
  if (!misread) return;
  if (auto name_at = misread_class_name_at(source_, ts_node_end_byte(macro)))
    misread_heads_.emplace_back(ts_node_start_byte(macro), static_cast<uint32_t>(*name_at));
}

// Whether a `~` stands right before `at`, blanks between: the grammar
// leaves it out of a name when a macro comes before it.
bool CppWalker::tilde_before(uint32_t at) const {
  size_t i = std::min<size_t>(at, source_.size());
  while (i > 0 && (source_[i - 1] == ' ' || source_[i - 1] == '\t')) --i;
  return i > 0 && source_[i - 1] == '~';
}

// In a file the grammar could not read whole: every line that holds a
// macro alone (`Q_OBJECT`, `NS_END`), or a macro standing for an access
// specifier (`API_PRIVATE :`), outside preprocessor lines.
void CppWalker::note_macro_lines() {
  const std::string_view src = source_;
  bool continued = false;
  for (size_t line = 0; line < src.size();) {
    size_t end = src.find('\n', line);
    if (end == std::string_view::npos) end = src.size();
    const std::string_view text = src.substr(line, end - line);
    const bool continues = !text.empty() && (text.back() == '\\' || (text.size() >= 2 && text.back() == '\r' &&
                                                                      text[text.size() - 2] == '\\'));
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (!continued && i < text.size() && text[i] != '#') {
      size_t word_end = i;
      while (word_end < text.size() && is_head_word_byte(text[word_end])) ++word_end;
      if (word_end > i && macro_like(text.substr(i, word_end - i))) {
        size_t j = word_end;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
        size_t blank_to = word_end;
        if (j < text.size() && text[j] == ':' && (j + 1 >= text.size() || text[j + 1] != ':')) {
          blank_to = ++j;
          while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
        }
        if (j >= text.size() || text[j] == '\r' || text.substr(j, 2) == "//")
          note_blank(static_cast<uint32_t>(line + i), static_cast<uint32_t>(line + blank_to));
      }
    }
    continued = continues;
    line = end + 1;
  }
}

void CppWalker::note_blank(uint32_t from, uint32_t to) {
  const std::pair<uint32_t, uint32_t> range{from, to};
  if (from < to && std::find(misread_heads_.begin(), misread_heads_.end(), range) == misread_heads_.end())
    misread_heads_.push_back(range);
}

// A declaration the grammar could not read whole whose type is one name
// followed by a word that opens a declaration of its own (`NS_START
// namespace ops {`, `API_BEGIN using namespace x;`), or whose declarator's
// qualified name swallowed the real type (`EXPORT std::string name(int)`):
// that name is a macro.
void CppWalker::note_misread_macro(TSNode node) {
  // A macro before the name leaves the type as written.
  if (!ts_node_has_error(node) || note_macro_before_name(node)) return;
  TSNode type = field(node, g_.type);
  if (kind_of(type) != Kind::TypeIdentifier) return;
  const uint32_t from = ts_node_start_byte(type), to = ts_node_end_byte(type);
  if (declaration_keyword_at(source_, to)) {
    note_blank(from, to);
    return;
  }
  // An export macro before the member or function it marks (`API static
  // Foo make();`, `API ~Foo();`): another word follows the macro.
  if (macro_like(text(type))) {
    HeadReader after(source_, to);
    after.skip_blanks();
    const char c = after.peek();
    if (c == '~' || (is_head_word_byte(c) && !(c >= '0' && c <= '9'))) {
      note_blank(from, to);
      return;
    }
  }
  TSNode declarator = field(node, g_.declarator);
  if (ts_node_is_null(declarator)) return;
  std::optional<TSNode> fd = find_function_declarator(declarator);
  if (!fd || kind_of(*fd) != Kind::FunctionDeclarator) return;
  TSNode name = field(*fd, g_.declarator);
  if (kind_of(name) == Kind::QualifiedIdentifier && ts_node_has_error(name)) note_blank(from, to);
}

// A word between a declarator's return type and its name (`int EXPORT
// f(int)`, `char * EXPORT f()`) is read as a scope whose `::` is missing;
// no name is written that way, so a word spelt as a macro there is one (an
// export or a calling-convention one) and stays out of the name.
bool CppWalker::note_macro_before_name(TSNode node) {
  // Each step moves to a child, so the loop ends within the tree's depth.
  for (TSNode d = field(node, g_.declarator); !ts_node_is_null(d);) {
    switch (kind_of(d)) {
      case Kind::QualifiedIdentifier: {
        TSNode scope = field(d, g_.scope);
        bool missing = false;
        for (uint32_t i = 0, n = ts_node_child_count(d); i < n && !missing; ++i)
          missing = ts_node_is_missing(ts_node_child(d, i));
        // Only the name's first scope: one written inside a qualified name
        // (`std::string name(int)` after a macro) is a type's. A word not
        // spelt as a macro is the type, after a macro the grammar took for
        // the type (`RETURNS_NON_NULL Node* make()`).
        if (!missing || kind_of(scope) != Kind::NamespaceIdentifier || !macro_like(text(scope))) return false;
        note_blank(ts_node_start_byte(scope), ts_node_end_byte(scope));
        return true;
      }
      case Kind::FunctionDeclarator:
      case Kind::PointerDeclarator:
      case Kind::ReferenceDeclarator:
      case Kind::AttributedDeclarator:
      case Kind::PointerTypeDeclarator:
        d = field(d, g_.declarator);
        break;
      default:
        return false;
    }
  }
  return false;
}

// A range-`for` variable whose type is written (`Tri* tri`, `const Edge&
// e`) is of that type in the loop's body, and there only: outside it a
// member or a local of its name keeps its own. A type the compiler works
// out (`auto`) or a primitive says nothing here.
void CppWalker::on_range_for(TSNode node) {
  TSNode type = field(node, g_.type), body = field(node, g_.body);
  if (ts_node_is_null(type) || ts_node_is_null(body)) return;
  const Kind k = kind_of(type);
  if (k == Kind::PrimitiveType || k == Kind::SizedTypeSpecifier) return;
  const std::string_view written = trim_unicode(text(type));
  if (written.empty() || deduced_type(written)) return;
  uint32_t pointers = 0;
  const std::optional<std::string_view> name = declarator_variable_name(field(node, g_.declarator), &pointers);
  if (!name) return;
  ScopedName& scoped = facts_.scoped_names.emplace_back();
  scoped.kind = ScopedName::Kind::Value;
  scoped.name.assign(*name);
  scoped.target.assign(written);
  scoped.target.append(pointers, '*');
  scoped.start_byte = ts_node_start_byte(body);
  scoped.end_byte = ts_node_end_byte(body);
  scoped.byte = ts_node_start_byte(node);
}

// A macro alone on its line, without `;`, among declarations or members
// that the grammar could not read whole: it may have taken the next
// declaration, or the brace that ends its class, with it.
void CppWalker::note_lone_macro(size_t index) {
  if (index == 0) return;
  TSNode node = walk_[index].node;
  const Kind parent = kind_of(walk_[index - 1].node);
  if (parent != Kind::TranslationUnit && parent != Kind::DeclarationList && parent != Kind::FieldDeclarationList)
    return;
  if (!ts_node_has_error(node)) return;
  TSNode first = kind_of(node) == Kind::ExpressionStatement
                     ? (ts_node_named_child_count(node) > 0 ? ts_node_named_child(node, 0) : TSNode{})
                     : field(node, g_.type);
  const Kind k = kind_of(first);
  if (k != Kind::TypeIdentifier && k != Kind::Identifier) return;
  if (!macro_like(text(first))) return;
  const uint32_t from = ts_node_start_byte(first);
  if (auto end = lone_macro_end(source_, from, ts_node_end_byte(first))) note_blank(from, *end);
}

// --- Callables ---

std::optional<TSNode> CppWalker::find_function_declarator(TSNode node) {
  // Each step moves to a child, so the loop ends within the tree's depth.
  for (TSNode n = node;;) {
    switch (kind_of(n)) {
      case Kind::FunctionDeclarator:
        return n;
      // The grammar gives a conversion operator no function declarator: the
      // operator itself (or the qualified name ending in it) stands in.
      case Kind::OperatorCast:
        return n;
      case Kind::QualifiedIdentifier: {
        TSNode last = n;
        for (TSNode next; !ts_node_is_null(next = field(last, g_.name));) last = next;
        if (kind_of(last) == Kind::OperatorCast) return n;
        return std::nullopt;
      }
      case Kind::PointerDeclarator:
      case Kind::ReferenceDeclarator:
      case Kind::AttributedDeclarator:
      case Kind::ParenthesizedDeclarator: {
        TSNode next = field(n, g_.declarator);
        if (ts_node_is_null(next)) {
          lister_.children(n, false, inner_);
          for (TSNode child : inner_) {
            Kind k = kind_of(child);
            if (k == Kind::PointerDeclarator || k == Kind::FunctionDeclarator || k == Kind::ReferenceDeclarator ||
                k == Kind::AttributedDeclarator || k == Kind::ParenthesizedDeclarator) {
              next = child;
              break;
            }
          }
        }
        if (ts_node_is_null(next)) return std::nullopt;
        n = next;
        break;
      }
      default:
        return std::nullopt;
    }
  }
}

NameAndKind CppWalker::cpp_declarator_name(TSNode fd) {
  NameAndKind out;
  Kind fd_kind = kind_of(fd);
  if (fd_kind == Kind::OperatorCast) {
    out.name = out.declarator = operator_cast_name(fd, fd);
    out.kind = CallableFactKind::InherentMethod;
    return out;
  }
  if (fd_kind == Kind::QualifiedIdentifier) return cpp_qualified_declarator_name(fd);
  if (fd_kind != Kind::FunctionDeclarator) return out;
  TSNode inner = field(fd, g_.declarator);
  switch (kind_of(inner)) {
    case Kind::Identifier:
      out.name = out.declarator = text(inner);
      if (!scope_.empty() && tilde_before(ts_node_start_byte(inner))) {
        out.name.insert(0, "~");
        out.declarator = out.name;
        out.kind = CallableFactKind::Destructor;
      } else if (scope_.empty()) out.kind = CallableFactKind::FreeFunction;
      else if (out.name == scope_.back()) out.kind = CallableFactKind::Constructor;
      else out.kind = CallableFactKind::InherentMethod;
      break;
    case Kind::FieldIdentifier:
      // A member declared after a macro the grammar took for its type: the
      // `~` of a destructor is left outside the name, and a constructor is
      // read as a member named like its class.
      out.name = out.declarator = text(inner);
      if (tilde_before(ts_node_start_byte(inner))) {
        out.name.insert(0, "~");
        out.declarator = out.name;
        out.kind = CallableFactKind::Destructor;
      } else if (!classes_.empty() && out.name == classes_.back() && !scope_.empty() && scope_.back() == out.name) {
        out.kind = CallableFactKind::Constructor;
      } else {
        out.kind = CallableFactKind::InherentMethod;
      }
      break;
    case Kind::OperatorName:
    case Kind::OperatorCast:
      out.name = out.declarator = text(inner);
      out.kind = CallableFactKind::InherentMethod;
      break;
    case Kind::DestructorName: {
      std::string_view bare = text(inner);
      while (bare.starts_with('~')) bare.remove_prefix(1);
      out.name = "~";
      out.name.append(bare);
      out.declarator = out.name;
      out.kind = CallableFactKind::Destructor;
      break;
    }
    case Kind::QualifiedIdentifier:
      return cpp_qualified_declarator_name(inner);
    default:
      break;
  }
  return out;
}

// The name of a conversion operator as written from `from` on, without its
// parameter list: "operator int", "A::operator bool".
std::string CppWalker::operator_cast_name(TSNode from, TSNode cast) {
  std::string_view whole = text(from);
  TSNode parameters = field(cast, g_.declarator);
  if (!ts_node_is_null(parameters) && ts_node_start_byte(parameters) >= ts_node_start_byte(from))
    whole = whole.substr(0, std::min<size_t>(whole.size(), ts_node_start_byte(parameters) - ts_node_start_byte(from)));
  return collapse_white_space(whole);
}

NameAndKind CppWalker::cpp_qualified_declarator_name(TSNode q) {
  NameAndKind out;
  TSNode n = q;
  for (TSNode next; kind_of(n) == Kind::QualifiedIdentifier && !ts_node_is_null(next = field(n, g_.name));)
    n = next;
  if (kind_of(n) == Kind::OperatorCast) {
    out.name = operator_cast_name(n, n);
    out.declarator = operator_cast_name(q, n);
    out.kind = out.name.empty() ? CallableFactKind::FreeFunction : CallableFactKind::InherentMethod;
    if (out.name.empty()) out.declarator.clear();
    return out;
  }
  bool destructor = kind_of(n) == Kind::DestructorName;
  std::string_view written = text(n);
  if (destructor && !written.starts_with('~')) out.name = "~";
  out.name.append(written);
  if (written.empty()) {
    out.name.clear();
    return out;
  }
  out.declarator = text(q);
  if (destructor || out.name.starts_with('~')) {
    out.kind = CallableFactKind::Destructor;
    return out;
  }
  TSNode m = q;
  for (TSNode next; kind_of(next = field(m, g_.name)) == Kind::QualifiedIdentifier;) m = next;
  std::string_view owner = after_last_scope(text(field(m, g_.scope)));
  out.kind = !owner.empty() && owner == out.name ? CallableFactKind::Constructor : CallableFactKind::InherentMethod;
  return out;
}

void CppWalker::push_cpp_callable(TSNode node, TSNode declarator, TSNode fd, const NameAndKind& nk,
                                  bool is_definition) {
  if (nk.name.empty()) return;
  std::string qualified;
  if (scope_.empty()) {
    qualified.assign(nk.declarator);
  } else {
    std::string scope = scope_.path();
    std::string_view d = nk.declarator;
    bool already = d.find("::") != std::string_view::npos &&
                   (d == scope || (d.starts_with(scope) && d.substr(scope.size()).starts_with("::")));
    if (already) {
      qualified.assign(d);
    } else {
      qualified = std::move(scope);
      qualified += "::";
      qualified.append(d);
    }
  }

  std::string_view whole = text(node);
  std::string_view header = whole.substr(0, std::min(whole.find_first_of(";{"), whole.size()));
  std::vector<std::string> attributes;
  for (std::string_view word : kCudaQualifiers)
    if (has_word(header, word)) attributes.emplace_back(word);
  // `virtual` is an anonymous token of the grammar; its text stands in when
  // error recovery has left the token elsewhere.
  if (has_child_of_kind(node, Kind::VirtualToken) || has_child_of_kind(node, Kind::PureVirtualClause) ||
      trim_unicode_start(whole).starts_with("virtual "))
    attributes.emplace_back(kVirtualAttribute);

  CallableFact& fact = push_callable(facts_, node, nk.name, std::move(qualified), whole);
  fact.attributes = std::move(attributes);
  if (!bases_.empty()) fact.owner_bases = bases_.back();
  fact.is_declaration = !is_definition;
  fact.vis = Visibility::Unknown;
  fact.kind = nk.kind;
  read_signature(node, declarator, fd, nk, fact);
}

// The template head's parameters when the node entered at `index` is what
// a template declares; a null node otherwise.
TSNode CppWalker::template_parameters_of(size_t index) {
  if (index == 0 || kind_of(walk_[index - 1].node) != Kind::TemplateDeclaration) return TSNode{};
  return field(walk_[index - 1].node, g_.parameters);
}

// What the declaration says of how its callable is called: the parameters
// of its function declarator (the one in the operator of a conversion), its
// template's type parameters and its class template's, the return type as
// written before the declarator or after its arrow, and what it is written
// in. A declarator qualified by a scope (`void util::run()`) is defined
// outside that scope's body; the file decides below, once walked, whether
// it declares that scope as a namespace or a class.
void CppWalker::read_signature(TSNode node, TSNode declarator, TSNode fd, const NameAndKind& nk, CallableFact& fact) {
  CallableSignature& sig = fact.signature;
  TSNode list{};
  if (kind_of(fd) == Kind::FunctionDeclarator) {
    list = field(fd, g_.parameters);
  } else if (!ts_node_is_null(fd)) {
    // A conversion operator: its abstract function declarator holds the list.
    TSNode cast = fd;
    for (TSNode next; kind_of(cast) == Kind::QualifiedIdentifier && !ts_node_is_null(next = field(cast, g_.name));)
      cast = next;
    if (kind_of(cast) == Kind::OperatorCast) list = field(field(cast, g_.declarator), g_.parameters);
  }
  signatures_.read_parameters(text_, list, sig);

  const TSNode own_template = template_parameters_of(index_);
  const bool qualified = nk.declarator.find("::") != std::string::npos;
  // The head of an out-of-line member of a class template declares the
  // class's parameters (`template <class T> void Box<T>::f()`).
  const bool head_of_owner = qualified && nk.declarator.find('<') != std::string::npos;
  signatures_.read_type_parameters(text_, own_template, sig, head_of_owner);
  if (!class_templates_.empty()) signatures_.read_type_parameters(text_, class_templates_.back(), sig, true);

  sig.return_type = return_type(node, declarator, fd);
  if (kind_of(fd) == Kind::FunctionDeclarator) {
    lister_.children(fd, true, inner_);
    for (TSNode child : inner_)
      if (kind_of(child) == Kind::TrailingReturnType) {
        const TSNode described = ts_node_named_child_count(child) > 0 ? ts_node_named_child(child, 0) : TSNode{};
        if (!ts_node_is_null(described)) sig.return_type = collapse_white_space(text(described));
      }
  }

  sig.owner_kind = owners_.empty() ? OwnerKind::None : owners_.back();
  // A declarator that names a scope of its own (`void util::run()`) is
  // written outside that scope, unless the scope is the one it stands in.
  std::string_view d = nk.declarator;
  while (d.starts_with("::")) d.remove_prefix(2);
  if (!qualified) return;
  const size_t cut = d.rfind("::", d.size() - std::min(d.size(), nk.name.size()));
  if (cut == std::string_view::npos || cut == 0) return;
  const std::string scope = scope_.path();
  if (d.substr(0, cut) == scope) return;
  sig.defined_outside_owner = true;
  sig.owner_kind = OwnerKind::Unknown;
  outside_owner_.push_back({facts_.callables.size() - 1, scope, without_template_arguments(d.substr(0, cut))});
}

// The return type as the declaration writes it: the type, the qualifiers
// written before it, and the pointers and references of the declarators
// around the function's (`const char *` of `const char *name(void)`); the
// type after the arrow where one is written. Another declarator of the same
// declaration, and a macro between the type and the name, are none of it.
std::string CppWalker::return_type(TSNode node, TSNode declarator, TSNode fd) {
  if (kind_of(fd) == Kind::FunctionDeclarator) {
    lister_.children(fd, true, inner_);
    for (TSNode child : inner_)
      if (kind_of(child) == Kind::TrailingReturnType && ts_node_named_child_count(child) > 0)
        return collapse_white_space(text(ts_node_named_child(child, 0)));
  }
  TSNode type = field(node, g_.type);
  if (ts_node_is_null(type)) return {};
  std::string out;
  lister_.children(node, true, inner_);
  for (TSNode child : inner_) {
    if (ts_node_start_byte(child) >= ts_node_start_byte(type)) break;
    if (kind_of(child) != Kind::TypeQualifier) continue;
    out.append(text(child));
    out += ' ';
  }
  out.append(text(type));
  std::string marks;
  // Each step moves to a child, so the loop ends within the tree's depth.
  for (TSNode d = declarator; !ts_node_is_null(d) && !ts_node_eq(d, fd);) {
    const Kind k = kind_of(d);
    if (k == Kind::PointerDeclarator) {
      marks += '*';
    } else if (k == Kind::ReferenceDeclarator) {
      if (ts_node_child_count(d) > 0) marks.append(text(ts_node_child(d, 0)));
    } else if (k != Kind::AttributedDeclarator && k != Kind::ParenthesizedDeclarator) {
      break;
    }
    TSNode next = field(d, g_.declarator);
    if (ts_node_is_null(next))
      for (uint32_t i = 0, n = ts_node_named_child_count(d); i < n; ++i) {
        const Kind c = kind_of(ts_node_named_child(d, i));
        if (c == Kind::PointerDeclarator || c == Kind::ReferenceDeclarator || c == Kind::FunctionDeclarator ||
            c == Kind::AttributedDeclarator || c == Kind::ParenthesizedDeclarator) {
          next = ts_node_named_child(d, i);
          break;
        }
      }
    d = next;
  }
  if (!marks.empty()) out += ' ' + marks;
  return collapse_white_space(out);
}

// The owners of the callables defined outside them: a namespace or a class
// where the file declares one by that path, looked up from the scope the
// definition is written in outwards, as the compiler looks a qualifier up;
// unknown where the file declares neither (its header does).
void CppWalker::settle_outside_owners() {
  if (outside_owner_.empty()) return;
  for (std::vector<std::string>* list : {&declared_.namespaces, &declared_.classes}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  std::string path;
  for (const OutsideOwner& o : outside_owner_) {
    std::string_view scope = o.scope;
    for (;;) {
      path.assign(without_template_arguments(scope));
      if (!path.empty()) path += "::";
      path += o.owner;
      const bool ns = declared_.holds(declared_.namespaces, path), cls = declared_.holds(declared_.classes, path);
      if (ns != cls) {
        facts_.callables[o.callable].signature.owner_kind = ns ? OwnerKind::Namespace : OwnerKind::Class;
        break;
      }
      if (ns || scope.empty()) break;
      const size_t up = scope.rfind("::");
      scope = up == std::string_view::npos ? std::string_view{} : scope.substr(0, up);
    }
  }
}

void CppWalker::on_function_definition(TSNode node) {
  TSNode declarator = field(node, g_.declarator);
  if (ts_node_is_null(declarator)) return;
  std::optional<TSNode> fd = find_function_declarator(declarator);
  if (!fd) return;
  NameAndKind nk = cpp_declarator_name(*fd);
  bool is_definition = !ts_node_is_null(field(node, g_.body)) ||
                       has_child_of_kind(node, Kind::DefaultMethodClause) ||
                       has_child_of_kind(node, Kind::DeleteMethodClause);
  push_cpp_callable(node, declarator, *fd, nk, is_definition);
}

std::optional<std::string_view> CppWalker::declarator_variable_name(TSNode node, uint32_t* pointers) {
  for (TSNode n = node;;) {
    if (pointers && (kind_of(n) == Kind::PointerDeclarator || kind_of(n) == Kind::ArrayDeclarator)) ++*pointers;
    switch (kind_of(n)) {
      case Kind::Identifier:
      case Kind::FieldIdentifier: {
        std::string_view name = trim_unicode(text(n));
        if (name.empty()) return std::nullopt;
        return name;
      }
      case Kind::InitDeclarator:
      case Kind::ArrayDeclarator:
      case Kind::PointerDeclarator:
      case Kind::ReferenceDeclarator:
      case Kind::AttributedDeclarator:
      case Kind::ParenthesizedDeclarator: {
        TSNode next = field(n, g_.declarator);
        if (ts_node_is_null(next)) {
          lister_.children(n, false, inner_);
          for (TSNode child : inner_) {
            switch (kind_of(child)) {
              case Kind::Identifier:
              case Kind::InitDeclarator:
              case Kind::FieldIdentifier:
              case Kind::ArrayDeclarator:
              case Kind::PointerDeclarator:
              case Kind::FunctionDeclarator:
              case Kind::ReferenceDeclarator:
              case Kind::QualifiedIdentifier:
              case Kind::AttributedDeclarator:
              case Kind::ParenthesizedDeclarator:
                next = child;
                break;
              default:
                continue;
            }
            break;
          }
        }
        if (ts_node_is_null(next)) return std::nullopt;
        n = next;
        break;
      }
      default:
        return std::nullopt;
    }
  }
}

// The variable a member-pointer initialiser belongs to. The grammar writes
// the declarator of a pointer to member as a qualified name around a
// pointer declarator ("double (Shape::*measure)() const", "int Shape::*pm",
// "(Shape::*table[])()"), often inside a function declarator; those are
// followed here, and only here, so that prototypes still bind nothing.
std::optional<std::string_view> CppWalker::member_pointer_variable_name(TSNode node) {
  bool member_declarator = false;
  for (TSNode n = node;;) {
    Kind k = kind_of(n);
    switch (k) {
      case Kind::TypeIdentifier:
        if (!member_declarator) return std::nullopt;
        [[fallthrough]];
      case Kind::Identifier:
      case Kind::FieldIdentifier: {
        std::string_view name = trim_unicode(text(n));
        if (name.empty()) return std::nullopt;
        return name;
      }
      case Kind::QualifiedIdentifier: {
        TSNode name = field(n, g_.name);
        if (kind_of(name) != Kind::PointerTypeDeclarator) return std::nullopt;
        member_declarator = true;
        n = name;
        break;
      }
      case Kind::FunctionDeclarator:
      case Kind::PointerTypeDeclarator: {
        TSNode next = field(n, g_.declarator);
        if (ts_node_is_null(next)) return std::nullopt;
        n = next;
        break;
      }
      default: {
        std::optional<std::string_view> plain = declarator_variable_name(n);
        if (plain || (k != Kind::InitDeclarator && k != Kind::ArrayDeclarator && k != Kind::PointerDeclarator &&
                      k != Kind::ReferenceDeclarator && k != Kind::AttributedDeclarator &&
                      k != Kind::ParenthesizedDeclarator))
          return plain;
        TSNode next = field(n, g_.declarator);
        if (ts_node_is_null(next)) {
          lister_.children(n, false, inner_);
          for (TSNode child : inner_) {
            Kind ck = kind_of(child);
            if (ck == Kind::FunctionDeclarator || ck == Kind::QualifiedIdentifier ||
                ck == Kind::ParenthesizedDeclarator || ck == Kind::ArrayDeclarator) {
              next = child;
              break;
            }
          }
        }
        if (ts_node_is_null(next)) return std::nullopt;
        n = next;
        break;
      }
    }
  }
}

void CppWalker::on_declaration(TSNode node, bool field_declaration) {
  TSNode type = field(node, g_.type);
  if (field_declaration) {
    // A number or character has no members a call could reach.
    if (!classes_.empty() && !ts_node_is_null(type) && kind_of(type) != Kind::PrimitiveType &&
        kind_of(type) != Kind::SizedTypeSpecifier)
      on_field_types(node, text(type));
  } else if (!ts_node_is_null(type) && kind_of(type) != Kind::PrimitiveType &&
             kind_of(type) != Kind::SizedTypeSpecifier) {
    std::optional<std::string> cls;
    const std::string written = variable_type_text(type, cls);
    if (!written.empty()) {
      const bool as_written = cls != written;
      declarator_children(node, nodes_);
      for (TSNode child : nodes_) {
        uint32_t pointers = 0;
        std::optional<std::string_view> name = declarator_variable_name(child, &pointers);
        if (!name) continue;
        TypeBinding& binding = facts_.type_bindings.emplace_back();
        binding.name.assign(*name);
        binding.type_text = written;
        if (as_written) binding.type_text.append(pointers, '*');
        binding.byte = ts_node_start_byte(node);
      }
    }
  }

  // At most one prototype: the first declarator that is a function's.
  lister_.children(node, false, nodes_);
  for (TSNode child : nodes_) {
    std::optional<TSNode> fd = find_function_declarator(child);
    if (!fd) continue;
    // A struct defined in place ("struct S { ... } f();") declares no
    // function of its own worth a callable.
    if (!braces_.any_in(ts_node_start_byte(node), ts_node_start_byte(*fd)))
      push_cpp_callable(node, child, *fd, cpp_declarator_name(*fd), false);
    break;
  }
}

// A data member's types. Under the class's name, the type calls on the
// member are read by (variable_type_text: `Job`, `std::vector<Job*>`,
// `std::unique_ptr<Job>`, `xml_node`). Under the class's full name, written
// from the global scope (`::geo::Writer`), the type as written when that
// says more than the class it names (`std::vector<Job>`, `ext::Lock`,
// `std::string`), so that a call on the member is not read as a call on an
// object of a class the type merely holds. Readers that look fields up by a
// class's bare name, where two classes of one name meet, never see it.
void CppWalker::on_field_types(TSNode node, std::string_view written) {
  std::optional<std::string> cls;
  const std::string own = variable_type_text(field(node, g_.type), cls);
  const bool as_written = !own.empty() && cls != own;
  std::string declared = declared_type_text(written);
  if (cls && declared == *cls) declared.clear();
  if (own.empty() && declared.empty()) return;
  const std::string full = declared.empty() ? std::string() : "::" + scope_.path();
  declarator_children(node, nodes_);
  for (TSNode child : nodes_) {
    uint32_t pointers = 0;
    std::optional<std::string_view> name = declarator_variable_name(child, &pointers);
    if (!name) continue;
    if (!own.empty()) {
      std::string type = own;
      if (as_written) type.append(pointers, '*');
      facts_.field_types.push_back({classes_.back(), std::string(*name), std::move(type)});
    }
    if (!declared.empty()) facts_.field_types.push_back({full, std::string(*name), declared});
  }
}

// The type a variable's member calls are read by (see member_call_class):
// the class the type names, as normalize_cpp_type gives it (`cls`, with a
// namesake of the class around in another namespace kept apart); for an
// instance of a template the type as written, since a call with `.` reaches
// the template and one with `->` its argument, to which the caller adds the
// declarator's pointers; for a type that names no class (a library's, a
// typedef written in lower case) the type as written too, which no class of
// the run bears but which says the variable is declared: its name then
// guesses at no class. Empty for a deduced type and one written with a body.
std::string CppWalker::variable_type_text(TSNode type, std::optional<std::string>& cls) {
  const std::string_view written = text(type);
  if (deduced_type(written)) return {};
  cls = normalize_cpp_type(written);
  if (cls && !classes_.empty()) *cls = namespaced_namesake(written, std::move(*cls));
  if (cls && !names_template_instance(written)) return *cls;
  return written_type_text(written);
}

// --- Calls ---

TSNode CppWalker::unwrap_parenthesized(TSNode node) {
  TSNode n = node;
  for (int i = 0; i < kMaxParenthesized && kind_of(n) == Kind::ParenthesizedExpression; ++i) {
    if (ts_node_named_child_count(n) == 0) break;
    n = ts_node_named_child(n, 0);
  }
  return n;
}

// The variable a pointer-to-member call goes through: a name, or the array
// a subscript indexes (ptrs[i]->*handler names ptrs). Each step moves to a
// child, so the loop ends within the tree's depth.
std::optional<std::string_view> CppWalker::member_pointer_operand_name(TSNode node) {
  for (TSNode n = node;;) {
    n = unwrap_parenthesized(n);
    switch (kind_of(n)) {
      case Kind::SubscriptExpression: {
        TSNode next = field(n, g_.argument);
        if (ts_node_is_null(next)) {
          if (ts_node_named_child_count(n) == 0) return std::nullopt;
          next = ts_node_named_child(n, 0);
        }
        n = next;
        break;
      }
      // The grammar reads the operand of ".*" as a member name.
      case Kind::Identifier:
      case Kind::FieldIdentifier: {
        std::string_view name = trim_unicode(text(n));
        if (name.empty()) return std::nullopt;
        return name;
      }
      default:
        return std::nullopt;
    }
  }
}

// The scan for a pointer-to-member operator inside the call's own callee.
// Argument lists and nested calls are passed over: each is scanned as a
// call of its own, and a chain such as (obj.*pm)().next() holds one
// pointer-to-member call, not one per link (the links keep their own call
// sites). So every node is scanned once, however long the chain. The scan
// starts only when the call's text holds such an operator at all.
bool CppWalker::member_pointer_call(TSNode call) {
  uint32_t start = ts_node_start_byte(call), end = ts_node_end_byte(call);
  if (!member_pointers_.any_in(start, end)) return false;
  stack_.clear();
  stack_.push_back(call);
  bool operator_seen = false;
  while (!stack_.empty()) {
    TSNode n = stack_.back();
    stack_.pop_back();
    Kind k = kind_of(n);
    if (k == Kind::ArgumentList) continue;
    if (k == Kind::ArrowStar || k == Kind::DotStar) {
      operator_seen = true;
      continue;
    }
    if (operator_seen) {
      if (std::optional<std::string_view> name = member_pointer_operand_name(n)) {
        push_call(facts_, kMemberPointerCall, *name, call);
        return true;
      }
    }
    if (k == Kind::Call && !ts_node_eq(n, call)) continue;
    lister_.children(n, false, inner_);
    for (auto it = inner_.rbegin(); it != inner_.rend(); ++it) stack_.push_back(*it);
  }
  return false;
}

void CppWalker::on_call(TSNode call) {
  TSNode function = field(call, g_.function);
  if (!member_pointer_call(call) && !ts_node_is_null(function)) {
    TSNode g = unwrap_parenthesized(function);
    std::string_view name, receiver;
    MemberAccess access = MemberAccess::None;
    switch (kind_of(g)) {
      case Kind::Identifier:
        name = text(g);
        break;
      case Kind::FieldExpression: {
        std::string_view member = text(field(g, g_.field));
        size_t at = member.rfind("::");
        if (at != std::string_view::npos) {
          receiver = member.substr(0, at);
          name = member.substr(at + 2);
        } else {
          receiver = text(field(g, g_.argument));
          name = member;
          access = text(field(g, g_.op)) == "->" ? MemberAccess::Arrow : MemberAccess::Dot;
        }
        break;
      }
      case Kind::QualifiedIdentifier: {
        std::string_view whole = text(g);
        size_t at = whole.rfind("::");
        if (at == std::string_view::npos) {
          name = whole;
        } else {
          receiver = whole.substr(0, at);
          name = whole.substr(at + 2);
        }
        break;
      }
      default:
        break;
    }
    if (!name.empty()) {
      CallSite& site = push_call(facts_, name, receiver, call);
      site.arity = argument_count(call);
      site.access = access;
    }
  }
  if (ts_node_is_null(function)) return;
  std::string_view callee = text(function);
  // The capture answers nothing for a name that is no registrar; the cache
  // spares it the test on the same few names.
  if (!registrars_.test(ctx_, callee_short_name(callee))) return;
  std::vector<CallSite> captured = capture_registration(ctx_, call, source_, callee);
  facts_.calls.insert(facts_.calls.end(), std::make_move_iterator(captured.begin()),
                      std::make_move_iterator(captured.end()));
}

// How many arguments a call passes: what overloads of the callee it fits.
std::optional<uint32_t> CppWalker::argument_count(TSNode call) {
  TSNode arguments = field(call, g_.arguments);
  if (kind_of(arguments) != Kind::ArgumentList) return std::nullopt;
  uint32_t count = 0;
  const uint32_t named = ts_node_named_child_count(arguments);
  for (uint32_t i = 0; i < named; ++i)
    if (kind_of(ts_node_named_child(arguments, i)) != Kind::Comment) ++count;
  return count;
}

void CppWalker::on_new(TSNode node) {
  TSNode type = field(node, g_.type);
  if (ts_node_is_null(type)) return;
  if (std::optional<std::string> t = normalize_cpp_type(text(type))) push_call(facts_, *t, {}, node);
}

// `&Class::member`, kept with the variable whose initialiser holds it. The
// variable's declaration is looked for among the walk's own path, at most
// 16 levels up and never above the root.
void CppWalker::on_pointer_expression(size_t index) {
  TSNode node = walk_[index].node;
  TSNode op = field(node, g_.op), argument = field(node, g_.argument);
  if (kind_of(op) != Kind::Ampersand || ts_node_is_null(argument)) return;
  std::string_view target = trim_unicode(text(argument));
  size_t at = target.rfind("::");
  if (at == std::string_view::npos) return;
  std::string_view owner = trim_unicode(after_last_scope(target.substr(0, at)));
  std::string_view member = trim_unicode(target.substr(at + 2));
  if (owner.empty() || member.empty()) return;
  if (!is_ascii_letter(owner.front()) && owner.front() != '_') return;
  if (!is_ascii_letter(member.front()) && member.front() != '_' && member.front() != '~') return;

  std::optional<std::string_view> variable;
  for (size_t up = 1; up <= kMaxMemberPointerClimb && up <= index && !variable; ++up) {
    TSNode ancestor = walk_[index - up].node;
    Kind k = kind_of(ancestor);
    if (k != Kind::Declaration && k != Kind::InitDeclarator && k != Kind::FieldDeclaration) continue;
    declarator_children(ancestor, nodes_);
    for (TSNode child : nodes_) {
      if ((variable = member_pointer_variable_name(child))) break;
    }
  }
  if (!variable) return;
  MemberPointer& record = facts_.member_pointers.emplace_back();
  record.variable.assign(*variable);
  record.owner.assign(owner);
  record.member.assign(member);
}

// --- Preprocessor ---

// An object-like macro whose value starts with a name aliases that name;
// says whether the walk goes on below the macro.
bool CppWalker::on_object_macro(TSNode node) {
  std::string_view name = trim_unicode(text(field(node, g_.name)));
  if (name.empty()) return false;
  TSNode value = field(node, g_.value);
  if (ts_node_is_null(value)) return false;
  std::string expansion = collapse_white_space(text(value));
  if (expansion.size() >= 2 && expansion.front() == '(' && expansion.back() == ')') {
    int depth = 0;
    size_t close = std::string::npos;
    for (size_t i = 0; i < expansion.size(); ++i) {
      if (expansion[i] == '(') ++depth;
      else if (expansion[i] == ')' && --depth == 0) {
        close = i;
        break;
      }
    }
    if (close == expansion.size() - 1)
      expansion = std::string(trim_unicode(std::string_view(expansion).substr(1, close - 1)));
  }
  if (expansion.empty()) return false;
  char first = expansion.front();
  if (!is_ascii_letter(first) && first != '_') return true;
  MacroAlias& alias = facts_.macro_aliases.emplace_back();
  alias.name.assign(name);
  alias.expansion = std::move(expansion);
  return false;
}

void CppWalker::on_function_macro(TSNode node) {
  std::string_view name = text(field(node, g_.name));
  if (name.empty()) return;
  CallableFact& fact = push_callable(facts_, node, name, scope_.qualify(name), text(node));
  fact.attributes.emplace_back(kMacroAttribute);
  fact.is_declaration = true;
  fact.vis = Visibility::Unknown;
  fact.kind = CallableFactKind::FreeFunction;
  signatures_.read_parameters(text_, field(node, g_.parameters), fact.signature);
  fact.signature.owner_kind = owners_.empty() ? OwnerKind::None : owners_.back();
}

void CppWalker::on_include(TSNode node) {
  TSNode path = field(node, g_.path);
  std::string_view target = text(path);
  ImportKind kind;
  switch (kind_of(path)) {
    case Kind::StringLiteral:
    case Kind::StringContent:
      while (target.starts_with('"')) target.remove_prefix(1);
      while (target.ends_with('"')) target.remove_suffix(1);
      kind = ImportKind::Include;
      break;
    case Kind::SystemLibString:
      while (target.starts_with('<') || target.starts_with('>')) target.remove_prefix(1);
      while (target.ends_with('<') || target.ends_with('>')) target.remove_suffix(1);
      kind = ImportKind::SystemInclude;
      break;
    default:
      return;
  }
  if (target.empty()) return;
  ImportRecord& record = facts_.imports.emplace_back();
  record.kind = kind;
  record.target.assign(target);
  record.line = node_line(node);
  record.byte = ts_node_start_byte(node);
}

void CppWalker::add_type_alias(std::string_view alias, std::string_view target) {
  std::string collapsed = collapse_white_space(target);
  if (alias.empty() || collapsed.empty() || alias == collapsed) return;
  TypeAlias& record = facts_.type_aliases.emplace_back();
  record.alias.assign(alias);
  record.target = std::move(collapsed);
}

}  // namespace

namespace {

// How many times a file is read again for class heads its last reading
// showed misread (a head inside a class body read as statements shows
// only once that body reads as a class).
constexpr int kMaxRereads = 3;

}  // namespace

void cpp_walk(const WalkerInput& input, TSNode root, FileFacts& facts) {
  const FileFacts before = facts;
  std::vector<std::pair<uint32_t, uint32_t>> heads;
  {
    CppWalker walker(input, root, facts);
    walker.walk(root);
    heads = walker.misread_heads();
  }
  if (heads.empty()) return;
  // Read again with the macros of the misread heads blanked out. A reading
  // the parser gives up on keeps the facts of the last one: they are what
  // the grammar made of the file.
  std::string corrected(input.source);
  std::vector<std::pair<uint32_t, uint32_t>> blanked;
  WalkerInput again = input;
  for (int round = 0; round < kMaxRereads && !heads.empty(); ++round) {
    blanked.insert(blanked.end(), heads.begin(), heads.end());
    std::optional<ParsedSource> parsed = parse_blanked(root, input.language, corrected, heads);
    if (!parsed) return;
    again.source = corrected;
    FileFacts reread = before;
    CppWalker walker(again, ts_tree_root_node(parsed->tree.get()), reread);
    walker.walk(ts_tree_root_node(parsed->tree.get()));
    facts = std::move(reread);
    heads.clear();
    for (const auto& head : walker.misread_heads())
      if (std::find(blanked.begin(), blanked.end(), head) == blanked.end()) heads.push_back(head);
  }
}

namespace {

constexpr std::string_view kExtensions[] = {".cc", ".cpp", ".cxx", ".C", ".hpp", ".hh", ".hxx"};
constexpr std::string_view kTestLowerSuffixes[] = {"_test.c", "_test.cc", "_test.cpp"};

// The flow rules of the unreachable-region pass over cpp trees: C's kinds,
// with a throw among the terminators.
constexpr std::string_view kFlowTerminators[] = {
    "return_statement", "break_statement", "continue_statement", "goto_statement", "throw_statement"};

const FlowRules& cpp_flow_rules() {
  static BuiltOnce<const FlowRules> rules;
  return rules.get([] {
    FlowRules own = c_flow_rules();
    own.terminators = kFlowTerminators;
    return own;
  });
}

// The node kinds the kit's shared passes read in cpp trees.
constexpr PassKind kPassKinds[] = {
    // Also a name in registration arguments, as it has been.
    {"attribute", kAttributeRole | kNameRole},
    {"base_class_clause", kBaseClauseRole},
    // Also among the base clauses, as it has been; a class has none as a child.
    {"argument_list", kBaseClauseRole | kArgumentsRole},
    {"call_expression", kCallRole | kNestedCallRole},
    // Counted among the calls as they have been; neither holds a call.
    {"ms_call_modifier", kCallRole},
    {"preproc_call", kCallRole},
    {"parenthesized_expression", kArgumentsRole | kValueContainerRole},
    {"lambda_expression", kClosureRole},
    {"function_definition", kDefinitionRole},
    {"string_literal", kStringRole},
    {"raw_string_literal", kStringRole},
    {"char_literal", kStringRole},
    {"string_content", kStringRole},
    {"conditional_expression", kConditionalRole},
    {"identifier", kNameRole},
    {"field_expression", kNameRole},
    {"qualified_identifier", kNameRole},
};

}  // namespace

// What the dead-code analysis takes for granted in this language.
constexpr std::string_view kDeadCodeEntryNames[] = {"_start", "WinMain", "DllMain"};

extern const LanguageSpec cpp_language;
constinit const LanguageSpec cpp_language{
    .debug_name = "CppPlugin",
    .id = "cpp",
    .grammar_id = "cpp",
    .extensions = kExtensions,
    .capabilities = {.has_attributes = true, .has_unreachable_pass = true, .has_dispatch_model = true},
    .pairs_declarations = true,
    .definition_reach = c_family_definition_reach,
    .argument_range = c_family_argument_range,
    .records_signatures = true,
    .walker = cpp_walk,
    .walker_gets_context = true,
    .flow_rules = cpp_flow_rules,
    .pass_kinds = kPassKinds,
    .test_files = {.lower_suffixes = kTestLowerSuffixes, .lower_prefix = "test_", .unittest_marker = true},
    .intra_file = {.bare_call_scope = BareCallScope::EnclosingOwner, .overloads = true},
    .stdlib_names = stdlib_lists::cpp,
    .include_style = IncludeStyle::Headers,
    .types = {.macro_receivers = true,
              .declarator_types = true,
              .overloaded_methods = true,
              .virtual_overrides = true,
              .class_scope_lookup = true},
    .type_counters = VUX_TYPE_COUNTERS("cpp"),
    .family = LanguageFamily::C,
    .binding_family = "c-abi",
    .deadcode = {.entry_names = kDeadCodeEntryNames, .methods_dispatch_through_bases = true},
};

}  // namespace vux
