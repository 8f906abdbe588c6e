/*
 * Builds the script texts that drive the host application and runs them through the shared script
 * runner. Each Create function escapes the free text with iPhotoCreateEscapedScriptString before
 * formatting it into a new handle. The Copy and Add functions build a script and pass it to Run,
 * which converts it to UTF-8 before it reaches the runner.
 */
#include "iphoto/iPhotoScripts.h"

#include <string>

#include "platform/system/scriptRunner.h"
#include "support/ownedString.h"

namespace {

// When the script cannot be converted whole, the result carries paramErr and an empty text, and
// the runner is never called; otherwise the runner's own result is returned.
platform::ScriptResult Run(VSTString script) {
  std::string text;
  // A U+0000 (in a path or an address) would cut the script short: it is not run at all.
  if (!VSTStringCopyWholeUTF8(script, &text) || text.find('\0') != std::string::npos) {
    platform::ScriptResult refused;
    refused.error = macerr::paramErr;
    return refused;
  }
  return platform::Scripts().ExecuteScript(text);
}

}  // namespace

VSTString iPhotoCreateEscapedScriptString(VSTString text) {
  if (!text) return nullptr;
  const VSTIndex length = VSTStringGetLength(text);
  std::u16string escaped;
  escaped.reserve(static_cast<size_t>(length) + 8);
  // Walks UTF-16 units, so surrogate pairs pass through unchanged; for example a"b\c becomes
  // a\"b\\c.
  for (VSTIndex i = 0; i < length; ++i) {
    UniChar c = VSTStringGetUniChar(text, i);
    if (c == u'\\' || c == u'"') escaped.push_back(u'\\');
    escaped.push_back(char16_t(c));
  }
  return VSTStringFromUTF16(reinterpret_cast<const UniChar*>(escaped.data()),
                            static_cast<VSTIndex>(escaped.size()));
}

VSTString iPhotoCreateImageIDScript(VSTString imagePath) {
  if (!imagePath) return nullptr;
  const OwnedString escaped(iPhotoCreateEscapedScriptString(imagePath));
  return VSTStringCreateWithFormat(
      VSTSTR("tell application \"iPhoto\" to id of first photo whose image path is \"%@\""),
      escaped.get());
}

VSTString iPhotoCreateAddCommentScript(VSTString photoID, VSTString text) {
  if (!photoID || !text) return nullptr;
  const OwnedString escaped(iPhotoCreateEscapedScriptString(text));
  return VSTStringCreateWithFormat(
      VSTSTR("tell application \"iPhoto\" \r tell photo id %@ \r set myComment to comment \r "
             "set comment to myComment & return & return & \"%@\" \r end tell \r  end tell"),
      photoID, escaped.get());
}

VSTString iPhotoCopyImageIDFromPath(VSTString imagePath) {
  const OwnedString script(iPhotoCreateImageIDScript(imagePath));
  if (!script) return nullptr;
  // A script error and an empty answer (no matching photo) both give null; the id the host prints
  // is read back as UTF-8.
  const platform::ScriptResult result = Run(script);
  if (result.error != macerr::noErr || result.text.empty()) return nullptr;
  return VSTStringFromUTF8(result.text.data(), static_cast<VSTIndex>(result.text.size()));
}

void iPhotoAddCommentToItem(VSTString text, VSTString photoID) {
  const OwnedString script(iPhotoCreateAddCommentScript(photoID, text));
  if (script) Run(script);
}
