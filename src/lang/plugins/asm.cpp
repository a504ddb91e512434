// The assembly plugin: every label is a callable that reaches up to the
// next label, and every call or jump instruction whose operand names a
// symbol is a call site of that symbol. One mnemonic list serves x86, ARM
// and AArch64, RISC-V and MIPS. The cross-language links then join labels
// and C functions both ways.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/facts.h"
#include "lang/language.h"
#include "lang/kit/rule_walk.h"

namespace vux {

namespace {

using namespace rules;

// Compared with the mnemonic lower-cased; nothing else (prefix, suffix)
// matches.
constexpr std::string_view kCallMnemonics[] = {
    "b",      "je",     "jz",     "jg",   "jl",    "ja",    "jb",    "jo",    "js",    "jc",
    "jp",     "bl",     "bx",     "jr",   "jmp",   "jne",   "jnz",   "jge",   "jle",   "jae",
    "jbe",    "jno",    "jns",    "jnc",  "jnp",   "blx",   "jal",   "bal",   "call",  "jmpq",
    "jmpl",   "loop",   "b.eq",   "b.ne", "b.lt",  "b.gt",  "b.le",  "b.ge",  "jalr",  "bgez",
    "bltz",   "callq",  "calll",  "callw", "bgezal", "bltzal",
};

constexpr size_t kLongestMnemonic = 6;

bool is_call_mnemonic(std::string_view mnemonic) {
  if (mnemonic.empty() || mnemonic.size() > kLongestMnemonic) return false;
  char lower[kLongestMnemonic];
  for (size_t i = 0; i < mnemonic.size(); ++i) {
    char c = mnemonic[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string_view key(lower, mnemonic.size());
  return std::find(std::begin(kCallMnemonics), std::end(kCallMnemonics), key) != std::end(kCallMnemonics);
}

// The symbol an operand names: its rightmost, innermost word, unless that
// is an immediate ($) or a register (%).
std::string_view operand_symbol(RuleWalk& walk, TSNode operand, std::vector<TSNode>& stack) {
  stack.clear();
  stack.push_back(operand);
  while (!stack.empty()) {
    TSNode node = stack.back();
    stack.pop_back();
    if (walk.is<"word">(node)) {
      std::string_view text = walk.text(node);
      if (text.empty() || text.front() == '$' || text.front() == '%') return {};
      return text;
    }
    uint32_t count = ts_node_child_count(node);
    for (uint32_t i = 0; i < count; ++i) stack.push_back(ts_node_child(node, i));
  }
  return {};
}

// An immediate ($), a register (%) or an indirect target (*).
bool is_sigil(char c) { return c == '$' || c == '%' || c == '*'; }

struct OperandStack {
  std::vector<TSNode> nodes;
};

// At most one site per instruction: the first operand that names a symbol.
Walk instruction(RuleWalk& walk, TSNode node, Walk /*row_walk*/) {
  uint32_t count = ts_node_child_count(node);
  if (count == 0) return Walk::Skip;
  TSNode mnemonic = ts_node_child(node, 0);
  if (!walk.is<"word">(mnemonic) || !is_call_mnemonic(walk.text(mnemonic))) return Walk::Skip;
  std::vector<TSNode>& stack = walk.state<OperandStack>().nodes;
  for (uint32_t i = 1; i < count; ++i) {
    TSNode operand = ts_node_child(node, i);
    if (!walk.is<"ident">(operand)) continue;
    // The grammar leaves the sigil of `call *%rax` outside the operand (in
    // an error node): a register or an indirect call all the same.
    uint32_t start = ts_node_start_byte(operand);
    if (start > 0 && is_sigil(walk.source()[start - 1])) continue;
    std::string_view symbol = operand_symbol(walk, operand, stack);
    if (symbol.empty()) continue;
    push_call(walk.facts(), symbol, {}, node);
    break;
  }
  return Walk::Skip;
}

constexpr NodeRule kRules[] = {
    {.kind = "label", .define = Define{.name = child("ident"), .attribute = "label"}, .walk = Walk::Skip},
    {.kind = "instruction", .hook = instruction},
};

constexpr LanguageRules kAsmRules{.rules = kRules};

// Each label reaches up to the byte before the next label (or the end of
// the file) and to that label's line. The starts are sorted once and the
// newlines counted once, so a file of many labels takes one pass.
void asm_label_extents(FileFacts& facts, std::string_view source) {
  std::vector<uint32_t> starts;
  starts.reserve(facts.callables.size());
  for (const CallableFact& fact : facts.callables) starts.push_back(fact.start_byte);
  std::sort(starts.begin(), starts.end());
  std::vector<uint32_t> newlines;
  for (const char* at = source.data(), *end = source.data() + source.size();
       (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)))) != nullptr; ++at)
    newlines.push_back(static_cast<uint32_t>(at - source.data()));
  auto source_end = static_cast<uint32_t>(source.size());
  for (CallableFact& fact : facts.callables) {
    auto later = std::upper_bound(starts.begin(), starts.end(), fact.start_byte);
    uint32_t next = later == starts.end() ? source_end : *later;
    fact.end_byte = std::max(fact.end_byte, next == 0 ? 0 : next - 1);
    auto before = std::lower_bound(newlines.begin(), newlines.end(), next);
    fact.end_line = 1 + static_cast<uint32_t>(before - newlines.begin());
  }
}

void asm_walk(const WalkerInput& input, TSNode root, FileFacts& facts) {
  rule_walk<kAsmRules>(input, root, facts);
  asm_label_extents(facts, input.source);
}

constexpr std::string_view kExtensions[] = {".s", ".S", ".asm"};

}  // namespace

// What the dead-code analysis takes for granted in this language.
constexpr std::string_view kDeadCodeEntryNames[] = {"_start"};

extern const LanguageSpec asm_language;
constinit const LanguageSpec asm_language{
    .debug_name = "AsmPlugin",
    .id = "asm",
    .grammar_id = "asm",
    .extensions = kExtensions,
    .walker = asm_walk,
    .foreign_role = ForeignRole::Assembly,
    .deadcode = {.entry_names = kDeadCodeEntryNames},
};

}  // namespace vux
