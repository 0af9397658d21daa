// One ONVIF search through Pellora, timed: devices found and milliseconds from the start of the
// search to the last device reported and to the end report. Run inside the test bed.
//   onvif_discovery_bench [wait-seconds] [flag]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "pellora/pellora.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timing {
  std::mutex lock;
  std::condition_variable wake;
  Clock::time_point begin, last, end;
  std::set<std::string> addresses;
  int records = 0;
  bool ended = false;
};

void onResult(const OnvifResult* r, void* user) {
  auto* t = static_cast<Timing*>(user);
  std::lock_guard guard(t->lock);
  if (!r) {
    t->end = Clock::now();
    t->ended = true;
    t->wake.notify_all();
    return;
  }
  t->last = Clock::now();
  ++t->records;
  t->addresses.insert(std::string(r->addressBlock, strnlen(r->addressBlock, sizeof r->addressBlock)));
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  int wait = argc > 1 ? std::atoi(argv[1]) : 5;
  int flag = argc > 2 ? std::atoi(argv[2]) : 0;
  ZT_NET_Startup();
  ZT_NET_SetWaitTime(wait, 0, 10);
  Timing t;
  t.begin = t.last = Clock::now();
  void* handle = ZT_NET_StartSearchDevice(flag, onResult, &t);
  {
    std::unique_lock guard(t.lock);
    t.wake.wait_for(guard, std::chrono::seconds(wait + 30), [&] { return t.ended; });
  }
  ZT_NET_StopSearchDevice(handle);
  ZT_NET_Cleanup();
  std::lock_guard guard(t.lock);
  std::printf("found=%zu records=%d last-result-ms=%.1f end-ms=%.1f\n", t.addresses.size(), t.records,
              ms(t.last - t.begin), t.ended ? ms(t.end - t.begin) : -1.0);
  return t.ended ? 0 : 1;
}
