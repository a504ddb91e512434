// Which foreign-function binding, if any, a callable's attributes declare.
//
// Plugins record attributes as written ('#[pyfunction]', '[DllImport(x)]',
// '@napi') or as marks of their own ("extern:C", "native"). The classifier
// reduces each text to a key and looks it up; the first attribute with a
// known key decides. It is the one reader of binding attributes, shared by
// the cross-language linker and the dead-code roots.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vux {

enum class FfiDirection : uint8_t {
  Export,  // implemented here, offered to another language
  Import,  // declared here, implemented in another language
};

struct FfiBinding {
  // One of "pyo3", "napi", "wasm-bindgen", "uniffi", "jni", "c-abi",
  // "pinvoke"; a static text the caller may keep.
  std::string_view family;
  FfiDirection direction = FfiDirection::Export;
  friend bool operator==(const FfiBinding&, const FfiBinding&) = default;
};

// None when no attribute names a binding. Never fails.
std::optional<FfiBinding> read_ffi_exports(std::span<const std::string> attributes);

}  // namespace vux
