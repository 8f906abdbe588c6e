// The system beep of the window host: GDK's display beep (the X bell or the compositor's), sounded
// on the interface thread, and counted. Thread safety: beep() may be called from any thread; from
// another thread the sound is handed to the interface thread's main loop.
#pragma once

#include <atomic>

#include "platform/ui/beep.h"

namespace desktop {

class GtkBeeper : public platform::Beeper {
 public:
  void beep() override;
  int64_t beepCount() const override { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> count_{0};
};

}  // namespace desktop
