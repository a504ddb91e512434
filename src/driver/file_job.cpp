#include "driver/file_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <blake3.h>

#include "core/file_read.h"
#include "core/profile.h"
#include "lang/detect.h"
#include "lang/language.h"
#include "lang/notebook.h"
#include "lang/parser.h"

namespace vux {

namespace {

// Reads the whole file; on failure, why: "opening {}: {cause}" or
// "reading {}: {cause}". The walk has checked the file already, but it may
// have vanished since, been swapped for a pipe or a device, or keep
// growing: open without waiting for a writer, read only a regular file,
// and stop past the size the walk admits.
std::optional<std::string> read_whole(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return "opening " + path + ": " + std::strerror(errno);
  auto failed = [&](std::string cause) {
    ::close(fd);
    return "reading " + path + ": " + cause;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failed(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return failed(not_a_regular_file(st.st_mode));
  const std::string too_large = "larger than " + std::to_string(kMaxNamedFileSize) + " bytes";
  if (static_cast<uint64_t>(st.st_size) > kMaxNamedFileSize) return failed(too_large);
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      if (out.size() > kMaxNamedFileSize) return failed(too_large);
    } else if (n == 0) {
      ::close(fd);
      return std::nullopt;
    } else if (errno != EINTR) {
      return failed(std::strerror(errno));
    }
  }
}

bool has_ipynb_extension(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "ipynb";
}

}  // namespace

bool meant_to_analyze(const std::string& path, const PluginRegistry& registry,
                      const std::vector<std::string>& lang_filter) {
  // An empty head: a binary file's first bytes are no interpreter line.
  const std::string no_head;
  DetectedLanguage detected = detect_language(path, registry, &no_head);
  if (!detected.language) return false;
  return lang_filter.empty() ||
         std::find(lang_filter.begin(), lang_filter.end(), *detected.language) != lang_filter.end();
}

uint32_t count_lines(std::string_view text) {
  uint32_t n = 0;
  for (char c : text) n += c == '\n';
  if (!text.empty() && text.back() != '\n') ++n;
  return n;
}

std::string blake3_hex(std::string_view bytes) {
  blake3_hasher h;
  blake3_hasher_init(&h);
  blake3_hasher_update(&h, bytes.data(), bytes.size());
  uint8_t digest[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&h, digest, BLAKE3_OUT_LEN);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(BLAKE3_OUT_LEN * 2, '0');
  for (size_t i = 0; i < BLAKE3_OUT_LEN; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}

uint64_t file_parse_memory_limit(uint64_t source_bytes, uint64_t cap) {
  uint64_t limit = parse_memory_limit_bytes(source_bytes);
  return cap != 0 ? std::min(limit, cap) : limit;
}

std::string file_parse_memory_limit_detail(uint64_t source_bytes, uint64_t cap) {
  const uint64_t own = parse_memory_limit_bytes(source_bytes);
  std::string detail = parse_memory_limit_detail(file_parse_memory_limit(source_bytes, cap));
  if (cap == 0 || cap >= own) return detail;
  return detail + ", the run's memory budget (its own limit would be " + std::to_string(own >> 20) + " MiB)";
}

uint64_t file_parse_memory_estimate(uint64_t source_bytes, uint64_t cap) {
  // Measured on the Python standard library, Rust crates with their large
  // generated C parsers, and the Linux kernel: half the files parse within
  // 24 bytes per source byte, 99 in 100 within 58, and none of 4,500 takes
  // more than 105 (a small C table). The dense ones are small, and the base
  // covers them; the size only counts for large files, and those take less:
  // each generated C parser of 11 to 24 MB peaks at 25 to 31 bytes per byte
  // for its whole analysis, Go's generated rewrite rules (about 1 MB) at 47.
  // A start above what they take would keep a large file waiting for room
  // it never uses. A parse that needs more asks as it grows, as hostile text
  // does up to its limit.
  constexpr uint64_t kBaseBytes = uint64_t{16} << 20;
  constexpr uint64_t kBytesPerSourceByte = 32;
  return std::min(kBaseBytes + source_bytes * kBytesPerSourceByte, file_parse_memory_limit(source_bytes, cap));
}

namespace {

FileOutcome out_of_memory(const std::string& path, const char* detail) {
  return SkippedOutcome{SkipReason::with_text(SkipReason::Kind::ParseError, detail), path, true};
}

// `stage`: the detail for a file that runs out of memory now.
FileOutcome analyze_file_unguarded(const std::string& path, uint64_t size, const FileJobInputs& in,
                                   const std::string* head, GateShare* share, const char*& stage) {
  DetectedLanguage detected = detect_language(path, *in.registry, head);
  if (!detected.language) return SkippedOutcome{SkipReason::of(SkipReason::Kind::UnknownExtension), path};
  const std::string& language = *detected.language;

  if (!in.lang_filter->empty()) {
    bool wanted = false;
    for (const auto& l : *in.lang_filter) wanted = wanted || l == language;
    if (!wanted)
      return SkippedOutcome{SkipReason::with_text(SkipReason::Kind::LanguageFilter, language), path};
  }

  std::string bytes;
  if (std::optional<std::string> failure = read_whole(path, bytes))
    return SkippedOutcome{SkipReason::with_text(SkipReason::Kind::ParseError, std::move(*failure)), path};

  std::string source;
  const LanguageSpec* spec = language_spec(language);
  if (spec != nullptr && spec->reads_notebooks && has_ipynb_extension(path)) {
    auto converted = notebook_to_source(bytes);
    if (!converted)
      return SkippedOutcome{
          SkipReason::with_text(SkipReason::Kind::ParseError, std::string(kMalformedNotebookDetail)), path};
    source = std::move(*converted);
  } else {
    source = std::move(bytes);
  }

  AnalyzedFile file;
  file.path = path;
  file.language = language;
  file.detected_via = detected.detected_via;
  file.blake3 = blake3_hex(source);
  file.lines = count_lines(source);
  file.size_bytes = size;

  PhaseSpan span = phase_span("parse::tree-sitter+extract");
  const LanguagePlugin* plugin = find_plugin(*in.registry, language);
  if (plugin) {
    if (auto limit = plugin->max_line_length()) {
      uint64_t longest = longest_line_len(source);
      if (longest > *limit) return SkippedOutcome{SkipReason::long_line(*limit, longest), path};
    }
  }

  stage = kOutOfMemoryParsing;
  ParseLimits limits;
  limits.cancel = in.cancel;
  limits.time_limit_ms = std::max<uint64_t>(
      1, static_cast<uint64_t>(static_cast<double>(parse_time_limit_ms(source.size())) * in.parse_time_scale));
  limits.memory_limit_bytes = file_parse_memory_limit(source.size(), in.memory_cap_bytes);
  limits.own_parser = true;
  if (share != nullptr) limits.reservation = {share->held(), &GateShare::grow_hook, share};
  auto parsed = parse_source(*in.registry, language, source, limits);
  if (parsed && parsed->stop == ParseStop::Unreserved) {
    // The parse needed more than the run could spare beside the other
    // parses. Whether it could depends on what runs beside it, so the
    // outcome may not: it starts over once its whole limit is its own, as
    // it would be at one worker. What it held is freed already.
    if (!share->enter(limits.memory_limit_bytes, in.cancel))
      return SkippedOutcome{SkipReason::with_text(SkipReason::Kind::ParseError, "analysis cancelled"), path};
    limits.reservation = {};
    parsed = parse_source(*in.registry, language, source, limits);
  }
  if (!parsed) {
    file.parse_status = "error";
    return file;
  }
  switch (parsed->stop) {
    case ParseStop::Finished: break;
    case ParseStop::TimeLimit:
      return SkippedOutcome{
          SkipReason::with_text(SkipReason::Kind::ParseError, parse_time_limit_detail(limits.time_limit_ms)), path};
    case ParseStop::MemoryLimit: {
      // The parse counts only its own memory, so this happens at every
      // worker count and beside any other parse. Below the file's own
      // limit the run's budget stopped it: the file needs more than the
      // budget can give, and is skipped for that, not as unparsable.
      const bool budget = in.memory_cap_bytes != 0 && in.memory_cap_bytes < parse_memory_limit_bytes(source.size());
      return SkippedOutcome{
          SkipReason::with_text(budget ? SkipReason::Kind::TooLargeForMemory : SkipReason::Kind::ParseError,
                                file_parse_memory_limit_detail(source.size(), in.memory_cap_bytes)),
          path};
    }
    case ParseStop::OutOfMemory:
    case ParseStop::Unreserved:  // not without a reservation to grow
      return out_of_memory(path, kOutOfMemoryParsing);
    case ParseStop::Cancelled:
      return SkippedOutcome{SkipReason::with_text(SkipReason::Kind::ParseError, "analysis cancelled"), path};
  }
  if (tree_depth_exceeds(parsed->tree.get(), MAX_TREE_DEPTH))
    return SkippedOutcome{SkipReason::too_deep(MAX_TREE_DEPTH), path};
  file.parse_status = std::string(parse_status(parsed->tree.get()));
  file.parse_ms = parsed->parse_ms;

  stage = kOutOfMemoryExtracting;
  // From here on a refusal met in the runtime (a parse the walker starts
  // itself, to read a corrected copy) is the extraction's.
  take_memory_shortage();
  ExtractContext ctx = *in.context;
  ctx.language = language;
  {
    PhaseSpan extract_span = phase_span("parse::extract");
    file.facts = plugin->extract(ctx, 0, path, parsed->tree.get(), source);
  }
  // A walker may size its call list ahead; with the tree released, trimming
  // it costs one copy and gives back what lives on through resolution.
  parsed->tree.reset();
  parsed->own = OwnParser();
  if (take_memory_shortage()) return out_of_memory(path, kOutOfMemoryExtracting);
  if (file.facts) {
    std::vector<CallSite>& calls = file.facts->calls;
    if (calls.capacity() - calls.size() > calls.size() / 4 + 64) calls.shrink_to_fit();
  }
  return file;
}

}  // namespace

FileOutcome analyze_file(const std::string& path, uint64_t size, const FileJobInputs& in,
                         const std::string* head, GateShare* share) {
  take_memory_shortage();  // one met before this file is not its own
  const char* stage = kOutOfMemoryReading;
  try {
    return analyze_file_unguarded(path, size, in, head, share, stage);
  } catch (const std::bad_alloc&) {
    // Whatever the file held went with the unwinding; a shortage met in the
    // runtime on the way no longer concerns the next file.
    take_memory_shortage();
    return out_of_memory(path, stage);
  }
}

}  // namespace vux
