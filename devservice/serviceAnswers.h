// serviceAnswers: the XML documents the local service answers with, and its error numbers. Every text
// taken from a request is escaped, so the answers stay well-formed XML whatever the request held.
//
//   refused:       <rsp status="fail"><error code="203">Wrong password</error></rsp>
//   photo stored:  <rsp status="ok"><photo><id>7</id><url>http://.../photos/7</url></photo></rsp>
//   album created: <rsp status="ok"><album><id>3</id><title>Holidays</title></album></rsp>
//   album list:    <rsp status="ok"><albums_count>2</albums_count><albums>
//                    <album><name>A</name></album><album><name>B</name></album></albums></rsp>
//
// Only the album list holds name elements (clients count every name element as an album name).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace devservice {

// The service's error numbers.
constexpr int kErrorMissingParameter = 201;  // a required query key is missing
constexpr int kErrorUnknownUser = 202;       // auth_user_name names no account
constexpr int kErrorBadToken = 203;          // the token does not match password and signature
constexpr int kErrorUnknownSignature = 204;  // api_signature was never issued
constexpr int kErrorUsedSignature = 205;     // api_signature was used before
constexpr int kErrorExpiredSignature = 206;  // api_signature was issued too long ago
constexpr int kErrorMissingFile = 207;       // the upload has no multipart part named "file"
constexpr int kErrorBadNumber = 208;         // a position or privacy value is not a number
constexpr int kErrorUnknownAlbum = 209;      // add_to_album_name names no album of the account
constexpr int kErrorEmptyAlbumName = 210;    // create_album with an empty name
constexpr int kErrorOtherUser = 211;         // user_name is not the authenticated account
constexpr int kErrorStorage = 212;           // the photo could not be stored
constexpr int kErrorAlbumExists = 213;       // create_album: the account has that album already
constexpr int kErrorNotFound = 404;          // no such endpoint
constexpr int kErrorInternal = 500;          // internal error (also the default injected fault)

// Escapes & < > " ' for XML and HTML text and attribute values.
std::string EscapeMarkup(std::string_view text);

std::string ErrorAnswer(int code, std::string_view message);
std::string PhotoStoredAnswer(int64_t id, std::string_view pageUrl);
std::string AlbumCreatedAnswer(int64_t id, std::string_view name);
std::string AlbumListAnswer(const std::vector<std::string>& names);

}  // namespace devservice
