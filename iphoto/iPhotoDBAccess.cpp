#include "iphoto/iPhotoDBAccess.h"

#include <sqlite3.h>

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <string>

#include "engines/fileEngine.h"
#include "iphoto/databaseCheck.h"
#include "platform/files/propertyList.h"
#include "platform/text/uniString.h"
#include "platform/files/userLibrary.h"

namespace {

constexpr char kPreferencesFile[] = "com.apple.iPhoto.plist";
constexpr char kRootDirectoryKey[] = "RootDirectory";
constexpr char kDatabaseName[] = "iPhotoMain.db";
// How long a query waits for the host's write lock before it counts as failed.
constexpr int kBusyTimeoutMs = 2000;

// The three statements, as sent.
constexpr char kFileStatement[] =
    "SELECT relativePath FROM SqFileInfo WHERE primaryKey IN (SELECT sqFileInfo FROM SqFileImage "
    "WHERE photoKey = %" PRIu64 ")";
constexpr char kPositionStatement[] =
    "select gpsLatitude,gpsLongitude from SqPhotoInfo where primaryKey IN (SELECT photoKey from "
    "SqFileImage where primaryKey IN (SELECT primaryKey FROM SqFileInfo WHERE relativePath = '%q'))";
constexpr char kAlbumStatement[] =
    "SELECT name FROM SqAlbum where className = 'Album' AND primaryKey < 999000";

// Column 0 of the current row as UTF-16; false for NULL or bytes that are not valid UTF-8.
bool ColumnText(sqlite3_stmt* statement, std::u16string* text) {
  const unsigned char* bytes = sqlite3_column_text(statement, 0);
  if (!bytes) return false;
  const int count = sqlite3_column_bytes(statement, 0);
  if (count < 0) return false;
  const OwnedString decoded(VSTStringFromUTF8Strict(
      std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count))));
  if (!decoded) return false;
  text->assign(decoded.get()->View());
  return true;
}

// Finalizes a prepared statement when it goes out of scope.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (db && sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(statement_);
      statement_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return statement_ != nullptr; }
  bool NextRow() { return statement_ && sqlite3_step(statement_) == SQLITE_ROW; }
  sqlite3_stmt* get() const { return statement_; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace

iPhotoDBAccess::iPhotoDBAccess() = default;

iPhotoDBAccess::~iPhotoDBAccess() { closeiPhotoDatabase(); }

VSTString iPhotoDBAccess::findCurrentiPhotoDatabase() {
  // The user's preferences file (platform/files/userLibrary.h), else an earlier version's.
  platform::PropertyValue prefs;
  bool read = false;
  for (const std::string& folder : platform::UserPreferencesFolders()) {
    if (platform::ReadDictionaryFile(folder + "/" + kPreferencesFile, &prefs) !=
        platform::PlistStatus::kOK)
      continue;
    read = true;
    const platform::PropertyValue* root = prefs.Find(kRootDirectoryKey);
    if (root && root->IsString()) break;
  }
  if (!read) return nullptr;

  iPhotoLibraryFolderPath.reset();
  const platform::PropertyValue* root = prefs.Find(kRootDirectoryKey);
  if (!root || !root->IsString()) return nullptr;
  std::string folder = platform::ExpandTildeInPath(root->StringUTF8());
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) return nullptr;

  // The folder comes from a property-list string, so its UTF-8 is always valid.
  iPhotoLibraryFolderPath.reset(VSTStringFromUTF8Strict(folder));
  return VSTStringFromUTF8Strict(folder == "/" ? folder + kDatabaseName : folder + "/" + kDatabaseName);
}

int32_t iPhotoDBAccess::openiPhotoDatabase(VSTString path) {
  closeiPhotoDatabase();
  std::string file;
  // A U+0000 would end the path early and open another file.
  if (!VSTStringCopyWholeUTF8(path, &file) || file.find('\0') != std::string::npos) file.clear();
  if (file.empty()) {
    sqResult = SQLITE_CANTOPEN;
    return sqResult;
  }
  // A relative name must never be read as "file:" URI or ":memory:".
  if (file[0] != '/') file = "./" + file;

  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // SQLite reads the file lazily: make sure now that it is a database at all.
    rc = sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
  }
  // A database with damaged pages would give garbage positions: it counts as not openable.
  if (rc == SQLITE_OK && QuickCheckDatabase(db, kDatabaseCheckBudgetMs, nullptr) == DatabaseCheck::kDamaged)
    rc = SQLITE_CORRUPT;
  if (rc != SQLITE_OK) {
    sqlite3_close(db);
    sqResult = rc;
    return sqResult;
  }
  iPhotoDB = db;
  sqResult = SQLITE_OK;
  return sqResult;
}

int32_t iPhotoDBAccess::findAndOpeniPhotoDatabase() {
  const OwnedString path(findCurrentiPhotoDatabase());
  if (!path) {
    closeiPhotoDatabase();
    return iphotoerr::kNotLocated;
  }
  return openiPhotoDatabase(path);
}

int32_t iPhotoDBAccess::iPhotoFindFSRefForPhotoKey(uint64_t photoKey, FSRef* result) {
  if (sqResult != SQLITE_OK || !iPhotoDB) return iphotoerr::kNotOpen;
  char sql[kFileStatementBufferSize];
  snprintf(sql, sizeof sql, kFileStatement, photoKey);
  Statement statement(iPhotoDB, sql);
  if (!statement.ok()) return iphotoerr::kNoUsableRow;

  int32_t status = iphotoerr::kNoUsableRow;
  while (statement.NextRow()) {
    std::u16string text;
    if (!ColumnText(statement.get(), &text)) continue;
    if (text.empty()) {
      status = iphotoerr::kNoUsableRow;
      continue;
    }
    OwnedString path;
    if (text[0] == u'/') {
      path.reset(VSTStringFromUTF16(reinterpret_cast<const UniChar*>(text.data()),
                                    static_cast<VSTIndex>(text.size())));
    } else if (text[0] == u'O' && iPhotoLibraryFolderPath) {
      path.reset(VSTStringGetCopy(iPhotoLibraryFolderPath));
      VSTStringAppendCString(path.addr(), "/");
      const OwnedString relative(VSTStringFromUTF16(reinterpret_cast<const UniChar*>(text.data()),
                                                    static_cast<VSTIndex>(text.size())));
      if (relative) VSTStringAppendVSTString(path.addr(), relative);
    }
    if (!path) {
      status = iphotoerr::kNoUsableRow;
      continue;
    }
    status = feMakeFSRefFromPath(path, result);
    if (status == 0) break;
  }
  return status;
}

VSTString iPhotoDBAccess::CopyRelativePath(VSTString path) const {
  VSTString folder = iPhotoLibraryFolderPath;
  if (!folder || !VSTStringBeginsWith(path, folder, false)) return VSTStringGetCopy(path);
  const VSTIndex pathLength = VSTStringGetLength(path);
  const VSTIndex folderLength = VSTStringGetLength(folder);
  if (VSTStringEqualsCString(folder, "/", true)) {
    return VSTStringCreateWithSubstring(path, 1, pathLength - 1);
  }
  // The prefix counts only when it ends at a separator of the path, so that ".../Lib" does not take
  // ".../Library2/a.jpg" for its own. The comparison ignores case and treats canonically equivalent
  // spellings as equal, so the matched prefix may differ in length from the folder's own text: try the
  // folder's length first, then every separator of the path.
  auto endsPrefixAt = [&](VSTIndex end) {
    if (end <= 0 || end >= pathLength || VSTStringGetUniChar(path, end) != u'/') return false;
    const OwnedString head(VSTStringCreateWithSubstring(path, 0, end));
    return head && VSTStringCompare(head, folder, false) == 0;
  };
  VSTIndex end = -1;
  if (endsPrefixAt(folderLength)) {
    end = folderLength;
  } else {
    for (VSTIndex i = 1; i < pathLength; ++i) {
      if (i != folderLength && endsPrefixAt(i)) {
        end = i;
        break;
      }
    }
  }
  if (end < 0) return VSTStringGetCopy(path);
  return VSTStringCreateWithSubstring(path, end + 1, pathLength - end - 1);
}

void iPhotoDBAccess::findCoordinatesForPhotoAtPath(VSTString path, double* latitude,
                                                   double* longitude) {
  *latitude = 0.0;
  *longitude = 0.0;
  if (sqResult != SQLITE_OK || !iPhotoDB) return;
  std::string utf8;
  const bool whole = VSTStringCopyWholeUTF8(OwnedString(CopyRelativePath(path)), &utf8);
  // A path holding U+0000 would be looked up cut short, as another file's path: no position.
  if (!whole || utf8.find('\0') != std::string::npos) return;

  // %q doubles every single quote, so the literal holds the path exactly. A statement longer than
  // the buffer is cut and then fails to prepare.
  char sql[kPositionStatementBufferSize];
  sqlite3_snprintf(sizeof sql, sql, kPositionStatement, utf8.c_str());
  Statement statement(iPhotoDB, sql);
  while (statement.NextRow()) {
    *latitude = sqlite3_column_double(statement.get(), 0);
    *longitude = sqlite3_column_double(statement.get(), 1);
  }
}

std::vector<std::u16string> iPhotoDBAccess::getAlbumNames() {
  std::vector<std::u16string> names;
  names.reserve(5);
  Statement statement(iPhotoDB, kAlbumStatement);
  while (statement.NextRow()) {
    std::u16string name;
    if (ColumnText(statement.get(), &name)) names.push_back(std::move(name));
  }
  return names;
}

void iPhotoDBAccess::closeiPhotoDatabase() {
  if (iPhotoDB) sqlite3_close(iPhotoDB);
  iPhotoDB = nullptr;
  sqResult = -1;
}

bool iPhotoDatabaseFound() {
  static std::mutex lock;
  static iPhotoDBAccess* shared = new iPhotoDBAccess();  // kept for the life of the process
  std::lock_guard<std::mutex> hold(lock);
  bool found = shared->findAndOpeniPhotoDatabase() == 0;
  shared->closeiPhotoDatabase();
  return found;
}
