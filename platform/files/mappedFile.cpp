#include "platform/files/mappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

namespace platform {
namespace {

// The live mappings, so that releasing touches nothing else.
struct Live {
  std::mutex mutex;
  std::vector<std::pair<uintptr_t, uintptr_t>> ranges;  // [begin, end), page-aligned begin
  std::atomic<size_t> count{0};
};

Live& LiveMappings() {
  static Live* live = new Live;  // lives until exit: mappings may outlive static destructors
  return *live;
}

uintptr_t PageSize() {
  static const uintptr_t size = uintptr_t(sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

std::unique_ptr<MappedFile> MappedFile::MapOwnFileAndRemove(const std::string& path, OSErr* err) {
  *err = macerr::noErr;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *err = errno == ELOOP ? macerr::permErr : OSErrFromErrno(errno);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    *err = macerr::permErr;
    return nullptr;
  }
  unlink(path.c_str());
  const size_t size = size_t(st.st_size);
  if (size == 0) {
    close(fd);
    return std::unique_ptr<MappedFile>(new MappedFile(nullptr, 0));
  }
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  const int mapErrno = errno;
  close(fd);  // the mapping keeps the file
  if (data == MAP_FAILED) {
    *err = mapErrno == ENOMEM ? macerr::memFullErr : OSErrFromErrno(mapErrno);
    return nullptr;
  }
  madvise(data, size, MADV_SEQUENTIAL);
  Live& live = LiveMappings();
  {
    std::lock_guard<std::mutex> lock(live.mutex);
    live.ranges.emplace_back(uintptr_t(data), uintptr_t(data) + size);
    live.count.store(live.ranges.size());
  }
  return std::unique_ptr<MappedFile>(new MappedFile(static_cast<const uint8_t*>(data), size));
}

MappedFile::~MappedFile() {
  if (!data_) return;
  Live& live = LiveMappings();
  {
    std::lock_guard<std::mutex> lock(live.mutex);
    auto& ranges = live.ranges;
    ranges.erase(std::remove(ranges.begin(), ranges.end(),
                             std::make_pair(uintptr_t(data_), uintptr_t(data_) + size_)),
                 ranges.end());
    live.count.store(ranges.size());
  }
  munmap(const_cast<uint8_t*>(data_), size_);
}

void ReleaseConsumedBytes(const uint8_t* begin, size_t length) {
  Live& live = LiveMappings();
  if (live.count.load() == 0 || length == 0) return;
  const uintptr_t from = uintptr_t(begin), to = uintptr_t(begin) + length;
  std::lock_guard<std::mutex> lock(live.mutex);  // the mapping stays while its pages are released
  for (const auto& [mapBegin, mapEnd] : live.ranges) {
    if (to <= mapBegin || from >= mapEnd) continue;
    // Whole pages: the bytes before `begin` are consumed too, the last page only once it is done.
    const uintptr_t start = std::max(from & ~(PageSize() - 1), mapBegin);
    uintptr_t end = std::min(to, mapEnd);
    if (end != mapEnd) end &= ~(PageSize() - 1);  // the mapping's last page ends with the mapping
    if (start < end) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
  }
}

}  // namespace platform
