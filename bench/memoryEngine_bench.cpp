// Cost of the memory engine next to the standard containers, in one run:
// - FlexDynArray lookups (memGetFlexDataInfo with the index) on 100,000 items against
//   std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>>::find on the same keys, for densely
//   numbered IDs (a sparse index with a step of 49 IDs: a binary search plus a short scan) and for
//   widely spread IDs (an entry for every ID: a binary search only);
// - DynArray appends (fixed growth step of 40 items) against std::vector::push_back, for 10k, 100k and
//   1M items, reported as time per append.
// Prints Google Benchmark's table, then the engine/standard ratio of each pair.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engines/memoryEngine2.h"

namespace {

constexpr uint32_t kItems = 100000;
constexpr uint32_t kDataSize = 16;
constexpr uint32_t kBatch = 1000;  // lookups per iteration

std::vector<uint32_t> IDs(bool spread) {
  std::vector<uint32_t> ids(kItems);
  for (uint32_t i = 0; i < kItems; i++) ids[i] = spread ? i * 42949u + 7 : i;
  return ids;
}

// Keys to look up: a fixed random sample of the stored IDs.
std::vector<uint32_t> Sample(const std::vector<uint32_t>& ids) {
  std::mt19937 rng(99);
  std::vector<uint32_t> keys(kBatch);
  for (uint32_t& k : keys) k = ids[rng() % ids.size()];
  return keys;
}

template <bool kSpread>
void BM_Lookup_Flex(benchmark::State& state) {
  const std::vector<uint32_t> ids = IDs(kSpread);
  FlexDynArray a;
  memNewFlexDynArray(&a, kItems * (12 + kDataSize));
  uint8_t data[kDataSize] = {};
  for (uint32_t id : ids) memAddFlexDataAtEnd(&a, id, 1, kDataSize, data);
  memBuildFlexIndex(&a);
  state.counters["index_entries"] = a.Index.itemCount;
  const std::vector<uint32_t> keys = Sample(ids);
  for (auto _ : state) {
    for (uint32_t k : keys) {
      uint32_t size = 0;
      void* p = nullptr;
      if (memGetFlexDataInfo(&a, k, 1, &size, &p) != 0) state.SkipWithError("missing item");
      benchmark::DoNotOptimize(p);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  memFreeFlexDynArray(&a);
}

template <bool kSpread>
void BM_Lookup_Std(benchmark::State& state) {
  const std::vector<uint32_t> ids = IDs(kSpread);
  std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> map;
  for (uint32_t id : ids) map[{id, 1}] = std::vector<uint8_t>(kDataSize);
  const std::vector<uint32_t> keys = Sample(ids);
  for (auto _ : state) {
    for (uint32_t k : keys) {
      auto it = map.find({k, 1});
      if (it == map.end()) state.SkipWithError("missing item");
      benchmark::DoNotOptimize(it->second.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

struct Item {
  uint64_t id;
  uint64_t value;
};

void BM_Append_Engine(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    DynArray a;
    memNewDynArray(&a, sizeof(Item), 0);
    for (uint32_t i = 0; i < n; i++) {
      Item it{i, i};
      memAppendItem(&a, &it);
    }
    benchmark::DoNotOptimize(a.items);
    memFreeDynArray(&a);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Append_Std(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    std::vector<Item> v;
    for (uint32_t i = 0; i < n; i++) v.push_back(Item{i, i});
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_Lookup_Flex<false>)->Name("LookupDenseIDs/Engine");
BENCHMARK(BM_Lookup_Std<false>)->Name("LookupDenseIDs/Std");
BENCHMARK(BM_Lookup_Flex<true>)->Name("LookupSpreadIDs/Engine");
BENCHMARK(BM_Lookup_Std<true>)->Name("LookupSpreadIDs/Std");
BENCHMARK(BM_Append_Engine)->Name("Append/Engine")->Arg(10000)->Arg(100000)->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append_Std)->Name("Append/Std")->Arg(10000)->Arg(100000)->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

namespace {

// Console output as usual; the time per item of every run kept for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations <= 0) continue;
      auto items = run.counters.find("items_per_second");
      if (items != run.counters.end() && items->second.value > 0) {
        perItem_[run.benchmark_name()] = 1e9 / items->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    printf("\n%-26s %14s %14s %8s\n", "per item", "engine", "std", "ratio");
    for (const auto& [name, engine] : perItem_) {
      size_t at = name.find("/Engine");
      if (at == std::string::npos) continue;
      std::string other = name;
      other.replace(at, 7, "/Std");
      auto std = perItem_.find(other);
      if (std == perItem_.end() || std->second <= 0) continue;
      printf("%-26s %11.2f ns %11.2f ns %8.2f\n", name.c_str(), engine, std->second,
             engine / std->second);
    }
  }

 private:
  std::map<std::string, double> perItem_;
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
