/*
 * Builds a table of mounted volumes from /proc/self/mountinfo, read under a settable root. Each
 * mount gets a negative volume reference number that survives reloads while its mount ID and mount
 * point stay the same. Each mount also gets a "diskN" or "diskNsP" identifier derived from sysfs.
 * Lookups by index, by reference number or by path take the mutex and load the table on first use.
 * Lookups by number or by path re-read it once when they find no match. SetRoot resets everything,
 * including numbers already assigned and the disk numbering.
 */
#include "platform/files/volumeTable.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

// Mount points in mountinfo escape space, tab, newline and backslash as three octal digits.
std::string DecodeMountField(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // The first digit is limited to 0..3 so the value fits in a byte; "\040" gives 0*64 + 4*8 + 0
    // = 32, a space.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' &&
        field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool ParseUInt(const std::string& s, uint32_t* out) {
  // Ten digits cannot overflow the 64-bit accumulator (9999999999 is below 2^64); the range check
  // below then rejects values above 32 bits.
  if (s.empty() || s.size() > 10) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  if (v > 0xFFFFFFFFu) return false;
  *out = uint32_t(v);
  return true;
}

// One line of mountinfo: "36 35 98:0 /root /mnt/point opts [optional...] - fstype source superopts".
bool ParseMountLine(const std::string& line, VolumeInfo* v) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  std::string f;
  while (in >> f) fields.push_back(f);
  auto dash = std::find(fields.begin(), fields.end(), "-");
  // Requires at least six fields before the "-" (mount ID through options, fields 0..5) and the
  // file system type and source after it.
  if (fields.size() < 6 || dash == fields.end() || dash - fields.begin() < 6 ||
      fields.end() - dash < 3)
    return false;
  uint32_t parent = 0;
  // The parent ID is parsed only to reject malformed lines.
  if (!ParseUInt(fields[0], &v->mountID) || !ParseUInt(fields[1], &parent)) return false;
  size_t colon = fields[2].find(':');
  if (colon == std::string::npos || !ParseUInt(fields[2].substr(0, colon), &v->major) ||
      !ParseUInt(fields[2].substr(colon + 1), &v->minor))
    return false;
  v->mountPoint = DecodeMountField(fields[4]);
  if (v->mountPoint.empty() || v->mountPoint[0] != '/') return false;
  v->fsType = DecodeMountField(*(dash + 1));
  v->source = DecodeMountField(*(dash + 2));
  // Any other mount is named by its last component: "/media/usb/" gives "usb".
  if (v->mountPoint == "/") {
    v->name = "Root";
  } else {
    std::string p = v->mountPoint;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    v->name = p.substr(p.rfind('/') + 1);
  }
  return true;
}

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  std::string s;
  std::getline(in, s);
  return s;
}

bool IsUnder(const std::string& path, const std::string& mountPoint) {
  if (mountPoint == "/") return !path.empty() && path[0] == '/';
  return path == mountPoint ||
         (path.size() > mountPoint.size() && path.compare(0, mountPoint.size(), mountPoint) == 0 &&
          path[mountPoint.size()] == '/');
}

}  // namespace

VolumeTable& VolumeTable::Shared() {
  // The table is never deleted, so it stays usable while static objects are being destroyed at
  // exit.
  static VolumeTable* table = new VolumeTable;  // lives until exit
  return *table;
}

void VolumeTable::SetRoot(const std::string& root) {
  std::lock_guard<std::mutex> lock(mutex_);
  // "/" and trailing slashes are stripped so that root_ + "/proc/..." has a single slash;
  // "/tmp/fake/" becomes "/tmp/fake".
  root_ = root == "/" ? "" : root;
  while (!root_.empty() && root_.back() == '/') root_.pop_back();
  loaded_ = false;
  volumes_.clear();
  assigned_.clear();
  disks_.clear();
  // Numbers are handed out downward from -100. Because assigned_ is cleared, mounts get fresh
  // numbers under the new root.
  nextRefNum_ = -100;
}

OSErr VolumeTable::Refresh() {
  std::lock_guard<std::mutex> lock(mutex_);
  return LoadLocked();
}

OSErr VolumeTable::LoadLocked() {
  std::ifstream in(root_ + "/proc/self/mountinfo");
  // errno may still be 0 after a failed open; ENOENT is reported then.
  if (!in) return OSErrFromErrno(errno ? errno : ENOENT);
  std::vector<VolumeInfo> volumes;
  std::string line;
  while (std::getline(in, line)) {
    VolumeInfo v;
    if (!ParseMountLine(line, &v)) continue;  // a line we cannot read names no usable volume
    // A remount at the same point gets a new mount ID, and therefore a new reference number.
    auto known = std::find_if(assigned_.begin(), assigned_.end(), [&](const Assigned& a) {
      return a.mountID == v.mountID && a.mountPoint == v.mountPoint;
    });
    if (known != assigned_.end()) {
      v.vRefNum = known->vRefNum;
    } else {
      // Numbers run from -100 down to -32767; INT16_MIN itself is never assigned.
      if (nextRefNum_ == INT16_MIN) continue;  // numbers used up: the mount stays unnamed
      v.vRefNum = nextRefNum_--;
      assigned_.push_back({v.mountID, v.mountPoint, v.vRefNum});
    }
    // disks_ persists across loads, so disk numbers stay stable until SetRoot clears them.
    v.diskID = DiskIDLocked(v);
    volumes.push_back(std::move(v));
  }
  // The table is replaced only after the whole file has been read; a failed open returns early and
  // keeps the old table.
  volumes_ = std::move(volumes);
  loaded_ = true;
  return macerr::noErr;
}

std::string VolumeTable::DiskIDLocked(const VolumeInfo& v) {
  const std::string nodev =
      "nodev-" + v.fsType + "-" + std::to_string(v.major) + ":" + std::to_string(v.minor);
  // Major 0 is the kernel's unnamed devices (tmpfs, proc and the like); these get, for example,
  // "nodev-tmpfs-0:23".
  if (v.major == 0) return nodev;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path entry = root_ + "/sys/dev/block/" + std::to_string(v.major) + ":" + std::to_string(v.minor);
  fs::path device = fs::canonical(entry, ec);
  if (ec) return nodev;
  std::string disk = device.filename().string();
  std::string partition;
  // A partition's sysfs folder holds a "partition" file with its number, and its parent folder is
  // the whole disk: sda2 gives disk "sda" and partition "2".
  if (fs::exists(device / "partition", ec)) {
    partition = ReadSmallFile((device / "partition").string());
    uint32_t n = 0;
    if (!ParseUInt(partition, &n)) return nodev;
    disk = device.parent_path().filename().string();
  }
  if (disk.empty()) return nodev;
  auto it = std::find(disks_.begin(), disks_.end(), disk);
  // The number is the disk's index in order of first sight: the first disk seen, sda, makes its
  // partition 2 "disk0s2".
  size_t number = size_t(it - disks_.begin());
  if (it == disks_.end()) disks_.push_back(disk);
  return "disk" + std::to_string(number) + (partition.empty() ? "" : "s" + partition);
}

OSErr VolumeTable::VolumeAtIndex(int index, VolumeInfo* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!loaded_) {
    if (OSErr err = LoadLocked()) return err;
  }
  // Indexes are 1-based.
  if (index < 1 || size_t(index) > volumes_.size()) return macerr::nsvErr;
  *out = volumes_[size_t(index) - 1];
  return macerr::noErr;
}

OSErr VolumeTable::VolumeByRefNum(int16_t vRefNum, VolumeInfo* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int pass = 0; pass < 2; ++pass) {
    // The second pass always re-reads the table, so a mount made since the last load is found.
    if (!loaded_ || pass == 1) {
      if (OSErr err = LoadLocked()) return err;
    }
    for (const VolumeInfo& v : volumes_) {
      if (v.vRefNum == vRefNum) {
        *out = v;
        return macerr::noErr;
      }
    }
  }
  return macerr::nsvErr;
}

OSErr VolumeTable::VolumeOfPath(const std::string& path, uint32_t major, uint32_t minor,
                                VolumeInfo* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int pass = 0; pass < 2; ++pass) {
    if (!loaded_ || pass == 1) {
      if (OSErr err = LoadLocked()) return err;
    }
    const VolumeInfo* best = nullptr;
    const VolumeInfo* bestSameDevice = nullptr;
    for (const VolumeInfo& v : volumes_) {
      if (!IsUnder(path, v.mountPoint)) continue;
      // Later entries mounted over earlier ones at the same point win.
      if (!best || v.mountPoint.size() >= best->mountPoint.size()) best = &v;
      if (v.major == major && v.minor == minor &&
          (!bestSameDevice || v.mountPoint.size() >= bestSameDevice->mountPoint.size()))
        bestSameDevice = &v;
    }
    // A covering mount whose device matches the caller's major:minor is preferred over the longest
    // covering one. Without such a match, the first pass re-reads the table and the second pass
    // accepts the longest match.
    if (bestSameDevice) best = bestSameDevice;
    // A device missing from the table may be a mount made since it was read: read it again once.
    if (best && (bestSameDevice || pass == 1)) {
      *out = *best;
      return macerr::noErr;
    }
  }
  return macerr::nsvErr;
}

OSErr VolumeTable::DiskID(int16_t vRefNum, std::string* id) {
  VolumeInfo v;
  if (OSErr err = VolumeByRefNum(vRefNum, &v)) return err;
  *id = v.diskID;
  return macerr::noErr;
}

std::string WholeDiskOf(const std::string& diskID) {
  // "disk0s2" gives "disk0"; a nodev ID, or "disk" without digits, gives "".
  if (diskID.size() < 5 || diskID.compare(0, 4, "disk") != 0) return {};
  size_t i = 4;
  while (i < diskID.size() && diskID[i] >= '0' && diskID[i] <= '9') ++i;
  if (i == 4) return {};
  return diskID.substr(0, i);
}

}  // namespace platform
