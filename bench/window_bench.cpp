// The desktop window at fleet size, measured on the real widgets (offscreen):
//  - start-up: from process start to the main window shown (a child process, timed by its parent);
//  - 10,000 ONVIF results posted from a library thread through the window's message path: the
//    longest time the UI thread goes without serving a 5 ms timer, and the time to list them all;
//  - one sort of the 10,000 rows by IP address through a header click.
// Nothing here touches the network (the window gets no local address and a stand-in search),
// except "--udp-fleet N", which bench/window_udp_bench.sh runs inside the test bed.
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/exe_paths.h"
#include "telvane/app/kestrin_dlg.h"
#include "telvane/devicelist/gui/sort_list_ctrl.h"
#include "telvane/discovery/onvif_search.h"

namespace {

constexpr int kRows = 10000;

int64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// The UI thread's responsiveness while rows arrive: a 5 ms timer that notes the longest gap
// between its ticks.
class StallWatch {
 public:
  StallWatch() {
    ticker_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
      longestGapNs_ = std::max<int64_t>(longestGapNs_, sinceTick_.nsecsElapsed());
      sinceTick_.restart();
    });
  }
  void start() {
    sinceTick_.start();
    ticker_.start(5);
  }
  void stop() { ticker_.stop(); }
  double longestMs() const { return static_cast<double>(longestGapNs_) / 1e6; }

 private:
  QElapsedTimer sinceTick_;
  int64_t longestGapNs_ = 0;
  QTimer ticker_;
};

telvane::KestrinDlgOptions quietOptions(const std::string& dir) {
  telvane::KestrinDlgOptions o;
  o.settingsFile = dir + "/Account.ini";
  o.profileFile = dir + "/Telvane.ini";
  o.addresses = [] { return std::optional<std::vector<uint32_t>>(std::vector<uint32_t>{}); };
  o.openUrl = [](const QString&) {};
  o.messageBox = [](QWidget*, const QString&) {};
  o.startOnvifSearch = [](int32_t, ZT_NET_SearchCallback, void*) -> void* { return nullptr; };
  o.stopOnvifSearch = [](void*) { return int32_t{0}; };
  o.exitProcess = [](int) {};
  return o;
}

std::string scratchDir() {
  std::string dir =
      (std::filesystem::temp_directory_path() / ("telvane_window_bench_" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/Account.ini") << "[SEARCHTYPE]\nTYPE=1\n";
  return dir;
}

// Child: start the program's window and print the monotonic time at which it is shown.
int startupChild() {
  QApplication app(
      *new int(1), new char* [2] { const_cast<char*>("window_bench"), nullptr });
  const std::string dir = scratchDir();
  telvane::CKestrinDlg window(quietOptions(dir));
  window.initDialog();
  window.show();
  if (!QTest::qWaitForWindowExposed(&window, 2000)) return 1;
  QApplication::processEvents();
  std::printf("%lld\n", static_cast<long long>(monotonicNs()));
  std::fflush(stdout);
  std::filesystem::remove_all(dir);
  return 0;
}

double startupMs() {
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    const std::string command = platform::exePath() + " --startup-child";
    const int64_t before = monotonicNs();
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    long long shownAt = 0;
    if (std::fscanf(p, "%lld", &shownAt) != 1) shownAt = 0;
    pclose(p);
    if (shownAt == 0) return -1;
    runs.push_back(static_cast<double>(shownAt - before) / 1e6);
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

OnvifResult record(int i) {
  OnvifResult r;
  std::memset(&r, 0, sizeof r);
  r.recordType = 900;
  std::snprintf(r.addressBlock, sizeof r.addressBlock, "10.%d.%d.%d", 1 + i / 62500, (i / 250) % 250, 1 + i % 250);
  std::snprintf(r.deviceName, sizeof r.deviceName, "Camera-%d", i);
  std::snprintf(r.mac, sizeof r.mac, "00:1A:%02X:%02X", (i >> 8) & 0xFF, i & 0xFF);
  std::strcpy(r.netmask, "255.255.0.0");
  std::strcpy(r.gateway, "10.1.0.254");
  std::strcpy(r.dns, "10.1.0.53");
  r.httpPort = 80;
  r.channelCount = 4;
  return r;
}

// Inside the network test bed, against a simulated fleet: an Old-mode search through the real
// sockets, receiver thread and messages, with the UI thread's longest stall while the rows arrive.
int udpFleet(int argc, char** argv, int expected) {
  QApplication app(argc, argv);
  const std::string dir = scratchDir();
  std::ofstream(dir + "/Account.ini") << "[SEARCHTYPE]\nTYPE=0\n";
  telvane::KestrinDlgOptions options = quietOptions(dir);
  options.addresses = {};  // every local interface of the test bed's host side
  telvane::CKestrinDlg window(options);
  window.initDialog();
  window.show();
  if (!QTest::qWaitForWindowExposed(&window, 2000)) return 1;
  auto& list = *window.deviceList();
  StallWatch stalls;
  QElapsedTimer total;
  total.start();
  stalls.start();
  window.onSearch();
  while (list.rowCount() < expected && total.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 5);
  const double listMs = static_cast<double>(total.nsecsElapsed()) / 1e6;
  stalls.stop();
  std::printf("udp fleet rows listed      %d of %d\n", list.rowCount(), expected);
  std::printf("longest UI stall (udp)     %.1f ms (limit 100)\n", stalls.longestMs());
  std::printf("all rows listed after      %.1f ms\n", listMs);
  window.close();
  std::filesystem::remove_all(dir);
  return list.rowCount() == expected && stalls.longestMs() <= 100 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--startup-child") == 0) return startupChild();
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (argc > 2 && std::strcmp(argv[1], "--udp-fleet") == 0) {
    if (!std::getenv("TESTBED_SIDES")) {
      std::fprintf(stderr, "window_bench: --udp-fleet sends broadcasts; run it inside tests/netns/testbed\n");
      return 2;
    }
    return udpFleet(argc, argv, std::atoi(argv[2]));
  }

  const double startup = startupMs();

  QApplication app(argc, argv);
  const std::string dir = scratchDir();
  telvane::CKestrinDlg window(quietOptions(dir));
  window.initDialog();
  window.show();
  if (!QTest::qWaitForWindowExposed(&window, 2000)) return 1;
  auto& list = *window.deviceList();

  StallWatch stalls;
  std::vector<OnvifResult> records;
  for (int i = 0; i < kRows; ++i) records.push_back(record(i));

  QElapsedTimer total;
  total.start();
  stalls.start();
  std::thread library([&] {
    for (const OnvifResult& r : records)
      telvane::onvifSearchCallback(&r, static_cast<telvane::IMessageTarget*>(&window));
  });
  while (list.rowCount() < kRows && total.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 5);
  const double listMs = static_cast<double>(total.nsecsElapsed()) / 1e6;
  library.join();
  QApplication::processEvents();
  stalls.stop();
  const double stallMs = stalls.longestMs();

  QHeaderView* header = list.horizontalHeader();
  const int ipColumn = telvane::new_column::Ip;
  const QPoint at(header->sectionViewportPosition(ipColumn) + 5, header->height() / 2);
  QElapsedTimer sortTimer;
  sortTimer.start();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  QApplication::processEvents();
  const double sortMs = static_cast<double>(sortTimer.nsecsElapsed()) / 1e6;
  const bool sorted = list.text(0, ipColumn) == "10.1.0.1";

  std::printf("rows listed                %d\n", list.rowCount());
  std::printf("start-up to shown window   %.1f ms (median of 5, limit 300)\n", startup);
  std::printf("longest UI stall (10,000)  %.1f ms (limit 100)\n", stallMs);
  std::printf("all rows listed after      %.1f ms\n", listMs);
  std::printf("sort 10,000 rows by IP     %.1f ms (limit 50)%s\n", sortMs, sorted ? "" : " NOT SORTED");
  std::filesystem::remove_all(dir);
  const bool ok = list.rowCount() == kRows && sorted && startup > 0 && startup < 300 && stallMs <= 100 && sortMs <= 50;
  return ok ? 0 : 1;
}
