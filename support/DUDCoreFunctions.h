// DUDCoreFunctions: small helpers used across the shared modules: release-and-clear, the HFS name
// record made from and turned back into a string, and the keyboard query.
#pragma once

#include "platform/files/fileManager.h"
#include "support/stringEngine.h"

// Releases the reference when present and returns none: `h = uCFRelease(h);`.
template <class T>
T* uCFRelease(T* ref) {
  if (ref) ref->Release();
  return nullptr;
}

// The Option (Alt) key is never reported as held.
bool uAltPressed();
// Copies at most the first 255 code units of text into name and sets its length; null gives length 0.
void utMakeHFSStringFromCFString(VSTString text, HFSUniStr255* name);
// New string from the name's code units; stored into *out and returned. Owned by the caller.
VSTString utMakeCFStringFromHFSString(const HFSUniStr255* name, VSTString* out);
