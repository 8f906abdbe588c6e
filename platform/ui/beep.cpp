#include "platform/ui/beep.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

// Writes BEL to the controlling terminal (not to standard output, which may be a pipe or a file).
// Without a terminal, as in a service or CI, the beep is only counted.
class TerminalBeeper : public Beeper {
 public:
  void beep() override {
    count_.fetch_add(1, std::memory_order_relaxed);
    const int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    const char bell = '\a';
    [[maybe_unused]] ssize_t n = write(fd, &bell, 1);
    close(fd);
  }
  int64_t beepCount() const override { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> count_{0};
};

}  // namespace

Beeper& Beeper::Default() {
  static TerminalBeeper beeper;
  return beeper;
}

}  // namespace platform
