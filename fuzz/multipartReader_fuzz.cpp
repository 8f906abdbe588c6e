// The local service's multipart/form-data reader. Input: the Content-Type value up to the first line
// feed, then the body. The body is read twice, at once and in small pieces of varying size: a
// streaming reader must find the same parts, the same bytes and the same end either way.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devservice/multipartReader.h"

namespace {

using devservice::MultipartPart;
using devservice::MultipartReader;

struct Reading {
  std::vector<MultipartPart> parts;
  std::vector<std::string> data;  // one per part
  bool fed = true;
  bool complete = false;
};

bool Same(const Reading& a, const Reading& b) {
  if (a.parts.size() != b.parts.size()) return false;
  for (size_t i = 0; i < a.parts.size(); ++i) {
    const MultipartPart& p = a.parts[i];
    const MultipartPart& q = b.parts[i];
    if (p.name != q.name || p.fileName != q.fileName || p.contentType != q.contentType) return false;
  }
  return a.data == b.data && a.fed == b.fed && a.complete == b.complete;
}

Reading Read(const std::string& boundary, std::string_view body, bool inPieces) {
  Reading r;
  MultipartReader reader(
      boundary,
      [&r](const MultipartPart& part) {
        r.parts.push_back(part);
        r.data.emplace_back();
        return true;
      },
      [&r](const char* bytes, size_t size) {
        if (r.data.empty()) __builtin_trap();  // data before any part's headers
        r.data.back().append(bytes, size);
        return true;
      });
  static constexpr size_t kPieces[] = {1, 2, 3, 5, 8, 13, 21, 64};
  size_t at = 0;
  for (size_t k = 0; at < body.size() && r.fed; ++k) {
    size_t n = inPieces ? kPieces[k % std::size(kPieces)] : body.size();
    n = std::min(n, body.size() - at);
    r.fed = reader.Feed(body.data() + at, n);
    at += n;
  }
  r.complete = reader.Complete();
  if (r.complete && !r.fed) __builtin_trap();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t lineEnd = input.find('\n');
  if (lineEnd == std::string_view::npos) {
    (void)MultipartReader::BoundaryOf(input);
    return 0;
  }
  const std::optional<std::string> boundary = MultipartReader::BoundaryOf(input.substr(0, lineEnd));
  if (!boundary) return 0;
  const std::string_view body = input.substr(lineEnd + 1);
  const Reading atOnce = Read(*boundary, body, false);
  const Reading inPieces = Read(*boundary, body, true);
  if (!Same(atOnce, inPieces)) __builtin_trap();
  return 0;
}
