// Alias records ('alis' resources) of the Alias Manager, version 2: the fixed part (user type, record
// size, version, kind, volume name, volume creation date, volume signature, drive type, parent
// directory ID, file name, file number, file creation date, type, creator, levels from and to,
// volume attributes, file-system ID) followed by tagged extra fields (each a 16-bit tag, a 16-bit
// length and the data padded to even length, ending with tag -1). The extra fields read are the
// POSIX path (tag 18), the path relative to the volume (tag 19), the folder name (tag 0) and the
// Unicode file and volume names (tags 14 and 15).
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
  std::string volumeRelativePath;  // extra field 19 (UTF-8), when present
};

// Parses an alias record. 0 on success; paramErr when the record is shorter than its fixed part,
// its size field or a field length lies, or its version is not 2.
OSErr ParseAliasRecord(const uint8_t* bytes, size_t size, AliasRecordInfo* out);

// The bytes of a version 2 alias record holding the fields (names longer than their fixed fields are
// refused with bdNamErr, never cut).
OSErr MakeAliasRecord(const AliasRecordInfo& info, std::vector<uint8_t>* bytes);

}  // namespace platform
