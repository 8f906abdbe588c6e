// Alias records ('alis' resources) of the Alias Manager, version 2: the fixed part (user type, record
// size, version, kind, volume name, volume creation date, volume signature, drive type, parent
// directory ID, file name, file number, file creation date, type, creator, levels from and to,
// volume attributes, file-system ID) followed by tagged extra fields (each a 16-bit tag, a 16-bit
// length and the data padded to even length, ending with tag -1). The extra fields read are the
// POSIX path (tag 18), the path relative to the volume (tag 19), the folder name (tag 0) and the
// Unicode file and volume names (tags 14 and 15); other tags are kept as they are.
// As Mac OS writes them, tag 18 is the target's path from the root of its volume (the whole path for
// the start-up volume) and tag 19 the volume's mount point ("/Volumes/Disk"); so when tag 18 does
// not name an existing item, the mount point joined with it is the next candidate.
//
// Parsing distrusts its input: the record size and every field length are checked against the bytes
// with 64-bit arithmetic; lengths that lie give paramErr, never a read out of bounds.
// Thread safety: no state; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/macErrors.h"

namespace platform {

struct AliasExtraField {
  int16_t tag = 0;
  std::vector<uint8_t> bytes;  // without the padding byte
  bool operator==(const AliasExtraField&) const = default;
};

struct AliasRecordInfo {
  uint16_t version = 2;
  uint16_t kind = 0;               // 0 file, 1 folder
  std::string volumeName;          // Mac OS Roman, at most 27 bytes in the fixed part
  uint32_t volumeCreationDate = 0; // seconds since 1904
  uint32_t parentDirID = 0;
  std::string fileName;            // Mac OS Roman, at most 63 bytes in the fixed part
  uint32_t fileNumber = 0;
  uint32_t fileCreationDate = 0;
  uint32_t fileType = 0;
  uint32_t fileCreator = 0;
  std::string folderName;          // extra field 0, when present
  std::string posixPath;           // extra field 18 (UTF-8), when present
  std::string volumeRelativePath;  // extra field 19 (UTF-8), when present; see the note above

  // The rest of the fixed part, kept so that a record read and written again is the same.
  uint32_t userType = 0;           // application's own four characters, usually 0
  uint16_t volumeSignature = 0x482B;  // 'H+'
  int16_t driveType = 0;           // 0 fixed disk, 1 network, 5 ejectable ...
  int16_t levelsFrom = -1;         // folder levels from the alias file to the common folder; -1 none
  int16_t levelsTo = -1;
  uint32_t volumeAttributes = 0;
  uint16_t fileSystemID = 0;
  std::u16string unicodeFileName;    // extra field 14, when present (at most 255 code units)
  std::u16string unicodeVolumeName;  // extra field 15, when present (at most 255 code units)
  std::vector<AliasExtraField> otherExtras;  // other tags, in record order

  bool operator==(const AliasRecordInfo&) const = default;
};

constexpr size_t kAliasFixedSize = 150;  // the fixed part; extra fields follow

// Parses an alias record. 0 on success; paramErr when the record is shorter than its fixed part,
// its size field or a field length lies (a name longer than its fixed field, an extra field past
// the record's end, a Unicode name longer than its field or than 255 code units), its version is
// not 2, or a POSIX path holds a NUL byte (it would name another item as a C string). Trailing NUL
// bytes of the POSIX paths are dropped. Bytes after the record's own size are ignored.
OSErr ParseAliasRecord(const uint8_t* bytes, size_t size, AliasRecordInfo* out);

// The bytes of a version 2 alias record holding the fields (names longer than their fixed fields are
// refused with bdNamErr, never cut). Empty text fields are left out; paramErr when the record would
// exceed the 16-bit record size, an extra field 65535 bytes, or a path holds a NUL byte.
OSErr MakeAliasRecord(const AliasRecordInfo& info, std::vector<uint8_t>* bytes);

}  // namespace platform
