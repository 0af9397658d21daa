// Upload throughput of the TCP upgrade and the process's peak memory while it runs. Runs one
// upload to a device (inside the test bed, see tcp_upgrade_bench.sh) and stops the worker as soon
// as the device has answered the package, so only the transfer is measured.
//
//   tcp_upgrade_bench ADDRESS PORT PACKAGE [plain|prefixed]
//
// Prints: upload_seconds=S mib_per_second=R rss_before_kib=A peak_rss_kib=B result=C
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "telvane/upgrade/tcp_upgrade.h"

namespace {

long statusKib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: tcp_upgrade_bench ADDRESS PORT PACKAGE [plain|prefixed]\n");
    return 2;
  }
  telvane::TcpUpgradeRequest request;
  request.address = argv[1];
  request.webPort = argv[2];
  request.packagePath = argv[3];
  bool prefixed = argc > 4 && std::string(argv[4]) == "prefixed";
  request.variant = prefixed ? telvane::TcpUpgradeVariant::PrefixedReboot : telvane::TcpUpgradeVariant::Plain;
  request.typeCode = 300;

  using Clock = std::chrono::steady_clock;
  std::mutex lock;
  std::condition_variable cv;
  bool uploaded = false;
  Clock::time_point end;
  long before = statusKib("VmRSS:");
  telvane::CTcpUpgrade upgrade;
  auto start = Clock::now();
  upgrade.start(request,
                [&](const telvane::TcpUpgradeProgress& p) {
                  // The upload phase ends once the device's final reply has been read.
                  if (p.phase != telvane::TcpUpgradePhase::Upload && p.phase != telvane::TcpUpgradePhase::Idle) {
                    std::lock_guard guard(lock);
                    if (!uploaded) end = Clock::now();
                    uploaded = true;
                    cv.notify_all();
                  }
                },
                {});
  {
    std::unique_lock guard(lock);
    cv.wait_for(guard, std::chrono::minutes(5), [&] { return uploaded; });
  }
  long peak = statusKib("VmHWM:");
  upgrade.requestStop();
  upgrade.join();
  auto completion = upgrade.completion();
  if (!uploaded) {
    std::printf("upload failed result=%d\n", completion ? completion->result : -1);
    return 1;
  }
  double seconds = std::chrono::duration<double>(end - start).count();
  std::ifstream package(request.packagePath, std::ios::binary | std::ios::ate);
  double mib = static_cast<double>(package.tellg()) / (1024.0 * 1024.0);
  std::printf("upload_seconds=%.3f mib_per_second=%.1f rss_before_kib=%ld peak_rss_kib=%ld\n", seconds, mib / seconds,
              before, peak);
  return 0;
}
