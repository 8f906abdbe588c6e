// Thumbnails of the library's photos, made in the background: libvips shrinks each photo's image
// file (never enlarging) on a small pool of worker threads, the result is kept as a JPEG file in
// the library folder ("Thumbnails/<photo key>.jpg", made again when the image file is newer),
// decoded on the worker, and handed to the interface thread through a Glib::Dispatcher. The
// interface thread never renders or decodes a photo. Ownership: the library folder must stay while
// the loader lives. Threads: Request, Forget and the destructor are called on the interface thread
// that created the loader; the ready handler runs there.
#pragma once

#include <gdkmm/pixbuf.h>
#include <gdkmm/texture.h>
#include <glibmm/dispatcher.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace desktop {

class ThumbnailLoader {
 public:
  using ReadyHandler = std::function<void(int64_t key, const Glib::RefPtr<Gdk::Texture>& texture)>;

  // `size`: the longest side in pixels; `threads`: workers (at least 1).
  ThumbnailLoader(std::string libraryFolder, int size, int threads, ReadyHandler ready);
  ~ThumbnailLoader();
  ThumbnailLoader(const ThumbnailLoader&) = delete;
  ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

  // Queues the photo (once; a photo queued or being made is not queued again).
  void Request(int64_t key, const std::string& imagePath);
  // Drops every request not yet started (the shown photos changed).
  void Forget();
  // Requests queued or being made.
  size_t pending() const;
  // Where the photo's thumbnail is kept.
  static std::string CachePath(const std::string& libraryFolder, int64_t key);
  // Makes (or reuses) the cached thumbnail file; false with *error when the image can't be read.
  // Called on the workers; exposed for tests.
  static bool MakeThumbnail(const std::string& imagePath, const std::string& cachePath, int size,
                            std::string* error);

 private:
  struct Job {
    int64_t key;
    std::string imagePath;
  };
  struct Done {
    int64_t key;
    Glib::RefPtr<Gdk::Pixbuf> pixbuf;  // null when it could not be made
  };
  void Work();
  void Deliver();

  const std::string folder_;
  const int size_;
  ReadyHandler ready_;
  Glib::Dispatcher dispatcher_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::set<int64_t> pendingKeys_;
  std::vector<Done> done_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace desktop
