#include "service/multipartBody.h"

namespace {


// The file name as it stands in the quoted filename parameter: its whole UTF-8 form with the bytes
// that would end the value or the header line written as browsers write them in form uploads
// ("%22" for a double quote, "%0D" for CR, "%0A" for LF), and the two that a strict quoted-string
// reader would take apart, a backslash (an escape there, which at the end would swallow the
// closing quote) and NUL, as "%5C" and "%00". Every other byte is sent unchanged.
std::string QuotedFileName(VSTString fileName) {
  std::string utf8;
  VSTStringCopyWholeUTF8(fileName, &utf8);  // no UTF-8 form: an empty name
  std::string name;
  name.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '"': name += "%22"; break;
      case '\r': name += "%0D"; break;
      case '\n': name += "%0A"; break;
      case '\\': name += "%5C"; break;
      case '\0': name += "%00"; break;
      default: name += c; break;
    }
  }
  return name;
}

}  // namespace

MultipartBody::MultipartBody(VSTString fileName, std::span<const uint8_t> file) : file_(file) {
  const std::string name = QuotedFileName(fileName);
  head_.reserve(128 + name.size());
  head_.append("--").append(kMultipartBoundary).append("\r\n");
  head_.append("Content-Disposition: form-data; name=\"file\"; filename=\"").append(name);
  head_.append("\"\r\nContent-Type: image/jpeg\r\n\r\n");
  tail_.append("\r\n--").append(kMultipartBoundary).append("--");
}

std::vector<platform::HttpHeader> MultipartBody::Headers() const {
  return {
      {"Content-Length", std::to_string(Length())},
      {"Content-Type", std::string("multipart/form-data; boundary=") + kMultipartBoundary},
  };
}

platform::BodyPieces MultipartBody::Pieces() const {
  return {
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(head_.data()), head_.size()),
      file_,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(tail_.data()), tail_.size()),
  };
}

std::string MultipartBody::Join() const {
  std::string all;
  all.reserve(size_t(Length()));
  all.append(head_);
  all.append(reinterpret_cast<const char*>(file_.data()), file_.size());
  all.append(tail_);
  return all;
}
