#include "platform/files/nodeIDs.h"

#include <sys/stat.h>

namespace platform {

NodeIDs& NodeIDs::Shared() {
  static NodeIDs* ids = new NodeIDs;  // lives until exit
  return *ids;
}

uint32_t NodeIDs::IDOf(const std::string& volumeRoot, const std::string& path, uint64_t device,
                       uint64_t inode) {
  if (path == volumeRoot) return 2;
  std::lock_guard<std::mutex> lock(mutex_);
  auto known = byIdentity_.find({device, inode});
  if (known != byIdentity_.end()) {
    Node& node = nodes_[known->second];
    node.path = path;  // the same item, perhaps moved: remember where it is now
    node.volumeRoot = volumeRoot;
    return known->second;
  }
  // IDs wrap after four billion items; 0 to 15 stay reserved (2 is every root).
  while (next_ < 16 || nodes_.count(next_)) ++next_;
  uint32_t id = next_++;
  nodes_[id] = Node{volumeRoot, path, device, inode};
  byIdentity_[{device, inode}] = id;
  return id;
}

OSErr NodeIDs::PathOf(const std::string& volumeRoot, uint32_t id, std::string* path) {
  if (id == 2) {
    *path = volumeRoot;
    return macerr::noErr;
  }
  Node node;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = nodes_.find(id);
    if (it == nodes_.end() || it->second.volumeRoot != volumeRoot) return macerr::fnfErr;
    node = it->second;
  }
  struct stat st;
  if (lstat(node.path.c_str(), &st) != 0 || uint64_t(st.st_dev) != node.device ||
      uint64_t(st.st_ino) != node.inode)
    return macerr::fnfErr;
  *path = node.path;
  return macerr::noErr;
}

void NodeIDs::Moved(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [id, node] : nodes_) {
    if (node.path == from) {
      node.path = to;
    } else if (node.path.size() > from.size() && node.path.compare(0, from.size(), from) == 0 &&
               node.path[from.size()] == '/') {
      node.path = to + node.path.substr(from.size());
    }
  }
}

}  // namespace platform
