// Writing an output file whole or not at all.
//
// A rendering is written in pieces, and a piece late in the document can
// still fail (a name that is not UTF-8, a full disk, Ctrl-C). Truncating the
// target first would leave an earlier, complete document destroyed by the
// half of a new one. So the pieces go to a temporary file beside the target
// (same directory, so the same file system), which is renamed over the
// target only once the document is complete; any failure removes the
// temporary file and leaves the target as it was.
//
// Three targets are written in place instead, as there is nothing a rename
// could keep: a target that exists and is not a regular file (a device such
// as /dev/stdout, a named pipe), a symbolic link that leads nowhere, and an
// existing file in a directory that refuses new entries (the file itself
// can still be written, the old way). A symbolic link to a file is
// followed: the file it leads to is replaced, the link stays. A target the
// caller may not write is refused (EACCES) rather than renamed over.
//
// Failures are errno values (0 for success), so that the caller can raise
// the OS error naming the path the user gave.
#pragma once

#include <string>

namespace vux {

class FileReplacement {
 public:
  FileReplacement() = default;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  // Removes the temporary file unless `commit` succeeded.
  ~FileReplacement() { abandon(); }

  // Opens the file the pieces go to. 0, or the errno of the failure.
  int open(const std::string& target);
  // Where the pieces go; -1 before a successful `open`.
  int fd() const { return fd_; }
  // Closes the file and renames it over the target. 0, or the errno of the
  // failure (the target is left as it was then).
  int commit();
  // Closes and removes the temporary file; the target stays as it was.
  void abandon();

  // True when the pieces go to the target itself (see above).
  bool in_place() const { return in_place_; }

 private:
  int open_in_place(const std::string& target);

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool in_place_ = false;
};

}  // namespace vux
