#include "host/renderAhead.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>

#include "host/fileCopy.h"
#include "host/jpegRenderer.h"
#include "platform/files/privateTemp.h"

namespace host {
namespace {

bool SameOptions(const ImageExportOptions& a, const ImageExportOptions& b) {
  return a.format == b.format && a.quality == b.quality && a.rotation == b.rotation &&
         a.width == b.width && a.height == b.height && a.metadata == b.metadata;
}

// A new folder of mode 0700 in `parent` (the destination's folder, so that the hand-over is a
// rename), else in the usual private place; "" when neither can be made. Its name carries the
// process id, so that the host's start-up clean-up (host/leftovers) knows when its owner is gone.
std::string MakeFolder(const std::string& parent) {
  const std::string prefix = "TavloRenderAhead-" + std::to_string(getpid());
  if (!parent.empty()) {
    std::string pattern = parent + "/" + prefix + ".XXXXXX";
    if (mkdtemp(pattern.data())) return pattern;
  }
  return platform::MakePrivateTemporaryFolder(prefix);
}

}  // namespace

RenderAhead::RenderAhead(RenderFunction render, PredictFunction predict, int32_t photoCount,
                         const std::string& folderParent, int workers, int depth)
    : render_(std::move(render)),
      predict_(std::move(predict)),
      photoCount_(photoCount),
      depth_(depth < 0 ? 0 : depth),
      folder_(MakeFolder(folderParent)) {
  if (folder_.empty()) return;  // Take() reports the failure; no thread is started
  for (int i = 0; i < (workers < 1 ? 1 : workers); ++i) workers_.emplace_back([this] { Work(); });
}

RenderAhead::~RenderAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (const auto& slot : slots_) DropLocked(slot);
    slots_.clear();
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  // The workers removed what they finished; anything else in the folder is ours too.
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

void RenderAhead::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    std::shared_ptr<Slot> slot;
    changed_.wait(lock, [&] {
      if (stopping_) return true;
      for (const auto& s : slots_)
        if (s->state == Slot::State::kQueued) {
          slot = s;
          return true;
        }
      return false;
    });
    if (stopping_) return;
    slot->state = Slot::State::kRunning;
    slot->path = folder_ + "/render-" + std::to_string(serial_++) + ".jpg";
    const int32_t index = slot->index;
    const ImageExportOptions options = slot->options;
    const std::string path = slot->path;
    lock.unlock();
    std::string error;
    bool ok = false;
    try {
      ok = render_(index, path, options, &error);
    } catch (const std::exception& e) {  // out of memory, say: a failed render, not a lost worker
      error = std::string("cannot render: ") + e.what();
      unlink(path.c_str());
    }
    lock.lock();
    slot->state = Slot::State::kDone;
    slot->ok = ok;
    slot->error = std::move(error);
    if (slot->discarded && ok) unlink(path.c_str());
    changed_.notify_all();
  }
}

void RenderAhead::DropLocked(const std::shared_ptr<Slot>& slot) {
  slot->discarded = true;
  if (slot->state == Slot::State::kDone && slot->ok) unlink(slot->path.c_str());
}

void RenderAhead::PlanLocked(int32_t index, const ImageExportOptions& options) {
  // The options each index of the window is expected to be asked with.
  std::vector<ImageExportOptions> expected{options};
  for (int64_t i = int64_t(index) + 1; i <= int64_t(index) + depth_ && i < photoCount_; ++i)
    expected.push_back(predict_ ? predict_(int32_t(i), index, options) : options);
  for (auto it = slots_.begin(); it != slots_.end();) {
    const std::shared_ptr<Slot>& slot = *it;
    const int64_t offset = int64_t(slot->index) - int64_t(index);
    if (offset >= 0 && offset < int64_t(expected.size()) &&
        SameOptions(slot->options, expected[size_t(offset)])) {
      ++it;
      continue;
    }
    DropLocked(slot);
    it = slots_.erase(it);
  }
  // Fill the gaps, keeping the list in index order.
  auto it = slots_.begin();
  for (size_t k = 0; k < expected.size(); ++k) {
    const int32_t i = index + int32_t(k);
    if (it != slots_.end() && (*it)->index == i) {
      ++it;
      continue;
    }
    auto slot = std::make_shared<Slot>();
    slot->index = i;
    slot->options = expected[k];
    slots_.insert(it, slot);
  }
}

RenderAhead::Rendered RenderAhead::Take(int32_t index, const ImageExportOptions& options) {
  Rendered result;
  if (folder_.empty()) {
    result.error = "no private folder for renders could be made";
    return result;
  }
  std::shared_ptr<Slot> slot;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    PlanLocked(index, options);
    slot = slots_.front();  // the window starts with the photo asked for
    changed_.notify_all();
    // A slot dropped meanwhile (Discard or the destructor from another thread) ends the wait too.
    changed_.wait(lock, [&] {
      return slot->discarded ? slot->state != Slot::State::kRunning : slot->state == Slot::State::kDone;
    });
    slots_.remove(slot);
    result.ok = slot->ok && !slot->discarded;
    result.path = slot->path;
    result.error = slot->discarded ? "the render was discarded" : slot->error;
    if (!result.ok) {
      // The run ends with a failed render: nothing ahead will be asked for.
      for (const auto& other : slots_) DropLocked(other);
      slots_.clear();
    }
  }
  if (!result.ok) result.path.clear();
  return result;
}

void RenderAhead::Discard() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& slot : slots_) DropLocked(slot);
    slots_.clear();
  }
  changed_.notify_all();
}

bool MoveIntoPlace(const std::string& from, const std::string& to, std::string* error) {
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
      *error = to + " exists and is not a file of this user: refusing to write through it";
      return false;
    }
    if (unlink(to.c_str()) != 0 && errno != ENOENT) {
      *error = "cannot replace stale " + to + ": " + strerror(errno);
      return false;
    }
  }
  // Never replaces: whatever appeared at `to` since the check stays, and the move fails.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EXDEV && errno != EINVAL && errno != ENOSYS) {
    *error = "cannot create " + to + ": " + strerror(errno);
    return false;
  }
  // Another file system (or one without that kind of rename): copy into a new file.
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) {
    *error = "cannot read " + from + ": " + strerror(errno);
    return false;
  }
  const int out = CreateNewFileSafely(to, error);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = CopyFileBytes(in, out, from, error);
  close(in);
  if (close(out) != 0 && ok) {
    *error = "cannot write " + to + ": " + strerror(errno);
    ok = false;
  }
  if (!ok) {
    unlink(to.c_str());
    return false;
  }
  unlink(from.c_str());
  return true;
}

}  // namespace host
