// Row store costs at fleet size: appending 10,000 rows through the duplicate test, and sorting
// them by IP address and by name.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "platform/ipv4.h"
#include "telvane/devicelist/device_row_store.h"
#include "telvane/discovery/device_record.h"
#include "telvane/discovery/discovery_service.h"
#include "telvane/discovery/wire_format.h"

using namespace telvane;

namespace {

// IP is 10.(1..4).(0..255).(1..250), so IPs can repeat across rows. The name's number is below
// 100000 and also repeats. The MAC carries i, so each row's MAC is unique.
DeviceRecord row(int i, std::mt19937& rng) {
  DeviceRecord r(new_column::Count);
  char ip[16];
  std::snprintf(ip, sizeof ip, "10.%d.%d.%d", 1 + static_cast<int>(rng() % 4), static_cast<int>(rng() % 256),
                1 + i % 250);
  r[new_column::Index] = std::to_string(i + 1);
  r[new_column::DeviceName] = "Camera-" + std::to_string(rng() % 100000);
  r[new_column::Ip] = ip;
  r[new_column::Mac] = "00:1A:2B:" + std::to_string(i);
  return r;
}

// The fixed seed 7 gives the same rows in every run and to both sort benchmarks; these appends
// skip the duplicate test.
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
  // The input is built before the timed loop, so only the duplicate tests and the appends are
  // measured.
  for (int i = 0; i < n; ++i) input.push_back(row(i, rng));
  for (auto _ : state) {
    // Each iteration starts from an empty store, so every MAC and IP lookup runs against a store
    // that grows to n rows.
    DeviceRowStore rows(new_column::Count);
    for (const auto& r : input)
      if (!rows.containsText(new_column::Mac, r[new_column::Mac]) &&
          !rows.containsText(new_column::Ip, r[new_column::Ip]))
        rows.appendRow(r);
    benchmark::DoNotOptimize(rows.rowCount());
  }
}

void sortBy(benchmark::State& state, int column) {
  // Filled once and sorted in place, so after the first iteration each sort starts from the
  // previous order, not the random one.
  DeviceRowStore rows = filled(static_cast<int>(state.range(0)));
  for (auto _ : state) rows.sortByColumn(column);  // alternates ascending and descending
}

void sortByIp(benchmark::State& state) { sortBy(state, new_column::Ip); }
void sortByName(benchmark::State& state) { sortBy(state, new_column::DeviceName); }

}  // namespace

void decodeProbeReplies(benchmark::State& state) {
  namespace w = telvane::wire;
  const int n = static_cast<int>(state.range(0));
  std::vector<std::vector<uint8_t>> replies;
  for (int i = 0; i < n; ++i) {
    std::vector<uint8_t> b(w::probe_reply::kSize, 0);
    w::writeHeader(b, w::kNewHeader, w::kTypeReply);
    w::writeText(b, w::probe_reply::kKind, "IPCAMERA");
    b[27] = static_cast<uint8_t>(i >> 8);
    b[28] = static_cast<uint8_t>(i);
    w::writeText(b, w::probe_reply::kIp, platform::formatIpv4(0x0A010000u + static_cast<uint32_t>(i)));
    w::writeText(b, w::probe_reply::kName, "Camera-" + std::to_string(i));
    w::writeText(b, w::probe_reply::kFirmware, "V5.1.28.5");
    replies.push_back(std::move(b));
  }
  for (auto _ : state) {
    // Copying the replies and creating the store are kept out of the timing.
    state.PauseTiming();
    auto copies = replies;  // decoding zeroes bytes in place
    DeviceRowStore rows(new_column::Count);
    state.ResumeTiming();
    for (auto& r : copies) decodeProbeReplyBuffer(r.data(), rows);
    benchmark::DoNotOptimize(rows.rowCount());
  }
}

// All four benchmarks run at 10,000 rows and report milliseconds.
BENCHMARK(decodeProbeReplies)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(appendWithDuplicateTest)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(sortByIp)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(sortByName)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
