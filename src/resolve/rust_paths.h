// Rust module paths: where a file's items live, how a `use` path written
// relative to the crate or the current module reads absolutely, and which
// candidates rust's module system lets a caller name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "core/ids.h"

namespace vux {

class CrossFileIndex;
struct ImportTable;
struct LanguageTables;

// Every piece of a path between "::", empty pieces included.
std::vector<std::string_view> split_path(std::string_view text);

// The module path the file's callables share, piece by piece; the crate
// name when they share nothing (or the file has no callables).
std::string common_module_prefix(const std::vector<CallableFact>& callables, std::string_view crate);

// A use path made absolute against the crate name and the module path of
// the file that holds it. The path is used exactly as passed.
std::string absolutize_use_path(std::string_view path, std::string_view crate, std::string_view module);

// The crate name of a rust file for its re-exports: the first "crate-root"
// import, else the first segment of the first callable, else "crate".
std::string rust_crate_name(const FileFacts& file);

// The module path that a relative first segment (self, super, crate) names
// from inside the caller; none for any other segment or a caller too short.
std::optional<std::string> resolve_relative_path(std::string_view segment, std::string_view caller);

// The type that `self` has in a method, read off the method's qualified
// name: the type of its impl scope, without module path, generic arguments
// or reference (`List` for a::List<E>::push and for a::<&'a List<E> as
// Build>::push); in a trait's own method, the trait. None for a name
// without an owner.
std::optional<std::string_view> rust_self_type(std::string_view qualified_name);

// Whether a method is written in a trait implementation (<T as Trait>::f).
bool is_rust_trait_impl(std::string_view qualified_name);

// Where Rust looks for a method called on `self` (or a path on `Self`) in
// `caller`: the methods of the caller's own type, its inherent ones before
// those of the traits it implements, and the caller itself last (a trait
// method calling itself). The type is known by its name, so a method
// counts as the type's only where its place says so: in the caller's file
// or module, in the module the caller's imports or impl header name for
// the type, or in the caller's crate where one module alone has a type of
// the name. A standard type's inherent methods lie outside the run: a
// method of its trait implementations is then no certain answer where the
// standard library has a callable of the name (`library_name`), and the
// caller never answers itself (no ids: the call reaches nothing of the
// run). None when nothing settles it: the traits the type implements may
// then provide the method.
struct SelfMethods {
  std::vector<CallableId> ids;
  bool certain = true;
};
// The methods named `name` written for a type known by its bare name
// (`str` of impl Ext for &'a str, `[u8]`): its inherent methods and its
// trait implementations', never a trait's own method. Asked where a value of
// the type calls them, a literal's.
std::vector<CallableId> rust_methods_of_type(const CrossFileIndex& index, const LanguageTables& tables,
                                             std::string_view type, std::string_view name);

std::optional<SelfMethods> rust_self_methods(const CrossFileIndex& index, const LanguageTables& tables,
                                             const ImportTable& imports, std::string_view caller,
                                             std::string_view name, bool library_name);

}  // namespace vux
