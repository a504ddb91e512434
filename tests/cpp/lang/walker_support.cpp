/*
 * Gives the walker tests one way to turn source text into facts, by parsing it and handing the
 * tree to the language's plugin, and one way to run a body on a thread with a chosen stack size.
 */
#include "walker_support.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include "lang/parser.h"
#include "lang/plugin.h"

namespace vux::testing {

namespace {

const PluginRegistry& registry() {
  static const PluginRegistry r = all_plugins();
  return r;
}

}  // namespace

FileFacts extract_source(std::string_view language, const std::string& source, std::string_view path) {
  static const StringSet none;
  auto parsed = parse_source(registry(), language, source);
  EXPECT_TRUE(parsed.has_value()) << language;
  if (!parsed) return {};
  ExtractContext context{&none, language, false};
  return find_plugin(registry(), language)->extract(context, 0, path, parsed->tree.get(), source);
}

void run_with_stack(size_t stack_bytes, const std::function<void()>& body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  // The thread gets only a pointer to the caller's `body`; the join below keeps it valid until the
  // thread has finished.
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace vux::testing
