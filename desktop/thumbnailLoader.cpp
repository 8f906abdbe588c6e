/*
 * Runs a producer–consumer pool. Request adds a job to a shared queue under one mutex. Worker
 * threads take jobs in order, make or reuse the cached JPEG through MakeThumbnail, decode it to a
 * pixbuf, push the result onto a done list and wake the interface thread through the dispatcher.
 * Deliver empties that list on the interface thread and calls the ready handler. pendingKeys_
 * holds each key from Request until Deliver, so a photo is not queued twice meanwhile.
 */
#include "desktop/thumbnailLoader.h"

#include <unistd.h>

#include <filesystem>
#include <vips/vips8>

namespace desktop {

ThumbnailLoader::ThumbnailLoader(std::string libraryFolder, int size, int threads,
                                 ReadyHandler ready)
    : folder_(std::move(libraryFolder)), size_(size), ready_(std::move(ready)) {
  // libvips is initialised once per process, however many loaders are made; a failed start only
  // clears the libvips error buffer.
  static std::once_flag vipsOnce;
  std::call_once(vipsOnce, [] {
    if (VIPS_INIT("tavlo-photos") != 0) vips_error_clear();
  });
  dispatcher_.connect(sigc::mem_fun(*this, &ThumbnailLoader::Deliver));
  // Workers start last, after every member they read is ready; a threads value of 0 or less still
  // gives one worker.
  for (int i = 0; i < std::max(1, threads); ++i) workers_.emplace_back([this] { Work(); });
}

ThumbnailLoader::~ThumbnailLoader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Queued jobs are dropped; a worker in the middle of a job finishes it before it sees
    // stopping_ and returns.
    queue_.clear();
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

std::string ThumbnailLoader::CachePath(const std::string& libraryFolder, int64_t key) {
  return libraryFolder + "/Thumbnails/" + std::to_string(key) + ".jpg";
}

bool ThumbnailLoader::MakeThumbnail(const std::string& imagePath, const std::string& cachePath,
                                    int size, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto source = fs::last_write_time(imagePath, ec);
  if (ec) {
    *error = "cannot read " + imagePath + ": " + ec.message();
    return false;
  }
  const auto cached = fs::last_write_time(cachePath, ec);
  // The cached file is kept when it is at least as new as the image, e.g. image written at 10:00
  // and thumbnail at 10:05; any error reading the cache's time, such as a missing file, makes it
  // again.
  if (!ec && cached >= source) return true;
  fs::create_directories(fs::path(cachePath).parent_path(), ec);
  // Written beside its place and renamed, so a reader never sees half a file.
  const std::string temporary =
      cachePath + ".part" + std::to_string(getpid()) + "-" +
      std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()));
  try {
    vips::VImage thumbnail = vips::VImage::thumbnail(
        imagePath.c_str(), size,
        vips::VImage::option()->set("height", size)->set("size", VIPS_SIZE_DOWN));
    thumbnail.jpegsave(temporary.c_str(), vips::VImage::option()->set("Q", 85)->set("strip", true));
  } catch (const vips::VError& e) {
    vips_error_clear();
    fs::remove(temporary, ec);
    *error = "cannot make a thumbnail of " + imagePath + ": " + e.what();
    return false;
  }
  fs::rename(temporary, cachePath, ec);
  if (ec) {
    fs::remove(temporary, ec);
    *error = "cannot keep the thumbnail at " + cachePath;
    return false;
  }
  return true;
}

void ThumbnailLoader::Request(int64_t key, const std::string& imagePath) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // insert fails for a key already queued or being made, and that request is dropped.
    if (!pendingKeys_.insert(key).second) return;
    queue_.push_back({key, imagePath});
  }
  wake_.notify_one();
}

void ThumbnailLoader::Forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Keys of dropped jobs are freed so they can be requested again; a job a worker has already
  // taken keeps its key until Deliver.
  for (const Job& job : queue_) pendingKeys_.erase(job.key);
  queue_.clear();
}

size_t ThumbnailLoader::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pendingKeys_.size();
}

void ThumbnailLoader::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // stopping_ is checked before the queue, so a worker returns at once even if jobs remain.
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    const std::string cachePath = CachePath(folder_, job.key);
    std::string error;
    Glib::RefPtr<Gdk::Pixbuf> pixbuf;
    if (MakeThumbnail(job.imagePath, cachePath, size_, &error)) {
      try {
        pixbuf = Gdk::Pixbuf::create_from_file(cachePath);
      } catch (const Glib::Error&) {
        pixbuf.reset();
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A failed make or decode still sends a Done with a null pixbuf, so the key leaves
      // pendingKeys_ and the handler is called with a null texture.
      done_.push_back({job.key, std::move(pixbuf)});
    }
    dispatcher_.emit();
  }
}

void ThumbnailLoader::Deliver() {
  std::vector<Done> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping takes every finished result in one lock and leaves done_ empty, so a later call may
    // find nothing. Keys are freed before the handler runs, so the handler may request the same
    // photo again.
    done.swap(done_);
    for (const Done& d : done) pendingKeys_.erase(d.key);
  }
  for (const Done& d : done)
    if (ready_)
      ready_(d.key,
             d.pixbuf ? Gdk::Texture::create_for_pixbuf(d.pixbuf) : Glib::RefPtr<Gdk::Texture>());
}

}  // namespace desktop
