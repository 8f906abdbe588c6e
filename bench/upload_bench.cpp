// Upload throughput and memory of the service client against tavlo-localservice (run as a child
// process on 127.0.0.1, so its work is not counted in this process's memory):
//  - photos per second for a 10 MB and a 200 KB JPEG: our client (a signature GET and the upload
//    POST per photo, on one kept-alive connection) next to `curl -F file=@...` posting the same file
//    to the same endpoint (one POST per photo, a batch per curl process with --next, so curl too keeps
//    its connection), and the ratio of the two;
//  - peak memory (maximum resident set) of a process that uploads a 100 MB file it holds in memory.
//
//   build/bench/upload_bench            (TAVLO_LOCALSERVICE=path overrides the service binary)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips8>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devservice/serviceStore.h"
#include "platform/net/urlLoader.h"
#include "service/tavloServiceClient.h"

// environ passes this process's environment to the children, so PATH reaches posix_spawnp and the
// service inherits the caller's variables.
extern char** environ;

namespace {

// Posting several photos per curl process, chained with --next, spreads curl's start-up cost over
// the batch.
constexpr int kCurlBatch = 5;  // photos per curl process

// /proc/self/exe resolves the running binary, so by default the service is looked up at
// ../apps/tavlo-localservice beside this program's directory.
std::filesystem::path SelfDir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

std::string ServiceProgram() {
  if (const char* p = std::getenv("TAVLO_LOCALSERVICE"); p && *p) return p;
  return (SelfDir().parent_path() / "apps" / "tavlo-localservice").string();
}

// Runs a program; its standard output (when `out` is given) and exit status.
int Run(const std::vector<std::string>& args, std::string* out) {
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child except the copy duplicated onto fd 1. That is
  // what lets the read end see end-of-file once the child exits.
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp searches PATH for argv[0], so "curl" needs no full path. The child's stderr is
  // inherited, not captured.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed, or read would never return 0 and the loop below would
  // wait forever.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  char buffer[65536];
  ssize_t n;
  // The pipe is drained to end-of-file before waitpid, so a child writing more than the pipe
  // buffer cannot block. Output is still drained when out is null.
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    if (out) out->append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal, like a failed spawn or pipe, gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// tavlo-localservice on a free port with a fresh data directory; stopped and removed at the end.
class ServiceProcess {
 public:
  // Any failure leaves hostAndPort_ empty, which ok() reports. The destructor still stops a
  // started child and removes a created directory.
  ServiceProcess() {
    char pattern[] = "/tmp/tavlo-upload-bench-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created name.
    if (!mkdtemp(pattern)) return;
    dataDir_ = pattern;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const std::string program = ServiceProgram();
    const std::string data = dataDir_.string();
    const char* argv[] = {program.c_str(), "--port", "0", "--data-dir", data.c_str(), "--quiet", nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid_ > 0 && out.find("/\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      // The 1-second poll timeout lets the deadline be checked again; a timeout or error just
      // loops.
      if (poll(&p, 1, 1000) <= 0) continue;
      char buffer[512];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, size_t(n));
    }
    close(fds[0]);
    const size_t at = out.find("127.0.0.1:");
    if (at != std::string::npos) hostAndPort_ = "127.0.0.1:" + std::to_string(std::atoi(out.c_str() + at + 10));
  }
  ~ServiceProcess() {
    if (pid_ > 0) {
      // SIGTERM is one of the signals the service waits for, so it stops itself. waitpid reaps it
      // before its data directory is removed.
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    if (!dataDir_.empty()) std::filesystem::remove_all(dataDir_, ec);
  }
  bool ok() const { return !hostAndPort_.empty(); }
  const std::string& hostAndPort() const { return hostAndPort_; }

 private:
  pid_t pid_ = -1;
  std::filesystem::path dataDir_;
  std::string hostAndPort_;
};

// This is set in main while the benchmarks run; each benchmark skips itself when it is null or not
// ok.
ServiceProcess* gService = nullptr;

// A noise JPEG of about `bytes` bytes (noise keeps JPEG from compressing it much).
std::vector<uint8_t> MakeJpeg(size_t bytes) {
  // Three noise bands (the noise, its rotation and its mirror) make the channels differ. They are
  // saved as quality-92 JPEG.
  auto encode = [](int side) {
    vips::VImage noise = vips::VImage::gaussnoise(side, side, vips::VImage::option()->set("sigma", 60.0));
    vips::VImage rgb = noise.bandjoin({noise.rot90(), noise.flip(VIPS_DIRECTION_HORIZONTAL)})
                           .cast(VIPS_FORMAT_UCHAR);
    VipsBlob* blob = rgb.jpegsave_buffer(vips::VImage::option()->set("Q", 92));
    size_t size = 0;
    const auto* data = static_cast<const uint8_t*>(vips_blob_get(blob, &size));
    std::vector<uint8_t> out(data, data + size);
    vips_area_unref(VIPS_AREA(blob));
    return out;
  };
  std::vector<uint8_t> sample = encode(512);
  // JPEG size grows roughly with pixel count, the square of the side, so the side scales by the
  // square root of the size ratio. If the 512-pixel sample is 300 KB and 10240 KB is wanted, the
  // side is 512 × √34.1 ≈ 2990. The result is approximate, so main prints the real sizes.
  int side = int(512 * std::sqrt(double(bytes) / double(sample.size())));
  return encode(std::max(side, 16));
}

struct Photos {
  std::vector<uint8_t> bytes;
  std::string path;  // the same bytes as a file, for curl
};

// Each size in KB is made once on first use and also written to a fixed /tmp path for curl; main
// deletes those files at the end. References stay valid because std::map nodes never move.
Photos& PhotoOf(int64_t kb) {
  static std::map<int64_t, Photos> photos;
  Photos& p = photos[kb];
  if (p.bytes.empty()) {
    p.bytes = MakeJpeg(size_t(kb) * 1024);
    p.path = "/tmp/tavlo-upload-bench-" + std::to_string(kb) + "k.jpg";
    std::ofstream(p.path, std::ios::binary)
        .write(reinterpret_cast<const char*>(p.bytes.data()), std::streamsize(p.bytes.size()));
  }
  return p;
}

// These are the upload fields curl appends after the signature and token, already percent-encoded.
const char kQueryRest[] =
    "&caption=Bench&description=Throughput&tags=bench%20upload&object_latitude=47.376888"
    "&object_longitude=8.541694&latitude=47.376888&longitude=8.541694&privacy=0";

void BM_UploadWithClient(benchmark::State& state) {
  if (!gService || !gService->ok()) return state.SkipWithError("no local service");
  const Photos& photo = PhotoOf(state.range(0));
  VSTString account = VSTStringFromUTF8("demo", 4);
  TavloAccount a;
  a.accountName = account;
  a.password = account;  // the demo account's password is "demo" too
  const TavloServiceClient client(a, gService->hostAndPort());
  VSTString name = VSTStringFromUTF8("Bench", 5);
  for (auto _ : state) {
    const TavloAnswer answer =
        client.uploadPhotoToTavloSync(photo.bytes, name, name, name, 47.376888f, 8.541694f);
    // A nonzero result means the service refused the upload. The run stops rather than timing
    // error answers.
    if (processTavloResult(TavloAnswerBytes(answer)) != 0) {
      state.SkipWithError("upload refused");
      break;
    }
  }
  VSTStringRelease(&name);
  VSTStringRelease(&account);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * int64_t(photo.bytes.size()));
  state.counters["photo_bytes"] = double(photo.bytes.size());
}

void BM_UploadWithCurlF(benchmark::State& state) {
  if (!gService || !gService->ok()) return state.SkipWithError("no local service");
  const Photos& photo = PhotoOf(state.range(0));
  const std::string base = "http://" + gService->hostAndPort();
  // The token is MD5 of the hex password digest followed by the signature. Signatures are
  // one-time, so every photo in a batch fetches its own.
  const std::string passwordDigest = devservice::Md5Hex("demo");
  for (auto _ : state) {
    state.PauseTiming();  // fresh signatures for the batch, fetched outside the measurement
    std::vector<std::string> args = {"curl", "-s", "-S"};
    for (int i = 0; i < kCurlBatch; ++i) {
      const auto signature = platform::UrlLoader::Default().Get(base + "/api/get_api_signature.php", 60);
      if (!signature) return state.SkipWithError("no signature");
      // --next starts a new set of options, so each -F belongs to its own URL while curl keeps one
      // connection.
      if (i > 0) args.push_back("--next");
      args.insert(args.end(), {"-F", "file=@" + photo.path + ";type=image/jpeg",
                               base + "/api/post_photo_xml.php?auth_user_name=demo&api_signature=" +
                                   *signature + "&auth_token=" +
                                   devservice::Md5Hex(passwordDigest + *signature) + kQueryRest});
    }
    state.ResumeTiming();
    std::string answers;
    // curl exits 0 even when the service answers with an error, so the answer text is also
    // searched for "<error".
    if (Run(args, &answers) != 0 || answers.find("<error") != std::string::npos) {
      state.SkipWithError("curl upload failed");
      break;
    }
  }
  // Counting kCurlBatch items per iteration makes items_per_second mean photos per second,
  // comparable with the client's one photo per iteration.
  state.SetItemsProcessed(state.iterations() * kCurlBatch);
  state.SetBytesProcessed(state.iterations() * kCurlBatch * int64_t(photo.bytes.size()));
  state.counters["photo_bytes"] = double(photo.bytes.size());
}

// Records photos per second of every run, for the ratios printed at the end.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  // Each rate is keyed by the run's full name, which begins with, for example,
  // "BM_UploadWithCurlF/200/". main looks rates up by that prefix.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

// Child mode: uploads a file of `megabytes` MB held in memory and prints "baseline_kb peak_kb".
int MemoryChild(const std::string& hostAndPort, int megabytes) {
  // A separate process keeps the benchmarks' memory out of the peak. ru_maxrss is a high-water
  // mark in KiB on Linux, so the baseline must be read before the buffer exists.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const long baseline = usage.ru_maxrss;
  std::vector<uint8_t> file(size_t(megabytes) << 20);
  // Writing every byte makes all pages resident, and the multiplier makes the byte values vary
  // across the file.
  for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i * 2654435761u >> 24);
  VSTString account = VSTStringFromUTF8("demo", 4);
  TavloAccount a;
  a.accountName = account;
  a.password = account;
  VSTString name = VSTStringFromUTF8("Big", 3);
  const TavloAnswer answer = TavloServiceClient(a, hostAndPort)
                                 .uploadPhotoToTavloSync(file, name, name, name, 1.0f, 2.0f);
  const int32_t code = processTavloResult(TavloAnswerBytes(answer));
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%ld %ld %d\n", baseline, usage.ru_maxrss, code);
  VSTStringRelease(&name);
  VSTStringRelease(&account);
  return code == 0 ? 0 : 1;
}

void MeasureMemory(int megabytes) {
  std::string out;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // This runs the same binary in child mode against the already running service, passing its
  // address and the size.
  const int rc = Run({self, "--memory-child", gService->hostAndPort(), std::to_string(megabytes)}, &out);
  long baseline = 0, peak = 0;
  int code = -1;
  if (rc != 0 || std::sscanf(out.c_str(), "%ld %ld %d", &baseline, &peak, &code) != 3) {
    std::printf("memory: the %d MB upload failed (%s)\n", megabytes, out.c_str());
    return;
  }
  // The file size is in KiB to match ru_maxrss. For 100 MB that is 102400 KiB, so a peak of 153600
  // KiB prints as 1.50 × file size.
  const double file = double(megabytes) * 1024;  // KiB
  std::printf(
      "memory: %d MB upload, result %d: peak RSS %.1f MB = %.2f x file size (%.1f MB before the file "
      "was loaded; %.2f x file size above that)\n",
      megabytes, code, peak / 1024.0, peak / file, baseline / 1024.0, (peak - baseline) / file);
}

}  // namespace

// Real time is used because much of the work runs in other processes (the service, curl). Each run
// lasts at least 2 seconds, and the argument is the photo size in KB.
BENCHMARK(BM_UploadWithClient)->Arg(200)->Arg(10240)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->MinTime(2);
BENCHMARK(BM_UploadWithCurlF)->Arg(200)->Arg(10240)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->MinTime(2);

int main(int argc, char** argv) {
  // Child mode is checked first, because the child needs neither libvips nor the benchmark
  // library.
  if (argc == 4 && std::string(argv[1]) == "--memory-child") return MemoryChild(argv[2], std::atoi(argv[3]));
  if (VIPS_INIT(argv[0])) {
    std::fprintf(stderr, "upload_bench: libvips did not start\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  ServiceProcess service;
  if (!service.ok()) {
    std::fprintf(stderr, "upload_bench: could not start %s\n", ServiceProgram().c_str());
    return 1;
  }
  gService = &service;
  // Both photos are made before timing starts, so their generation is not measured, and their real
  // sizes are printed.
  for (int64_t kb : {200, 10240})
    std::printf("photo %lld KB: %zu bytes\n", static_cast<long long>(kb), PhotoOf(kb).bytes.size());
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // This returns the first recorded rate whose name starts with the prefix, or 0 when none does.
  // The trailing "/" in the prefix keeps "/200" from matching a longer size such as "/2000".
  auto rate = [&reporter](const std::string& prefix) {
    for (const auto& [name, value] : reporter.rates)
      if (name.rfind(prefix, 0) == 0) return value;
    return 0.0;
  };
  for (const char* size : {"200", "10240"}) {
    const double ours = rate(std::string("BM_UploadWithClient/") + size + "/");
    const double curl = rate(std::string("BM_UploadWithCurlF/") + size + "/");
    if (ours > 0 && curl > 0)
      std::printf("%s KB photo: client %.1f photos/s, curl -F %.1f photos/s, ratio %.2f\n", size, ours,
                  curl, ours / curl);
  }
  MeasureMemory(100);
  // The loop exists only to delete the two /tmp photo files written by PhotoOf.
  for (auto& [kb, unused] : std::map<int64_t, int>{{200, 0}, {10240, 0}}) {
    std::error_code ec;
    std::filesystem::remove(PhotoOf(kb).path, ec);
  }
  // gService is cleared before service is destroyed at the end of main.
  gService = nullptr;
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
