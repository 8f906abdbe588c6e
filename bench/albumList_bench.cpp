// Reading the album list of an answer with 100 to 10,000 names: the time per name must stay flat.
// For comparison, the same list read with one VSTStringSimpleXMLParserFindNthData call per name
// (each starting from the top of the text), which grows with the square of the list.
//
//   build/bench/albumList_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <string>

#include "service/tavloAnswers.h"
#include "support/stringEngine.h"

namespace {

std::string AlbumListAnswer(int64_t names, bool accented) {
  std::string answer = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rsp status=\"ok\">\n<albums_count>" +
                       std::to_string(names) + "</albums_count>\n<albums>\n";
  for (int64_t i = 0; i < names; ++i) {
    answer += "<album><id>" + std::to_string(i) + "</id><name>" +
              (accented ? "F\xC3\xA9rien " : "Holidays ") + std::to_string(i) + "</name></album>\n";
  }
  return answer + "</albums>\n</rsp>\n";
}

// Time per name: names x iterations / seconds, inverted.
benchmark::Counter TimePerName(int64_t names) {
  return benchmark::Counter(double(names), benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

void BM_AlbumList(benchmark::State& state) {
  const int64_t names = state.range(0);
  const std::string answer = AlbumListAnswer(names, state.range(1) != 0);
  for (auto _ : state) {
    auto list = getAlbumListFromResult(answer);
    if (!list || int64_t(list->size()) != names) state.SkipWithError("wrong list");
    benchmark::DoNotOptimize(list);
  }
  state.SetItemsProcessed(state.iterations() * names);
  state.counters["time_per_name"] = TimePerName(names);
}

void BM_AlbumListOneSearchPerName(benchmark::State& state) {
  const int64_t names = state.range(0);
  const std::string answer = AlbumListAnswer(names, state.range(1) != 0);
  VSTString text = VSTStringFromUTF8(answer.data(), VSTIndex(answer.size()));
  for (auto _ : state) {
    for (int64_t n = 1; n <= names; ++n) {
      VSTString name = VSTStringSimpleXMLParserFindNthData(text, VSTSTR("name"), VSTIndex(n));
      if (!name) state.SkipWithError("missing name");
      VSTStringRelease(&name);
    }
  }
  VSTStringRelease(&text);
  state.SetItemsProcessed(state.iterations() * names);
  state.counters["time_per_name"] = TimePerName(names);
}

}  // namespace

// Second argument: 0 ASCII names, 1 names with an accented letter (the non-ASCII search path).
BENCHMARK(BM_AlbumList)
    ->ArgsProduct({{100, 1000, 3000, 10000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlbumListOneSearchPerName)
    ->ArgsProduct({{100, 1000, 3000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
