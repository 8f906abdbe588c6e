// ownedString: an owning holder for one string handle, for code that creates handles and must give
// them up on every path. The handle API itself (VSTString, VSTStringRelease) stays as it is for
// callers; this only keeps implementations from releasing by hand.
//
// Contract: the holder owns the one reference it was given (null allowed) and releases it with
// VSTStringRelease when it is destroyed, reset or assigned over. get() and the conversion lend the
// handle without a reference. addr() is for out-parameters of the string engine's style (a function
// that stores a new handle through a VSTString*): the holder must be empty then, or the old handle is
// lost to that function's own rules. Move-only; not thread-safe (like the handle it holds).
#pragma once

#include <utility>

#include "support/stringEngine.h"

class OwnedString {
 public:
  explicit OwnedString(VSTString h = nullptr) noexcept : h_(h) {}
  ~OwnedString() { VSTStringRelease(&h_); }
  OwnedString(const OwnedString&) = delete;
  OwnedString& operator=(const OwnedString&) = delete;
  OwnedString(OwnedString&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  OwnedString& operator=(OwnedString&& other) noexcept {
    if (this != &other) reset(std::exchange(other.h_, nullptr));
    return *this;
  }

  VSTString get() const noexcept { return h_; }
  operator VSTString() const noexcept { return h_; }
  explicit operator bool() const noexcept { return h_ != nullptr; }
  VSTString* addr() noexcept { return &h_; }
  // Releases the held handle and takes `h` instead.
  void reset(VSTString h = nullptr) noexcept {
    VSTString old = std::exchange(h_, h);
    VSTStringRelease(&old);
  }
  // Gives up ownership: the caller now owns the returned handle.
  [[nodiscard]] VSTString release() noexcept { return std::exchange(h_, nullptr); }

 private:
  VSTString h_;
};
