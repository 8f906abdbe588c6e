/*
 * Keeps a photo library in one SQLite database and a folder, and reads and writes photos,
 * keywords, albums, comments and positions through one connection guarded by mutex_. Open resolves
 * the folder, opens or creates the database, refuses files that are not libraries or are damaged,
 * and creates any missing tables. Reads build LibraryPhoto values from kPhotoSelect rows through
 * ReadPhoto. The per-photo statements are prepared once and reused through Kept. Multi-row writes
 * run inside a Transaction, so a failure at any step rolls back the whole change.
 */
#include "host/photoLibrary.h"

#include <sys/stat.h>

#include <filesystem>

#include "iphoto/databaseCheck.h"

namespace host {
namespace {

// Each statement uses IF NOT EXISTS, so running the schema on an existing library adds only the
// tables or index it lacks. The index on relativePath serves the image-path look-up.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS SqFileInfo (
  primaryKey INTEGER PRIMARY KEY,
  relativePath TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS SqFileImage (
  primaryKey INTEGER PRIMARY KEY,
  photoKey INTEGER NOT NULL,
  sqFileInfo INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS SqPhotoInfo (
  primaryKey INTEGER PRIMARY KEY,
  gpsLatitude REAL,
  gpsLongitude REAL);
CREATE TABLE IF NOT EXISTS SqAlbum (
  primaryKey INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  className TEXT NOT NULL DEFAULT 'Album');
CREATE TABLE IF NOT EXISTS HostPhoto (
  photoKey INTEGER PRIMARY KEY,
  title TEXT NOT NULL DEFAULT '',
  comment TEXT NOT NULL DEFAULT '',
  width INTEGER NOT NULL DEFAULT 0,
  height INTEGER NOT NULL DEFAULT 0,
  imageFile INTEGER NOT NULL,
  sourceFile INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS HostKeyword (
  photoKey INTEGER NOT NULL,
  position INTEGER NOT NULL,
  keyword TEXT NOT NULL,
  PRIMARY KEY (photoKey, position));
CREATE TABLE IF NOT EXISTS HostAlbumPhoto (
  albumKey INTEGER NOT NULL,
  photoKey INTEGER NOT NULL,
  position INTEGER NOT NULL,
  PRIMARY KEY (albumKey, photoKey));
CREATE INDEX IF NOT EXISTS SqFileInfoPath ON SqFileInfo (relativePath);
)sql";

// A prepared statement, finalized on scope exit.
class Statement {
 public:
  // When preparing fails, ok_ is false and stmt_ stays null; finalizing a null statement does
  // nothing, so the destructor needs no check.
  Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
  ~Statement() { sqlite3_finalize(stmt_); }
  bool ok() const { return ok_; }
  sqlite3_stmt* get() { return stmt_; }
  Statement& Bind(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Statement& Bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the string may go away before the statement
    // runs.
    sqlite3_bind_text(stmt_, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int i, double v) {
    sqlite3_bind_double(stmt_, i, v);
    return *this;
  }
  Statement& Bind(int i, std::optional<double> v) {
    if (v) sqlite3_bind_double(stmt_, i, *v);
    else sqlite3_bind_null(stmt_, i);
    return *this;
  }
  // Step is for queries and is true while rows remain; Run is for writes and is true only when the
  // statement finished, so a statement that returns a row counts as failed.
  bool Step() { return sqlite3_step(stmt_) == SQLITE_ROW; }
  bool Run() { return sqlite3_step(stmt_) == SQLITE_DONE; }
  std::string Text(int col) {
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(stmt_, col))) : "";
  }
  int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool ok_ = false;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) {
    // IMMEDIATE takes the write lock at the start, waiting up to the busy timeout, so later
    // statements cannot fail on upgrading a read lock to a write lock.
    began_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~Transaction() {
    // Any return before Commit lands here and undoes every statement run since BEGIN.
    if (began_ && !done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  bool began() const { return began_; }
  bool Commit() {
    // A failed COMMIT leaves done_ false, so the destructor still rolls back.
    done_ = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    return done_;
  }

 private:
  sqlite3* db_;
  bool began_ = false;
  bool done_ = false;
};

std::string DbError(sqlite3* db, const std::string& what) { return what + ": " + sqlite3_errmsg(db); }

}  // namespace

std::unique_ptr<PhotoLibrary> PhotoLibrary::Open(const std::string& folder, bool create,
                                                 std::string* error) {
  std::error_code ec;
  // lexically_normal keeps a trailing separator ("/lib/" stays "/lib/"); the loop below strips it
  // while keeping a bare "/".
  std::filesystem::path dir = std::filesystem::absolute(folder, ec).lexically_normal();
  std::string dirText = dir.string();
  while (dirText.size() > 1 && dirText.back() == '/') dirText.pop_back();
  const std::string dbPath = dirText + "/" + kDatabaseName;
  // If exists fails with an error code it returns false, which is reported like a missing
  // database.
  if (!create && !std::filesystem::exists(dbPath, ec)) {
    *error = "no photo library at " + dirText + " (missing " + kDatabaseName + ")";
    return nullptr;
  }
  if (create) {
    std::filesystem::create_directories(dir / "Originals", ec);
    if (ec) {
      *error = "cannot create library folder " + dirText + ": " + ec.message();
      return nullptr;
    }
  }
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  // sqlite3_open_v2 can hand back a connection even when it fails, so it is closed here to release
  // it.
  if (sqlite3_open_v2(dbPath.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    *error = DbError(db, "cannot open " + dbPath);
    sqlite3_close(db);
    return nullptr;
  }
  // Another process's lock is waited on for up to 5000 ms before a statement fails as busy.
  sqlite3_busy_timeout(db, 5000);
  // From here the library owns db, so every early return closes the connection and its kept
  // statements in the destructor.
  std::unique_ptr<PhotoLibrary> library(new PhotoLibrary(dirText, db));
  // A file that is not a library (or not SQLite at all) is refused here, before anything is written.
  if (!create) {
    // Preparing fails when the HostPhoto table is missing or the file is not SQLite, so nothing is
    // run against it.
    Statement check(db, "SELECT count(*) FROM HostPhoto");
    if (!check.ok()) {
      *error = DbError(db, dbPath + " is not a photo library");
      return nullptr;
    }
  }
  // Damaged pages would be read as garbage rows: refuse such a database, and say why.
  if (std::string detail; QuickCheckDatabase(db, kDatabaseCheckBudgetMs, &detail) == DatabaseCheck::kDamaged) {
    *error = "the library database " + dbPath + " is damaged (" + detail +
             "); restore it from a backup or import the photos into a new library";
    return nullptr;
  }
  // Write-ahead log with commits that are not synced one by one: a committed change survives the
  // process being killed at any moment (it is in the log, which the next open replays); only a
  // power loss may take back the last commits. An export writes one comment per photo, and a sync
  // per commit cost more than the rest of the write. The mode stays with the file. Where it cannot
  // be set (another process holds the file in its old mode) the library works as it is.
  library->Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr);
  // The schema is applied on every open and also brings an older database's missing tables into
  // existence.
  if (!library->Exec(kSchema, error)) return nullptr;
  return library;
}

// The kept statements are finalized before the close, because SQLite refuses to close a connection
// that still has unfinalized statements.
PhotoLibrary::~PhotoLibrary() {
  sqlite3_finalize(photoByKey_);
  sqlite3_finalize(keywordsOfPhoto_);
  sqlite3_finalize(dataVersion_);
  sqlite3_close(db_);
}

// A kept statement is reset and has its bindings cleared, so no value bound by an earlier call
// carries over. A failed prepare empties the slot, so the next call tries again.
sqlite3_stmt* PhotoLibrary::Kept(sqlite3_stmt** slot, const char* sql) {
  if (*slot) {
    sqlite3_reset(*slot);
    sqlite3_clear_bindings(*slot);
  } else if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, slot, nullptr) != SQLITE_OK) {
    sqlite3_finalize(*slot);
    *slot = nullptr;
  }
  return *slot;
}

uint64_t PhotoLibrary::Version() {
  std::lock_guard<std::mutex> lock(mutex_);
  sqlite3_stmt* stmt = Kept(&dataVersion_, "PRAGMA data_version");
  // data_version changes when another connection commits; total_changes64 counts this connection's
  // own row changes. For example, 3 and 10 give (3 << 32) ^ 10 = 12884901898. Any new commit from
  // either side gives a different number.
  const uint64_t others = stmt && sqlite3_step(stmt) == SQLITE_ROW ? uint64_t(sqlite3_column_int64(stmt, 0)) : 0;
  // Resetting ends the statement's read, so it holds no read transaction open between calls.
  if (stmt) sqlite3_reset(stmt);
  return (others << 32) ^ uint64_t(sqlite3_total_changes64(db_));
}

bool PhotoLibrary::Exec(const char* sql, std::string* error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  if (error) *error = std::string("library database: ") + (message ? message : "error");
  sqlite3_free(message);
  return false;
}

std::string PhotoLibrary::AbsolutePath(const std::string& stored) const {
  // For example, "Originals/a.jpg" becomes folder_ + "/Originals/a.jpg", while "/photos/a.jpg" is
  // returned as it is.
  return !stored.empty() && stored[0] == '/' ? stored : folder_ + "/" + stored;
}

namespace {
// The trailing space lets callers append a WHERE or ORDER BY clause. The LEFT JOIN keeps photos
// without a position, whose columns read as NULL. The inner joins drop any photo whose file row is
// missing.
constexpr const char* kPhotoSelect =
    "SELECT p.photoKey, p.title, p.comment, p.width, p.height, fi.relativePath, fs.relativePath, "
    "g.gpsLatitude, g.gpsLongitude FROM HostPhoto p "
    "JOIN SqFileInfo fi ON fi.primaryKey = p.imageFile "
    "JOIN SqFileInfo fs ON fs.primaryKey = p.sourceFile "
    "LEFT JOIN SqPhotoInfo g ON g.primaryKey = p.photoKey ";
}

std::optional<LibraryPhoto> PhotoLibrary::ReadPhoto(sqlite3_stmt* row) {
  LibraryPhoto photo;
  photo.key = sqlite3_column_int64(row, 0);
  auto text = [](sqlite3_stmt* stmt, int col) {
    const unsigned char* t = sqlite3_column_text(stmt, col);
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(stmt, col)))
             : std::string();
  };
  photo.title = text(row, 1);
  photo.comment = text(row, 2);
  photo.width = sqlite3_column_int(row, 3);
  photo.height = sqlite3_column_int(row, 4);
  photo.imagePath = AbsolutePath(text(row, 5));
  photo.sourcePath = AbsolutePath(text(row, 6));
  // A position is taken only when both columns are set; a row holding only one of them reads as no
  // position.
  if (sqlite3_column_type(row, 7) != SQLITE_NULL && sqlite3_column_type(row, 8) != SQLITE_NULL) {
    photo.latitude = sqlite3_column_double(row, 7);
    photo.longitude = sqlite3_column_double(row, 8);
  }
  // The keyword statement has its own slot, distinct from photoByKey_, so it can run while the
  // caller's row statement is still being stepped.
  sqlite3_stmt* keywords =
      Kept(&keywordsOfPhoto_, "SELECT keyword FROM HostKeyword WHERE photoKey = ? ORDER BY position");
  // Without the keyword statement the photo is reported as unreadable: Photos leaves it out, and
  // Photo returns nullopt.
  if (!keywords) return std::nullopt;
  sqlite3_bind_int64(keywords, 1, photo.key);
  while (sqlite3_step(keywords) == SQLITE_ROW) photo.keywords.push_back(text(keywords, 0));
  sqlite3_reset(keywords);
  return photo;
}

std::vector<LibraryPhoto> PhotoLibrary::Photos() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<LibraryPhoto> photos;
  Statement rows(db_, (std::string(kPhotoSelect) + "ORDER BY p.photoKey").c_str());
  // A statement that fails to prepare yields an empty list, which matches the header's "empty on
  // error".
  while (rows.ok() && rows.Step())
    if (auto photo = ReadPhoto(rows.get())) photos.push_back(std::move(*photo));
  return photos;
}

std::optional<LibraryPhoto> PhotoLibrary::Photo(int64_t key) {
  std::lock_guard<std::mutex> lock(mutex_);
  return PhotoLocked(key);
}

std::optional<LibraryPhoto> PhotoLibrary::PhotoLocked(int64_t key) {
  static const std::string sql = std::string(kPhotoSelect) + "WHERE p.photoKey = ?";
  sqlite3_stmt* row = Kept(&photoByKey_, sql.c_str());
  if (!row) return std::nullopt;
  sqlite3_bind_int64(row, 1, key);
  std::optional<LibraryPhoto> photo;
  // ReadPhoto uses a different kept statement, so it does not reset the row being read here.
  if (sqlite3_step(row) == SQLITE_ROW) photo = ReadPhoto(row);
  sqlite3_reset(row);
  return photo;
}

std::vector<LibraryAlbum> PhotoLibrary::Albums() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<LibraryAlbum> albums;
  Statement rows(db_, "SELECT primaryKey, name FROM SqAlbum ORDER BY primaryKey");
  while (rows.ok() && rows.Step()) {
    LibraryAlbum album;
    album.key = rows.Int(0);
    album.name = rows.Text(1);
    // A members query is prepared for each album while the album query is still open.
    Statement members(db_,
                      "SELECT photoKey FROM HostAlbumPhoto WHERE albumKey = ? ORDER BY position");
    members.Bind(1, album.key);
    while (members.Step()) album.photoKeys.push_back(members.Int(0));
    albums.push_back(std::move(album));
  }
  return albums;
}

std::vector<int64_t> PhotoLibrary::AlbumKeysOfPhoto(int64_t photoKey) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<int64_t> keys;
  Statement rows(db_, "SELECT albumKey FROM HostAlbumPhoto WHERE photoKey = ? ORDER BY albumKey");
  rows.Bind(1, photoKey);
  while (rows.ok() && rows.Step()) keys.push_back(rows.Int(0));
  return keys;
}

std::string PhotoLibrary::AlbumName(int64_t albumKey) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement row(db_, "SELECT name FROM SqAlbum WHERE primaryKey = ?");
  row.Bind(1, albumKey);
  return row.ok() && row.Step() ? row.Text(0) : std::string();
}

std::optional<int64_t> PhotoLibrary::PhotoKeyForImagePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stored paths are relative inside the library folder and absolute outside it.
  std::string relative = path;
  const std::string prefix = folder_ + "/";
  // With folder_ "/lib", "/lib/Originals/a.jpg" becomes "Originals/a.jpg". Both forms are bound
  // below, so a row stored either way matches.
  if (path.compare(0, prefix.size(), prefix) == 0) relative = path.substr(prefix.size());
  Statement row(db_,
                "SELECT p.photoKey FROM HostPhoto p JOIN SqFileInfo f ON f.primaryKey = p.imageFile "
                "WHERE f.relativePath = ? OR f.relativePath = ? ORDER BY p.photoKey LIMIT 1");
  if (!row.ok()) return std::nullopt;
  row.Bind(1, relative).Bind(2, path);
  if (!row.Step()) return std::nullopt;
  return row.Int(0);
}

int64_t PhotoLibrary::AddPhoto(const NewPhoto& photo, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string stored = photo.file;
  const std::string prefix = folder_ + "/";
  // Files inside the library are stored relative to the folder, the same way the look-up above
  // strips the prefix.
  if (stored.compare(0, prefix.size(), prefix) == 0) stored = stored.substr(prefix.size());
  Transaction tx(db_);
  if (!tx.began()) {
    *error = DbError(db_, "cannot write the library");
    return 0;
  }
  Statement file(db_, "INSERT INTO SqFileInfo (relativePath) VALUES (?)");
  if (!file.ok() || !file.Bind(1, stored).Run()) {
    *error = DbError(db_, "cannot add " + photo.file);
    return 0;
  }
  const int64_t fileKey = sqlite3_last_insert_rowid(db_);
  Statement host(db_,
                 "INSERT INTO HostPhoto (title, comment, width, height, imageFile, sourceFile) "
                 "VALUES (?, ?, ?, ?, ?, ?)");
  host.Bind(1, photo.title).Bind(2, photo.comment).Bind(3, int64_t(photo.width));
  // The image and the source point to the same file row, so imagePath and sourcePath read back as
  // the same path.
  host.Bind(4, int64_t(photo.height)).Bind(5, fileKey).Bind(6, fileKey);
  if (!host.ok() || !host.Run()) {
    *error = DbError(db_, "cannot add " + photo.file);
    return 0;
  }
  const int64_t photoKey = sqlite3_last_insert_rowid(db_);
  // SqFileImage's own key equals the file's key, so both ways of joining it to SqFileInfo agree.
  Statement image(db_, "INSERT INTO SqFileImage (primaryKey, photoKey, sqFileInfo) VALUES (?, ?, ?)");
  image.Bind(1, fileKey).Bind(2, photoKey).Bind(3, fileKey);
  bool ok = image.ok() && image.Run();
  // Positions 0, 1, 2… follow the given order, which ReadPhoto restores through ORDER BY position.
  // The first failing insert stops the loop.
  for (size_t i = 0; ok && i < photo.keywords.size(); ++i) {
    Statement keyword(db_, "INSERT INTO HostKeyword (photoKey, position, keyword) VALUES (?, ?, ?)");
    keyword.Bind(1, photoKey).Bind(2, int64_t(i)).Bind(3, photo.keywords[i]);
    ok = keyword.ok() && keyword.Run();
  }
  // A position is recorded only when both coordinates are present.
  if (ok && photo.latitude && photo.longitude) {
    Statement gps(db_, "INSERT INTO SqPhotoInfo (primaryKey, gpsLatitude, gpsLongitude) VALUES (?, ?, ?)");
    gps.Bind(1, photoKey).Bind(2, photo.latitude).Bind(3, photo.longitude);
    ok = gps.ok() && gps.Run();
  }
  if (!ok || !tx.Commit()) {
    *error = DbError(db_, "cannot add " + photo.file);
    return 0;
  }
  return photoKey;
}

int64_t PhotoLibrary::AddAlbum(const std::string& name, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Look-up and insert in one write transaction: another process can't add the same name between.
  Transaction tx(db_);
  if (!tx.began()) {
    *error = DbError(db_, "cannot write the library");
    return 0;
  }
  Statement existing(db_, "SELECT primaryKey FROM SqAlbum WHERE name = ? AND className = 'Album'");
  existing.Bind(1, name);
  // An existing album is returned without a commit; the rollback in the destructor undoes nothing,
  // because only a read ran.
  if (existing.ok() && existing.Step()) return existing.Int(0);
  Statement insert(db_, "INSERT INTO SqAlbum (name, className) VALUES (?, 'Album')");
  if (!insert.ok() || !insert.Bind(1, name).Run()) {
    *error = DbError(db_, "cannot add album " + name);
    return 0;
  }
  const int64_t key = sqlite3_last_insert_rowid(db_);
  if (!tx.Commit()) {
    *error = DbError(db_, "cannot add album " + name);
    return 0;
  }
  return key;
}

bool PhotoLibrary::AddPhotoToAlbum(int64_t albumKey, int64_t photoKey, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A new member's position is the album's current member count, so an album with 3 photos gets
  // position 3. OR IGNORE leaves a photo that is already in the album at its position and still
  // returns true.
  Statement insert(db_,
                   "INSERT OR IGNORE INTO HostAlbumPhoto (albumKey, photoKey, position) VALUES "
                   "(?1, ?2, (SELECT count(*) FROM HostAlbumPhoto WHERE albumKey = ?1))");
  if (!insert.ok() || !insert.Bind(1, albumKey).Bind(2, photoKey).Run()) {
    *error = DbError(db_, "cannot add the photo to its album");
    return false;
  }
  return true;
}

bool PhotoLibrary::SetComment(int64_t photoKey, const std::string& comment, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  return UpdatePhotoText("UPDATE HostPhoto SET comment = ? WHERE photoKey = ?", photoKey, comment,
                         error);
}

bool PhotoLibrary::AppendToComment(int64_t photoKey, const std::string& text, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The concatenation happens inside the single UPDATE, so the text is not read and rewritten in
  // separate steps.
  return UpdatePhotoText("UPDATE HostPhoto SET comment = comment || ? WHERE photoKey = ?", photoKey,
                         text, error);
}

bool PhotoLibrary::UpdatePhotoText(const char* sql, int64_t photoKey, const std::string& text,
                                   std::string* error) {
  Statement update(db_, sql);
  if (!update.ok() || !update.Bind(1, text).Bind(2, photoKey).Run()) {
    *error = DbError(db_, "cannot write the comment");
    return false;
  }
  // An UPDATE that matches no row is not an SQL error, so a missing key shows only as zero changed
  // rows.
  if (sqlite3_changes(db_) == 0) {
    *error = "no photo " + std::to_string(photoKey);
    return false;
  }
  return true;
}

bool PhotoLibrary::SetPosition(int64_t photoKey, double latitude, double longitude,
                               std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Without this check, the replace below would create a position row for a key that has no photo.
  if (!PhotoLocked(photoKey)) {
    *error = "there is no photo " + std::to_string(photoKey) + " in the library";
    return false;
  }
  // REPLACE deletes any row with the same primaryKey first, so the new position overwrites the
  // earlier one.
  Statement upsert(db_,
                   "INSERT OR REPLACE INTO SqPhotoInfo (primaryKey, gpsLatitude, gpsLongitude) VALUES (?, ?, ?)");
  if (!upsert.ok() || !upsert.Bind(1, photoKey).Bind(2, latitude).Bind(3, longitude).Run()) {
    *error = DbError(db_, "cannot record the position");
    return false;
  }
  return true;
}

}  // namespace host
