// Facts about the running system that the debug log needs, behind a swappable interface so tests can
// fix the clock, the desktop folder and the machine figures.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/system/registry.h"

namespace platform {

class SystemInfo {
 public:
  struct OSVersion {
    int major = 0, minor = 0, patch = 0;
  };

  virtual ~SystemInfo() = default;
  // Kernel release numbers (uname), e.g. 6.1.0 for "6.1.0-18-amd64"; missing parts are 0.
  virtual OSVersion GetOSVersion() = 0;
  // Physical memory in MB; 0 when unknown.
  virtual int64_t PhysicalMemoryMB() = 0;
  // Processors online; at least 1.
  virtual int CPUCount() = 0;
  // Processor clock in MHz; 0 when unknown.
  virtual int64_t CPUClockMHz() = 0;
  // Sixtieths of a second since system start-up, wrapping at 32 bits.
  virtual uint32_t TickCount() = 0;
  // The current local date and time.
  virtual std::tm LocalTime() = 0;
  // The user's desktop folder (`xdg-user-dir DESKTOP`, else ~/Desktop), created when missing.
  // Empty when there is none and it cannot be created.
  virtual std::string DesktopFolder() = 0;

  static SystemInfo& Default();
};

inline SystemInfo& System() { return Registry<SystemInfo>::Get(); }

// Runs a program (found on PATH, never through a shell) and returns what it printed on standard
// output, or false when it could not be started or exited non-zero. Standard error is discarded.
bool RunAndCapture(const char* const argv[], std::string* output);

}  // namespace platform
