// checkSum: MD5 digests (RFC 1321) of strings and byte buffers, their 32-digit lower-case text form,
// and comparison. The service's authentication token is an MD5 text of an MD5 text, so the text form is
// part of the protocol. Returned strings are new handles owned by the caller.
#pragma once

#include <cstddef>
#include <cstdint>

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
