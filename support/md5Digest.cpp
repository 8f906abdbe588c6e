/*
 * Wraps one EVP MD5 context: the constructor leaves it null when creation or initialisation fails,
 * which makes ok() false and Update and Finish refuse.
 */
#include "support/md5Digest.h"

#include <openssl/evp.h>

#include <cstring>

#include "support/checkSum.h"

Md5Digest::Md5Digest() {
  context_ = EVP_MD_CTX_new();
  if (context_ && EVP_DigestInit_ex(context_, EVP_md5(), nullptr) != 1) {
    EVP_MD_CTX_free(context_);
    context_ = nullptr;
  }
}

Md5Digest::~Md5Digest() { EVP_MD_CTX_free(context_); }

bool Md5Digest::Update(const void* bytes, size_t count) {
  if (!context_ || finished_) return false;
  if (count == 0) return true;
  return EVP_DigestUpdate(context_, bytes, count) == 1;
}

bool Md5Digest::Finish(Checksum* sum) {
  if (!context_ || finished_ || !sum) return false;
  // Set before finalising, so a failed final also blocks later calls; a digest length other than
  // sizeof sum->word fails.
  finished_ = true;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_, digest, &length) != 1 || length != sizeof sum->word) return false;
  memcpy(sum->word, digest, sizeof sum->word);
  return true;
}
