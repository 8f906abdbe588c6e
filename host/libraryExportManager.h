// The host's export manager over a selection of photos of a library: what the plug-in asks of the
// photos (titles, comments, keywords, albums, paths, sizes) and rendering a photo as a JPEG (or
// handing over its original when that already is what was asked for). Renders run ahead of the
// plug-in (host/renderAhead): while it uploads photo i, photos i + 1 and i + 2 are rendered on two
// worker threads, and each is handed over (moved into the path the plug-in gives) only when the
// plug-in asks for it; a render's failure is reported then, as for a render made on request.
// startExport and clickExport are handed to the dialog that owns the manager (ExportDialogHooks).
// Threads: the photo queries and exportImageAtIndex run on the export thread, the rest on the
// interface thread; the library serializes its own access, the render notes and the
// photo last asked about are guarded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/photoLibrary.h"
#include "host/renderAhead.h"
#include "plugin/ExportPluginProtocol.h"

namespace host {

// What the dialog does when the plug-in asks the host to start or to press Export.
struct ExportDialogHooks {
  std::function<void()> startExport;
  std::function<void()> clickExport;
};

class LibraryExportManager : public ExportImageProtocol {
 public:
  // `library` must outlive the manager. The selection is a list of photo keys, in export order.
  LibraryExportManager(PhotoLibrary& library, std::vector<int64_t> selection, ExportDialogHooks hooks);

  int32_t imageCount() override;
  std::optional<std::vector<int32_t>> albumsOfImageAtIndex(int32_t index) override;
  std::u16string albumNameAtIndex(int32_t albumNumber) override;
  std::u16string imageTitleAtIndex(int32_t index) override;
  std::u16string imageCommentsAtIndex(int32_t index) override;
  std::vector<std::u16string> imageKeywordsAtIndex(int32_t index) override;
  std::optional<std::string> imagePathAtIndex(int32_t index) override;
  std::string sourcePathAtIndex(int32_t index) override;
  ExportImageSize imageSizeAtIndex(int32_t index) override;
  bool exportImageAtIndex(int32_t index, const std::string& dest,
                          const ImageExportOptions& options) override;
  void startExport() override;
  void clickExport() override;

  // Drops what was rendered ahead and not asked for, with its files (the session calls it when a run
  // has ended, however it ended). Interface thread; the run must have ended.
  void DiscardRenderedAhead();

  int64_t photoKeyAtIndex(int32_t index) const;
  // Why renders failed, one line each ("photo 3: cannot read image ...").
  std::vector<std::string> renderFailures() const;

 private:
  std::optional<LibraryPhoto> PhotoAt(int32_t index);
  // PhotoAt for the plug-in's questions: the last photo asked about is kept until the library changes.
  std::optional<LibraryPhoto> AskedPhotoAt(int32_t index);
  // Renders (or hands over) photo `index` into the new file `dest`; called on the render workers.
  bool RenderPhoto(int32_t index, const std::string& dest, const ImageExportOptions& options,
                   std::string* error);
  // The options photo `next` is expected with, after `asked` was asked for with `options`.
  ImageExportOptions PredictOptions(int32_t next, int32_t asked, const ImageExportOptions& options);

  PhotoLibrary& library_;
  std::vector<int64_t> selection_;
  ExportDialogHooks hooks_;
  mutable std::mutex mutex_;
  std::vector<std::string> renderFailures_;
  std::optional<LibraryPhoto> asked_;  // the last photo the plug-in asked about (mutex_)
  int32_t askedIndex_ = -1;
  uint64_t askedVersion_ = 0;
  std::mutex aheadMutex_;               // guards ahead_ (made on the first render, dropped by Discard)
  std::unique_ptr<RenderAhead> ahead_;
};

// UTF-16 of UTF-8 text (invalid bytes read as Mac OS Roman, as everywhere else).
std::u16string ToUTF16(const std::string& utf8);

}  // namespace host
