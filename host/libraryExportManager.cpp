#include "host/libraryExportManager.h"

#include "host/jpegRenderer.h"
#include "host/originalHandover.h"
#include "platform/text/uniString.h"
#include "support/ownedString.h"

namespace host {

std::u16string ToUTF16(const std::string& utf8) {
  const OwnedString text(VSTStringFromUTF8(utf8.data(), VSTIndex(utf8.size())));
  return text ? std::u16string(text.get()->View()) : std::u16string();
}

LibraryExportManager::LibraryExportManager(PhotoLibrary& library, std::vector<int64_t> selection,
                                           ExportDialogHooks hooks)
    : library_(library), selection_(std::move(selection)), hooks_(std::move(hooks)) {}

std::optional<LibraryPhoto> LibraryExportManager::PhotoAt(int32_t index) {
  if (index < 0 || size_t(index) >= selection_.size()) return std::nullopt;
  return library_.Photo(selection_[size_t(index)]);
}

int64_t LibraryExportManager::photoKeyAtIndex(int32_t index) const {
  return index >= 0 && size_t(index) < selection_.size() ? selection_[size_t(index)] : 0;
}

int32_t LibraryExportManager::imageCount() { return int32_t(selection_.size()); }

std::optional<std::vector<int32_t>> LibraryExportManager::albumsOfImageAtIndex(int32_t index) {
  const int64_t key = photoKeyAtIndex(index);
  if (key == 0) return std::nullopt;
  std::vector<int32_t> numbers;
  for (int64_t album : library_.AlbumKeysOfPhoto(key)) numbers.push_back(int32_t(album));
  return numbers;
}

std::u16string LibraryExportManager::albumNameAtIndex(int32_t albumNumber) {
  return ToUTF16(library_.AlbumName(albumNumber));
}

std::u16string LibraryExportManager::imageTitleAtIndex(int32_t index) {
  auto photo = PhotoAt(index);
  return photo ? ToUTF16(photo->title) : std::u16string();
}

std::u16string LibraryExportManager::imageCommentsAtIndex(int32_t index) {
  auto photo = PhotoAt(index);
  return photo ? ToUTF16(photo->comment) : std::u16string();
}

std::vector<std::u16string> LibraryExportManager::imageKeywordsAtIndex(int32_t index) {
  std::vector<std::u16string> keywords;
  if (auto photo = PhotoAt(index))
    for (const std::string& k : photo->keywords) keywords.push_back(ToUTF16(k));
  return keywords;
}

std::optional<std::string> LibraryExportManager::imagePathAtIndex(int32_t index) {
  auto photo = PhotoAt(index);
  if (!photo || photo->imagePath.empty()) return std::nullopt;
  return photo->imagePath;
}

std::string LibraryExportManager::sourcePathAtIndex(int32_t index) {
  auto photo = PhotoAt(index);
  return photo ? photo->sourcePath : std::string();
}

ExportImageSize LibraryExportManager::imageSizeAtIndex(int32_t index) {
  auto photo = PhotoAt(index);
  if (!photo) return {};
  return {float(photo->width), float(photo->height)};
}

bool LibraryExportManager::exportImageAtIndex(int32_t index, const std::string& dest,
                                              const ImageExportOptions& options) {
  auto photo = PhotoAt(index);
  std::string error = "no such photo";
  if (photo && HandOverOriginal(photo->imagePath, dest, options, &error)) return true;
  if (photo && RenderJPEG(photo->imagePath, dest, options, &error)) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  renderFailures_.push_back("photo " + std::to_string(photoKeyAtIndex(index)) + ": " + error);
  return false;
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
