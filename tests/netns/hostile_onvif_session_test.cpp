// testbed: --sides 1
// Pellora's device sessions (Miravon's session reads) against ONVIF services whose SOAP answers
// are huge (64 MiB), endless, malformed or an entity-expansion bomb
// (tests/netns/probe_forger.py): each login fails once, in bounded time, and the process keeps its
// memory bounded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pellora/pellora.h"
#include "tests/netns/measured_command.h"
#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

using testsupport::ChildProcess;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Collects the event codes that the library callback reports for each login handle, so the test
// can wait until every login has ended and then check how each one ended.
class Events {
 public:
  // Passed to ZT_NET_Login as info.callback, with info.userData as user. It can run on a library
  // thread, so it takes the lock, and notify_all makes waitAll recheck its predicate.
  static void onEvent(int32_t handle, int32_t code, intptr_t, void* user) {
    auto* self = static_cast<Events*>(user);
    std::lock_guard guard(self->lock_);
    self->codes_[handle].push_back(code);
    self->wake_.notify_all();
  }
  // Waits until each of `handles` has had an event.
  bool waitAll(const std::vector<int32_t>& handles, std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    // The predicate runs under the lock. Indexing codes_[h] inserts an empty entry for a handle
    // with no events yet. wait_for returns false only when the limit passes with some handle still
    // empty.
    return wake_.wait_for(guard, limit, [&] {
      for (int32_t h : handles)
        if (codes_[h].empty()) return false;
      return true;
    });
  }
  std::vector<int32_t> codes(int32_t handle) {
    std::lock_guard guard(lock_);
    return codes_[handle];
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::map<int32_t, std::vector<int32_t>> codes_;
};

// VmHWM is the peak resident set in kB and never falls, so subtracting an earlier reading measures
// how much the peak grew during the logins. Returns 0 if the line is missing.
long peakRssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

TEST(HostileOnvifSession, LoginToAHostileServiceFailsInBoundedTimeAndMemory) {
  if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
  const std::map<std::string, std::string> services = {
      {"10.1.230.1", "huge"}, {"10.1.230.2", "endless"}, {"10.1.230.3", "malformed"}, {"10.1.230.4", "bomb"}};
  // Builds {"soap": [...]} with one entry per address on port 8090. A comma goes before each entry
  // except the first, which is detected by the script still ending in '['.
  std::string script = R"({"soap": [)";
  for (const auto& [address, kind] : services)
    script += (script.back() == '[' ? "" : ",") + std::string(R"({"port": 8090, "kind": ")") + kind +
              R"(", "address": ")" + address + R"("})";
  script += "]}";
  const std::string path = "/tmp/hostile-session-" + std::to_string(::getpid()) + ".json";
  std::ofstream(path) << script;
  ChildProcess forger(testsupport::inSide(1, {"python3", testsupport::sourceDir() + "/tests/netns/probe_forger.py",
                                              "--address", "10.1.255.254", "--script", path, "--duration", "120"}),
                      true);
  ASSERT_TRUE(forger.waitForOutput("ready", 20000)) << forger.output();

  ZT_NET_Startup();
  ZT_NET_SetWaitTime(2, 0, 10);  // as the program uses it: one attempt per login
  const long rssBefore = peakRssKb();
  Events events;
  std::map<int32_t, std::string> kindOf;
  std::vector<int32_t> handles;
  const auto start = Clock::now();
  // Each handle is mapped to its service kind so that a failed expectation below names the hostile
  // answer. A zero handle stops the test at once.
  for (const auto& [address, kind] : services) {
    ZT_NET_CLIENTINFO info{};
    std::strcpy(info.address, address.c_str());
    info.port = 8090;
    std::strcpy(info.user, "admin");
    std::strcpy(info.password, "admin");
    info.userData = &events;
    info.callback = Events::onEvent;
    int32_t h = ZT_NET_Login(&info);
    ASSERT_NE(h, 0);
    handles.push_back(h);
    kindOf[h] = kind;
  }
  EXPECT_TRUE(events.waitAll(handles, 40s)) << "a login never ended";
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (int32_t h : handles) {
    // Each handle must get exactly one event, a login failure. A second event or a success makes
    // this fail.
    EXPECT_EQ(events.codes(h), std::vector<int32_t>{ZT_NET_EVENT_LOGIN_FAILED}) << kindOf[h];
    EXPECT_EQ(ZT_NET_Logout(h), 1);
  }
  ZT_NET_Cleanup();
  ::unlink(path.c_str());
  // Waits 300 ms for the forger's remaining output before checking that each kind of service was
  // really queried.
  forger.readAll(300);
  for (const auto& [address, kind] : services)
    EXPECT_NE(forger.output().find("soap " + kind), std::string::npos) << kind << " was never asked";
  // The peak grew by less than the bound only if no answer was held whole, since 48 MiB passed
  // through rssBoundKb sits under the huge answer's size.
  const long grownKb = peakRssKb() - rssBefore;
  // The huge answer alone is 64 MiB; each answer is cut at 1 MiB.
  EXPECT_LT(grownKb, testsupport::rssBoundKb(48 * 1024));
  std::printf("[ figures  ] 4 hostile logins: %.2f s, peak RSS grew %ld KiB\n", seconds, grownKb);
}

}  // namespace
