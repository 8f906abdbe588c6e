// serviceStore: what the local photo service keeps, in one SQLite database in its data directory:
// accounts (name and MD5 text of the password), issued signatures, albums and uploaded photos. The
// photo files themselves lie beside it in photos/<id>.jpg. Everything is written when a call returns,
// so stopping and starting the service loses nothing (a crash of the whole machine may lose the last
// moments: WAL journal with synchronous=NORMAL, no fsync of photo files, as fits a local stand-in).
//
// Thread-safe: one connection, used under a mutex.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devservice {

// Account created on first start, so the demo works without any setup.
inline constexpr char kDemoAccountName[] = "demo";
inline constexpr char kDemoAccountPassword[] = "demo";

// 32 lower-case hex digits of the MD5 digest of the bytes (computed with OpenSSL).
std::string Md5Hex(std::string_view bytes);

enum class SignatureCheck {
  kAccepted,  // known, fresh, and now used up
  kUnknown,   // never issued
  kUsed,      // issued and used before
  kExpired,   // issued too long ago
};

enum class AlbumCreation { kCreated, kExists, kFailed };

struct PhotoRecord {
  int64_t id = 0;
  std::string account;
  std::string fileName;     // the multipart part's file name
  std::string caption;
  std::string description;
  std::string tags;
  double latitude = 0, longitude = 0;              // latitude, longitude keys
  double objectLatitude = 0, objectLongitude = 0;  // object_latitude, object_longitude keys
  int64_t privacy = 0;
  std::string album;  // empty for none
  int64_t size = 0;   // bytes
  int64_t uploadedAt = 0;  // seconds since the epoch
};

class ServiceStore {
 public:
  // Opens (creating when missing) the data directory, its database and photo folder; creates the demo
  // account in a new database. Null with *error set on failure.
  static std::unique_ptr<ServiceStore> Open(const std::filesystem::path& dataDir, std::string* error);
  ~ServiceStore();
  ServiceStore(const ServiceStore&) = delete;
  ServiceStore& operator=(const ServiceStore&) = delete;

  const std::filesystem::path& dataDir() const { return dataDir_; }
  std::filesystem::path PhotoPath(int64_t id) const;
  // A new file name in the photo folder for an upload in progress.
  std::filesystem::path NewUploadPath();

  // Adds the account or changes its password.
  bool SetAccount(const std::string& name, const std::string& password);
  // MD5 text of the account's password, or none for an unknown account.
  std::optional<std::string> PasswordDigest(const std::string& name);

  // A new one-time signature (32 random hex digits), recorded as issued now.
  std::string IssueSignature();
  // Uses the signature up if it was issued at most `lifetimeMs` ago and not used before. Signatures
  // older than a day are forgotten now and then.
  SignatureCheck UseSignature(const std::string& signature, int64_t lifetimeMs);

  AlbumCreation CreateAlbum(const std::string& account, const std::string& name);
  bool HasAlbum(const std::string& account, const std::string& name);
  // The account's album names in the order they were created.
  std::vector<std::string> AlbumNames(const std::string& account);

  // Records the photo and moves the uploaded file (written to a NewUploadPath) into place as
  // photos/<id>.jpg. The new id, or none (the file is then removed).
  std::optional<int64_t> AddPhoto(PhotoRecord record, const std::filesystem::path& uploadedFile);
  std::optional<PhotoRecord> Photo(int64_t id);
  // The newest photos first, at most `limit`.
  std::vector<PhotoRecord> RecentPhotos(int limit);

 private:
  ServiceStore(std::filesystem::path dataDir, sqlite3* db);
  bool Exec(const char* sql);

  std::filesystem::path dataDir_;
  sqlite3* db_;
  std::mutex mutex_;
  uint64_t uploadCounter_ = 0;
};

}  // namespace devservice
