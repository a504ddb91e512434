// Writing an output file whole or not at all.
//
// A rendering is written in pieces, and a piece late in the document can
// still fail (a name that is not UTF-8, a full disk, Ctrl-C). Truncating the
// target first would leave an earlier, complete document destroyed by the
// half of a new one. So the pieces go to a temporary file beside the target
// (same directory, so the same file system), which is flushed to the disk
// and renamed over the target only once the document is complete, and the
// directory is flushed after the rename; any failure removes the temporary
// file and leaves the target as it was. A crash at any moment leaves either
// the earlier file or the complete new one.
//
// Two other ways, where no rename can serve:
// - Stream: a target that exists and is not a regular file (a device such
//   as /dev/stdout, a named pipe) or a symbolic link that leads nowhere is
//   written as the pieces come; there is no earlier file to keep.
// - Overwrite: an existing file in a directory that refuses a temporary
//   file (no write permission, an immutable directory, no inode left) can
//   still be written itself. The whole document is then kept in memory
//   until `commit`, which writes it over the file and cuts the file to its
//   length; a write that fails part way (a full disk) puts the earlier
//   contents back where it can, and says when it could not. The caller
//   should tell the user that the file is written in place.
// A symbolic link to a file is followed: the file it leads to is replaced,
// the link stays. A target the caller may not write is refused (EACCES)
// rather than renamed over.
//
// Failures are errno values (0 for success), so that the caller can raise
// the OS error naming the path the user gave. Only `open` may throw (an
// allocation of a path); a piece `write` cannot hold is ENOMEM.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vux {

class FileReplacement {
 public:
  enum class Way : uint8_t { None, Replace, Stream, Overwrite };

  FileReplacement() = default;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  // Removes the temporary file unless `commit` succeeded.
  ~FileReplacement() { abandon(); }

  // Chooses the way and opens what the pieces go to. 0, or the errno of the
  // failure (nothing was created or changed then).
  int open(const std::string& target);
  // Adds a piece of the document. 0, or the errno of the failure (the
  // caller abandons the document then).
  int write(std::string_view piece);
  // Completes the document: flushes it to the disk and, for a replacement,
  // renames it over the target. 0, or the errno of the failure; the target
  // is then as it was, except after an Overwrite whose `earlier_lost` says
  // otherwise.
  int commit();
  // Drops the document; the target stays as it was.
  void abandon();

  Way way() const { return way_; }
  // True when the pieces reach the target without a temporary file.
  bool in_place() const { return way_ == Way::Stream || way_ == Way::Overwrite; }
  // Why no temporary file could be made beside the target (an errno), for
  // an Overwrite; 0 otherwise.
  int temp_refused() const { return temp_refused_; }
  // After a failed commit of an Overwrite: the file's earlier contents
  // could not be put back.
  bool earlier_lost() const { return earlier_lost_; }

 private:
  int open_stream(const std::string& target);
  int open_overwrite(const std::string& target, int refused);
  int commit_overwrite();
  int restore_earlier(const std::string& earlier);

  std::string target_;
  std::string temp_;
  std::string kept_;  // an Overwrite's document, until `commit`
  int fd_ = -1;
  Way way_ = Way::None;
  int temp_refused_ = 0;
  bool readable_ = false;  // an Overwrite's target was opened for reading too
  bool earlier_lost_ = false;
};

}  // namespace vux
