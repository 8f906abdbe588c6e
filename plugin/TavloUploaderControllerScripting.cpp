// The controller's two scripting operations: thin forwards to the scripts of iphoto/iPhotoScripts.
#include "iphoto/iPhotoScripts.h"
#include "plugin/TavloUploaderController.h"

VSTString TavloUploaderController::getImageIDFromPath(VSTString imagePath) {
  return iPhotoCopyImageIDFromPath(imagePath);
}

void TavloUploaderController::addCommentToiPhotoItem(VSTString text, VSTString photoID) {
  iPhotoAddCommentToItem(text, photoID);
}
