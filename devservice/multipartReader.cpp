#include "devservice/multipartReader.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace devservice {
namespace {

constexpr size_t kMaxHeaderBlock = 16 * 1024;  // bytes of one part's header lines
constexpr size_t kMaxTransportPadding = 256;  // blanks allowed between a delimiter and its CR LF
constexpr size_t kMaxPreamble = 64 * 1024;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Parameters of a header value such as `form-data; name="file"; filename="a.jpg"`: calls
// found(key, value) for each, with quotes removed (a backslash takes the next character literally).
template <class Found>
void ForEachParameter(std::string_view value, Found found) {
  size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;  // past ';'
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    const size_t eq = value.find_first_of("=;", i);
    if (eq == std::string_view::npos || value[eq] == ';') {
      i = eq;
      continue;
    }
    const std::string_view key = Trim(value.substr(i, eq - i));
    std::string v;
    size_t k = eq + 1;
    while (k < value.size() && (value[k] == ' ' || value[k] == '\t')) ++k;
    if (k < value.size() && value[k] == '"') {
      for (++k; k < value.size() && value[k] != '"'; ++k) {
        if (value[k] == '\\' && k + 1 < value.size()) ++k;
        v.push_back(value[k]);
      }
      i = value.find(';', k);
    } else {
      const size_t end = value.find(';', k);
      v = std::string(Trim(value.substr(k, end == std::string_view::npos ? end : end - k)));
      i = end;
    }
    found(key, v);
  }
}

}  // namespace

MultipartReader::MultipartReader(std::string boundary, OnPart onPart, OnData onData)
    : delimiter_("\r\n--" + boundary), onPart_(std::move(onPart)), onData_(std::move(onData)) {
  // The first delimiter may stand at the very start, without the CR LF before it.
  buffer_ = "\r\n";
}

std::optional<std::string> MultipartReader::BoundaryOf(std::string_view contentType) {
  const size_t semicolon = contentType.find(';');
  if (!EqualsIgnoringCase(Trim(contentType.substr(0, semicolon)), "multipart/form-data"))
    return std::nullopt;
  std::optional<std::string> boundary;
  ForEachParameter(contentType, [&](std::string_view key, const std::string& value) {
    if (EqualsIgnoringCase(key, "boundary") && !boundary) boundary = value;
  });
  if (!boundary || boundary->empty() || boundary->size() > 70) return std::nullopt;
  return boundary;
}

bool MultipartReader::Feed(const char* data, size_t size) {
  if (state_ == State::kFailed) return false;
  if (state_ == State::kDone) return true;  // the epilogue is ignored
  buffer_.append(data, size);
  while (Step()) {
  }
  return state_ != State::kFailed;
}

bool MultipartReader::Step() {
  switch (state_) {
    case State::kPreamble: {
      const size_t at = buffer_.find(delimiter_);
      if (at == std::string::npos) {
        if (buffer_.size() > kMaxPreamble) state_ = State::kFailed;
        return false;
      }
      buffer_.erase(0, at + delimiter_.size());
      state_ = State::kAfterDelimiter;
      return true;
    }
    case State::kAfterDelimiter: {
      // "--" closes the body; otherwise optional white space and CR LF begin the next part.
      if (buffer_.size() < 2) return false;
      if (buffer_.compare(0, 2, "--") == 0) {
        buffer_.clear();
        state_ = State::kDone;
        return false;
      }
      size_t i = 0;
      while (i < buffer_.size() && (buffer_[i] == ' ' || buffer_[i] == '\t')) ++i;
      // More padding than this is refused however the bytes arrive: checked before waiting for
      // the CR LF, so a body fed at once and one fed in pieces read the same.
      if (i > kMaxTransportPadding) {
        state_ = State::kFailed;
        return false;
      }
      if (buffer_.size() < i + 2) return false;
      if (buffer_.compare(i, 2, "\r\n") != 0) {
        state_ = State::kFailed;
        return false;
      }
      buffer_.erase(0, i + 2);
      state_ = State::kHeaders;
      return true;
    }
    case State::kHeaders: {
      // An empty header block is allowed (the part then starts right after CR LF).
      const size_t end = buffer_.compare(0, 2, "\r\n") == 0 ? 0 : buffer_.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (buffer_.size() > kMaxHeaderBlock) state_ = State::kFailed;
        return false;
      }
      MultipartPart part;
      if (end > kMaxHeaderBlock || !ParseHeaders(std::string_view(buffer_).substr(0, end), &part) ||
          !onPart_(part)) {
        state_ = State::kFailed;
        return false;
      }
      buffer_.erase(0, end == 0 ? 2 : end + 4);
      state_ = State::kBody;
      return true;
    }
    case State::kBody: {
      const size_t at = buffer_.find(delimiter_);
      if (at == std::string::npos) {
        // Hand on everything that cannot be the start of a delimiter split across two feeds.
        const size_t keep = std::min(buffer_.size(), delimiter_.size() - 1);
        const size_t ready = buffer_.size() - keep;
        if (ready > 0) {
          if (!onData_(buffer_.data(), ready)) {
            state_ = State::kFailed;
            return false;
          }
          buffer_.erase(0, ready);
        }
        return false;
      }
      if (at > 0 && !onData_(buffer_.data(), at)) {
        state_ = State::kFailed;
        return false;
      }
      buffer_.erase(0, at + delimiter_.size());
      state_ = State::kAfterDelimiter;
      return true;
    }
    case State::kDone:
    case State::kFailed:
      return false;
  }
  return false;
}

bool MultipartReader::ParseHeaders(std::string_view block, MultipartPart* part) const {
  bool disposition = false;
  while (!block.empty()) {
    const size_t eol = block.find("\r\n");
    const std::string_view line = block.substr(0, eol);
    block = eol == std::string_view::npos ? std::string_view() : block.substr(eol + 2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view name = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    if (EqualsIgnoringCase(name, "Content-Disposition")) {
      const size_t semicolon = value.find(';');
      if (!EqualsIgnoringCase(Trim(value.substr(0, semicolon)), "form-data")) return false;
      disposition = true;
      ForEachParameter(value, [part](std::string_view key, const std::string& v) {
        if (EqualsIgnoringCase(key, "name")) part->name = v;
        else if (EqualsIgnoringCase(key, "filename")) part->fileName = v;
      });
    } else if (EqualsIgnoringCase(name, "Content-Type")) {
      part->contentType = std::string(value);
    }
  }
  return disposition;
}

}  // namespace devservice
