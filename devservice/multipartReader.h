// multipartReader: a streaming reader of multipart/form-data bodies (RFC 2046, RFC 7578) for the
// local service's uploads. Parts are reported as their headers arrive and their bytes are handed on
// as they come, so an upload of any size needs only a small buffer.
//
// Why not the HTTP library's own parser: cpp-httplib 0.11 refuses a body whose close delimiter is not
// followed by CR LF (its issue #1619), and that is exactly the body the plug-in sends ("--boundary--"
// is its last byte). Here the CR LF and any epilogue after the close delimiter are optional.
//
// Not thread-safe; one reader per body.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace devservice {

struct MultipartPart {
  std::string name;         // form field name (Content-Disposition name)
  std::string fileName;     // Content-Disposition filename, as sent; empty when absent
  std::string contentType;  // the part's Content-Type, empty when absent
};

class MultipartReader {
 public:
  // Return false to stop reading (Feed then fails).
  using OnPart = std::function<bool(const MultipartPart&)>;
  using OnData = std::function<bool(const char* data, size_t size)>;

  // boundary: the Content-Type's boundary parameter (without the leading "--").
  MultipartReader(std::string boundary, OnPart onPart, OnData onData);

  // Takes the next bytes of the body; false once the body is malformed or a callback said stop.
  bool Feed(const char* data, size_t size);
  // Whether the whole body, up to its close delimiter, has been read.
  bool Complete() const { return state_ == State::kDone; }

  // The boundary parameter of a multipart/form-data Content-Type value, or none.
  static std::optional<std::string> BoundaryOf(std::string_view contentType);

 private:
  enum class State { kPreamble, kAfterDelimiter, kHeaders, kBody, kDone, kFailed };
  bool Step();  // one step of the state machine over buffer_; false when it needs more bytes
  bool ParseHeaders(std::string_view block, MultipartPart* part) const;

  std::string delimiter_;  // CR LF "--" boundary
  OnPart onPart_;
  OnData onData_;
  std::string buffer_;
  State state_ = State::kPreamble;
};

}  // namespace devservice
