// Cost of the string engine and MD5 wrappers next to the bare library calls they wrap, in one run:
// VSTStringPosition vs ICU u_strFindFirst, VSTStringCompare (case-folded) vs ICU unorm_compare,
// VSTStringFromUTF8 vs ICU u_strFromUTF8, csMakeMD5OfData (1 MiB) vs OpenSSL's MD5 digest.
// Prints Google Benchmark's table, then the wrapper/bare ratio of each pair.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unicode/unorm.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/checkSum.h"
#include "support/stringEngine.h"

namespace {

// Repeat("ab", 3) gives "ababab"; a count of 0 gives an empty string.
std::string Repeat(const std::string& s, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += s;
  return out;
}

// The byte count is passed explicitly, so conversion does not depend on a terminating null. Every
// caller here releases the result with VSTStringRelease.
VSTString FromUTF8(const std::string& s) { return VSTStringFromUTF8(s.data(), VSTIndex(s.size())); }

// About 4 KB of text with the needle at its end.
const std::string kAsciiHay = Repeat("the quick brown fox jumps over the lazy dog ", 96) + "needle";
// This is the non-ASCII counterpart of kAsciiHay. Its repeated phrase holds multi-byte UTF-8
// characters and the needle sits at the end, so a search has to cross all of them.
const std::string kUnicodeHay =
    Repeat("Gr\xC3\xBC\xC3\x9F" "e aus Z\xC3\xBCrich, Caf\xC3\xA9 am See; ", 128) + "N\xC3\xA4nadel";

// The hay and needle are built once outside the loop, so only the search is timed. The last
// argument true is the exact search; the folded variant below passes false.
template <bool kAscii>
void BM_Position_Wrapper(benchmark::State& state) {
  VSTString hay = FromUTF8(kAscii ? kAsciiHay : kUnicodeHay);
  VSTString needle = FromUTF8(kAscii ? "needle" : "N\xC3\xA4nadel");
  for (auto _ : state) benchmark::DoNotOptimize(VSTStringPosition(hay, needle, 0, true));
  VSTStringRelease(&hay);
  VSTStringRelease(&needle);
}

// The case-folded search has no literal equivalent in ICU: shown for scale next to the same bare call.
void BM_PositionFolded_Wrapper(benchmark::State& state) {
  VSTString hay = FromUTF8(kUnicodeHay);
  // This needle differs from the end of the hay only in letter case, so only the case-folded
  // search finds it.
  VSTString needle = FromUTF8("N\xC3\x84NADEL");
  for (auto _ : state) benchmark::DoNotOptimize(VSTStringPosition(hay, needle, 0, false));
  VSTStringRelease(&hay);
  VSTStringRelease(&needle);
}

template <bool kAscii>
void BM_Position_Bare(benchmark::State& state) {
  VSTString hay = FromUTF8(kAscii ? kAsciiHay : kUnicodeHay);
  VSTString needle = FromUTF8(kAscii ? "needle" : "N\xC3\xA4nadel");
  // The bare call searches the same UTF-16 units the wrapper holds, so both sides see identical
  // data and no conversion is inside the timing.
  auto h = hay->View();
  auto n = needle->View();
  for (auto _ : state)
    benchmark::DoNotOptimize(u_strFindFirst(h.data(), int32_t(h.size()), n.data(), int32_t(n.size())));
  VSTStringRelease(&hay);
  VSTStringRelease(&needle);
}

const std::string kCompareA = "Gr\xC3\xBC\xC3\x9F" "e aus Z\xC3\xBCrich und Caf\xC3\xA9 am Seeufer 2026";
// This is kCompareA with its letters in capitals, accented ones included. A case-insensitive
// comparison therefore finds the two strings equal and has to fold every letter.
const std::string kCompareB = "GR\xC3\x9C\xC3\x9F" "E AUS Z\xC3\x9CRICH UND CAF\xC3\x89 AM SEEUFER 2026";

void BM_CompareFolded_Wrapper(benchmark::State& state) {
  VSTString a = FromUTF8(kCompareA), b = FromUTF8(kCompareB);
  for (auto _ : state) benchmark::DoNotOptimize(VSTStringCompare(a, b, false));
  VSTStringRelease(&a);
  VSTStringRelease(&b);
}

void BM_CompareFolded_Bare(benchmark::State& state) {
  VSTString a = FromUTF8(kCompareA), b = FromUTF8(kCompareB);
  auto x = a->View();
  auto y = b->View();
  for (auto _ : state) {
    // The error code is reset on every pass, because ICU calls do nothing when handed a code that
    // already holds a failure.
    UErrorCode err = U_ZERO_ERROR;
    // U_COMPARE_IGNORE_CASE makes ICU fold case, matching the wrapper's false argument.
    benchmark::DoNotOptimize(unorm_compare(x.data(), int32_t(x.size()), y.data(), int32_t(y.size()),
                                           U_COMPARE_IGNORE_CASE, &err));
  }
  VSTStringRelease(&a);
  VSTStringRelease(&b);
}

void BM_FromUTF8_Wrapper(benchmark::State& state) {
  for (auto _ : state) {
    VSTString h = FromUTF8(kUnicodeHay);
    benchmark::DoNotOptimize(h);
    VSTStringRelease(&h);
  }
}

void BM_FromUTF8_Bare(benchmark::State& state) {
  for (auto _ : state) {
    // A buffer with one UTF-16 unit per input byte always suffices, since UTF-8 never needs more
    // UTF-16 units than bytes.
    std::u16string out(kUnicodeHay.size(), u'\0');
    int32_t length = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), int32_t(out.size()), &length, kUnicodeHay.data(),
                  int32_t(kUnicodeHay.size()), &err);
    benchmark::DoNotOptimize(out.data());
  }
}

// MD5 takes the same time whatever the content, so a constant fill is enough.
const std::vector<unsigned char> kMiB(1 << 20, 0x5A);

void BM_MD5_1MiB_Wrapper(benchmark::State& state) {
  for (auto _ : state) {
    VSTString h = csMakeMD5OfData(kMiB.data(), kMiB.size());
    benchmark::DoNotOptimize(h);
    VSTStringRelease(&h);
  }
  // Setting bytes processed makes the table show throughput for both MD5 runs.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMiB.size()));
}

void BM_MD5_1MiB_Bare(benchmark::State& state) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : state) {
    // This is a one-shot digest; length receives 16 for MD5, and EVP_MAX_MD_SIZE fits any digest.
    EVP_Digest(kMiB.data(), kMiB.size(), digest, &length, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMiB.size()));
}

BENCHMARK(BM_Position_Wrapper<true>)->Name("Position_ASCII/Wrapper");
BENCHMARK(BM_Position_Bare<true>)->Name("Position_ASCII/Bare");
BENCHMARK(BM_Position_Wrapper<false>)->Name("Position_Unicode/Wrapper");
BENCHMARK(BM_Position_Bare<false>)->Name("Position_Unicode/Bare");
BENCHMARK(BM_PositionFolded_Wrapper)->Name("Position_UnicodeFolded/Wrapper");
// The exact bare search is registered again under the folded name so the ratio table has a partner
// for the folded wrapper. The bare side does not fold case.
BENCHMARK(BM_Position_Bare<false>)->Name("Position_UnicodeFolded/Bare");
BENCHMARK(BM_CompareFolded_Wrapper)->Name("CompareFolded/Wrapper");
BENCHMARK(BM_CompareFolded_Bare)->Name("CompareFolded/Bare");
BENCHMARK(BM_FromUTF8_Wrapper)->Name("FromUTF8/Wrapper");
BENCHMARK(BM_FromUTF8_Bare)->Name("FromUTF8/Bare");
BENCHMARK(BM_MD5_1MiB_Wrapper)->Name("MD5_1MiB/Wrapper");
BENCHMARK(BM_MD5_1MiB_Bare)->Name("MD5_1MiB/Bare");

// Console output as usual, and the time per iteration of every run kept for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.iterations > 0) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    printf("\n%-18s %14s %14s %8s\n", "wrapped call", "wrapper", "bare", "ratio");
    for (const auto& [name, wrapper] : times_) {
      // Only wrapper entries start a row, and the text before "/Wrapper" finds the partner:
      // "MD5_1MiB/Wrapper" pairs with "MD5_1MiB/Bare". A missing or zero bare time skips the row
      // instead of dividing by zero. A ratio above 1 means the wrapper is slower.
      size_t slash = name.find("/Wrapper");
      if (slash == std::string::npos) continue;
      std::string base = name.substr(0, slash);
      auto bare = times_.find(base + "/Bare");
      if (bare == times_.end() || bare->second <= 0) continue;
      printf("%-18s %11.1f ns %11.1f ns %8.2f\n", base.c_str(), wrapper, bare->second,
             wrapper / bare->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
