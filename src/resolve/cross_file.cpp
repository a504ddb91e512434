#include "resolve/cross_file.h"

#include <deque>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core/append.h"
#include "core/profile.h"
#include "lang/language.h"
#include "resolve/class_paths.h"
#include "resolve/cpp_virtual.h"
#include "resolve/fanout.h"
#include "resolve/import_table.h"
#include "resolve/intra_file_rules.h"
#include "resolve/local_definitions.h"
#include "resolve/local_scope.h"
#include "resolve/overloads.h"
#include "resolve/type_text.h"
#include "core/names.h"

namespace vux {

namespace {

// Whether a signature hint declares `name` on a receiver written before it
// (`fun File.size()`, `fun <T> List<T>?.size()`) that is `type_key`, the
// language's `top_type` or one of the function's own type parameters with
// no bound: a function an object of that type may be called with.
bool extends_type(std::string_view hint, std::string_view name, std::string_view type_key,
                  std::string_view top_type) {
  const size_t open = hint.find('(');
  std::string_view head = hint.substr(0, open == std::string_view::npos ? hint.size() : open);
  head = trim_unicode(head);
  if (name.empty() || !head.ends_with(name) || head.size() <= name.size() + 1) return false;
  head.remove_suffix(name.size());
  if (head.back() != '.') return false;
  head.remove_suffix(1);
  if (!head.empty() && head.back() == '?') head.remove_suffix(1);
  // Type arguments of the receiver go; nesting is bounded by the text.
  const std::optional<std::string_view> bare = without_trailing_type_arguments(head);
  if (!bare) return false;
  head = *bare;
  const size_t cut = head.find_last_of(" .>");
  const std::string_view receiver = cut == std::string_view::npos ? head : head.substr(cut + 1);
  if (receiver.empty()) return false;
  if (receiver == type_key || (!top_type.empty() && receiver == top_type)) return true;
  // A type parameter of the function (`fun <T> T.also()`), listed in its
  // leading angle brackets.
  const size_t lt = head.find('<');
  if (lt == std::string_view::npos) return false;
  const size_t gt = head.find('>', lt);
  if (gt == std::string_view::npos) return false;
  std::string_view params = head.substr(lt + 1, gt - lt - 1);
  while (!params.empty()) {
    const size_t comma = params.find(',');
    std::string_view one = trim_unicode(params.substr(0, comma));
    if (one.starts_with("reified ")) one = trim_unicode(one.substr(8));
    // A bound (`<N : Node<N>>`) says what the receiver is; it is not read.
    if (one == receiver) return true;
    if (comma == std::string_view::npos) break;
    params.remove_prefix(comma + 1);
  }
  return false;
}

using Reason = UnresolvedReason::Kind;

uint32_t saturate(size_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n); }

// The names of the classes a file defines: those its class records name
// and the owners of its callables.
TextKeySet classes_of(const FileFacts& file) {
  TextKeySet classes;
  for (const ClassBases& cb : file.class_bases)
    if (std::string_view k = class_key(cb.class_name); !k.empty()) classes.emplace(k);
  for_each_callable_owner(file.callables, [&](std::string_view owner) { classes.emplace(owner); });
  return classes;
}

class FileJob {
 public:
  FileJob(const CrossFileIndex& index, const FileFacts& file, std::vector<CallEdge>& edges,
          std::vector<PendingUnresolved>& pending, const std::vector<uint32_t>* enclosing,
          const InstalledMembers* installed)
      : enclosing_given_(enclosing),
        ix_(index),
        file_(file),
        file_id_{file.file_key},
        edges_(edges),
        pending_(pending),
        site_edges_(index.site_edges(file.file_key)),
        local_types_(local_types_of(file)),
        imports_(build_import_table(file, index)),
        imported_(imports_, index, file.language),
        module_imports_(build_import_aliases(file).module_aliases),
        file_classes_(classes_of(file)),
        ctx_{file.language, file_id_, imports_, imported_, local_types_, index, index.language(file.language),
             stdlib_names_for(file.language), &spec_or_default(file.language), &module_imports_, &file_classes_,
             &nested_, installed, &file},
        crate_paths_(ctx_.spec->crate_module_paths) {
    for (const InstalledMember& m : file.installed_members)
      if (m.target.empty()) installed_literals_.emplace_back(m.byte, &m);
  }

  // The callables a member installed by this file stands for: the literal
  // written in place, a function of the file, or what a bare call of the
  // name (or a call of the member path) reaches from here. None where only
  // namesakes answer.
  CandidateList installed_function(const InstalledMember& m) {
    CandidateList out;
    auto add = [&](const CallableFact& c) {
      if (auto id = ix_.callable_by_span(file_.file_key, c.start_byte, c.end_byte))
        if (std::find(out.begin(), out.end(), *id) == out.end()) out.push_back(*id);
    };
    if (m.target.empty()) {
      for (const CallableFact& c : file_.callables)
        if (c.start_byte == m.byte && c.simple_name == m.member) add(c);
      return out;
    }
    const size_t dot = m.target.rfind('.');
    CallSite site;
    site.name = dot == std::string::npos ? std::string_view(m.target) : std::string_view(m.target).substr(dot + 1);
    site.receiver = dot == std::string::npos ? std::string_view() : std::string_view(m.target).substr(0, dot);
    if (site.receiver.empty()) {
      for (const CallableFact& c : file_.callables)
        if (c.qualified_name == m.target) add(c);
      if (!out.empty()) return out;
    }
    FanoutOut how;
    std::optional<CandidateList> answer = fan_out_reference(ctx_, site, std::nullopt, how);
    if (answer && !how.namesake) out = std::move(*answer);
    return out;
  }

  void run() {
    PhaseSpan loop = phase_span("xfile::ref-loop");
    // The innermost callable around each site, found once for the whole
    // file rather than by a scan of the callables per site (and taken over
    // from the graph build when it is given).
    std::vector<uint32_t> worked_out;
    const std::vector<uint32_t>& enclosing = intra::given_or_worked_out(enclosing_given_, file_, worked_out);
    // A callable's node and qualified name are looked up once, by its
    // first site.
    std::vector<std::optional<Holder>> holder_of(file_.callables.size());
    if (fan_out_answers_.empty()) fan_out_answers_.reserve(file_.calls.size());
    for (size_t i = 0; i < file_.calls.size(); ++i) {
      const CallSite& site = file_.calls[i];
      if (site.is_string_ref()) continue;
      Holder holder;
      if (enclosing[i] != intra::kNoCallable) {
        std::optional<Holder>& known = holder_of[enclosing[i]];
        if (!known) {
          const CallableFact& fact = file_.callables[enclosing[i]];
          known.emplace();
          if (const auto* at = ix_.callable_at_span(file_.file_key, fact.start_byte, fact.end_byte)) {
            known->src = at->id;
            const InstalledMember* installed = nullptr;
            known->caller = member_view(fact, installed).value_or(std::string_view(at->qualified_name));
            known->side = self_side(fact, installed);
          }
        }
        holder = *known;
      }
      const std::optional<CallableId> src = holder.src;
      // Only a site with a source asks about the edges made before.
      here_ = src ? site_edges_.at(site.site_byte, edge_cursor_) : std::span<const SiteEdge>();
      if (src && has_edge_named(here_, src->value, site.name)) {
        if (holder.caller) implementations_of_settled(site, *src, *holder.caller);
        continue;
      }
      if (site.is_value_ref()) {
        // A parameter passed on is the value it was handed.
        if (src && local_.value(site.site_byte, site.name.view())) continue;
        value_reference(site, src);
        continue;
      }
      if (local_step(site, src, holder.caller, enclosing[i] != intra::kNoCallable)) continue;
      // Only the class-scope look-up asks whether the caller is a free function.
      free_caller_ = ctx_.spec->types.class_scope_lookup && enclosing[i] != intra::kNoCallable &&
                     free_function(file_.callables[enclosing[i]], holder.src);
      call_site(site, src, holder.caller, holder.side);
    }
  }

 private:
  void edge(const CallSite& site, CallableId src, CallableId dst, Via via, Confidence confidence) {
    CallEdge& e = edges_.emplace_back();
    e.src = src;
    e.dst = dst;
    e.site_line = site.site_line;
    e.site_byte = site.site_byte;
    e.confidence = confidence;
    e.via = std::move(via);
    e.resolver = ix_.resolver_tag;
    e.weight = 1;
  }

  // A call on the caller's own object that the file settled to a method
  // declared in it without a body also reaches, as one settled across
  // files does, the implementations below the caller's class: in C++ a
  // virtual's, where a method dispatches only when virtual; in a language
  // whose bare calls the file settles in the caller's own class first,
  // any such method's.
  void implementations_of_settled(const CallSite& site, CallableId src, std::string_view caller) {
    const LanguageSpec& spec = *ctx_.spec;
    const bool virtual_only = spec.types.virtual_overrides;
    const bool own_class_first = spec.intra_file.bare_call_scope == BareCallScope::EnclosingOwner ||
                                 spec.intra_file.bare_call_scope == BareCallScope::SameOwner;
    if ((!virtual_only && !own_class_first) || site.is_reference()) return;
    if (!site.receiver.empty() && !is_self_receiver(spec, site.receiver.view())) return;
    CandidateList below;
    for (const SiteEdge& e : here_) {
      if (e.src != src.value || !e.dst_known || e.dst_name != site.name.view()) continue;
      const CallableNode* reached = ix_.node(CallableId{e.dst});
      if (!reached) continue;
      if (virtual_only &&
          std::find(reached->attributes.begin(), reached->attributes.end(), "virtual") == reached->attributes.end())
        continue;
      // Only a method without a body has implementations to add, and the
      // file settled the call to one of its own.
      if (!virtual_only && !declared_here(*reached)) continue;
      // The calls of one class reach its methods again and again: what lies
      // below them is found once per caller's class, method and argument count.
      const ImplementationsKey key{reached->id.value, bare_owner(caller).value_or(caller), site.arity_key()};
      auto [known, fresh] = implementations_.try_emplace(key);
      if (fresh) known->second = implementations_below_caller(ctx_, site, caller, reached->id);
      for (CallableId id : known->second)
        if (std::find(below.begin(), below.end(), id) == below.end()) below.push_back(id);
    }
    link_others(site, src, below, Confidence::Medium);
  }

  // Whether a callable is written in this file.
  bool here(CallableId id) const {
    const CallableNode* node = ix_.node(id);
    return node && node->file == file_id_;
  }

  // Whether a callable of this file is a declaration without a body.
  bool declared_here(const CallableNode& node) {
    if (!declarations_listed_) {
      declarations_listed_ = true;
      for (const CallableFact& c : file_.callables)
        if (c.is_declaration) declaration_spans_.push_back(uint64_t{c.start_byte} << 32 | c.end_byte);
      std::sort(declaration_spans_.begin(), declaration_spans_.end());
    }
    if (node.file != file_id_) return false;
    return std::binary_search(declaration_spans_.begin(), declaration_spans_.end(),
                              uint64_t{node.start_byte} << 32 | node.end_byte);
  }

  // A function literal the file installs as a member of its class, named
  // as a member of it ("Base.run"), so that its self-like calls reach that
  // class; none for any other callable. `installed` is set to the member
  // it is.
  std::optional<std::string_view> member_view(const CallableFact& fact, const InstalledMember*& installed) {
    for (const auto& [byte, m] : installed_literals_) {
      if (byte != fact.start_byte || m->member != fact.simple_name || bare_owner(fact.qualified_name)) continue;
      installed = m;
      return member_names_.emplace_back(m->owner + "." + fact.simple_name);
    }
    return std::nullopt;
  }

  // What a calling method's self receiver stands for: the class's objects
  // for a method installed through the prototype or written as an instance
  // method, the class itself for one installed on it or written static.
  static SelfSide self_side(const CallableFact& fact, const InstalledMember* installed) {
    if (installed) return installed->on_instances ? SelfSide::Instances : SelfSide::Type;
    if (fact.kind == CallableFactKind::StaticMethod) return SelfSide::Type;
    if (intra::is_member_kind(fact.kind)) return SelfSide::Instances;
    return SelfSide::Either;
  }

  // The reasons given here carry no text, only a kind and a count.
  void record(const CallSite& site, std::optional<CallableId> src, UnresolvedReason reason, bool with_receiver) {
    pending_.push_back(PendingUnresolved{&site, src, reason.kind, reason.count, with_receiver});
  }

  void value_reference(const CallSite& site, std::optional<CallableId> src) {
    if (!src) {
      record(site, std::nullopt, UnresolvedReason::of(Reason::ValueRefNoEnclosing), false);
      return;
    }
    const auto* named = callables_named(site.name);
    if (!named) return;
    if (named->size() > 1) {
      record(site, src, UnresolvedReason::with_count(Reason::ValueRefAmbiguous, saturate(named->size())), false);
      return;
    }
    if (named->empty()) return;
    CallableId target = named->front();
    const CallableNode* node = ix_.node(target);
    if (target == *src || !node || node->kind == CallableKind::Closure || has_edge_to(here_, src->value, target.value))
      return;
    edge(site, *src, target, Via::of(Via::Kind::Reference), Confidence::Medium);
  }

  // Whether, where imports come before the file's package and both before
  // the library (kotlin's order), a bare call's name is a function an
  // import of the file or its package names: one the run defines by an
  // import's path, or in the file's package.
  bool named_before_library(const CallSite& site) const {
    if (!ctx_.spec->intra_file.explicit_imports_first || !site.receiver.empty()) return false;
    const std::string_view name = site.name.view();
    auto defined = [&](std::string_view prefix) {
      std::string q(prefix);
      if (!q.empty()) q += '.';
      q.append(name);
      return lookup_qualified_in(ix_, language_, *ctx_.spec, q).has_value();
    };
    if (const auto vis = imports_.visible.find(name); vis != imports_.visible.end())
      for (const std::string& q : vis->second)
        if (lookup_qualified_in(ix_, language_, *ctx_.spec, q)) return true;
    if (defined(file_.module_path)) return true;
    return std::any_of(imports_.namespaces.begin(), imports_.namespaces.end(),
                       [&](const std::string& opened) { return !opened.empty() && defined(opened); });
  }

  // The local-scope step: what the site's name, or its receiver's, is
  // where the site stands, before the imports and the names of the run.
  // True when it settled the site.
  bool local_step(const CallSite& site, std::optional<CallableId> src, std::optional<std::string_view> caller,
                  bool enclosed) {
    const uint32_t byte = site.site_byte;
    // A library scope function called with its lambda, unless the file's
    // imports or its package name a function of its own by that name.
    if (local_.scope_call(byte, site.name.view()) && !named_before_library(site)) return true;
    if (site.receiver.empty()) {
      // A call of a parameter (of the caller or of a callable it is nested
      // in) reaches what was handed over: no callable of that name, here or
      // elsewhere. Intra-file resolution has recorded it already.
      if (enclosed && local_.parameter_called(byte, site.name.view())) return true;
      // A `using` declaration of the scope names the callee: that callable,
      // or one outside the tree.
      if (const std::optional<std::string_view> target = local_.alias(byte, site.name.view())) {
        if (!src) return true;
        CandidateList named;
        const std::optional<CallableId> exact = lookup_qualified_in(ix_, language_, *ctx_.spec, *target);
        if (exact) {
          named.push_back(*exact);
        } else if (const auto* all = callables_named(site.name)) {
          for (CallableId id : *all)
            if (const CallableNode* node = ix_.node(id); node && names_using_target(node->qualified_name, *target))
              named.push_back(id);
        }
        // A path into a crate of the run that names no callable by itself
        // (a glob re-export stands between) is followed by the file's
        // imports, as a use of the file would be; one into another crate
        // names a callable outside the run.
        if (named.empty() && ctx_.spec->crate_module_paths &&
            !is_external_root(target->substr(0, target->find("::")), ctx_.imports, ix_))
          return false;
        if (named.size() > ix_.fanout_cap) {
          record(site, src, UnresolvedReason::with_count(Reason::FanoutCapExceeded, saturate(named.size())), true);
          return true;
        }
        link_others(site, *src, named, exact ? Confidence::High : Confidence::Medium);
        return true;
      }
      // Inside a lambda that runs on an object (`x.apply { f() }`), a bare
      // call is first a call on that object.
      if (const std::optional<std::string_view> object = local_.lambda_receiver(byte); enclosed && object) {
        if (on_lambda_object(site, src, caller, *object)) return true;
        return own_namesakes(site, src);
      }
      return false;
    }
    if (!enclosed) return false;
    const std::string_view word = receiver_name(*ctx_.spec, site.receiver.view());
    // A self word a function that is no method declares is a value.
    std::optional<LocalScope::Value> value = local_.self_word_value(byte, word);
    // So is a receiver whose head names a parameter or a property there.
    const std::string_view head = word.substr(0, std::min(word.find_first_of(".:"), word.size()));
    if (!value && !is_self_qualifier(head) && !is_super_receiver(*ctx_.spec, site.receiver.view()))
      value = local_.value(byte, head);
    if (!value) return false;
    if (head == word && typed_by_builder(site, src, value->type)) return true;
    CallSite typed = site;
    // A plain receiver of a declared class type is an object of that type;
    // a type the run knows no method of (a type parameter, a library class)
    // says nothing, and the receiver is read as any value.
    FanoutOut out;
    std::optional<CandidateList> answer;
    if (!value->type.empty() && starts_with_uppercase(value->type) && head == word) {
      typed.receiver = value->type;
      answer = fan_out_reference(ctx_, typed, caller, out);
      if (!answer) {
        typed.receiver = site.receiver;
        out = FanoutOut();
      }
    }
    // A value a test narrowed to a type the run does not define is an
    // object of that library type: only a function written on that type
    // reaches it (an extension), or a method of a class of the run below
    // that type, never another namesake of the run's classes. So is one
    // declared with such a type (a parameter, a property; nullable or not)
    // in a language whose library types are known by their default
    // imports, unless the type is a type parameter around the site or the
    // language's top type, which any object is.
    if (!answer && head == word && !value->type.empty() && starts_with_uppercase(value->type)) {
      std::string_view type = value->type;
      bool library_read = value->narrowed;
      if (!library_read && !ctx_.spec->types.default_imports.empty()) {
        if (type.ends_with('?')) type.remove_suffix(1);
        const std::string_view key = class_key(type);
        library_read = key != ctx_.spec->types.top_type && !local_.type_parameter(byte, key);
      }
      if (library_read)
        if (const std::optional<std::string_view> library = library_type(type))
          return on_library_type(site, src, *library);
    }
    if (!answer) {
      // Where nothing else of the file bears the head's name, the usual
      // rules read the receiver as the value it is.
      if (!is_self_qualifier(word) && !imports_.aliases.contains(head) && !imports_.visible.contains(head) &&
          !module_imports_.contains(head))
        return false;
      answer = fan_out_reference(ctx_, typed, caller, out, SelfSide::Either, true);
    }
    // An answer of the caller alone draws no edge: the site is then as
    // unresolved as one the value's type does not answer.
    if (answer && (!src || std::any_of(answer->begin(), answer->end(), [&](CallableId c) { return c != *src; }))) {
      // Found through the value's declared type, as a typed receiver is
      // found: never certain by itself.
      if (src) link_others(site, *src, *answer, Confidence::Medium);
      return true;
    }
    if (answer && answer->size() == 1 && src) {
      if (fitting_overloads(site, *src, caller)) return true;
      if (const std::optional<Confidence> again = recursion_to_caller(site, *src, caller)) {
        if (!has_edge_to(here_, src->value, src->value)) edge(site, *src, *src, Via::direct(), *again);
        return true;
      }
    }
    if (out.overcap != 0) record(site, src, UnresolvedReason::with_count(Reason::FanoutCapExceeded, out.overcap), true);
    else if (const auto* named = callables_named(site.name); named && !named->empty())
      record(site, src, UnresolvedReason::with_count(Reason::CandidatesInOtherFiles, saturate(named->size())), true);
    return true;
  }

  // The name of the library type `type` is, when it is one: the run
  // defines no class or type of that name, and the file imports it by its
  // name or, in a language that imports library packages whole, takes it
  // from one of those. Elsewhere a name no import binds (one of the
  // package, an alias the run declares) is not known to be one. A type
  // alias of the run is the type it names (a few aliases deep).
  std::optional<std::string_view> library_type(std::string_view type, int depth = 0) const {
    const std::string_view key = class_key(type);
    if (key.empty() || !language_) return std::nullopt;
    if (language_->declared_types.contains(key)) {
      const std::string* target = language_->alias_targets.find(key);
      constexpr int kMaxAliases = 4;
      if (!target || target->empty() || depth >= kMaxAliases) return std::nullopt;
      return aliased_library_type(*target, depth + 1);
    }
    if (language_->class_places.contains(key) || language_->method_owners.contains(key) ||
        language_->bases_by_class.contains(key))
      return std::nullopt;
    if (std::any_of(file_.imports.begin(), file_.imports.end(),
                    [&](const ImportRecord& r) { return r.alias == key && !r.target.ends_with('*'); }))
      return key;
    // No import binds the name: it is a class of the file's package or of a
    // package the file opens whole, which the run would hold, or of the
    // language's default imports. A class of the run without methods of
    // its own is known by its constructor alone; a run that holds a default
    // package (the library itself) may hold the type unseen.
    const StaticTexts defaults = ctx_.spec->types.default_imports;
    if (defaults.empty()) return std::nullopt;
    if (std::any_of(defaults.begin(), defaults.end(),
                    [&](std::string_view package) { return language_->module_paths.contains(package); }))
      return std::nullopt;
    const auto* named = callables_named(key);
    if (named && std::any_of(named->begin(), named->end(), [&](CallableId id) {
          const CallableNode* node = ix_.node(id);
          return node && node->kind == CallableKind::Constructor;
        }))
      return std::nullopt;
    return key;
  }

  // What an alias names, as a library type: a name written with its
  // package is one unless the run holds that package or a class of the
  // name; a bare name is read as the file would read it.
  std::optional<std::string_view> aliased_library_type(std::string_view target, int depth) const {
    if (target.ends_with('?')) target.remove_suffix(1);
    const std::string_view key = class_key(target);
    const size_t args = target.find('<');
    const std::string_view path = target.substr(0, args);
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return library_type(key, depth);
    if (key.empty() || language_->module_paths.contains(path.substr(0, dot)) ||
        language_->class_places.contains(key) || language_->method_owners.contains(key) ||
        language_->bases_by_class.contains(key) || language_->declared_types.contains(key))
      return std::nullopt;
    return key;
  }

  // A call on an object of a library type: the run's functions of the
  // name written on that type (or on any object) as their receiver, and
  // the methods of the name of the run's classes below that type that
  // take the call's arguments (the object may be one of theirs), at
  // medium confidence; none leaves the
  // site unresolved. Only so many namesakes are read for the classes below.
  bool on_library_type(const CallSite& site, std::optional<CallableId> src, std::string_view type) {
    const std::string_view key = class_key(type);
    CandidateList own, unnamed;
    const auto* named = callables_named(site.name);
    constexpr size_t kBelowScan = 256;
    const bool below = named && named->size() <= kBelowScan && language_ && language_->below_types.contains(key);
    if (named)
      for (CallableId id : *named) {
        const CallableNode* node = ix_.node(id);
        if (!node || id == src) continue;
        if (extends_type(node->signature_hint, site.name.view(), key, ctx_.spec->types.top_type)) {
          own.push_back(id);
        } else if (below) {
          // One that takes other arguments is no override of the type's.
          const std::optional<std::string_view> cls = bare_owner(node->qualified_name);
          if (!cls || !may_take(*ctx_.spec, site.arity, node->simple_name, node->signature_hint, site.trailing_block)) continue;
          if (derives_from_type(*cls, key) || based_on_member_of(*cls, key)) own.push_back(id);
          else if (in_unnamed_below(*node, key)) unnamed.push_back(id);
        }
      }
    // The methods of anonymous classes join the named classes' while all
    // stay within the fan-out cap: many a library interface has more of
    // them than of named implementations.
    if (!unnamed.empty() && own.size() + unnamed.size() <= ix_.fanout_cap)
      own.insert(own.end(), unnamed.begin(), unnamed.end());
    if (own.empty()) {
      if (named && !named->empty())
        record(site, src, UnresolvedReason::with_count(Reason::CandidatesInOtherFiles, saturate(named->size())), true);
      return true;
    }
    if (src) link_medium_within_cap(site, *src, own);
    return true;
  }

  // Whether a method lies in a class body without a name (an anonymous
  // class, an object expression) that is, or derives from, `key`.
  bool in_unnamed_below(const CallableNode& node, std::string_view key) const {
    const auto& table = language_->unnamed_bases_by_method;
    if (table.empty()) return false;
    const auto it = table.find({node.file.value, node.start_byte});
    return it != table.end() && std::any_of(it->second.begin(), it->second.end(), [&](const std::string& b) {
             return b == key || derives_from_type(b, key);
           });
  }

  // Whether a class's base is written as a member of the library type
  // `key` (`OutgoingContent.NoContent()` below `OutgoingContent`): a
  // sealed hierarchy nests its subclasses in its root, so the base, which
  // the run cannot see, may well be below it.
  bool based_on_member_of(std::string_view cls, std::string_view key) const {
    const auto* outers = language_->base_outers_by_class.find(cls);
    return outers && std::find(outers->begin(), outers->end(), key) != outers->end();
  }

  // Whether a class of the run has `key` among its bases, a few levels up
  // at most and through so many classes.
  bool derives_from_type(std::string_view cls, std::string_view key) const {
    return derives_from(language_->bases_by_class, cls, key, [](std::string_view b) { return class_key(b); });
  }

  // A call on a value whose declared type is an interface or type alias of
  // the tree, where values carry the functions their builders put in them:
  // the functions of the name the caller's file writes outside every class
  // to be members (an implementation the file builds such values with):
  // those it assigns to a member (`self.lookup = (key) => ...`) and those
  // that declare their object as a parameter (`function extend_(this:
  // Annotation)`). A module function of the name (`export const build =
  // (self: Layer) => ...`) takes the value, and a local helper (`const
  // report = ...`) may be anything: neither counts. False, settling
  // nothing, where the type owns methods, is none of the tree's, or the
  // file writes no such function.
  bool typed_by_builder(const CallSite& site, std::optional<CallableId> src, std::string_view type) {
    if (!ctx_.spec->types.structural_members || !language_ || type.empty() || !starts_with_uppercase(type))
      return false;
    const std::string_view key = class_key(type);
    if (key.empty() || language_->method_owners.contains(key)) return false;
    CandidateList own;
    if (const auto* all = callables_named(site.name))
      for (CallableId id : *all)
        if (const CallableNode* node = ix_.node(id);
            node && node->file == file_id_ && id != src && !bare_owner(node->qualified_name) &&
            written_as_member(node->signature_hint))
          own.push_back(id);
    if (own.empty() || !names_type_of_tree(type, file_, file_classes_, ix_)) return false;
    if (src) link_medium_within_cap(site, *src, own);
    return true;
  }

  // Whether a signature shows a function written to be a member: assigned
  // to one (`self.lookup = (key: K)`), or taking its object as its first
  // parameter, named by the language's self word (`function extend_(this:
  // Annotation, key)`).
  bool written_as_member(std::string_view hint) const {
    const size_t open = hint.find('(');
    if (open == std::string_view::npos) return false;
    const std::string_view before = hint.substr(0, open);
    if (const size_t assign = before.find(" = "); assign != std::string_view::npos &&
                                                  before.substr(0, assign).find('.') != std::string_view::npos)
      return true;
    const std::string_view rest = trim_unicode(hint.substr(open + 1));
    for (std::string_view word : ctx_.spec->self_receivers)
      if (rest.starts_with(word) && rest.size() > word.size() &&
          (rest[word.size()] == ':' || rest[word.size()] == ',' || rest[word.size()] == ')' || rest[word.size()] == ' '))
        return true;
    return false;
  }

  // A bare call inside a lambda that runs on `object`, asked as a call on
  // it; false, settling nothing, when the object answers nothing.
  bool on_lambda_object(const CallSite& site, std::optional<CallableId> src, std::optional<std::string_view> caller,
                        std::string_view object) {
    CallSite on = site;
    const std::optional<LocalScope::Value> value = local_.value(site.site_byte, object);
    const bool by_type = value && !value->type.empty() && starts_with_uppercase(value->type);
    on.receiver = by_type ? value->type : object;
    FanoutOut out;
    std::optional<CandidateList> answer = fan_out_reference(ctx_, on, caller, out, SelfSide::Either, value && !by_type);
    // Every callable of the name is no answer of the object's.
    if (!answer || out.namesake || (!by_type && !starts_with_uppercase(object))) return false;
    if (src) link_others(site, *src, *answer, Confidence::Medium);
    return true;
  }

  // Links the site to `targets` at medium, or, past the fan-out cap,
  // records it as such.
  void link_medium_within_cap(const CallSite& site, CallableId src, const CandidateList& targets) {
    if (targets.size() > ix_.fanout_cap)
      record(site, src, UnresolvedReason::with_count(Reason::FanoutCapExceeded, saturate(targets.size())), true);
    else
      link_others(site, src, targets, Confidence::Medium);
  }

  // Direct edges from `src` to each of `targets` but itself that it has no
  // edge to yet.
  void link_others(const CallSite& site, CallableId src, const CandidateList& targets, Confidence confidence) {
    for (CallableId candidate : targets)
      if (candidate != src && !has_edge_to(here_, src.value, candidate.value))
        edge(site, src, candidate, Via::direct(), confidence);
  }

  // Of a site's candidates, those it may name where definitions inside a
  // callable are local to it: none defined in a callable that does not hold
  // the site. The answer itself when all are, `kept` holding the rest when
  // some are not, null when none is left.
  const CandidateList* within_reach(const CandidateList& answer, const CallSite& site,
                                    std::optional<CandidateList>& kept) {
    const LocalDefinitions rule = ctx_.spec->local_definitions;
    if (rule == LocalDefinitions::Visible) return &answer;
    if (!site.receiver.empty()) {
      // A receiver type propagation wrote is a value of the class it names.
      if (rule == LocalDefinitions::BareCalls || propagated(site)) return &answer;
      const bool named = receiver_names_class_or_module(
          trim_unicode(site.receiver.view()), [&](std::string_view head) { return imports_.aliases.contains(head); });
      if (!named) return &answer;
    }
    const bool bare = site.receiver.empty();
    auto reached = [&](CallableId id) {
      return local_definitions_.in_reach(ix_, id, file_.file_key, site.site_byte, bare);
    };
    if (std::all_of(answer.begin(), answer.end(), reached)) return &answer;
    CandidateList left;
    for (CallableId id : answer)
      if (reached(id)) left.push_back(id);
    kept = std::move(left);
    return kept->empty() ? nullptr : &*kept;
  }

  // A bare call that the object of its lambda does not answer, and that
  // intra-file resolution left for it: the file's own callables of the
  // name, as that resolution would have found them. False when the file
  // has none.
  bool own_namesakes(const CallSite& site, std::optional<CallableId> src) {
    CandidateList own;
    if (const auto* all = callables_named(site.name))
      for (CallableId id : *all)
        if (const CallableNode* node = ix_.node(id); node && node->file == file_id_) own.push_back(id);
    if (own.empty()) return false;
    if (!src) return true;
    if (own.size() > ix_.fanout_cap) {
      record(site, src, UnresolvedReason::with_count(Reason::FanoutCapExceeded, saturate(own.size())), true);
      return true;
    }
    // As intra-file resolution has it, a recursive call included.
    const Confidence confidence = own.size() == 1 ? Confidence::High : Confidence::Medium;
    for (CallableId id : own)
      if (!has_edge_to(here_, src->value, id.value)) edge(site, *src, id, Via::direct(), confidence);
    return true;
  }

  // `caller` is the qualified name of src's node, when it has one.
  void call_site(const CallSite& site, std::optional<CallableId> src, std::optional<std::string_view> caller,
                 SelfSide side) {
    PhaseSpan span = phase_span("xfile::resolve-ref");
    SiteAnswer own;
    SiteAnswer& shared = site_answer(site, caller, side, own);
    const bool is_super = shared.is_super;
    const CandidateList* answer = shared.answer ? &*shared.answer : nullptr;
    // The site's own list, where the super rule or the cpp retry makes it
    // differ from the one its receiver and name share.
    std::optional<CandidateList> changed;

    if (answer && is_super) {
      std::optional<std::string_view> owner = caller ? owner_of(*caller) : std::nullopt;
      std::string_view bare = owner ? strip_type_args(*owner) : std::string_view();
      // A labelled super leaves out the methods of the class it names.
      if (const std::string_view label = super_label(*ctx_.spec, trim_unicode(site.receiver)); caller && !label.empty())
        bare = label;
      if (bare.empty()) {
        answer = nullptr;
      } else if (const auto* own_methods = ix_.methods_by_owner(file_.language, bare, site.name)) {
        std::unordered_set<uint64_t> drop;
        for (CallableId id : *own_methods) drop.insert(id.value);
        changed = *answer;
        std::erase_if(*changed, [&](CallableId id) { return drop.contains(id.value); });
        answer = changed->empty() ? nullptr : &*changed;
      }
    }

    bool retried = false;
    if (!answer && ctx_.spec->types.declarator_types) {
      if (const PropagatedType* before = propagated(site)) {
        CallSite again = site;
        again.receiver = before->receiver;
        FanoutOut discarded;
        changed = fan_out_reference(ctx_, again, caller, discarded);
        answer = changed ? &*changed : nullptr;
        retried = true;
      }
    }

    if (answer) answer = within_reach(*answer, site, changed);
    if (answer && free_caller_ && site.receiver.empty() && ctx_.spec->types.class_scope_lookup) {
      // A member function needs an object: a bare call in a function that
      // belongs to no class never reaches a class's method.
      changed = without_class_members(*answer, caller);
      answer = changed->empty() ? nullptr : &*changed;
    }
    if (answer) {
      // A call the file's own resolution left to the run because its
      // arguments miss its caller's parameters: the class's overloads that
      // take them come before what the name finds elsewhere.
      if (src && fitting_overloads(site, *src, caller)) return;
      const bool own_type = shared.out.own_type;
      const bool certain = answer->size() == 1 && !retried && !shared.out.namesake &&
                           (own_type || shared.out.class_member || (shared.out.literal_type && here(answer->front())) ||
                            imported(shared, site) || shared.out.by_import);
      const Confidence confidence = certain ? Confidence::High : Confidence::Medium;
      if (!src) return;
      if (!own_type && answer->size() == 1 && answer->front() == *src) {
        if (fitting_overloads(site, *src, caller)) return;
        if (const std::optional<Confidence> again = recursion_to_caller(site, *src, caller);
            again && !has_edge_to(here_, src->value, src->value))
          edge(site, *src, *src, Via::direct(), *again);
        return;
      }
      for (CallableId candidate : *answer) {
        if ((candidate == *src && !own_type) || has_edge_to(here_, src->value, candidate.value)) continue;
        edge(site, *src, candidate, Via::direct(), confidence);
      }
      return;
    }
    const FanoutOut& out = shared.out;
    // A value the file's declarations typed with a library type (a
    // parameter `Enumeration<T> e`, its receiver now the type) is an object
    // of that type, read as the local step reads one.
    if (src && out.overcap == 0 && !is_super && typed_value_of_library_type(site)) {
      const std::string_view key = class_key(site.receiver.view());
      const bool any_object = key == ctx_.spec->types.top_type || local_.type_parameter(site.site_byte, key);
      if (const std::optional<std::string_view> library = any_object ? std::nullopt : library_type(key)) {
        on_library_type(site, src, *library);
        return;
      }
    }
    if (src && out.overcap == 0 && !is_super)
      if (const auto* named = named_of(shared, site); named && named->size() == 1 && named->front() == *src) {
        if (fitting_overloads(site, *src, caller)) return;
        if (const std::optional<Confidence> again = recursion_to_caller(site, *src, caller)) {
          if (!has_edge_to(here_, src->value, src->value)) edge(site, *src, *src, Via::direct(), *again);
          return;
        }
      }
    if (out.overcap != 0) {
      record(site, src, UnresolvedReason::with_count(Reason::FanoutCapExceeded, out.overcap), true);
    } else if (is_super) {
      record(site, src, UnresolvedReason::of(Reason::SuperBaseOutOfGraph), true);
    } else if (out.class_no_init) {
      record(site, src, UnresolvedReason::of(Reason::ClassWithoutExplicitInit), true);
    } else if (const auto* named = named_of(shared, site); named && !named->empty()) {
      record(site, src, UnresolvedReason::with_count(Reason::CandidatesInOtherFiles, saturate(named->size())), true);
    }
  }

  // A call whose only answer is its caller, with arguments the caller's
  // written parameters do not take, where the caller's class has other
  // methods of the name in the run (an overload declared in the class and
  // defined in another file, which the caller's own file does not show):
  // those that take the arguments are meant, the one alone for certain.
  // A definition outside its class may take fewer arguments than it
  // writes parameters, by defaults its declaration gives. True when it
  // linked any.
  bool fitting_overloads(const CallSite& site, CallableId src, std::optional<std::string_view> caller) {
    const CallableNode* node = ix_.node(src);
    if (!node || !caller || !misses_callers_parameters(*ctx_.spec, site, node->simple_name, node->signature_hint))
      return false;
    const std::optional<std::string_view> owner = owner_of(*caller);
    if (!owner || !on_callers_class(site, src, caller, *owner)) return false;
    const auto* methods = ix_.methods_by_owner(file_.language, strip_type_args(*owner), site.name);
    if (!methods) return false;
    // The index keys a class by its last name: a namesake class of another
    // namespace is no overload.
    auto scope_of = [](std::string_view qualified) {
      const size_t cut = qualified.rfind("::");
      return strip_type_args(qualified.substr(0, cut == std::string_view::npos ? 0 : cut));
    };
    const std::string_view own_class = scope_of(node->qualified_name);
    CandidateList fit;
    for (CallableId id : *methods) {
      const CallableNode* other = id == src ? nullptr : ix_.node(id);
      if (!other || scope_of(other->qualified_name) != own_class) continue;
      std::optional<ArgumentRange> range = ctx_.spec->argument_range(other->signature_hint, other->simple_name);
      if (range && defaults_written_elsewhere(other->simple_name, other->signature_hint)) range->least = 0;
      if (!range || range->fits(*site.arity)) fit.push_back(id);
    }
    if (fit.empty()) return false;
    link_others(site, src, fit, fit.size() == 1 ? Confidence::High : Confidence::Medium);
    return true;
  }

  // Whether a call is made on an object of its caller's class: bare or on
  // a self word (the caller's own object), on the class's name, or on a
  // value declared of the class.
  bool on_callers_class(const CallSite& site, CallableId src, std::optional<std::string_view> caller,
                        std::string_view owner) {
    const std::string_view receiver = site.receiver.view();
    if (receiver.empty() || is_self_receiver(*ctx_.spec, receiver)) return true;
    if (names_class(receiver, strip_type_args(owner))) return true;
    return recursion_on_other_object(site, src, caller).has_value();
  }

  // How sure a call is of its caller where that is its only answer. One
  // whose arguments the caller's written parameters do not take reaches it
  // only through defaults its declaration gives (no overload of the run
  // that takes them was found), so never for certain: called bare, on the
  // caller's own object, on an object of its class, or on one the rule
  // below reads as such; never on an object of another class.
  std::optional<Confidence> recursion_to_caller(const CallSite& site, CallableId src,
                                                std::optional<std::string_view> caller) {
    const std::optional<Confidence> other_object = recursion_on_other_object(site, src, caller);
    const CallableNode* node = ix_.node(src);
    if (!node || !misses_callers_parameters(*ctx_.spec, site, node->simple_name, node->signature_hint))
      return other_object;
    if (other_object) return Confidence::Medium;
    const std::optional<std::string_view> owner = caller ? owner_of(*caller) : std::nullopt;
    const std::string_view receiver = site.receiver.view();
    if (receiver.empty() || is_self_receiver(*ctx_.spec, receiver) ||
        (owner && names_class(receiver, strip_type_args(*owner))))
      return Confidence::Medium;
    return std::nullopt;
  }

  // A call whose only answer is its caller, made on an object that is not
  // the caller's own (`child->insert(n)` in `Node::insert`, `it.walk()` in
  // a lambda of `walk`): the method running again on another object of its
  // class. Certain where the receiver is declared of the caller's class;
  // likely where its type is unknown, the language tells overloads apart
  // by their arguments, and no other callable of the name in the run takes
  // the site's. None for a receiver declared of another class (a wrapped
  // object of a library class with a method of the same name), for the
  // caller's own object, for a receiver that may name a class, or where
  // another namesake could be meant.
  std::optional<Confidence> recursion_on_other_object(const CallSite& site, CallableId src,
                                                      std::optional<std::string_view> caller) {
    const std::string_view word = receiver_name(*ctx_.spec, site.receiver.view());
    if (word.empty() || !plain_variable(word) || is_self_receiver(*ctx_.spec, site.receiver.view()) ||
        is_self_or_super_word(word) || is_super_receiver(*ctx_.spec, site.receiver.view()))
      return std::nullopt;
    // A name of the language's standard library (`std` of `std::sort(v)`)
    // is a namespace or module, no object.
    if (const StdlibNames* library = stdlib_names_for(file_.language); library && in_name_set(word, library->names))
      return std::nullopt;
    const std::optional<std::string_view> owner = caller ? owner_of(*caller) : std::nullopt;
    std::string_view type;
    const std::optional<LocalScope::Value> value = local_.value(site.site_byte, word);
    if (value) type = value->type;
    // A parameter of a type the local scope does not read as a class (a
    // library's, a lower-case class) is of the type its signature writes.
    std::string written;
    if (type.empty() && value && !value->narrowed && ctx_.spec->types.declarator_types && owner) {
      written = written_parameter_type(src, word, class_key(*owner));
      type = written;
    }
    if (type.empty())
      if (auto it = local_types_.find(word); it != local_types_.end()) type = it->second;
    if (type.empty() && owner) type = own_field_type(*caller, strip_type_args(*owner), word);
    if (!type.empty()) {
      // A declared instance of a template is the template's object, or,
      // called through `->`, its argument's (a smart pointer to the class).
      if (ctx_.spec->types.declarator_types)
        if (auto reached = member_call_class(type, site.access == MemberAccess::Arrow)) type = *reached;
      if (!owner || !names_class(type, strip_type_args(*owner))) return std::nullopt;
      return Confidence::High;
    }
    if (!ctx_.spec->parameters.counts_arguments && !ctx_.spec->argument_range) return std::nullopt;
    if (const auto* named = callables_named(site.name))
      for (CallableId id : *named) {
        if (id == src) continue;
        const CallableNode* node = ix_.node(id);
        if (!node || !site.arity ||
            ix_.may_take(*ctx_.spec, site.arity, id, *node, site.trailing_block))
          return std::nullopt;
      }
    return Confidence::Medium;
  }

  // The type the callable `id` declares its parameter `name` of, as its
  // signature writes it (`const std::string&` of `insert(const
  // std::string& s)`), for a language whose declarations put the type
  // before the name; empty when it declares no parameter of that name, one
  // of a type it leaves to be deduced (`auto`), or a template whose
  // arguments name the class `own` (a smart pointer to an object of the
  // class is that object to a call through it).
  std::string written_parameter_type(CallableId id, std::string_view name, std::string_view own) const {
    const CallableNode* node = ix_.node(id);
    if (!node) return {};
    std::string storage;
    const std::optional<std::string_view> list = parameter_list(node->signature_hint, storage, node->simple_name);
    if (!list) return {};
    size_t from = 0;
    int depth = 0;
    for (size_t i = 0; i <= list->size(); ++i) {
      const char c = i < list->size() ? (*list)[i] : ',';
      if (c == '(' || c == '<' || c == '[' || c == '{') ++depth;
      else if ((c == ')' || c == '>' || c == ']' || c == '}') && depth > 0) --depth;
      if (c != ',' || depth != 0) continue;
      std::string_view piece = list->substr(from, i - from);
      from = i + 1;
      int inner = 0;
      for (size_t k = 0; k < piece.size(); ++k) {
        const char d = piece[k];
        if (d == '(' || d == '<' || d == '[' || d == '{') ++inner;
        else if ((d == ')' || d == '>' || d == ']' || d == '}') && inner > 0) --inner;
        else if (d == '=' && inner == 0) {
          piece = piece.substr(0, k);
          break;
        }
      }
      piece = trim_unicode(piece);
      if (!piece.ends_with(name) || piece.size() == name.size()) continue;
      const char before = piece[piece.size() - name.size() - 1];
      if (before != ' ' && before != '*' && before != '&') continue;
      const std::string_view type = trim_unicode(piece.substr(0, piece.size() - name.size()));
      std::string_view bare = type;
      while (!bare.empty() && (bare.back() == '&' || bare.back() == '*' || bare.back() == ' ')) bare.remove_suffix(1);
      for (std::string_view word : {"const ", "volatile "})
        if (bare.starts_with(word)) bare = trim_unicode(bare.substr(word.size()));
      if (bare.empty() || bare == "auto" || bare == "decltype(auto)") return {};
      if (const size_t open = type.find('<'); open != std::string_view::npos && !own.empty())
        for (size_t at = type.find(own, open); at != std::string_view::npos; at = type.find(own, at + 1)) {
          const auto word_byte = [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
          };
          const size_t end = at + own.size();
          if (!word_byte(type[at - 1]) && (end == type.size() || !word_byte(type[end]))) return {};
        }
      return std::string(type);
    }
    return {};
  }

  // The declared type of the field `field` of the caller's class, as the
  // file or a file its includes reach declares it (a class's header); empty
  // when none does. The type as written, kept under the class's full name,
  // comes first (`std::vector<Node*>`, not the `Node` it holds; the class
  // itself, not another of its bare name); else the class the type names,
  // kept under the class's bare name. Asked only of a site whose answer is
  // its caller.
  std::string_view own_field_type(std::string_view caller, std::string_view owner, std::string_view field) const {
    const size_t cut = owner.rfind("::") != std::string_view::npos ? owner.rfind("::") + 2
                       : owner.rfind('.') != std::string_view::npos ? owner.rfind('.') + 1
                                                                    : 0;
    const std::string_view bare = owner.substr(cut);
    const size_t last = caller.rfind("::");
    const std::string full = last == std::string_view::npos ? std::string() : without_type_args(caller.substr(0, last));
    auto written = [&](const FileFacts& facts) -> std::string_view {
      for (const FieldTypeRecord& f : facts.field_types)
        if (f.field == field && f.owner.starts_with("::") && !full.empty() &&
            same_class_path(std::string_view(f.owner).substr(2), full))
          return f.type_text;
      return {};
    };
    auto by_class = [&](const FileFacts& facts) -> std::string_view {
      for (const FieldTypeRecord& f : facts.field_types)
        if (f.field == field && !f.owner.starts_with("::") &&
            (f.owner == owner || f.owner == bare || names_class(f.owner, owner)))
          return f.type_text;
      return {};
    };
    for (int pass = 0; pass < 2; ++pass) {
      auto in = [&](const FileFacts& facts) { return pass == 0 ? written(facts) : by_class(facts); };
      if (const std::string_view here = in(file_); !here.empty()) return here;
      for (const auto& [key, depth] : imports_.reached_files)
        if (const FileFacts* facts = ix_.file_by_key(key))
          if (const std::string_view there = in(*facts); !there.empty()) return there;
    }
    return {};
  }

  // A qualified name without its template arguments: `geo::Box<T>` is
  // `geo::Box`. Nesting deeper than the text is long cannot occur.
  static std::string without_type_args(std::string_view name) {
    std::string out;
    int depth = 0;
    for (char c : name) {
      if (c == '<') ++depth;
      else if (c == '>' && depth > 0) --depth;
      else if (depth == 0) out.push_back(c);
    }
    return out;
  }

  // Whether two class paths name one class: equal, or one is the other
  // with more of its namespaces written (a definition read under `using
  // namespace`, a namespace a macro opens).
  static bool same_class_path(std::string_view a, std::string_view b) {
    if (a.size() < b.size()) std::swap(a, b);
    return a == b || (a.ends_with(b) && a.substr(0, a.size() - b.size()).ends_with("::"));
  }

  // A receiver written as one variable name: no path, call or class name.
  static bool plain_variable(std::string_view word) {
    if (word.front() >= 'A' && word.front() <= 'Z') return false;
    return std::all_of(word.begin(), word.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
  }

  // Whether a declared type is the class `owner` (qualified), or a pointer
  // or reference to it: `Node*`, `const mine::Lock&`. A type written with
  // its namespace must be the owner's own; a generic type is the class its
  // name says (`List<Node>` is a list), whatever its arguments.
  static bool names_class(std::string_view type, std::string_view owner) {
    type = trim_unicode(type);
    if (type.starts_with("const ")) type = trim_unicode(type.substr(6));
    type = type.substr(0, std::min(type.find('<'), type.size()));
    while (!type.empty() && (type.back() == '*' || type.back() == '&' || type.back() == ' ' || type.back() == '?'))
      type.remove_suffix(1);
    if (type.empty()) return false;
    for (std::string_view sep : {"::", "."}) {
      if (type.find(sep) == std::string_view::npos) continue;
      return owner == type || (owner.ends_with(type) && owner.substr(0, owner.size() - type.size()).ends_with(sep));
    }
    const size_t a = owner.rfind("::"), b = owner.rfind('.');
    size_t start = 0;
    if (a != std::string_view::npos) start = a + 2;
    if (b != std::string_view::npos && b + 1 > start) start = b + 1;
    return owner.substr(start) == type;
  }

  // Whether a callable is a function of no class: one outside every class
  // and namespace, or one of a namespace, which shows by nothing that makes
  // its owner a class (see is_class_member).
  bool free_function(const CallableFact& fact, std::optional<CallableId> id) const {
    if (!intra::reads_as_free_function(fact)) return false;
    if (fact.kind == CallableFactKind::FreeFunction) return true;
    if (fact.kind != CallableFactKind::InherentMethod || !ctx_.spec->types.class_scope_lookup || !id) return false;
    const CallableNode* node = ix_.node(*id);
    return node && bare_owner(node->qualified_name) && !is_class_member(*node);
  }

  // Of a bare call's candidates, those that are no method of a class: a
  // class shows by a constructor, a destructor, bases, or a member defined
  // under its name (`void Store::remove(int)`); a namespace the file opens
  // is no class. A member of a scope the caller's own name runs through
  // stays: that owner may be a class all the same.
  CandidateList without_class_members(const CandidateList& answer, std::optional<std::string_view> caller) const {
    CandidateList kept;
    for (CallableId id : answer) {
      const CallableNode* node = ix_.node(id);
      // A class's name called bare is its constructor, called from anywhere.
      if (!node || node->kind == CallableKind::Function || node->kind == CallableKind::Closure ||
          node->kind == CallableKind::Constructor || (caller && owner_around(*caller, node->qualified_name)) ||
          !is_class_member(*node))
        kept.push_back(id);
    }
    return kept;
  }

  // Whether the owner of `member` is one of the scopes `caller` is named
  // under (`Outer` or `ns` of `ns::Outer::f`).
  static bool owner_around(std::string_view caller, std::string_view member) {
    const std::optional<std::string_view> owner = bare_owner(member);
    if (!owner) return false;
    for (auto split = split_last_segment(caller); split; split = split_last_segment(split->first)) {
      const std::string_view scope = split->first;
      const size_t cut = scope.rfind("::");
      if ((cut == std::string_view::npos ? scope : scope.substr(cut + 2)) == *owner) return true;
    }
    return false;
  }

  bool is_class_member(const CallableNode& node) const {
    const std::optional<std::string_view> owner = bare_owner(node.qualified_name);
    if (!owner || !language_) return false;
    const auto split = split_last_segment(node.qualified_name);
    if (split) {
      for (const std::string& opened : imports_.namespaces)
        if (std::string_view(opened) == split->first || std::string_view(opened).ends_with(std::string("::") + std::string(*owner)))
          return false;
    }
    if (node.kind == CallableKind::Constructor || node.kind == CallableKind::Destructor) return true;
    if (language_->bases_by_class.find(*owner)) return true;
    const std::string dtor = "~" + std::string(*owner);
    if (find_owner_methods(language_->methods_by_owner, *owner, *owner) ||
        find_owner_methods(language_->methods_by_owner, *owner, dtor))
      return true;
    // A member defined out of its class's body names the class: `Store::remove(`.
    const std::string written = std::string(*owner) + "::" + node.simple_name + "(";
    if (const auto* same = find_owner_methods(language_->methods_by_owner, *owner, node.simple_name))
      for (CallableId other : *same)
        if (const CallableNode* n = ix_.node(other); n && n->signature_hint.find(written) != std::string::npos)
          return true;
    return false;
  }

  // The language's tables are the same for every site of the file.
  const std::vector<CallableId>* callables_named(std::string_view name) const {
    if (!language_) return nullptr;
    return language_->callables_by_name.find(name);
  }

  // What a site's receiver and name alone decide: the fan-out's answer and
  // the rest of the rule chain's inputs that hang on them.
  struct SiteAnswer {
    std::optional<CandidateList> answer;
    FanoutOut out;
    bool is_super = false;
    // Worked out on first use: 0 not yet, 1 false, 2 true.
    uint8_t imported = 0;
    bool named_known = false;
    const std::vector<CallableId>* named = nullptr;
  };

  // The caller's class as the calls of one class share their answers: its
  // name, or where two nested classes of one name may sit in one file, its
  // path.
  std::string_view owner_key(std::string_view caller) const {
    // The sites of one caller come together: its key is worked out once.
    // The caller is known again by its text, kept as a copy: a caller's
    // text may come to lie where another's lay before. The key is handed
    // out as a part of the caller given, never of a text held over.
    if (caller != owner_key_of_) {
      owner_key_of_.assign(caller);
      std::optional<std::string_view> split;
      if (ctx_.spec->types.nested_class_scope)
        if (auto parts = split_last_segment(caller)) split = parts->first;
      const std::string_view key = split ? *split : bare_owner(caller).value_or(std::string_view());
      owner_key_at_ = key.empty() ? 0 : static_cast<size_t>(key.data() - caller.data());
      owner_key_size_ = key.size();
    }
    return caller.substr(owner_key_at_, owner_key_size_);
  }
  mutable std::string owner_key_of_;
  mutable size_t owner_key_at_ = 0, owner_key_size_ = 0;

  // The fan-out reads of a site only its receiver, name, keyword arguments
  // and macro mark, the file's tables, the caller's class for a self
  // receiver and, in a language of crate module paths alone, the caller;
  // so a file asks it once per receiver, name, keyword list, mark and class
  // (files call the same few methods over and over, often with the same
  // keywords), and again at every site only in such a language. The answer
  // is then read in place: most sites end without changing it.
  SiteAnswer& site_answer(const CallSite& site, std::optional<std::string_view> caller, SelfSide side,
                          SiteAnswer& own) {
    if (crate_paths_) {
      own.is_super = is_super_receiver(*ctx_.spec, site.receiver);
      own.answer = fan_out_reference(ctx_, site, caller, own.out, side);
      return own;
    }
    const std::vector<std::string>* keywords = site.keyword_arguments.empty() ? nullptr : &site.keyword_arguments;
    std::string_view owner;
    // Only a class that installs members reads the side of its methods.
    const SelfSide asked = ctx_.installed ? side : SelfSide::Either;
    if (caller && !site.receiver.empty() &&
        (is_self_receiver(*ctx_.spec, site.receiver.view()) || is_super_receiver(*ctx_.spec, site.receiver.view())))
      owner = owner_key(*caller);
    // A bare call looks in the caller's class first, known by its scopes;
    // in a language of class members it may be a member the caller's class
    // inherits, which hides what the imports name.
    if (caller && site.receiver.empty() && ctx_.spec->types.class_scope_lookup) {
      if (auto split = split_last_segment(*caller)) owner = split->first;
    } else if (caller && site.receiver.empty() && ctx_.spec->import_style == ImportStyle::ClassMembers) {
      owner = owner_key(*caller);
    }
    // Where overloads are told apart by their parameters, so are the
    // answers of calls with other numbers of arguments.
    const bool counts = ctx_.spec->parameters.counts_arguments || ctx_.spec->argument_range;
    const uint64_t arity = counts ? site.arity_key() : 0;
    // A class written by its path stands for itself, or, where type
    // propagation wrote it for a value, for its objects.
    SelfSide path_side = SelfSide::Either;
    if (!ctx_.spec->types.class_new_method.empty() && constant_path(site.receiver.view()))
      path_side = site.typed_receiver ? SelfSide::Instances : SelfSide::Type;
    const SelfSide shape_side = owner.empty() ? path_side : asked;
    const bool typed = declared_type_receiver(site);
    auto [it, fresh] = fan_out_answers_.try_emplace(
        SiteShape{site.receiver.view(), site.name.view(), keywords, site.is_macro, shape_side, owner, arity, typed});
    SiteAnswer& a = it->second;
    if (fresh) {
      a.is_super = is_super_receiver(*ctx_.spec, site.receiver);
      a.answer = fan_out_reference(ctx_, site, caller, a.out, shape_side, false, typed);
    }
    return a;
  }

  // Whether the file's imports name the site's callee outright.
  bool imported(SiteAnswer& a, const CallSite& site) const {
    if (a.imported == 0) {
      const bool found = site.receiver.empty() ? imports_.visible.contains(site.name)
                                               : imports_.aliases.contains(site.receiver);
      a.imported = found ? 2 : 1;
    }
    return a.imported == 2;
  }

  const std::vector<CallableId>* named_of(SiteAnswer& a, const CallSite& site) const {
    if (!a.named_known) {
      a.named = callables_named(site.name);
      a.named_known = true;
    }
    return a.named;
  }

  // The receiver a cpp site had before type propagation rewrote it.
  // Whether the site's receiver is the type the file's declarations gave
  // a value (not a class named as written), in a language whose library
  // types are known by their default imports.
  bool typed_value_of_library_type(const CallSite& site) {
    if (ctx_.spec->types.default_imports.empty() || ctx_.spec->types.declarator_types) return false;
    const std::string_view r = site.receiver.view();
    if (r.empty() || !starts_with_uppercase(r) || r.find_first_of(".:(") != std::string_view::npos) return false;
    return propagated(site) != nullptr;
  }

  // Whether type propagation put the declared type of the value called on
  // in the site's receiver, where it records the receivers it replaced.
  bool declared_type_receiver(const CallSite& site) {
    if (!ctx_.spec->types.declarator_types || site.receiver.empty()) return false;
    return propagated(site) != nullptr;
  }

  const PropagatedType* propagated(const CallSite& site) {
    if (!propagated_indexed_) {
      propagated_indexed_ = true;
      for (const PropagatedType& p : file_.propagated_types)
        propagated_by_site_.try_emplace(SiteNameKey{0, p.site_byte, p.name}, &p);
    }
    auto it = propagated_by_site_.find(SiteNameKey{0, site.site_byte, site.name});
    return it == propagated_by_site_.end() ? nullptr : it->second;
  }


  // The callable around a site: its id in the graph and its qualified name.
  struct Holder {
    std::optional<CallableId> src;
    std::optional<std::string_view> caller;
    SelfSide side = SelfSide::Either;
  };

  const std::vector<uint32_t>* enclosing_given_;
  const CrossFileIndex& ix_;
  const FileFacts& file_;
  FileId file_id_;
  std::vector<CallEdge>& edges_;
  // The records are large, so they are made once their places are known.
  std::vector<PendingUnresolved>& pending_;
  // The src of every question is a callable of this file.
  const FileSiteEdges& site_edges_;
  size_t edge_cursor_ = 0;
  std::span<const SiteEdge> here_;  // the edges made before the phase at the current site
  TextKeyMap<std::string> local_types_;
  ImportTable imports_;
  ImportedByName imported_;
  TextMap module_imports_;
  TextKeySet file_classes_;
  NestedCallables nested_;
  LocalDefinitionReach local_definitions_;
  // The file's installed function literals by start byte, and the member
  // names made for them.
  std::vector<std::pair<uint32_t, const InstalledMember*>> installed_literals_;
  std::deque<std::string> member_names_;
  FanoutContext ctx_;
  // What the fan-out reads of a site in a language without crate module
  // paths. The keyword list is the site's own (null when it has none) and
  // compares by its texts, in order.
  struct SiteShape {
    std::string_view receiver, name;
    const std::vector<std::string>* keywords = nullptr;
    bool is_macro = false;
    SelfSide side = SelfSide::Either;  // of the caller's self receiver, where it matters
    std::string_view owner;  // the caller's class, for a self receiver or a bare call that looks in it
    uint64_t arity = 0;      // 1 + the number of arguments, where it tells overloads apart; else 0
    bool typed = false;      // the receiver is a value's declared type
    bool operator==(const SiteShape& o) const {
      if (receiver != o.receiver || name != o.name || is_macro != o.is_macro || side != o.side || owner != o.owner ||
          arity != o.arity || typed != o.typed)
        return false;
      if (!keywords || !o.keywords) return keywords == o.keywords;
      return *keywords == *o.keywords;
    }
  };
  // Every site of a file is hashed by its shape, with the index's text
  // hash (which reads short texts eight bytes at a time, in line). The
  // table is never walked, so the hash decides nothing but where a key lies.
  struct SiteShapeHash {
    size_t operator()(const SiteShape& k) const noexcept {
      uint64_t h = combine_hashes(text_hash(k.receiver), text_hash(k.name));
      if (!k.owner.empty()) h = combine_hashes(h, text_hash(k.owner));
      if (k.keywords)
        for (const std::string& kw : *k.keywords) h = combine_hashes(h, text_hash(kw));
      if (k.is_macro) h = combine_hashes(h, 1);
      if (k.typed) h = combine_hashes(h, 7);
      if (k.arity != 0) h = combine_hashes(h, k.arity + 2);
      if (k.side != SelfSide::Either) h = combine_hashes(h, 2 + static_cast<uint64_t>(k.side));
      return static_cast<size_t>(h);
    }
  };
  LocalScope local_{file_};
  bool free_caller_ = false;  // the current site's callable belongs to no class or namespace
  // The implementations below a method the file settled calls to, by the
  // method, the caller's class and the call's argument count.
  using ImplementationsKey = std::tuple<uint64_t, std::string_view, uint64_t>;
  std::map<ImplementationsKey, CandidateList> implementations_;
  // The spans (start << 32 | end) of the file's declarations without a
  // body, listed when first asked.
  bool declarations_listed_ = false;
  std::vector<uint64_t> declaration_spans_;
  const bool crate_paths_;
  const LanguageTables* language_ = ix_.language(file_.language);
  std::unordered_map<SiteShape, SiteAnswer, SiteShapeHash> fan_out_answers_;
  bool propagated_indexed_ = false;
  std::unordered_map<SiteNameKey, const PropagatedType*, CrossKeyHash> propagated_by_site_;
};

}  // namespace

TextKeyMap<std::string> local_types_of(const FileFacts& file) {
  TextKeyMap<std::string> types;
  TextKeySet conflicting;
  for (const TypeBinding& b : file.type_bindings) {
    if (conflicting.contains(b.name)) continue;
    auto [it, fresh] = types.try_emplace(b.name, b.type_text);
    if (!fresh && it->second != b.type_text) {
      types.erase(it);
      conflicting.insert(b.name);
    }
  }
  return types;
}

void make_unresolved_records(const FilePendingUnresolved& pending, AuditUnresolvedCall* out) {
  for (const PendingUnresolved& p : pending.records) {
    AuditUnresolvedCall& u = *out++;
    u.src = p.src;
    u.file = pending.file;
    u.site_line = p.site->site_line;
    u.site_byte = p.site->site_byte;
    u.name = p.site->name;
    if (p.with_receiver) u.receiver_hint = p.site->receiver;
    u.reason = UnresolvedReason::with_count(p.kind, p.count);
  }
}

namespace {

// One file's edges and pending records.
void resolve_file_pending(const CrossFileIndex& index, const FileFacts& file, const std::vector<uint32_t>* enclosing,
                          const InstalledMembers* installed, std::vector<CallEdge>& edges,
                          FilePendingUnresolved& pending) {
  PhaseSpan span = phase_span("xfile::per-file");
  pending.file = FileId{file.file_key};
  FileJob(index, file, edges, pending.records, enclosing, installed).run();
}

// The records of pending parts, each file's in a list of its own.
void make_unresolved_lists(const std::vector<FilePendingUnresolved>& pending,
                           std::vector<std::vector<AuditUnresolvedCall>>& lists, const ForEachIndex& for_each) {
  lists.resize(pending.size());
  for_each(pending.size(), [&](size_t i) {
    lists[i].resize(pending[i].records.size());
    make_unresolved_records(pending[i], lists[i].data());
  });
}

}  // namespace

namespace {

// What each member a file installs in its class stands for, read once for
// the run, before any file's calls are resolved.
InstalledMembers resolve_installed_members(const CrossFileIndex& index, const std::vector<const FileFacts*>& installing,
                                           const ForEachIndex& for_each) {
  InstalledMembers out;
  if (installing.empty()) return out;
  std::vector<std::vector<CandidateList>> found(installing.size());
  for_each(installing.size(), [&](size_t i) {
    const FileFacts& f = *installing[i];
    std::vector<CallEdge> no_edges;
    std::vector<PendingUnresolved> no_records;
    FileJob job(index, f, no_edges, no_records, nullptr, nullptr);
    for (const InstalledMember& m : f.installed_members) found[i].push_back(job.installed_function(m));
  });
  for (size_t i = 0; i < installing.size(); ++i) {
    const FileFacts& f = *installing[i];
    for (size_t k = 0; k < f.installed_members.size(); ++k)
      for (CallableId id : found[i][k])
        out.add(f.file_key, f.installed_members[k].owner, f.installed_members[k].member, id,
                f.installed_members[k].on_instances);
  }
  return out;
}

}  // namespace

LinkResult resolve_file_cross(const CrossFileIndex& index, const FileFacts& file,
                              const std::vector<uint32_t>* enclosing) {
  LinkResult out;
  FilePendingUnresolved pending;
  const InstalledMembers installed =
      file.installed_members.empty() ? InstalledMembers() : resolve_installed_members(index, {&file}, for_each_in_order);
  resolve_file_pending(index, file, enclosing, installed.empty() ? nullptr : &installed, out.edges, pending);
  out.unresolved.resize(pending.records.size());
  make_unresolved_records(pending, out.unresolved.data());
  return out;
}

LinkParts resolve_cross_file_parts(const Graph& graph, const std::vector<FileFacts>& files, uint32_t fanout_cap,
                                   bool dynamic_dispatch, const ForEachIndex& for_each,
                                   const std::vector<std::vector<uint32_t>>* enclosing,
                                   const std::atomic<bool>* cancel, const InputRoots* roots) {
  return resolve_cross_file_parts(build_cross_file_index(graph, files, fanout_cap, for_each, roots), files,
                                  dynamic_dispatch, for_each, enclosing, cancel);
}

LinkParts resolve_cross_file_parts(CrossFileIndex index, const std::vector<FileFacts>& files, bool dynamic_dispatch,
                                   const ForEachIndex& for_each,
                                   const std::vector<std::vector<uint32_t>>* enclosing,
                                   const std::atomic<bool>* cancel) {
  LinkParts parts = resolve_cross_file_over(index, files, dynamic_dispatch, for_each, enclosing, cancel);
  index.release(for_each);
  return parts;
}

PendingLinkParts resolve_cross_file_pending(const CrossFileIndex& index, const std::vector<FileFacts>& files,
                                            bool dynamic_dispatch, const ForEachIndex& for_each,
                                            const std::vector<std::vector<uint32_t>>* enclosing,
                                            const std::atomic<bool>* cancel) {
  if (enclosing && enclosing->size() != files.size()) enclosing = nullptr;
  const Graph& graph = index.graph;
  std::vector<const FileFacts*> installing;
  for (const FileFacts& f : files)
    if (!f.installed_members.empty()) installing.push_back(&f);
  const InstalledMembers installed = resolve_installed_members(index, installing, for_each);
  PhaseSpan span = phase_span("xfile::parallel-loop");
  PendingLinkParts parts;
  parts.edges.resize(files.size());
  parts.unresolved.resize(files.size());
  for_each(files.size(), [&](size_t i) {
    resolve_file_pending(index, files[i], enclosing ? &(*enclosing)[i] : nullptr,
                         installed.empty() ? nullptr : &installed, parts.edges[i], parts.unresolved[i]);
  });
  span.stop();
  if (dynamic_dispatch) {
    VirtualLinkSize size;
    std::vector<CallEdge> overrides = link_cpp_virtual_overrides(graph, files, parts.edges, index, cancel, &size);
    if (size.edges != 0) parts.building = virtual_link_words(size);
    parts.edges.push_back(std::move(overrides));
  }
  return parts;
}

LinkParts resolve_cross_file_over(const CrossFileIndex& index, const std::vector<FileFacts>& files,
                                  bool dynamic_dispatch, const ForEachIndex& for_each,
                                  const std::vector<std::vector<uint32_t>>* enclosing,
                                  const std::atomic<bool>* cancel) {
  PendingLinkParts pending = resolve_cross_file_pending(index, files, dynamic_dispatch, for_each, enclosing, cancel);
  LinkParts parts;
  parts.edges = std::move(pending.edges);
  make_unresolved_lists(pending.unresolved, parts.unresolved, for_each);
  return parts;
}

LinkResult resolve_cross_file(const Graph& graph, const std::vector<FileFacts>& files, uint32_t fanout_cap,
                              bool dynamic_dispatch, const ForEachIndex& for_each) {
  LinkParts parts = resolve_cross_file_parts(graph, files, fanout_cap, dynamic_dispatch, for_each);
  LinkResult joined;
  append_parts(joined.edges, parts.edges.size(), [&](size_t i) -> std::vector<CallEdge>& { return parts.edges[i]; },
               for_each);
  append_parts(joined.unresolved, parts.unresolved.size(),
               [&](size_t i) -> std::vector<AuditUnresolvedCall>& { return parts.unresolved[i]; }, for_each);
  return joined;
}

}  // namespace vux
