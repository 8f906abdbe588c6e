// multipartBody: the multipart/form-data body of a photo upload, with one part named "file" of type
// image/jpeg:
//
//   "--" boundary CR LF
//   "Content-Disposition: form-data; name="file"; filename="<name>"" CR LF
//   "Content-Type: image/jpeg" CR LF CR LF
//   <file bytes> CR LF "--" boundary "--"          (no line break after the closing boundary)
//
// The body is 214 bytes plus the length of the file name as sent (its UTF-8 bytes, with the few that
// must be encoded in the quoted value written as three-byte escapes, see below) plus the file's length. It is kept as three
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
  // fileName is inserted as its whole UTF-8 form (after a U+0000 too); a null name, or one without a
  // UTF-8 form, stands as an empty one. The bytes that would end the quoted value or the header line
  // are encoded as in browsers' form uploads: '"' as "%22", CR as "%0D", LF as "%0A"; a backslash
  // and NUL, which a strict quoted-string reader would take apart, as "%5C" and "%00". Everything
  // else (non-ASCII included) is sent as it is.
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
