// mappedFile: a file read back by mapping it rather than copying it into the heap, for a file this
// process had written into a shared folder and now wants whole in memory (a rendered photo before
// its upload, which another program may have planted a link or a foreign file in place of): no
// symbolic link is followed and only a regular file of the effective user is read; the file is
// removed at once and the mapping keeps its bytes alive.
//
// A reader that streams the bytes out (the URL loader sending a body) calls ReleaseConsumedBytes for
// what it has sent: whole pages of a live mapping in that range stop counting towards the process's
// memory (they are read-only and clean; touching them again reads them back from the still-open
// file), so sending a large photo does not hold all of it resident at once. For any other memory
// that call does nothing.
//
// A mapped file that another process truncates would fault on access; the file is unlinked before
// its bytes are used and was written by this process, so only a process of the same user that
// opened it meanwhile could do that.
// Thread safety: a MappedFile is used by one thread; ReleaseConsumedBytes may be called from any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/system/macErrors.h"

namespace platform {

class MappedFile {
 public:
  // Maps the regular file at `path` (owned by the effective user, not a link) and removes it.
  // Null and *err set otherwise: permErr for a link or a file that is not this user's (neither read
  // nor removed), the file system's code for other failures (the file is removed all the same). An
  // empty file gives an empty mapping.
  static std::unique_ptr<MappedFile> MapOwnFileAndRemove(const std::string& path, OSErr* err);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::span<const uint8_t> bytes() const { return {data_, size_}; }

 private:
  MappedFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  const uint8_t* data_;
  size_t size_;
};

// Tells that the bytes in [begin, begin + length) have been consumed, and with them everything before
// `begin` in the same mapping (the bytes are read in order): the pages of a live MappedFile that are
// wholly consumed are released from memory (see above). Cheap when no file is mapped.
void ReleaseConsumedBytes(const uint8_t* begin, size_t length);

}  // namespace platform
