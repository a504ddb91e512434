#include "lang/parser.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <utility>

#include "core/profile.h"

namespace vux {

namespace {

// The runtime's calls that allocate outside a parse, each under the guard:
// refused, the parser they worked on must go with its arena.
void call_parser_new(void* out) { *static_cast<TSParser**>(out) = ts_parser_new(); }

struct SetLanguage {
  TSParser* parser;
  const TSLanguage* language;
  bool accepted = false;
};
void call_set_language(void* context) {
  auto* c = static_cast<SetLanguage*>(context);
  // The grammar's scanner makes its state here.
  c->accepted = ts_parser_set_language(c->parser, c->language);
}
void call_parser_delete(void* parser) { ts_parser_delete(static_cast<TSParser*>(parser)); }
void call_parser_reset(void* parser) { ts_parser_reset(static_cast<TSParser*>(parser)); }
void call_tree_delete(void* tree) { ts_tree_delete(static_cast<TSTree*>(tree)); }

// A parser in an arena of its own, or nothing when either is refused.
bool make_parser(ParseArena*& arena, TSParser*& parser) {
  arena = parse_arena_new();
  parser = nullptr;
  if (arena == nullptr) return false;
  ParseArenaScope scope(arena);
  if (guarded_runtime_call(&call_parser_new, &parser) && parser != nullptr) return true;
  parse_arena_destroy(arena);
  arena = nullptr;
  parser = nullptr;
  return false;
}

// Deletes the parser (its scanner's clean-up runs) and frees its arena;
// a deletion refused memory half way leaves the rest to the arena.
void drop_parser(ParseArena* arena, TSParser* parser) {
  if (parser != nullptr) {
    ParseArenaScope scope(arena);
    (void)guarded_runtime_call(&call_parser_delete, parser);
  }
  parse_arena_destroy(arena);
}

// Each thread keeps one parser per plugin id for its lifetime, each in an
// arena of its own: a parse that has to be abandoned takes its parser with
// it, and the next parse of that language gets a new one.
struct ParserTable {
  struct Entry {
    TSParser* parser = nullptr;
    ParseArena* arena = nullptr;
  };
  std::unordered_map<std::string, Entry> parsers;
  ~ParserTable() {
    for (auto& [id, e] : parsers) drop_parser(e.arena, e.parser);
  }
  // The thread's parser for `id`; an empty entry when none could be made.
  Entry get(std::string_view id) {
    auto it = parsers.find(std::string(id));
    if (it != parsers.end()) return it->second;
    Entry e;
    if (!make_parser(e.arena, e.parser)) return {};
    try {
      parsers.emplace(std::string(id), e);
    } catch (...) {
      drop_parser(e.arena, e.parser);
      throw;
    }
    return e;
  }
  // The parser was left midway: nothing of it may run again.
  void abandon(std::string_view id) {
    auto it = parsers.find(std::string(id));
    if (it == parsers.end()) return;
    parse_arena_destroy(it->second.arena);
    parsers.erase(it);
  }
};

ParserTable& thread_table() {
  thread_local ParserTable table;
  return table;
}

struct ParseWatch {
  ParseDeadline deadline;
  const std::atomic<bool>* cancel = nullptr;
  ParseStop stop = ParseStop::Finished;
};

bool parse_should_stop(TSParseState* state) {
  auto* watch = static_cast<ParseWatch*>(state->payload);
  if (watch->cancel && watch->cancel->load(std::memory_order_relaxed)) {
    watch->stop = ParseStop::Cancelled;
    return true;
  }
  // The runtime calls back about every hundred parse operations; until the
  // wall clock passes the limit this costs one read of the coarse clock.
  if (!watch->deadline.passed()) return false;
  watch->stop = ParseStop::TimeLimit;
  return true;
}

// The source goes to the runtime in slices. Its lexer asks for the next one
// whenever it moves past the end of the last, also from inside a grammar's
// external scanner, which reaches neither the progress callback nor the
// allocator: a scanner loop that runs over the input (a scan to the end of
// the file repeated at every offset of a long run) meets the limit within a
// slice's worth of work.
constexpr uint32_t kReadSliceBytes = 4096;

const char* read_slice(void* payload, uint32_t byte_index, TSPoint, uint32_t* bytes_read) {
  parse_guard_checkpoint();
  auto* source = static_cast<std::string_view*>(payload);
  if (byte_index >= source->size()) {
    *bytes_read = 0;
    return "";
  }
  *bytes_read = static_cast<uint32_t>(std::min<size_t>(source->size() - byte_index, kReadSliceBytes));
  return source->data() + byte_index;
}

}  // namespace

void delete_tree(TSTree* tree) noexcept {
  if (tree != nullptr) (void)guarded_runtime_call(&call_tree_delete, tree);
}

OwnParser::OwnParser(OwnParser&& other) noexcept : parser_(other.parser_), arena_(other.arena_) {
  other.parser_ = nullptr;
  other.arena_ = nullptr;
}

OwnParser& OwnParser::operator=(OwnParser&& other) noexcept {
  if (this != &other) {
    reset();
    parser_ = std::exchange(other.parser_, nullptr);
    arena_ = std::exchange(other.arena_, nullptr);
  }
  return *this;
}

OwnParser::~OwnParser() { reset(); }

OwnParser OwnParser::make() {
  OwnParser own;
  (void)make_parser(own.arena_, own.parser_);
  return own;
}

void OwnParser::abandon() {
  parser_ = nullptr;
  reset();
}

void OwnParser::reset() {
  if (arena_ != nullptr) drop_parser(arena_, parser_);
  parser_ = nullptr;
  arena_ = nullptr;
}

namespace {
std::atomic<uint64_t> parse_time_stretch{1};
}  // namespace

void stretch_parse_time_limits(uint64_t factor) {
  parse_time_stretch.store(std::max<uint64_t>(factor, 1), std::memory_order_relaxed);
}

uint64_t parse_time_limit_ms(uint64_t source_bytes) {
  // The parsing thread's CPU time for real files, each parsed alone, over
  // the bench corpora (bench/corpora.tsv): 0.13 (TypeScript) to 0.65 s per
  // MiB (C++, CMake, Kotlin) for most grammars, and the slowest, Perl, at
  // 1.4 s per MiB (its standard library's Unicode tables are dense); F#,
  // which has no corpus, took 1.2 s per MiB on hand-written modules. The
  // limit is five times the slowest: 7 s per MiB, with a base of a second
  // for small dense files (a 9 KB Perl table takes 0.2 s). Apart from data
  // fragments that are no code (the number lists of a C library's locale
  // tables, included into arrays elsewhere, at up to 130 s per MiB), no
  // real file takes a third of its limit; a hostile file of 4 MB stops
  // within 28 s.
  constexpr uint64_t kBaseMs = 1000;
  constexpr uint64_t kMsPerMiB = 7000;
  const uint64_t limit = kBaseMs + (source_bytes * kMsPerMiB + (1u << 20) - 1) / (1u << 20);
  return limit * parse_time_stretch.load(std::memory_order_relaxed);
}

std::string parse_time_limit_detail(uint64_t limit_ms) {
  return "parse stopped after its time limit of " + std::to_string(limit_ms) + " ms";
}

std::string extract_time_limit_detail(uint64_t limit_ms) {
  return "extraction stopped after its time limit of " + std::to_string(limit_ms) + " ms";
}

uint64_t parse_memory_limit_bytes(uint64_t source_bytes) {
  // 20 MB of one-token statements ("f();" five million times) holds about
  // 3.7 GB of tree: 185 bytes per source byte, the densest input seen.
  constexpr uint64_t kBaseBytes = uint64_t{512} << 20;
  constexpr uint64_t kBytesPerSourceByte = 320;
  return kBaseBytes + source_bytes * kBytesPerSourceByte;
}

std::string parse_memory_limit_detail(uint64_t limit_bytes) {
  return "parse stopped after its memory limit of " + std::to_string(limit_bytes >> 20) + " MiB";
}

std::optional<std::string> language_version_error(uint32_t v) {
  if (v >= kMinAbi && v <= kMaxAbi) return std::nullopt;
  return "Incompatible language version " + std::to_string(v) + ". Expected minimum " +
         std::to_string(kMinAbi) + ", maximum " + std::to_string(kMaxAbi);
}

Expected<ParsedSource> parse_source(const PluginRegistry& registry, std::string_view plugin_id,
                                    std::string_view source, const ParseLimits& limits) {
  const LanguagePlugin* plugin = find_plugin(registry, plugin_id);
  if (!plugin) return Error("unknown plugin id: " + std::string(plugin_id));
  const TSLanguage* language = plugin->grammar();
  if (!language) return Error("no grammar is built in for " + std::string(plugin_id));
  return parse_with_grammar(language, plugin_id, source, limits);
}

Expected<ParsedSource> parse_with_grammar(const TSLanguage* language, std::string_view plugin_id,
                                          std::string_view source, const ParseLimits& limits) {
  uint64_t start = monotonic_ns();
  if (auto err = language_version_error(ts_language_abi_version(language)))
    return Error("set_language failed: " + *err);
  ParserTable& table = thread_table();
  OwnParser own;
  ParserTable::Entry entry;
  if (limits.own_parser) {
    own = OwnParser::make();
    entry = {own.parser(), own.arena()};
  } else {
    entry = table.get(plugin_id);
  }
  auto elapsed_ms = [start] {
    uint64_t now = monotonic_ns();
    return now >= start ? static_cast<double>(now - start) / 1e9 * 1000.0 : 0.0;
  };
  // A parser the process could not make, or whose scanner could not make
  // its state, is this parse's shortage: the parser goes, the next is new.
  if (entry.parser == nullptr) return ParsedSource{{}, nullptr, elapsed_ms(), ParseStop::OutOfMemory, {}};
  ParseArenaScope scope(entry.arena);
  SetLanguage set{entry.parser, language};
  if (!guarded_runtime_call(&call_set_language, &set)) {
    if (limits.own_parser)
      own.abandon();
    else
      table.abandon(plugin_id);
    return ParsedSource{{}, nullptr, elapsed_ms(), ParseStop::OutOfMemory, {}};
  }
  if (!set.accepted) return Error("set_language failed: the language was refused");
  ParseWatch watch;
  watch.cancel = limits.cancel;
  ParseBudget budget;
  budget.cancel = limits.cancel;
  budget.max_live_bytes = limits.memory_limit_bytes;
  budget.reservation = limits.reservation;
  watch.deadline = ParseDeadline::after_ms(limits.time_limit_ms);
  budget.deadline = watch.deadline;
  TSInput input{&source, &read_slice, TSInputEncodingUTF8, nullptr};
  ParseStop abandoned = ParseStop::Finished;
  TSTree* tree = guarded_parse(entry.parser, input, TSParseOptions{&watch, &parse_should_stop}, budget, &abandoned);
  double ms = elapsed_ms();
  if (abandoned != ParseStop::Finished) {
    if (limits.own_parser)
      own.abandon();
    else
      table.abandon(plugin_id);
    return ParsedSource{{}, nullptr, ms, abandoned, watch.deadline};
  }
  if (!tree && watch.stop != ParseStop::Finished) {
    // The runtime keeps a stopped parse to resume it; dropping it frees the
    // partial tree now and keeps the next file from resuming this one.
    if (!guarded_runtime_call(&call_parser_reset, entry.parser)) {
      if (limits.own_parser)
        own.abandon();
      else
        table.abandon(plugin_id);
    }
    return ParsedSource{{}, nullptr, ms, watch.stop, watch.deadline};
  }
  if (!tree) return Error("tree-sitter returned no tree for " + std::string(plugin_id));
  return ParsedSource{std::move(own), TreePtr(tree, TreeDeleter{limits.own_parser}), ms, ParseStop::Finished,
                      watch.deadline};
}

uint64_t longest_line_len(std::string_view source) {
  uint64_t longest = 0;
  size_t start = 0;
  for (;;) {
    size_t nl = source.find('\n', start);
    size_t end = nl == std::string_view::npos ? source.size() : nl;
    longest = std::max<uint64_t>(longest, end - start);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return longest;
}

bool tree_depth_exceeds(const TSTree* tree, uint32_t limit) {
  // A node with D visible descendants (itself included) at depth d has
  // nothing deeper than d + D - 1, so such subtrees are passed over whole:
  // only the few levels of large nodes near the root are ever visited.
  // The cursor's stack grows as it goes down, and may be refused memory.
  struct Cursor {
    TSTreeCursor c;
    ~Cursor() { ts_tree_cursor_delete(&c); }
  } owned{ts_tree_cursor_new(ts_tree_root_node(tree))};
  TSTreeCursor& cursor = owned.c;
  uint64_t depth = 0;
  bool exceeded = false;
  for (;;) {
    TSNode node = ts_tree_cursor_current_node(&cursor);
    bool bounded = depth + ts_node_descendant_count(node) - 1 <= limit;
    if (!bounded && ts_tree_cursor_goto_first_child(&cursor)) {
      ++depth;
      if (depth > limit) {
        exceeded = true;
        break;
      }
      continue;
    }
    // Done with this subtree: climb until a next sibling exists.
    bool moved = false;
    while (!moved) {
      if (ts_tree_cursor_goto_next_sibling(&cursor)) {
        moved = true;
      } else if (ts_tree_cursor_goto_parent(&cursor)) {
        --depth;
      } else {
        break;
      }
    }
    if (!moved) break;
  }
  return exceeded;
}

std::string_view parse_status(const TSTree* tree) {
  return ts_node_has_error(ts_tree_root_node(tree)) ? "error" : "ok";
}

size_t thread_parser_count() { return thread_table().parsers.size(); }

}  // namespace vux
