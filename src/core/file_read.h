// Reading a whole file that the analysis was pointed at by name: the
// configuration file, ignore files, a saved graph.
//
// Such a name may lead anywhere: a pipe that never delivers, a device that
// never ends, a directory, or a file that keeps growing. The file is opened
// non-blocking (so opening a pipe cannot wait for a writer), its type and
// size are taken from the opened descriptor (so nothing can be swapped in
// between the check and the read), and the read stops at the limit whatever
// the file does meanwhile. Only a regular file of at most `limit` bytes is
// read; everything else fails with a cause that says why.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <string>

#include "core/error.h"

namespace vux {

// The largest file the analysis reads: a source file above it is too large
// for the walk, and configuration and ignore files share the limit.
inline constexpr uint64_t kMaxNamedFileSize = 26'214'400;
// The bytes language detection reads from a file's start for an
// interpreter ("#!") line.
inline constexpr size_t kShebangReadLen = 256;
// The limit for a saved graph, which holds a whole tree's records, when its
// size is not known before the read (a regular file is read whole).
inline constexpr uint64_t kMaxSavedGraphSize = uint64_t{1} << 30;

struct ReadFileOptions {
  // Directory `name` is relative to; AT_FDCWD for the current directory.
  int dir_fd = AT_FDCWD;
  // False: a symbolic link as the final component is refused, not followed.
  bool follow_link = true;
  // True: a regular file larger than `limit` is read whole, up to the size
  // it had when opened, as far as memory allows; `limit` still bounds one
  // that reports less than it delivers (as /proc files report 0).
  bool whole_regular_file = false;
};

// What a file that is not a regular one is: "a named pipe", "a socket",
// "a directory", ...; and the refusal that names it, "not a regular file
// (a named pipe)".
std::string kind_of(mode_t mode);
std::string not_a_regular_file(mode_t mode);
// The refusal of a file above a size limit, "larger than {limit} bytes".
std::string larger_than(uint64_t limit);

// The whole content of `name`, or an error whose single line is the cause:
// the system's text for a failed open or read ("No such file or directory"),
// "not a regular file ({kind})" for a directory, pipe, device or socket,
// "larger than {limit} bytes" when the file is or grows beyond `limit` (with
// `whole_regular_file`: beyond the larger of `limit` and its size when
// opened), "too large to hold in memory ({size} bytes)" when its bytes
// cannot be allocated, and
// "a symbolic link, which is not followed" when `follow_link` is false and
// the name is a link. `os_error`, when given, receives the errno of a failed
// system call and 0 otherwise, so that callers can treat a missing file as
// absent rather than as a failure. Callers add their own "reading {}".
Expected<std::string> read_named_file(const std::string& name, uint64_t limit,
                                      const ReadFileOptions& options = {}, int* os_error = nullptr);

}  // namespace vux
