#include "resolve/ffi_exports.h"

#include <array>

#include "core/facts.h"

namespace vux {

namespace {

struct KeyRow {
  std::string_view key;
  FfiBinding binding;
};

constexpr FfiBinding export_of(std::string_view family) { return {family, FfiDirection::Export}; }
constexpr FfiBinding import_of(std::string_view family) { return {family, FfiDirection::Import}; }

// Keys are lower case: the attribute text is lowered before the look-up.
// "unsafe(no_mangle)" is matched whole before the cut at '(', in classify.
constexpr std::array kKeys{
    KeyRow{"pyfunction", export_of("pyo3")},
    KeyRow{"pymethods", export_of("pyo3")},
    KeyRow{"pyclass", export_of("pyo3")},
    KeyRow{"napi", export_of("napi")},
    KeyRow{"module_exports", export_of("napi")},
    KeyRow{"wasm_bindgen", export_of("wasm-bindgen")},
    KeyRow{"uniffi::export", export_of("uniffi")},
    KeyRow{"jniexport", export_of("jni")},
    KeyRow{"native", import_of("jni")},
    KeyRow{"no_mangle", export_of("c-abi")},
    KeyRow{"export_name", export_of("c-abi")},
    KeyRow{"extern:c", export_of("c-abi")},
    KeyRow{"dllexport", export_of("c-abi")},
    KeyRow{"unmanagedcallersonly", export_of("c-abi")},
    KeyRow{"link", import_of("c-abi")},
    KeyRow{"dllimport", import_of("pinvoke")},
};

std::string_view before_first(std::string_view text, char c) {
  size_t cut = text.find(c);
  return cut == std::string_view::npos ? text : text.substr(0, cut);
}

// The attribute without its decoration: '#[#[napi]]', '[DllImport(x)]' and
// '@napi' all come down to what stands inside.
std::string_view undecorated(std::string_view text) {
  text = trim_unicode(text);
  while (text.starts_with("#[")) text.remove_prefix(2);
  while (text.starts_with('[')) text.remove_prefix(1);
  while (text.starts_with('@')) text.remove_prefix(1);
  while (text.ends_with(']')) text.remove_suffix(1);
  return text;
}

std::optional<FfiBinding> classify(std::string_view attribute) {
  std::string_view text = undecorated(attribute);
  // The one key that keeps its parentheses: cut at '(' it would read "unsafe".
  if (equals_ignore_ascii_case(trim_unicode(text), "unsafe(no_mangle)")) return export_of("c-abi");
  std::string_view key = trim_unicode(before_first(before_first(text, '('), '='));
  if (key.empty()) return std::nullopt;
  std::string lowered = ascii_lowercase(key);
  for (const KeyRow& row : kKeys)
    if (row.key == lowered) return row.binding;
  return std::nullopt;
}

}  // namespace

std::optional<FfiBinding> read_ffi_exports(std::span<const std::string> attributes) {
  for (const std::string& attribute : attributes)
    if (auto hit = classify(attribute)) return hit;
  return std::nullopt;
}

}  // namespace vux
