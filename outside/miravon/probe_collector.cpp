/*
 * Runs the Probe phase of a search as a poll-driven state machine. start() opens the sockets and
 * sends the first Probes. A caller then waits for msUntilDue(), calls drain() for each readable
 * socket, and calls tick() to send what is due and to end the phase. In multicast mode the Probe
 * goes out at start and once more after kProbeRepeatMs. In unicast mode the targets are probed in
 * address order at the pacer's rate, and the wait time starts only after the last one. Answers
 * reach the Found callback only through filter_.
 */
#include "outside/miravon/probe_collector.h"

#include <fcntl.h>

#include <algorithm>

#include "outside/miravon/probe_message.h"

namespace miravon {

namespace {
constexpr int kProbeRepeatMs = 250;  // one repeat of the Probe against a lost datagram
constexpr size_t kMaxDatagram = 65536;
// Datagrams read from one socket before the caller gets a turn (transfers, stop requests).
constexpr int kDrainBatch = 256;
}  // namespace

// A negative waitMs is treated as 0, so the deadline falls at start. datagram_ is sized once to
// the largest UDP payload and reused for every receive.
CProbeCollector::CProbeCollector(bool everyInterface, int waitMs, size_t maxDevices,
                                 std::optional<UnicastTargets> targets)
    : everyInterface_(everyInterface),
      targets_(targets),
      messageId_(newMessageId()),
      probe_(buildProbe(messageId_)),
      filter_(messageId_, maxDevices),
      waitMs_(std::max(0, waitMs)),
      datagram_(kMaxDatagram) {}

// closeProbeSockets empties the vector, so if tick() has already closed the sockets, this closes
// nothing a second time.
CProbeCollector::~CProbeCollector() { closeProbeSockets(sockets_); }

void CProbeCollector::start() {
  // Unicast leaves by the route to each address: one socket on the default interface serves all.
  sockets_ = openProbeSockets(everyInterface_ && !targets_);
  // Non-blocking, so drain() gets a status back from an empty socket instead of waiting on it.
  for (auto& s : sockets_) ::fcntl(s.handle, F_SETFL, ::fcntl(s.handle, F_GETFL) | O_NONBLOCK);
  auto now = Clock::now();
  if (targets_) {
    const int perSecond = std::max(1, targets_->perSecond);
    // The pacer allows perSecond Probes a second, with a burst from platform::burstFor. A
    // perSecond of 0 or less becomes 1.
    pacer_.emplace(perSecond, platform::burstFor(perSecond), now);
    nextTarget_ = targets_->first;
    repeated_ = true;  // each address gets its Probe once
    collecting_ = true;
    // Sends as many unicast Probes as the pacer allows right away. deadline_ is set only once the
    // last target has gone out.
    sendDueUnicast(now);
    return;
  }
  for (const auto& s : sockets_) sendProbe(s, probe_);
  // The deadline and the repeat are both counted from the same now, after the first multicast
  // send.
  deadline_ = now + std::chrono::milliseconds(waitMs_);
  repeatAt_ = now + std::chrono::milliseconds(kProbeRepeatMs);
  collecting_ = true;
}

void CProbeCollector::sendDueUnicast(Clock::time_point now) {
  // wasSending makes the deadline be set only by the call that sends the last target, so later
  // calls do not push it back.
  const bool wasSending = nextTarget_ <= targets_->last;
  while (nextTarget_ <= targets_->last && pacer_->take(now)) {
    for (const auto& s : sockets_) sendProbeTo(s, probe_, static_cast<uint32_t>(nextTarget_));
    // nextTarget_ is 64-bit, so stepping past a last of 0xFFFFFFFF ends the loop instead of
    // wrapping to 0.
    ++nextTarget_;
  }
  if (wasSending && nextTarget_ > targets_->last) deadline_ = now + std::chrono::milliseconds(waitMs_);
}

bool CProbeCollector::tick() {
  if (!collecting_) return false;
  auto now = Clock::now();
  // While targets remain, tick() only sends; the deadline and the repeat are not looked at until
  // every target has its Probe.
  if (targets_ && nextTarget_ <= targets_->last) {
    sendDueUnicast(now);
    return true;
  }
  // The sockets are closed here rather than in the destructor, so no answers are read after the
  // wait time even while this object lives on.
  if (now >= deadline_) {
    collecting_ = false;
    closeProbeSockets(sockets_);
    return false;
  }
  if (!repeated_ && now >= repeatAt_) {
    for (const auto& s : sockets_) sendProbe(s, probe_);
    repeated_ = true;
  }
  return true;
}

int CProbeCollector::msUntilDue(int slice) const {
  if (!collecting_) return slice;
  auto now = Clock::now();
  if (targets_ && nextTarget_ <= targets_->last) {
    // ceil rounds a partial millisecond up, so the wait does not end just before the next token is
    // due; for example, 0.3 ms left gives 1, not 0.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(pacer_->untilNext(now)).count();
    return static_cast<int>(std::clamp<long long>(left, 0, slice));
  }
  // Before the repeat, the nearer of the repeat time and the deadline counts. With a 5000 ms wait,
  // the first waits last at most 250 ms, and every result is capped at slice.
  auto due = repeated_ ? deadline_ : std::min(deadline_, repeatAt_);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
  return static_cast<int>(std::clamp<long long>(left, 0, slice));
}

void CProbeCollector::drain(platform::SocketHandle socket, const Found& found, const std::atomic<bool>& stop) {
  // The stop flag is checked before each datagram and before each match, so a stop request ends
  // the call within one match.
  for (int i = 0; i < kDrainBatch && !stop; ++i) {
    auto r = platform::receiveFrom(socket, datagram_);
    if (r.status == platform::ReceiveStatus::Error) return;  // nothing more waiting
    // Statuses other than Ok and Error drop that datagram, and reading goes on.
    if (r.status != platform::ReceiveStatus::Ok) continue;
    // Once the search is full, answers are still read (to keep the socket empty) but not parsed.
    if (filter_.full()) continue;
    std::string_view text(reinterpret_cast<const char*>(datagram_.data()), r.length);
    for (const ProbeMatch& m : parseProbeMatches(text)) {
      if (stop) return;
      // The sender address of each datagram goes with each of its matches to filter_; found runs
      // only for what take() returns.
      if (auto device = filter_.take(m, r.from.address)) found(*device);
    }
  }
}

}  // namespace miravon
