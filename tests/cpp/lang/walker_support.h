// What the walker tests share: a file's facts from source text, and a body
// run on a thread with a stack of a given size (to show that a walk needs no
// deep stack).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/facts.h"

namespace vux::testing {

// The facts the plugin `language` extracts from `source`, as a file at
// `path`: no fallback registrars, not dead-code mode.
FileFacts extract_source(std::string_view language, const std::string& source, std::string_view path = "test");

// Runs `body` on a new thread whose stack holds `stack_bytes`, and waits.
void run_with_stack(size_t stack_bytes, const std::function<void()>& body);

}  // namespace vux::testing
