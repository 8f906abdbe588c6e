// The export run: album creation, then for each selected photo its texts, its position (from the
// photo's file, else from the library database), a rendered JPEG read back and removed, the upload,
// and the photo's address written into its comment; progress and cancel shared with the host.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "iphoto/iPhotoDBAccess.h"
#include "metadata/gpsReader.h"
#include "platform/files/fileManager.h"
#include "platform/files/privateTemp.h"
#include "platform/ui/workspace.h"
#include "plugin/TavloUploaderController.h"
#include "support/localizedStrings.h"
#include "support/ownedString.h"

namespace {

constexpr int16_t kWebAddressTable = 999;
constexpr int16_t kFinalPageAllPlaced = 2;       // every photo had a position
constexpr int16_t kFinalPageSomeUnplaced = 3;    // at least one photo had none

VSTString NewString(const std::u16string& text) {
  return VSTStringFromUTF16(reinterpret_cast<const UniChar*>(text.data()), VSTIndex(text.size()));
}

VSTString NewStringFromUTF8(const std::string& text) {
  return VSTStringFromUTF8(text.data(), VSTIndex(text.size()));
}

// Where the host renders the photo: the fixed shared path when it is free or this user's own file;
// when something else holds it (another user's file, a link planted there), a file of the same name
// in a new folder only this user can enter (*privateFolder, removed by the caller), so that nobody
// can block the export. The host is given the path in the render call as always.
std::string RenderPath(const std::string& sharedPath, std::string* privateFolder) {
  privateFolder->clear();
  if (platform::IsFreeOrOwnRegularFile(sharedPath)) return sharedPath;
  *privateFolder = platform::MakePrivateTemporaryFolder("TavloUploader");
  if (privateFolder->empty()) return sharedPath;  // no private place: the render refuses safely
  return *privateFolder + sharedPath.substr(sharedPath.rfind('/'));
}

// A photo's pixel size for the options record: the fraction cut off, negative (and not-a-number)
// values giving 0, values of 2^32 and above giving the largest 32-bit value.
uint32_t PixelsFromFloat(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967296.0f) return UINT32_MAX;
  return uint32_t(value);
}

}  // namespace

// One photo of the run: what its steps pass on, owned for the length of one pass.
struct TavloUploaderController::RunPhoto {
  int32_t index = 0;
  OwnedString title;
  OwnedString comment;
  OwnedString photoID;     // the host's id, for the write-back; null when the script found none
  OwnedString sourcePath;  // the original file, whose metadata holds the position
  OwnedString keywords;    // the keyword list joined with single blanks
  double latitude = 0.0;
  double longitude = 0.0;
};

void TavloUploaderController::performExport(const std::string& /*path*/) {
  iPhotoDBAccess database;
  const bool databaseOpen = database.findAndOpeniPhotoDatabase() == 0;

  ImageExportOptions options;
  options.width = options.height = mSize > 0 ? uint32_t(mSize) : 0;
  const int32_t photoCount = mExportMgr ? mExportMgr->imageCount() : 0;
  mCancelExport.store(false);
  if (mAlbumName) createRunAlbum();

  bool rendered = true;
  int32_t withoutPosition = 0;
  for (int32_t i = 0; !mCancelExport.load() && rendered && i < photoCount; ++i) {
    showPhotoProgress(i, photoCount);
    RunPhoto photo;
    if (!readPhotoTexts(i, &photo)) continue;  // nothing to render: skipped, the run goes on
    if (!locatePhoto(&photo, databaseOpen ? &database : nullptr)) ++withoutPosition;
    std::unique_ptr<platform::MappedFile> file;
    rendered = renderAndReadBack(photo, &options, &file);
    if (file) uploadAndWriteBack(photo, file->bytes());
  }

  if (databaseOpen) database.closeiPhotoDatabase();
  finishRun(withoutPosition);
}

void TavloUploaderController::createRunAlbum() {
  {
    std::lock_guard<std::mutex> lock(mProgressLock);
    mProgress.currentItem = 0;
    mProgress.message = u"Creating Album...";
  }
  const int32_t result = createAlbumInTavloSync(mAlbumName);
  // Any other answer drops the album for this run: the photos go up without one.
  if (result != kTavloResultOK && result != kTavloResultAlbumExists) mAlbumName.reset();
}

void TavloUploaderController::showPhotoProgress(int32_t index, int32_t photoCount) {
  const OwnedString message(VSTStringCreateWithFormat(VSTSTR("Upload Image %d of %d"),
                                                      int(index + 1), int(photoCount)));
  std::lock_guard<std::mutex> lock(mProgressLock);
  mProgress.currentItem = uint32_t(index);
  mProgress.message = message ? std::u16string(message.get()->View()) : std::u16string();
}

bool TavloUploaderController::readPhotoTexts(int32_t index, RunPhoto* photo) {
  photo->index = index;
  // The host is asked in this order: keywords, title, comment, image path.
  const std::vector<std::u16string> keywordList = mExportMgr->imageKeywordsAtIndex(index);
  photo->title.reset(NewString(mExportMgr->imageTitleAtIndex(index)));
  photo->comment.reset(NewString(mExportMgr->imageCommentsAtIndex(index)));
  const std::optional<std::string> imagePathText = mExportMgr->imagePathAtIndex(index);
  if (!imagePathText) return false;
  photo->photoID.reset(getImageIDFromPath(OwnedString(NewStringFromUTF8(*imagePathText))));
  photo->sourcePath.reset(NewStringFromUTF8(mExportMgr->sourcePathAtIndex(index)));

  std::vector<OwnedString> keywordHolders;
  std::vector<VSTString> keywordStrings;
  for (const std::u16string& keyword : keywordList) {
    keywordHolders.emplace_back(NewString(keyword));
    keywordStrings.push_back(keywordHolders.back());
  }
  photo->keywords.reset(makeStringFromArray(keywordStrings, VSTSTR(" ")));
  return true;
}

bool TavloUploaderController::locatePhoto(RunPhoto* photo, iPhotoDBAccess* database) {
  GPSInfoRecord record{};
  if (gpsGetCoordinatesFromFilePath(photo->sourcePath, &record) == 0) {
    photo->latitude = record.latitudeRef == 'N' ? record.latitude : -record.latitude;
    photo->longitude = record.longitudeRef == 'W' ? -record.longitude : record.longitude;
  } else if (database) {
    database->findCoordinatesForPhotoAtPath(photo->sourcePath, &photo->latitude, &photo->longitude);
  }
  gpsReleaseInfoRecord(&record);
  // Exactly 0.0 counts as no position (the equator and the prime meridian included); NaN does not.
  return !(photo->longitude == 0.0 || photo->latitude == 0.0);
}

bool TavloUploaderController::renderAndReadBack(const RunPhoto& photo, ImageExportOptions* options,
                                                std::unique_ptr<platform::MappedFile>* file) {
  if (mSize == 0) {
    const ExportImageSize size = mExportMgr->imageSizeAtIndex(photo.index);
    options->width = PixelsFromFloat(size.width);
    options->height = PixelsFromFloat(size.height);
  }
  const OwnedString tempPath(
      VSTStringCreateWithFormat(VSTSTR("/tmp/TavloUploaderTemp%li.jpg"), long(photo.index)));
  std::string privateFolder;
  const std::string tempPathText = RenderPath(VSTStringCopyUTF8String(tempPath), &privateFolder);
  const bool rendered = mExportMgr->exportImageAtIndex(photo.index, tempPathText, *options);
  if (rendered) {
    // The file is read back (mapped: its bytes in memory without a copy on the heap) and gone
    // before the upload starts. A file that is not this user's regular file (a link planted in the
    // shared folder, say) is neither read nor uploaded.
    OSErr err = macerr::noErr;
    *file = platform::MappedFile::MapOwnFileAndRemove(tempPathText, &err);
  }
  if (!privateFolder.empty()) rmdir(privateFolder.c_str());
  return rendered;
}

void TavloUploaderController::uploadAndWriteBack(const RunPhoto& photo,
                                                 std::span<const uint8_t> bytes) {
  const TavloAnswer answer = uploadPhotoToTavloSync(bytes, photo.title, photo.comment,
                                                    photo.keywords, float(photo.latitude),
                                                    float(photo.longitude));
  if (processTavloResult(answer) != kTavloResultOK) return;  // refused: the comment stays as it is
  const OwnedString address(getTavloResultURL(answer));
  addCommentToiPhotoItem(address, photo.photoID);
}

void TavloUploaderController::finishRun(int32_t withoutPosition) {
  {
    std::lock_guard<std::mutex> lock(mProgressLock);
    mProgress.message.reset();
    mProgress.shouldStop = true;
  }
  const OwnedString page(iuGetIndCFString(
      kWebAddressTable, withoutPosition > 0 ? kFinalPageSomeUnplaced : kFinalPageAllPlaced));
  if (page) platform::Workspaces().openURL(VSTStringCopyUTF8String(page));
}
