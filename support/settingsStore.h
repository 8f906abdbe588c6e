// settingsStore: the plug-in's stored settings. The account password lives in the user's keychain
// as a generic password item (platform/security/keychain.h); the account name and the menu choices live in
// the preference domain of the current application (platform/system/preferences.h), as strings and signed
// 32-bit integers. The functions keep no state of their own.
//
// Ownership: every pref function takes ownership of the key it is given and releases it before it
// returns (a constant key, VSTSTR, is unaffected). Values handed back are new references owned by
// the caller. Keychain arguments are borrowed.
// Threads: meant for the interface thread; the layers below are thread-safe.
#pragma once

#include <cstdint>

#include "support/stringEngine.h"

// Stores the password for (service, account), replacing an existing one (delete, then add again;
// when that add fails the old password is put back). Returns 0, or the keychain's status of the
// last add (errSecNotAvailable when there is no keychain); when an existing item cannot be found or
// deleted, that status. paramErr when a string has no UTF-8 form.
OSStatus securityStorePassword(VSTString service, VSTString account, VSTString password);
// The stored password for (service, account), decoded as UTF-8 (else Mac OS Roman), or an empty
// string when there is none or the keychain cannot be read. Never null. Owned by the caller.
VSTString securityLoadPassword(VSTString service, VSTString account);

// Sets the string under the key; a null value removes the key. The preference system writes the
// value through to its file at once, so the result says whether that worked: 0 when the value is
// stored (the next load gives it back), otherwise the store's status (ioErr, a file system code) and
// the key keeps what it held. paramErr, with nothing stored, for a key or value with no UTF-8 form or
// holding U+0000, which the file cannot keep unchanged. The controller ignores the result.
OSStatus prefStoreString(VSTString key, VSTString value);
// When a string is stored under the key, writes a new reference to it into *value (the old contents
// of *value are not released); otherwise, also for a value of another type, leaves *value
// unchanged. Returns 0.
OSStatus prefLoadString(VSTString key, VSTString* value);
// 0 and the value in *value when the key holds a number that fits 32 signed bits (a real is cut
// toward zero) or a string whose decimal value fits them (0 for text that is no number); -1 with
// *value unchanged when there is no such value. A value beyond 32 bits is no value, as number and
// as text alike.
OSStatus prefLoadUInt32(VSTString key, int32_t* value);
// Stores the value as a signed 32-bit number under the key. 0 when it is stored, otherwise the
// store's status (paramErr for a key that cannot be stored) and the key keeps what it held, as for
// prefStoreString.
OSStatus prefStoreUInt32(VSTString key, int32_t value);
