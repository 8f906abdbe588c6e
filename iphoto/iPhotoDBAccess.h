// iPhotoDBAccess: reads the host's photo library database (the SQLite file "iPhotoMain.db" in the
// user's photo library folder) without going through the host: the file of a photo by its key, the
// stored position of a file, and the names of the ordinary albums. It only ever issues three fixed
// SELECT statements; the tables and columns they need are described in docs/library-schema.md.
//
// The library folder is found through the host's preferences: the property list
// "com.apple.iPhoto.plist" in the user's preferences folder, the Library's "Preferences" as this
// platform maps it (platform/files/userLibrary.h: $XDG_CONFIG_HOME, then an earlier version's
// ~/Library/Preferences), key "RootDirectory" (a leading "~" is expanded).
//
// The database is opened READ-ONLY (SQLITE_OPEN_READONLY): a missing file is not created, and an open
// checks that the file really is an SQLite database, so a file of another kind fails to open
// (SQLITE_NOTADB) instead of failing every later query.
//
// Calling order: construct, findAndOpeniPhotoDatabase (or openiPhotoDatabase), any number of queries,
// closeiPhotoDatabase. Queries on a reader that is not open give the "nothing found" results (-2,
// 0.0 and 0.0, an empty list). Destruction closes a connection still open.
// Thread safety: a reader is used by one thread at a time; iPhotoDatabaseFound may be called from any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/fileManager.h"
#include "support/ownedString.h"
#include "support/stringEngine.h"

struct sqlite3;

// Status codes of the reader besides SQLite's and the file engine's.
namespace iphotoerr {
constexpr int32_t kNoUsableRow = -1;  // no row, a statement that failed, or a path of unknown form
constexpr int32_t kNotOpen = -2;      // the database is not open
constexpr int32_t kNotLocated = -1;   // findAndOpeniPhotoDatabase: the database could not be located
}  // namespace iphotoerr

class iPhotoDBAccess {
 public:
  // init: a reader that is not open (sqResult -1).
  iPhotoDBAccess();
  // Releases iPhotoLibraryFolderPath and closes a connection still open.
  ~iPhotoDBAccess();
  iPhotoDBAccess(const iPhotoDBAccess&) = delete;
  iPhotoDBAccess& operator=(const iPhotoDBAccess&) = delete;

  // Locates the database through the host's preferences. Returns its absolute path as a new string
  // owned by the caller, or null. Sets iPhotoLibraryFolderPath (null when the preferences hold no
  // "RootDirectory"; unchanged when there is no readable preferences dictionary at all).
  VSTString findCurrentiPhotoDatabase();
  // Opens the database file at `path` (closing any connection held before). Returns SQLite's result,
  // also kept in sqResult: 0 when open, else the SQLite error (14 cannot open, 26 not a database...).
  int32_t openiPhotoDatabase(VSTString path);
  // Locates and opens: 0 when open; -1 (and sqResult -1) when the database could not be located;
  // otherwise the open's result.
  int32_t findAndOpeniPhotoDatabase();
  // The file of the photo with `photoKey`: 0 and *result set; -2 when not open; -1 when no row gave a
  // usable path; or the file engine's status for the last path tried (-43 when that file is missing).
  int32_t iPhotoFindFSRefForPhotoKey(uint64_t photoKey, FSRef* result);
  // The position stored for the photo file at `path` (absolute or relative to the library folder):
  // both outputs are set, to 0.0 and 0.0 when nothing is found. With several rows the last one wins.
  void findCoordinatesForPhotoAtPath(VSTString path, double* latitude, double* longitude);
  // The names of the ordinary albums, in row order; empty when not open or when there are none.
  std::vector<std::u16string> getAlbumNames();
  // Closes the connection; the reader is then not open (sqResult -1) and may be opened again.
  void closeiPhotoDatabase();

  // Result of the last open (0 when open, -1 before any open or after closing).
  int32_t getSqResult() const { return sqResult; }
  // The library folder found by the last locate, borrowed; null when none.
  VSTString getLibraryFolderPath() const { return iPhotoLibraryFolderPath; }

  // Limits of the statement texts: longer statements are cut there and fail to prepare.
  static constexpr size_t kFileStatementBufferSize = 512;
  static constexpr size_t kPositionStatementBufferSize = 1024;

 private:
  // The path relative to the library folder when it lies inside it, else the whole path (new handle).
  VSTString CopyRelativePath(VSTString path) const;

  sqlite3* iPhotoDB = nullptr;
  int32_t sqResult = -1;
  OwnedString iPhotoLibraryFolderPath;
};

// True when the library database can be located and opened. Uses one reader shared by the process,
// opened and closed again on every call.
bool iPhotoDatabaseFound();
