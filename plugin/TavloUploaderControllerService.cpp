// The controller's service operations: forwards to the service client (service/tavloServiceClient.h)
// and the answer readers (service/tavloAnswers.h), with the account taken from the controller's fields.
#include <string_view>

#include "plugin/TavloUploaderController.h"

// Built anew on each call from mAccountName, mAccountPwd and mPrivacy as they stand then, so each
// forward below uses the account fields current at that moment; nothing is kept between calls.
TavloServiceClient TavloUploaderController::client() const {
  TavloAccount account;
  account.accountName = mAccountName;
  account.password = mAccountPwd;
  account.privacy = mPrivacy;
  return TavloServiceClient(account);
}

VSTString TavloUploaderController::getTavloAPISignatureSync() {
  return client().getTavloAPISignatureSync();
}

VSTString TavloUploaderController::getTavloAuthToken(VSTString signature) {
  return client().getTavloAuthToken(signature);
}

TavloAnswer TavloUploaderController::POSTFileDataSync(VSTString address,
                                                      std::span<const uint8_t> fileData,
                                                      VSTString fileName) {
  return client().POSTFileDataSync(address, fileData, fileName);
}

TavloAnswer TavloUploaderController::uploadPhotoToTavloSync(std::span<const uint8_t> photo,
                                                            VSTString name, VSTString description,
                                                            VSTString keywords, float lattitude,
                                                            float longitude) {
  // The album passed is mAlbumName, which createRunAlbum clears when the service neither made nor
  // already had the album, so the photo then goes up without one.
  return client().uploadPhotoToTavloSync(photo, name, description, keywords, lattitude,
                                                 longitude, mAlbumName);
}

int32_t TavloUploaderController::createAlbumInTavloSync(VSTString albumName) {
  return client().createAlbumInTavloSync(albumName);
}

std::unique_ptr<VSTStringList> TavloUploaderController::getAlbumNamesInTavloSync() {
  return client().getAlbumNamesInTavloSync();
}

VSTString TavloUploaderController::makeStringFromArray(const std::vector<VSTString>& strings,
                                                       VSTString divider) {
  // Static on the client, so no account is read and no client is built.
  return TavloServiceClient::makeStringFromArray(strings, divider);
}

int32_t TavloUploaderController::processTavloResult(const TavloAnswer& answer) {
  // Read from the answer's bytes: an empty answer gives kTavloResultNoAnswer, a body holding error
  // code="98" gives 98, one cut off inside the code gives kTavloResultNoAnswer, and any other body
  // kTavloResultOK.
  return ::processTavloResult(TavloAnswerBytes(answer));
}

VSTString TavloUploaderController::getTavloResultURL(const TavloAnswer& answer) {
  // Null for an empty answer or an empty url element; entities are decoded, so "a&amp;b" comes
  // back as "a&b".
  return ::getTavloResultURL(TavloAnswerBytes(answer));
}

std::unique_ptr<VSTStringList> TavloUploaderController::getAlbumListFromResult(
    const TavloAnswer& answer) {
  return ::getAlbumListFromResult(TavloAnswerBytes(answer));
}
