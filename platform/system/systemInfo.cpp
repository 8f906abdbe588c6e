/*
 * Answers SystemInfo queries on Linux from uname, sysconf, the cpufreq and /proc files, the
 * boot-time clock and the environment. DesktopFolder asks xdg-user-dir through RunAndCapture,
 * caches the answer under a mutex keyed on HOME and XDG_CONFIG_HOME, and creates the folder when
 * it is missing. RunAndCapture spawns a program found on PATH and collects its standard output.
 */
#include "platform/system/systemInfo.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

// Passed to posix_spawnp so the child inherits the current environment.
extern char** environ;

namespace platform {
namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

class LinuxSystemInfo final : public SystemInfo {
 public:
  OSVersion GetOSVersion() override {
    OSVersion v;
    struct utsname u;
    // A release such as "6.5.0-generic" gives 6, 5 and 0; fields sscanf cannot read keep the
    // values OSVersion starts with.
    if (uname(&u) == 0) sscanf(u.release, "%d.%d.%d", &v.major, &v.minor, &v.patch);
    return v;
  }

  int64_t PhysicalMemoryMB() override {
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0) return 0;
    return int64_t(pages) * int64_t(size) / (1024 * 1024);
  }

  int CPUCount() override {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
  }

  int64_t CPUClockMHz() override {
    // The nominal maximum when cpufreq is there, else the figure /proc/cpuinfo reports.
    std::ifstream freq("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    int64_t khz = 0;
    // cpuinfo_max_freq is in kHz: 3600000 gives 3600.
    if (freq >> khz && khz > 0) return khz / 1000;
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line)) {
      if (line.rfind("cpu MHz", 0) == 0) {
        size_t colon = line.find(':');
        // Rounded to the nearest MHz: "cpu MHz : 2399.998" gives 2400.
        if (colon != std::string::npos) return int64_t(atof(line.c_str() + colon + 1) + 0.5);
      }
    }
    return 0;
  }

  uint32_t TickCount() override {
    struct timespec ts;
    clock_gettime(CLOCK_BOOTTIME, &ts);
    // Sixtieths of a second since boot, suspend included: 1.5 s gives 60 + 500000000 / 16666666 =
    // 90. The uint32_t cast wraps after about 828 days.
    return uint32_t(uint64_t(ts.tv_sec) * 60u + uint64_t(ts.tv_nsec) / (1000000000u / 60u));
  }

  std::tm LocalTime() override {
    time_t now = time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
  }

  std::string DesktopFolder() override {
    std::string home = EnvOr("HOME", "");
    std::string key = home + '\n' + EnvOr("XDG_CONFIG_HOME", "");
    std::string folder;
    {
      // xdg-user-dir is a process start: ask once per HOME / XDG_CONFIG_HOME.
      std::lock_guard<std::mutex> lock(mutex_);
      if (key != cachedKey_) {
        cachedKey_ = key;
        cachedFolder_.clear();
        std::string out;
        const char* argv[] = {"xdg-user-dir", "DESKTOP", nullptr};
        if (RunAndCapture(argv, &out)) {
          while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
          // xdg-user-dir answers $HOME itself when DESKTOP is disabled; that is no desktop.
          if (!out.empty() && out[0] == '/' && out != home) cachedFolder_ = out;
        }
        // When the helper fails or gives no usable answer, HOME/Desktop is used.
        if (cachedFolder_.empty() && !home.empty()) cachedFolder_ = home + "/Desktop";
      }
      folder = cachedFolder_;
    }
    if (folder.empty()) return {};
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
      // A missing folder is created; any failure gives an empty result rather than a path that
      // does not exist.
      std::filesystem::create_directories(folder, ec);
      if (ec || !std::filesystem::is_directory(folder, ec)) return {};
    }
    return folder;
  }

 private:
  std::mutex mutex_;
  std::string cachedKey_ = "\x01";  // never a real key: forces the first lookup
  std::string cachedFolder_;
};

}  // namespace

SystemInfo& SystemInfo::Default() {
  static LinuxSystemInfo* info = new LinuxSystemInfo;  // never destroyed: used until exit
  return *info;
}

bool RunAndCapture(const char* const argv[], std::string* output) {
  output->clear();
  int pipefd[2];
  // O_CLOEXEC keeps both pipe ends out of other children; the dup2 onto stdout gives the child a
  // copy without that flag.
  if (pipe2(pipefd, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that read sees end of file once the child's copies are
  // closed.
  close(pipefd[1]);
  if (rc != 0) {
    close(pipefd[0]);
    return false;
  }
  char buffer[4096];
  for (;;) {
    ssize_t n = read(pipefd[0], buffer, sizeof buffer);
    if (n > 0) {
      // Output past 1 MiB is read and dropped, so the child never blocks on a full pipe.
      if (output->size() < (1u << 20)) output->append(buffer, size_t(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipefd[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // True only for a normal exit with status 0; output may still hold text when false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform
