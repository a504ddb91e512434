/*
 * Turns a module path as source code writes it into a lowercase form with '/' between pieces, and
 * tests that form against file keys. The matchers share one scan over the places where the form
 * starts a key component, and differ in what they accept after it. Keys must already be lowercase,
 * since only the form is folded here.
 */
#include "resolve/module_paths.h"

#include "core/facts.h"

namespace vux {

std::string dotted_form(std::string_view module) {
  std::string out(module);
  for (char& c : out) {
    if (c == '.') c = '/';
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string module_form(std::string_view module) {
  std::string out;
  out.reserve(module.size());
  for (size_t i = 0; i < module.size(); ++i) {
    const char c = module[i];
    if (c == '.' || c == '\\') {
      out += '/';
    } else if (c == ':') {
      if (i + 1 < module.size() && module[i + 1] == ':') ++i;
      out += '/';
    } else {
      out += c;
    }
  }
  // A leading '/' would stop a match inside a key: "/app" in "src/app/x.php" is found after 'c',
  // not after a '/'.
  size_t lead = 0;
  while (lead < out.size() && out[lead] == '/') ++lead;
  return ascii_lowercase(std::string_view(out).substr(lead));
}

bool path_form_matches(std::string_view key, std::string_view form) {
  if (form.empty()) return false;
  return any_form_place(key, form, false, [](std::string_view after) {
    return after.empty() || after.front() == '/' || only_an_extension(after);
  });
}

bool module_form_matches(std::string_view key, std::string_view form, std::string_view initializer) {
  if (form.empty()) return false;
  return any_form_place(key, form, false, [&](std::string_view after) {
    // With stem "__init__", "/__init__.py" shrinks to ".py" and passes, while "/__init__x.py"
    // leaves "x.py" and fails.
    if (!initializer.empty() && after.size() > initializer.size() + 1 && after.front() == '/' &&
        after.substr(1, initializer.size()) == initializer)
      after.remove_prefix(initializer.size() + 1);
    return after.size() > 1 && only_an_extension(after);
  });
}

int module_form_level(std::string_view key, std::string_view form, bool anchored) {
  // The root itself: the files directly in it.
  if (form.empty()) return anchored && key.find('/') == std::string_view::npos ? 2 : 0;
  int level = 0;
  any_form_place(key, form, anchored, [&](std::string_view after) {
    if (only_an_extension(after) || (after.starts_with('/') && after.find('/', 1) == std::string_view::npos)) {
      level = 2;
      return true;
    }
    // The scan goes on, as a later place may still give 2: form "a" in "a/b/a/x.py" gives 1, then
    // 2.
    if (after.starts_with('/')) level = 1;
    return false;
  });
  return level;
}

}  // namespace vux
