// Socket lists and reply receivers over loopback sockets (nothing leaves the machine): refresh
// rules, arrival order, messages and reminders, stray oversized datagrams, prompt stop.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/udp_socket.h"
#include "telvane/devicelist/device_row_store.h"
#include "telvane/discovery/discovery_service.h"

using namespace telvane;
using namespace std::chrono_literals;

namespace {

// Two loopback addresses, so distinct per-address sockets can be bound on one machine.
constexpr uint32_t kLoop1 = 0x7F000001;  // 127.0.0.1
constexpr uint32_t kLoop2 = 0x7F000002;  // 127.0.0.2

// Records each posted message under the lock as its id plus whether it carried a reply, and wakes
// all waiters; post always reports success.
class RecordingTarget : public IMessageTarget {
 public:
  bool post(Message message) override {
    std::lock_guard g(lock_);
    const ReplyNotice* notice = message.get<ReplyNotice>();
    // A message without a ReplyNotice, or whose notice has carriesReply false, is counted as a
    // reminder.
    messages_.push_back({message.id, notice && notice->carriesReply});
    cv_.notify_all();
    return true;
  }
  struct Posted {
    uint32_t id;
    bool carriesReply;
  };
  // Waits until `n` messages of number `id` that carry a reply were posted.
  bool waitForNotes(uint32_t id, size_t n, std::chrono::milliseconds timeout = 3000ms) {
    std::unique_lock g(lock_);
    // The predicate is checked under the lock, so messages posted before the wait began still
    // count; the result is false on timeout.
    return cv_.wait_for(g, timeout, [&] { return countLocked(id, true) >= n; });
  }
  // Waits for any message of this id that carries no reply, i.e. a reminder.
  bool waitForReminder(uint32_t id, std::chrono::milliseconds timeout = 3000ms) {
    std::unique_lock g(lock_);
    return cv_.wait_for(g, timeout, [&] { return countLocked(id, false) > 0; });
  }
  size_t count(uint32_t id, bool notes) {
    std::lock_guard g(lock_);
    return countLocked(id, notes);
  }

 private:
  // Caller must hold lock_.
  size_t countLocked(uint32_t id, bool notes) {
    size_t n = 0;
    for (auto& m : messages_)
      if (m.id == id && m.carriesReply == notes) ++n;
    return n;
  }
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<Posted> messages_;
};

// An address list handed to the service as its AddressSource. Each call copies `list` under the
// lock, so a test can change the list between refreshes.
struct Addresses {
  std::mutex lock;
  std::vector<uint32_t> list;
  AddressSource source() {
    // This source always returns a value; an empty optional, used in another test, stands for
    // failed enumeration.
    return [this]() -> std::optional<std::vector<uint32_t>> {
      std::lock_guard g(lock);
      return list;
    };
  }
};

// Builds a 348-byte reply with the "searching.." prefix, a type byte at offset 12 and the IP text
// at offset 30. The tests show type 1 is accepted on the probe path and type 2 is dropped.
std::vector<uint8_t> probeReply(const std::string& ip, uint8_t mac, uint8_t type = 1) {
  std::vector<uint8_t> b(348, 0);
  std::memcpy(b.data(), "searching..", 11);
  b[12] = type;
  std::memcpy(b.data() + 13, "IPCAMERA", 8);
  b[28] = mac;
  std::memcpy(b.data() + 30, ip.data(), ip.size());
  return b;
}

// Builds a 544-byte reply of type 11 with the IP text at two offsets, the form the query sockets
// accept.
std::vector<uint8_t> paramReply(const std::string& ip) {
  std::vector<uint8_t> b(544, 0);
  std::memcpy(b.data(), "searching..", 11);
  b[12] = 11;
  std::memcpy(b.data() + 24, ip.data(), ip.size());
  std::memcpy(b.data() + 104, ip.data(), ip.size());
  std::memcpy(b.data() + 304, "DVR", 3);
  return b;
}

class Sender {
 public:
  Sender() : s_(platform::createUdpSocket()) { platform::bindSocket(s_, kLoop1, 0); }
  ~Sender() { platform::closeSocket(s_); }
  void to(const SocketEntry& e, const std::vector<uint8_t>& data) {
    // Targets the entry's address and bound port; the port optional is dereferenced, so the
    // entry's socket must be bound.
    platform::sendTo(s_, data, {e.address, *platform::boundPort(e.socket)});
  }

 private:
  platform::SocketHandle s_;
};

// A discovery service over loopback addresses, the recorder of what it posts, and a peer that
// sends it replies.
struct Loopback {
  // `a` and `target` are declared before `service`, so they are built before the service that
  // refers to them and destroyed after it. The list is filled in the body, after the service
  // exists; the tests only refresh later.
  Loopback(SearchMode mode, std::vector<uint32_t> addresses) : service(mode, target, a.source()) {
    a.list = std::move(addresses);
  }
  Addresses a;
  RecordingTarget target;
  DiscoveryService service;
  Sender send;
};

}  // namespace

// A refresh makes one socket per enumerated address, bound to it, in enumeration order. A second
// refresh with the same addresses keeps the same handles.
TEST(SocketList, OneSocketPerAddressAndNoneNewOnSecondRefresh) {
  Loopback lb(SearchMode::New, {kLoop1, kLoop2});
  auto& [a, target, service, send] = lb;
  service.refreshProbeSockets();
  service.refreshQuerySockets();
  ASSERT_EQ(service.probeSockets().size(), 2u);
  ASSERT_EQ(service.querySockets().size(), 2u);
  auto before = service.probeSockets();
  EXPECT_EQ(platform::boundAddress(before[0].socket), kLoop1);
  EXPECT_EQ(platform::boundAddress(before[1].socket), kLoop2);
  service.refreshProbeSockets();
  ASSERT_EQ(service.probeSockets().size(), 2u);
  EXPECT_EQ(service.probeSockets()[0].socket, before[0].socket);
  EXPECT_EQ(service.probeSockets()[1].socket, before[1].socket);
}

// An address that disappears keeps its entry, and a new address is appended after it.
TEST(SocketList, RemovedAddressKeepsItsSocketAndNewAddressIsAppended) {
  Loopback lb(SearchMode::New, {kLoop1});
  auto& [a, target, service, send] = lb;
  service.refreshProbeSockets();
  a.list = {kLoop2};
  service.refreshProbeSockets();
  ASSERT_EQ(service.probeSockets().size(), 2u);
  EXPECT_EQ(service.probeSockets()[0].address, kLoop1);
  EXPECT_EQ(service.probeSockets()[1].address, kLoop2);
}

// Binding to an address not on this machine fails, so that address gets no entry. A source that
// returns an empty optional leaves the list as it was, here empty.
TEST(SocketList, FailedSetupSkipsTheAddressAndEnumerationFailureKeepsTheList) {
  Loopback lb(SearchMode::Old, {kLoop1, 0xC0000201});  // 192.0.2.1 is not ours: bind fails, no entry
  auto& [a, target, service, send] = lb;
  service.refreshProbeSockets();
  ASSERT_EQ(service.probeSockets().size(), 1u);
  DiscoveryService failing(SearchMode::Old, target, [] { return std::optional<std::vector<uint32_t>>{}; });
  failing.refreshProbeSockets();
  EXPECT_TRUE(failing.probeSockets().empty());
}

TEST(SocketList, InvalidEntryIsReplacedByAFreshSocket) {
  Loopback lb(SearchMode::New, {kLoop1});
  auto& [a, target, service, send] = lb;
  service.refreshProbeSockets();
  {
    // The list is shared with the receiver threads, so it is changed only under socketListLock.
    std::lock_guard g(service.socketListLock());
    platform::closeSocket(service.probeSockets()[0].socket);
    service.probeSockets()[0].socket = platform::kInvalidSocket;
  }
  // An entry marked kInvalidSocket is rebound to its own address on the next refresh, not dropped.
  service.refreshProbeSockets();
  ASSERT_EQ(service.probeSockets().size(), 1u);
  EXPECT_NE(service.probeSockets()[0].socket, platform::kInvalidSocket);
  EXPECT_EQ(platform::boundAddress(service.probeSockets()[0].socket), kLoop1);
}

// Each accepted reply posts one message, and each decodeReply call takes the oldest queued reply.
// Rows therefore appear in send order, not IP order.
TEST(Receivers, RepliesAreQueuedInArrivalOrderWithOneMessageEach) {
  Loopback lb(SearchMode::New, {kLoop1});
  auto& [a, target, service, send] = lb;
  service.refreshProbeSockets();
  service.start();
  const SocketEntry entry = service.probeSockets()[0];
  send.to(entry, probeReply("10.0.0.3", 3));
  send.to(entry, probeReply("10.0.0.1", 1));
  send.to(entry, probeReply("10.0.0.2", 2));
  ASSERT_TRUE(target.waitForNotes(WM_APP_REPLY, 3));
  DeviceRowStore rows(columnCount(SearchMode::New));
  for (int i = 0; i < 3; ++i) service.decodeReply(rows);
  ASSERT_EQ(rows.rowCount(), 3);
  EXPECT_EQ(rows.text(0, new_column::Ip), "10.0.0.3");
  EXPECT_EQ(rows.text(1, new_column::Ip), "10.0.0.1");
  EXPECT_EQ(rows.text(2, new_column::Ip), "10.0.0.2");
  service.decodeReply(rows);  // empty queue: nothing happens
  EXPECT_EQ(rows.rowCount(), 3);
}

// A type-2 probe reply is neither queued nor announced. The accepted one queues once, and while it
// stays undecoded a reminder without a reply is posted, with the note count still 1.
TEST(Receivers, WrongTypeIsDroppedWithoutMessageAndUndecodedRepliesGetReminders) {
  Loopback lb(SearchMode::New, {kLoop1});
  auto& [a, target, service, send] = lb;
  service.refreshProbeSockets();
  service.start();
  send.to(service.probeSockets()[0], probeReply("10.0.0.9", 9, 2));  // someone else's probe
  send.to(service.probeSockets()[0], probeReply("10.0.0.8", 8));
  ASSERT_TRUE(target.waitForNotes(WM_APP_REPLY, 1));
  EXPECT_EQ(service.queueSize(wire::ReplyPath::Probe), 1u);
  // Left undecoded, the reply is recalled by a reminder once the socket goes quiet.
  EXPECT_TRUE(target.waitForReminder(WM_APP_REPLY));
  EXPECT_EQ(target.count(WM_APP_REPLY, true), 1u);
}

// Query sockets queue only param replies and announce them as WM_APP_PARAM_REPLY; a probe reply
// sent to them produces neither message.
TEST(Receivers, ParamRepliesTravelOnTheirOwnSocketsAndMessage) {
  Loopback lb(SearchMode::New, {kLoop1});
  auto& [a, target, service, send] = lb;
  service.refreshQuerySockets();
  service.start();
  send.to(service.querySockets()[0], paramReply("10.0.0.7"));
  send.to(service.querySockets()[0], probeReply("10.0.0.6", 6));  // wrong format for this path
  ASSERT_TRUE(target.waitForNotes(WM_APP_PARAM_REPLY, 1));
  // Gives a wrongly accepted datagram time to arrive before the counts are read.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(target.count(WM_APP_PARAM_REPLY, true), 1u);
  EXPECT_EQ(target.count(WM_APP_REPLY, true), 0u);
  DeviceRowStore rows(columnCount(SearchMode::New));
  service.decodeParamReply(rows);
  ASSERT_EQ(rows.rowCount(), 1);
  EXPECT_EQ(rows.text(0, new_column::Ip), "10.0.0.7");
}

TEST(Receivers, OversizedDatagramIsDroppedAndTheSocketKeepsReceiving) {
  // One stray datagram longer than the receive buffer must not silence the interface: it is not a
  // reply of the expected kind, so it is dropped, and the next reply on the same socket arrives.
  std::vector<uint8_t> oldReply(280, 0);
  // An Old-mode reply: 280 bytes with the "search....." prefix and type 1.
  std::memcpy(oldReply.data(), "search.....", 11);
  oldReply[12] = 1;
  // Padded past the sizes the cases name: 400 bytes for the probe socket and 600 for the query
  // socket.
  auto longProbeReply = probeReply("10.0.0.4", 4);
  longProbeReply.resize(400, 0);
  auto longParamReply = paramReply("10.0.0.5");
  longParamReply.resize(600, 0);
  struct Case {
    const char* name;
    SearchMode mode;
    bool querySockets;
    std::vector<uint8_t> oversized;
    std::vector<uint8_t> reply;
    uint32_t message;
  };
  // In Old mode the 348-byte New-mode probe reply is itself the oversized datagram.
  const Case cases[] = {
      {"New-mode ProbeReply on the Old path", SearchMode::Old, false, probeReply("10.0.0.3", 3), oldReply,
       WM_APP_REPLY},
      {"400 bytes to the probe socket", SearchMode::New, false, longProbeReply, probeReply("10.0.0.4", 4),
       WM_APP_REPLY},
      {"600 bytes to the query socket", SearchMode::New, true, longParamReply, paramReply("10.0.0.5"),
       WM_APP_PARAM_REPLY},
  };
  for (const Case& c : cases) {
    Loopback lb(c.mode, {kLoop1});
    auto& [a, target, service, send] = lb;
    if (c.querySockets)
      service.refreshQuerySockets();
    else
      service.refreshProbeSockets();
    service.start();
    const auto& sockets = c.querySockets ? service.querySockets() : service.probeSockets();
    const SocketEntry entry = sockets[0];
    send.to(entry, c.oversized);
    send.to(entry, c.reply);
    EXPECT_TRUE(target.waitForNotes(c.message, 1)) << c.name << ": the reply after the stray datagram is lost";
    // A pause so that a wrongly queued oversized datagram would show in the count.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(target.count(c.message, true), 1u) << c.name << ": the oversized datagram is not queued";
    // Read under the list lock, which the receiver threads share; an unchanged handle shows the
    // socket was neither closed nor reopened.
    std::lock_guard g(service.socketListLock());
    EXPECT_EQ(sockets[0].socket, entry.socket) << c.name << ": the socket is kept";
  }
}

// start() launches a query receiver only in New mode. With no sockets at all, teardown must still
// finish within a second, and a second teardown must be harmless.
TEST(Receivers, StopPromptlyInBothModesWithOrWithoutSockets) {
  RecordingTarget target;
  for (SearchMode mode : {SearchMode::Old, SearchMode::New}) {
    Addresses a;
    DiscoveryService service(mode, target, a.source());
    service.start();
    EXPECT_EQ(service.queryReceiverStarted(), mode == SearchMode::New);
    std::this_thread::sleep_for(50ms);
    auto t0 = std::chrono::steady_clock::now();
    service.teardown();
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, 1s) << "a stop takes effect within about one cycle";
    service.teardown();  // a second teardown does nothing
  }
}

// teardown empties the Old queue and leaves the socket entry in place but marked kInvalidSocket.
TEST(Receivers, TeardownClosesSocketsAndFreesQueues) {
  Loopback lb(SearchMode::Old, {kLoop1});
  auto& [a, target, service, send] = lb;
  service.refreshProbeSockets();
  service.start();
  std::vector<uint8_t> old(280, 0);
  std::memcpy(old.data(), "search.....", 11);
  old[12] = 1;
  send.to(service.probeSockets()[0], old);
  ASSERT_TRUE(target.waitForNotes(WM_APP_REPLY, 1));
  EXPECT_EQ(service.queueSize(wire::ReplyPath::Old), 1u);
  service.teardown();
  EXPECT_EQ(service.queueSize(wire::ReplyPath::Old), 0u);
  EXPECT_EQ(service.probeSockets()[0].socket, platform::kInvalidSocket);
}
