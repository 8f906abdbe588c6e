/*
 * Reads and writes version 2 alias records: a 150-byte fixed part at set offsets, then tagged
 * extra fields. ParseAliasRecord checks every length against the record's own size before touching
 * bytes, routes known tags to named members and keeps the rest in otherExtras in order.
 * MakeAliasRecord is its inverse: it fills the fixed part, appends the non-empty extra fields and
 * the end tag, and only then stores the total size at offset 4. A record parsed and written again
 * gives equal fields.
 */
#include "platform/files/aliasRecord.h"

#include "platform/files/bigEndian.h"

namespace platform {

namespace {

constexpr int16_t kTagFolderName = 0;
constexpr int16_t kTagUnicodeFileName = 14;
constexpr int16_t kTagUnicodeVolumeName = 15;
constexpr int16_t kTagPosixPath = 18;
constexpr int16_t kTagVolumePath = 19;
constexpr int16_t kTagEnd = -1;
constexpr size_t kVolumeNameMax = 27;
constexpr size_t kFileNameMax = 63;
constexpr size_t kUnicodeNameMax = 255;

// Tags the parser gives a meaning to; an extra with one of them would be read back into a named
// member or end the record early.
bool IsKnownTag(int16_t tag) {
  return tag == kTagFolderName || tag == kTagUnicodeFileName || tag == kTagUnicodeVolumeName ||
         tag == kTagPosixPath || tag == kTagVolumePath || tag == kTagEnd;
}

// A Unicode name field: 16-bit count of code units, then the UTF-16BE code units.
OSErr ReadUnicodeName(const uint8_t* p, uint64_t length, std::u16string* out) {
  // Example: count 3 needs 2 + 2×3 = 8 bytes; a shorter field is refused, not read past.
  if (length < 2) return macerr::paramErr;
  uint64_t count = be::Get16(p);
  if (count > kUnicodeNameMax || 2 + 2 * count > length) return macerr::paramErr;
  out->clear();
  for (uint64_t i = 0; i < count; ++i) out->push_back(char16_t(be::Get16(p + 2 + 2 * i)));
  return macerr::noErr;
}

// Trailing NULs are dropped first, so "/a/b\0\0" (length 6) becomes "/a/b"; a NUL left inside the
// path then gives paramErr.
OSErr ReadPath(const uint8_t* p, uint64_t length, std::string* out) {
  while (length > 0 && p[length - 1] == 0) --length;
  out->assign(reinterpret_cast<const char*>(p), size_t(length));
  return out->find('\0') == std::string::npos ? macerr::noErr : macerr::paramErr;
}

void PutPascal(uint8_t* field, const std::string& text) {
  field[0] = uint8_t(text.size());
  for (size_t i = 0; i < text.size(); ++i) field[1 + i] = uint8_t(text[i]);
}

// Writes tag, length and data, then one zero byte after odd-length data so the next field starts
// on an even offset; fields over 65535 bytes cannot be described by the 16-bit length.
bool AppendField(std::vector<uint8_t>* out, int16_t tag, const std::vector<uint8_t>& bytes) {
  if (bytes.size() > 0xFFFF) return false;
  be::Append16(out, uint16_t(tag));
  be::Append16(out, uint16_t(bytes.size()));
  out->insert(out->end(), bytes.begin(), bytes.end());
  if (bytes.size() & 1) out->push_back(0);
  return true;
}

std::vector<uint8_t> UnicodeNameBytes(const std::u16string& name) {
  std::vector<uint8_t> bytes;
  be::Append16(&bytes, uint16_t(name.size()));
  for (char16_t c : name) be::Append16(&bytes, uint16_t(c));
  return bytes;
}

}  // namespace

OSErr ParseAliasRecord(const uint8_t* bytes, size_t size, AliasRecordInfo* out) {
  if (!out) return macerr::paramErr;
  *out = AliasRecordInfo();
  if (!bytes || size < kAliasFixedSize) return macerr::paramErr;
  // Only bytes up to this size are parsed; a larger buffer's tail is ignored.
  const uint64_t end = be::Get16(bytes + 4);  // the record's own size
  if (end < kAliasFixedSize || end > size) return macerr::paramErr;

  AliasRecordInfo info;
  info.userType = be::Get32(bytes);
  info.version = be::Get16(bytes + 6);
  if (info.version != 2) return macerr::paramErr;
  info.kind = be::Get16(bytes + 8);
  // The length byte must fit the 27-byte field at offset 11, so the name never reads into the next
  // field.
  if (bytes[10] > kVolumeNameMax) return macerr::paramErr;
  info.volumeName.assign(reinterpret_cast<const char*>(bytes + 11), bytes[10]);
  info.volumeCreationDate = be::Get32(bytes + 38);
  info.volumeSignature = be::Get16(bytes + 42);
  info.driveType = int16_t(be::Get16(bytes + 44));
  info.parentDirID = be::Get32(bytes + 46);
  // Same rule for the file name: at most 63 bytes from offset 51.
  if (bytes[50] > kFileNameMax) return macerr::paramErr;
  info.fileName.assign(reinterpret_cast<const char*>(bytes + 51), bytes[50]);
  info.fileNumber = be::Get32(bytes + 114);
  info.fileCreationDate = be::Get32(bytes + 118);
  info.fileType = be::Get32(bytes + 122);
  info.fileCreator = be::Get32(bytes + 126);
  info.levelsFrom = int16_t(be::Get16(bytes + 130));
  info.levelsTo = int16_t(be::Get16(bytes + 132));
  info.volumeAttributes = be::Get32(bytes + 134);
  info.fileSystemID = be::Get16(bytes + 138);

  uint64_t pos = kAliasFixedSize;
  while (pos < end) {
    // Each field needs 4 bytes for tag and length before its data.
    if (end - pos < 4) return macerr::paramErr;
    const int16_t tag = int16_t(be::Get16(bytes + pos));
    const uint64_t length = be::Get16(bytes + pos + 2);
    // The end tag is checked before its length, so that length is never validated.
    if (tag == kTagEnd) break;
    // end − pos ≥ 4 here, so this subtraction cannot wrap.
    if (length > end - pos - 4) return macerr::paramErr;
    const uint8_t* field = bytes + pos + 4;
    OSErr err = macerr::noErr;
    switch (tag) {
      case kTagFolderName:
        info.folderName.assign(reinterpret_cast<const char*>(field), size_t(length));
        break;
      case kTagUnicodeFileName: err = ReadUnicodeName(field, length, &info.unicodeFileName); break;
      case kTagUnicodeVolumeName: err = ReadUnicodeName(field, length, &info.unicodeVolumeName); break;
      case kTagPosixPath: err = ReadPath(field, length, &info.posixPath); break;
      case kTagVolumePath: err = ReadPath(field, length, &info.volumeRelativePath); break;
      default:
        info.otherExtras.push_back(AliasExtraField{tag, std::vector<uint8_t>(field, field + length)});
    }
    if (err != macerr::noErr) return err;
    // Example: length 5 advances 4 + 5 + 1 = 10. A final odd field without padding pushes pos one
    // past end, which ends the loop.
    pos += 4 + length + (length & 1);  // a last odd field may lack its padding byte
  }
  *out = std::move(info);
  return macerr::noErr;
}

OSErr MakeAliasRecord(const AliasRecordInfo& info, std::vector<uint8_t>* bytes) {
  if (!bytes) return macerr::paramErr;
  bytes->clear();
  if (info.version != 2) return macerr::paramErr;
  // Oversized names are refused, not cut, so what is written always reads back unchanged.
  if (info.volumeName.size() > kVolumeNameMax || info.fileName.size() > kFileNameMax ||
      info.unicodeFileName.size() > kUnicodeNameMax ||
      info.unicodeVolumeName.size() > kUnicodeNameMax) {
    return macerr::bdNamErr;
  }
  if (info.posixPath.find('\0') != std::string::npos ||
      info.volumeRelativePath.find('\0') != std::string::npos) {
    return macerr::paramErr;
  }
  for (const AliasExtraField& extra : info.otherExtras) {
    if (IsKnownTag(extra.tag)) return macerr::paramErr;  // it would shadow or end the fields
  }

  // Zero-filled, so the gaps between fixed fields and unused name bytes are 0.
  std::vector<uint8_t> out(kAliasFixedSize, 0);
  uint8_t* p = out.data();
  be::Put32(p, info.userType);
  // The version is written as the constant 2, already required above.
  be::Put16(p + 6, 2);
  be::Put16(p + 8, info.kind);
  PutPascal(p + 10, info.volumeName);
  be::Put32(p + 38, info.volumeCreationDate);
  be::Put16(p + 42, info.volumeSignature);
  be::Put16(p + 44, uint16_t(info.driveType));
  be::Put32(p + 46, info.parentDirID);
  PutPascal(p + 50, info.fileName);
  be::Put32(p + 114, info.fileNumber);
  be::Put32(p + 118, info.fileCreationDate);
  be::Put32(p + 122, info.fileType);
  be::Put32(p + 126, info.fileCreator);
  be::Put16(p + 130, uint16_t(info.levelsFrom));
  be::Put16(p + 132, uint16_t(info.levelsTo));
  be::Put32(p + 134, info.volumeAttributes);
  be::Put16(p + 138, info.fileSystemID);

  auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  bool ok = true;
  if (!info.folderName.empty()) ok &= AppendField(&out, kTagFolderName, text(info.folderName));
  if (!info.unicodeFileName.empty()) {
    ok &= AppendField(&out, kTagUnicodeFileName, UnicodeNameBytes(info.unicodeFileName));
  }
  if (!info.unicodeVolumeName.empty()) {
    ok &= AppendField(&out, kTagUnicodeVolumeName, UnicodeNameBytes(info.unicodeVolumeName));
  }
  if (!info.posixPath.empty()) ok &= AppendField(&out, kTagPosixPath, text(info.posixPath));
  if (!info.volumeRelativePath.empty()) {
    ok &= AppendField(&out, kTagVolumePath, text(info.volumeRelativePath));
  }
  // Extras go last, after the known fields, in their stored order.
  for (const AliasExtraField& extra : info.otherExtras) ok &= AppendField(&out, extra.tag, extra.bytes);
  // End tag with length 0.
  be::Append16(&out, uint16_t(kTagEnd));
  be::Append16(&out, 0);
  // ok is false if any field exceeded 65535 bytes; the whole record must also fit the 16-bit size
  // field.
  if (!ok || out.size() > 0xFFFF) return macerr::paramErr;
  // The size is written last because it depends on every appended field.
  be::Put16(out.data() + 4, uint16_t(out.size()));
  *bytes = std::move(out);
  return macerr::noErr;
}

}  // namespace platform
