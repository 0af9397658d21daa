// Row store costs at fleet size: appending 10,000 rows through the duplicate test, and sorting
// them by IP address and by name.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "telvane/devicelist/device_row_store.h"
#include "telvane/discovery/device_record.h"

using namespace telvane;

namespace {

DeviceRecord row(int i, std::mt19937& rng) {
  DeviceRecord r(new_column::Count);
  char ip[16];
  std::snprintf(ip, sizeof ip, "10.%d.%d.%d", 1 + static_cast<int>(rng() % 4), static_cast<int>(rng() % 256), 1 + i % 250);
  r[new_column::Index] = std::to_string(i + 1);
  r[new_column::DeviceName] = "Camera-" + std::to_string(rng() % 100000);
  r[new_column::Ip] = ip;
  r[new_column::Mac] = "00:1A:2B:" + std::to_string(i);
  return r;
}

DeviceRowStore filled(int n) {
  std::mt19937 rng(7);
  DeviceRowStore rows(new_column::Count);
  for (int i = 0; i < n; ++i) rows.appendRow(row(i, rng));
  return rows;
}

void appendWithDuplicateTest(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::mt19937 rng(7);
  std::vector<DeviceRecord> input;
  for (int i = 0; i < n; ++i) input.push_back(row(i, rng));
  for (auto _ : state) {
    DeviceRowStore rows(new_column::Count);
    for (const auto& r : input)
      if (!rows.containsText(new_column::Mac, r[new_column::Mac]) && !rows.containsText(new_column::Ip, r[new_column::Ip]))
        rows.appendRow(r);
    benchmark::DoNotOptimize(rows.rowCount());
  }
}

void sortBy(benchmark::State& state, int column) {
  DeviceRowStore rows = filled(static_cast<int>(state.range(0)));
  for (auto _ : state) rows.sortByColumn(column);  // alternates ascending and descending
}

void sortByIp(benchmark::State& state) { sortBy(state, new_column::Ip); }
void sortByName(benchmark::State& state) { sortBy(state, new_column::DeviceName); }

}  // namespace

BENCHMARK(appendWithDuplicateTest)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(sortByIp)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(sortByName)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
