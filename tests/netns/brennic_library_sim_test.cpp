// testbed: --sides 1
// links: brennic
// The Brennic library against simulated devices: opening with the login proof, the message
// callback with the device description asked from inside it, package updates checked byte for
// byte with their progress record, and updates that end early.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "outside/brennic/brennic.h"
#include "outside/devlink/sha256_digest.h"
#include "tests/netns/package_files.h"
#include "tests/netns/web_sim_fixture.h"

namespace {

const std::string kLongUser = "operator-with-a-very-long-account-name-xyz";          // 42 bytes
const std::string kLongPassword = "0123456789abcdefghij0123456789abcdefghijKLMNOP";  // 46 bytes

const std::string kFleet = R"([
  {"ip": "10.1.6.1", "mac": "00:1A:2B:06:00:01", "name": "Lobby", "firmware": "V2.4.1", "type": 150,
   "channels": 4, "brennic": true, "brennic_password": "secret"},
  {"ip": "10.1.6.2", "mac": "00:1A:2B:06:00:02", "brennic": true, "brennic_stop_after": 100000},
  {"ip": "10.1.6.3", "mac": "00:1A:2B:06:00:03", "brennic": true, "brennic_result": "fail"},
  {"ip": "10.1.6.4", "mac": "00:1A:2B:06:00:04", "brennic": true, "brennic_port": 4100,
   "brennic_user": ")" + kLongUser.substr(0, 39) +
                           R"(", "brennic_password": ")" + kLongPassword.substr(0, 39) + R"("}
])";

// One progress record as delivered, tagged with the server handle it came for.
struct Report {
  int32_t server, percent, ended, result, sent, total;
};
// infoResult stays 1 and info stays zeroed, except for a connected message, where both hold the
// description request's outcome.
struct Message {
  int32_t server, message, value;
  std::string text;
  int32_t infoResult = 1;
  BRN_ServerInfo info{};
};

// What a connection's callbacks delivered.
class Recorder {
 public:
  // The context is the Recorder passed at registration. Each record is appended under the lock and
  // waiters are woken.
  static void onProgress(int32_t server, const BRN_UpdateProgress* p, void* context) {
    auto* self = static_cast<Recorder*>(context);
    std::lock_guard guard(self->lock_);
    self->reports_.push_back({server, p->percent, p->ended, p->result, p->sentBytes, p->totalBytes});
    self->changed_.notify_all();
  }
  // Asks for the description from inside the callback, as Telvane does.
  static void onMessage(int32_t server, int32_t message, int32_t value, const char* text, int32_t length,
                        void* context) {
    auto* self = static_cast<Recorder*>(context);
    // The text is copied with its given length rather than up to a terminator; a null text becomes
    // empty.
    Message m{server, message, value, text ? std::string(text, static_cast<size_t>(length)) : ""};
    if (message == BRN_MSG_CONNECTED) {
      // The size field must be filled before the call; UpdatesThatCannotStart shows that a size of
      // 100 is refused.
      m.info.size = sizeof m.info;
      m.infoResult = BRN_GetServerInfo(server, &m.info);
    }
    std::lock_guard guard(self->lock_);
    self->messages_.push_back(m);
    self->changed_.notify_all();
  }
  // Returns true once any report has ended set, and false if none does within the timeout.
  bool waitEnded(int timeoutMs = 15000) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
      return std::any_of(reports_.begin(), reports_.end(), [](const Report& r) { return r.ended != 0; });
    });
  }
  bool waitMessage(int32_t message, int timeoutMs = 5000) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
      return std::any_of(messages_.begin(), messages_.end(), [&](const Message& m) { return m.message == message; });
    });
  }
  std::vector<Report> reports() {
    std::lock_guard guard(lock_);
    return reports_;
  }
  std::vector<Message> messages() {
    std::lock_guard guard(lock_);
    return messages_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Report> reports_;
  std::vector<Message> messages_;
};

using packagetest::sha256Of;

std::string makePackage(size_t size, unsigned seed) { return packagetest::makePackage("brennic", size, seed); }

// Checks that the reports rise, that only the last one has `ended` set, and returns it.
Report checkedLast(const std::vector<Report>& reports) {
  EXPECT_FALSE(reports.empty());
  if (reports.empty()) return {};
  int last = -1;
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].ended != 0, i + 1 == reports.size()) << "ended only in the last report";
    EXPECT_GE(reports[i].percent, last) << "progress never falls";
    EXPECT_LE(reports[i].percent, 100);
    // Only reports before the last must stay below 100. For example, 0, 40, 100 with ended set on
    // the third passes, while 0, 100, 100 fails on the second report.
    if (i + 1 < reports.size()) {
      EXPECT_LT(reports[i].percent, 100) << "100 only when installed";
    }
    last = reports[i].percent;
  }
  return reports.back();
}

class BrennicLibrary : public webtest::SharedWebSimTest {
 protected:
  // One simulated fleet serves every test in the suite.
  static void SetUpTestSuite() { startFleet(kFleet.c_str()); }

  // Opens without a relay, with 0 for the timeout and flags. It returns 0 on failure, matching the
  // handle a failed open leaves.
  int32_t open(const char* address, const char* user = "admin", const char* password = "secret",
               int32_t port = BRN_DEFAULT_PORT) {
    int32_t server = -1;
    int32_t result = BRN_OpenServer("", address, port, user, password, &server, 0, 0);
    EXPECT_EQ(result, BRN_OK);
    return result == BRN_OK ? server : 0;
  }
};

struct OpenCase {
  const char* what;
  const char* relay;
  std::string address;
  int32_t port;
  std::string user;
  std::string password;
  int32_t flags;
  int32_t expected;
};

TEST_F(BrennicLibrary, OpenServerOutcomes) {
  const OpenCase cases[] = {
      {"right password", "", "10.1.6.1", 4000, "admin", "secret", 0, BRN_OK},
      {"no relay given at all", nullptr, "10.1.6.1", 4000, "admin", "secret", 0, BRN_OK},
      {"wrong password", "", "10.1.6.1", 4000, "admin", "wrong", 0, BRN_ERR_LOGIN},
      {"wrong user", "", "10.1.6.1", 4000, "guest", "secret", 0, BRN_ERR_LOGIN},
      {"texts cut to 39 bytes", "", "10.1.6.4", 4100, kLongUser, kLongPassword, 0, BRN_OK},
      {"password differing after 39 bytes still fits", "", "10.1.6.4", 4100, kLongUser, kLongPassword + "zz", 0,
       BRN_OK},
      {"no device there", "", "10.1.6.99", 4000, "admin", "secret", 0, BRN_ERR_CONNECT},
      {"nothing on that port", "", "10.1.6.1", 4001, "admin", "secret", 0, BRN_ERR_CONNECT},
      {"a relay", "10.1.0.1", "10.1.6.1", 4000, "admin", "secret", 0, BRN_ERR_PARAM},
      {"port out of range", "", "10.1.6.1", 0, "admin", "secret", 0, BRN_ERR_PARAM},
      {"unknown flags", "", "10.1.6.1", 4000, "admin", "secret", 8, BRN_ERR_PARAM},
      {"no address", "", "", 4000, "admin", "secret", 0, BRN_ERR_PARAM},
  };
  // SCOPED_TRACE names the failing case in each expectation's message.
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t server = -1;
    EXPECT_EQ(
        BRN_OpenServer(c.relay, c.address.c_str(), c.port, c.user.c_str(), c.password.c_str(), &server, 1000, c.flags),
        c.expected);
    if (c.expected == BRN_OK) {
      EXPECT_GT(server, 0);
      EXPECT_EQ(BRN_CloseServer(server), BRN_OK);
    } else {
      EXPECT_EQ(server, 0) << "a failed open leaves no handle";
      // Registering a callback on handle 0 must fail, so a caller that misses the open failure
      // still sees one.
      EXPECT_NE(BRN_RegServerMsgCallback(server, &Recorder::onMessage, nullptr), 0)
          << "the caller's next step reports the failure";
    }
  }
  // A null handle pointer is rejected as a parameter error.
  EXPECT_EQ(BRN_OpenServer("", "10.1.6.1", 4000, "admin", "secret", nullptr, 0, 0), BRN_ERR_PARAM);
  // The wrong-password case reached the device, which logged the denied login.
  EXPECT_TRUE(sim_->waitFor("event brennic-login device=10.1.6.1 user=admin result=denied"));
}

TEST_F(BrennicLibrary, UpdateReachesHundredWithThePackageIntact) {
  Recorder rec;
  int32_t server = open("10.1.6.1");
  ASSERT_NE(server, 0);
  ASSERT_EQ(BRN_RegServerMsgCallback(server, &Recorder::onMessage, &rec), BRN_OK);
  ASSERT_TRUE(rec.waitMessage(BRN_MSG_CONNECTED));
  // The first message recorded is expected to be the connected one, which carries the description.
  Message connected = rec.messages().front();
  EXPECT_EQ(connected.server, server);
  ASSERT_EQ(connected.infoResult, BRN_OK) << "the description can be asked from inside the callback";
  EXPECT_STREQ(connected.info.name, "Lobby");
  EXPECT_STREQ(connected.info.firmware, "V2.4.1");
  EXPECT_STREQ(connected.info.serial, "SN001A2B060001");
  EXPECT_EQ(connected.info.address, 0x0A010601u);
  EXPECT_EQ(connected.info.channels, 4);
  EXPECT_EQ(connected.info.deviceType, 150);

  std::string package = makePackage(700 * 1024 + 3, 11);
  ASSERT_EQ(BRN_UpdateServer(server, package.c_str(), &Recorder::onProgress, &rec), BRN_OK);
  // A second update on the same handle while the first runs is refused as busy.
  EXPECT_EQ(BRN_UpdateServer(server, package.c_str(), &Recorder::onProgress, &rec), BRN_ERR_BUSY);
  ASSERT_TRUE(rec.waitEnded());
  // The pause lets any late report arrive, so checkedLast can catch a report after the ended one.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto reports = rec.reports();
  Report last = checkedLast(reports);
  EXPECT_EQ(last.percent, 100);
  EXPECT_EQ(last.result, BRN_OK);
  EXPECT_EQ(last.sent, 700 * 1024 + 3);
  EXPECT_EQ(last.total, 700 * 1024 + 3);
  EXPECT_EQ(last.server, server);
  EXPECT_GE(reports.size(), 5u) << "progress along the way, not only the end";

  ASSERT_TRUE(sim_->waitFor("event brennic-upload device=10.1.6.1"));
  ASSERT_TRUE(sim_->waitFor("sha256=" + sha256Of(package) + " intact=1"));
  ASSERT_TRUE(rec.waitMessage(BRN_MSG_NOTICE));
  auto messages = rec.messages();
  EXPECT_EQ(messages.back().text, "package installed");
  EXPECT_EQ(BRN_CloseServer(server), BRN_OK);
  // A second close of the same handle reports an unknown handle.
  EXPECT_EQ(BRN_CloseServer(server), BRN_ERR_HANDLE);
  ::unlink(package.c_str());
}

TEST_F(BrennicLibrary, DeviceThatStopsMidUpdateEndsItBelowHundred) {
  Recorder rec;
  // The update must end with a connect error and fewer bytes sent than the file holds. A later
  // update on this handle fails the same way, while closing it still succeeds.
  int32_t server = open("10.1.6.2", "admin", "admin");
  ASSERT_NE(server, 0);
  ASSERT_EQ(BRN_RegServerMsgCallback(server, &Recorder::onMessage, &rec), BRN_OK);
  std::string package = makePackage(400 * 1024, 12);
  ASSERT_EQ(BRN_UpdateServer(server, package.c_str(), &Recorder::onProgress, &rec), BRN_OK);
  ASSERT_TRUE(rec.waitEnded());
  ASSERT_TRUE(rec.waitMessage(BRN_MSG_DISCONNECTED));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Report last = checkedLast(rec.reports());
  EXPECT_LT(last.percent, 100);
  EXPECT_EQ(last.result, BRN_ERR_CONNECT);
  EXPECT_LT(last.sent, 400 * 1024);
  EXPECT_TRUE(sim_->waitFor("event brennic-dropped device=10.1.6.2"));
  EXPECT_EQ(BRN_UpdateServer(server, package.c_str(), &Recorder::onProgress, &rec), BRN_ERR_CONNECT);
  EXPECT_EQ(BRN_CloseServer(server), BRN_OK);
  ::unlink(package.c_str());
}

TEST_F(BrennicLibrary, DeviceThatRejectsThePackageEndsTheUpdateBelowHundred) {
  Recorder rec;
  int32_t server = open("10.1.6.3", "admin", "admin");
  ASSERT_NE(server, 0);
  std::string package = makePackage(10 * 1024, 13);
  ASSERT_EQ(BRN_UpdateServer(server, package.c_str(), &Recorder::onProgress, &rec), BRN_OK);
  ASSERT_TRUE(rec.waitEnded());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Report last = checkedLast(rec.reports());
  EXPECT_LT(last.percent, 100);
  EXPECT_EQ(last.result, BRN_ERR_REFUSED);
  // The digest shows the whole package arrived before the device refused it.
  EXPECT_TRUE(sim_->waitFor("sha256=" + sha256Of(package) + " intact=1")) << "it arrived, then was refused";
  EXPECT_EQ(BRN_CloseServer(server), BRN_OK);
  ::unlink(package.c_str());
}

TEST_F(BrennicLibrary, UpdatesThatCannotStart) {
  int32_t server = open("10.1.6.1");
  ASSERT_NE(server, 0);
  // A zero-byte file is refused as a file error, like a missing one.
  std::string empty = makePackage(0, 14);
  EXPECT_EQ(BRN_UpdateServer(server, "/nonexistent/pkg.bin", nullptr, nullptr), BRN_ERR_FILE);
  EXPECT_EQ(BRN_UpdateServer(server, empty.c_str(), nullptr, nullptr), BRN_ERR_FILE);
  EXPECT_EQ(BRN_UpdateServer(server, nullptr, nullptr, nullptr), BRN_ERR_PARAM);
  // 9999 is a handle no open returned.
  EXPECT_EQ(BRN_UpdateServer(9999, empty.c_str(), nullptr, nullptr), BRN_ERR_HANDLE);
  BRN_ServerInfo small{};
  small.size = 100;
  EXPECT_EQ(BRN_GetServerInfo(server, &small), BRN_ERR_PARAM) << "a record that is too small is not written";
  EXPECT_EQ(BRN_GetServerInfo(server, nullptr), BRN_ERR_PARAM);
  EXPECT_EQ(BRN_CloseServer(server), BRN_OK);
  ::unlink(empty.c_str());
}

// Closing 20 ms into a 2 MiB update must stop the progress callbacks: the count taken at close
// must not grow over the next 400 ms.
TEST_F(BrennicLibrary, NoCallbackAfterClose) {
  Recorder rec;
  int32_t server = open("10.1.6.1");
  ASSERT_NE(server, 0);
  std::string package = makePackage(2 * 1024 * 1024, 15);
  ASSERT_EQ(BRN_UpdateServer(server, package.c_str(), &Recorder::onProgress, &rec), BRN_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(BRN_CloseServer(server), BRN_OK);
  size_t seen = rec.reports().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(rec.reports().size(), seen);
  ::unlink(package.c_str());
}

}  // namespace
