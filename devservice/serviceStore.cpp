/*
 * Keeps the local service's accounts, one-time signatures, albums and photo rows in one SQLite
 * database under the data directory, and the photo bytes as files in its photos subdirectory. Open
 * creates both, switches the database to WAL, applies the schema and adds the demo account when
 * there are no accounts yet. Each public method that touches the database takes mutex_ first, so
 * the single connection is used by one thread at a time. An upload is written by the caller to a
 * NewUploadPath file; AddPhoto then inserts the row and renames the file to the row's id inside
 * one transaction.
 */
#include "devservice/serviceStore.h"

#include <openssl/evp.h>

#include <chrono>
#include <random>
#include <system_error>
#include <utility>

namespace devservice {
namespace {

// Each UseSignature deletes signatures issued longer ago than this, or than the lifetime if that
// is larger, so the table stays bounded.
constexpr int64_t kForgetSignaturesAfterMs = int64_t(24) * 3600 * 1000;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Two lowercase hex digits per byte, high nibble first: the byte 0xA7 gives "a7".
std::string Hex(const unsigned char* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

// A prepared statement, finalized when it goes out of scope.
class Statement {
 public:
  // When the prepare fails stmt_ stays null. Bind then does nothing and Step returns SQLITE_ERROR,
  // so callers see the failure through Step's result alone.
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& Bind(int i, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the bound string may be a temporary such as
    // the result of Md5Hex.
    if (stmt_) sqlite3_bind_text(stmt_, i, text.data(), int(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int i, int64_t value) {
    if (stmt_) sqlite3_bind_int64(stmt_, i, value);
    return *this;
  }
  Statement& Bind(int i, double value) {
    if (stmt_) sqlite3_bind_double(stmt_, i, value);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  // The length comes from sqlite3_column_bytes, so embedded NUL bytes are kept; a NULL column
  // yields an empty string.
  std::string Text(int col) const {
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(stmt_, col)))
             : std::string();
  }
  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  double Double(int col) const { return sqlite3_column_double(stmt_, col); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// IF NOT EXISTS lets Open run again on an existing data directory. UNIQUE(account, name) is what
// lets CreateAlbum tell a new album from an existing one.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts(
  name TEXT PRIMARY KEY,
  password_md5 TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS signatures(
  value TEXT PRIMARY KEY,
  issued_ms INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS albums(
  id INTEGER PRIMARY KEY,
  account TEXT NOT NULL,
  name TEXT NOT NULL,
  UNIQUE(account, name));
CREATE TABLE IF NOT EXISTS photos(
  id INTEGER PRIMARY KEY,
  account TEXT NOT NULL,
  file_name TEXT NOT NULL,
  caption TEXT NOT NULL,
  description TEXT NOT NULL,
  tags TEXT NOT NULL,
  latitude REAL, longitude REAL, object_latitude REAL, object_longitude REAL,
  privacy INTEGER NOT NULL,
  album TEXT NOT NULL,
  size INTEGER NOT NULL,
  uploaded_at INTEGER NOT NULL);
)sql";

// The order of these columns must match the indices ReadPhoto reads and the ?1 to ?13 of AddPhoto.
// id comes first and is given NULL on insert so SQLite assigns it.
constexpr const char* kPhotoColumns =
    "id, account, file_name, caption, description, tags, latitude, longitude, object_latitude, "
    "object_longitude, privacy, album, size, uploaded_at";

// A NULL coordinate column reads back as 0.0 through sqlite3_column_double.
PhotoRecord ReadPhoto(const Statement& s) {
  PhotoRecord p;
  p.id = s.Int(0);
  p.account = s.Text(1);
  p.fileName = s.Text(2);
  p.caption = s.Text(3);
  p.description = s.Text(4);
  p.tags = s.Text(5);
  p.latitude = s.Double(6);
  p.longitude = s.Double(7);
  p.objectLatitude = s.Double(8);
  p.objectLongitude = s.Double(9);
  p.privacy = s.Int(10);
  p.album = s.Text(11);
  p.size = s.Int(12);
  p.uploadedAt = s.Int(13);
  return p;
}

}  // namespace

// Returns the 32 lowercase hex characters of the MD5 digest, or an empty string if the digest call
// fails.
std::string Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  return Hex(digest, length);
}

std::unique_ptr<ServiceStore> ServiceStore::Open(const std::filesystem::path& dataDir,
                                                 std::string* error) {
  std::error_code ec;
  // Also creates dataDir itself; a directory that already exists is not an error.
  std::filesystem::create_directories(dataDir / "photos", ec);
  if (ec) {
    *error = "cannot create " + (dataDir / "photos").string() + ": " + ec.message();
    return nullptr;
  }
  const std::filesystem::path dbPath = dataDir / "tavlo-localservice.sqlite3";
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    *error = "cannot open " + dbPath.string() + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return nullptr;
  }
  // Waits up to 5 s for a lock held by another connection instead of failing at once with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db, 5000);
  std::unique_ptr<ServiceStore> store(new ServiceStore(dataDir, db));
  // On this failure path, returning destroys store, and its destructor closes db.
  if (!store->Exec("PRAGMA journal_mode=WAL") || !store->Exec("PRAGMA synchronous=NORMAL") ||
      !store->Exec(kSchema)) {
    *error = "cannot set up " + dbPath.string() + ": " + sqlite3_errmsg(db);
    return nullptr;
  }
  // The demo account is added only to an empty accounts table; accounts already stored in the
  // directory are left as they are.
  Statement count(db, "SELECT COUNT(*) FROM accounts");
  if (count.Step() == SQLITE_ROW && count.Int(0) == 0)
    store->SetAccount(kDemoAccountName, kDemoAccountPassword);
  return store;
}

ServiceStore::ServiceStore(std::filesystem::path dataDir, sqlite3* db)
    : dataDir_(std::move(dataDir)), db_(db) {}

ServiceStore::~ServiceStore() { sqlite3_close(db_); }

bool ServiceStore::Exec(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::filesystem::path ServiceStore::PhotoPath(int64_t id) const {
  return dataDir_ / "photos" / (std::to_string(id) + ".jpg");
}

// The counter, taken under mutex_, keeps names distinct within one store. The random number keeps
// them apart from files of an earlier store whose counter also started at zero.
std::filesystem::path ServiceStore::NewUploadPath() {
  std::random_device random;
  std::lock_guard<std::mutex> lock(mutex_);
  return dataDir_ / "photos" /
         ("upload-" + std::to_string(++uploadCounter_) + "-" + std::to_string(random()) + ".part");
}

// This is an upsert: an existing name keeps its row and only its password digest is replaced.
bool ServiceStore::SetAccount(const std::string& name, const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement s(db_,
              "INSERT INTO accounts(name, password_md5) VALUES(?1, ?2) "
              "ON CONFLICT(name) DO UPDATE SET password_md5 = excluded.password_md5");
  return s.Bind(1, name).Bind(2, Md5Hex(password)).Step() == SQLITE_DONE;
}

std::optional<std::string> ServiceStore::PasswordDigest(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement s(db_, "SELECT password_md5 FROM accounts WHERE name = ?1");
  if (s.Bind(1, name).Step() != SQLITE_ROW) return std::nullopt;
  return s.Text(0);
}

// Fills 16 bytes from four 32-bit draws, lowest byte first within each draw, which gives a
// 32-character hex signature.
std::string ServiceStore::IssueSignature() {
  std::random_device random;
  unsigned char bytes[16];
  for (size_t i = 0; i < sizeof bytes; i += 4) {
    const uint32_t r = random();
    for (size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(r >> (8 * k));
  }
  std::string signature = Hex(bytes, sizeof bytes);
  std::lock_guard<std::mutex> lock(mutex_);
  Statement s(db_, "INSERT INTO signatures(value, issued_ms) VALUES(?1, ?2)");
  s.Bind(1, signature).Bind(2, NowMs()).Step();
  return signature;
}

// The steps run in this order: prune old rows, look the signature up, mark it used, then check its
// age. An expired signature is therefore used up too, and a retry gets kUsed. The UPDATE only
// matches while used = 0, so of two concurrent callers only one can see a change count of 1.
// Example: with a lifetime of 600000 ms, issued at 1000 and checked at 700000, the age is 699000 >
// 600000, so the result is kExpired.
SignatureCheck ServiceStore::UseSignature(const std::string& signature, int64_t lifetimeMs) {
  const int64_t now = NowMs();
  std::lock_guard<std::mutex> lock(mutex_);
  Statement forget(db_, "DELETE FROM signatures WHERE issued_ms < ?1");
  forget.Bind(1, now - std::max(kForgetSignaturesAfterMs, lifetimeMs)).Step();
  Statement find(db_, "SELECT issued_ms, used FROM signatures WHERE value = ?1");
  if (find.Bind(1, signature).Step() != SQLITE_ROW) return SignatureCheck::kUnknown;
  if (find.Int(1) != 0) return SignatureCheck::kUsed;
  Statement use(db_, "UPDATE signatures SET used = 1 WHERE value = ?1 AND used = 0");
  if (use.Bind(1, signature).Step() != SQLITE_DONE || sqlite3_changes(db_) != 1)
    return SignatureCheck::kUsed;
  if (now - find.Int(0) > lifetimeMs) return SignatureCheck::kExpired;
  return SignatureCheck::kAccepted;
}

// With ON CONFLICT DO NOTHING, a duplicate changes no row, so a change count of 1 means created
// and 0 means the album already exists.
AlbumCreation ServiceStore::CreateAlbum(const std::string& account, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement s(db_, "INSERT INTO albums(account, name) VALUES(?1, ?2) ON CONFLICT DO NOTHING");
  if (s.Bind(1, account).Bind(2, name).Step() != SQLITE_DONE) return AlbumCreation::kFailed;
  return sqlite3_changes(db_) == 1 ? AlbumCreation::kCreated : AlbumCreation::kExists;
}

bool ServiceStore::HasAlbum(const std::string& account, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement s(db_, "SELECT 1 FROM albums WHERE account = ?1 AND name = ?2");
  return s.Bind(1, account).Bind(2, name).Step() == SQLITE_ROW;
}

std::vector<std::string> ServiceStore::AlbumNames(const std::string& account) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  // Ordering by id lists the albums in the order they were created.
  Statement s(db_, "SELECT name FROM albums WHERE account = ?1 ORDER BY id");
  s.Bind(1, account);
  while (s.Step() == SQLITE_ROW) names.push_back(s.Text(0));
  return names;
}

// BEGIN IMMEDIATE takes the write lock before the insert. On every failure path the uploaded file
// is removed and the row is rolled back. If the rename succeeded but COMMIT failed, the file
// already moved to the id's path is removed. Any id in p is ignored.
std::optional<int64_t> ServiceStore::AddPhoto(PhotoRecord p,
                                              const std::filesystem::path& uploadedFile) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::error_code ec;
  if (!Exec("BEGIN IMMEDIATE")) {
    std::filesystem::remove(uploadedFile, ec);
    return std::nullopt;
  }
  const std::string sql = std::string("INSERT INTO photos(") + kPhotoColumns +
                          ") VALUES(NULL, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
  Statement s(db_, sql.c_str());
  s.Bind(1, p.account).Bind(2, p.fileName).Bind(3, p.caption).Bind(4, p.description).Bind(5, p.tags);
  s.Bind(6, p.latitude).Bind(7, p.longitude).Bind(8, p.objectLatitude).Bind(9, p.objectLongitude);
  // uploaded_at is in seconds from std::time, while signature times are in milliseconds.
  s.Bind(10, p.privacy).Bind(11, p.album).Bind(12, p.size).Bind(13, int64_t(std::time(nullptr)));
  if (s.Step() == SQLITE_DONE) {
    const int64_t id = sqlite3_last_insert_rowid(db_);
    std::filesystem::rename(uploadedFile, PhotoPath(id), ec);
    if (!ec && Exec("COMMIT")) return id;
    std::error_code ignored;
    std::filesystem::remove(PhotoPath(id), ignored);
  }
  Exec("ROLLBACK");
  std::filesystem::remove(uploadedFile, ec);
  return std::nullopt;
}

std::optional<PhotoRecord> ServiceStore::Photo(int64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string sql = std::string("SELECT ") + kPhotoColumns + " FROM photos WHERE id = ?1";
  Statement s(db_, sql.c_str());
  if (s.Bind(1, id).Step() != SQLITE_ROW) return std::nullopt;
  return ReadPhoto(s);
}

// Returns the newest photos first by id; SQLite treats a negative LIMIT as no limit.
std::vector<PhotoRecord> ServiceStore::RecentPhotos(int limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string sql =
      std::string("SELECT ") + kPhotoColumns + " FROM photos ORDER BY id DESC LIMIT ?1";
  Statement s(db_, sql.c_str());
  s.Bind(1, int64_t(limit));
  std::vector<PhotoRecord> photos;
  while (s.Step() == SQLITE_ROW) photos.push_back(ReadPhoto(s));
  return photos;
}

}  // namespace devservice
