// multipartBody: the multipart/form-data body of a photo upload, with one part named "file" of type
// image/jpeg:
//
//   "--" boundary CR LF
//   "Content-Disposition: form-data; name="file"; filename="<name>"" CR LF
//   "Content-Type: image/jpeg" CR LF CR LF
//   <file bytes> CR LF "--" boundary "--"          (no line break after the closing boundary)
//
// The body is 214 bytes plus the file name's UTF-8 length plus the file's length. It is kept as three
// pieces (head, file, tail) that the URL loader sends one after the other, so the photo's bytes are
// never copied. The file bytes are borrowed and must outlive the body.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/urlLoader.h"
#include "support/stringEngine.h"

// The one boundary used for every upload: 27 hyphens and 32 hex digits.
inline constexpr char kMultipartBoundary[] =
    "---------------------------9a204deec472b8187c713b8c573c22e0";

class MultipartBody {
 public:
  // fileName is inserted as its UTF-8 bytes, unescaped; a null name stands as an empty one. Line
  // breaks, NUL and double quotes, which would end the part header or its quoted value early, are
  // replaced byte for byte (by a space, a space and an apostrophe), so the length rule still holds.
  MultipartBody(VSTString fileName, std::span<const uint8_t> file);

  // Total length in bytes.
  uint64_t Length() const { return head_.size() + file_.size() + tail_.size(); }
  // "Content-Length" (decimal) and "Content-Type" (with the boundary), in that order.
  std::vector<platform::HttpHeader> Headers() const;
  // Head, file and tail; they borrow from this object and from the file bytes.
  platform::BodyPieces Pieces() const;
  // The whole body in one buffer (a copy; for tests and diagnostics).
  std::string Join() const;

 private:
  std::string head_;
  std::span<const uint8_t> file_;
  std::string tail_;
};
