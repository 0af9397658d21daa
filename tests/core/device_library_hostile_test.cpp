// links: quillet brennic
// The two device libraries facing a device that breaks their protocols (over loopback): garbage,
// impossible lengths, cut frames, silence, replies without their fields, wild progress values.
// Each must end in the documented failure, never in a crash, a hang or an event out of order.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "outside/brennic/brennic.h"
#include "outside/brennic/brennic_wire.h"
#include "outside/devlink/byte_layout.h"
#include "outside/quillet/quillet.h"
#include "outside/quillet/quillet_wire.h"
#include "platform/tcp_socket.h"
#include "tests/netns/quillet_events.h"

namespace {

namespace qw = quillet::wire;
namespace bw = brennic::wire;
using quillettest::EventLog;

constexpr uint32_t kLoopback = 0x7F000001;

// A device on loopback that accepts one connection and plays a script on it.
class ScriptedDevice {
 public:
  // Port 0 lets the system pick a free port, which is read back before the thread starts;
  // value_or(0) leaves 0 if it cannot be read. The thread waits up to 5000 ms for one client,
  // plays the script on that connection, then closes it.
  explicit ScriptedDevice(std::function<void(int)> script) {
    listener_ = platform::createTcpListener(kLoopback, 0, 1);
    port_ = platform::boundPort(listener_).value_or(0);
    thread_ = std::thread([this, script] {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return;
      int c = platform::acceptConnection(listener_);
      if (c < 0) return;
      script(c);
      ::close(c);
    });
  }
  // join comes first, so the listener stays open until the script thread ends. A device whose
  // client never connects still ends after its 5-second poll.
  ~ScriptedDevice() {
    thread_.join();
    platform::closeSocket(listener_);
  }
  uint16_t port() const { return port_; }

 private:
  int listener_;
  uint16_t port_ = 0;
  std::thread thread_;
};

void sendRaw(int fd, const std::vector<uint8_t>& bytes) { platform::sendAll(fd, bytes); }

// Checks the reader before reading, so a frame already buffered by an earlier read returns at
// once. Otherwise it polls in 50 ms steps and feeds received bytes to the reader. It returns false
// on the deadline, when the peer closes, or on a receive error.
template <class Reader, class Frame>
bool readFrame(int fd, Reader& reader, Frame& out, int timeoutMs = 3000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    // Compares with the Frame value of whatever type next returns, so one template serves both
    // libraries' readers.
    if (reader.next(out) == decltype(reader.next(out))::Frame) return true;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    uint8_t buffer[64 * 1024];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    reader.append({buffer, static_cast<size_t>(n)});
  }
  return false;
}

// Waits until the client closes its end (so the script does not end the link first).
void waitForClose(int fd, int timeoutMs = 5000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  uint8_t buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    // A zero or negative recv means the peer closed or the link failed, and either one ends the
    // wait.
    if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
  }
}

// The reply carries the request's type with the reply bit set and echoes its sequence number, so
// the client can match it to the request.
std::vector<uint8_t> qReply(uint16_t type, uint16_t seq, uint32_t result) {
  return qw::encode({static_cast<uint16_t>(type | qw::kReplyBit), seq, qw::encodeResult(result)});
}
std::vector<uint8_t> qStatus(uint32_t kind, int32_t value) {
  return qw::encode({qw::kStatus, 0, qw::encodeStatus({kind, value})});
}
// A header carrying the magic and a length of 0xFFFFFFF0. The client has to reject the frame from
// its header alone rather than wait for that many bytes.
std::vector<uint8_t> oversizeQuilletHeader() {
  std::vector<uint8_t> h(qw::kMagic.begin(), qw::kMagic.end());
  devlink::putU16(h, qw::kStatus);
  devlink::putU16(h, 0);
  devlink::putU32(h, 0xFFFFFFF0u);
  return h;
}

// Reads the login and answers it as a device that accepts.
void acceptLogin(int fd, qw::FrameReader& reader) {
  qw::Frame login;
  if (readFrame(fd, reader, login)) sendRaw(fd, qReply(qw::kLogin, login.seq, qw::kOk));
}

class QuilletHostileDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    QV_NET_Startup();
    QV_NET_SetWaitTime(1, 0, 1);
  }
  void TearDown() override { QV_NET_Cleanup(); }
  // Returns only the session handle; whether the login succeeds arrives later as an event in log.
  int32_t login(uint16_t port, EventLog& log) {
    QuilletLoginInfo info = quillettest::loginRecord("127.0.0.1", port, 0, "admin", "admin", log);
    return QV_NET_Login(&info);
  }
};

struct Script {
  const char* what;
  std::function<void(int)> play;
};

TEST_F(QuilletHostileDevice, BrokenAnswersToTheLoginFailIt) {
  const Script scripts[] = {
      {"closes at once", [](int) {}},
      {"answers in text",
       [](int fd) {
         sendRaw(fd, {'H', 'T', 'T', 'P', '/', '1', '.', '0', ' ', '4', '0', '0'});
       }},
      {"impossible length", [](int fd) { sendRaw(fd, oversizeQuilletHeader()); }},
      {"frame cut short, then closes",
       [](int fd) {
         // Only the first 14 bytes of a valid login reply are sent, then the script returns and
         // the connection closes mid-frame.
         auto f = qReply(qw::kLogin, 0, qw::kOk);
         sendRaw(fd, std::vector<uint8_t>(f.begin(), f.begin() + 14));
       }},
      {"login reply without its result",
       [](int fd) {
         sendRaw(fd, qw::encode({static_cast<uint16_t>(qw::kLogin | qw::kReplyBit), 0, {}}));
       }},
      {"only status frames, then silence",
       [](int fd) {
         sendRaw(fd, qStatus(qw::kFinished, 0));
         waitForClose(fd);
       }},
      {"silence", [](int fd) { waitForClose(fd); }},
  };
  // Each script gets its own device and log. The handle must be nonzero even though the login
  // later fails, and exactly one LOGIN_FAILED must appear. The 100 ms pause lets any stray later
  // event arrive before the codes are compared.
  for (const Script& s : scripts) {
    SCOPED_TRACE(s.what);
    ScriptedDevice device(s.play);
    EventLog log;
    int32_t session = login(device.port(), log);
    ASSERT_NE(session, 0);
    ASSERT_TRUE(log.waitFor(QV_EVENT_LOGIN_FAILED, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(log.codes(), std::vector<int32_t>{QV_EVENT_LOGIN_FAILED});
    QV_NET_Logout(session);
  }
}

// After a good login, each broken stream must yield LOGIN_OK and then DISCONNECTED, with no event
// for the unsolicited reply or the status frames in between.
TEST_F(QuilletHostileDevice, BrokenFramesAfterTheLoginEndTheLink) {
  const Script scripts[] = {
      {"garbage",
       [](int fd) {
         qw::FrameReader r;
         acceptLogin(fd, r);
         sendRaw(fd, std::vector<uint8_t>(64, 0xEE));
         waitForClose(fd);
       }},
      {"odd but well-framed, then an impossible length",
       [](int fd) {
         qw::FrameReader r;
         acceptLogin(fd, r);
         sendRaw(fd, qReply(qw::kGetNet, 999, qw::kOk));                      // nobody asked
         sendRaw(fd, qw::encode({qw::kStatus, 0, {1, 2}}));                   // too short to read
         sendRaw(fd, qw::encode({0x7777, 0, std::vector<uint8_t>(100, 1)}));  // unknown type
         sendRaw(fd, qStatus(qw::kFinished, 0));                              // no upgrade runs
         sendRaw(fd, qStatus(qw::kWriting, 77));
         sendRaw(fd, oversizeQuilletHeader());
         waitForClose(fd);
       }},
      {"frame cut short, then closes",
       [](int fd) {
         qw::FrameReader r;
         acceptLogin(fd, r);
         auto f = qStatus(qw::kReceived, 5);
         sendRaw(fd, std::vector<uint8_t>(f.begin(), f.end() - 3));
       }},
  };
  for (const Script& s : scripts) {
    SCOPED_TRACE(s.what);
    ScriptedDevice device(s.play);
    EventLog log;
    int32_t session = login(device.port(), log);
    ASSERT_TRUE(log.waitFor(QV_EVENT_DISCONNECTED, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(log.codes(), (std::vector<int32_t>{QV_EVENT_LOGIN_OK, QV_EVENT_DISCONNECTED}));
    QV_NET_Logout(session);
  }
}

TEST_F(QuilletHostileDevice, WildProgressValuesStayWithinZeroToHundredAndRise) {
  ScriptedDevice device([](int fd) {
    qw::FrameReader r;
    acceptLogin(fd, r);
    qw::Frame f;
    while (readFrame(fd, r, f)) {
      // Both upgrade begin and end are acknowledged; every other frame is read and ignored.
      if (f.type == qw::kUpgradeBegin) sendRaw(fd, qReply(f.type, f.seq, qw::kOk));
      if (f.type != qw::kUpgradeEnd) continue;
      sendRaw(fd, qReply(f.type, f.seq, qw::kOk));
      // After the end reply the device sends out-of-range and repeated statuses: INT32_MAX,
      // negatives, 1000, a drop back to 30, two finished and then a failed.
      for (auto [kind, value] : std::vector<std::pair<uint32_t, int32_t>>{{qw::kReceived, INT32_MAX},
                                                                          {qw::kReceived, -5},
                                                                          {qw::kWriting, -50},
                                                                          {qw::kWriting, 1000},
                                                                          {qw::kWriting, 30},
                                                                          {qw::kFinished, 0},
                                                                          {qw::kFinished, 0},
                                                                          {qw::kFailed, 0}})
        sendRaw(fd, qStatus(kind, value));
      waitForClose(fd);
      return;
    }
  });
  // mkstemp replaces the six X's with a unique name and opens the file, which receives an
  // eight-byte package for QV_NET_Upgrade.
  char path[] = "/tmp/telvane-hostile-pkg-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "firmware", 8), 8);
  ::close(fd);
  EventLog log;
  int32_t session = login(device.port(), log);
  ASSERT_TRUE(log.waitFor(QV_EVENT_LOGIN_OK, 5000));
  ASSERT_NE(QV_NET_Upgrade(session, path), 0);
  ASSERT_TRUE(log.waitFor(QV_EVENT_UPGRADE_DONE, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // last starts at -1, so a first progress of 0 still passes the strictly-rising check. Progress
  // must rise, stay at or below 100 and finish at 100, and only one DONE or FAILED event may
  // appear.
  int last = -1;
  int results = 0;
  for (const auto& e : log.events()) {
    if (e.code == QV_EVENT_UPGRADE_PROGRESS) {
      ASSERT_TRUE(e.percent);
      EXPECT_GT(*e.percent, last);
      EXPECT_LE(*e.percent, 100);
      last = *e.percent;
    }
    results += e.code == QV_EVENT_UPGRADE_DONE || e.code == QV_EVENT_UPGRADE_FAILED;
  }
  EXPECT_EQ(results, 1) << "one result, whatever the device repeats";
  EXPECT_EQ(last, 100);
  QV_NET_Logout(session);
  ::unlink(path);
}

// A well-formed challenge whose kNonceSize nonce bytes are all 3; the "too short" script sends
// only three bytes instead.
std::vector<uint8_t> bChallenge() { return bw::encode({bw::kChallenge, 0, std::vector<uint8_t>(bw::kNonceSize, 3)}); }

struct OpenScript {
  const char* what;
  std::function<void(int)> play;
  int32_t expected;
};

TEST(BrennicHostileDevice, BrokenAnswersWhileOpeningFailTheOpen) {
  const OpenScript scripts[] = {
      {"closes at once", [](int) {}, BRN_ERR_PROTOCOL},
      {"text instead of a challenge",
       [](int fd) {
         sendRaw(fd, {'S', 'S', 'H', '-', '2', '.', '0'});
       },
       BRN_ERR_PROTOCOL},
      {"challenge too short",
       [](int fd) {
         sendRaw(fd, bw::encode({bw::kChallenge, 0, {1, 2, 3}}));
       },
       BRN_ERR_PROTOCOL},
      {"silence", [](int fd) { waitForClose(fd); }, BRN_ERR_TIMEOUT},
      {"challenge, then closes",
       [](int fd) {
         sendRaw(fd, bChallenge());
         bw::FrameReader r;
         bw::Frame f;
         readFrame(fd, r, f);
       },
       BRN_ERR_CONNECT},
      {"login reply without its status",
       [](int fd) {
         sendRaw(fd, bChallenge());
         bw::FrameReader r;
         bw::Frame f;
         if (readFrame(fd, r, f)) sendRaw(fd, bw::encode({bw::kLogin | bw::kReplyBit, f.seq, {}}));
         waitForClose(fd);
       },
       BRN_ERR_PROTOCOL},
      {"login denied",
       [](int fd) {
         sendRaw(fd, bChallenge());
         bw::FrameReader r;
         bw::Frame f;
         if (readFrame(fd, r, f))
           sendRaw(fd, bw::encode({bw::kLogin | bw::kReplyBit, f.seq, bw::encodeStatus(bw::kDenied)}));
         waitForClose(fd);
       },
       BRN_ERR_LOGIN},
  };
  // Each failure must also reset server from -1 to 0, so a failed open never hands back a handle.
  for (const OpenScript& s : scripts) {
    SCOPED_TRACE(s.what);
    ScriptedDevice device(s.play);
    int32_t server = -1;
    EXPECT_EQ(BRN_OpenServer("", "127.0.0.1", device.port(), "admin", "admin", &server, 500, 0), s.expected);
    EXPECT_EQ(server, 0);
  }
}

TEST(BrennicHostileDevice, WildNoticesDuringAnUpdateKeepTheRecordSane) {
  // Shared by the test thread and the library's callbacks: each callback takes lock, appends its
  // record and notifies changed, so the test can wait on it.
  struct Seen {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<BRN_UpdateProgress> reports;
    std::vector<int32_t> messages;
  } seen;
  ScriptedDevice device([](int fd) {
    sendRaw(fd, bChallenge());
    bw::FrameReader r;
    bw::Frame f;
    if (!readFrame(fd, r, f)) return;
    sendRaw(fd, bw::encode({bw::kLogin | bw::kReplyBit, f.seq, bw::encodeStatus(bw::kOk)}));
    while (readFrame(fd, r, f)) {
      if (f.command == bw::kUpdateBegin)
        sendRaw(fd, bw::encode({f.command | bw::kReplyBit, f.seq, bw::encodeStatus(bw::kOk)}));
      if (f.command != bw::kUpdateEnd) continue;
      sendRaw(fd, bw::encode({f.command | bw::kReplyBit, f.seq, bw::encodeStatus(bw::kOk)}));
      // After the end reply the device sends a huge and a negative byte count, then both a done
      // and a failed notice.
      for (auto [kind, value] : std::vector<std::pair<uint32_t, int32_t>>{
               {bw::kReceived, INT32_MAX}, {bw::kReceived, -1}, {bw::kUpdateDone, 0}, {bw::kUpdateFailed, 0}})
        sendRaw(fd, bw::encode({bw::kNotice, 0, bw::encodeNotice({kind, value, ""})}));
      sendRaw(fd, std::vector<uint8_t>(40, 0xEE));  // then garbage: the link ends
      waitForClose(fd);
      return;
    }
  });
  int32_t server = 0;
  ASSERT_EQ(BRN_OpenServer("", "127.0.0.1", device.port(), "admin", "admin", &server, 1000, 0), BRN_OK);
  // Captureless lambdas convert to plain function pointers; the Seen record comes back to them
  // through the context pointer.
  auto onMessage = [](int32_t, int32_t message, int32_t, const char*, int32_t, void* context) {
    auto* s = static_cast<Seen*>(context);
    std::lock_guard guard(s->lock);
    s->messages.push_back(message);
    s->changed.notify_all();
  };
  auto onProgress = [](int32_t, const BRN_UpdateProgress* p, void* context) {
    auto* s = static_cast<Seen*>(context);
    std::lock_guard guard(s->lock);
    s->reports.push_back(*p);
    s->changed.notify_all();
  };
  ASSERT_EQ(BRN_RegServerMsgCallback(server, onMessage, &seen), BRN_OK);
  char path[] = "/tmp/telvane-hostile-pkg-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "firmware", 8), 8);
  ::close(fd);
  ASSERT_EQ(BRN_UpdateServer(server, path, onProgress, &seen), BRN_OK);
  {
    std::unique_lock guard(seen.lock);
    // Waits up to 5 seconds for exactly one disconnect message. The predicate is rechecked on each
    // notify, so spurious wakeups do not end the wait early.
    ASSERT_TRUE(seen.changed.wait_for(guard, std::chrono::seconds(5), [&] {
      return std::count(seen.messages.begin(), seen.messages.end(), BRN_MSG_DISCONNECTED) == 1;
    }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::lock_guard guard(seen.lock);
  ASSERT_FALSE(seen.reports.empty());
  int ended = 0;
  // Despite the wild values, every report must keep percent within 0 to 100 and sentBytes at or
  // below totalBytes, and exactly one report may be marked ended. The last report must show 100
  // percent and BRN_OK, so the done notice wins over the failed one that follows it.
  for (const auto& r : seen.reports) {
    EXPECT_GE(r.percent, 0);
    EXPECT_LE(r.percent, 100);
    EXPECT_LE(r.sentBytes, r.totalBytes);
    ended += r.ended != 0;
  }
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(seen.reports.back().percent, 100);
  EXPECT_EQ(seen.reports.back().result, BRN_OK);
  EXPECT_EQ(BRN_CloseServer(server), BRN_OK);
  ::unlink(path);
}

}  // namespace
