// A stable text form of one file's facts, for golden comparisons.
//
// Every list of `FileFacts` prints one record per line, lists in field
// order and records in their order in the facts; an empty list prints
// nothing. Every field of a record is printed, in declaration order, as
// `key=value`. Texts are quoted with C-style escapes: control bytes, '"',
// '\\' and bytes that are not part of valid UTF-8 are escaped, so the dump is
// always valid UTF-8 with one record per line.
#pragma once

#include <string>
#include <string_view>

#include "core/facts.h"

namespace vux::testing {

std::string quote_text(std::string_view text);
std::string dump_facts(const FileFacts& facts);

}  // namespace vux::testing
