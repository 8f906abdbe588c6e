// The host's record of each accepted upload: photo, service host, account, address, time and the MD5
// of the photo's image file as it was uploaded. Kept in the table HostUpload of the library database
// (docs/library-schema.md) through a connection of its own, so that writing a record during a run
// never waits for the library's lock. An export leaves out photos that have a record for the same
// service and account whose checksum is that of the file now: a changed file counts as not uploaded.
// Thread safety: calls are serialized; Add is called on the export thread.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "host/photoLibrary.h"

namespace host {

struct UploadRecord {
  int64_t photoKey = 0;
  std::string serviceHost;
  std::string account;
  std::string address;
  int64_t uploadTime = 0;    // seconds since 1970
  std::string fileChecksum;  // MD5 of the image file, 32 lower-case hex digits
};

class UploadRecords {
 public:
  // Opens the records of the library database at `databasePath` (which must exist), creating the
  // table when missing. nullptr and *error on failure.
  static std::unique_ptr<UploadRecords> Open(const std::string& databasePath, std::string* error);
  ~UploadRecords();
  UploadRecords(const UploadRecords&) = delete;
  UploadRecords& operator=(const UploadRecords&) = delete;

  bool Add(const UploadRecord& record, std::string* error);
  // The newest record of the photo for that service host and account, if any.
  std::optional<UploadRecord> Latest(int64_t photoKey, const std::string& serviceHost,
                                     const std::string& account);

 private:
  explicit UploadRecords(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::mutex mutex_;
};

// MD5 of a file's bytes as 32 lower-case hex digits; "" when it can't be read.
std::string FileChecksum(const std::string& path);
// FileChecksum of the image file of every photo in the library (files that can't be read left out).
std::set<std::string> LibraryFileChecksums(PhotoLibrary& library);

}  // namespace host
