// The echo request's bytes, the raw echo's reply matching on crafted datagrams, and the three
// reboot waits driven by a scripted echo (the real echo against a rebooting device is in
// tests/netns/tcp_upgrade_sim_test.cpp).
#include "telvane/upgrade/reboot_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include "platform/icmp_echo.h"

namespace telvane {
namespace {

TEST(EchoRequest, BytesAndChecksum) {
  auto m = platform::buildEchoRequest(0x1234, 0xA1B2C3D4);
  ASSERT_EQ(m.size(), 44u);
  EXPECT_EQ(m[0], 8);
  EXPECT_EQ(m[1], 0);
  EXPECT_EQ(m[4], 0x34);  // identifier, least significant byte first
  EXPECT_EQ(m[5], 0x12);
  EXPECT_EQ(m[6], 0);
  EXPECT_EQ(m[7], 0);
  EXPECT_EQ(m[8], 0xD4);  // timestamp, least significant byte first
  EXPECT_EQ(m[11], 0xA1);
  for (size_t i = 12; i < 44; ++i) EXPECT_EQ(m[i], 0x45) << i;
  // A message with a correct checksum sums to zero.
  EXPECT_EQ(platform::internetChecksum(m), 0);
}

TEST(EchoRequest, ChecksumOfKnownWords) {
  // RFC 1071's example words 0001 f203 f4f5 f6f7 sum to ddf2 (carries folded); complement 220d.
  const uint8_t words[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
  uint16_t sum = platform::internetChecksum(words);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&sum);
  EXPECT_EQ(b[0], 0x22);
  EXPECT_EQ(b[1], 0x0D);
  const uint8_t odd[] = {0xFF};
  uint16_t oddSum = platform::internetChecksum(odd);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&oddSum)[0], 0x00);
}

TEST(EchoRequest, ChecksumOfLargeBuffersKeepsEveryCarry) {
  // Past 128 KiB of 0xFFFF words a 32-bit sum wraps and loses carries. The sum here is folded
  // after every word, the way RFC 1071 describes it.
  for (size_t size : {size_t{131072}, size_t{131076}, size_t{400002}}) {
    std::vector<uint8_t> bytes(size, 0xFF);
    bytes[size / 2] = 0x12;
    bytes[size / 3] = 0x00;
    uint32_t folded = 0;
    for (size_t i = 0; i < size; i += 2) {
      uint16_t word;
      std::memcpy(&word, &bytes[i], sizeof word);
      folded += word;
      folded = (folded & 0xFFFF) + (folded >> 16);
    }
    EXPECT_EQ(platform::internetChecksum(bytes), static_cast<uint16_t>(~folded & 0xFFFF)) << size;
  }
}

// An IPv4 datagram carrying an ICMP message: header of `headerWords` 32-bit words (options beyond
// five), then type, code, checksum, identifier (least significant byte first), sequence.
std::vector<uint8_t> datagram(int headerWords, uint8_t type, uint16_t identifier, size_t icmpLength = 40) {
  std::vector<uint8_t> d(static_cast<size_t>(headerWords) * 4 + icmpLength, 0);
  d[0] = static_cast<uint8_t>(0x40 | headerWords);
  d[9] = 1;                                                                        // ICMP
  for (size_t i = 20; i < static_cast<size_t>(headerWords) * 4; ++i) d[i] = 0x01;  // NOP options
  size_t h = static_cast<size_t>(headerWords) * 4;
  if (h < d.size()) d[h] = type;
  if (h + 5 < d.size()) {
    d[h + 4] = static_cast<uint8_t>(identifier & 0xFF);
    d[h + 5] = static_cast<uint8_t>(identifier >> 8);
  }
  return d;
}

TEST(RawEchoMatch, Table) {
  const uint16_t id = 0x4321;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool match;
  };
  const Case cases[] = {
      {"plain header", datagram(5, 0, id), true},
      {"header with options", datagram(8, 0, id), true},
      {"largest header", datagram(15, 0, id), true},
      {"other identifier", datagram(5, 0, 0x2143), false},
      {"options, other identifier at offset 24", datagram(8, 0, 0x1111), false},
      {"echo request", datagram(5, 8, id), false},
      {"destination unreachable", datagram(5, 3, id), false},
      {"too short for the header's length", datagram(8, 0, id, 7), false},
      {"just long enough", datagram(6, 0, id, 8), true},
      {"empty", {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::isEchoReplyFor(c.bytes, id), c.match) << c.name;
  // Reading the ICMP part at a fixed 20 bytes would find the options' NOPs in a long header.
  auto withOptions = datagram(8, 0, id);
  EXPECT_EQ(withOptions[20], 0x01);
}

// ---- the waits ----

class ScriptedEcho : public IEchoProbe {
 public:
  ScriptedEcho(bool probeAnswer, std::deque<bool> echoes, bool afterwards)
      : probeAnswer_(probeAnswer), echoes_(std::move(echoes)), afterwards_(afterwards) {}
  bool probe(const std::string&) override {
    ++probes;
    return probeAnswer_;
  }
  bool echo(const std::string&) override {
    ++echoCalls;
    if (echoCalls > 100000) return false;  // a broken wait must not spin forever
    if (echoes_.empty()) return afterwards_;
    bool a = echoes_.front();
    echoes_.pop_front();
    return a;
  }
  int probes = 0;
  int echoCalls = 0;

 private:
  bool probeAnswer_;
  std::deque<bool> echoes_;
  bool afterwards_;
};

struct WaitRun {
  WaitOutcome outcome;
  std::vector<int> shown;
  int echoCalls;
};

UpgradeTimings instant() {
  UpgradeTimings t;
  t.settleMs = 0;
  t.cycleMs = 0;
  t.boundPauseMs = 0;
  t.finalPauseMs = 0;
  return t;
}

WaitRun wait(RebootWaitKind kind, ScriptedEcho echo, UpgradeTimings timings = instant()) {
  std::vector<int> shown;
  CTcpUpgradeProgress progress([&](const TcpUpgradeProgress& p) {
    if (shown.empty() || shown.back() != p.progress) shown.push_back(p.progress);
  });
  progress.set(50);
  CStopSignal stop;
  WaitOutcome outcome = runRebootWait(kind, "10.1.0.20", echo, progress, stop, timings);
  EXPECT_EQ(echo.probes, 1);
  EXPECT_EQ(progress.phase(), TcpUpgradePhase::Reboot);
  return {outcome, shown, echo.echoCalls};
}

std::vector<int> range(int from, int to, int step) {
  std::vector<int> v;
  for (int i = from; i <= to; i += step) v.push_back(i);
  return v;
}

TEST(RebootWait, AlreadySilentOrAlreadyBackEndsAtOnce) {
  EXPECT_EQ(wait(RebootWaitKind::OpenEndedDown, {false, {}, true}).echoCalls, 0);
  EXPECT_EQ(wait(RebootWaitKind::BoundedDown, {false, {}, true}).echoCalls, 0);
  WaitRun up = wait(RebootWaitKind::Up, {true, {}, false});
  EXPECT_EQ(up.outcome, WaitOutcome::Ended);
  EXPECT_EQ(up.echoCalls, 0);
  EXPECT_EQ(up.shown, std::vector<int>{50});
}

TEST(RebootWait, OpenEndedDownClimbsByTwoAndHoldsAt98) {
  std::deque<bool> answers(30, true);
  answers.push_back(false);
  WaitRun r = wait(RebootWaitKind::OpenEndedDown, {true, answers, false});
  EXPECT_EQ(r.outcome, WaitOutcome::Ended);
  EXPECT_EQ(r.echoCalls, 31);
  EXPECT_EQ(r.shown, range(50, 98, 2));  // 24 cycles to 98, then it stays
}

TEST(RebootWait, OpenEndedDownFailsWhenTheDeviceNeverGoesDown) {
  UpgradeTimings t = instant();
  t.cycleMs = 2;
  t.stallLimitMs = 150;
  auto start = std::chrono::steady_clock::now();
  WaitRun r = wait(RebootWaitKind::OpenEndedDown, {true, {}, true}, t);
  EXPECT_EQ(r.outcome, WaitOutcome::Stalled);
  EXPECT_EQ(r.shown.back(), 98);
  // The limit counts from when the progress stopped moving, not from the start.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150 + 24 * 2));
}

TEST(RebootWait, UpWaitRunsTo98AfterSixteenCycles) {
  WaitRun r = wait(RebootWaitKind::Up, {false, {}, false});
  EXPECT_EQ(r.outcome, WaitOutcome::Ended);
  EXPECT_EQ(r.echoCalls, 16);
  EXPECT_EQ(r.shown, range(50, 98, 3));
}

TEST(RebootWait, UpWaitEndsOnTheFirstAnswer) {
  WaitRun r = wait(RebootWaitKind::Up, {false, {false, false, false, true}, false});
  EXPECT_EQ(r.echoCalls, 4);
  EXPECT_EQ(r.shown, (std::vector<int>{50, 53, 56, 59, 62}));
}

TEST(RebootWait, BoundedDownEndsOnSilenceOrAt98) {
  WaitRun silent = wait(RebootWaitKind::BoundedDown, {true, {true, true, false}, true});
  EXPECT_EQ(silent.echoCalls, 3);
  EXPECT_EQ(silent.shown, (std::vector<int>{50, 53, 56, 59}));
  WaitRun bounded = wait(RebootWaitKind::BoundedDown, {true, {}, true});
  EXPECT_EQ(bounded.outcome, WaitOutcome::Ended);
  EXPECT_EQ(bounded.echoCalls, 16);
  EXPECT_EQ(bounded.shown.back(), 98);
}

TEST(RebootWait, AStopEndsItDuringAPause) {
  UpgradeTimings t = instant();
  t.settleMs = 60000;
  CTcpUpgradeProgress progress;
  CStopSignal stop;
  ScriptedEcho echo(true, {}, true);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.request();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(runRebootWait(RebootWaitKind::Up, "10.1.0.20", echo, progress, stop, t), WaitOutcome::Stopped);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(echo.probes, 0);
}

}  // namespace
}  // namespace telvane
