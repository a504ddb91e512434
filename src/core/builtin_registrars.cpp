#include "core/builtin_registrars.h"

#include <algorithm>

namespace vux {

namespace {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// The rules whose registrars are known so far; the framework rule table
// replaces this list with a projection of every one of its rows.
constexpr std::string_view kFastapi[] = {"add_api_route", "add_route", "add_websocket_route"};
constexpr std::string_view kFlask[] = {"add_url_rule"};
constexpr std::string_view kDjango[] = {"path", "re_path", "url", "register"};
constexpr std::string_view kKivy[] = {"bind", "fbind", "schedule_once", "schedule_interval"};
constexpr std::string_view kAwsCdkPython[] = {"Function",       "DockerImageFunction",
                                              "SingletonFunction", "NodejsFunction",
                                              "PythonFunction", "GoFunction"};
constexpr std::string_view kRq[] = {"enqueue",    "enqueue_call", "enqueue_at",
                                    "enqueue_in", "enqueue_many", "schedule"};
constexpr std::string_view kApscheduler[] = {"add_job"};
constexpr std::string_view kExpress[] = {"get",  "post",    "put", "delete", "patch",
                                         "head", "options", "all", "use",    "route"};
constexpr std::string_view kWorkerThreads[] = {"Worker", "Piscina"};
constexpr std::string_view kAwsCdkTypescript[] = {"Function", "DockerImageFunction",
                                                  "SingletonFunction", "NodejsFunction",
                                                  "GoFunction"};
constexpr std::string_view kRails[] = {"get",   "post",      "put",      "patch",
                                       "delete", "root",     "match",    "resources",
                                       "resource", "namespace", "scope"};
constexpr std::string_view kRailsCallbacks[] = {
    "before_validation",     "after_validation",     "before_save",
    "around_save",           "after_save",           "before_create",
    "around_create",         "after_create",         "before_update",
    "around_update",         "after_update",         "before_destroy",
    "around_destroy",        "after_destroy",        "after_commit",
    "after_rollback",        "after_create_commit",  "after_update_commit",
    "after_destroy_commit",  "after_save_commit",    "after_initialize",
    "after_find",            "after_touch",          "before_action",
    "around_action",         "after_action",         "prepend_before_action",
    "append_before_action",  "prepend_around_action", "append_after_action",
    "before_perform",        "around_perform",       "after_perform",
    "before_enqueue",        "around_enqueue",       "after_enqueue",
    "rescue_from"};
constexpr std::string_view kLaravel[] = {"get",   "post",  "put",      "patch",
                                         "delete", "any",  "match",    "resource",
                                         "apiResource", "redirect", "view"};
constexpr std::string_view kWordpress[] = {"add_action", "add_filter", "register_rest_route",
                                           "add_shortcode", "register_activation_hook"};
constexpr std::string_view kCodeigniter[] = {"get", "post", "put", "patch", "delete", "add", "match"};
constexpr std::string_view kGcpFunctionsPhp[] = {"http", "cloudEvent"};

constexpr BuiltinRegistrarRow kRows[] = {
    {"python", kFastapi},
    {"python", kFlask},
    {"python", kDjango},
    {"python", kKivy},
    {"javascript", kExpress},
    {"javascript", kWorkerThreads},
    {"typescript", kWorkerThreads},
    {"ruby", kRails},
    {"php", kLaravel},
    {"php", kWordpress},
    {"php", kCodeigniter},
    {"python", kAwsCdkPython},
    {"typescript", kAwsCdkTypescript},
    {"php", kGcpFunctionsPhp},
    {"ruby", kRailsCallbacks},
    {"python", kRq},
    {"python", kApscheduler},
};

}  // namespace

std::span<const BuiltinRegistrarRow> builtin_registrar_rows() { return kRows; }

bool compare_ignore_ascii_case(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char x = ascii_lower(a[i]), y = ascii_lower(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

const std::vector<std::string_view>& registration_call_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all;
    for (const auto& row : builtin_registrar_rows())
      all.insert(all.end(), row.registrars.begin(), row.registrars.end());
    std::stable_sort(all.begin(), all.end(), compare_ignore_ascii_case);
    std::vector<std::string_view> out;
    for (std::string_view name : all)
      if (out.empty() || !equal_ignore_ascii_case(out.back(), name)) out.push_back(name);
    return out;
  }();
  return names;
}

}  // namespace vux
