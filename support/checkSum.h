// checkSum: MD5 digests (RFC 1321) of strings and byte buffers, their 32-digit lower-case text form,
// and comparison. The service's authentication token is an MD5 text of an MD5 text, so the text form is
// part of the protocol. Returned strings are new handles owned by the caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files/fileManager.h"
#include "support/stringEngine.h"

// The 16 digest bytes, handled as four 32-bit words in memory order.
struct Checksum {
  uint32_t word[4] = {0, 0, 0, 0};
};

// Digest of the string's UTF-8 bytes (null or empty: zero bytes). Null when out of memory or when the
// crypto library refuses MD5 (a FIPS-only configuration): never a made-up digest.
VSTString csMakeMD5OfString(VSTString text);
// Digest of the bytes; null in the same cases as csMakeMD5OfString.
VSTString csMakeMD5OfData(const void* bytes, size_t count);
// 32 lower-case hex digits, digest bytes in order.
VSTString csMakeStringFromChecksum(const Checksum& sum);
bool csIsSameChecksum(const Checksum& a, const Checksum& b);
// Self-test: writes the text form of a fixed value to the system log (syslog).
void csTester();
// The digest itself (all zero when MD5 is refused; csComputeChecksumOfData tells).
Checksum csMakeChecksumOfData(const void* bytes, size_t count);
// The digest into *sum; false (and *sum zero) when the crypto library refuses MD5 or runs out of memory.
bool csComputeChecksumOfData(const void* bytes, size_t count, Checksum* sum);

// ---- File checksums ----
// The MD5 digest of a file's whole data fork, read through read-only mappings of at most 64 MiB
// (kCsWindowSize) at a time. The size is taken once at the start; the callback, when given, is called
// with its argument after every window except the last (a file of 150 MiB calls it twice, one of at
// most 64 MiB never). On any failure *sum is left unfinished (unspecified).
// Thread safety: any thread; a SIGBUS guard is installed for the process on first use (see
// guardedMapping.h).

constexpr uint64_t kCsWindowSize = 64ull << 20;  // bytes mapped at a time (a multiple of the page size)

// Statuses of csGetCheckSum besides 0 and the file system's codes (the reference's path cannot be
// made, passed through unchanged; paramErr -50 for a null sum):
constexpr OSStatus kCsOpenFailed = -1;         // the file cannot be opened for reading
constexpr OSStatus kCsMapFailed = -2;          // a window cannot be mapped (logged with errno)
constexpr OSStatus kCsDigestUnavailable = -3;  // the crypto library gives no MD5 (FIPS mode)
constexpr OSStatus kCsFileShrank = macerr::eofErr;  // -39: the file ended before its size was read

using CSProgressProc = void (*)(void* argument);

OSStatus csGetCheckSum(FSRef file, Checksum* sum, CSProgressProc progress, void* argument);
