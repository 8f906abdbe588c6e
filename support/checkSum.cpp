/*
 * Computes MD5 digests with OpenSSL's one-shot EVP call and renders them as 32 hex digits. Strings
 * are first turned into UTF-8 bytes and digested, then formatted: csMakeMD5OfString feeds
 * csMakeMD5OfData, which uses csComputeChecksumOfData and csMakeStringFromChecksum. Any failure
 * becomes null rather than a digest.
 */
#include "support/checkSum.h"

#include <openssl/evp.h>
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Reads the word's four bytes as stored and rebuilds them most significant first, so %.8x prints
// them in digest order whatever the host byte order.
uint32_t ToBigEndianValue(uint32_t word) {
  uint8_t b[4];
  memcpy(b, &word, 4);  // memory order: digest bytes as they are stored
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

}  // namespace

bool csComputeChecksumOfData(const void* bytes, size_t count, Checksum* sum) {
  *sum = Checksum();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A null pointer is replaced by this byte with a count of 0, so null input hashes as the empty
  // message.
  static const unsigned char kNothing = 0;
  if (EVP_Digest(bytes ? bytes : &kNothing, bytes ? count : 0, digest, &length, EVP_md5(), nullptr) !=
          1 ||
      length != sizeof sum->word)
    return false;  // MD5 refused (a FIPS-only configuration, say) or no memory
  memcpy(sum->word, digest, sizeof sum->word);
  return true;
}

Checksum csMakeChecksumOfData(const void* bytes, size_t count) {
  Checksum sum;
  csComputeChecksumOfData(bytes, count, &sum);
  return sum;
}

VSTString csMakeMD5OfData(const void* bytes, size_t count) {
  Checksum sum;
  if (!csComputeChecksumOfData(bytes, count, &sum)) return nullptr;
  return csMakeStringFromChecksum(sum);
}

VSTString csMakeMD5OfString(VSTString text) {
  const VSTIndex size = VSTStringGetUTF8Size(text);
  // Only the count actually copied is hashed, so a shorter copy never includes the zero padding.
  char* buffer = new (std::nothrow) char[size_t(size) + 1]();  // zero-filled
  if (!buffer) return nullptr;
  VSTIndex copied = 0;
  VSTStringCopyToUTF8(text, buffer, &copied);
  VSTString result = csMakeMD5OfData(buffer, size_t(copied));
  delete[] buffer;
  return result;
}

VSTString csMakeStringFromChecksum(const Checksum& sum) {
  char text[33];
  snprintf(text, sizeof text, "%.8x%.8x%.8x%.8x", ToBigEndianValue(sum.word[0]),
           ToBigEndianValue(sum.word[1]), ToBigEndianValue(sum.word[2]),
           ToBigEndianValue(sum.word[3]));
  // Exactly 32 characters: four words of eight digits each.
  return VSTStringFromCString(text, 32);
}

bool csIsSameChecksum(const Checksum& a, const Checksum& b) {
  return a.word[0] == b.word[0] && a.word[1] == b.word[1] && a.word[2] == b.word[2] &&
         a.word[3] == b.word[3];
}

void csTester() {
  Checksum sum;
  const uint8_t fixed[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                             0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
  memcpy(sum.word, fixed, sizeof fixed);
  VSTString text = csMakeStringFromChecksum(sum);
  char bytes[33] = {};
  VSTIndex count = 0;
  VSTStringCopyToUTF8(text, bytes, &count);
  syslog(LOG_DEBUG, "csTester: %s", bytes);
  VSTStringRelease(&text);
}
