// fileCopy: copying a file's bytes the cheapest way the file systems offer: a reflink (FICLONE
// ioctl, shared blocks on Btrfs, XFS and the like), else copy_file_range (in the kernel, no user-space
// buffer), else plain read and write through a small buffer. Memory use does not grow with the file.
// Thread safety: no state; any thread.
#pragma once

#include <string>

namespace host {

// Copies everything from `inFd` (a regular file, read from its start) into `outFd` (a new, empty
// regular file, written from its start). False and *error set (naming `what`) when a read or write
// fails; the output is then incomplete and the caller removes it.
bool CopyFileBytes(int inFd, int outFd, const std::string& what, std::string* error);

}  // namespace host
