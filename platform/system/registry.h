// Process-wide registry of platform layers, in the spirit of LevelDB's Env.
//
// Each platform interface I declares `static I& Default()` (the real Linux implementation). Code above
// the platform calls `platform::Registry<I>::Get()`; a test installs a fake with `ScopedOverride<I>`,
// which restores the previous implementation when it goes out of scope. Get() is thread-safe; swapping
// while another thread uses the layer is not (tests swap before they start threads).
#pragma once

#include <atomic>

namespace platform {

template <class I>
class Registry {
 public:
  static I& Get() {
    I* p = current_.load(std::memory_order_acquire);
    return p ? *p : I::Default();
  }
  // Installs `impl` (not owned; must outlive its use). nullptr restores the default.
  // Returns the implementation that was installed before (nullptr for the default).
  static I* Set(I* impl) { return current_.exchange(impl, std::memory_order_acq_rel); }

 private:
  static inline std::atomic<I*> current_{nullptr};
};

template <class I>
class ScopedOverride {
 public:
  explicit ScopedOverride(I* impl) : previous_(Registry<I>::Set(impl)) {}
  ~ScopedOverride() { Registry<I>::Set(previous_); }
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

 private:
  I* previous_;
};

}  // namespace platform
