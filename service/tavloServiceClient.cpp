#include "service/tavloServiceClient.h"

#include <string_view>
#include <utility>

#include "platform/net/urlLoader.h"
#include "service/multipartBody.h"
#include "service/tavloApiHost.h"
#include "support/checkSum.h"

namespace {

TavloTimeouts gDefaultTimeouts;

// Templates after the host; placeholders in order: account, signature, token, then the call's values.
VSTString kSignaturePath() { return VSTSTR("/api/get_api_signature.php"); }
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

VSTString MakeEmpty() { return VSTStringFromUTF16(nullptr, 0); }

// The escaped query value; a null value (or one that cannot be written in UTF-8) is sent empty
// rather than as the text "(null)".
VSTString CopyEscaped(VSTString value) {
  VSTString escaped = VSTStringConvertToURL(value);
  return escaped ? escaped : MakeEmpty();
}

}  // namespace

TavloTimeouts TavloDefaultTimeouts() { return gDefaultTimeouts; }
void TavloSetDefaultTimeouts(const TavloTimeouts& timeouts) { gDefaultTimeouts = timeouts; }

TavloServiceClient::TavloServiceClient(const TavloAccount& account, std::string apiHost)
    : account_(account),
      apiHost_(apiHost.empty() ? TavloApiHost() : std::move(apiHost)),
      timeouts_(gDefaultTimeouts) {}

VSTString TavloServiceClient::CopyAddress(VSTString pathAndQuery) const {
  VSTString address = VSTStringCreateMutable();
  VSTStringAppendCString(&address, "http://");
  VSTString host = VSTStringFromUTF8(apiHost_.data(), VSTIndex(apiHost_.size()));
  if (host) VSTStringAppendVSTString(&address, host);
  VSTStringRelease(&host);
  if (pathAndQuery) VSTStringAppendVSTString(&address, pathAndQuery);
  return address;
}

VSTString TavloServiceClient::getTavloAPISignatureSync() const {
  VSTString address = CopyAddress(kSignaturePath());
  const TavloAnswer answer = platform::urlLoader().Get(VSTStringCopyUTF8String(address), timeouts_.requestSeconds);
  VSTStringRelease(&address);
  VSTString signature = answer ? VSTStringFromUTF8Strict(*answer) : nullptr;
  return signature ? signature : MakeEmpty();
}

VSTString TavloServiceClient::getTavloAuthToken(VSTString signature) const {
  VSTString passwordDigest = csMakeMD5OfString(account_.password);
  VSTString joined = VSTStringCreateMutable();
  if (passwordDigest) VSTStringAppendVSTString(&joined, passwordDigest);
  if (signature) VSTStringAppendVSTString(&joined, signature);
  VSTString token = csMakeMD5OfString(joined);
  VSTStringRelease(&joined);
  VSTStringRelease(&passwordDigest);
  return token;
}

TavloAnswer TavloServiceClient::POSTFileDataSync(VSTString address,
                                                 std::span<const uint8_t> fileData,
                                                 VSTString fileName) const {
  const std::string url = VSTStringCopyUTF8String(address);
  if (!platform::IsValidURL(url)) return std::nullopt;
  const MultipartBody body(fileName, fileData);
  return platform::urlLoader().Post(url, body.Headers(), body.Pieces(), timeouts_.uploadSeconds);
}

TavloAnswer TavloServiceClient::uploadPhotoToTavloSync(std::span<const uint8_t> photo,
                                                       VSTString name, VSTString description,
                                                       VSTString keywords, float lattitude,
                                                       float longitude) const {
  VSTString signature = getTavloAPISignatureSync();
  VSTString token = getTavloAuthToken(signature);
  VSTString escapedName = CopyEscaped(name);
  VSTString escapedDescription = CopyEscaped(description);
  VSTString escapedAccount = CopyEscaped(account_.accountName);
  VSTString escapedKeywords = CopyEscaped(keywords);

  VSTString query = VSTStringCreateWithFormat(
      kUploadTemplate(), escapedAccount, signature, token, escapedName, escapedDescription,
      escapedKeywords, double(lattitude), double(longitude), double(lattitude), double(longitude),
      int(account_.privacy));
  VSTString pathAndQuery = VSTStringGetCopy(query);  // mutable, for the album key
  VSTStringRelease(&query);
  if (account_.albumName) {
    VSTString escapedAlbum = CopyEscaped(account_.albumName);
    VSTString albumKey = VSTStringCreateWithFormat(kAlbumKeyTemplate(), escapedAlbum);
    if (albumKey) VSTStringAppendVSTString(&pathAndQuery, albumKey);
    VSTStringRelease(&albumKey);
    VSTStringRelease(&escapedAlbum);
  }
  VSTString address = CopyAddress(pathAndQuery);
  TavloAnswer answer = POSTFileDataSync(address, photo, name);

  VSTStringRelease(&address);
  VSTStringRelease(&pathAndQuery);
  VSTStringRelease(&escapedName);
  VSTStringRelease(&escapedDescription);
  VSTStringRelease(&escapedAccount);
  VSTStringRelease(&escapedKeywords);
  VSTStringRelease(&token);
  VSTStringRelease(&signature);
  return answer;
}

TavloAnswer TavloServiceClient::GetServiceRequest(VSTString pathTemplate, VSTString escapedAccount,
                                                  VSTString value) const {
  VSTString signature = getTavloAPISignatureSync();
  VSTString token = getTavloAuthToken(signature);
  VSTString pathAndQuery =
      VSTStringCreateWithFormat(pathTemplate, escapedAccount, signature, token, value);
  VSTString address = CopyAddress(pathAndQuery);
  const std::string url = VSTStringCopyUTF8String(address);
  TavloAnswer answer;
  if (platform::IsValidURL(url)) answer = platform::urlLoader().Get(url, timeouts_.requestSeconds);
  VSTStringRelease(&address);
  VSTStringRelease(&pathAndQuery);
  VSTStringRelease(&token);
  VSTStringRelease(&signature);
  return answer;
}

int32_t TavloServiceClient::createAlbumInTavloSync(VSTString albumName) const {
  VSTString escapedAccount = CopyEscaped(account_.accountName);
  VSTString escapedAlbum = CopyEscaped(albumName);
  const TavloAnswer answer = GetServiceRequest(kCreateAlbumTemplate(), escapedAccount, escapedAlbum);
  VSTStringRelease(&escapedAlbum);
  VSTStringRelease(&escapedAccount);
  return processTavloResult(TavloAnswerBytes(answer));
}

std::unique_ptr<VSTStringList> TavloServiceClient::getAlbumNamesInTavloSync() const {
  VSTString escapedAccount = CopyEscaped(account_.accountName);
  const TavloAnswer answer = GetServiceRequest(kListAlbumsTemplate(), escapedAccount, escapedAccount);
  VSTStringRelease(&escapedAccount);
  if (processTavloResult(TavloAnswerBytes(answer)) != kTavloResultOK) return nullptr;
  return getAlbumListFromResult(TavloAnswerBytes(answer));
}

VSTString TavloServiceClient::makeStringFromArray(const std::vector<VSTString>& strings,
                                                  VSTString divider) {
  VSTString joined = VSTStringCreateMutable();
  for (size_t i = 0; i < strings.size(); ++i) {
    if (i > 0 && divider) VSTStringAppendVSTString(&joined, divider);
    if (strings[i]) VSTStringAppendVSTString(&joined, strings[i]);
  }
  return joined;
}
