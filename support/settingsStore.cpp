#include "support/settingsStore.h"

#include <unicode/uchar.h>

#include <limits>
#include <string>

#include "platform/security/keychain.h"
#include "platform/system/preferences.h"
#include "platform/files/propertyList.h"

namespace {

// The UTF-8 bytes of a string; an absent or empty one gives "". False when the string has no UTF-8
// form (an unpaired surrogate), which must not be cut or replaced silently.
bool UTF8Bytes(VSTString h, std::string* out) {
  out->clear();
  return !h || platform::unicode::EncodeUTF8(h->View(), out);
}

// A local copy of a secret, overwritten before its memory goes back to the heap.
struct Secret {
  std::string bytes;
  Secret() = default;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() {
    for (char& c : bytes) reinterpret_cast<volatile char&>(c) = 0;
  }
};

// The preference key as UTF-8, and the key released (the pref functions own their key). False when
// the key cannot be stored as it is (see StorableText).
bool TakeKey(VSTString key, std::string* utf8) {
  const bool ok = UTF8Bytes(key, utf8) && utf8->find('\0') == std::string::npos;
  VSTStringRelease(&key);
  return ok;
}

// A text the preference file can hold unchanged: one with a UTF-8 form and no U+0000 (the file's
// strings end at a NUL, which would store a shortened text and report success).
bool StorableText(VSTString h) {
  std::string utf8;
  return UTF8Bytes(h, &utf8) && utf8.find('\0') == std::string::npos;
}

// The decimal value of a stored text as VSTStringGetIntValue reads it (white space, sign, digits up
// to the first other character; no digits give 0), or false when the digits do not fit 32 signed
// bits: such a text counts as no value, as the same number stored as a number does.
bool IntValueOfText(VSTString text, int32_t* value) {
  const std::u16string_view s = text ? text->View() : std::u16string_view();
  size_t i = 0;
  while (i < s.size() && u_isUWhiteSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
  int64_t magnitude = 0;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    magnitude = magnitude * 10 + (s[i] - u'0');
    if (magnitude > int64_t(std::numeric_limits<int32_t>::max()) + 1) return false;
  }
  const int64_t number = negative ? -magnitude : magnitude;
  if (number > std::numeric_limits<int32_t>::max()) return false;
  *value = VSTStringGetIntValue(text);  // the same reading, now known to be in range
  return true;
}

}  // namespace

OSStatus securityStorePassword(VSTString service, VSTString account, VSTString password) {
  std::string s, a;
  Secret p;
  if (!UTF8Bytes(service, &s) || !UTF8Bytes(account, &a) || !UTF8Bytes(password, &p.bytes)) {
    return macerr::paramErr;
  }
  platform::Keychain& keychain = platform::Keychains();
  OSStatus status = keychain.addGenericPassword(s, a, p.bytes);
  if (status != macerr::errSecDuplicateItem) return status;
  // Replace, never update in place: find the existing item, delete it, add again. Should that last
  // add fail, the old password is put back, so that a failed store loses nothing.
  Secret old;
  status = keychain.findGenericPassword(s, a, &old.bytes);
  if (status != macerr::noErr) return status;
  status = keychain.deleteGenericPassword(s, a);
  if (status != macerr::noErr) return status;
  status = keychain.addGenericPassword(s, a, p.bytes);
  if (status != macerr::noErr) keychain.addGenericPassword(s, a, old.bytes);
  return status;
}

VSTString securityLoadPassword(VSTString service, VSTString account) {
  std::string s, a;
  Secret p;
  if (UTF8Bytes(service, &s) && UTF8Bytes(account, &a)) {
    if (platform::Keychains().findGenericPassword(s, a, &p.bytes) != macerr::noErr) p.bytes.clear();
  }
  return VSTStringFromUTF8(p.bytes.data(), VSTIndex(p.bytes.size()));
}

OSStatus prefStoreString(VSTString key, VSTString value) {
  std::string k;
  if (!TakeKey(key, &k) || !StorableText(value)) return macerr::paramErr;
  const platform::PropertyValue v =
      value ? platform::PropertyValue::String(value) : platform::PropertyValue();
  return platform::Preferences().setAppValue(k, v);
}

OSStatus prefLoadString(VSTString key, VSTString* value) {
  std::string k;
  if (!TakeKey(key, &k)) return macerr::noErr;  // no such key can have been stored
  const platform::PropertyValue stored = platform::Preferences().copyAppValue(k);
  if (value && stored.IsString()) {
    VSTString text = stored.AsString();
    text->Retain();
    *value = text;
  }
  return macerr::noErr;
}

OSStatus prefLoadUInt32(VSTString key, int32_t* value) {
  std::string k;
  if (!TakeKey(key, &k)) return -1;
  const platform::PropertyValue stored = platform::Preferences().copyAppValue(k);
  OSStatus status = -1;  // no usable value
  if (int32_t number = 0; stored.IsString()) {
    if (IntValueOfText(stored.AsString(), &number)) {
      if (value) *value = number;
      status = macerr::noErr;
    }
  } else if (int64_t number = 0; stored.GetInteger(&number)) {
    if (number >= std::numeric_limits<int32_t>::min() &&
        number <= std::numeric_limits<int32_t>::max()) {
      if (value) *value = int32_t(number);
      status = macerr::noErr;
    }
  }
  return status;
}

OSStatus prefStoreUInt32(VSTString key, int32_t value) {
  std::string k;
  if (!TakeKey(key, &k)) return macerr::paramErr;
  return platform::Preferences().setAppValue(k, platform::PropertyValue::Integer(value));
}
