#include "support/guardedMapping.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>

namespace {

// The window the current thread is reading, and where to return to when it faults.
struct Guard {
  const uint8_t* begin;
  const uint8_t* end;
  sigjmp_buf jump;
};

// Plain pointer with constant initialisation in static TLS, so the signal handler reads it without
// any lazy allocation (also when this code is linked into a loaded plug-in).
__attribute__((tls_model("initial-exec"))) thread_local Guard* tGuard = nullptr;

struct sigaction gPreviousBusAction;
std::once_flag gInstallOnce;

void OnBusError(int signal, siginfo_t* info, void* context) {
  Guard* guard = tGuard;
  if (guard && info) {
    const uint8_t* address = static_cast<const uint8_t*>(info->si_addr);
    if (address >= guard->begin && address < guard->end) siglongjmp(guard->jump, 1);
  }
  // Not ours: do what would have happened without this handler.
  const struct sigaction& previous = gPreviousBusAction;
  if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL &&
      previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  // Default action (a bus error cannot be ignored): end the process with the signal once this
  // handler returns and the signal is unblocked.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigaction(SIGBUS, &fallback, nullptr);
  raise(SIGBUS);
}

void InstallHandler() {
  struct sigaction action = {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &gPreviousBusAction);
}

// Hands the mapped bytes to the consumer under the guard; false when they faulted.
bool ConsumeGuarded(const uint8_t* bytes, size_t length, MappedWindowConsumer consume,
                    void* context) {
  Guard guard;
  guard.begin = bytes;
  guard.end = bytes + length;
  Guard* const outer = tGuard;
  if (sigsetjmp(guard.jump, 1) != 0) {  // restores the signal mask: SIGBUS is unblocked again
    tGuard = outer;
    return false;
  }
  tGuard = &guard;
  consume(context, bytes, length);
  tGuard = outer;
  return true;
}

}  // namespace

int MapWindowAndConsume(int fd, uint64_t offset, size_t length, MappedWindowConsumer consume,
                        void* context, int* sysError) {
  std::call_once(gInstallOnce, InstallHandler);
  struct stat info;
  if (fstat(fd, &info) != 0) {
    if (sysError) *sysError = errno;
    return kMappedWindowMapFailed;
  }
  // The size is known for regular files only (devices report 0).
  if (S_ISREG(info.st_mode) &&
      (uint64_t(info.st_size) < offset || uint64_t(info.st_size) - offset < length)) {
    return kMappedWindowShrank;
  }
  void* mapped = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, off_t(offset));
  if (mapped == MAP_FAILED) {
    if (sysError) *sysError = errno;
    return kMappedWindowMapFailed;
  }
  madvise(mapped, length, MADV_SEQUENTIAL);
  const bool whole = ConsumeGuarded(static_cast<const uint8_t*>(mapped), length, consume, context);
  munmap(mapped, length);
  return whole ? kMappedWindowOK : kMappedWindowShrank;
}
