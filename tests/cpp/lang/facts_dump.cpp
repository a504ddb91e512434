/*
 * Renders a FileFacts as text, one formatted line per record, so that two extractions can be
 * compared as strings. dump_facts drives the work: it writes a header line, then hands each list
 * to the list template together with a small formatter for that record type. The formatters send
 * free text through quote_text, which asks utf8_sequence_length whether a high byte starts a
 * sequence that may be copied as it is. Nothing is sorted or merged, and the functions share no
 * state, so the text depends on the facts alone.
 */
#include "facts_dump.h"

#include <fmt/format.h>

#include <vector>

#include "core/graph.h"

namespace vux::testing {
namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when the bytes there are
// not one (overlong forms, surrogates and code points past U+10FFFF count
// as invalid, as in the decoder the walkers use).
size_t utf8_sequence_length(std::string_view s, size_t i) {
  // The cast matters where char is signed: a high byte would come out negative and match none of
  // the lead-byte ranges below.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  size_t n;
  char32_t cp;
  // The range starts at 0xc2 because 0xc0 and 0xc1 could only lead two-byte forms of ASCII
  // characters, which are overlong.
  if (b >= 0xc2 && b <= 0xdf) {
    n = 2;
    cp = b & 0x1f;
  } else if (b >= 0xe0 && b <= 0xef) {
    n = 3;
    cp = b & 0x0f;
  } else if (b >= 0xf0 && b <= 0xf4) {
    n = 4;
    cp = b & 0x07;
  } else {
    // Continuation bytes, 0xf5 and above, and also plain ASCII end here. quote_text asks only
    // about bytes from 0x80 up, so it never takes an ASCII character for an invalid one.
    return 0;
  }
  // A sequence cut off by the end of the text is rejected before the loop reads its later bytes,
  // which would lie outside the view.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    // Each continuation byte adds six bits. For e2 82 ac, cp goes from 0x02 to 0x82 and then to
    // 0x20ac.
    cp = (cp << 6) | (byte(i + k) & 0x3f);
  }
  // The lead byte alone does not rule these out: e0 80 80 decodes to 0, which is overlong for
  // three bytes, ed a0 80 to the surrogate 0xd800, and f4 90 80 80 to 0x110000, past the last code
  // point.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
      (cp >= 0xd800 && cp <= 0xdfff))
    return 0;
  return n;
}

// Quoting each element keeps its commas apart from the separators: one element a,b prints as
// ["a,b"], two elements as ["a","b"]. An empty list prints as [].
std::string texts(const std::vector<std::string>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + quote_text(list[i]);
  return out + "]";
}

// An absent role prints the bare word none, so the key is never left without a value.
std::string test_role_text(std::optional<TestRole> role) {
  return role ? std::string(to_text(*role)) : "none";
}

// Call sites and the two kinds of reference share one record; the marker
// receivers become the record's word so that no control byte reaches the
// dump, while any other receiver prints as it is.
std::string call_site(const CallSite& c) {
  std::string word = c.is_value_ref() ? "ref" : c.is_string_ref() ? "str" : "call";
  std::string receiver = word == "call" ? fmt::format(" receiver={}", quote_text(c.receiver)) : "";
  // A block after the parentheses is printed as part of the count, where it is one.
  std::string arity = c.arity ? fmt::format("{}{}", *c.arity, c.trailing_block ? "+block" : "") : "none";
  // Only C++ tells how a member is reached: the mark is printed where it is set.
  // Only Rust marks a receiver that is a type parameter: printed where set.
  return fmt::format("{} name={}{} registrar={} key={} keywords={} arity={} line={} byte={} macro={}{}{}", word,
                     quote_text(c.name), receiver, quote_text(c.registrar), quote_text(c.key),
                     texts(c.keyword_arguments), arity, c.site_line, c.site_byte, c.is_macro,
                     c.access == MemberAccess::Dot     ? " access=dot"
                     : c.access == MemberAccess::Arrow ? " access=arrow"
                                                       : "",
                     c.type_parameter_receiver ? " type-parameter" : "");
}

// The newline is added here, so a formatter must return its line without one. Line breaks inside a
// text cannot split a record, as long as the formatter passes that text through quote_text.
template <typename T, typename F>
void list(std::string& out, const std::vector<T>& records, F&& line) {
  for (const T& r : records) {
    out += line(r);
    out += '\n';
  }
}

}  // namespace

// The backslash is escaped as well as the quote, which keeps the form unambiguous: a real newline
// prints as \n, while a backslash followed by the letter n prints as \\n.
std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b < 0x20 || b == 0x7f) {
      out += fmt::format("\\x{:02x}", b);
    } else if (b >= 0x80) {
      size_t n = utf8_sequence_length(text, i);
      if (n == 0) {
        // Only this one byte is consumed, and the scan resumes at the next. A lead byte e2
        // followed by the letter A prints as \xe2A, so the valid character after it is kept.
        out += fmt::format("\\x{:02x}", b);
      } else {
        out.append(text.substr(i, n));
        i += n;
        // The index already stands past the whole sequence; falling through to the increment below
        // would drop the byte after it.
        continue;
      }
    } else {
      out += static_cast<char>(b);
    }
    ++i;
  }
  return out + "\"";
}

// The structured signature, after the callable's other fields; nothing
// for a walker that records none.
std::string signature_text(const CallableSignature& s) {
  // One field that differs from a default-built signature is enough to print the rest, starting
  // with the owner kind.
  if (s == CallableSignature{}) return {};
  std::string out = fmt::format(" owner={}", owner_kind_name(s.owner_kind));
  if (s.defined_outside_owner) out += " outside_owner";
  // The flag separates two cases that both have an empty vector: params=[] says that the
  // parameters were read and there are none, while no params key says that they were not read.
  if (s.parameters_read) {
    out += " params=[";
    for (size_t i = 0; i < s.parameters.size(); ++i) {
      const ParameterFact& p = s.parameters[i];
      if (i) out += ", ";
      out += fmt::format("{} {} {}{}", parameter_kind_name(p.kind), quote_text(p.name), quote_text(p.type_text),
                         p.has_default ? " default" : "");
      // List 0 goes unmarked, so only parameters with another list number carry the extra key.
      if (p.list != 0) out += fmt::format(" list={}", p.list);
    }
    out += "]";
  }
  // There is no flag for type parameters, so an empty list simply prints no key.
  if (!s.type_parameters.empty()) {
    out += " type_params=[";
    for (size_t i = 0; i < s.type_parameters.size(); ++i) {
      const TypeParameterFact& t = s.type_parameters[i];
      if (i) out += ", ";
      out += fmt::format("{}{} bounds={}", t.of_owner ? "owner " : "", quote_text(t.name), texts(t.bounds));
    }
    out += "]";
  }
  if (!s.receiver_type.empty()) out += " receiver_type=" + quote_text(s.receiver_type);
  if (!s.return_type.empty()) out += " returns=" + quote_text(s.return_type);
  return out;
}

// The header line is written even for empty facts, so the dump is never an empty string. The order
// of the calls below is part of the format: moving one changes the dump of each file that has such
// records.
std::string dump_facts(const FileFacts& f) {
  std::string out = fmt::format("file path={} language={} key={}\n", quote_text(f.path), quote_text(f.language),
                                f.file_key);
  if (f.never_built) out += "never_built\n";
  list(out, f.callables, [](const CallableFact& c) {
    // signature_text starts with its own space or is empty, so it can be appended directly without
    // leaving a trailing blank.
    return fmt::format(
        "callable {} kind={} simple={} lines={}-{} bytes={}-{} vis={} visibility={} test_role={} "
        "declaration={} attributes={} bases={} signature={}",
        quote_text(c.qualified_name), fact_kind_name(c.kind), quote_text(c.simple_name), c.start_line, c.end_line,
        c.start_byte, c.end_byte, to_text(c.vis), quote_text(c.visibility), test_role_text(c.test_role),
        c.is_declaration, texts(c.attributes), texts(c.owner_bases), quote_text(c.signature_hint)) +
           signature_text(c.signature);
  });
  list(out, f.calls, call_site);
  list(out, f.imports, [](const ImportRecord& i) {
    return fmt::format("import kind={} target={} alias={} line={} byte={}", quote_text(import_kind_name(i.kind)),
                       quote_text(i.target), quote_text(i.alias), i.line, i.byte);
  });
  list(out, f.type_bindings, [](const TypeBinding& b) {
    return fmt::format("type_binding name={} type={} byte={}", quote_text(b.name), quote_text(b.type_text), b.byte);
  });
  list(out, f.field_types, [](const FieldTypeRecord& r) {
    return fmt::format("field_type owner={} field={} type={}", quote_text(r.owner), quote_text(r.field),
                       quote_text(r.type_text));
  });
  list(out, f.macro_aliases, [](const MacroAlias& m) {
    return fmt::format("macro_alias name={} expansion={}", quote_text(m.name), quote_text(m.expansion));
  });
  list(out, f.member_pointers, [](const MemberPointer& m) {
    return fmt::format("member_pointer variable={} owner={} member={}", quote_text(m.variable), quote_text(m.owner),
                       quote_text(m.member));
  });
  list(out, f.exports, [](const ExportRecord& e) {
    return fmt::format("export name={} kind={} target={}", quote_text(e.name), quote_text(export_kind_name(e.kind)),
                       quote_text(e.target));
  });
  list(out, f.dynamic_uses, [](const DynamicUse& d) {
    return fmt::format("dynamic_use name={} function={} line={} byte={}", quote_text(d.name), quote_text(d.function),
                       d.line, d.byte);
  });
  list(out, f.unreachable, [](const UnreachableRegion& u) {
    return fmt::format("unreachable reason={} lines={}-{} bytes={}-{}", quote_text(u.reason), u.start_line,
                       u.end_line, u.start_byte, u.end_byte);
  });
  list(out, f.init_bindings, [](const InitBinding& b) {
    return fmt::format("init_binding scope={} name={} callee={} line={}", quote_text(b.scope), quote_text(b.name),
                       quote_text(b.callee), b.line);
  });
  list(out, f.class_bases, [](const ClassBases& c) {
    return fmt::format("class_bases class={} bases={} line={}", quote_text(c.class_name), texts(c.bases), c.line);
  });
  list(out, f.unnamed_classes, [](const UnnamedClass& c) {
    return fmt::format("unnamed_class bases={} bytes={}-{}", texts(c.bases), c.start_byte, c.end_byte);
  });
  list(out, f.declaration_links, [](const DeclarationLink& d) {
    return fmt::format("declaration_link name={} target={}", quote_text(d.name), quote_text(d.target));
  });
  list(out, f.installed_members, [](const InstalledMember& m) {
    return fmt::format("installed_member owner={} member={} target={} byte={} on={}", quote_text(m.owner),
                       quote_text(m.member), quote_text(m.target), m.byte,
                       m.on_instances ? "instances" : "type");
  });
  list(out, f.type_aliases, [](const TypeAlias& a) {
    return fmt::format("type_alias alias={} target={}", quote_text(a.alias), quote_text(a.target));
  });
  // These records are bare strings, so the line has no key before the text.
  list(out, f.declared_types, [](const std::string& t) { return fmt::format("declared_type {}", quote_text(t)); });
  list(out, f.scoped_names, [](const ScopedName& n) {
    return fmt::format("scoped_name kind={} name={} target={} bytes={}-{} byte={}", scoped_name_kind_name(n.kind),
                       quote_text(n.name), quote_text(n.target), n.start_byte, n.end_byte, n.byte);
  });
  list(out, f.propagated_types, [](const PropagatedType& p) {
    return fmt::format("propagated_type name={} byte={} receiver={}", quote_text(p.name), p.site_byte,
                       quote_text(p.receiver));
  });
  return out;
}

}  // namespace vux::testing
