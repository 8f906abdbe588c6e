/*
 * Keeps upload records in a SQLite table through a connection of their own. Open must succeed
 * first: it creates the table and its index when they are missing. Add and Latest take the
 * object's mutex, because the connection is opened with SQLITE_OPEN_NOMUTEX. FileChecksum hashes a
 * file's bytes with OpenSSL's MD5 into lower-case hex, and LibraryFileChecksums gathers these for
 * every library photo so that records can be matched against the files as they are now.
 */
#include "host/uploadRecords.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <openssl/evp.h>

namespace host {
namespace {

// IF NOT EXISTS lets the schema run on every open. The index's columns match the WHERE clause of
// Latest.
constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS HostUpload (photoKey INTEGER NOT NULL, serviceHost TEXT NOT NULL, "
    "account TEXT NOT NULL, address TEXT NOT NULL, uploadTime INTEGER NOT NULL, fileChecksum TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS HostUploadPhoto ON HostUpload (photoKey, serviceHost, account);";

// A NULL column reads as "", because constructing a std::string from a null pointer is undefined.
std::string Text(sqlite3_stmt* row, int column) {
  const unsigned char* text = sqlite3_column_text(row, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

std::unique_ptr<UploadRecords> UploadRecords::Open(const std::string& databasePath, std::string* error) {
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE, a missing database file makes the open fail.
  if (sqlite3_open_v2(databasePath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    *error = "cannot open " + databasePath + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    // sqlite3_open_v2 can return a handle even when it fails, and that handle must still be
    // closed; closing null does nothing.
    sqlite3_close(db);
    return nullptr;
  }
  // Waits up to 5000 ms for another connection's lock before a statement gives up with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db, 5000);
  char* message = nullptr;
  // sqlite3_exec runs both schema statements in turn, stopping at the first error.
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
    *error = "cannot keep upload records in " + databasePath + ": " + (message ? message : "unknown error");
    sqlite3_free(message);
    sqlite3_close(db);
    return nullptr;
  }
  return std::unique_ptr<UploadRecords>(new UploadRecords(db));
}

UploadRecords::~UploadRecords() { sqlite3_close(db_); }

bool UploadRecords::Add(const UploadRecord& r, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_,
                              "INSERT INTO HostUpload (photoKey, serviceHost, account, address, uploadTime, "
                              "fileChecksum) VALUES (?, ?, ?, ?, ?, ?)",
                              -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(stmt, 1, r.photoKey);
    // Explicit byte lengths with SQLITE_TRANSIENT make SQLite copy the text, so the bound strings
    // need not outlive the statement.
    sqlite3_bind_text(stmt, 2, r.serviceHost.c_str(), int(r.serviceHost.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 3, r.account.c_str(), int(r.account.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 4, r.address.c_str(), int(r.address.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 5, r.uploadTime);
    sqlite3_bind_text(stmt, 6, r.fileChecksum.c_str(), int(r.fileChecksum.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(stmt);
  }
  // Finalizing a null statement does nothing, so this runs even when prepare failed.
  sqlite3_finalize(stmt);
  // Only SQLITE_DONE counts as success. A failed prepare leaves rc holding its error, so it is
  // reported through the same message.
  if (rc != SQLITE_DONE) {
    *error = std::string("cannot record the upload: ") + sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

std::optional<UploadRecord> UploadRecords::Latest(int64_t photoKey, const std::string& serviceHost,
                                                  const std::string& account) {
  std::lock_guard<std::mutex> lock(mutex_);
  sqlite3_stmt* stmt = nullptr;
  std::optional<UploadRecord> found;
  if (sqlite3_prepare_v2(db_,
                         "SELECT address, uploadTime, fileChecksum FROM HostUpload WHERE photoKey = ? AND "
                         "serviceHost = ? AND account = ? ORDER BY uploadTime DESC, rowid DESC LIMIT 1",
                         -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_int64(stmt, 1, photoKey);
    sqlite3_bind_text(stmt, 2, serviceHost.c_str(), int(serviceHost.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 3, account.c_str(), int(account.size()), SQLITE_TRANSIENT);
    // Both "no record" and a failed prepare give an empty result; the caller cannot tell them
    // apart.
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      UploadRecord r;
      r.photoKey = photoKey;
      r.serviceHost = serviceHost;
      r.account = account;
      r.address = Text(stmt, 0);
      r.uploadTime = sqlite3_column_int64(stmt, 1);
      r.fileChecksum = Text(stmt, 2);
      found = std::move(r);
    }
  }
  sqlite3_finalize(stmt);
  return found;
}

std::string FileChecksum(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // An unreadable file gives "", which callers treat as having no checksum.
  if (fd < 0) return {};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1;
  unsigned char buffer[1 << 16];
  while (ok) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is retried; any other error ends the loop with ok false.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = EVP_DigestUpdate(ctx, buffer, size_t(n)) == 1;
  }
  close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Finalizing runs only if every update succeeded, so a read error never yields a partial digest.
  ok = ok && EVP_DigestFinal_ex(ctx, digest, &length) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  // Each byte becomes two hex digits, high half first: 0x3f gives "3f", and MD5's 16 bytes give 32
  // characters.
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 15]);
  }
  return text;
}

std::set<std::string> LibraryFileChecksums(PhotoLibrary& library) {
  std::set<std::string> sums;
  for (const LibraryPhoto& photo : library.Photos())
    if (std::string sum = FileChecksum(photo.imagePath); !sum.empty()) sums.insert(sum);
  return sums;
}

}  // namespace host
