#pragma once
// A simulated fleet with web interfaces in side 1 of the test bed, for the web-access tests:
// started from a fleet file, its "event http-request" lines collected for the checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

namespace webtest {

struct HttpEvent {
  std::string line;
  std::string field(const std::string& key) const {
    std::string needle = " " + key + "=";
    size_t p = line.find(needle);
    if (p == std::string::npos) return "";
    p += needle.size();
    return line.substr(p, line.find(' ', p) - p);
  }
};

class WebSim {
 public:
  // `devicesJson` is the "devices" array of a fleet file.
  explicit WebSim(const std::string& devicesJson) {
    char path[] = "/tmp/telvane-web-fleet-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd >= 0) ::close(fd);
    fleetPath_ = path;
    std::ofstream(fleetPath_) << "{\"interface\": \"eth0\", \"prefix_length\": 16, \"devices\": " << devicesJson << "}";
    sim_ = std::make_unique<testsupport::ChildProcess>(
        testsupport::inSide(1, {testsupport::binDir() + "telvane-devsim", "--fleet", fleetPath_}), true);
    ready_ = sim_->waitForOutput("ready devices=", 15000);
  }
  ~WebSim() {
    sim_.reset();
    ::unlink(fleetPath_.c_str());
  }
  bool ready() const { return ready_; }
  testsupport::ChildProcess& process() { return *sim_; }

  // Waits until an event line containing `text` has appeared.
  bool waitFor(const std::string& text, int timeoutMs = 5000) { return sim_->waitForOutput(text, timeoutMs); }

  // Every http-request event so far, in order.
  std::vector<HttpEvent> events() const {
    std::vector<HttpEvent> out;
    std::istringstream in(sim_->output());
    std::string line;
    while (std::getline(in, line))
      if (line.starts_with("event http-request ")) out.push_back({line});
    return out;
  }

 private:
  std::string fleetPath_;
  std::unique_ptr<testsupport::ChildProcess> sim_;
  bool ready_ = false;
};

// A test suite whose tests share one simulated fleet, started once before the first test.
class SharedWebSimTest : public ::testing::Test {
 protected:
  static void startFleet(const char* devicesJson) {
    ASSERT_TRUE(testsupport::insideTestbed()) << "run inside tests/netns/testbed";
    sim_ = new WebSim(devicesJson);
    ASSERT_TRUE(sim_->ready()) << sim_->process().output();
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  static inline WebSim* sim_ = nullptr;
};

inline std::string pythonServerScript() { return testsupport::sourceDir() + "/tests/netns/basic_auth_server.py"; }

}  // namespace webtest
