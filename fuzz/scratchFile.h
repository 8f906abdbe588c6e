// For fuzz targets whose parser reads a file by path: a private folder made once per process
// (removed at exit) and a file in it rewritten with each input.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzing {

// The path of a file in the process's scratch folder, holding exactly these bytes.
inline const std::string& WriteScratchFile(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavlo-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    static std::string removeAtExit;
    removeAtExit = pattern;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removeAtExit, ec);
    });
    return pattern;
  }();
  static const std::string path = folder + "/input.jpg";
  // A new file each time: truncating a written file makes ext4 flush it on close, which would slow
  // every run down to the disk's pace.
  unlink(path.c_str());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) abort();
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) abort();
    done += size_t(n);
  }
  close(fd);
  return path;
}

}  // namespace fuzzing
