// md5Digest: an incremental MD5 digest (RFC 1321) over OpenSSL's EVP interface, for data that arrives
// in pieces (a file read window by window). The one-shot digests of strings and buffers are in
// checkSum.h.
//
// Contract: construct, Update any number of times, Finish once. ok() is false when the crypto library
// cannot give an MD5 context (out of memory, or MD5 refused by its configuration, as in FIPS mode);
// Update and Finish then do nothing and return false. Not copyable; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct Checksum;
typedef struct evp_md_ctx_st EVP_MD_CTX;

class Md5Digest {
 public:
  Md5Digest();
  ~Md5Digest();
  Md5Digest(const Md5Digest&) = delete;
  Md5Digest& operator=(const Md5Digest&) = delete;

  bool ok() const { return context_ != nullptr; }
  // Adds count bytes (bytes may be null when count is 0).
  bool Update(const void* bytes, size_t count);
  // Writes the 16 digest bytes into *sum in digest order; the digest is then finished and takes no
  // more bytes. False (sum untouched) when not ok or already finished.
  bool Finish(Checksum* sum);

 private:
  EVP_MD_CTX* context_ = nullptr;
  bool finished_ = false;
};
