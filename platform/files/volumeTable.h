// The per-process table of mounted volumes behind volume reference numbers, and their disk IDs.
//
// Volumes come from the mount table (<root>/proc/self/mountinfo); each mount gets a volume reference
// number (-100, -101, ... in the order first seen) that it keeps for the life of the process, also when
// the table is read again. A volume's disk ID comes from the block device behind it
// (<root>/sys/dev/block/MAJ:MIN): "diskN" for a whole disk, "diskNsM" for partition M of disk N, where
// disks are numbered in the order their first mount appears in the table. A mount without a block
// device (tmpfs, overlay, proc, ...) has an ID of the form "nodev-<fstype>-<maj>:<min>".
//
// The root is "/" unless a test points it at a folder of fixture files (SetRoot); a new root empties
// the table. Thread safety: every call may be made from any thread (one mutex).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system/macErrors.h"

namespace platform {

struct VolumeInfo {
  int16_t vRefNum = 0;
  uint32_t mountID = 0;      // the kernel's mount ID (first field of mountinfo)
  uint32_t major = 0;        // device numbers of the mounted file system (st_dev)
  uint32_t minor = 0;
  std::string mountPoint;    // absolute path, escapes decoded
  std::string fsType;        // "ext4", "tmpfs", ...
  std::string source;        // "/dev/sda1", "tmpfs", ...
  std::string name;          // last component of the mount point; "Root" for "/"
  std::string diskID;        // see above
};

class VolumeTable {
 public:
  // The process's table.
  static VolumeTable& Shared();

  // Reads the mount table and sysfs below root ("" or "/" for the running system) from now on.
  // Empties the table; volume numbers start again at -100.
  void SetRoot(const std::string& root);
  const std::string& Root() const { return root_; }

  // Re-reads the mount table: new mounts get new numbers, known ones keep theirs, gone ones are dropped.
  // 0, or the file system's code when the mount table cannot be read.
  OSErr Refresh();

  // The index-th mounted volume, counting from 1 in mount-table order; nsvErr past the last.
  OSErr VolumeAtIndex(int index, VolumeInfo* out);
  // The volume of a reference number; nsvErr when no mounted volume has it.
  OSErr VolumeByRefNum(int16_t vRefNum, VolumeInfo* out);
  // The volume holding the item at an absolute path whose file system has device (major, minor):
  // the deepest mount point above the path with that device, else the deepest mount point above it.
  OSErr VolumeOfPath(const std::string& path, uint32_t major, uint32_t minor, VolumeInfo* out);
  // The disk ID of a volume (see above); nsvErr when no mounted volume has the number.
  OSErr DiskID(int16_t vRefNum, std::string* id);

 private:
  OSErr LoadLocked();
  std::string DiskIDLocked(const VolumeInfo& v);

  std::mutex mutex_;
  std::string root_;
  bool loaded_ = false;
  std::vector<VolumeInfo> volumes_;
  // Numbers ever handed out, by mount ID and mount point, so that a re-read keeps them.
  struct Assigned {
    uint32_t mountID;
    std::string mountPoint;
    int16_t vRefNum;
  };
  std::vector<Assigned> assigned_;
  int16_t nextRefNum_ = -100;
  std::vector<std::string> disks_;  // whole-disk sysfs names; index is N of "diskN"
};

// The whole-disk part of a disk ID: "disk1" for "disk1s2" and for "disk1"; "" for an ID that does not
// begin with "disk" and a digit.
std::string WholeDiskOf(const std::string& diskID);

}  // namespace platform
