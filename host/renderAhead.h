// renderAhead: renders the photos an export run will ask for next while it is busy with the current
// one. The plug-in asks for one photo at a time, in index order, with options fixed for the run, so
// after a request for photo i the next ones are predicted to be i + 1, i + 2 with the same options.
// Two worker threads render them into a private folder (mode 0700, "TavloRenderAhead-<pid>.XXXXXX",
// files "render-<n>.jpg") that this object creates and removes; Take() hands a finished render
// over, or waits for the one in progress. The destination plays no part in the prediction: a render
// is moved into whatever path is given (a rename on the same file system, else a copy).
//
// Memory and disk stay bounded: besides the photo asked for, at most `depth` photos are rendered or
// held ahead. Whatever is not taken is discarded with its file: on a request that does not match
// (another index, other options), a failed render, Discard(), and the destructor, which also joins
// the workers and removes the folder. A render's outcome, failure included, reaches the caller only
// through the Take() of its index.
//
// Thread safety: Take() and Discard() may be called from any thread (the export thread in practice);
// the render function is called on the worker threads, several at once, and must be thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin/ExportPluginProtocol.h"

namespace host {

class RenderAhead {
 public:
  // Renders photo `index` with `options` into the new file `dest`; false with *error set on failure
  // (and nothing left at `dest`).
  using RenderFunction = std::function<bool(int32_t index, const std::string& dest,
                                            const ImageExportOptions& options, std::string* error)>;

  // The options photo `next` is expected to be asked with, given that photo `asked` was asked for
  // with `options` (the run's options are fixed, but a size limit of the photo's own size follows
  // each photo's size). Called under the object's lock: keep it short and do not call back.
  using PredictFunction = std::function<ImageExportOptions(int32_t next, int32_t asked,
                                                           const ImageExportOptions& options)>;

  // What Take() hands over.
  struct Rendered {
    bool ok = false;
    std::string path;   // the rendered file (ok only); the caller moves or removes it
    std::string error;  // why the render failed (not ok only)
  };

  // `photoCount` bounds the prediction; `predict` may be empty (the same options for every photo);
  // `folderParent` is where the private folder is made (the destination's folder, so that handing
  // over is a rename), else in the private place of platform::MakePrivateTemporaryFolder.
  RenderAhead(RenderFunction render, PredictFunction predict, int32_t photoCount,
              const std::string& folderParent, int workers = 2, int depth = 2);
  ~RenderAhead();
  RenderAhead(const RenderAhead&) = delete;
  RenderAhead& operator=(const RenderAhead&) = delete;

  // The render of photo `index` with `options`: the one rendered ahead when it was predicted, else a
  // fresh one (everything ahead is discarded first). Blocks until it is done. Afterwards photos
  // index + 1 .. index + depth are rendered ahead with the same options; after a failure nothing is.
  // Without a private folder (it could not be made) the result is a failure saying so.
  Rendered Take(int32_t index, const ImageExportOptions& options);

  // Drops everything rendered or queued ahead and removes its files (renders in progress are removed
  // when they finish).
  void Discard();

  // The private folder ("" when it could not be made); for tests.
  const std::string& folder() const { return folder_; }

 private:
  struct Slot {
    int32_t index = 0;
    ImageExportOptions options;
    enum class State { kQueued, kRunning, kDone } state = State::kQueued;
    bool ok = false;
    std::string path;
    std::string error;
    bool discarded = false;  // nobody will take it: its file goes as soon as it is done
  };

  void Work();
  // Keeps the slots of [index, index + depth] rendered with `options`; drops all others. mutex_ held.
  void PlanLocked(int32_t index, const ImageExportOptions& options);
  // Drops one slot: a finished file is removed, a running one is removed when it ends. mutex_ held.
  void DropLocked(const std::shared_ptr<Slot>& slot);

  RenderFunction render_;
  PredictFunction predict_;
  const int32_t photoCount_;
  const int depth_;
  std::string folder_;
  uint64_t serial_ = 0;  // names the files in the folder

  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<std::shared_ptr<Slot>> slots_;  // in index order
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// Moves the file `from` to the new path `to` under the rules for a render destination in a shared
// folder: no symbolic link at `to` is followed and nothing is written through one; a stale regular
// file of this user there is replaced, anything else makes the move fail (*error set, `from` left in
// place). Same file system: a rename that never replaces; else a copy into an exclusively created
// file (mode 0600) and `from` removed.
bool MoveIntoPlace(const std::string& from, const std::string& to, std::string* error);

}  // namespace host
