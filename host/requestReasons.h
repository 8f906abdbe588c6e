// Why a request to the photo service failed, in words for the person running the export: from how
// the URL loader ended the request (refused, reset, timed out, HTTP status) and from the service's
// error number in its answer. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/net/requestOutcome.h"

namespace host {

// Which service request a URL is.
enum class ServiceRequest { kSignature, kUpload, kCreateAlbum, kListAlbums, kOther };
ServiceRequest ServiceRequestOf(const std::string& url);

// The service's error number in words, with the number: "the service refused the password (error 203)".
std::string ServiceErrorText(int32_t code);

// Why the request failed, or none when it succeeded: an answer of HTTP status below 400 whose result
// code is 0. An upload's answer must also carry the photo's address.
std::optional<std::string> RequestFailure(const platform::RequestOutcome& outcome);

// What the album step says when album creation did not give an album to upload into: "album creation
// failed (HTTP 500)", or none when the album can be used (result 0, or 213 for an existing album).
std::optional<std::string> AlbumCreationFailure(const platform::RequestOutcome& outcome);

}  // namespace host
