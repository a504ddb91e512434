// The input walk: the input paths of one analysis into the candidate files
// (in walk order) and the files the walk itself rejected, with their reasons.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/graph.h"
#include "walk/dir_walker.h"

namespace vux {

struct WalkOptions {
  std::optional<uint64_t> max_file_size;  // no size test when absent
  std::vector<std::string> paths;         // in the caller's order
  std::optional<std::string> ignore_file;  // one extra ignore file
  // Links below a root are never followed, whatever this says: following
  // them could lead the walk out of the tree or round in circles.
  bool follow_links = false;
  bool skip_minified = false;
  // Once raised, the walk ends at its next entry and returns what it has
  // found so far (the caller is giving up on the run).
  const std::atomic<bool>* stop = nullptr;
};


struct WalkedFile {
  std::string path;  // the input as written, then the names below it
  uint64_t size = 0;
  // The file's first bytes as the content test read them, kept for the
  // language detection so that it need not open the file again: at most
  // kShebangReadLen of them when they start with "#!", else empty. None when
  // the walk did not read them.
  std::optional<std::string> head;
};

struct SkippedFile {
  SkipReason reason;
  std::string path;
};

struct WalkOutput {
  std::vector<WalkedFile> files;
  std::vector<SkippedFile> skipped;
  // Ignore files that could not be used (unreadable, not a regular file,
  // too large, malformed lines), each once: "reading ignore file {}: {}".
  // They are no source files, so they are not among `skipped`.
  std::vector<std::string> ignore_problems;
};

// The causes of a `binary` skip, in its text.
inline constexpr std::string_view kBinaryNul = "binary: NUL byte";
inline constexpr std::string_view kBinaryUtf16 = "UTF-16 text";
inline constexpr std::string_view kBinaryUtf32 = "UTF-32 text";

// Called once per accepted file, in walk order, as soon as it is appended
// to `WalkOutput::files`: the caller can start work on a file while the
// walk goes on. A walk that fails later still returns its error.
using WalkedFileSink = std::function<void(const WalkedFile&)>;

// The 16 directory names whose files are rejected as `builtin`.
inline constexpr std::string_view kBuiltinSkippedDirs[] = {
    "bin",    "obj",    "venv",   "dist",   ".git",    ".venv",       "build",        ".next",
    ".nuxt",  "vendor", "target", ".cargo", ".gradle", "__pycache__", "node_modules", "site-packages",
};

// Fails only on an input that cannot be canonicalised ("canonicalizing input
// path {}") or an extra ignore file that cannot be read ("reading ignore
// file {}: {cause}", also when the current directory, which its patterns
// are relative to, cannot be found); the caller adds "walking input paths". A candidate file whose
// status, opening or first read fails is skipped as a parse error with the
// cause ("stat {}: ...", "open {}: ...", "read {}: ..."), and the walk goes on.
// A pipe, socket or device, below a directory or named as an input, is
// skipped as not-regular-file ("not a regular file (a named pipe)") without
// being opened. An ignore file is no source file: one that cannot be read,
// or is no regular file, is named once in `ignore_problems` and is not
// among `skipped`. Links below a directory are passed over. A binary file's
// skip says why in its text.

Expected<WalkOutput> walk_inputs(const WalkOptions& options, const WalkedFileSink& sink = {});

// One input as the walk takes it.
struct PlannedInput {
  std::string path;       // as the caller wrote it
  std::string canonical;  // its real path
  // Inputs inside this one that its walk would not reach (they lie below a
  // built-in directory name, or an ignore rule leaves them out on the way):
  // they are walked as inputs of their own, and this walk leaves them out.
  std::vector<std::string> apart;
};

// The inputs of one walk, each file once by its real path: the same path
// given twice (in any spelling) is walked the first time, and an input
// inside another input whose walk reaches it is walked only as part of
// that one, under the outer root. One that the outer walk would not reach
// is walked on its own, as the caller asked, and the outer walk leaves it
// out. Order: the inputs that stay, in the caller's order.
struct WalkPlan {
  std::vector<PlannedInput> inputs;
  std::optional<ExtraIgnore> extra;  // the extra ignore file, read once

  std::vector<std::string> paths() const;  // the inputs that stay, as written
};

// Canonicalises the inputs and reads the extra ignore file, failing as
// `walk_inputs` does, then settles which inputs are walked. Listing the
// directories between an outer input and one inside it is all the file
// system access beyond that.
Expected<WalkPlan> plan_walk(const WalkOptions& options);

// `walk_inputs` of a plan made from the same options.
Expected<WalkOutput> walk_planned(const WalkPlan& plan, const WalkOptions& options,
                                  const WalkedFileSink& sink = {});

// Walks one input into `out`; reads `options.ignore_file` itself, where
// `walk_inputs` reads it once for all inputs.
Status walk_tree(const std::string& input, const std::string& canonical, const WalkOptions& options,
                 WalkOutput& out);

// The size and content tests of one regular file: nullopt accepts it.
// `head`, when given, receives what WalkedFile::head keeps of the bytes read.
Expected<std::optional<SkipReason>> filter_file(const std::string& path, const WalkOptions& options,
                                                std::string* head = nullptr);

// `builtin` naming the first component of `path` that is a built-in skipped
// directory name, or nullopt.
std::optional<SkipReason> is_builtin_skipped_dir(std::string_view path);

// Appends the accepted file with its current size.
Status record_walked_file(const std::string& path, WalkOutput& out);

// The path a walker error concerns, if it names one.
std::optional<std::string> walk_error_path(const WalkerError& error);

}  // namespace vux
