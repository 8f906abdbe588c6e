/*
 * Turns a request's outcome into one sentence for the user, checking in this order: how the
 * transport ended, the HTTP status, an empty answer, an answer that is not UTF-8, the service's
 * result code and, for uploads only, a missing photo address. ServiceRequestOf classifies a URL by
 * the ending of its path. AlbumCreationFailure first accepts the result codes that still yield a
 * usable album, then reuses RequestFailure's wording behind its own prefix.
 */
#include "host/requestReasons.h"

#include <cstdio>

#include "platform/text/uniString.h"
#include "service/tavloAnswers.h"

namespace host {
namespace {

// Without a host the message names the service in general; otherwise the port is appended, as in
// "host:443".
std::string Where(const platform::RequestOutcome& o) {
  if (o.host.empty()) return "the service";
  return o.host + ":" + std::to_string(o.port);
}

// %g drops trailing zeros, so 30.0 prints as "30" and 2.5 as "2.5".
std::string Seconds(double seconds) {
  char text[32];
  snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// The text counts as UTF-8 exactly when DecodeUTF8 accepts the bytes; the decoded units are not
// used.
bool IsUTF8(std::string_view text) {
  std::u16string units;
  return platform::unicode::DecodeUTF8(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &units);
}

// Why the transport failed; none when an answer arrived.
std::optional<std::string> TransportFailure(const platform::RequestOutcome& o) {
  using platform::RequestEnd;
  // kOtherFailure leaves the switch and gets the generic sentence below, which carries the
  // loader's detail text.
  switch (o.end) {
    case RequestEnd::kAnswered:
      return std::nullopt;
    case RequestEnd::kInvalidURL:
      return "the request address is not a valid URL (nothing was sent)";
    case RequestEnd::kConnectionRefused:
      return "the connection to " + Where(o) + " was refused (is the service running?)";
    case RequestEnd::kConnectionReset:
      return "the connection to " + Where(o) + " was closed before the answer was complete";
    case RequestEnd::kTimedOut:
      return "no answer from " + Where(o) + " within " + Seconds(o.timeoutSeconds) + " s";
    case RequestEnd::kNoHost:
      return "the service's host " + o.host + " could not be found";
    case RequestEnd::kTooLarge:
      return "the answer from " + Where(o) + " was too large";
    case RequestEnd::kOtherFailure:
      break;
  }
  return "the request to " + Where(o) + " failed: " + o.detail;
}

}  // namespace

ServiceRequest ServiceRequestOf(const std::string& url) {
  // Matching ignores the query, so ".../api/post_photo_xml.php?x=1" is still an upload. When there
  // is no '?', npos keeps the whole URL.
  const size_t query = url.find('?');
  const std::string path = url.substr(0, query);
  auto endsWith = [&](const char* name) {
    const std::string n(name);
    // Only the ending is compared, so any scheme, host or path prefix in front of the name still
    // matches.
    return path.size() >= n.size() && path.compare(path.size() - n.size(), n.size(), n) == 0;
  };
  if (endsWith("/api/get_api_signature.php")) return ServiceRequest::kSignature;
  if (endsWith("/api/post_photo_xml.php")) return ServiceRequest::kUpload;
  if (endsWith("/api/create_album_xml.php")) return ServiceRequest::kCreateAlbum;
  if (endsWith("/api/get_albums_xml.php")) return ServiceRequest::kListAlbums;
  return ServiceRequest::kOther;
}

// Code 100 gets no number; a code not listed gets a generic sentence, so 999 gives "the service
// refused the request (error 999)".
std::string ServiceErrorText(int32_t code) {
  const std::string number = " (error " + std::to_string(code) + ")";
  switch (code) {
    case 100: return "the service's answer was cut off";
    case 201: return "the service missed a required value" + number;
    case 202: return "the service does not know the account" + number;
    case 203: return "the service refused the password" + number;
    case 204:
    case 205:
    case 206: return "the service refused the request's signature" + number;
    case 207: return "the service could not read the photo" + number;
    case 208: return "the service refused a position or privacy value" + number;
    case 209: return "the service has no such album" + number;
    case 210: return "the album name is empty" + number;
    case 211: return "the service refused the account name" + number;
    case 212: return "the service could not store it" + number;
    case 213: return "the album exists already" + number;
    default: return "the service refused the request" + number;
  }
}

std::optional<std::string> RequestFailure(const platform::RequestOutcome& o) {
  // A transport failure outranks everything else, because without an answer the status and body
  // mean nothing.
  if (auto transport = TransportFailure(o)) return transport;
  if (o.httpStatus >= 400) return "the service failed (HTTP " + std::to_string(o.httpStatus) + ")";
  if (o.answer.empty()) return std::string("the service sent an empty answer");
  // The code is read before the UTF-8 check, so that an unreadable answer can still report its
  // error number.
  const int32_t code = processTavloResult(o.answer);
  // An answer that is not UTF-8 is read as Mac OS Roman: its error number still counts, but the
  // garbled text is the first thing to tell.
  if (!IsUTF8(o.answer)) {
    return std::string("the service's answer is not readable text") +
           (code != kTavloResultOK ? " (error " + std::to_string(code) + ")" : "");
  }
  if (code != kTavloResultOK) return ServiceErrorText(code);
  // Only an upload's answer has to name where the photo now lives; other requests pass with code 0
  // alone.
  if (ServiceRequestOf(o.url) == ServiceRequest::kUpload) {
    VSTString address = getTavloResultURL(o.answer);
    const bool found = address != nullptr;
    // Only whether an address was present matters, so it is released right after the test.
    VSTStringRelease(&address);
    if (!found) return std::string("the service's answer holds no address for the photo");
  }
  return std::nullopt;
}

std::optional<std::string> AlbumCreationFailure(const platform::RequestOutcome& o) {
  // Without an answer the code is kTavloResultNoAnswer, which can match neither accepted value
  // below.
  const int32_t code = o.end == platform::RequestEnd::kAnswered ? processTavloResult(o.answer)
                                                               : kTavloResultNoAnswer;
  if (code == kTavloResultOK || code == kTavloResultAlbumExists) return std::nullopt;
  // The HTTP status is tested first here, so a failed status gives this short sentence instead of
  // the prefixed one from RequestFailure.
  if (o.httpStatus >= 400) return "album creation failed (HTTP " + std::to_string(o.httpStatus) + ")";
  auto reason = RequestFailure(o);
  // If RequestFailure reports nothing, the text of the result code is used instead.
  return "album creation failed: " + (reason ? *reason : ServiceErrorText(code));
}

}  // namespace host
