/*
 * Answers the export plug-in's questions about a selection of library photos and serves its render
 * requests. Index-based queries map an index to a photo key through selection_ and read that photo
 * from the library, with AskedPhotoAt keeping the last row read until the library's version
 * changes. exportImageAtIndex creates the RenderAhead on the first request, takes the render for
 * the asked index and moves its file to the plug-in's path; RenderPhoto, run by the render
 * workers, hands over the original or renders a JPEG, and PredictOptions guesses the options of
 * photos rendered ahead. Failures are collected under mutex_ for renderFailures.
 */
#include "host/libraryExportManager.h"

#include <unistd.h>

#include <algorithm>

#include "host/jpegRenderer.h"
#include "host/originalHandover.h"
#include "platform/text/uniString.h"
#include "support/ownedString.h"

namespace host {

// When the conversion yields no string the result is empty UTF-16 text.
std::u16string ToUTF16(const std::string& utf8) {
  const OwnedString text(VSTStringFromUTF8(utf8.data(), VSTIndex(utf8.size())));
  return text ? std::u16string(text.get()->View()) : std::u16string();
}

LibraryExportManager::LibraryExportManager(PhotoLibrary& library, std::vector<int64_t> selection,
                                           ExportDialogHooks hooks)
    : library_(library), selection_(std::move(selection)), hooks_(std::move(hooks)) {}

// An index outside the selection gives no photo before the library is asked at all.
std::optional<LibraryPhoto> LibraryExportManager::PhotoAt(int32_t index) {
  if (index < 0 || size_t(index) >= selection_.size()) return std::nullopt;
  return library_.Photo(selection_[size_t(index)]);
}

std::optional<LibraryPhoto> LibraryExportManager::AskedPhotoAt(int32_t index) {
  // The plug-in asks up to six questions about one photo in a row: its row is read once, and again
  // only when the library has changed meanwhile.
  const uint64_t version = library_.Version();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!asked_ || askedIndex_ != index || askedVersion_ != version) {
    asked_ = PhotoAt(index);
    askedIndex_ = index;
    askedVersion_ = version;
  }
  return asked_;
}

// Key 0 stands for no photo here; albumsOfImageAtIndex and exportImageAtIndex test for it.
int64_t LibraryExportManager::photoKeyAtIndex(int32_t index) const {
  return index >= 0 && size_t(index) < selection_.size() ? selection_[size_t(index)] : 0;
}

int32_t LibraryExportManager::imageCount() { return int32_t(selection_.size()); }

std::optional<std::vector<int32_t>> LibraryExportManager::albumsOfImageAtIndex(int32_t index) {
  const int64_t key = photoKeyAtIndex(index);
  if (key == 0) return std::nullopt;
  std::vector<int32_t> numbers;
  // Album keys are narrowed to int32_t for the protocol, and albumNameAtIndex receives that same
  // number back.
  for (int64_t album : library_.AlbumKeysOfPhoto(key)) numbers.push_back(int32_t(album));
  return numbers;
}

std::u16string LibraryExportManager::albumNameAtIndex(int32_t albumNumber) {
  return ToUTF16(library_.AlbumName(albumNumber));
}

std::u16string LibraryExportManager::imageTitleAtIndex(int32_t index) {
  auto photo = AskedPhotoAt(index);
  return photo ? ToUTF16(photo->title) : std::u16string();
}

std::u16string LibraryExportManager::imageCommentsAtIndex(int32_t index) {
  auto photo = AskedPhotoAt(index);
  return photo ? ToUTF16(photo->comment) : std::u16string();
}

std::vector<std::u16string> LibraryExportManager::imageKeywordsAtIndex(int32_t index) {
  std::vector<std::u16string> keywords;
  if (auto photo = AskedPhotoAt(index))
    for (const std::string& k : photo->keywords) keywords.push_back(ToUTF16(k));
  return keywords;
}

std::optional<std::string> LibraryExportManager::imagePathAtIndex(int32_t index) {
  auto photo = AskedPhotoAt(index);
  // An empty image path is reported as no path rather than as empty text.
  if (!photo || photo->imagePath.empty()) return std::nullopt;
  return photo->imagePath;
}

std::string LibraryExportManager::sourcePathAtIndex(int32_t index) {
  auto photo = AskedPhotoAt(index);
  return photo ? photo->sourcePath : std::string();
}

ExportImageSize LibraryExportManager::imageSizeAtIndex(int32_t index) {
  auto photo = AskedPhotoAt(index);
  if (!photo) return {};
  return {float(photo->width), float(photo->height)};
}

bool LibraryExportManager::RenderPhoto(int32_t index, const std::string& dest,
                                       const ImageExportOptions& options, std::string* error) {
  auto photo = PhotoAt(index);
  if (!photo) {
    *error = "no such photo";
    return false;
  }
  // The library's recorded size goes along as a hint so neither step has to open the file just to
  // learn it.
  const KnownPixelSize known{photo->width, photo->height};
  // Only when HandOverOriginal returns false is the photo rendered as a JPEG into the same dest.
  if (HandOverOriginal(photo->imagePath, dest, options, error, known)) return true;
  return RenderJPEG(photo->imagePath, dest, options, error, known);
}

ImageExportOptions LibraryExportManager::PredictOptions(int32_t next, int32_t asked,
                                                        const ImageExportOptions& options) {
  // A box of the asked photo's own size is the "own size" limit: it follows each photo's size.
  ImageExportOptions predicted = options;
  // The prediction applies only when the asked box equals the asked photo's own size, negatives
  // read as 0: asked photo 4000 x 3000 with box 4000 x 3000 and next photo 3000 x 2000 predicts
  // 3000 x 2000. Any other box, or a missing next photo, keeps the options as asked.
  auto askedPhoto = PhotoAt(asked);
  if (!askedPhoto || uint32_t(std::max(askedPhoto->width, 0)) != options.width ||
      uint32_t(std::max(askedPhoto->height, 0)) != options.height)
    return predicted;
  if (auto nextPhoto = PhotoAt(next)) {
    predicted.width = uint32_t(std::max(nextPhoto->width, 0));
    predicted.height = uint32_t(std::max(nextPhoto->height, 0));
  }
  return predicted;
}

bool LibraryExportManager::exportImageAtIndex(int32_t index, const std::string& dest,
                                              const ImageExportOptions& options) {
  // This default message covers an index with no photo, which never reaches the renderer.
  std::string error = "no such photo";
  bool ok = false;
  if (photoKeyAtIndex(index) != 0) {
    std::lock_guard<std::mutex> lock(aheadMutex_);
    if (!ahead_) {
      // Two renders side by side, one thread each, share the two cores better than one render
      // with two threads (JPEG decoding is serial).
      SetRenderConcurrency(1);
      // The render-ahead folder is the destination's folder; a bare name, or one directly under
      // "/", gives RenderAhead an empty folder.
      const size_t slash = dest.rfind('/');
      ahead_ = std::make_unique<RenderAhead>(
          [this](int32_t i, const std::string& path, const ImageExportOptions& o, std::string* e) {
            return RenderPhoto(i, path, o, e);
          },
          [this](int32_t next, int32_t asked, const ImageExportOptions& o) {
            return PredictOptions(next, asked, o);
          },
          imageCount(), slash == std::string::npos || slash == 0 ? std::string() : dest.substr(0, slash));
    }
    // Take yields the render for this index made with these options; its file is then moved to
    // dest, and error carries the render's own message when it failed.
    RenderAhead::Rendered rendered = ahead_->Take(index, options);
    error = rendered.error;
    ok = rendered.ok && MoveIntoPlace(rendered.path, dest, &error);
    // A finished render that could not be moved into place is deleted so its file is not left
    // behind.
    if (rendered.ok && !ok) unlink(rendered.path.c_str());
    if (!ok) ahead_->Discard();  // the run stops here: nothing ahead will be asked for
  }
  if (ok) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  // The key is looked up again for the message, so a bad index reads "photo 0: no such photo".
  renderFailures_.push_back("photo " + std::to_string(photoKeyAtIndex(index)) + ": " + error);
  return false;
}

void LibraryExportManager::DiscardRenderedAhead() {
  std::lock_guard<std::mutex> lock(aheadMutex_);
  // Destroying the RenderAhead is what drops the pending renders; the next exportImageAtIndex
  // creates a new one with the concurrency set again.
  ahead_.reset();
}

void LibraryExportManager::startExport() {
  if (hooks_.startExport) hooks_.startExport();
}

void LibraryExportManager::clickExport() {
  if (hooks_.clickExport) hooks_.clickExport();
}

std::vector<std::string> LibraryExportManager::renderFailures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return renderFailures_;
}

}  // namespace host
