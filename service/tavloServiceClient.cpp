#include "service/tavloServiceClient.h"

#include <string_view>
#include <utility>

#include "platform/net/urlLoader.h"
#include "service/multipartBody.h"
#include "service/tavloApiHost.h"
#include "support/checkSum.h"
#include "support/ownedString.h"

namespace {

// Copied into every new client by its constructor; after that, setTimeouts changes only that
// client's copy.
TavloTimeouts gDefaultTimeouts;

// Templates after the host; placeholders in order: account, signature, token, then the call's values.
VSTString kSignaturePath() { return VSTSTR("/api/get_api_signature.php"); }
// The placeholder order must match the argument list in uploadPhotoToTavloSync: latitude and
// longitude are passed twice, once for the object_ keys and once for the plain ones.
VSTString kUploadTemplate() {
  return VSTSTR(
      "/api/post_photo_xml.php?auth_user_name=%@&api_signature=%@&auth_token=%@&caption=%@"
      "&description=%@&tags=%@&object_latitude=%f&object_longitude=%f&latitude=%f&longitude=%f"
      "&privacy=%i");
}
VSTString kAlbumKeyTemplate() { return VSTSTR("&add_to_album_name=%@"); }
VSTString kCreateAlbumTemplate() {
  return VSTSTR("/api/create_album_xml.php?auth_user_name=%@&api_signature=%@&auth_token=%@&name=%@");
}
VSTString kListAlbumsTemplate() {
  return VSTSTR(
      "/api/get_albums_xml.php?auth_user_name=%@&api_signature=%@&auth_token=%@&user_name=%@");
}

// Zero-length string used wherever a null result must not reach a format or the caller.
VSTString MakeEmpty() { return VSTStringFromUTF16(nullptr, 0); }

// The escaped query value; a null value (or one that cannot be written in UTF-8) is sent empty
// rather than as the text "(null)".
VSTString CopyEscaped(VSTString value) {
  VSTString escaped = VSTStringConvertToURL(value);
  return escaped ? escaped : MakeEmpty();
}

// UTF-8 of the whole string (a U+0000 stays in and makes the URL invalid); empty on failure.
std::string UTF8Of(VSTString h) {
  std::string out;
  VSTStringCopyWholeUTF8(h, &out);
  return out;
}

}  // namespace

TavloTimeouts TavloDefaultTimeouts() { return gDefaultTimeouts; }
void TavloSetDefaultTimeouts(const TavloTimeouts& timeouts) { gDefaultTimeouts = timeouts; }

// An empty host means the environment or build-time host, read once here; later changes to
// TAVLO_API_HOST do not affect this client.
TavloServiceClient::TavloServiceClient(const TavloAccount& account, std::string apiHost)
    : account_(account),
      apiHost_(apiHost.empty() ? TavloApiHost() : std::move(apiHost)),
      timeouts_(gDefaultTimeouts) {}

VSTString TavloServiceClient::CopyAddress(VSTString pathAndQuery) const {
  VSTString address = VSTStringCreateMutable();
  VSTStringAppendCString(&address, "http://");
  const OwnedString host(VSTStringFromUTF8(apiHost_.data(), VSTIndex(apiHost_.size())));
  if (host) VSTStringAppendVSTString(&address, host);
  if (pathAndQuery) VSTStringAppendVSTString(&address, pathAndQuery);
  return address;
}

VSTString TavloServiceClient::getTavloAPISignatureSync() const {
  const OwnedString address(CopyAddress(kSignaturePath()));
  const TavloAnswer answer = platform::urlLoader().Get(UTF8Of(address), timeouts_.requestSeconds);
  // The conversion is strict: a body that is not valid UTF-8 yields null, which becomes the empty
  // string below.
  VSTString signature = answer ? VSTStringFromUTF8Strict(*answer) : nullptr;
  return signature ? signature : MakeEmpty();
}

VSTString TavloServiceClient::getTavloAuthToken(VSTString signature) const {
  const OwnedString passwordDigest(csMakeMD5OfString(account_.password));
  if (!passwordDigest) return nullptr;  // no MD5 here: no token rather than a wrong one
  // The second MD5 is taken over this joined text; a null signature leaves the password digest
  // alone in it.
  OwnedString joined(VSTStringCreateMutable());
  VSTStringAppendVSTString(joined.addr(), passwordDigest);
  if (signature) VSTStringAppendVSTString(joined.addr(), signature);
  return csMakeMD5OfString(joined);
}

TavloAnswer TavloServiceClient::POSTFileDataSync(VSTString address,
                                                 std::span<const uint8_t> fileData,
                                                 VSTString fileName) const {
  const std::string url = UTF8Of(address);
  // Checked before the multipart body is built, so nothing is built or sent for an invalid
  // address.
  if (!platform::IsValidURL(url)) return std::nullopt;
  const MultipartBody body(fileName, fileData);
  return platform::urlLoader().Post(url, body.Headers(), body.Pieces(), timeouts_.uploadSeconds);
}

TavloAnswer TavloServiceClient::uploadPhotoToTavloSync(std::span<const uint8_t> photo,
                                                       VSTString name, VSTString description,
                                                       VSTString keywords, float lattitude,
                                                       float longitude, VSTString albumName) const {
  const OwnedString signature(getTavloAPISignatureSync());
  const OwnedString token(getTavloAuthToken(signature));
  // Without a token the request would go out with "(null)" in it: send nothing.
  if (!token) return std::nullopt;
  const OwnedString escapedName(CopyEscaped(name));
  const OwnedString escapedDescription(CopyEscaped(description));
  const OwnedString escapedAccount(CopyEscaped(account_.accountName));
  const OwnedString escapedKeywords(CopyEscaped(keywords));

  // The float position values are widened to double because %f in variadic formatting takes a
  // double.
  const OwnedString query(VSTStringCreateWithFormat(
      kUploadTemplate(), escapedAccount.get(), signature.get(), token.get(), escapedName.get(),
      escapedDescription.get(), escapedKeywords.get(), double(lattitude), double(longitude),
      double(lattitude), double(longitude), int(account_.privacy)));
  OwnedString pathAndQuery(VSTStringGetCopy(query));  // mutable, for the album key
  if (albumName) {
    const OwnedString escapedAlbum(CopyEscaped(albumName));
    const OwnedString albumKey(VSTStringCreateWithFormat(kAlbumKeyTemplate(), escapedAlbum.get()));
    // If the album key cannot be formatted, the photo is still uploaded without an album.
    if (albumKey) VSTStringAppendVSTString(pathAndQuery.addr(), albumKey);
  }
  const OwnedString address(CopyAddress(pathAndQuery));
  return POSTFileDataSync(address, photo, name);
}

TavloAnswer TavloServiceClient::GetServiceRequest(VSTString pathTemplate, VSTString escapedAccount,
                                                  VSTString value) const {
  const OwnedString signature(getTavloAPISignatureSync());
  const OwnedString token(getTavloAuthToken(signature));
  if (!token) return std::nullopt;  // no token, no request
  const OwnedString pathAndQuery(VSTStringCreateWithFormat(pathTemplate, escapedAccount,
                                                           signature.get(), token.get(), value));
  const OwnedString address(CopyAddress(pathAndQuery));
  // The whole address is checked as a URL; on failure nothing is sent and no answer is returned,
  // which the callers read as code 100.
  const std::string url = UTF8Of(address);
  if (!platform::IsValidURL(url)) return std::nullopt;
  return platform::urlLoader().Get(url, timeouts_.requestSeconds);
}

int32_t TavloServiceClient::createAlbumInTavloSync(VSTString albumName) const {
  const OwnedString escapedAccount(CopyEscaped(account_.accountName));
  const OwnedString escapedAlbum(CopyEscaped(albumName));
  const TavloAnswer answer = GetServiceRequest(kCreateAlbumTemplate(), escapedAccount, escapedAlbum);
  // An absent answer reads as empty bytes, so processTavloResult returns 100 (no answer).
  return processTavloResult(TavloAnswerBytes(answer));
}

std::unique_ptr<VSTStringList> TavloServiceClient::getAlbumNamesInTavloSync() const {
  const OwnedString escapedAccount(CopyEscaped(account_.accountName));
  // The escaped account fills both auth_user_name and user_name, so the call lists the caller's
  // own albums.
  const TavloAnswer answer = GetServiceRequest(kListAlbumsTemplate(), escapedAccount, escapedAccount);
  // Any non-zero code, including 100 for an absent answer, returns null here before any names are
  // parsed.
  if (processTavloResult(TavloAnswerBytes(answer)) != kTavloResultOK) return nullptr;
  return getAlbumListFromResult(TavloAnswerBytes(answer));
}

VSTString TavloServiceClient::makeStringFromArray(const std::vector<VSTString>& strings,
                                                  VSTString divider) {
  VSTString joined = VSTStringCreateMutable();
  for (size_t i = 0; i < strings.size(); ++i) {
    // The divider goes before every element but the first, so one element gives no divider and an
    // empty vector gives an empty string.
    if (i > 0 && divider) VSTStringAppendVSTString(&joined, divider);
    if (strings[i]) VSTStringAppendVSTString(&joined, strings[i]);
  }
  return joined;
}
