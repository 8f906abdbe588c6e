#include "support/myDebug.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/system/systemInfo.h"
#include "support/DUDCoreFunctions.h"

namespace {

constexpr size_t kMaxPath = 1024;     // longest path written by a file path entry
constexpr size_t kFormatLimit = 2048; // debugFormat output is cut to one less than this

std::atomic<uint32_t> gCounterStart{0};

template <class... Args>
std::string Format(const char* format, Args... args) {
  char buffer[64];
  int n = snprintf(buffer, sizeof buffer, format, args...);
  return n > 0 ? std::string(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1)
               : std::string();
}

std::string LineNumber(int32_t line) { return Format("%li  ", long(line)); }

// Date, TAB, time with seconds, TAB.
std::string DateTimePrefix() {
  std::tm tm = platform::System().LocalTime();
  char date[32], time[32];
  strftime(date, sizeof date, "%Y-%m-%d", &tm);
  strftime(time, sizeof time, "%H:%M:%S", &tm);
  return std::string(date) + '\t' + time + '\t';
}

std::string Header() {
  platform::SystemInfo& sys = platform::System();
  platform::SystemInfo::OSVersion v = sys.GetOSVersion();
  return std::string("Vistrel Intel code running\n") +
         Format("Mac OS X  %i.%i.%i\n", v.major, v.minor, v.patch) +
         Format("RAM:   %li  MB\n", long(sys.PhysicalMemoryMB())) +
         Format("%i CPUs with %li MHz\n", sys.CPUCount(), long(sys.CPUClockMHz())) + "\n\n";
}

constexpr char kLogName[] = "DUD Log.txt";

// Writes all bytes to fd; false on failure (errno set).
bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Creates the log at `path` with its header already in it, so that no entry can ever land before
// the header: the header goes into a temporary file beside it, which is then linked in place (link
// fails when another thread or process made the log first, and theirs is used). False when the log
// still does not exist afterwards.
bool CreateLogWithHeader(const std::string& folder, const std::string& path) {
  std::string temp = folder + "/." + kLogName + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const std::string header = Header();
  bool ok = WriteAll(fd, header.data(), header.size()) && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  unlink(temp.c_str());
  return ok;
}

// The log's path when its folder can be reached, else "".
std::string LogPath(std::string* folder) {
  *folder = platform::System().DesktopFolder();
  if (folder->empty()) return "";
  FSRef ref;
  if (platform::Files().FSPathMakeRef(*folder, &ref, nullptr) != macerr::noErr) return "";
  return *folder + "/" + kLogName;
}

// Appends one whole entry to the log with a single write on a descriptor opened with O_APPEND, so
// that entries written at the same time (from two threads or processes) never overwrite each other,
// the header, or end up torn; then flushes it to disk. A log that cannot be opened loses the entry.
OSStatus AppendEntryToLog(const std::string& entry) {
  std::string folder;
  const std::string path = LogPath(&folder);
  if (path.empty()) return 0;
  const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
  int fd = open(path.c_str(), flags);
  if (fd < 0 && errno == ENOENT && CreateLogWithHeader(folder, path)) fd = open(path.c_str(), flags);
  if (fd < 0) return 0;
  OSStatus status = 0;
  if (!WriteAll(fd, entry.data(), entry.size()) || fdatasync(fd) != 0) status = OSStatus(macerr::ioErr);
  if (close(fd) != 0 && status == 0) status = OSStatus(macerr::ioErr);
  return status;
}

// One log entry: its pieces are collected and written at Close() in one append.
class Entry {
 public:
  Entry() = default;
  ~Entry() { Close(); }
  bool ok() const { return true; }
  void Add(const void* bytes, size_t count) {
    if (count > 0) text_.append(static_cast<const char*>(bytes), count);
  }
  void Add(const std::string& text) { Add(text.data(), text.size()); }
  OSStatus Close() {
    if (closed_) return 0;
    closed_ = true;
    return AppendEntryToLog(text_);
  }

 private:
  std::string text_;
  bool closed_ = false;
};

OSStatus WriteEntry(const std::string& text) {
  Entry entry;
  entry.Add(text);
  return entry.Close();
}

std::string SourceLine(const char* sourcePath, int32_t line) {
  return std::string(sourcePath ? sourcePath : "") + '\t' + LineNumber(line) + '\t';
}

}  // namespace

FSIORefNum debugOpenLogfile() {
  platform::FileManager& files = platform::Files();
  const std::string desktop = platform::System().DesktopFolder();
  if (desktop.empty()) return 0;
  FSRef folder;
  if (files.FSPathMakeRef(desktop, &folder, nullptr) != macerr::noErr) return 0;

  HFSUniStr255 name;
  utMakeHFSStringFromCFString(VSTSTR("DUD Log.txt"), &name);
  FSRef log;
  OSErr err = files.FSMakeFSRefUnicode(folder, name, &log);
  if (err == macerr::fnfErr) {  // a new log is made with its header already in it
    if (!CreateLogWithHeader(desktop, desktop + "/" + kLogName)) return 0;
    err = files.FSMakeFSRefUnicode(folder, name, &log);
  }
  if (err != macerr::noErr) return 0;

  FSIORefNum ref = 0;
  if (files.FSOpenFork(log, true, &ref) != macerr::noErr || ref == 0) return 0;
  return ref;
}

OSStatus debugCloseLogFile(FSIORefNum refNum) {
  platform::FileManager& files = platform::Files();
  files.FlushVol(refNum);
  return files.FSCloseFork(refNum);
}

OSStatus debugAssertFailed(int16_t code, const char* sourcePath, int32_t line) {
  return WriteEntry(DateTimePrefix() + (sourcePath ? sourcePath : "") +
                    Format("\t%li\t%i\n", long(line), int(code)));
}

OSStatus debugProtocoll(const char* message, const char* sourcePath, int32_t line) {
  return WriteEntry(DateTimePrefix() + SourceLine(sourcePath, line) + (message ? message : "") +
                    '\r');
}

OSStatus debugProtocolLongString(const void* bytes, int32_t count, const char* sourcePath,
                                 int32_t line) {
  Entry entry;
  entry.Add(DateTimePrefix() + SourceLine(sourcePath, line));
  if (bytes && count > 0) entry.Add(bytes, size_t(count));
  entry.Add("\r", 1);
  return entry.Close();
}

OSStatus debugProtocollPString(const uint8_t* pstring, const char* sourcePath, int32_t line) {
  Entry entry;
  entry.Add(DateTimePrefix() + SourceLine(sourcePath, line));
  if (pstring) entry.Add(pstring + 1, pstring[0]);
  entry.Add("\r", 1);
  return entry.Close();
}

OSStatus debugLogCFString(VSTString text) {
  Entry entry;
  if (entry.ok()) {
    entry.Add(DateTimePrefix());
    VSTIndex size = VSTStringGetMacRomanSize(text);
    if (size > 0) {
      std::string bytes(size_t(size), '\0');
      VSTIndex copied = 0;
      VSTStringCopyToMacRoman(text, bytes.data(), &copied);
      entry.Add(bytes.data(), size_t(copied));
    }
    entry.Add("\r", 1);
  }
  VSTStringRelease(&text);
  return entry.Close();
}

OSStatus debugFormat(const char* format, ...) {
  char buffer[kFormatLimit];
  buffer[0] = 0;
  va_list args;
  va_start(args, format);
  int n = format ? vsnprintf(buffer, sizeof buffer, format, args) : 0;
  va_end(args);
  size_t length = n < 0 ? 0 : (size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
  return WriteEntry(std::string(buffer, length) + '\r');
}

OSStatus debugLogFilePath(const FSRef* ref, const char* label, int32_t number) {
  std::string text = DateTimePrefix();
  if (label) text += std::string(label) + '\t';
  if (number != 0) text += LineNumber(number) + '\t';
  std::string path;
  if (ref && platform::Files().FSRefMakePath(*ref, &path) == macerr::noErr) {
    if (path.size() > kMaxPath) path.resize(kMaxPath);
    text += path;
  }
  return WriteEntry(text + '\r');
}

OSStatus debugLogFileInformation(const FSRef* ref, const char* label, int32_t number) {
  OSStatus status = debugLogFilePath(ref, label, number);
  FSCatalogInfo info;
  OSErr err = ref ? platform::Files().FSGetCatalogInfo(*ref, &info) : macerr::paramErr;
  if (err != macerr::noErr) return debugAssertFailed(err, __FILE__, __LINE__);
  debugAddUInt16Hex(info.nodeFlags);
  debugAddUInt16Hex(info.userPrivileges);
  debugAddLongHex(info.userID);
  debugAddLongHex(info.groupID);
  debugAddUInt16Hex(info.userAccess);
  return status | debugAddUInt16Octal(info.mode);
}

OSStatus debugAddToLog(const uint8_t* pstring) {
  if (!pstring) return WriteEntry(std::string());
  return WriteEntry(std::string(reinterpret_cast<const char*>(pstring + 1), pstring[0]));
}

OSStatus debugAddLong(int32_t value) { return WriteEntry(Format("%li  ", long(value))); }

OSStatus debugAddLongLong(uint64_t value) {
  return WriteEntry(Format("%llu  ", static_cast<unsigned long long>(value)));
}

OSStatus debugAddLongHex(uint32_t value) {
  return WriteEntry(Format("%lx\n", static_cast<unsigned long>(value)));
}

OSStatus debugAddUInt16Hex(uint16_t value) { return WriteEntry(Format("%x\n", unsigned(value))); }

OSStatus debugAddUInt16Octal(uint16_t value) { return WriteEntry(Format("%o\n", unsigned(value))); }

void debugCounterStart() {
  gCounterStart.store(platform::System().TickCount(), std::memory_order_relaxed);
}

void debugCounterStop() {
  uint32_t ticks = platform::System().TickCount() - gCounterStart.load(std::memory_order_relaxed);
  printf("Vistrel Time: %li ticks\n", long(ticks));
  fflush(stdout);
}

void debugDisplayNumber(int32_t number) {
  printf("Vistrel: %li\n", long(number));
  fflush(stdout);
}
