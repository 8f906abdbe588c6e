#include "platform/files/copyTool.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/text/uniString.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

bool IsUTF8(const std::string& name) {
  std::u16string ignored;
  return unicode::DecodeUTF8(reinterpret_cast<const uint8_t*>(name.data()), name.size(), &ignored);
}

// Unix mode in the upper half of an entry's external attributes, as zip and unzip keep it.
bool SetMode(zip_t* archive, zip_int64_t index, mode_t mode) {
  return zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                          zip_uint32_t(mode) << 16) == 0;
}

// Adds one item (not following links) under `name`. Returns an exit status.
int AddItem(zip_t* archive, const fs::path& path, const std::string& name) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return copytool::kIOError;
  if (!IsUTF8(name)) return copytool::kBadName;
  zip_int64_t index = -1;
  if (S_ISDIR(info.st_mode)) {
    index = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
  } else if (S_ISLNK(info.st_mode)) {
    std::string target(size_t(info.st_size) + 1, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0 || size_t(length) >= target.size()) return copytool::kIOError;
    // The entry's data is the link's target, in a buffer libzip frees once it has written it.
    void* copy = malloc(size_t(length));
    if (!copy) return copytool::kIOError;
    memcpy(copy, target.data(), size_t(length));
    zip_source_t* source = zip_source_buffer(archive, copy, zip_uint64_t(length), 1);
    if (!source) {
      free(copy);
      return copytool::kIOError;
    }
    index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) zip_source_free(source);
  } else if (S_ISREG(info.st_mode)) {
    if (access(path.c_str(), R_OK) != 0) return copytool::kNoInput;
    // Read when the archive is closed; a file that changes size by then fails the close.
    zip_source_t* source = zip_source_file(archive, path.c_str(), 0, 0);
    if (!source) return copytool::kIOError;
    index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) zip_source_free(source);
  } else {
    return copytool::kSuccess;  // sockets, devices, FIFOs: ditto skips what it cannot copy as data
  }
  if (index < 0) return copytool::kCantCreate;
  if (!SetMode(archive, index, info.st_mode)) return copytool::kCantCreate;
  zip_file_set_mtime(archive, zip_uint64_t(index), info.st_mtim.tv_sec, 0);
  return copytool::kSuccess;
}

// The 22-byte end record of an archive without entries (libzip writes no file for one).
bool WriteEmptyArchive(const std::string& target) {
  static const unsigned char kEndRecord[22] = {0x50, 0x4B, 0x05, 0x06};
  const std::string temporary = target + ".tmp-empty";
  FILE* file = fopen(temporary.c_str(), "wb");
  if (!file) return false;
  const bool written = fwrite(kEndRecord, 1, sizeof kEndRecord, file) == sizeof kEndRecord;
  if (fclose(file) != 0 || !written || rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

int Archive(const std::string& sourceText, const std::string& target) {
  const fs::path source(sourceText);
  struct stat info;
  if (lstat(source.c_str(), &info) != 0) return copytool::kNoInput;
  if (S_ISDIR(info.st_mode) && access(source.c_str(), R_OK | X_OK) != 0) return copytool::kNoInput;

  int error = 0;
  zip_t* archive = zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return copytool::kCantCreate;
  int status = copytool::kSuccess;
  zip_int64_t entries = 0;
  std::error_code ec;
  const fs::path targetPath = fs::absolute(target, ec);

  if (!S_ISDIR(info.st_mode)) {
    status = AddItem(archive, source, source.filename().string());
    entries = 1;
  } else {
    fs::recursive_directory_iterator walk(source, fs::directory_options::none, ec);
    if (ec) status = copytool::kNoInput;
    for (; status == copytool::kSuccess && !ec && walk != fs::recursive_directory_iterator();
         walk.increment(ec)) {
      const fs::path& item = walk->path();
      if (fs::absolute(item, ec) == targetPath) continue;  // never the archive itself
      std::string name = item.lexically_relative(source).generic_string();
      if (walk->is_directory(ec) && !walk->is_symlink(ec)) name += '/';
      status = AddItem(archive, item, name);
      ++entries;
    }
    if (status == copytool::kSuccess && ec) status = copytool::kIOError;
  }
  if (status != copytool::kSuccess) {
    zip_discard(archive);
    return status;
  }
  if (entries == 0) {
    zip_discard(archive);
    return WriteEmptyArchive(target) ? copytool::kSuccess : copytool::kCantCreate;
  }
  if (zip_close(archive) != 0) {
    const zip_error_t* failure = zip_get_error(archive);
    const int code = zip_error_code_zip(failure);
    zip_discard(archive);
    // A source that changed or vanished is a read error; anything else concerns the target.
    return code == ZIP_ER_READ || code == ZIP_ER_OPEN || code == ZIP_ER_CHANGED ||
                   code == ZIP_ER_NOENT
               ? copytool::kIOError
               : copytool::kCantCreate;
  }
  return copytool::kSuccess;
}

class ZipCopyTool : public CopyTool {
 public:
  int Run(const std::vector<std::string>& arguments) override {
    if (arguments.size() != 3 || arguments[0] != "-ck" || arguments[1].empty() ||
        arguments[2].empty()) {
      return copytool::kUsage;
    }
    return Archive(arguments[1], arguments[2]);
  }
};

}  // namespace

CopyTool& CopyTool::Default() {
  static ZipCopyTool tool;
  return tool;
}

}  // namespace platform
