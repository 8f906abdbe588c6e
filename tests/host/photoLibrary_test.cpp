/*
 * Exercises PhotoLibrary against a real SQLite file. Photos it stores must be found by the
 * plug-in's own SQL over the Sq tables, and albums and comments must survive reopening. A damaged
 * database and a file that is not SQLite must both be refused. Two cases fork a second process:
 * one process holds a write transaction open while this one appends to the same comment, and the
 * other is killed in the middle of appending. QueryOne and DamageALeafPage read and change the
 * database file directly, outside PhotoLibrary, so the checks see what is actually on disk.
 */
#include "host/photoLibrary.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "iphoto/iPhotoDBAccess.h"
#include "tests/testing/testing.h"

using tavlo::testing::Owned;
using tavlo::testing::Str;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

namespace {

// The plug-in's own statements must find what the host stores.
std::string QueryOne(const std::string& dbPath, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  std::string out = "<none>";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    out.clear();
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const unsigned char* t = sqlite3_column_text(stmt, i);
      out += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "null");
    }
  }
  // SQLite accepts null in finalize and close, so both calls run on every path.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

TEST(PhotoLibrary, StoresPhotosSoThePlugInsStatementsFindThem) {
  TempDir dir;
  std::string error;
  auto library = host::PhotoLibrary::Open(dir.Join("Lib"), true, &error);
  ASSERT_TRUE(library) << error;
  host::NewPhoto inside;
  // One photo lies inside the library folder and has a quote in its name; the other has an
  // absolute path elsewhere.
  inside.file = library->folder() + "/Originals/it's.jpg";
  inside.title = "Caf\xC3\xA9 & Bar";
  inside.keywords = {"a", "b c"};
  inside.latitude = -33.5;
  inside.longitude = 151.25;
  host::NewPhoto outside;
  outside.file = "/elsewhere/x.jpg";
  const int64_t a = library->AddPhoto(inside, &error);
  const int64_t b = library->AddPhoto(outside, &error);
  ASSERT_GT(a, 0) << error;
  ASSERT_GT(b, a) << error;

  const std::string db = library->databasePath();
  // A file inside the library is stored relative to the library folder, while a file outside it
  // keeps its absolute path.
  EXPECT_EQ(QueryOne(db, "SELECT relativePath FROM SqFileInfo WHERE primaryKey IN (SELECT sqFileInfo "
                         "FROM SqFileImage WHERE photoKey = " + std::to_string(a) + ")"),
            "Originals/it's.jpg");
  // The quote in the stored name is doubled inside the SQL string literal.
  EXPECT_EQ(QueryOne(db, "select gpsLatitude,gpsLongitude from SqPhotoInfo where primaryKey IN (SELECT "
                         "photoKey from SqFileImage where primaryKey IN (SELECT primaryKey FROM "
                         "SqFileInfo WHERE relativePath = 'Originals/it''s.jpg'))"),
            "-33.5|151.25");
  EXPECT_EQ(QueryOne(db, "SELECT relativePath FROM SqFileInfo WHERE primaryKey IN (SELECT sqFileInfo "
                         "FROM SqFileImage WHERE photoKey = " + std::to_string(b) + ")"),
            "/elsewhere/x.jpg");

  auto photo = library->Photo(a);
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->imagePath, library->folder() + "/Originals/it's.jpg");
  EXPECT_EQ(photo->keywords, (std::vector<std::string>{"a", "b c"}));
  EXPECT_EQ(photo->title, "Caf\xC3\xA9 & Bar");
  // Both full paths map back to their keys, and an unknown path gives no key.
  EXPECT_EQ(library->PhotoKeyForImagePath(photo->imagePath), a);
  EXPECT_EQ(library->PhotoKeyForImagePath("/elsewhere/x.jpg"), b);
  EXPECT_FALSE(library->PhotoKeyForImagePath("/nowhere.jpg"));
  EXPECT_FALSE(library->Photo(b)->latitude);

  // A position recorded later, in the library only, keeps its fraction.
  ASSERT_TRUE(library->SetPosition(b, -33.856784, 151.215297, &error)) << error;
  EXPECT_DOUBLE_EQ(*library->Photo(b)->latitude, -33.856784);
  EXPECT_DOUBLE_EQ(*library->Photo(b)->longitude, 151.215297);
  EXPECT_FALSE(library->SetPosition(b + 100, 1, 2, &error));
}

TEST(PhotoLibrary, AlbumsCommentsAndReopening) {
  TempDir dir;
  std::string error;
  int64_t photo = 0, album = 0;
  {
    // true lets Open create the library. The reopen below passes false, so the library must
    // already exist on disk.
    auto library = host::PhotoLibrary::Open(dir.path(), true, &error);
    ASSERT_TRUE(library) << error;
    host::NewPhoto p;
    p.file = dir.Join("Originals/p.jpg");
    photo = library->AddPhoto(p, &error);
    album = library->AddAlbum("Ferien", &error);
    // Adding an album name that already exists returns the existing key instead of making a second
    // album.
    EXPECT_EQ(library->AddAlbum("Ferien", &error), album);
    ASSERT_TRUE(library->AddPhotoToAlbum(album, photo, &error));
    ASSERT_TRUE(library->SetComment(photo, "old\r\rhttp://x/1", &error));
    EXPECT_FALSE(library->SetComment(photo + 100, "x", &error));
  }
  auto reopened = host::PhotoLibrary::Open(dir.path(), false, &error);
  ASSERT_TRUE(reopened) << error;
  EXPECT_EQ(reopened->Photo(photo)->comment, "old\r\rhttp://x/1");
  auto albums = reopened->Albums();
  ASSERT_EQ(albums.size(), 1u);
  EXPECT_EQ(albums[0].name, "Ferien");
  EXPECT_EQ(albums[0].photoKeys, std::vector<int64_t>{photo});
  // The plug-in's query finds the album row under className 'Album' with a key below 999000.
  EXPECT_EQ(QueryOne(reopened->databasePath(),
                     "SELECT name FROM SqAlbum where className = 'Album' AND primaryKey < 999000"),
            "Ferien");
}

// Makes two cells of the first table leaf page with two or more cells share their bytes, as a
// damaged b-tree page would: counting rows still works, reading them gives garbage.
bool DamageALeafPage(const std::string& dbPath) {
  // Reads the whole file and takes the page size from header bytes 16 and 17, big-endian, where 1
  // stands for 65536 as the SQLite file format defines. It starts at the second page, because the
  // first page carries the 100-byte file header before its page header. On the first table leaf
  // page (type 0x0D) with at least two cells, it copies cell pointer 0 over cell pointer 1 and
  // writes back only those two bytes.
  std::fstream file(dbPath, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() < 100) return false;
  size_t pageSize = (uint8_t(bytes[16]) << 8) | uint8_t(bytes[17]);
  if (pageSize == 1) pageSize = 65536;
  // The loop stops before a partial page at the end of the file.
  for (size_t page = 1; (page + 1) * pageSize <= bytes.size(); ++page) {
    const size_t at = page * pageSize;
    const unsigned cells = (uint8_t(bytes[at + 3]) << 8) | uint8_t(bytes[at + 4]);
    if (uint8_t(bytes[at]) != 0x0D || cells < 2) continue;
    bytes[at + 10] = bytes[at + 8];  // cell pointer 1 := cell pointer 0
    bytes[at + 11] = bytes[at + 9];
    file.seekp(std::streamoff(at + 10));
    file.write(&bytes[at + 10], 2);
    return bool(file);
  }
  return false;
}

TEST(PhotoLibrary, ADatabaseWithDamagedPagesIsRefusedAndSaysSo) {
  TempDir dir;
  std::string error;
  {
    auto library = host::PhotoLibrary::Open(dir.path(), true, &error);
    ASSERT_TRUE(library) << error;
    // 200 rows with titles padded by 40 characters spread the table over several pages, giving a
    // leaf page with at least two cells to damage.
    for (int i = 0; i < 200; ++i) {
      host::NewPhoto photo;
      photo.file = "Originals/photo" + std::to_string(i) + ".jpg";
      photo.title = "Photo number " + std::to_string(i) + std::string(40, 'x');
      ASSERT_NE(library->AddPhoto(photo, &error), 0) << error;
    }
  }
  ASSERT_TRUE(DamageALeafPage(dir.Join("iPhotoMain.db")));
  // The damaged file must be refused, and the error must name the file and say it is damaged.
  EXPECT_FALSE(host::PhotoLibrary::Open(dir.path(), false, &error));
  EXPECT_NE(error.find("is damaged"), std::string::npos) << error;
  EXPECT_NE(error.find("iPhotoMain.db"), std::string::npos) << error;
  // The plug-in's reader of the same file counts it as not openable: no garbage positions.
  Owned path(Str(dir.Join("iPhotoMain.db")));
  iPhotoDBAccess reader;
  // A nonzero result means the reader could not open the file.
  EXPECT_NE(reader.openiPhotoDatabase(path), 0);
}

// Two processes append to the same photo's comment at once: a second process is in the middle of its
// own append (its write transaction open) when this one appends. Both addresses must survive; a
// read-then-write append would read the comment before the other commits and write over it.
TEST(PhotoLibrary, TwoProcessesAppendingToOneCommentKeepBothAddresses) {
  TempDir dir;
  std::string error;
  auto library = host::PhotoLibrary::Open(dir.path(), true, &error);
  ASSERT_TRUE(library) << error;
  host::NewPhoto p;
  p.file = dir.Join("Originals/p.jpg");
  p.comment = "start";
  const int64_t photo = library->AddPhoto(p, &error);
  ASSERT_NE(photo, 0) << error;

  // The child writes one byte into this pipe once its transaction is open, so the parent's append
  // starts only after that.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(library->databasePath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
              SQLITE_OK;
    // BEGIN IMMEDIATE takes the write lock at once. The UPDATE appends inside SQL, reading the
    // comment within its own transaction.
    const std::string append = "BEGIN IMMEDIATE; UPDATE HostPhoto SET comment = comment || "
                               "char(13, 13) || 'http://other/1' WHERE photoKey = " +
                               std::to_string(photo) + ";";
    ok = ok && sqlite3_exec(db, append.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = ok && write(ready[1], "r", 1) == 1;
    // The lock is held for about 300 ms before COMMIT.
    usleep(300 * 1000);  // the parent's append starts meanwhile and must wait for this one
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    _exit(ok ? 0 : 1);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);  // the other process's transaction is open now
  close(ready[0]);
  // This append has to wait for the child's commit and then add to the committed text. That is why
  // the expected order is the child's address first and then this one.
  EXPECT_TRUE(library->AppendToComment(photo, "\r\rhttp://this/1", &error)) << error;
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(library->Photo(photo)->comment, "start\r\rhttp://other/1\r\rhttp://this/1");
  // Appending to an unknown key fails.
  EXPECT_FALSE(library->AppendToComment(photo + 100, "x", &error));
}

TEST(PhotoLibrary, RefusesWhatIsNotALibrary) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(host::PhotoLibrary::Open(dir.Join("missing"), false, &error));
  EXPECT_NE(error.find("no photo library"), std::string::npos);
  ASSERT_TRUE(WriteFile(dir.Join("iPhotoMain.db"), "this is not sqlite at all, not even close......"));
  EXPECT_FALSE(host::PhotoLibrary::Open(dir.path(), false, &error));
  EXPECT_EQ(tavlo::testing::ReadFile(dir.Join("iPhotoMain.db")),
            "this is not sqlite at all, not even close......");
}

}  // namespace

namespace {

TEST(PhotoLibrary, CommentsWrittenBackSurviveTheWriterBeingKilled) {
  TempDir dir;
  std::string error;
  std::string databasePath;
  int64_t photo = 0;
  {
    auto library = host::PhotoLibrary::Open(dir.path(), true, &error);
    ASSERT_TRUE(library) << error;
    host::NewPhoto p;
    p.file = dir.Join("Originals/p.jpg");
    photo = library->AddPhoto(p, &error);
    ASSERT_NE(photo, 0) << error;
    databasePath = library->databasePath();
  }
  // After each AppendToComment returns, the child sends that append's number through this pipe.
  int acks[2];
  ASSERT_EQ(pipe(acks), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // An export writing one address per photo, telling the parent after each write-back returned.
    close(acks[0]);
    std::string childError;
    auto library = host::PhotoLibrary::Open(dir.path(), false, &childError);
    // The loop can make up to 99999 appends. A failure, or reaching the end, exits with status 1,
    // so the child is not reported as signalled and the assertion below fails.
    for (uint32_t n = 1; library && n < 100000; ++n) {
      if (!library->AppendToComment(photo, "\r\rhttp://t/" + std::to_string(n), &childError)) _exit(1);
      if (write(acks[1], &n, sizeof n) != ssize_t(sizeof n)) _exit(1);
    }
    _exit(1);
  }
  close(acks[1]);
  uint32_t acknowledged = 0;
  // The parent reads until it has seen number 40 or the pipe ends. If the pipe ends early, the
  // later check against 40 fails.
  while (acknowledged < 40 && read(acks[0], &acknowledged, sizeof acknowledged) == ssize_t(sizeof acknowledged)) {
  }
  kill(child, SIGKILL);  // somewhere in the middle of a write-back
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own";
  // Whatever the child wrote after the last number read here may be there too; nothing before it may
  // be missing.
  uint32_t more = 0;
  while (read(acks[0], &more, sizeof more) == ssize_t(sizeof more)) acknowledged = more;
  close(acks[0]);
  ASSERT_GE(acknowledged, 40u);

  // Reopening after the kill must succeed. The comment must begin with every acknowledged address
  // in order, and anything written after those may follow.
  auto reopened = host::PhotoLibrary::Open(dir.path(), false, &error);
  ASSERT_TRUE(reopened) << error;
  const std::string comment = reopened->Photo(photo)->comment;
  std::string expected;
  for (uint32_t n = 1; n <= acknowledged; ++n) expected += "\r\rhttp://t/" + std::to_string(n);
  EXPECT_EQ(comment.substr(0, expected.size()), expected);
  // The library is kept in write-ahead-log mode (independent reader: the journal mode in the file).
  sqlite3* db = nullptr;
  // A separate read-only connection reads the journal mode kept in the file, which must be "wal".
  ASSERT_EQ(sqlite3_open_v2(databasePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* mode = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &mode, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(mode), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "wal");
  sqlite3_finalize(mode);
  sqlite3_close(db);
}

}  // namespace
