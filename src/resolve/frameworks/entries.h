// Framework entries: handlers that a framework invokes, bound by rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/facts.h"
#include "core/graph.h"

namespace vux {

struct FrameworkRule;

enum class MatchKind : uint8_t { Attribute, Registrar, Closure, BaseType, StringTarget, ModulePath };
std::string_view to_text(MatchKind k);

struct FrameworkEntry {
  std::string framework;
  std::string handler;
  std::string handler_fallback;  // used when `handler` is empty
  std::string evidence;
  CallableId callable;
  FileId file;
  uint32_t line = 0;
  bool node = true;
  MatchKind match = MatchKind::Attribute;
  EntryKind kind = EntryKind::Lifecycle;
};

struct FrameworkCoverageRow {
  std::string framework;
  std::string language;
  uint32_t entries = 0;
};

struct FrameworkCoverage {
  std::vector<FrameworkCoverageRow> rows;
  std::vector<std::string> seen_without_rules;
  uint32_t minted_nodes = 0;
  uint32_t root_marked_only = 0;
};

struct FrameworkMatch {
  std::vector<FrameworkEntry> entries;
  FrameworkCoverage coverage;
};

// "<framework-entry>::{kind}::{framework}::{handler}".
std::string framework_entry_name(const FrameworkEntry& entry);

FrameworkMatch collect_framework_entries(const Graph& graph, const std::vector<FileFacts>& files,
                                         const std::vector<FrameworkRule>& user_rules);

std::string format_framework_coverage(const FrameworkCoverage& coverage, bool full_list);

}  // namespace vux
