// Live view through Pellora for a while: pictures decoded per second, CPU time per picture of
// this process (reading RTSP, queueing, decoding, drawing), the age of each picture when its
// draw callback runs (the simulator writes each picture's wall-clock time into it), and the
// resident memory over the run. Prints one "key=value" line.
//   live_view_bench ADDRESS SECONDS
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pellora/pellora.h"
#include "sim/stream_settings.h"

namespace {

// Login state shared with the event callback: 0 while the login is pending, 1 after
// ZT_NET_EVENT_LOGIN_OK and -1 after ZT_NET_EVENT_LOGIN_FAILED; main polls it.
std::atomic<int> g_login{0};
std::atomic<long> g_pictures{0};
// Stamp read from the latest decoded picture, or -1 when none is waiting. onDraw takes it and
// resets it, so each stamp gives at most one latency sample, and of several pictures decoded
// between two draws only the last one is counted.
std::atomic<int64_t> g_lastStamp{-1};
// Guards g_latencies, which the draw callback appends to while main clears and copies it.
std::mutex g_latencyLock;
std::vector<double> g_latencies;
std::atomic<int> g_width{0}, g_height{0};

// Wall-clock time, not steady time, because the stamp inside each picture is the simulator's
// wall-clock milliseconds and both must come from the same clock.
int64_t wallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void onEvent(int32_t, int32_t code, intptr_t, void*) {
  if (code == ZT_NET_EVENT_LOGIN_OK) g_login = 1;
  if (code == ZT_NET_EVENT_LOGIN_FAILED) g_login = -1;
}
void onData(void*, const uint8_t*, int32_t, const ZT_NET_FRAMEINFO*, void*) {}
void onPicture(int32_t, const ZT_NET_PICTURE* p, void*) {
  g_width = p->width;
  g_height = p->height;
  ++g_pictures;
  g_lastStamp = sim::readPictureStamp(p->planes[0], p->strides[0], p->width, p->height);
}
void onDraw(int32_t, void*, int32_t, int32_t, void*) {
  // The exchange makes a draw with no new picture add nothing; a stamp of zero or less is skipped
  // as well.
  const int64_t stamp = g_lastStamp.exchange(-1);
  if (stamp <= 0) return;
  std::lock_guard guard(g_latencyLock);
  g_latencies.push_back(static_cast<double>(wallMs() - stamp));
}

// User plus system time of the whole process in seconds, library threads included; main subtracts
// two readings of it.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Reads the kB figure after the six-character "VmRSS:" key; returns 0 when the file or the line is
// absent.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Takes a sorted copy and returns index floor(p*(n-1)); with 20 samples, p=0.95 gives index 18
// (from 18.05) and p=1.0 gives the maximum; an empty vector gives 0.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: live_view_bench ADDRESS SECONDS\n");
    return 2;
  }
  const double seconds = std::atof(argv[2]);
  ZT_NET_Startup();
  ZT_NET_SetWaitTime(2, 0, 10);
  ZT_NET_CLIENTINFO info{};
  std::snprintf(info.address, sizeof info.address, "%s", argv[1]);
  info.port = 8000;
  std::strcpy(info.user, "admin");
  std::strcpy(info.password, "admin");
  info.callback = onEvent;
  const int32_t session = ZT_NET_Login(&info);
  // Waits at most 500 × 10 ms, i.e. 5 s, for the login event.
  for (int i = 0; i < 500 && g_login == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (g_login != 1) {
    std::fprintf(stderr, "live_view_bench: login failed\n");
    return 1;
  }
  const int32_t channel = ZT_NET_ClientStart(session, &info, onData);
  ZT_NET_SetDecodeCallBack(channel, onPicture);
  ZT_NET_SetDrawCallback(channel, onDraw);
  // Warm-up: the first key frame and the window.
  for (int i = 0; i < 1000 && g_pictures < 30; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Baselines are taken after the warm-up, so start-up pictures and their CPU time stay out of the
  // results.
  const long startPictures = g_pictures;
  const double startCpu = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const long startRss = residentKiB();
  long maxRss = startRss;
  {
    std::lock_guard guard(g_latencyLock);
    // Drops the latency samples gathered during the warm-up.
    g_latencies.clear();
  }
  while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // Resident memory is sampled every 250 ms, so a peak shorter than that can be missed.
    maxRss = std::max(maxRss, residentKiB());
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long pictures = g_pictures - startPictures;
  const double cpu = cpuSeconds() - startCpu;
  const long endRss = residentKiB();
  int32_t bitRate = 0, frameRate = 0;
  // Bit rate and frame rate as the library measures them; they are printed as kibps and
  // measured-fps.
  ZT_NET_GetBitStreamInfo(channel, &bitRate, &frameRate, nullptr, nullptr);
  std::vector<double> latencies;
  {
    std::lock_guard guard(g_latencyLock);
    // Copied under the lock because the draw callback can still append until ClientStop.
    latencies = g_latencies;
  }
  ZT_NET_ClientStop(channel);
  ZT_NET_Logout(session);
  ZT_NET_Cleanup();
  // Pictures per second divides by the measured wall time; CPU per picture prints 0 when no
  // picture arrived, so it never divides by zero.
  std::printf(
      "size=%dx%d seconds=%.1f pictures=%ld fps=%.2f cpu-ms-per-picture=%.3f measured-fps=%d kibps=%d "
      "latency-ms-p50=%.0f latency-ms-p95=%.0f latency-ms-max=%.0f latency-samples=%zu rss-kib-start=%ld "
      "rss-kib-max=%ld rss-kib-end=%ld\n",
      g_width.load(), g_height.load(), wall, pictures, static_cast<double>(pictures) / wall,
      pictures ? cpu * 1000.0 / static_cast<double>(pictures) : 0.0, frameRate, bitRate, percentile(latencies, 0.5),
      percentile(latencies, 0.95), percentile(latencies, 1.0), latencies.size(), startRss, maxRss, endRss);
  // Exit code 1 means no picture was decoded in the measured window.
  return pictures > 0 ? 0 : 1;
}
