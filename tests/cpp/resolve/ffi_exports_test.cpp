/*
 * Checks how read_ffi_exports turns the attribute texts of a callable into at most one binding,
 * made of a family and a direction. The first test feeds one attribute at a time to pin down which
 * spellings count as a key, and the second feeds lists to show that the earliest hit wins. Both
 * compare through describe(), so a failure prints readable text.
 */
#include "resolve/ffi_exports.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vux {
namespace {

std::optional<FfiBinding> exported(std::string_view family) { return FfiBinding{family, FfiDirection::Export}; }
std::optional<FfiBinding> imported(std::string_view family) { return FfiBinding{family, FfiDirection::Import}; }

// Flattens the binding so that a mismatch shows as plain words: an import of family jni becomes
// "jni import", and no binding becomes "none".
std::string describe(const std::optional<FfiBinding>& b) {
  if (!b) return "none";
  return std::string(b->family) + (b->direction == FfiDirection::Export ? " export" : " import");
}

TEST(FfiExports, OneAttributeEachForm) {
  // Brackets, a leading @, outer space, letter case and arguments do not matter, so "  #[
  // pyfunction ] " and "PyFunction" hit the same key. What remains must equal a key in full:
  // "no_mangle_x" and "pyo3::pyfunction" give nothing, and texts that strip down to nothing, such
  // as "#[]", must not match either.
  struct Case {
    std::string attribute;
    std::optional<FfiBinding> expected;
  } cases[] = {
      // Every key of the table, as the plugins write it.
      {"#[pyfunction]", exported("pyo3")},
      {"#[pymethods]", exported("pyo3")},
      {"#[pyclass(name = \"Engine\")]", exported("pyo3")},
      {"#[napi]", exported("napi")},
      {"#[napi(constructor)]", exported("napi")},
      {"#[module_exports]", exported("napi")},
      {"#[wasm_bindgen]", exported("wasm-bindgen")},
      {"#[wasm_bindgen(js_name = fooBar)]", exported("wasm-bindgen")},
      {"#[uniffi::export]", exported("uniffi")},
      {"JNIEXPORT", exported("jni")},
      {"native", imported("jni")},
      {"#[no_mangle]", exported("c-abi")},
      {"#[unsafe(no_mangle)]", exported("c-abi")},
      {"unsafe(NO_MANGLE)", exported("c-abi")},
      {"#[export_name = f]", exported("c-abi")},
      {"#[export_name = \"f\"]", exported("c-abi")},
      {"extern:C", exported("c-abi")},
      {"dllexport", exported("c-abi")},
      {"[DllExport]", exported("c-abi")},
      {"[UnmanagedCallersOnly(EntryPoint = f)]", exported("c-abi")},
      {"#[link(name = m)]", imported("c-abi")},
      {"[DllImport(user32)]", imported("pinvoke")},
      {"[DllImport(\"user32.dll\", EntryPoint = \"MessageBox\")]", imported("pinvoke")},
      // Decoration, space and case around a key.
      {"pyfunction", exported("pyo3")},
      {"  #[ pyfunction ] ", exported("pyo3")},
      {"PyFunction", exported("pyo3")},
      {"@napi", exported("napi")},
      {"#[#[napi]]", exported("napi")},
      {"[[no_mangle]]", exported("c-abi")},
      {"\u00a0#[no_mangle]\u2003", exported("c-abi")},
      // Only a whole key counts.
      {"pyo3::pyfunction", std::nullopt},
      {"__declspec(dllexport)", std::nullopt},
      {"extern \"C\"", std::nullopt},
      {"no_mangle_x", std::nullopt},
      {"#[unsafe(export_name = f)]", std::nullopt},
      {"napi!(x)", std::nullopt},
      {"dll export", std::nullopt},
      {"", std::nullopt},
      {"#[]", std::nullopt},
      {"()", std::nullopt},
      {"=", std::nullopt},
      {"@", std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<std::string> attrs{c.attribute};
    EXPECT_EQ(describe(read_ffi_exports(attrs)), describe(c.expected)) << "attribute: " << c.attribute;
  }
}

TEST(FfiExports, FirstAttributeThatHitsDecides) {
  // Position in the list decides, not the kind of binding. "link" before "no_mangle" gives an
  // import although "no_mangle" alone is an export. Entries that hit no key, empty ones included,
  // are stepped over and do not end the search.
  struct Case {
    std::vector<std::string> attributes;
    std::optional<FfiBinding> expected;
  } cases[] = {
      {{"inline", "no_mangle", "pyfunction"}, exported("c-abi")},
      {{"link", "no_mangle"}, imported("c-abi")},
      {{"native", "JNIEXPORT"}, imported("jni")},
      {{"deprecated", "#[pyfunction]"}, exported("pyo3")},
      {{"", "  ", "#[]", "dllexport"}, exported("c-abi")},
      {{"inline", "cold"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string label;
    // The brackets keep empty and blank attributes visible in a failure message: "" and "  " print
    // as "[][  ]".
    for (const auto& a : c.attributes) label += "[" + a + "]";
    EXPECT_EQ(describe(read_ffi_exports(c.attributes)), describe(c.expected)) << label;
  }
}

}  // namespace
}  // namespace vux
