// The export run: album creation, then for each selected photo its texts, its position (from the
// photo's file, else from the library database), a rendered JPEG read back and removed, the upload,
// and the photo's address written into its comment; progress and cancel shared with the host.
#include <cmath>
#include <cstdint>
#include <vector>

#include "iphoto/iPhotoDBAccess.h"
#include "metadata/gpsReader.h"
#include "platform/files/fileManager.h"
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

// A photo's pixel size for the options record: the fraction cut off, negative (and not-a-number)
// values giving 0, values of 2^32 and above giving the largest 32-bit value.
uint32_t PixelsFromFloat(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967296.0f) return UINT32_MAX;
  return uint32_t(value);
}

}  // namespace

void TavloUploaderController::performExport(const std::string& /*path*/) {
  iPhotoDBAccess database;
  const bool databaseOpen = database.findAndOpeniPhotoDatabase() == 0;

  ImageExportOptions options;
  options.width = options.height = mSize > 0 ? uint32_t(mSize) : 0;
  const int32_t photoCount = mExportMgr ? mExportMgr->imageCount() : 0;
  mCancelExport.store(false);

  if (mAlbumName) {
    {
      std::lock_guard<std::mutex> lock(mProgressLock);
      mProgress.currentItem = 0;
      mProgress.message = u"Creating Album...";
    }
    const int32_t result = createAlbumInTavloSync(mAlbumName);
    if (result != kTavloResultOK && result != kTavloResultAlbumExists) mAlbumName.reset();
  }

  int32_t index = 0;
  bool rendered = true;
  int32_t withoutPosition = 0;
  while (!mCancelExport.load() && rendered && index < photoCount) {
    const int32_t i = index++;
    double latitude = 0.0, longitude = 0.0;
    GPSInfoRecord record{};
    {
      const OwnedString message(VSTStringCreateWithFormat(VSTSTR("Upload Image %d of %d"),
                                                          int(i + 1), int(photoCount)));
      std::lock_guard<std::mutex> lock(mProgressLock);
      mProgress.currentItem = uint32_t(i);
      mProgress.message = message ? std::u16string(message.get()->View()) : std::u16string();
    }

    const std::vector<std::u16string> keywordList = mExportMgr->imageKeywordsAtIndex(i);
    const OwnedString title(NewString(mExportMgr->imageTitleAtIndex(i)));
    const OwnedString comment(NewString(mExportMgr->imageCommentsAtIndex(i)));
    const std::optional<std::string> imagePathText = mExportMgr->imagePathAtIndex(i);
    if (!imagePathText) continue;  // nothing to render: the photo is skipped, the run goes on
    const OwnedString imagePath(NewStringFromUTF8(*imagePathText));
    const OwnedString photoID(getImageIDFromPath(imagePath));

    const OwnedString sourcePath(NewStringFromUTF8(mExportMgr->sourcePathAtIndex(i)));
    if (gpsGetCoordinatesFromFilePath(sourcePath, &record) == 0) {
      latitude = record.latitudeRef == 'N' ? record.latitude : -record.latitude;
      longitude = record.longitudeRef == 'W' ? -record.longitude : record.longitude;
    } else if (databaseOpen) {
      database.findCoordinatesForPhotoAtPath(sourcePath, &latitude, &longitude);
    }
    gpsReleaseInfoRecord(&record);
    if (longitude == 0.0 || latitude == 0.0) ++withoutPosition;

    std::vector<OwnedString> keywordHolders;
    std::vector<VSTString> keywordStrings;
    for (const std::u16string& keyword : keywordList) {
      keywordHolders.emplace_back(NewString(keyword));
      keywordStrings.push_back(keywordHolders.back());
    }
    const OwnedString keywords(makeStringFromArray(keywordStrings, VSTSTR(" ")));

    if (mSize == 0) {
      const ExportImageSize size = mExportMgr->imageSizeAtIndex(i);
      options.width = PixelsFromFloat(size.width);
      options.height = PixelsFromFloat(size.height);
    }

    const OwnedString tempPath(VSTStringCreateWithFormat(VSTSTR("/tmp/TavloUploaderTemp%li.jpg"), long(i)));
    const std::string tempPathText = VSTStringCopyUTF8String(tempPath);
    rendered = mExportMgr->exportImageAtIndex(i, tempPathText, options);
    if (rendered) {
      // The file is read back and gone before the upload starts. A file that is not this user's
      // regular file (a link planted in the shared folder, say) is neither read nor uploaded.
      std::vector<uint8_t> photo;
      if (platform::ReadOwnFileAndRemove(tempPathText, &photo) == macerr::noErr) {
        const TavloAnswer answer = uploadPhotoToTavloSync(photo, title, comment, keywords,
                                                          float(latitude), float(longitude));
        if (processTavloResult(answer) == kTavloResultOK) {
          const OwnedString address(getTavloResultURL(answer));
          addCommentToiPhotoItem(address, photoID);
        }
      }
    }
  }

  if (databaseOpen) database.closeiPhotoDatabase();
  {
    std::lock_guard<std::mutex> lock(mProgressLock);
    mProgress.message.reset();
    mProgress.shouldStop = true;
  }
  const OwnedString page(iuGetIndCFString(
      kWebAddressTable, withoutPosition > 0 ? kFinalPageSomeUnplaced : kFinalPageAllPlaced));
  if (page) platform::Workspaces().openURL(VSTStringCopyUTF8String(page));
}
