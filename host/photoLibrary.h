// The host's photo library: a folder holding the SQLite database "iPhotoMain.db" and, under
// "Originals/", the photo files it imported. The database carries the tables the plug-in's reader
// queries (SqFileInfo, SqFileImage, SqPhotoInfo, SqAlbum) and the host's own tables for titles,
// comments, keywords and album membership; docs/library-schema.md describes them all.
//
// The database is kept in write-ahead-log mode with synchronous=NORMAL: a committed change survives
// the process being killed (kill -9) at any moment; a power cut may take back the last commits.
// Every change is one SQLite transaction (a single statement, or BEGIN IMMEDIATE ... COMMIT), so a
// crash or a full disk never leaves half a change behind and two processes writing the same library
// never lose each other's changes. Texts are UTF-8. A PhotoLibrary may be used from several threads
// (calls are serialized by one plain mutex; no call re-enters another); the plug-in's reader may open
// the same file read-only at the same time.
// Pointers: every `error` argument must be non-null; it is set only when the call fails.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct LibraryPhoto {
  int64_t key = 0;
  std::string title;
  std::string comment;
  std::vector<std::string> keywords;
  std::string imagePath;   // absolute path of the image file
  std::string sourcePath;  // absolute path of the original file
  int width = 0;
  int height = 0;
  std::optional<double> latitude;   // position kept in the library (SqPhotoInfo), if any
  std::optional<double> longitude;
};

struct LibraryAlbum {
  int64_t key = 0;
  std::string name;
  std::vector<int64_t> photoKeys;  // in album order
};

// A photo to add: its file is given as an absolute path, or relative to the library folder.
struct NewPhoto {
  std::string file;
  std::string title;
  std::string comment;
  std::vector<std::string> keywords;
  int width = 0;
  int height = 0;
  std::optional<double> latitude;
  std::optional<double> longitude;
};

class PhotoLibrary {
 public:
  static constexpr const char* kDatabaseName = "iPhotoMain.db";

  // Opens the library in `folder`. With create, a missing folder or database is made (with its
  // schema); without, a missing one is an error. An existing database is checked first (a bounded
  // PRAGMA quick_check): one with damaged pages is refused with an error saying so. nullptr and
  // *error set on failure.
  static std::unique_ptr<PhotoLibrary> Open(const std::string& folder, bool create, std::string* error);
  ~PhotoLibrary();
  PhotoLibrary(const PhotoLibrary&) = delete;
  PhotoLibrary& operator=(const PhotoLibrary&) = delete;

  const std::string& folder() const { return folder_; }
  std::string databasePath() const { return folder_ + "/" + kDatabaseName; }

  // A number that changes whenever the library's contents may have changed (a write through this
  // object or a commit by any other connection), so that a caller may keep what it read until then.
  uint64_t Version();

  // Every photo in key order; empty on error.
  std::vector<LibraryPhoto> Photos();
  std::optional<LibraryPhoto> Photo(int64_t key);
  // Albums in key order, with their photos.
  std::vector<LibraryAlbum> Albums();
  // Keys of the albums holding the photo, in album key order; and an album's name ("" when none).
  std::vector<int64_t> AlbumKeysOfPhoto(int64_t photoKey);
  std::string AlbumName(int64_t albumKey);
  // Key of the first photo (lowest key) whose image file is at `path`.
  std::optional<int64_t> PhotoKeyForImagePath(const std::string& path);

  // Adds a photo (and its keywords and position) in one transaction; its key, or 0 and *error.
  int64_t AddPhoto(const NewPhoto& photo, std::string* error);
  // The album's key, creating it when missing; 0 and *error on failure. Album names are unique: the
  // look-up and the insert are one transaction.
  int64_t AddAlbum(const std::string& name, std::string* error);
  bool AddPhotoToAlbum(int64_t albumKey, int64_t photoKey, std::string* error);
  // Replaces the photo's comment. False and *error when there is no such photo or the write fails.
  bool SetComment(int64_t photoKey, const std::string& comment, std::string* error);
  // Appends `text` to the photo's comment in one statement (comment = comment || text), so appends
  // from several processes all survive. False and *error as SetComment.
  bool AppendToComment(int64_t photoKey, const std::string& text, std::string* error);
  // Records a position for the photo in the library (SqPhotoInfo), replacing any earlier one.
  bool SetPosition(int64_t photoKey, double latitude, double longitude, std::string* error);

 private:
  PhotoLibrary(std::string folder, sqlite3* db) : folder_(std::move(folder)), db_(db) {}
  bool Exec(const char* sql, std::string* error);
  std::optional<LibraryPhoto> ReadPhoto(sqlite3_stmt* row);
  // Photo() for callers that hold mutex_ already.
  std::optional<LibraryPhoto> PhotoLocked(int64_t key);
  // Runs a one-row UPDATE bound to (text, photoKey); false and *error when nothing was changed.
  bool UpdatePhotoText(const char* sql, int64_t photoKey, const std::string& text, std::string* error);
  std::string AbsolutePath(const std::string& stored) const;
  // The statement kept in *slot (prepared on first use, reset and unbound after); null on failure.
  // mutex_ held.
  sqlite3_stmt* Kept(sqlite3_stmt** slot, const char* sql);

  std::string folder_;
  sqlite3* db_;
  std::mutex mutex_;
  // Statements of the per-photo reads, prepared once (mutex_).
  sqlite3_stmt* photoByKey_ = nullptr;
  sqlite3_stmt* keywordsOfPhoto_ = nullptr;
  sqlite3_stmt* dataVersion_ = nullptr;
};

}  // namespace host
