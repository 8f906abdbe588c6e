// tavloServiceClient: the photo service's client. It fetches a one-time API signature, derives the
// authentication token from the password, builds the request addresses of the three service calls
// (upload a photo, create an album, list the albums) and sends them through the platform's URL loader.
//
// Every service call fetches its own fresh signature first, so it makes exactly two requests (the
// signature GET and the call itself); nothing is retried. Failures are not reported other than by the
// result: an absent answer, result code 100 or a null list (see tavloAnswers.h).
//
// The account's handles are borrowed: they must stay alive and unchanged while a call runs. A client
// keeps no state between calls; calls block the calling thread. One client may be used from one thread
// at a time; separate clients may run on separate threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "service/tavloAnswers.h"
#include "service/vstStringList.h"
#include "support/stringEngine.h"

// The answer body of a request, or none when the request failed.
using TavloAnswer = std::optional<std::string>;

// The bytes of an answer for the answer readers (tavloAnswers.h): an absent answer reads as empty.
// The view borrows from `answer`.
inline std::string_view TavloAnswerBytes(const TavloAnswer& answer) {
  return answer ? std::string_view(*answer) : std::string_view();
}

// What the calls need to know about the user's account and choices (borrowed handles; null allowed).
struct TavloAccount {
  VSTString accountName = nullptr;  // auth_user_name (and user_name of the album list)
  VSTString password = nullptr;     // enters the token only; never sent
  int32_t privacy = 0;              // privacy level of uploads
};

// Request timeouts in seconds without progress.
struct TavloTimeouts {
  double requestSeconds = 60;  // signature, album creation, album list
  double uploadSeconds = 250;  // the photo upload
};

// Timeouts new clients start with (60 s / 250 s unless the command line's --timeout or a test
// changed them). Set them before threads start; the setter is not meant for use while calls run.
TavloTimeouts TavloDefaultTimeouts();
void TavloSetDefaultTimeouts(const TavloTimeouts& timeouts);

class TavloServiceClient {
 public:
  // apiHost: host or host:port of the API server; empty for TavloApiHost().
  explicit TavloServiceClient(const TavloAccount& account, std::string apiHost = {});

  void setTimeouts(const TavloTimeouts& timeouts) { timeouts_ = timeouts; }
  const std::string& apiHost() const { return apiHost_; }

  // GETs a fresh signature: the whole answer body as text, unchanged. Never null: an empty string when
  // the request fails or the body is not UTF-8 text (the request that follows then fails at the
  // service). Owned by the caller.
  VSTString getTavloAPISignatureSync() const;
  // md5hex(md5hex(password) + signature), 32 lower-case hex digits; owned by the caller. A null
  // signature counts as empty. Null when MD5 is not available (then the calls send nothing).
  VSTString getTavloAuthToken(VSTString signature) const;
  // POSTs the file as the multipart body (see multipartBody.h) to the address, unchanged. The answer
  // body, or none when the address is not a valid URL (nothing is sent) or the request failed.
  TavloAnswer POSTFileDataSync(VSTString address, std::span<const uint8_t> fileData,
                               VSTString fileName) const;

  // Uploads one photo with its texts and position (sent with six decimals of the single-precision
  // values) into albumName (borrowed for the call; null for no album). Returns the answer body, or
  // none. The name is also the file name of the multipart part (unescaped there).
  TavloAnswer uploadPhotoToTavloSync(std::span<const uint8_t> photo, VSTString name,
                                     VSTString description, VSTString keywords, float lattitude,
                                     float longitude, VSTString albumName = nullptr) const;
  // Creates the album; the result code of the answer (0 created, 213 there already, 100 no answer).
  int32_t createAlbumInTavloSync(VSTString albumName) const;
  // The account's album names, or null when the answer is missing or its result code is not 0.
  std::unique_ptr<VSTStringList> getAlbumNamesInTavloSync() const;

  // The strings in order with the divider between two neighbours: (a, b, c) and " " give "a b c".
  // Null elements count as empty; a null divider as none. New string owned by the caller.
  static VSTString makeStringFromArray(const std::vector<VSTString>& strings, VSTString divider);

 private:
  // Fetches a signature, formats the template (after the host) with the escaped account name, the
  // signature, the token and `value`, and sends it as a GET; returns its answer.
  TavloAnswer GetServiceRequest(VSTString pathTemplate, VSTString escapedAccount,
                                VSTString value) const;
  VSTString CopyAddress(VSTString pathAndQuery) const;

  TavloAccount account_;
  std::string apiHost_;
  TavloTimeouts timeouts_;
};
