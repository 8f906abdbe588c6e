// Directory and file IDs of the file-manager layer: 32-bit numbers for items on a volume, so that a
// FSSpec (volume, parent directory ID, name) made now still names the same item later
// in the process. A volume's root folder is 2; every other item gets the next free number (from 16)
// the first time it is met, remembered with its path and identity (device, inode). Moves made
// through the layer update the remembered paths; an item moved or replaced behind the layer's back
// is no longer found. Thread safety: every call may be made from any thread (one mutex).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/system/macErrors.h"

namespace platform {

class NodeIDs {
 public:
  static NodeIDs& Shared();

  // The ID of the item at path with identity (device, inode) on the volume with that root.
  uint32_t IDOf(const std::string& volumeRoot, const std::string& path, uint64_t device,
                uint64_t inode);
  // The current path of the item with that ID: the volume root for 2; fnfErr when the ID was never
  // handed out for this volume or the item at the remembered path is no longer the same item.
  OSErr PathOf(const std::string& volumeRoot, uint32_t id, std::string* path);
  // The item (or folder tree) at `from` now lives at `to`.
  void Moved(const std::string& from, const std::string& to);

 private:
  struct Node {
    std::string volumeRoot;
    std::string path;
    uint64_t device = 0;
    uint64_t inode = 0;
  };
  std::mutex mutex_;
  std::map<uint32_t, Node> nodes_;
  std::map<std::pair<uint64_t, uint64_t>, uint32_t> byIdentity_;
  uint32_t next_ = 16;
};

}  // namespace platform
