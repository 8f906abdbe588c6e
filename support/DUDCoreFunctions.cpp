/*
 * Converts between strings and 255-unit HFS name records, and answers the Option-key query with a
 * constant.
 */
#include "support/DUDCoreFunctions.h"

#include <algorithm>
#include <cstring>

bool uAltPressed() { return false; }

void utMakeHFSStringFromCFString(VSTString text, HFSUniStr255* name) {
  if (!name) return;
  // The record holds at most 255 code units; longer text is truncated.
  const VSTIndex length = std::min<VSTIndex>(VSTStringGetLength(text), 255);
  for (VSTIndex i = 0; i < length; ++i) name->unicode[i] = VSTStringGetUniChar(text, i);
  name->length = uint16_t(length);
}

VSTString utMakeCFStringFromHFSString(const HFSUniStr255* name, VSTString* out) {
  VSTString result = nullptr;
  if (name) result = VSTStringFromUTF16(name->unicode, std::min<VSTIndex>(name->length, 255));
  if (out) *out = result;
  return result;
}
