#include "service/multipartBody.h"


MultipartBody::MultipartBody(VSTString fileName, std::span<const uint8_t> file) : file_(file) {
  std::string name;
  const VSTIndex size = VSTStringGetUTF8Size(fileName);
  if (size > 0) {
    name.resize(size_t(size));
    VSTIndex copied = 0;
    VSTStringCopyToUTF8(fileName, name.data(), &copied);
    name.resize(size_t(copied));
  }
  for (char& c : name) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    else if (c == '"') c = '\'';
  }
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
