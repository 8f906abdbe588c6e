/*
 * Tests the reader of the host's photo database. The reader finds the library folder from the
 * RootDirectory key of the host's preferences file under the user Library folder, then opens the
 * SQLite database there without creating it. It answers three queries: the file of a photo by key,
 * the GPS position of a file by path, and the ordinary album names. Each test builds a fresh
 * library through the fixture: WritePrefs and CreateDatabase come before opening. Rows are added
 * through the fixture's own SQLite connection while the reader holds its own, and the reader sees
 * rows added after it opened.
 */
#include "iphoto/iPhotoDBAccess.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/files/propertyList.h"
#include "platform/files/userLibrary.h"
#include "tests/testing/testing.h"

using tavlo::testing::Owned;
using tavlo::testing::Str;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

namespace {

// A user Library folder with the host's preferences, and a photo library with its database, all in
// a temporary folder that $TAVLO_LIBRARY_DIR points at for the length of a test.
class LibraryTest : public ::testing::Test {
 protected:
  // libraryFolder_ lies under Pictures, not under the Library folder, so the reader can reach it
  // only through the RootDirectory preference, never by a fixed path.
  void SetUp() override {
    libraryDir_ = dir_.Join("Library");
    libraryFolder_ = dir_.Join("Pictures/Photo Library");
    std::filesystem::create_directories(libraryDir_ + "/Preferences");
    std::filesystem::create_directories(libraryFolder_ + "/Originals/2008");
    // The ScopedEnv sits in an optional so it can be made here, once libraryDir_ is known, and
    // undone early in TearDown.
    libraryDirEnv_.emplace(platform::kLibraryDirVariable, libraryDir_);
  }
  void TearDown() override {
    // Tests that never call CreateDatabase leave db_ null, so the close is skipped for them.
    if (db_) sqlite3_close(db_);
    // Resetting restores the variable before the fixture, and with it the temporary folder, is
    // destroyed.
    libraryDirEnv_.reset();
  }

  std::string PrefsPath() const { return libraryDir_ + "/Preferences/com.apple.iPhoto.plist"; }
  // The database name the reader appends to the folder that RootDirectory names; located paths are
  // compared against this.
  std::string DatabasePath() const { return libraryFolder_ + "/iPhotoMain.db"; }

  // OtherKey keeps the dictionary non-empty, so a missing RootDirectory is tested on a real
  // dictionary and not on an empty file; nullopt leaves RootDirectory out.
  void WritePrefs(const std::optional<std::string>& rootDirectory) {
    platform::PropertyValue prefs = platform::PropertyValue::Dictionary();
    prefs.Set("OtherKey", platform::PropertyValue::Integer(3));
    if (rootDirectory) prefs.Set("RootDirectory", platform::PropertyValue::String(*rootDirectory));
    ASSERT_EQ(platform::PropertyLists().WriteDictionaryFile(PrefsPath(), prefs, 0600), 0);
  }

  // Creates the database with the four tables (empty).
  void CreateDatabase() {
    // sqlite3_open creates the file, unlike the reader's open, which needs it to exist already;
    // db_ stays open so rows can be added after the reader has opened.
    ASSERT_EQ(sqlite3_open(DatabasePath().c_str(), &db_), SQLITE_OK);
    // The columns are the ones the reader's queries touch: file paths, the link from photo to
    // file, photo positions, and album names with their class.
    Exec(
        "CREATE TABLE SqFileInfo (primaryKey INTEGER PRIMARY KEY, relativePath TEXT);"
        "CREATE TABLE SqFileImage (primaryKey INTEGER PRIMARY KEY, photoKey INTEGER,"
        "                          sqFileInfo INTEGER);"
        "CREATE TABLE SqPhotoInfo (primaryKey INTEGER PRIMARY KEY, gpsLatitude REAL,"
        "                          gpsLongitude REAL);"
        "CREATE TABLE SqAlbum (primaryKey INTEGER PRIMARY KEY, name TEXT, className TEXT);");
  }

  void Exec(const std::string& sql) {
    char* error = nullptr;
    // On failure SQLite fills error with a message, which is streamed into the assertion text.
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
  }

  // A photo with one file (the link record's key equals the file's key, as the host writes it).
  void AddPhoto(int64_t photoKey, int64_t fileKey, const std::string& relativePath,
                std::optional<std::pair<double, double>> position = std::nullopt) {
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_, "INSERT INTO SqFileInfo VALUES (?, ?)", -1, &st, nullptr), 0);
    sqlite3_bind_int64(st, 1, fileKey);
    // The path is bound as text instead of being spliced into SQL, so quotes, backslashes and
    // multibyte characters reach the table exactly as given.
    sqlite3_bind_text(st, 2, relativePath.data(), int(relativePath.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    // The SqFileImage row reuses fileKey both as its own key and as its link to SqFileInfo; the
    // keys are integers, so splicing them is exact.
    Exec("INSERT INTO SqFileImage VALUES (" + std::to_string(fileKey) + ", " +
         std::to_string(photoKey) + ", " + std::to_string(fileKey) + ")");
    // INSERT OR REPLACE lets a second file of the same photo carry a position without clashing on
    // SqPhotoInfo's key; std::to_string prints six decimals, so 48.1 is stored from "48.100000",
    // which reads back as the same double.
    if (position) {
      Exec("INSERT OR REPLACE INTO SqPhotoInfo VALUES (" + std::to_string(photoKey) + ", " +
           std::to_string(position->first) + ", " + std::to_string(position->second) + ")");
    }
  }

  void AddAlbum(int64_t key, const char* name, const char* className) {
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_, "INSERT INTO SqAlbum VALUES (?, ?, ?)", -1, &st, nullptr), 0);
    sqlite3_bind_int64(st, 1, key);
    // A null name leaves parameter 2 unbound, which SQLite stores as NULL.
    if (name) sqlite3_bind_text(st, 2, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, className, -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  }

  // A complete library: preferences, database and open reader.
  void OpenLibrary(iPhotoDBAccess* reader) {
    WritePrefs(libraryFolder_);
    CreateDatabase();
    // A failed ASSERT here returns from this helper only; the calling test body goes on.
    ASSERT_EQ(reader->findAndOpeniPhotoDatabase(), 0);
  }

  std::pair<double, double> PositionOf(iPhotoDBAccess& reader, const std::string& path) {
    // Both outputs start at 99, so a result of 0 shows the reader wrote them rather than leaving
    // them alone.
    double lat = 99, lon = 99;
    Owned p(Str(path));
    reader.findCoordinatesForPhotoAtPath(p, &lat, &lon);
    return {lat, lon};
  }

  TempDir dir_;
  // libraryDir_ is the overridden user Library folder; libraryFolder_ is the photo library that
  // RootDirectory names, and a test may replace it before OpenLibrary.
  std::string libraryDir_;
  std::string libraryFolder_;
  sqlite3* db_ = nullptr;
  std::optional<tavlo::testing::ScopedEnv> libraryDirEnv_;
};

TEST_F(LibraryTest, LocatesTheDatabaseThroughTheHostsPreferences) {
  iPhotoDBAccess reader;
  // No preferences file yet.
  EXPECT_EQ(reader.findCurrentiPhotoDatabase(), nullptr);
  // -1 rather than an SQLite code: nothing was located, so no open was attempted.
  EXPECT_EQ(reader.findAndOpeniPhotoDatabase(), -1);
  EXPECT_EQ(reader.getSqResult(), -1);

  // Trailing slashes are dropped: both the database path and the folder come back without "//".
  WritePrefs(libraryFolder_ + "//");
  Owned found(reader.findCurrentiPhotoDatabase());
  EXPECT_EQ(tavlo::testing::UTF8(found), DatabasePath());
  EXPECT_EQ(tavlo::testing::UTF8(reader.getLibraryFolderPath()), libraryFolder_);

  // A "~" stands for the home folder.
  WritePrefs("~/Pictures/Lib");
  Owned tilde(reader.findCurrentiPhotoDatabase());
  EXPECT_EQ(tavlo::testing::UTF8(tilde), platform::HomeFolder() + "/Pictures/Lib/iPhotoMain.db");

  // No "RootDirectory" key: no database and no folder.
  WritePrefs(std::nullopt);
  EXPECT_EQ(reader.findCurrentiPhotoDatabase(), nullptr);
  // The folder is cleared as well, so it does not keep the value from the last lookup that
  // succeeded.
  EXPECT_EQ(reader.getLibraryFolderPath(), nullptr);
}

TEST_F(LibraryTest, PreferencesThatAreNotADictionaryLocateNothing) {
  iPhotoDBAccess reader;
  // An array property list, bytes that are no property list, and an empty file must all locate
  // nothing.
  for (const char* text : {"<plist version=\"1.0\"><array><string>x</string></array></plist>",
                           "garbage \x01\x02", ""}) {
    ASSERT_TRUE(WriteFile(PrefsPath(), text));
    EXPECT_EQ(reader.findCurrentiPhotoDatabase(), nullptr);
    // Only "not 0" is checked; the failing code is not pinned down for these inputs.
    EXPECT_NE(reader.findAndOpeniPhotoDatabase(), 0);
  }
  // The free function iPhotoDatabaseFound likewise reports nothing found.
  EXPECT_FALSE(iPhotoDatabaseFound());
}

TEST_F(LibraryTest, OpensReadOnlyAndRefusesWhatIsNotADatabase) {
  WritePrefs(libraryFolder_);
  iPhotoDBAccess reader;
  // Located but missing: not created.
  EXPECT_EQ(reader.findAndOpeniPhotoDatabase(), SQLITE_CANTOPEN);
  EXPECT_EQ(reader.getSqResult(), SQLITE_CANTOPEN);
  // The reader's open does not create a missing database file.
  EXPECT_FALSE(std::filesystem::exists(DatabasePath()));
  EXPECT_FALSE(iPhotoDatabaseFound());

  // 4096 bytes of 'x' carry no SQLite header, so the open fails with SQLITE_NOTADB rather than
  // SQLITE_CANTOPEN.
  ASSERT_TRUE(WriteFile(DatabasePath(), std::string(4096, 'x')));
  EXPECT_EQ(reader.findAndOpeniPhotoDatabase(), SQLITE_NOTADB);
  EXPECT_FALSE(iPhotoDatabaseFound());
  // After a failed open the queries give the not-open results: both outputs are overwritten with 0
  // and no albums come back.
  double lat = 1, lon = 1;
  Owned p(Str(libraryFolder_ + "/Originals/a.jpg"));
  reader.findCoordinatesForPhotoAtPath(p, &lat, &lon);
  EXPECT_EQ(lat, 0.0);
  EXPECT_EQ(lon, 0.0);
  EXPECT_TRUE(reader.getAlbumNames().empty());

  // Only once a real database exists does the open succeed and getSqResult return to 0.
  std::filesystem::remove(DatabasePath());
  CreateDatabase();
  EXPECT_TRUE(iPhotoDatabaseFound());
  EXPECT_TRUE(iPhotoDatabaseFound());  // the shared reader can be opened again and again
  EXPECT_EQ(reader.findAndOpeniPhotoDatabase(), 0);
  EXPECT_EQ(reader.getSqResult(), 0);
}

TEST_F(LibraryTest, QueriesBeforeOpeningAndAfterClosingGiveTheNotOpenResults) {
  iPhotoDBAccess reader;
  // The not-open answers: -2 for a photo's file, 0,0 for a position, and no album names.
  auto check = [&] {
    FSRef ref;
    EXPECT_EQ(reader.iPhotoFindFSRefForPhotoKey(1, &ref), -2);
    EXPECT_EQ(PositionOf(reader, libraryFolder_ + "/Originals/a.jpg"), std::make_pair(0.0, 0.0));
    EXPECT_TRUE(reader.getAlbumNames().empty());
  };
  check();
  OpenLibrary(&reader);
  // Data that answers every check, so the second check shows that closing, not an empty library,
  // gives the not-open results.
  AddPhoto(1, 10, "Originals/a.jpg", std::make_pair(1.5, 2.5));
  AddAlbum(1, "Holiday", "Album");
  ASSERT_TRUE(WriteFile(libraryFolder_ + "/Originals/a.jpg", "jpeg"));
  FSRef ref;
  EXPECT_EQ(reader.iPhotoFindFSRefForPhotoKey(1, &ref), 0);
  reader.closeiPhotoDatabase();
  // Closing sets the result back to -1, the value it has before any open.
  EXPECT_EQ(reader.getSqResult(), -1);
  check();
}

TEST_F(LibraryTest, FileOfAPhotoByKey) {
  iPhotoDBAccess reader;
  OpenLibrary(&reader);
  const std::string inside = libraryFolder_ + "/Originals/2008/a.jpg";
  // The outside file's name holds single quotes and a space and lies outside the library, so its
  // stored path is absolute.
  const std::string outside = dir_.Join("elsewhere 'b'.jpg");
  ASSERT_TRUE(WriteFile(inside, "a"));
  ASSERT_TRUE(WriteFile(outside, "b"));
  AddPhoto(1, 10, "Originals/2008/a.jpg");
  AddPhoto(2, 20, outside);
  AddPhoto(3, 30, "Data/thumb.jpg");           // neither "/" nor "O"
  AddPhoto(4, 40, "Originals/gone.jpg");       // no such file
  AddPhoto(5, 50, "Originals/gone.jpg");       // a missing file first, then one that exists
  AddPhoto(5, 51, "Originals/2008/a.jpg");
  AddPhoto(6, 60, "");
  AddPhoto(UINT64_MAX >> 1, 70, outside);      // keys use the full unsigned 64-bit range of SQLite

  // Expected status per key, traced through the rows above: a path starting with "/" is used
  // whole, one starting with "O" is joined to the library folder, another start or an empty path
  // gives -1, a missing file gives fnfErr, and an unknown key gives -1.
  struct Case {
    uint64_t key;
    int32_t status;
    std::string path;
  } cases[] = {
      {1, 0, inside},  {2, 0, outside},           {3, -1, ""}, {4, macerr::fnfErr, ""},
      {5, 0, inside},  {6, -1, ""},               {99, -1, ""}, {UINT64_MAX >> 1, 0, outside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    FSRef ref;
    EXPECT_EQ(reader.iPhotoFindFSRefForPhotoKey(c.key, &ref), c.status);
    // ref.path is checked only on success; on failure its content is not pinned down.
    if (c.status == 0) {
      EXPECT_EQ(ref.path, c.path);
    }
  }
}

TEST_F(LibraryTest, PositionOfAFileUsesThePathRelativeToTheLibrary) {
  iPhotoDBAccess reader;
  OpenLibrary(&reader);
  // A single quote, double quotes and a backslash, so the lookup must quote the path for SQL and
  // keep the backslash literal.
  const std::string quoted = "Originals/2008/Bob's \"best\" \\ photo.jpg";
  AddPhoto(1, 10, "Originals/2008/a.jpg", std::make_pair(48.1, 11.5));
  AddPhoto(2, 20, "/Volumes/Other/b.jpg", std::make_pair(-33.9, -70.6));
  AddPhoto(3, 30, quoted, std::make_pair(51.5, -0.1));
  AddPhoto(4, 40, "Originals/K\xC3\xB6ln.jpg", std::make_pair(50.9, 6.9));
  AddPhoto(5, 50, "Originals/no-position.jpg");
  // Two photo records for one file: the last row wins.
  AddPhoto(6, 60, "Originals/twice.jpg", std::make_pair(1.0, 2.0));
  // Photo 7 is written after photo 6 and has the same file path.
  Exec("INSERT INTO SqFileImage VALUES (61, 7, 61); INSERT INTO SqFileInfo VALUES (61, "
       "'Originals/twice.jpg'); INSERT INTO SqPhotoInfo VALUES (7, 3.0, 4.0)");
  // A sibling folder whose name begins with the library folder's name.
  std::filesystem::create_directories(libraryFolder_ + "2");
  // Photo 8's stored path is "/c.jpg", which the sibling folder's file would match if the library
  // prefix were cut off by its length alone.
  AddPhoto(8, 80, "/c.jpg", std::make_pair(9.0, 9.0));

  // The same folder in capitals, to check that the prefix is matched regardless of case.
  std::string upper = libraryFolder_;
  for (char& ch : upper) ch = char(toupper(static_cast<unsigned char>(ch)));
  using P = std::pair<double, double>;
  struct Case {
    std::string path;
    P position;
  } cases[] = {
      {libraryFolder_ + "/Originals/2008/a.jpg", P(48.1, 11.5)},
      {upper + "/Originals/2008/a.jpg", P(48.1, 11.5)},  // the folder spelt in other capitals
      {"/Volumes/Other/b.jpg", P(-33.9, -70.6)},          // outside: looked up whole, signs kept
      {libraryFolder_ + "/" + quoted, P(51.5, -0.1)},
      {libraryFolder_ + "/Originals/K\xC3\xB6ln.jpg", P(50.9, 6.9)},
      {libraryFolder_ + "/Originals/no-position.jpg", P(0, 0)},
      {libraryFolder_ + "/Originals/not-in-db.jpg", P(0, 0)},
      {libraryFolder_ + "/Originals/twice.jpg", P(3.0, 4.0)},
      {libraryFolder_ + "2/c.jpg", P(0, 0)},  // not inside the library: not cut to "/c.jpg"
      {"Originals/2008/a.jpg", P(48.1, 11.5)},
  };
  // The last case has no library prefix and is looked up as it stands, giving photo 1's position.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PositionOf(reader, c.path), c.position);
  }
}

TEST_F(LibraryTest, APathHoldingNulIsNotLookedUpCutShort) {
  iPhotoDBAccess reader;
  OpenLibrary(&reader);
  AddPhoto(1, 10, "Originals/a.jpg", std::make_pair(48.1, 11.5));
  // The length 3 keeps the NUL, and VSTStringFromUTF8 is given the full size, so the NUL stays
  // inside the path.
  const std::string withNul = libraryFolder_ + "/Originals/a.jpg" + std::string("\0.x", 3);
  Owned p(VSTStringFromUTF8(withNul.data(), VSTIndex(withNul.size())));
  double lat = 99, lon = 99;
  reader.findCoordinatesForPhotoAtPath(p, &lat, &lon);
  // A lookup that stopped at the NUL would have found photo 1 at 48.1, 11.5.
  EXPECT_EQ(std::make_pair(lat, lon), std::make_pair(0.0, 0.0));
  // Without the NUL the same path still finds the photo, so the 0,0 above is due to the NUL alone.
  EXPECT_EQ(PositionOf(reader, libraryFolder_ + "/Originals/a.jpg"), std::make_pair(48.1, 11.5));
  // Nor is a database path holding NUL opened as the file before it.
  iPhotoDBAccess other;
  const std::string db = libraryFolder_ + "/iPhotoMain.db" + std::string("\0x", 2);
  Owned dbPath(VSTStringFromUTF8(db.data(), VSTIndex(db.size())));
  // A fresh reader; a nonzero result means the real database file before the NUL was not opened.
  EXPECT_NE(other.openiPhotoDatabase(dbPath), 0);
}

TEST_F(LibraryTest, LibraryFolderSpeltInAnotherNormalizationFormStillCounts) {
  // libraryFolder_ is replaced before OpenLibrary, so both RootDirectory and the database use this
  // spelling.
  libraryFolder_ = dir_.Join("Biblioth\xC3\xA8que");  // precomposed è
  std::filesystem::create_directories(libraryFolder_);
  iPhotoDBAccess reader;
  OpenLibrary(&reader);
  // The lookup path spells the folder in the other form; the prefix is still recognised and cut at
  // its length in the given path, so the remainder is Originals/a.jpg.
  AddPhoto(1, 10, "Originals/a.jpg", std::make_pair(10.0, 20.0));
  // The same folder with a decomposed è (one code unit longer).
  EXPECT_EQ(PositionOf(reader, dir_.Join("Bibliothe\xCC\x80que/Originals/a.jpg")),
            std::make_pair(10.0, 20.0));
}

TEST_F(LibraryTest, StatementsLongerThanTheirBufferGiveNoPosition) {
  iPhotoDBAccess reader;
  OpenLibrary(&reader);
  // The statement without its path is 183 bytes; 1023 bytes are kept, so a path may have 840.
  const std::string fits = "Originals/" + std::string(840 - 10, 'f');
  // 10 + 831 = 841 bytes, one over 840, so this statement no longer fits and the lookup gives 0,0
  // instead of running a cut statement.
  const std::string cut = "Originals/" + std::string(840 - 10 + 1, 'c');
  // Doubling the quotes is what pushes this one over the limit.
  const std::string quotes = "Originals/" + std::string(840 - 10 - 100, 'q') + std::string(100, '\'');
  AddPhoto(1, 10, fits, std::make_pair(1.0, 1.0));
  AddPhoto(2, 20, cut, std::make_pair(2.0, 2.0));
  // Raw, the quotes path is 10 + 730 + 100 = 840 bytes and would fit; with its 100 quotes doubled
  // it is 940.
  AddPhoto(3, 30, quotes, std::make_pair(3.0, 3.0));
  // Exactly 840 bytes still fits: 183 + 840 = 1023, the number of bytes kept.
  EXPECT_EQ(PositionOf(reader, libraryFolder_ + "/" + fits), std::make_pair(1.0, 1.0));
  EXPECT_EQ(PositionOf(reader, libraryFolder_ + "/" + cut), std::make_pair(0.0, 0.0));
  EXPECT_EQ(PositionOf(reader, libraryFolder_ + "/" + quotes), std::make_pair(0.0, 0.0));
}

TEST_F(LibraryTest, AlbumNamesInRowOrderOrdinaryAlbumsOnly) {
  iPhotoDBAccess reader;
  OpenLibrary(&reader);
  EXPECT_TRUE(reader.getAlbumNames().empty());  // no albums: empty, not an error
  AddAlbum(5, "Zebra", "Album");
  AddAlbum(7, "Smart", "SmartAlbum");
  AddAlbum(8, "K\xC3\xB6ln 'n' \"Bonn\"", "Album");
  AddAlbum(9, nullptr, "Album");
  AddAlbum(10, "bad \xFF utf8", "Album");
  AddAlbum(11, "Apple", "Album");
  AddAlbum(999000, "Library", "Album");
  // Row order, not name order (Zebra before Apple); the SmartAlbum row, the NULL name, the bad
  // UTF-8 name and the row named Library are left out.
  EXPECT_EQ(reader.getAlbumNames(),
            (std::vector<std::u16string>{u"Zebra", u"K\u00F6ln 'n' \"Bonn\"", u"Apple"}));
}

TEST_F(LibraryTest, ADatabaseWithoutTheTablesFindsNothing) {
  WritePrefs(libraryFolder_);
  ASSERT_EQ(sqlite3_open(DatabasePath().c_str(), &db_), SQLITE_OK);
  Exec("CREATE TABLE Other (x INTEGER)");
  iPhotoDBAccess reader;
  // The file is a real SQLite database without the tables, so the open succeeds; the open does not
  // check which tables exist.
  ASSERT_EQ(reader.findAndOpeniPhotoDatabase(), 0);
  FSRef ref;
  // -1, not the not-open -2: the connection is open but the query fails.
  EXPECT_EQ(reader.iPhotoFindFSRefForPhotoKey(1, &ref), -1);
  EXPECT_EQ(PositionOf(reader, libraryFolder_ + "/Originals/a.jpg"), std::make_pair(0.0, 0.0));
  EXPECT_TRUE(reader.getAlbumNames().empty());
}

TEST_F(LibraryTest, ReopeningAndDestroyingAnOpenReaderLeakNothing) {
  auto reader = std::make_unique<iPhotoDBAccess>();
  OpenLibrary(reader.get());
  EXPECT_EQ(reader->findAndOpeniPhotoDatabase(), 0);  // the first connection is closed
  Owned path(Str(DatabasePath()));
  // openiPhotoDatabase also succeeds on a reader that is already open.
  EXPECT_EQ(reader->openiPhotoDatabase(path), 0);
  // A null path fails with SQLITE_CANTOPEN and records it in getSqResult; the next open with a
  // real path succeeds again.
  EXPECT_EQ(reader->openiPhotoDatabase(nullptr), SQLITE_CANTOPEN);
  EXPECT_EQ(reader->getSqResult(), SQLITE_CANTOPEN);
  EXPECT_EQ(reader->openiPhotoDatabase(path), 0);
  reader.reset();  // still open: closed by the destructor (the leak checker would see it otherwise)
}

}  // namespace
