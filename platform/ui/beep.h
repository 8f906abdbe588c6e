// The system beep (in place of NSBeep): the real implementation rings the terminal bell of the
// controlling terminal, when the process has one, and counts; tests install a counting fake.
// Thread safety: beep() may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/system/registry.h"

namespace platform {

class Beeper {
 public:
  virtual ~Beeper() = default;
  virtual void beep() = 0;
  // Beeps sounded by this implementation so far.
  virtual int64_t beepCount() const = 0;

  static Beeper& Default();
};

inline Beeper& Beepers() { return Registry<Beeper>::Get(); }
// Sounds the system beep.
inline void Beep() { Beepers().beep(); }

// Forwards every call to another implementation.
class BeeperWrapper : public Beeper {
 public:
  explicit BeeperWrapper(Beeper* target) : target_(target) {}
  void beep() override { target_->beep(); }
  int64_t beepCount() const override { return target_->beepCount(); }

 protected:
  Beeper* target_;
};

// Counts beeps and makes no sound.
class CountingBeeper : public Beeper {
 public:
  void beep() override { count_.fetch_add(1, std::memory_order_relaxed); }
  int64_t beepCount() const override { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> count_{0};
};

}  // namespace platform
